#pragma once
// The trace file: once a path is set, every trace line is also appended to that file, one
// locked append per line, so lines of threads and processes never interleave.

// The trace file's path (LSTR characters); null while there is none.
extern char* szDebugFilePath;
// Whether the trace file may be opened in the user's default application.
extern bool bOpenDebugFileEnabled;
// True in a process that never shows the "Program Error" alert (a worker process, a self-test
// run without alerts).
extern bool gAppIsRunningAsProcess;

// True when the real user id is 0 or USER is "root".
bool LIsUserRoot();
// Writes the trace header lines.
void LDebugLogAppInfo();
// Replaces the trace file by path (a copy, at most 259 characters) and writes the header into it.
void LDebugSetFilePath(const char* path);
