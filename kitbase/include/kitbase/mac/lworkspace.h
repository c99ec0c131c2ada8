#pragma once
// Handing files, folders and web addresses to the user's desktop.

// The longest web address handed to the browser.
#define LURL_LENGTH_MAX 2083

// Opens the file with the user's default application; true when the request was accepted.
bool LOpenFile(const char* path);
// Opens the address in the default browser ("file://..." and "/..." as files; "http://" is put
// in front of an address without a scheme).
void LOpenWebPage(const char* szWebPageURL);
// Shows the file or folder in the file manager (a file: the folder that holds it).
void LRevealInFinder(const char* path);
