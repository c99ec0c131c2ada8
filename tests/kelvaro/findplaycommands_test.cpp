// The recordings browser's view filter (its tab and its dialog), its command dispatch with the
// right-click and upload menus, and its folder and play-options dialogs, over a scratch folder.
// Pop-up menus and alerts are answered by script; the operations whose work lives elsewhere are
// written down where the dispatch reaches them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <algorithm>
#include <map>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "appkit/menu_p.h"
#include "findplay.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lcocoatoolbarimpl.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/lviewfilterdialog.h"
#include "kitbase/unix/lnamedpipe.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/workspace.h"
#include "platform/corefoundation/runloop.h"
#include "support/alertlog.h"
#include "support/audiofiles.h"
#include "support/companionprograms.h"
#include "support/findplayrun.h"
#include "support/scopedenv.h"
#include "support/usersetting.h"
#include "support/waithelpers.h"
#include "support/nullaudio.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/ui.h"

using namespace ca;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// A WAV file of silence: frames of 8-bit mono at the rate (sparse, so long files are cheap).
void WriteSilentWav(const std::string& path, int rate, uint32_t frames)
{
    // Format tag 1 is plain PCM, followed by one channel, the sample rate, the bytes per second,
    // the block size and the bits per sample. With 8-bit mono a frame is one byte, so the rate
    // serves for both rate fields and a frame count is also a byte count.
    std::string fmt = Le16(1) + Le16(1) + Le32((uint32_t)rate) + Le32((uint32_t)rate) + Le16(1) + Le16(8);
    // The RIFF size counts what follows its own field: 4 bytes for "WAVE", 24 for the fmt chunk
    // and 8 for the data chunk's header make 36, plus the data. 800 frames give 836, in a file of
    // 844 bytes.
    std::string head = "RIFF" + Le32(36 + frames) + "WAVE" + ChunkLe("fmt ", fmt) + "data" + Le32(frames);
    WriteWholeFile(path, head);
    // Growing the file by truncate adds zero bytes that need not take up disk space, so the header
    // has to be written first. 60,000 frames give 60,044 bytes. A failed assertion here leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(truncate(path.c_str(), (off_t)(head.size() + frames)), 0);
}

appkit::View* Control(LWindow& w, int cid)
{
    return LMacWindow::GetControlHandle(w.hwndDlg, cid);
}

// The local midnight of a day.
time_t LocalDay(int year, int month, int day)
{
    // The month counts from 1, so 2026, 3, 29 is the 29th of March. The result depends on the time
    // zone in force at the call: a test that changes TZ must call tzset before it asks for a day.
    time_t t = 0;
    LDateTime::SetDateTime(t, year, month, day, 0, 0, 0);
    return t;
}

// The browser with every operation the dispatch hands on written down.
class TestBrowser : public KelvaroFindPlayDlg {
public:
    // Most of these overrides write down their own name and do no work, so a test can compare the
    // calls a command led to with a list. What an operation does when it really runs is not
    // covered through this class.
    void CmPlay() override { calls.push_back("CmPlay"); }
    void CmBackup() override { calls.push_back("CmBackup"); }
    bool CmEdit() override
    {
        calls.push_back("CmEdit");
        // The dispatch scans the folder again when the edit reports a change. With the default of
        // false a plain run through the commands causes no scan here; a test sets editResult to
        // see the other branch.
        return editResult;
    }
    void CmSaveAs() override { calls.push_back("CmSaveAs"); }
    void CmDelete() override { calls.push_back("CmDelete"); }
    void CmLaunchDiscora() override { calls.push_back("CmLaunchDiscora"); }
    void CmConvert() override { calls.push_back("CmConvert"); }
    void CmTranscribe() override { calls.push_back("CmTranscribe"); }
    void CmSendEmail() override { calls.push_back("CmSendEmail"); }
    void CmLaunchAurelle() override { calls.push_back("CmLaunchAurelle"); }
    void CmLaunchConvira() override { calls.push_back("CmLaunchConvira"); }
    // The service number goes into the entry, so that a command that reaches the right method with
    // the wrong service still fails: 1042 must give "UploadToCloud 0" and 1043 "UploadToCloud 3".
    void UploadToCloud(int type) override { calls.push_back("UploadToCloud " + std::to_string(type)); }
    void CmPlaySpeedAdjusted(int control, int low, int high) override
    {
        // The entry holds the field that the speed is read from and the limits passed along, as in
        // "CmPlaySpeedAdjusted 266 10-99", so the arguments of the dispatch are tested with the
        // call.
        calls.push_back("CmPlaySpeedAdjusted " + std::to_string(control) + " " + std::to_string(low) + "-" +
                        std::to_string(high));
    }
    bool BrowseFolderInto(int field) override
    {
        calls.push_back("BrowseFolderInto " + std::to_string(field));
        return false;
    }
    void OpenFilterDialog() override { calls.push_back("OpenFilterDialog"); }
    void OpenFolderDialog() override { calls.push_back("OpenFolderDialog"); }
    void OpenPlayOptionsDialog() override { calls.push_back("OpenPlayOptionsDialog"); }
    // Unlike the other operations this one goes on to the real method, because the menu it builds
    // is itself under test. A pop-up script has to be in place to answer that menu. The entry is
    // written first, so it stands ahead of whatever the chosen command adds.
    void TrackRecordingsMenuCore() override
    {
        calls.push_back("TrackRecordingsMenuCore");
        KelvaroFindPlayDlg::TrackRecordingsMenuCore();
    }
    // Entries pile up in the order of the calls for as long as the browser lives. Tests clear the
    // list right before the step they look at, after any selecting that leads up to it.
    std::vector<std::string> calls;
    bool editResult = false;
};

