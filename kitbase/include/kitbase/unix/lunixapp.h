#pragma once
// The common start-up of the program: main calls LUnixAppInitCommon before anything else of the
// application; it prepares the process and runs the self tests the command line asks for.

#include <string>

#include "kitbase/gen/lstringlong.h"

// The program's copy of the command line: the process's own argument texts (not copied), ended by
// a null pointer; read by every later consumer of the arguments.
extern int gargc;
extern char** gargv;

// Registers the main thread with the trace as "MAIN", copies and traces the command line, sets
// the locale and the open-files limit, sorts the self tests and runs the self-test command line.
// False when self tests were run (or asked for): the caller then ends the process with the exit
// status written to exitStatus (0 for a clean run, 1 otherwise). True to go on starting.
bool LUnixAppInitCommon(int argc, char** argv, int* exitStatus = nullptr);

// Fills gargc and gargv, leaving out the "-psn..." argument the desktop adds at position 1 and a
// "-NSDocumentRevisionsDebugMode" argument with the one after it.
void LUnixAppCopyCommandLineArguments(int argc, char** argv);
// One information line with every argument followed by a blank. An argument in the program's
// own URL scheme, or the one after "-launch", is written with its query values hidden.
void LUnixAppTraceCommandLine();
// Appends the URL to out with the value of every query and fragment parameter replaced by
// "***", so that codes and tokens handed to the program never reach the trace.
void LUnixAppAppendURLQueryHidden(LStringLongTemplate<char>& out, const char* url);
// An address as the trace may show it: the user part of its authority ("user:password@", with or
// without a scheme before it) replaced by "***@" and its query and fragment values hidden as
// above. Text that holds neither comes back unchanged; null gives an empty text.
std::string LUnixAppURLTraceText(const char* url);

// Sets the locale of every category once, from the system's current locale, and returns the
// setting of the category (the same pointer on every later call, whatever the category).
const char* LGetLocale(int category);
// Raises the soft open-files limit to 4096, keeping the hard limit; a higher soft limit stays.
void LSetMaximumNumberOfOpenFiles();
// Ignores SIGXFSZ, so that a write beyond the file-size limit fails (EFBIG) and is reported
// like a full disk instead of ending the program.
void LIgnoreFileSizeLimitSignal();
// The full path of an executable (path holds LSTR characters): a name that begins with '/' is
// copied; any other is looked up in $PATH in this process. Empty when not found.
void LUnixExecutableGetAbsolutePath(char* path, const char* name);
