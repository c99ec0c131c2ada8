#pragma once
// Opening a file with the user's default application.

// Makes a file URL of the path and hands it to the desktop. True when the request was accepted.
bool LOpenFile(const char* path);

// The opener LOpenFile hands the URL to (0: accepted, else an error code). Tests replace it so
// that nothing is launched.
typedef int (*LOpenURLFunction)(const char* url);
extern LOpenURLFunction gpfnLOpenURL;