// The fixture gives each test cleared settings, one silent output device and an empty scratch
// folder, and catches folders that would be opened in the file manager. A test first writes its
// recordings into the folder and then calls Run, since the browser reads the folder when it opens.
class FindPlayCommandsTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The base class may skip the test, and a skip in SetUp does not leave this override by
        // itself. Without the return, devices and folders would be set up for a test that will not
        // run.
        if (IsSkipped())
            return;
        // Settings outlive a single browser, so a speed or a filter stored by one test would show
        // up as a default in the next. Tests that look at starting values, such as speeds of 50
        // and 150, depend on this.
        for (const char* section : {"FindPlay", "FindWindow", "Player", "FindPlayDlg", "ViewFilterDlg", "Settings"})
            LUserSettingDeleteSection(section);
        hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn));
        folder = MakeScratchFolder("findplaycommands");
        // The handler takes the place of the desktop's file manager: it keeps the path and reports
        // success. It holds a pointer to the fixture, which is why TearDown has to take it away
        // again.
        appkit::SetOpenHandler([this](const std::string& path) {
            opened.push_back(path);
            return appkit::kOpenAccepted;
        });
    }
    void TearDown() override
    {
        appkit::SetOpenHandler(nullptr);
        // The scripts capture local variables of the test body by reference, and those are gone by
        // now. A script left in place would touch them as soon as a later test opened a menu.
        appkit::Menu::SetPopUpScript(nullptr);
        WindowTest::TearDown();
    }

    // Opens a browser on the scratch folder and runs the work while its window is up. The browser
    // lives only inside this call, so anything needed afterwards must be copied out. An ASSERT
    // inside the work ends the work alone; the test body goes on after Run.
    void Run(const std::function<void(TestBrowser&)>& work)
    {
        // The setting must be stored before the browser opens, as the first listing is made from
        // it.
        LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder.c_str());
        TestBrowser browser;
        EXPECT_TRUE(RunFindPlayBrowser(browser, [&] { work(browser); }));
    }

    // Returns the listed files as full names in byte order, whatever order the list shows them in.
    // Byte order puts accented capitals after the plain letters: "Árbol.wav" sorts behind
    // "nota.wav", because its first byte in UTF-8 is above the ASCII range.
    static std::vector<std::string> Names(TestBrowser& b)
    {
        std::vector<std::string> names;
        for (int row = 0; row < b.LVGetCount(kFindPlayList); row++) {
            char name[LSTR] = "", extension[LSTR] = "";
            b.LVGetString(kFindPlayList, row, name);
            b.LVGetColumnString(kFindPlayList, row, 2, extension);
            // The extension column holds its own dot and keeps its case, so joining the two gives
            // back the file name: "casa" and ".WAV" make "casa.WAV".
            names.push_back(std::string(name) + extension);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string Field(LWindow& w, int cid)
    {
        char text[LSTR] = "";
        // The text is copied into the returned string before the local buffer goes away.
        return w.GetText(cid, text);
    }
    static void SelectRows(TestBrowser& b, std::vector<int> rows) { SelectRowsOf(b, rows); }
    // Takes the template class, so the same selecting works for the recorder's browser and for the
    // template opened on its own.
    static void SelectRowsOf(LFindPlayDlg<FAPData>& b, std::vector<int> rows)
    {
        // Each row is added to what is selected already, so the old selection has to go first. An
        // empty list of rows therefore leaves nothing selected.
        b.LVSelectNone(kFindPlayList);
        for (int row : rows)
            b.LVGetManager(kFindPlayList)->listView()->SelectRowIndexes({row}, true);
        // Enabling is brought up to date by hand here, after the last row, so that buttons and
        // menu commands match the finished selection and not a state halfway through.
        b.EnableControls();
    }

    ScopedNullAudioHardware hw;
    std::string folder;
    std::vector<std::string> opened;
};

// ---- The filter tab

TEST_F(FindPlayCommandsTest, TheDurationFilterNarrowsTheListAsThePersonTypes)
{
    // 59.9 s and 60.0 s at 1,000 frames a second, and a short one.
    WriteSilentWav(folder + "/short.wav", 1000, 59900);
    // At 1,000 frames a second 60,000 frames last exactly 60 s, the edge of the one-minute limit,
    // while 59,900 frames last 59.9 s and fall just short of it.
    WriteSilentWav(folder + "/minute.wav", 1000, 60000);
    WriteSilentWav(folder + "/blip.wav", 1000, 500);
    Run([&](TestBrowser& b) {
        b.TABSetCurSel(kFindPlayTabs, 1);
        // The tests pair a change made by code with the command that acts on it. The selection
        // names the tab, and the command switches the page.
        b.Command(kCmFindPlayTabChanged, 0);
        // At most 0:00:00 turns the test off.
        b.PDLSetCurSel(kFindPlayDurationMode, 1);
        b.Command(kCmFindPlayRescan, 0);
        EXPECT_THAT(Names(b), ElementsAre("blip.wav", "minute.wav", "short.wav"));
        // The fields are open for typing because a mode is chosen, even though a limit of zero
        // leaves every recording in the list.
        EXPECT_TRUE(Control(b, kFindPlayHours)->IsEnabled());

        // At least 0:01:00, typed into the minutes field: each keystroke rescans.
        b.PDLSetCurSel(kFindPlayDurationMode, 2);
        auto* minutes = dynamic_cast<appkit::TextField*>(Control(b, kFindPlayMinutes));
        ASSERT_NE(minutes, nullptr);
        // The field starts out with "0". It is emptied so that the single key typed next makes the
        // text "1", and this is done before the trace begins so that only scans caused by typing
        // are counted.
        b.SetText(kFindPlayMinutes, "");
        TraceCapture trace;
        ui::TypeText(*minutes, "1");
        ui::RunPending();
        // The number of scans for one keystroke is left open; what matters is that typing alone,
        // with no rescan command, leads to one. The limit is then 60 s: the 59.9 s recording
        // counts as 59 and drops out, and 60 stays.
        EXPECT_GE(trace.Count("LFindPlayDlg::SetupList"), 1);
        EXPECT_THAT(Names(b), ElementsAre("minute.wav"));

        // At most 0:00:59 keeps the 59.9 s recording (whole seconds) and the short one.
        b.PDLSetCurSel(kFindPlayDurationMode, 1);
        // The minutes must go back to 0, or the "1" typed above would make the limit 1:59 and let
        // the one-minute recording in. With 0:00:59 the limit is 59: 59.9 s counts as 59 and
        // stays, 60 goes.
        b.SetText(kFindPlayMinutes, "0");
        b.SetText(kFindPlaySeconds, "59");
        b.Command(kCmFindPlayRescan, 0);
        EXPECT_THAT(Names(b), ElementsAre("blip.wav", "short.wav"));
    });
}

TEST_F(FindPlayCommandsTest, OutOfRangeDurationFieldsAreWrittenBackClamped)
{
    // What is typed, what the fields show afterwards, and the mode and limit in seconds that are
    // read. Hours are held to 0 to 999, minutes and seconds to 0 to 59, each field by itself with
    // no carry: 0:75:60 becomes 0:59:59, which is 3,599 seconds, and not 1:16:00.
    struct Case {
        const char *hours, *minutes, *seconds;
        const char *hoursShown, *minutesShown, *secondsShown;
        int mode, limit;
    } const cases[] = {
        {"1000", "0", "0", "999", "0", "0", 2, 999 * 3600},
        {"0", "75", "60", "0", "59", "59", 2, 59 * 60 + 59},
        {"", "", "", "0", "0", "0", 0, 0},
        {"0", "0", "0", "0", "0", "0", 0, 0},
        {"1", "2", "3", "1", "2", "3", 2, 3723},
    };
    Run([&](TestBrowser& b) {
        // The mode is chosen once for all cases. A limit of zero is read as mode 0, yet the
        // control keeps its choice: the last case, 1:02:03 or 3,723 seconds, follows two zero
        // cases and reads mode 2 again.
        b.PDLSetCurSel(kFindPlayDurationMode, 2);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.hours) + ":" + c.minutes + ":" + c.seconds);
            b.SetText(kFindPlayHours, c.hours);
            b.SetText(kFindPlayMinutes, c.minutes);
            b.SetText(kFindPlaySeconds, c.seconds);
            LFAPSearchCriteria criteria;
            // Reading has two effects: it fills in the criteria and writes the corrected numbers
            // back into the fields. Both are checked after the one call.
            b.ReadFilterTab(criteria);
            EXPECT_EQ(Field(b, kFindPlayHours), c.hoursShown);
            EXPECT_EQ(Field(b, kFindPlayMinutes), c.minutesShown);
            EXPECT_EQ(Field(b, kFindPlaySeconds), c.secondsShown);
            EXPECT_EQ(criteria.iDurationMode, c.mode);
            EXPECT_EQ(criteria.iDurationSeconds, c.limit);
        }
    });
}

