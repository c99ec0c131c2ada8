/*
 * Carries the command count table and the total running time from one run to the next, and opens
 * the feedback web page. Constructing the object notes the start time and fills the global
 * CmdCounts from a file in the temp folder; the destroy event adds the elapsed minutes to a user
 * setting and writes the table back to the same file. Text that goes into a web address is
 * percent-encoded first into a buffer of fixed size.
 */
#include "kitbase/mac/lmainwindowutilbase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lworkspace.h"
#include "kitbase/unix/lfileref.h"

LVector<CmdCount> CmdCounts(64);

namespace {

// How long the counter file's reader waits for a writer's lock before it reads without one.
constexpr unsigned kCountLoadLockMs = 1000;

bool KeptAsIs(unsigned char c)
{
    // Plain ASCII ranges keep the answer independent of the locale, which isalnum would not.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

time_t Now()
{
    return (time_t)LClockWallTime().tv_sec;
}

} // namespace

void LURLPercentEncode(char* out, const char* text)
{
    static const char kHex[] = "0123456789ABCDEF";
    size_t at = 0;
    const size_t last = LSTR - 2; // the last position a character may take
    // The bytes are read as unsigned so that those from 0x80 up give table indexes 0 to 15: 0xC3
    // becomes %C3, and a space becomes %20. Null text counts as empty.
    for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p; p++) {
        if (KeptAsIs(*p)) {
            if (at > last)
                break;
            out[at++] = (char)*p;
            continue;
        }
        const char escape[3] = {'%', kHex[*p >> 4], kHex[*p & 15]};
        size_t i = 0;
        while (i < 3 && at <= last)
            out[at++] = escape[i++];
        if (i < 3)
            break;
    }
    out[at] = 0;
}

void LOptionsCountFilePath(char* out)
{
    char folder[LSTR];
    LFile::GetTempFolder(folder);
    LFile::_MakeFilePath(out, folder, "KelvaroCounts", ".txt");
}

void LOptionsCountLoad()
{
    char path[LSTR];
    LOptionsCountFilePath(path);
    // A writer's lock is waited for a while; after that the file is read as it stands.
    LReadFile file;
    file.hFile = LFile::_OpenRead(path, kCountLoadLockMs);
    if (!file.IsOpen())
        return;
    uint32_t n = 0;
    if (file.Read(&n, sizeof(n)) != sizeof(n))
        n = 0;
    if (n == 0)
        return;
    if (n > kCmdCountsReadMax) {
        LDEBUGF("LOptionsCountLoad read size (%d) exceeded 256, resetting to 256", (int)n);
        n = kCmdCountsReadMax;
    }
    // The table only grows here: a file with fewer entries overwrites the front and leaves the
    // rest as it was.
    if (CmdCounts.Size < n)
        CmdCounts.SetSizeNoCopy(n);
    file.Read(CmdCounts.p, (size_t)n * sizeof(CmdCount));
}

void LOptionsCountSave()
{
    char path[LSTR];
    LOptionsCountFilePath(path);
    // Cut only once the lock is ours: a run that loses the race leaves the other's file whole.
    LWriteFile file;
    if (!file.OpenPrivate(path))
        return;
    // The count goes first because LOptionsCountLoad needs it to size the table before it reads
    // the raw records.
    uint32_t n = (uint32_t)CmdCounts.Size;
    file.Write(&n, sizeof(n));
    file.Write(CmdCounts.p, (size_t)n * sizeof(CmdCount));
}

LMainWindowUtilBase::LMainWindowUtilBase()
{
    dtCreated = Now();
    LOptionsCountLoad();
    LURLPercentEncode(szEncodedProductAddress, LPRODUCT_WEBSITE "/kelvaro/es/index.html");
}

void LMainWindowUtilBase::EvMainWindowUtilBaseDestroy(appkit::View* view)
{
    (void)view;
    LDebug::Log("LMainWindowUtilBase::EvMainWindowUtilBaseDestroy", false);
    if (dtCreated <= 0) {
        LDebug::Log("dtCreated is invalid - can't update MinutesRunSinceLastInstall", true);
    } else {
        // The 30 seconds round to the nearest minute: 89 seconds count as 1 minute, 90 as 2, and a
        // run under 30 seconds adds nothing.
        long minutes = (long)(((double)(Now() - dtCreated) + 30) / 60);
        char value[LSTR];
        LUserSettingGetString("Settings", "MinutesRunSinceLastInstall", "", value);
        long total = strtol(value, nullptr, 10) + minutes;
        snprintf(value, sizeof(value), "%ld", total);
        LUserSettingSetString("Settings", "MinutesRunSinceLastInstall", value);
    }
    LOptionsCountSave();
}

void LMainWindowUtilBase::CmHelpSendFeedback(const char* text)
{
    LDebug::Log("LMainWindow::CmHelpSendFeedback", false);
    char encoded[LSTR];
    LURLPercentEncode(encoded, text);
    std::string address = "https://" LPRODUCT_WEBSITE "/suggestions/es/index.html?software=" LPRODUCT_NAME
                          "&version=" LPRODUCT_VERSION "MAC&lang=es";
    // The suggestion stands last, so the length cut below takes from its tail before it reaches
    // the software, version or language parameters.
    if (encoded[0])
        address = address + "&suggestion=" + encoded;
    // At most 259 characters, all of them ASCII.
    if (address.size() > LSTR - 1)
        address.resize(LSTR - 1);
    LOpenWebPage(address.c_str());
}
