#pragma once
// Handing files, folders and web addresses to the user's desktop.

// Opens the file with the user's default application; true when the request was accepted.
bool LOpenFile(const char* path);
// Opens the address in the default browser ("file://..." and "/..." as files; "http://" is put
// in front of an address without a scheme).
void LOpenWebPage(const char* szWebPageURL);
// The same, telling whether the address was handed to the browser: false when it is not a usable
// address or no browser could be started (no desktop session), which is ordinary trouble the
// caller tells the person about.
bool LOpenWebPageAccepted(const char* szWebPageURL);
// Shows the file or folder in the file manager (a file: the folder that holds it).
void LRevealInFinder(const char* path);

#include <cstddef>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/ltypes.h"

// Whether a process with that name runs, compared by the kernel's short process names (the name
// is cut to their length).
bool LIsApplicationRunning(const char* name);
// The path's extension is exactly ".app".
bool LIsDotAppFile(const char* path);
// out (LSTR bytes) = the executable inside an application bundle (the one entry of
// Contents/MacOS); empty when there is none.
void LExpandDotAppToPointToExecutable(char* out, const char* szDotAppPath);
// The program (at most 259 characters; in double quotes or up to the first blank) and the text
// after the character that ended it. False for an empty line or a lone double quote.
bool LSplitExecutableAndArguments(char* exe, LStringLongTemplate<char>& args, const char* commandLine);
// Launches an application bundle with the arguments (a command-line text, split into an argument
// vector; may be null) and waits, through the job's interface, until it has started. A stop
// asked for through the interface ends the wait (LPROCESS_STOPPED).
lprresult_t LLaunchApplicationWithCocoa(LProcessInterface& p, const char* bundlePath, const char* arguments,
                                        bool newInstance);