TEST_F(FindPlayCommandsTest, ADateRangeCoversWholeLocalDaysAndAnInvertedOneShowsTheBalloon)
{
    // A day whose clock springs forward is 23 hours long.
    const char* savedTz = getenv("TZ");
    // The value is copied because the pointer from getenv may no longer hold once setenv changes
    // the variable. Afterwards the pointer itself only tells whether TZ was set at all.
    const std::string saved = savedTz ? savedTz : "";
    setenv("TZ", "Europe/Madrid", 1);
    // Makes the C library take up the new zone before the first local midnight is worked out.
    tzset();
    WriteSilentWav(folder + "/today.wav", 8000, 800);
    Run([&](TestBrowser& b) {
        b.SetCheck(kFindPlayDurationCheckDate, true);
        // A day and the seconds from its first to its last. In Madrid the 29th of March 2026 has
        // 23 hours, so 82,799; the 25th of October has 25, so 89,999; a plain day has 86,399.
        struct Case {
            int y, m, d;
            int64_t length;
        } const days[] = {{2026, 3, 29, 23 * 3600 - 1}, {2026, 10, 25, 25 * 3600 - 1}, {2026, 6, 10, 86399}};
        for (const Case& c : days) {
            // The start is given a later hour than the end on purpose: about noon against one in
            // the morning of the same day. The range still has to be valid, because only the days
            // count and the hours are dropped.
            b.DTPSetDateTime(kFindPlayFromDate, LDateTime(LocalDay(c.y, c.m, c.d) + 12 * 3600));
            b.DTPSetDateTime(kFindPlayToDate, LDateTime(LocalDay(c.y, c.m, c.d) + 3600));
            LFAPSearchCriteria criteria;
            b.ReadFilterTab(criteria);
            EXPECT_TRUE(criteria.bDateRange);
            EXPECT_EQ(criteria.tFrom, (int64_t)LocalDay(c.y, c.m, c.d)) << c.m;
            // The end is the last second that belongs to the day, hence the 1 taken off each
            // length. Adding a fixed 86,400 seconds to the start would go wrong on both days when
            // the clock changes.
            EXPECT_EQ(criteria.tTo - criteria.tFrom, c.length) << c.m;
        }

        // Today lists the recording made today; yesterday lists nothing.
        const time_t now = time(nullptr);
        b.DTPSetDateTime(kFindPlayFromDate, LDateTime(now));
        b.DTPSetDateTime(kFindPlayToDate, LDateTime(now));
        // The check box sends its own id as a command, and that alone scans again; a rescan
        // command is not needed with it.
        b.Command(kFindPlayDurationCheckDate, 0);
        EXPECT_THAT(Names(b), ElementsAre("today.wav"));
        b.DTPSetDateTime(kFindPlayFromDate, LDateTime(now - 86400));
        b.DTPSetDateTime(kFindPlayToDate, LDateTime(now - 86400));
        b.Command(kCmFindPlayRescan, 0);
        EXPECT_THAT(Names(b), IsEmpty());
        // A valid range that matches nothing shows an empty list and no balloon. The balloon is
        // kept for a range that cannot match.
        EXPECT_EQ(b.bubbleTip.hwndControl, nullptr);

        // The range ends before it starts: the filter page comes forward with the balloon, and
        // the list is empty.
        ASSERT_EQ(b.TABGetCurSel(kFindPlayTabs), 0);
        b.DTPSetDateTime(kFindPlayFromDate, LDateTime(now));
        b.DTPSetDateTime(kFindPlayToDate, LDateTime(now - 86400));
        b.Command(kCmFindPlayRescan, 0);
        // Lets work queued by the command run before the page and the balloon are looked at.
        ui::RunPending();
        EXPECT_THAT(Names(b), IsEmpty());
        EXPECT_EQ(b.TABGetCurSel(kFindPlayTabs), 1);
        EXPECT_FALSE(Control(b, kFindPlayToDate)->IsHidden());
        EXPECT_EQ(b.bubbleTip.hwndControl, Control(b, kFindPlayToDate));

        // Without the check box the dates filter nothing.
        b.SetCheck(kFindPlayDurationCheckDate, false);
        // The dates in the fields are still the wrong way round here. With the switch off they are
        // not judged, so the recording comes back.
        b.Command(kFindPlayDurationCheckDate, 0);
        EXPECT_THAT(Names(b), ElementsAre("today.wav"));
    });
    // A TZ that was not set is removed again, not set to an empty text. This stands outside the
    // work given to Run, so it is reached even when an assertion ends that work early, and later
    // tests get the old zone back.
    if (savedTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(FindPlayCommandsTest, TheTextFilterSearchesTheChosenColumnIgnoringCaseOfPlainLetters)
{
    WriteSilentWav(folder + "/Árbol.wav", 8000, 800);
    WriteSilentWav(folder + "/casa.WAV", 8000, 800);
    WriteSilentWav(folder + "/nota.wav", 8000, 800);
    // The column is the index in the drop-down: 0 looks in the name, 2 in the extension. The text
    // may stand anywhere in the column, as "ota" finds "nota", and an empty text lets everything
    // through although the filter is on.
    struct Case {
        int column;
        const char* text;
        std::vector<std::string> listed;
    } const cases[] = {
        {2, "wav", {"casa.WAV", "nota.wav", "Árbol.wav"}},
        {0, "CASA", {"casa.WAV"}},
        {0, "ota", {"nota.wav"}},
        // Accented letters are not folded: the lower-case twin does not find the capital.
        {0, "árbol", {}},
        {0, "Árbol", {"Árbol.wav"}},
        {0, "", {"casa.WAV", "nota.wav", "Árbol.wav"}},
        {2, "mp3", {}},
    };
    Run([&](TestBrowser& b) {
        b.TABSetCurSel(kFindPlayTabs, 1);
        b.Command(kCmFindPlayTabChanged, 0);
        // The field opens only with its check box, so the rows below would test nothing if the
        // switch were left off.
        EXPECT_FALSE(Control(b, kFindPlayFindText)->IsEnabled());
        b.SetCheck(kFindPlayFindTextCheck, true);
        b.Command(kFindPlayFindTextCheck, 0);
        EXPECT_TRUE(Control(b, kFindPlayFindText)->IsEnabled());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.column) + " " + c.text);
            b.PDLSetCurSel(kFindPlayFindColumn, c.column);
            b.SetText(kFindPlayFindText, c.text);
            b.Command(kCmFindPlayRescan, 0);
            // Names sorts what it returns, so the expected names are put in the same order instead
            // of relying on how the table was typed.
            std::vector<std::string> expected = c.listed;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(Names(b), expected);
            // The field keeps what was typed.
            EXPECT_EQ(Field(b, kFindPlayFindText), c.text);
        }
    });
}

TEST_F(FindPlayCommandsTest, TheFilterTabStartsPlainAndShowsItsControlsOnItsPage)
{
    Run([&](TestBrowser& b) {
        EXPECT_EQ(b.PDLGetCurSel(kFindPlayDurationMode), 0);
        EXPECT_EQ(b.PDLGetCount(kFindPlayDurationMode), 3);
        EXPECT_EQ(b.PDLGetCurSel(kFindPlayFindColumn), 0);
        EXPECT_EQ(b.PDLGetCount(kFindPlayFindColumn), 5);
        for (int cid : {kFindPlayHours, kFindPlayMinutes, kFindPlaySeconds})
            EXPECT_EQ(Field(b, cid), "0");
        EXPECT_FALSE(b.GetCheck(kFindPlayFindTextCheck));
        EXPECT_FALSE(b.GetCheck(kFindPlayDurationCheckDate));
        // Durations and dates wait for their switches.
        EXPECT_FALSE(Control(b, kFindPlayHours)->IsEnabled());
        EXPECT_FALSE(Control(b, kFindPlayFromDate)->IsEnabled());
        // The ids of the controls that belong to the filter page. A control added to that page has
        // to be listed here too, or neither its hiding nor its place is tested.
        const int filter[] = {121, 122, 123, 124, 126, 128, 130, 140, 141, 142, 143, 144, 145, 146, 147, 401, 406};
        // The tabs are visited in order, so the filter page is checked before it is shown, while
        // it is shown and after it is left. Controls that appear but do not go away again fail on
        // the last tab.
        for (int tab = 0; tab < 3; tab++) {
            b.TABSetCurSel(kFindPlayTabs, tab);
            b.Command(kCmFindPlayTabChanged, 0);
            for (int cid : filter)
                EXPECT_EQ(Control(b, cid)->IsHidden(), tab != 1) << cid << " on tab " << tab;
        }
        // On its page every control lies inside the tab control, the final captions set.
        int tx, ty, tw, th;
        // The loop above ends on the last tab, so the filter controls are hidden while they are
        // measured. Their places are read without bringing the page forward again.
        b.GetControlPixels(kFindPlayTabs, tx, ty, tw, th);
        for (int cid : filter) {
            int x, y, w, h;
            b.GetControlPixels(cid, x, y, w, h);
            EXPECT_GT(w, 0) << cid;
            EXPECT_GE(y, ty) << cid;
            EXPECT_LE(x + w, tx + tw) << cid;
        }
    });
}

// ---- The filter dialog

