#pragma once
// The bookkeeping of the main window's life: when it was made, how many minutes the program ran
// since it was installed, the per-command use counters kept in a small file of the user's
// temporary folder, the product's home page address percent-encoded for the share commands, and
// the command that sends a suggestion. Main thread only.

#include <cstdint>
#include <ctime>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/ltypes.h"

namespace appkit {
class View;
}

// One use counter; command 0 marks a free record. Eight bytes, as in the counter file.
struct CmdCount {
    int32_t command = 0;
    int32_t count = 0;
};

// The process's use counters: 64 free records at start; the table only grows.
extern LVector<CmdCount> CmdCounts;

// The most records the counter file is read for.
constexpr uint32_t kCmdCountsReadMax = 256;

// Percent-encodes text into out (LSTR bytes): ASCII letters, digits and "!-._~" stay, every other
// byte becomes "%XX" (upper-case hex). At most 259 characters are written: an escape that does
// not fit whole keeps the characters that fit and ends the encoding. out is terminated.
void LURLPercentEncode(char* out, const char* text);

// Reads the counter file into CmdCounts; a missing file leaves the table as it is.
void LOptionsCountLoad();
// Writes CmdCounts to the counter file (created for the user only, never through a link); a
// file that another process holds is left alone.
void LOptionsCountSave();
// The counter file's path ("KelvaroCounts.txt" in the temporary folder) into out (LSTR).
void LOptionsCountFilePath(char* out);

class LMainWindowUtilBase {
public:
    LMainWindowUtilBase();
    ~LMainWindowUtilBase() = default;
    LMainWindowUtilBase(const LMainWindowUtilBase&) = delete;
    LMainWindowUtilBase& operator=(const LMainWindowUtilBase&) = delete;

    // Adds this run's minutes to "Settings"/"MinutesRunSinceLastInstall" and saves the counters.
    void EvMainWindowUtilBaseDestroy(appkit::View* view);
    // Opens the suggestions page with the text (may be empty).
    static void CmHelpSendFeedback(const char* text);

    const char* EncodedProductAddress() const { return szEncodedProductAddress; }

    char szEncodedProductAddress[LSTR];
    time_t dtCreated;
};
