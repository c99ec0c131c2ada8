#pragma once
// Launching the maker's companion programs by their build key: the installed bundle is found in
// the user's then the machine's applications folder, downloaded and installed first when it is
// missing (ldownloadandinstallapplication.h), and started (lrunexternalapplication.h). A
// running editor is handed a file over its named pipe instead.

#include <string>
#include <vector>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/mac/lcocoawindow.h"

// Files handed to a started program live in a folder of their own that is removed once the
// program, and whatever it started, has left it alone for this long (the program may be found
// late, or fork and end while its child still reads)...
extern utimems_t gLLaunchHandedFolderGraceMs;
// ...or at the latest after the longest wait for a started program.
#define LLAUNCH_HANDED_FOLDER_BOUND_MS 7200000u

// One launch; the record does not own the strings.
struct LLaunchApplication {
    // Keep the job until the started program has ended.
    bool bWait;
    // The maker's short name of the program ("Aurelle", "Convira"...).
    const char* szBuildKey;
    // The argument text appended to the command line, or null.
    const char* szArguments;
    // When given, the arguments themselves in place of the text: each reaches the program as one
    // argument, whatever characters it holds (a recording's name may hold quotes or blanks).
    const std::vector<std::string>* pArgumentVector = nullptr;
};

// One row of the programs' table.
struct LLaunchApplicationProperties {
    const char* szBuildKey;
    // The bundle's name without ".app".
    const char* szApplicationKey;
    // The program's folder on the download hosts.
    const char* szRemoteFolder;
    // The first part of the download file's name.
    const char* szZipKey;
};
constexpr int kLaunchApplicationPropertiesCount = 28;
extern const LLaunchApplicationProperties applicationProperties[kLaunchApplicationPropertiesCount];

// The launch job: installs the program when it is missing (first download host, then the
// second), then starts it. Returns the start's result; a download that failed on both hosts
// reports "Error en la descarga, verifique su conexión internet e intente de nuevo".
lprresult_t Process(LProcessInterface& p, const LLaunchApplication& data);
// Starts a program that is installed; LPROCESS_FAILED (trace only) when it is not.
lprresult_t ProcessLaunchAppleApplication(LProcessInterface& p, const LLaunchApplication& data);

// Runs the launch job in a progress dialog titled "Ejecutar <build key>" over parent; its result.
lprresult_t LLaunchRunAsDialog(LWindowHandle parent, const LLaunchApplication& data);
lprresult_t LLaunchRunAsDialog(LWindowHandle parent, const LLaunchApplication& data, const char* title);

// Opens a file (or passes an option such as "-restore") in the editor: a running editor gets it
// over its named pipe; otherwise the editor is launched with it. True when it was handed over or
// the launch job completed.
bool LLaunchAurelle(LWindowHandle parent, const char* file, bool wait);
// Hands one argument to the running program over the named pipe of its name, as a second
// launch's block {2, program, argument}; with wait, then waits for the program in a launch job.
bool LLaunchSendArgumentsToInstance(LWindowHandle parent, const char* program, const char* argument, bool wait,
                                    const char* title);

// The key look-ups: a key the table lacks is its own application key, and its lower-cased form
// its remote folder and zip key. out: LSTR characters.
const char* LLaunchGetApplicationKeyFromBuildKey(const char* buildKey);
void LLaunchGetRemoteFolderFromApplicationKey(char* out, const char* key);
void LLaunchGetZipKeyFromApplicationKey(char* out, const char* key);

// The bundle's path of a build key ("<application key>.app", the user's copy first; for one that
// is not installed, the machine folder's path). True when installed.
bool LLaunchGetInstalledApplicationPath(char* out, const char* buildKey);

// Appends a blank and the argument in double quotes to an argument text, so that the launch's
// splitting gives the argument back as one whole argument whatever blanks or shell characters it
// holds. False, with nothing appended, for an argument the text cannot carry unchanged: empty,
// or holding a double quote, a backslash before a blank or a control character.
bool LLaunchQuoteArgument(std::string& text, const char* argument);