TEST_F(FindPlayCommandsTest, TheFilterDialogKeepsItsChoicesFromOneOpeningToTheNext)
{
    Run([&](TestBrowser& b) {
        const time_t from = LocalDay(2026, 5, 4);
        const time_t to = LocalDay(2026, 5, 9);
        {
            // The inner block destroys this dialog before the second one is made, so the choices
            // can only come back through the settings.
            LViewFilterDialog<FAPData> dialog;
            // Open does not return until the dialog is closed, so the steps are queued beforehand
            // and run inside it. They must end by closing the dialog, or the test would wait in
            // Open.
            cf::RunLoop::Post([&] {
                ui::RunPending();
                dialog.PDLSetCurSel(141, 2);
                dialog.SetText(142, "1");
                dialog.SetText(144, "30");
                dialog.SetText(146, "5");
                dialog.SetCheck(130, true);
                // An hour is added to each date to show that only the day is kept: the setting
                // becomes "2026-05-04", and the next opening reads back midnight.
                dialog.DTPSetDateTime(401, LDateTime(from + 3600));
                dialog.DTPSetDateTime(406, LDateTime(to + 7200));
                dialog.SetCheck(1100, true);
                dialog.PDLSetCurSel(1101, 3);
                dialog.SetText(124, "Entrevista");
                // Closing in any way stores.
                dialog.Command(IDCANCEL, 0);
            });
            dialog.Open(b.hwndDlg);
        }
        EXPECT_EQ(Setting("ViewFilterDlg", "Duration"), "2");
        EXPECT_EQ(Setting("ViewFilterDlg", "Mins"), "30");
        EXPECT_EQ(Setting("ViewFilterDlg", "From"), "2026-05-04");
        EXPECT_EQ(Setting("ViewFilterDlg", "To"), "2026-05-09");
        EXPECT_EQ(Setting("ViewFilterDlg", "FindIn"), "3");
        LViewFilterDialog<FAPData> again;
        // Queued before Open, as with the first dialog. The checks of the stored choices come
        // first, because the steps below change the fields.
        cf::RunLoop::Post([&] {
            ui::RunPending();
            EXPECT_EQ(again.PDLGetCurSel(141), 2);
            EXPECT_EQ(Field(again, 142), "1");
            EXPECT_EQ(Field(again, 144), "30");
            EXPECT_EQ(Field(again, 146), "5");
            EXPECT_TRUE(again.GetCheck(130));
            EXPECT_EQ(again.DTPGetDateTime(401).ttTime, from);
            EXPECT_EQ(again.DTPGetDateTime(406).ttTime, to);
            EXPECT_TRUE(again.GetCheck(1100));
            EXPECT_EQ(again.PDLGetCurSel(1101), 3);
            EXPECT_EQ(Field(again, 124), "Entrevista");
            // The stored mode also governs what can be used: with "at least" restored, the hours
            // field is open at once.
            EXPECT_TRUE(Control(again, 142)->IsEnabled());
            // An inverted range keeps the dialog open with its balloon and stores nothing.
            again.DTPSetDateTime(406, LDateTime(from - 86400));
            again.SetText(124, "otra");
            // The new text must not reach the settings here. Storing is all or nothing: a range
            // that is refused holds back the other fields as well.
            again.Command(IDOK, 0);
            ui::RunPending();
            EXPECT_TRUE(again.IsWindowValid());
            EXPECT_EQ(again.bubbleTip.hwndControl, Control(again, 406));
            EXPECT_EQ(Setting("ViewFilterDlg", "FindWhat"), "Entrevista");
            // The dates stay the wrong way round, but with the switch off they no longer count, so
            // the same OK now stores the text and closes the dialog.
            again.SetCheck(130, false);
            again.Command(IDOK, 0);
        });
        again.Open(b.hwndDlg);
        EXPECT_EQ(Setting("ViewFilterDlg", "FindWhat"), "otra");
        EXPECT_EQ(Setting("ViewFilterDlg", "Date"), "0");
    });
}

// ---- The command dispatch

TEST_F(FindPlayCommandsTest, EveryCommandReachesItsHandlerBehindItsGuard)
{
    WriteSilentWav(folder + "/a.wav", 8000, 800);
    WriteSilentWav(folder + "/b.wav", 8000, 800);
    using V = std::vector<std::string>;
    // The calls expected with no row selected and with one. An empty first list beside a filled
    // second one means that the command needs a recording; equal lists mean that it runs either
    // way.
    struct Case {
        int command;
        V withoutRow;
        V withRow;
    };
    const Case cases[] = {
        {1000, {}, {"CmBackup"}},
        {1001, {}, {"CmPlay"}},
        {1065, {}, {"CmPlay"}},
        {1021, {"CmPlay"}, {"CmPlay"}},
        {1003, {}, {"CmEdit"}},
        {1004, {}, {}},
        {310, {}, {}},
        {1005, {}, {"CmSaveAs"}},
        {1006, {}, {"CmDelete"}},
        {1007, {}, {"CmLaunchDiscora"}},
        {1012, {"CmLaunchDiscora"}, {"CmLaunchDiscora"}},
        {1008, {}, {"CmConvert"}},
        {1009, {}, {"CmTranscribe"}},
        {1011, {"CmLaunchAurelle"}, {"CmLaunchAurelle"}},
        {1013, {"CmLaunchConvira"}, {"CmLaunchConvira"}},
        {1014, {"CmSendEmail"}, {"CmSendEmail"}},
        {1020, {"TrackRecordingsMenuCore"}, {"TrackRecordingsMenuCore"}},
        {1042, {"UploadToCloud 0"}, {"UploadToCloud 0"}},
        {1043, {"UploadToCloud 3"}, {"UploadToCloud 3"}},
        {1069, {"OpenFolderDialog"}, {"OpenFolderDialog"}},
        {1070, {"OpenFilterDialog"}, {"OpenFilterDialog"}},
        {1071, {"OpenPlayOptionsDialog"}, {"OpenPlayOptionsDialog"}},
        {2001, {"CmPlaySpeedAdjusted 266 10-99"}, {"CmPlaySpeedAdjusted 266 10-99"}},
        {2002, {"CmPlaySpeedAdjusted 269 101-500"}, {"CmPlaySpeedAdjusted 269 101-500"}},
        {204, {"BrowseFolderInto 203"}, {"BrowseFolderInto 203"}},
        {210, {"BrowseFolderInto 209"}, {"BrowseFolderInto 209"}},
    };
    // The script answers every menu with 0, nothing chosen. The menu command then leads to its own
    // entry only, with no second command behind it.
    appkit::Menu::SetPopUpScript([](appkit::Menu&, const appkit::Point&) { return 0; });
    Run([&](TestBrowser& b) {
        ASSERT_EQ(b.LVGetCount(kFindPlayList), 2);
        for (bool row : {false, true}) {
            for (const Case& c : cases) {
                // The selection is made afresh for every command, so that what one command does to
                // the list cannot decide whether the next one passes its guard.
                SelectRows(b, row ? std::vector<int>{0} : std::vector<int>{});
                if (row)
                    b.LVSetCurSel(kFindPlayList, 0);
                b.calls.clear();
                b.Command(c.command, 0);
                EXPECT_EQ(b.calls, row ? c.withRow : c.withoutRow) << c.command << (row ? " with a row" : "");
            }
        }
        // Edit rescans when the editor changed the recording.
        b.LVSetCurSel(kFindPlayList, 0);
        // From here the edit reports a changed recording, which is the one case where command 1003
        // scans the folder again.
        b.editResult = true;
        TraceCapture trace;
        b.Command(1003, 0);
        EXPECT_EQ(trace.Count("LFindPlayDlg::SetupList"), 1);
        // The scans: the switches, the radios, the hidden button, the menu and F5.
        for (int command : {123, 130, 201, 202, 205, 1034}) {
            // A new capture for each command starts the count at zero. Exactly one scan is asked
            // for, so a command that scans twice fails as well.
            TraceCapture scans;
            b.Command(command, 0);
            EXPECT_EQ(scans.Count("LFindPlayDlg::SetupList"), 1) << command;
        }
    });
}

