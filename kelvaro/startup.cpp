/*
 * Keeps small records between runs and acts on them at start. The time that
 * StartUpStoreDisconnectTime writes is what StartUpWaitAfterDisconnection reads in a later run to
 * find how much of the pause is left; the arithmetic sits apart in StartUpWaitSeconds, which takes
 * both times as arguments. The run counter is read, raised and written back through the same
 * settings. StartUpRepairRecordings is independent of these and works on the files of the
 * recordings folder.
 */
#include "startup.h"

#include <cinttypes>
#include <climits>
#include <cstdio>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lfilefolders.h"
#include "kitbase/gen/llog.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lprogressdialog.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/lsoundtime.h"
#include "kitbase/snd/lwavefile.h"
#include "recordingsfolder.h"

namespace {

// The window of the pause: the caller drives it.
class StartUpProgressDialog : public LProgressDialog {
public:
    StartUpProgressDialog() : LProgressDialog("Kelvaro starting up ...") {}
    bool MainFunction() override { return true; }
};

int64_t NowSeconds()
{
    return (int64_t)LClockWallTime().tv_sec;
}

} // namespace

int64_t StartUpParseSeconds(const char* text)
{
    return LTextToInt64Saturated(text);
}

int StartUpWaitSeconds(int64_t stored, int64_t now)
{
    int64_t passed;
    // A stored time far in the past cannot overflow the difference: it has passed anyway.
    if (__builtin_sub_overflow(now, stored, &passed))
        passed = stored < 0 ? INT64_MAX : 0;
    if (passed < 0)
        passed = 0;
    // The cast sees only 0 to 9, so it cannot truncate. Stored 1000 and now 1003 give 7 seconds to
    // wait; at 1010 the result is 0.
    return passed >= kStartUpPauseSeconds ? 0 : kStartUpPauseSeconds - (int)passed;
}

void StartUpWaitAfterDisconnection(LCocoaWindow& window)
{
    // With no stored time the text stays empty and parses to 0, the epoch, so the pause counts as
    // long over.
    char stored[LSTR] = {};
    LUserSettingGetString(STARTUP_DISCONNECT_SECTION, STARTUP_DISCONNECT_KEY, "", stored);
    const int64_t now = NowSeconds();
    const int64_t disconnected = StartUpParseSeconds(stored);
    const int seconds = StartUpWaitSeconds(disconnected, now);
    if (disconnected > now)
        LTRACEF("StartUpWaitAfterDisconnection %s %s is later than now (%lld): counted as now", STARTUP_DISCONNECT_KEY,
                stored, (long long)now);
    if (seconds == 0)
        return;
    LTRACEF("StartUpWaitAfterDisconnection waiting %d seconds", seconds);
    // The window is being built and not shown yet: the pause stands on its own, centred on
    // the screen (over the window it would show the half-built window first).
    StartUpProgressDialog dialog;
    // A dialog that does not open does not shorten the pause: the loop below waits just as long
    // and only skips the progress.
    const bool open = dialog.DirectOpen(nullptr);
    if (open) {
        // The loop below has no early exit, so no cancel button is offered.
        dialog.ShowControl(IDCANCEL, false);
        dialog.SetStatus("Please wait ...", 1);
    }
    const int total = seconds * 1000;
    // 7 seconds make 7000 ms and 70 slices, the progress running from 0 to 6900/7000.
    for (int t = 0; t < total; t += 100) {
        if (open)
            dialog.SetProgress((double)t / (double)total);
        window.ProcessWait(100);
    }
    if (open)
        dialog.DirectClose(nullptr);
}

int StartUpCountRun()
{
    char stored[LSTR] = {};
    LUserSettingGetString(STARTUP_RUNTIMES_SECTION, STARTUP_RUNTIMES_KEY, "", stored);
    // Stays 1 when no count is stored yet.
    int count = 1;
    if (stored[0]) {
        const int64_t before = StartUpParseSeconds(stored);
        // A count at the end of the range stays there.
        count = before >= INT_MAX ? INT_MAX : before < INT_MIN ? INT_MIN + 1 : (int)before + 1;
    }
    char text[32];
    snprintf(text, sizeof(text), "%d", count);
    LUserSettingSetString(STARTUP_RUNTIMES_SECTION, STARTUP_RUNTIMES_KEY, text);
    return count;
}

int StartUpRepairRecordings()
{
    char folder[LSTR];
    GetKelvaroRecordingsFolder(folder);
    LFile::FolderIterator files;
    int repaired = 0;
    if (!folder[0] || !files.Open(folder, "*.wav"))
        return 0;
    // Open already stands on the first match, hence the test at the end; each continue still
    // passes through files.Next().
    do {
        if (files.IsFolder())
            continue;
        char path[LSTR];
        if (!LFile::_MakeFilePath(path, folder, files.GetFile(), ""))
            continue;
        LWaveRepairResult result;
        const LWaveRepair outcome = LWaveFile::RepairRecording(path, &result);
        // A file that fails is traced and passed over, so it does not keep the remaining ones from
        // being repaired.
        if (outcome == LWAVEREPAIR_FAILED) {
            LTRACEF("StartUpRepairRecordings %s could not be looked at (error %d)", path, result.Error);
            continue;
        }
        if (outcome != LWAVEREPAIR_REPAIRED)
            continue;
        repaired++;
        LSoundTime time;
        time.SetSamples((samplecount_t)result.FramesAfter, result.SampleRate);
        char length[64];
        time._GetTextHMMSSF(length);
        LTRACEF("StartUpRepairRecordings %s repaired: %lld frames covered before, %lld now", path,
                (long long)result.FramesBefore, (long long)result.FramesAfter);
        char line[2 * LSTR];
        snprintf(line, sizeof line, "Se reparó una grabación que quedó abierta al cerrarse Kelvaro inesperadamente (%s): ",
                 length);
        LOG(line, path);
    } while (files.Next());
    return repaired;
}

void StartUpStoreDisconnectTime()
{
    char text[32];
    snprintf(text, sizeof(text), "%lld", (long long)NowSeconds());
    LUserSettingSetString(STARTUP_DISCONNECT_SECTION, STARTUP_DISCONNECT_KEY, text);
}