TEST_F(FindPlayCommandsTest, PlayingFromTheListResetsTheSpeedAndUnknownCloudsUploadNothing)
{
    WriteSilentWav(folder + "/a.wav", 8000, 800);
    Run([&](TestBrowser& b) {
        // Stored after the browser has opened. A speed of 50 left from slowed playing is what the
        // reset has to replace with 100.
        LUserSettingSetString("FindPlay", "CurrentSpeed", "50");
        b.LVSelectNone(kFindPlayList);
        // Space with no row does nothing.
        b.calls.clear();
        // The real key goes through the window, so the guard is tested where the key arrives. The
        // speed is checked too: a key that plays nothing must not reset it.
        ui::KeyClick(*b.wndw, appkit::kKeyCodeSpace);
        EXPECT_THAT(b.calls, IsEmpty());
        EXPECT_EQ(Setting("FindPlay", "CurrentSpeed"), "50");
        b.Command(kCmFindPlayDoubleClick, 0);
        EXPECT_EQ(Setting("FindPlay", "CurrentSpeed"), "100");
        for (int command : {1041, 1044, 1045}) {
            TraceCapture trace;
            b.calls.clear();
            b.Command(command, 0);
            // These numbers are taken by the dispatch but have no service behind them. The message
            // in the trace shows that the command arrived, and the empty list that no upload was
            // begun.
            EXPECT_EQ(trace.Count("Invalid cloud type."), 1) << command;
            EXPECT_THAT(b.calls, IsEmpty());
        }
        // Show in the file manager and open in folder reveal the current recording's folder.
        b.LVSetCurSel(kFindPlayList, 0);
        for (int command : {1002, 2000})
            b.Command(command, 0);
        // Both commands hand over the folder and not the recording's own path. The fixture's
        // handler caught them, so no file manager is started.
        EXPECT_THAT(opened, ElementsAre(folder, folder));
        b.LVSelectNone(kFindPlayList);
        b.Command(1002, 0);
        EXPECT_EQ(opened.size(), 2u);
    });
}

TEST_F(FindPlayCommandsTest, OpenTheFolderAsksForAFolderThatExists)
{
    Run([&](TestBrowser& b) {
        // This folder is never created, so the field names a place that does not exist.
        b.SetText(kFindPlayDefaultFolder, (folder + "/gone").c_str());
        {
            AlertLog alerts;
            // The answer is queued before the command, because the alert comes up while the
            // command is running and needs its answer then.
            alerts.Answer(appkit::kAlertFirstButtonReturn);
            b.Command(kFindPlayOpenFolder, 0);
            // An ASSERT and not an EXPECT, since the lines below read the first alert and there
            // may be none.
            ASSERT_EQ(alerts.shown.size(), 1u);
            EXPECT_EQ(alerts.shown[0].messageText, "Carpeta inválida");
            EXPECT_EQ(alerts.shown[0].informativeText, "Esta carpeta no existe, seleccione una válida");
        }
        EXPECT_THAT(opened, IsEmpty());
        b.SetText(kFindPlayDefaultFolder, folder.c_str());
        b.Command(kFindPlayOpenFolder, 0);
        EXPECT_THAT(opened, ElementsAre(folder));
    });
}

// What a pop-up menu offered: each item's command with its title and whether it was enabled.
struct MenuShown {
    // The menu as one flat list in the order shown: "-" is a separator, "[" and a title begin a
    // submenu, and "]" ends it.
    std::vector<std::string> items;
    // Keyed by command, so submenu titles and separators have no entry. Looking up a command with
    // square brackets adds it as false when it is not there; use count to tell an absent command
    // from a disabled one.
    std::map<int, bool> enabled;
};

void WalkMenu(appkit::Menu& menu, MenuShown& shown)
{
    for (int i = 0; i < menu.NumberOfItems(); i++) {
        appkit::MenuItem* item = menu.ItemAt(i);
        if (item->IsSeparatorItem()) {
            shown.items.push_back("-");
            continue;
        }
        // A submenu is walked in place, its items between the brackets. The item that opens it is
        // not listed as a command, as it only leads to others.
        if (item->Submenu()) {
            shown.items.push_back("[" + item->Title());
            WalkMenu(*item->Submenu(), shown);
            shown.items.push_back("]");
            continue;
        }
        shown.items.push_back(std::to_string(item->Tag()) + " " + item->Title());
        shown.enabled[(int)item->Tag()] = item->IsEnabled();
    }
}

TEST_F(FindPlayCommandsTest, TheRightClickMenuFollowsTheRowsSelected)
{
    for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav"})
        WriteSilentWav(folder + "/" + name, 8000, 800);
    // The whole menu, texts and order included. It is compared for each selection, which shows
    // that a selection greys items out but does not remove or rename them.
    const std::vector<std::string> rows = {"1001 Reproducir",
                                           "1002 Mostrar en la carpeta",
                                           "1003 Editar audio...",
                                           "1005 Guardar como...",
                                           "2000 Abrir en carpeta",
                                           "1007 Grabar archivos a CD-ROM...",
                                           "1000 Comprimir y hacer copia de seguridad...",
                                           "1008 Convertir formato del archivo de sonido...",
                                           "1009 Transcribir con Dictara...",
                                           "1006 Eliminar",
                                           "1035 Seleccionar todo",
                                           "1016 Cambiar nombre",
                                           "-",
                                           "1034 Volver a examinar grabaciones nuevas",
                                           "-",
                                           "[Compartir",
                                           "1043 Subir a Google Drive",
                                           "1042 Subir a Dropbox",
                                           "]",
                                           "-",
                                           "[Abrir",
                                           "1011 Aurelle, editor de sonido",
                                           "1012 Discora, grabadora de CD ",
                                           "1013 Convira, convertidor de archivos de audio",
                                           "]"};
    // These need exactly one selected row, so they are off with none and with three. 1014 is not
    // in this menu, which is why the loop below asks first whether a command was shown.
    const std::vector<int> oneRow = {1001, 1003, 2000, 1016, 1002, 1014};
    // These need a current row, however many are selected: with three rows they stay on while
    // renaming goes off.
    const std::vector<int> currentRow = {1005, 1000, 1007, 1009, 1008, 1006};
    const std::vector<int> always = {1034, 1042, 1043, 1011, 1012, 1013};
    Run([&](TestBrowser& b) {
        for (const std::vector<int>& selected : {std::vector<int>{}, {1}, {0, 1, 2}}) {
            SCOPED_TRACE(std::to_string(selected.size()) + " rows");
            SelectRows(b, selected);
            if (!selected.empty())
                b.LVSetCurSel(kFindPlayList, selected[0]);
            // Several rows are selected again once the current row has been set, so the menu is
            // built with all of them selected whatever the step above did to the selection.
            if (selected.size() > 1)
                SelectRows(b, selected);
            MenuShown shown;
            const std::string picture = KELVARO_BINARY_DIR "/artifacts/findplay-pictures/right-click-menu-" +
                                        std::to_string(selected.size()) + "-rows.png";
            appkit::Menu::SetPopUpScript([&](appkit::Menu& menu, const appkit::Point&) {
                WalkMenu(menu, shown);
                // The menu as it is drawn, kept with the build's artifacts.
                if (QMenu* widget = appkit::MenuWidgetOf(menu)) {
                    // The menu is answered by the script and not really put on the screen, so the
                    // signal that comes before showing is sent by hand and the size is worked out
                    // before the picture is taken.
                    emit widget->aboutToShow();
                    widget->adjustSize();
                    std::filesystem::create_directories(std::filesystem::path(picture).parent_path());
                    EXPECT_TRUE(widget->grab().save(QString::fromStdString(picture)));
                }
                // The script's answer stands for the item clicked. 1034 is the rescan, whose trace
                // shows that the browser carries out what the menu returns.
                return 1034;
            });
            // Read before the command runs, because the chosen rescan fills the list anew and may
            // leave another row current.
            const bool current = b.LVGetCurSel(kFindPlayList) >= 0;
            TraceCapture trace;
            b.Command(kCmFindPlayRightClick, 0);
            // The choice comes back as the command.
            EXPECT_EQ(trace.Count("LFindPlayDlg::SetupList"), 1);
            EXPECT_EQ(shown.items, rows);
            const bool one = selected.size() == 1;
            for (int command : oneRow) {
                if (shown.enabled.count(command)) {
                    EXPECT_EQ(shown.enabled[command], one) << command;
                }
            }
            for (int command : currentRow)
                EXPECT_EQ(shown.enabled[command], current) << command;
            for (int command : always)
                EXPECT_TRUE(shown.enabled[command]) << command;
            EXPECT_TRUE(shown.enabled[1035]);
            SelectRows(b, selected);
        }
    });
}

// A right click in the list is for the row under the pointer: a row outside the selection is
// selected (and current) before the menu is built; one inside keeps the whole selection.
TEST_F(FindPlayCommandsTest, ARightClickSelectsTheRowUnderThePointerUnlessItIsSelectedAlready)
{
    for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav"})
        WriteSilentWav(folder + "/" + name, 8000, 800);
    // The rows selected before the click, the row clicked, the rows selected when the menu comes
    // up, and whether renaming is then on, which needs a single row.
    struct Case {
        const char* name;
        std::vector<int> selected;
        int clicked;
        std::vector<int> atTheMenu;
        bool renameEnabled;
    };
    const Case cases[] = {
        {"another row than the selected one", {0}, 2, {2}, true},
        {"a row with none selected", {}, 3, {3}, true},
        {"one of three selected rows", {0, 1, 2}, 1, {0, 1, 2}, false},
        {"a row outside three selected rows", {0, 1, 2}, 3, {3}, true},
    };
    Run([&](TestBrowser& b) {
        appkit::OutlineView* list = b.LVGetManager(kFindPlayList)->listView();
        ASSERT_NE(list, nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SelectRows(b, c.selected);
            std::vector<int> selectedAtMenu;
            // Not a row number, so if no menu comes up the comparison with the clicked row fails
            // instead of passing on a leftover value.
            int currentAtMenu = -2;
            MenuShown shown;
            // The selection is read inside the script, at the moment the menu pops up. Reading it
            // after the click would not show whether the row was selected before the menu was
            // built.
            appkit::Menu::SetPopUpScript([&](appkit::Menu& menu, const appkit::Point&) {
                for (int row = 0; row < b.LVGetCount(kFindPlayList); row++)
                    if (b.LVGetSel(kFindPlayList, row))
                        selectedAtMenu.push_back(row);
                currentAtMenu = b.LVGetCurSel(kFindPlayList);
                WalkMenu(menu, shown);
                return 0;
            });
            const appkit::Rect row = list->RectOfRow(c.clicked);
            const appkit::Rect cell = list->FrameOfCellAtColumn(1, c.clicked);
            // The click lands in the middle of the cell. Rows are measured within the scrolled
            // content, so the header is added and the scrolled part taken off: with a header of
            // 20, a row 18 high starting at 36 and no scrolling, y is 20 + 36 + 9 = 65.
            ui::RightClick(*list, cell.origin.x + cell.size.width / 2,
                           list->HeaderHeight() + row.origin.y + row.size.height / 2 - list->VisibleRect().origin.y);
            EXPECT_EQ(selectedAtMenu, c.atTheMenu);
            // When the whole selection of three is kept, the current row is left open; only a
            // single selected row has to be the current one as well.
            if (c.atTheMenu.size() == 1) {
                EXPECT_EQ(currentAtMenu, c.clicked);
            }
            EXPECT_EQ(shown.enabled[1016], c.renameEnabled);
        }
    });
}

TEST_F(FindPlayCommandsTest, TheUploadDropDownListsBothServicesAndSendsTheSameCommandAsTheMenu)
{
    WriteSilentWav(folder + "/a.wav", 8000, 800);
    Run([&](TestBrowser& b) {
        b.LVSetCurSel(kFindPlayList, 0);
        MenuShown shown;
        appkit::Point at{};
        appkit::Menu::SetPopUpScript([&](appkit::Menu& menu, const appkit::Point& point) {
            WalkMenu(menu, shown);
            at = point;
            return 1043;
        });
        b.calls.clear();
        // The button's menu is answered with 1043, so the call list shows that its choice goes
        // through the same dispatch as the right-click menu and ends in service 3.
        b.Command(kCmFindPlayUpload, 0);
        EXPECT_THAT(shown.items, ElementsAre("1043 Subir a Google Drive", "1042 Subir a Dropbox"));
        EXPECT_THAT(b.calls, ElementsAre("UploadToCloud 3"));
        LRectangle bounds;
        ASSERT_TRUE(b.GetToolBarItemBounds(kCmFindPlayUpload, bounds));
        // The menu should hang from the lower left corner of the button. The button's bounds are
        // turned into screen coordinates first, as the script is given a screen point.
        const appkit::Point corner = b.ConvertToCocoaPointScreen(bounds.left, bounds.bottom);
        EXPECT_DOUBLE_EQ(at.x, corner.x);
    });
}

// The shortcut table through the window's key handling (Space by a real key press: the list
// keeps the letters for itself while it has the focus).
TEST_F(FindPlayCommandsTest, TheKeysReachTheirCommands)
{
    WriteSilentWav(folder + "/a.wav", 8000, 800);
    struct Case {
        LKey key;
        std::vector<std::string> calls;
    } const cases[] = {
        {LKey(LKey::kCommand | 'E'), {"CmEdit"}},
        {LKey::FromKeyCode(0x33, LKey::kCommand), {"CmDelete"}},
        {LKey(LKey::kCommand | 'G'), {"CmBackup"}},
        {LKey(LKey::kCommand | 'N'), {"CmSendEmail"}},
        {LKey(LKey::kCommand | 'L'), {"CmPlaySpeedAdjusted 266 10-99"}},
        {LKey(LKey::kCommand | 'F'), {"CmPlaySpeedAdjusted 269 101-500"}},
        // Cmd+D is the key of nothing.
        {LKey(LKey::kCommand | 'D'), {}},
    };
    Run([&](TestBrowser& b) {
        for (const Case& c : cases) {
            b.LVSetCurSel(kFindPlayList, 0);
            b.calls.clear();
            // The handler answers true for Cmd+D as well, which leads to no call. The return value
            // therefore does not tell whether a command ran; the list of calls does.
            EXPECT_TRUE(b.EvKeyDown(c.key));
            EXPECT_EQ(b.calls, c.calls) << c.key.uKey;
        }
        // F5 scans again.
        TraceCapture trace;
        b.EvKeyDown(LKey::FromKeyCode(0x60));
        EXPECT_EQ(trace.Count("LFindPlayDlg::SetupList"), 1);
        // Space with the list focused plays the current row.
        ASSERT_TRUE(b.wndw->MakeFirstResponder(LListViewOfControl(Control(b, kFindPlayList))));
        ui::RunPending();
        // The row is made current after the list has the focus, and the calls are cleared last, so
        // the one entry can only come from the key.
        b.LVSetCurSel(kFindPlayList, 0);
        b.calls.clear();
        ui::KeyClick(*b.wndw, appkit::kKeyCodeSpace);
        EXPECT_THAT(b.calls, ElementsAre("CmPlay"));
    });
}

TEST_F(FindPlayCommandsTest, TheMenuOpeningCommandFollowsASingleRow)
{
    WriteSilentWav(folder + "/a.wav", 8000, 800);
    WriteSilentWav(folder + "/b.wav", 8000, 800);
    // Writes down each menu item that is switched, as the command and a sign: "2000+" for on and
    // "2000-" for off.
    class Menus : public TestBrowser {
    public:
        void EnableMenuItem(int command, bool on) override { items.push_back(std::to_string(command) + (on ? "+" : "-")); }
        std::vector<std::string> items;
    };
    LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder.c_str());
    // Run makes its own TestBrowser and has no place for this subclass, so the setting, the queued
    // steps and Open are spelled out here.
    Menus browser;
    cf::RunLoop::Post([&] {
        ui::RunPending();
        for (const std::vector<int>& selected : {std::vector<int>{0}, {0, 1}}) {
            SelectRows(browser, selected);
            browser.items.clear();
            // Opening the menu bar's menu is what brings its items up to date, so the command is
            // sent again after each change of the selection. With one row the four commands get
            // "+", with two rows "-".
            browser.Command(kCmFindPlayMenuOpening, 0);
            const char* mark = selected.size() == 1 ? "+" : "-";
            std::vector<std::string> expected;
            for (int command : {2000, 1043, 1044, 1042})
                expected.push_back(std::to_string(command) + mark);
            for (const std::string& item : expected)
                EXPECT_THAT(browser.items, testing::Contains(item));
        }
        browser.Close(IDCANCEL);
    });
    browser.Open(nullptr, "FindPlayDlg", 142, 50, 142, 30);
}

// The template shown without the recorder's subclass: its own toolbar, with the dialog buttons
// hidden by the tabs, and its own right-click menu, where playing needs only a selection.
TEST_F(FindPlayCommandsTest, TheTemplatesOwnToolbarAndMenu)
{
    for (const char* name : {"1.wav", "2.wav"})
        WriteSilentWav(folder + "/" + name, 8000, 800);
    LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder.c_str());
    // The template is opened directly, without the recorder's class. The fixture's Run cannot be
    // used, so the steps are queued and close the window themselves.
    LFindPlayDlg<FAPData> browser;
    cf::RunLoop::Post([&] {
        ui::RunPending();
        LCocoaToolbarImpl* bar = browser.GetManager();
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->isItemVisible(1001));
        EXPECT_FALSE(bar->isItemVisible(1069));
        EXPECT_FALSE(bar->isItemVisible(1070));
        // Two rows are what tells the commands apart: playing takes any selection, while renaming
        // takes exactly one.
        SelectRowsOf(browser, {0, 1});
        MenuShown shown;
        appkit::Menu::SetPopUpScript([&](appkit::Menu& menu, const appkit::Point&) {
            WalkMenu(menu, shown);
            return 0;
        });
        browser.Command(kCmFindPlayRightClick, 0);
        EXPECT_TRUE(shown.enabled[1001]);
        EXPECT_FALSE(shown.enabled[1016]);
        // Asked with count because the command must be missing from this menu altogether; a lookup
        // by square brackets could not tell that from an item greyed out.
        EXPECT_EQ(shown.enabled.count(2000), 0u);
        EXPECT_THAT(shown.items, testing::Contains("1043 Subir a Google Drive"));
        browser.Close(IDCANCEL);
    });
    browser.Open(nullptr, "FindPlayDlg", 142, 50, 142, 30);
}

// The converter and the editor from the "Abrir" menu start in a progress window, with or
// without a row.
TEST_F(FindPlayCommandsTest, TheOpenMenuStartsTheConverterAndTheEditor)
{
    const std::string shared = MakeScratchFolder("Shared Applications");
    ScopedEnv sharedVariable("KELVARO_APPLICATIONS_FOLDER", shared);
    const std::string runs = MakeScratchFolder("runs");
    char pipe[LSTR];
    LNamedPipeRef::MakeFilePath(pipe, "Aurelle", nullptr);
    // A pipe file left by an earlier run is taken away so that the launch begins without one.
    // Removing a file that is not there is no error.
    std::filesystem::remove(pipe);
    MakeFakeCompanion(shared, "Convira", false, "zar.urovizuvirired.convira", runs);
    MakeFakeCompanion(shared, "Aurelle", false, "zar.urovizuvirired.aurelle", runs);
    LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder.c_str());
    // The recorder's own class and not TestBrowser, whose overrides would write the launches down
    // instead of starting anything.
    KelvaroFindPlayDlg browser;
    cf::RunLoop::Post([&] {
        ui::RunPending();
        TraceCapture trace;
        browser.Command(kCmFindPlayLaunchConvira, 0);
        EXPECT_TRUE(trace.Contains("LLaunchAppleApplication \"Convira\""));
        // A started program reports its run some time later, so the test waits for it. The second
        // is launched only after the first has reported, which ties each count to one launch.
        ASSERT_TRUE(Eventually([&] { return CompanionRuns(runs).size() == 1; }));
        browser.Command(kCmFindPlayLaunchAurelle, 0);
        ASSERT_TRUE(Eventually([&] { return CompanionRuns(runs).size() == 2; }));
        for (const CompanionRun& run : CompanionRuns(runs))
            EXPECT_THAT(run.arguments, IsEmpty());
        browser.Close(IDCANCEL);
    });
    browser.Open(nullptr, "FindPlayDlg", 142, 50, 142, 30);
    // Ends the started programs after the window has closed, so that none outlives the test.
    EndCompanions(runs);
}

// The filter tab as it is drawn, kept with the build's artifacts.
TEST_F(FindPlayCommandsTest, APictureOfTheFilterTab)
{
    WriteSilentWav(folder + "/entrevista.wav", 8000, 8000);
    Run([&](TestBrowser& b) {
        b.TABSetCurSel(kFindPlayTabs, 1);
        b.Command(kCmFindPlayTabChanged, 0);
        b.SetCheck(kFindPlayFindTextCheck, true);
        b.SetCheck(kFindPlayDurationCheckDate, true);
        b.PDLSetCurSel(kFindPlayDurationMode, 2);
        // Setting the boxes and the mode by code sends no command, so the enabling is brought up
        // to date by hand; otherwise the picture could show the fields still greyed out.
        b.EnableControls();
        ui::RunPending();
        const std::string pictures = KELVARO_BINARY_DIR "/artifacts/findplay-pictures";
        std::filesystem::create_directories(pictures);
        EXPECT_TRUE(ui::GrabView(*b.hwndDlg).Save(pictures + "/filter-tab.png"));
        EXPECT_TRUE(PathExists(pictures + "/filter-tab.png"));
    });
}

// The recorder's right-click menu, the template's own and the upload menu show each command with
// the one text the command table gives it, and the same shortcut as the keys do.
TEST_F(FindPlayCommandsTest, EveryMenuShowsACommandWithTheTextAndShortcutOfTheOneTable)
{
    WriteSilentWav(folder + "/a.wav", 8000, 800);
    using Template = LFindPlayDlg<FAPData>;
    // Command to the texts and shortcuts the menus showed it with.
    std::map<int, std::set<std::string>> shown;
    // Sets, because a repeated text or shortcut adds nothing: one element means that every menu
    // agreed, and a second element is a difference between menus.
    std::map<int, std::set<std::u16string>> keys;
    // A std::function with a name, since the walk calls itself for submenus and a lambda held in
    // an auto variable cannot refer to itself.
    std::function<void(appkit::Menu&)> walk = [&](appkit::Menu& menu) {
        for (int i = 0; i < menu.NumberOfItems(); i++) {
            appkit::MenuItem* item = menu.ItemAt(i);
            if (item->Submenu())
                walk(*item->Submenu());
            else if (!item->IsSeparatorItem()) {
                shown[(int)item->Tag()].insert(item->Title());
                keys[(int)item->Tag()].insert(item->KeyEquivalent());
            }
        }
    };
    appkit::Menu::SetPopUpScript([&](appkit::Menu& menu, const appkit::Point&) {
        walk(menu);
        return 0;
    });
    Run([&](TestBrowser& b) {
        b.LVSetCurSel(kFindPlayList, 0);
        b.Command(kCmFindPlayRightClick, 0);
        b.Command(kCmFindPlayUpload, 0);
    });
    // The template's menu with the recorder's keys, as the recorder's is built.
    LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder.c_str());
    Template alone;
    cf::RunLoop::Post([&] {
        ui::RunPending();
        // The template has no recorder keys of its own accord here. They are given before the menu
        // is built, so that its items can show the same shortcuts.
        alone.pKeyCommands = keyCommand;
        alone.nKeyCommands = keyCommandCount;
        alone.Command(kCmFindPlayRightClick, 0);
        alone.Close(IDCANCEL);
    });
    alone.Open(nullptr, "FindPlayDlg", 142, 50, 142, 30);
    appkit::Menu::SetPopUpScript(nullptr);

    // With no menu item seen the loop below would run zero times and the test would pass without
    // having checked anything.
    ASSERT_FALSE(shown.empty());
    for (const auto& [command, texts] : shown) {
        SCOPED_TRACE(command);
        const LFindPlayCommand<FAPData>* entry = Template::FindCommand(command);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->text, nullptr);
        EXPECT_THAT(texts, ElementsAre(entry->text));
        // One shortcut wherever the command shows, the one its key gives (none for no key).
        EXPECT_EQ(keys[command].size(), 1u);
        // Holds in both directions: a command with a key in the table must be found among the
        // recorder's keys, and one without must not be.
        EXPECT_EQ(LFindKey(keyCommand, keyCommandCount, command) != nullptr, !entry->key.IsEmpty());
    }
    // Every menu of the recorder's and of the template's is among them.
    for (const LMenuItem* table : {findRecordingsMenu, Template::findMenu}) {
        // The loop sees the tables through a pointer, which carries no length, so the row counts
        // are written out: 26 for the recorder's menu and 25 for the template's. They must change
        // with the tables, or rows are missed or read past the end.
        for (size_t row = 0; row < (table == findRecordingsMenu ? 26u : 25u); row++) {
            // Rows with 0 or -1 carry no command and are passed over.
            if (table[row].mid > 0) {
                EXPECT_EQ(shown.count(table[row].mid), 1u) << table[row].mid;
            }
        }
    }
    // The keys are the table's.
    for (size_t i = 0; i < keyCommandCount; i++) {
        const LFindPlayCommand<FAPData>* entry = Template::FindCommand(keyCommand[i].command);
        ASSERT_NE(entry, nullptr) << keyCommand[i].command;
        EXPECT_EQ(keyCommand[i].key.uKey, entry->key.uKey) << keyCommand[i].command;
    }
}

TEST(FindPlayTables, TheTemplatesMenuAndToolbarAndTheRecordersKeys)
{
    // The template's menu: no "Abrir en carpeta", its sharing items named as the upload menu.
    std::vector<int> commands;
    // The full list of rows, those without a command included, so that a moved separator or
    // submenu mark fails as well as a moved command.
    for (const LMenuItem& row : LFindPlayDlg<FAPData>::findMenu)
        commands.push_back(row.mid);
    EXPECT_THAT(commands, ElementsAreArray({-1,   1001, 1002, 1003, 1005, 1007, 1000, 1008, 1009,
                                            1006, 1035, 1016, 0,    -1,   1043, 1042, -1,   0,
                                            1034, 0,    -1,   1011, 1012, 1013, -1}));
    std::vector<int> toolbar;
    // 1069 and 1070, which open dialogs, are in the template's table although its window hides
    // them behind the tabs. The recorder's toolbar below leaves them out and has 1014 in addition.
    for (const LToolBar::ToolBarItem& item : LFindPlayDlg<FAPData>::ToolBarItems)
        toolbar.push_back(item.CommandID);
    EXPECT_THAT(toolbar, ElementsAreArray({1001, 1005, 1006, 1040, 0, 1069, 1070, 0, 1003, 1008, 1007, 1000, 1009, 0}));
    std::vector<int> app;
    for (int i = 0; i < findPlayToolBarCount; i++)
        app.push_back(findPlayToolBar[i].CommandID);
    EXPECT_THAT(app, ElementsAreArray({1001, 1005, 1006, 0, 1014, 1040, 0, 1003, 1008, 1007, 1000, 1009}));
    ASSERT_EQ(keyCommandCount, 16u);
}

// ---- The folder and play-options dialogs

TEST_F(FindPlayCommandsTest, ThePlayOptionsDialogStoresTheSpeedsAsTyped)
{
    Run([&](TestBrowser& b) {
        LPlayOptionsDialog dialog;
        cf::RunLoop::Post([&] {
            ui::RunPending();
            // The defaults, seen because the fixture cleared the section these speeds are stored
            // in.
            EXPECT_EQ(Field(dialog, 266), "50");
            EXPECT_EQ(Field(dialog, 269), "150");
            // Both values lie outside the limits passed along when a speed is played, 10 to 99 and
            // 101 to 500. The dialog keeps them as typed and does not correct them.
            dialog.SetText(266, "5");
            dialog.SetText(269, "900");
            dialog.Command(IDOK, 0);
        });
        dialog.Open(b.hwndDlg);
        EXPECT_EQ(Setting("FindPlay", "SlowSpeed"), "5");
        EXPECT_EQ(Setting("FindPlay", "FastSpeed"), "900");
        LPlayOptionsDialog again;
        cf::RunLoop::Post([&] {
            ui::RunPending();
            EXPECT_EQ(Field(again, 266), "5");
            EXPECT_EQ(Field(again, 269), "900");
            again.Command(IDOK, 0);
        });
        again.Open(b.hwndDlg);
    });
}

TEST_F(FindPlayCommandsTest, TheFolderDialogStoresOnlyAFolderThatStillExists)
{
    const std::string kept = MakeScratchFolder("findplay-kept");
    const std::string removed = MakeScratchFolder("findplay-removed");
    Run([&](TestBrowser& b) {
        // The setting before the dialog opens, the folder it should show, the setting expected
        // afterwards, and whether the folder is deleted while the dialog is open.
        struct Case {
            std::string setting, shown, stored;
            bool removeFirst;
        };
        char shared[LSTR] = "";
        // The folder the dialog falls back to when the setting is empty, asked for here so that
        // the expected text does not depend on the machine.
        LFile::GetSharedDataFolderAppSubFolder("Recordings", shared);
        const Case cases[] = {
            {kept, kept, kept, false},
            {removed, removed, kept, true},
            {"", shared, "", false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.setting);
            LUserSettingSetString("FindPlay", "DefaultRecordFolder", kept.c_str());
            LUserSettingSetString("FindPlay", "DefaultRecordFolder", c.setting.c_str());
            LOutputDialog dialog;
            cf::RunLoop::Post([&] {
                ui::RunPending();
                EXPECT_EQ(Field(dialog, 209), c.shown);
                if (c.removeFirst) {
                    // The folder vanishes after the dialog has shown it, and the setting is moved
                    // to another one. OK must then leave that other folder stored: writing back
                    // the field would bring the deleted one in. rmdir removes only an empty
                    // folder, which this one is.
                    ASSERT_EQ(rmdir(c.setting.c_str()), 0);
                    LUserSettingSetString("FindPlay", "DefaultRecordFolder", kept.c_str());
                }
                dialog.Command(IDOK, 0);
            });
            dialog.Open(b.hwndDlg);
            // The dialog closes in each case, also when its folder is gone and nothing was stored.
            EXPECT_FALSE(dialog.IsWindowValid());
            // For the empty setting only the folder shown is checked, not what OK stores.
            if (!c.setting.empty()) {
                EXPECT_EQ(Setting("FindPlay", "DefaultRecordFolder"), c.stored);
            }
        }
        // Its other commands are the browser's.
        LOutputDialog dialog;
        cf::RunLoop::Post([&] {
            ui::RunPending();
            b.calls.clear();
            // The dialog passes the command to the browser it was opened over, with 209, its own
            // folder field, as the target. The entry in the browser's list shows that it got
            // there.
            dialog.Command(LOutputDialog::kBrowse, 0);
            EXPECT_THAT(b.calls, ElementsAre("BrowseFolderInto 209"));
            dialog.Command(IDOK, 0);
        });
        dialog.Open(b.hwndDlg);
    });
}

} // namespace
