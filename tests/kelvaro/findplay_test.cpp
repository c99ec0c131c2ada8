// The recordings browser over a scratch recordings folder and the scriptable audio hardware: the
// rows it lists (and that listing leaves every file as it was), the paths it hands on, renames
// in place, its keys, the play-device choice, the player's messages and what it keeps from one
// opening to the next. Alerts are answered by script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "enginerig.h"
#include "findplay.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lcocoaoutlineviewimpl.h"
#include "kitbase/mac/lcocoatoolbarimpl.h"
#include "kitbase/mac/lusersettings.h"
#include "lvadframe.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/appkit/popupbutton.h"
#include "platform/appkit/tabview.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/workspace.h"
#include "platform/corefoundation/runloop.h"
#include "support/alertlog.h"
#include "support/audiofiles.h"
#include "support/findplayrun.h"
#include "support/mp3testdata.h"
#include "support/nullaudio.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/ui.h"
#include "support/usersetting.h"

using namespace ca;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// A WAV file of silence: frames of 8-bit mono at the rate (made sparse, so long files are cheap).
void WriteSilentWav(const std::string& path, int rate, uint32_t frames)
{
    // One 8-bit channel makes a frame one byte, so the byte rate equals the sample rate and the
    // block size is 1. The header comes to 44 bytes, and the RIFF size field counts what follows
    // its first 8: 36 + frames.
    std::string fmt = Le16(1) + Le16(1) + Le32((uint32_t)rate) + Le32((uint32_t)rate) + Le16(1) + Le16(8);
    std::string head = "RIFF" + Le32(36 + frames) + "WAVE" + ChunkLe("fmt ", fmt) + "data" + Le32(frames);
    WriteWholeFile(path, head);
    // Growing the file by truncate leaves a hole that reads as zero bytes, so the data chunk has
    // its full length without being written. A failure here returns from this helper only; the
    // calling test goes on.
    ASSERT_EQ(truncate(path.c_str(), (off_t)(head.size() + frames)), 0);
}

// The browser with the player's entry points written down.
class TestBrowser : public KelvaroFindPlayDlg {
public:
    // Resolves the current row to a path through the same lookup the list uses and notes it
    // instead of starting a player. With no row current it notes an empty string, so the size of
    // played counts the calls, and a test can tell "not called" from "called without a row".
    void CmPlay() override
    {
        char path[LSTR] = "";
        char folder[LSTR] = "";
        GetRecordingsFolderCore(folder);
        const int row = LVGetCurSel(kFindPlayList);
        if (row >= 0)
            FAPData::GetAudioFilePath(*this, kFindPlayList, row, folder, path);
        played.push_back(path);
    }
    std::vector<std::string> played;
};

// Gives each test fresh settings, three output devices and an empty folder. A test then calls Run
// once or several times; settings are cleared in SetUp only, so what one Run saves is there for
// the next one in the same test.
class FindPlayTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip declared by the base SetUp does not end this function by itself, so it has to
        // return before it touches the hardware and the folder.
        if (IsSkipped())
            return;
        // These sections hold what the browser and the player keep between openings. Left over
        // from an earlier test, they would change the tab, the device or the folder that this one
        // starts with.
        for (const char* section : {"FindPlay", "FindWindow", "Player", "FindPlayDlg", "Settings"})
            LUserSettingDeleteSection(section);
        speakers = hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn));
        headphones = hw->AddDevice(NullAudioDevice::Output("Headphones", kAudioDeviceTransportTypeBuiltIn));
        recorder = hw->AddDevice(NullAudioDevice::Output(LVAD_DEVICE_NAME, kAudioDeviceTransportTypeVirtual));
        // The system default is the recorder's own device on purpose: a browser that shows
        // Speakers or Headphones must have got there by its own choice and not by taking the
        // default.
        hw->SetDefault(kAudioObjectPropertyScopeOutput, recorder);
        folder = MakeScratchFolder("findplay");
    }

    // Opens the browser on the folder (unless the test set the folder settings itself) and runs
    // the work once it is up; closes it afterwards unless the work did.
    void Run(const std::function<void(TestBrowser&)>& work, bool useFolder = true)
    {
        // The setting is written before the browser exists, so the opening already finds it. With
        // useFolder false the stored value stays as it is, which also lets a second Run see what
        // the first one left.
        if (useFolder)
            LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder.c_str());
        TestBrowser browser;
        // The work runs while the window is up. A failed ASSERT inside it leaves only that lambda,
        // after which the closing and the checks below still take place.
        EXPECT_TRUE(RunFindPlayBrowser(browser, [&] { work(browser); }));
        EXPECT_FALSE(browser.IsWindowValid());
    }

    // Gives the six cells in column order: name, duration, extension, date, size, full path. The
    // tests index this vector by those positions, so a change of the list's columns has to be
    // followed here and in RowNamed. The one buffer can serve all cells because each text is
    // copied into the vector.
    static std::vector<std::string> Row(TestBrowser& b, int row)
    {
        std::vector<std::string> texts;
        char text[LSTR];
        texts.push_back(b.LVGetString(kFindPlayList, row, text));
        for (int column = 1; column < 6; column++)
            texts.push_back(b.LVGetColumnString(kFindPlayList, row, column, text));
        return texts;
    }
    // Name and extension are both compared, letter case included, since a.wav and a.mp3 show the
    // same name "a". The result is a position in the list of this moment; after a rescan or a
    // rename it has to be looked up again. It is -1 when no row fits.
    static int RowNamed(TestBrowser& b, const std::string& name, const std::string& extension)
    {
        for (int row = 0; row < b.LVGetCount(kFindPlayList); row++) {
            std::vector<std::string> r = Row(b, row);
            if (r[0] == name && r[2] == extension)
                return row;
        }
        return -1;
    }
    static std::string Status(TestBrowser& b) { return b.parts[0].szText; }
    static appkit::View* Control(TestBrowser& b, int cid) { return LMacWindow::GetControlHandle(b.hwndDlg, cid); }
    static std::string Field(TestBrowser& b, int cid)
    {
        char text[LSTR] = "";
        return b.GetText(cid, text);
    }
    static std::string DeviceShown(TestBrowser& b)
    {
        char text[LSTR] = "";
        return b.PDLGetText(kFindPlayDeviceList, text);
    }
    // Every file of the folder with its bytes.
    std::map<std::string, std::string> Files() const
    {
        // Subfolders are left out, so a folder named like a recording neither counts nor has its
        // contents compared.
        std::map<std::string, std::string> files;
        for (const std::string& name : FolderFiles(folder))
            if (!PathIsFolder(folder + "/" + name))
                files[name] = ReadWholeFile(folder + "/" + name);
        return files;
    }

    // The devices live in this object, and the ids below are the ones it gave out in SetUp, so
    // they mean something only as long as the fixture exists.
    ScopedNullAudioHardware hw;
    AudioDeviceID speakers = 0, headphones = 0, recorder = 0;
    std::string folder;
};

} // namespace

TEST_F(FindPlayTest, AFirstRunShowsTheDefaultsAndTheRecordersOutputDevice)
{
    // SetUp has emptied the Player section, so no play device has been chosen yet. The recorder's
    // output setting is then the one to show, although the system default is another device.
    LUserSettingSetString("Settings", "DefaultSoundOutDevice", "Headphones");
    char music[LSTR];
    LFile::GetUserMusicFolder(music);
    Run(
        [&](TestBrowser& b) {
            EXPECT_TRUE(b.GetRadioCheck(kFindPlayDefaultRadio));
            EXPECT_FALSE(b.GetRadioCheck(kFindPlayAlternativeRadio));
            EXPECT_EQ(Field(b, kFindPlayDefaultFolder), std::string(music) + "/Kelvaro");
            EXPECT_EQ(Field(b, kFindPlayAlternativeFolder), "");
            EXPECT_EQ(b.TABGetCurSel(kFindPlayTabs), 0);
            EXPECT_EQ(b.UDGetInt(kFindPlaySlowSpeed), 50);
            EXPECT_EQ(b.UDGetInt(kFindPlayFastSpeed), 150);
            EXPECT_EQ(DeviceShown(b), "Headphones");
            // No such folder yet: an empty list, counted in the plural.
            EXPECT_EQ(b.LVGetCount(kFindPlayList), 0);
            EXPECT_EQ(Status(b), "Se encontraron 0 grabaciones");
            EXPECT_EQ(b.wndw->Title(), "Buscar y reproducir grabaciones");
            // Tab 0 shows the folder page only.
            EXPECT_FALSE(Control(b, kFindPlayDefaultFolder)->IsHidden());
            EXPECT_TRUE(Control(b, kFindPlayDeviceList)->IsHidden());
            EXPECT_TRUE(Control(b, kFindPlayFindText)->IsHidden());
            EXPECT_TRUE(Control(b, kFindPlayRescanButton)->IsHidden());
        },
        false);
}

// Mixes measurable recordings, damaged ones and things that must not be listed, then checks each
// row's cells against figures worked out from the file sizes. Rows are found by name, so the test
// does not depend on the sort order.
TEST_F(FindPlayTest, ListsTheRecordingsAndLeavesEveryFileAsItWas)
{
    const std::string toneWav = folder + "/a.wav";
    // The tone lasts two seconds, which is what both the WAV and the MP3 made from it must show as
    // 0:00:02.0.
    ASSERT_TRUE(WritePcmWav(toneWav, StereoSine(440.0, 2)));
    ASSERT_FALSE(LameEncode(toneWav, folder + "/a.mp3", {"--quiet", "-b", "128"}).empty()) << "lame";
    // One hour, two minutes and 3.5 seconds at 1,000 frames a second.
    WriteSilentWav(folder + "/long.wav", 1000, 3723500);
    // 1.5 MiB in all.
    WriteSilentWav(folder + "/size.wav", 8000, 1572864 - 44);
    // Written in capitals: still a recording, measured.
    WriteSilentWav(folder + "/X.WAV", 8000, 16000);
    // Damaged or not recordings at all: listed with no length, never a crash.
    WriteWholeFile(folder + "/cut.wav", ReadWholeFile(toneWav).substr(0, 30));
    // MPEG audio frames begin with a run of set bits that the repeated byte 0x5a does not contain,
    // so no frame can be found and the length stays zero.
    WriteWholeFile(folder + "/noise.mp3", std::string(5000, '\x5a'));
    WriteWholeFile(folder + "/empty.wav", "");
    WriteWholeFile(folder + "/notes.txt", "not a recording");
    // A folder whose name ends in .wav must not become a row, and the recording inside it must not
    // be found either. Together with notes.txt it is why the count below is 8.
    ASSERT_EQ(mkdir((folder + "/inside.wav").c_str(), 0700), 0);
    WriteSilentWav(folder + "/inside.wav/deeper.wav", 8000, 8000);
    // Taken after the last file is written and before the browser opens, so a difference later can
    // only come from the browser or from the test's own deletions.
    const std::map<std::string, std::string> before = Files();

    Run([&](TestBrowser& b) {
        // Counted are a.wav, a.mp3, long.wav, size.wav, X.WAV, cut.wav, noise.mp3 and empty.wav.
        EXPECT_EQ(b.LVGetCount(kFindPlayList), 8);
        EXPECT_EQ(Status(b), "Se encontraron 8 grabaciones");
        // Sizes are in MiB with three decimals: long.wav has 3,723,544 bytes, and divided by
        // 1,048,576 that is 3.551. The length of size.wav is 1,572,820 frames at 8,000 a second,
        // 196.6 seconds or 0:03:16.6. The MP3's size is left null because it depends on the
        // encoder.
        struct Expected {
            const char* name;
            const char* extension;
            const char* duration;
            const char* size;
        } const rows[] = {
            {"a", ".wav", "0:00:02.0", "0.336"},     {"a", ".mp3", "0:00:02.0", nullptr},
            {"long", ".wav", "1:02:03.5", "3.551"},  {"size", ".wav", "0:03:16.6", "1.500"},
            {"X", ".WAV", "0:00:02.0", "0.015"},     {"cut", ".wav", "0:00:00.0", "0.000"},
            {"noise", ".mp3", "0:00:00.0", "0.005"}, {"empty", ".wav", "0:00:00.0", "0.000"},
        };
        for (const Expected& e : rows) {
            SCOPED_TRACE(std::string(e.name) + e.extension);
            const int row = RowNamed(b, e.name, e.extension);
            // Without a row the lookups below would ask for row -1, so the work ends here.
            ASSERT_GE(row, 0);
            std::vector<std::string> r = Row(b, row);
            EXPECT_EQ(r[1], e.duration);
            if (e.size) {
                EXPECT_EQ(r[4], e.size);
            }
            EXPECT_EQ(r[5], folder + "/" + e.name + e.extension);
            // Only the shape of the date is checked, since the files are written at the time of
            // the run.
            EXPECT_THAT(r[3], testing::MatchesRegex(R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})"));
            // The row's item data carries the exact size in bytes, while the cell shows it
            // rounded; 524 bytes, for example, would show as 0.000.
            EXPECT_EQ((uint64_t)b.LVGetItemData(kFindPlayList, row), (uint64_t)ReadWholeFile(r[5]).size());
        }
        // Row 0 is current after a scan.
        EXPECT_EQ(b.LVGetCurSel(kFindPlayList), 0);
        // One recording left: the singular.
        for (const char* name : {"a.wav", "a.mp3", "long.wav", "size.wav", "X.WAV", "cut.wav", "noise.mp3"})
            unlink((folder + "/" + name).c_str());
        // The list is a picture of the folder at the last scan, so the seven deletions show only
        // after this command. The one file left is empty.wav.
        b.Command(kCmFindPlayRescan, 0);
        EXPECT_EQ(b.LVGetCount(kFindPlayList), 1);
        EXPECT_EQ(Status(b), "Se encontró 1 grabación");
    });
    std::map<std::string, std::string> after = Files();
    // Left are empty.wav and notes.txt; the folder inside.wav is not in the map. The size is
    // checked first because the lookups below would add a missing name to the map.
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(after["empty.wav"], before.at("empty.wav"));
    EXPECT_EQ(after["notes.txt"], before.at("notes.txt"));
}

TEST_F(FindPlayTest, ListingChangesNoRecording)
{
    ASSERT_TRUE(WritePcmWav(folder + "/a.wav", StereoSine(440.0, 1)));
    ASSERT_FALSE(LameEncode(folder + "/a.wav", folder + "/b.mp3", {"--quiet"}).empty());
    // A recording whose writer died: its header still says it holds nothing.
    std::string broken = ReadWholeFile(folder + "/a.wav");
    // Bytes 4 to 7 of a WAV file hold the RIFF size. Zero is the same in either byte order, so the
    // big-endian helper serves here too.
    PutBigEndian32(broken, 4, 0);
    WriteWholeFile(folder + "/broken.wav", broken);
    const std::map<std::string, std::string> before = Files();
    // The modification time is compared as well as the bytes, down to the nanosecond, because a
    // file rewritten with the same contents would pass the comparison of bytes alone.
    struct stat st {};
    ASSERT_EQ(stat((folder + "/broken.wav").c_str(), &st), 0);
    // The broken recording is listed with the two whole ones; reading its header must not lead to
    // repairing it.
    Run([&](TestBrowser& b) { EXPECT_EQ(b.LVGetCount(kFindPlayList), 3); });
    EXPECT_EQ(Files(), before);
    struct stat again {};
    ASSERT_EQ(stat((folder + "/broken.wav").c_str(), &again), 0);
    EXPECT_EQ(again.st_mtim.tv_sec, st.st_mtim.tv_sec);
    EXPECT_EQ(again.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
}

// A row remembers a file that may have gone since the scan, so paths are looked up on disk when
// they are asked for. A missing file gives an error text in place of the path.
TEST_F(FindPlayTest, PathsComeFromTheDiskOfNow)
{
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        WriteSilentWav(folder + "/" + name, 8000, 800);
    Run([&](TestBrowser& b) {
        ASSERT_EQ(b.LVGetCount(kFindPlayList), 3);
        // Deleted behind the browser's back.
        unlink((folder + "/b.wav").c_str());
        // No rescan has happened, so b still has its row although its file is gone.
        const int gone = RowNamed(b, "b", ".wav");
        char path[LSTR];
        FAPData::GetAudioFilePath(b, kFindPlayList, gone, folder.c_str(), path);
        EXPECT_STREQ(path, "Error en ruta de acceso");
        b.LVSelectAll(kFindPlayList);
        LStringListTemplate<char> paths;
        // Each selected row yields one entry in row order. The missing file keeps its place with
        // the error text, so the entries still line up with the selected rows.
        b.GetSelectedFilePaths(paths);
        std::vector<std::string> got(paths.list, paths.list + paths.count);
        std::vector<std::string> expected;
        for (int row = 0; row < 3; row++)
            expected.push_back(row == gone ? "Error en ruta de acceso" : Row(b, row)[5]);
        EXPECT_EQ(got, expected);
        // Nothing selected: no paths.
        b.LVSelectNone(kFindPlayList);
        LStringListTemplate<char> none;
        b.GetSelectedFilePaths(none);
        EXPECT_EQ(none.count, 0u);
    });
}

// Each case starts from the same two files, ends an edit of a's name with the typed text, and then
// checks the folder, the selected row and the alerts.
TEST_F(FindPlayTest, RenamingInPlace)
{
    struct Case {
        const char* typed;
        std::vector<std::string> files;
        // The error box, when the name is refused.
        bool refused;
    } const cases[] = {
        {"  b  ", {"b.wav", "other.wav"}, false},
        // Only the letter case changes: a rename all the same.
        {"A", {"A.wav", "other.wav"}, false},
        {"a", {"a.wav", "other.wav"}, false},
        // Sorted after the other one: the renamed recording stays the selected row.
        {"z", {"other.wav", "z.wav"}, false},
        {"", {"a.wav", "other.wav"}, true},
        {"   ", {"a.wav", "other.wav"}, true},
        {"../x", {"a.wav", "other.wav"}, true},
        {"a/b", {"a.wav", "other.wav"}, true},
        {".", {"a.wav", "other.wav"}, true},
        {"..", {"a.wav", "other.wav"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Earlier cases leave files under other names, such as z.wav. They would appear in the
        // listing that is compared below.
        for (const std::string& name : FolderFiles(folder))
            unlink((folder + "/" + name).c_str());
        WriteSilentWav(folder + "/a.wav", 8000, 800);
        WriteSilentWav(folder + "/other.wav", 8000, 1600);
        // The two files differ in length, 844 against 1,644 bytes, so their contents show which of
        // them was renamed.
        const std::string recording = ReadWholeFile(folder + "/a.wav");
        AlertLog alerts;
        if (c.refused)
            alerts.Answer(appkit::kAlertFirstButtonReturn);
        Run([&](TestBrowser& b) {
            // The selection has moved to another row by the time the editing of a's name ends (a
            // click there): a's recording is the one renamed all the same.
            b.LVSetCurSel(kFindPlayList, RowNamed(b, "other", ".wav"));
            // The edited row is handed over explicitly, and the name must go to that row and not
            // to the selected one. This is the order of events when a click elsewhere ends the
            // edit.
            b.EvLVLabelEditFinish(kFindPlayList, RowNamed(b, "a", ".wav"), c.typed);
            if (c.refused) {
                // The old name is back in the cell.
                EXPECT_GE(RowNamed(b, "a", ".wav"), 0);
            } else {
                // Works out the name expected from the typed text by taking off the outer spaces:
                // "  b  " becomes "b". The refused texts do not come this way, so the name is not
                // empty here.
                std::string name = c.typed;
                name.erase(0, name.find_first_not_of(' '));
                name.erase(name.find_last_not_of(' ') + 1);
                // The renamed recording is the row selected; the name unchanged, nothing is.
                EXPECT_EQ(b.LVGetCurSel(kFindPlayList), RowNamed(b, name == "a" ? "other" : name.c_str(), ".wav"));
                // A rename must leave one row selected, not add the renamed row to the earlier
                // selection.
                EXPECT_EQ(b.LVGetSelCount(kFindPlayList), 1);
            }
        });
        std::vector<std::string> files = FolderFiles(folder);
        // The folder's listing has no promised order, so it is sorted to match the tables above.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        // Picks whichever of the two names is not other.wav: "z.wav" for the case "z", and "a.wav"
        // for a refused one, where the check means that the recording was left intact.
        const std::string renamed = c.files[0] == "other.wav" ? c.files[1] : c.files[0];
        EXPECT_EQ(ReadWholeFile(folder + "/" + renamed), recording);
        if (c.refused) {
            ASSERT_EQ(alerts.shown.size(), 1u);
            EXPECT_EQ(alerts.shown[0].messageText, "Cambiar nombre");
            EXPECT_EQ(alerts.shown[0].informativeText, "Debe introducir un nombre de archivo.");
        } else {
            EXPECT_TRUE(alerts.shown.empty());
        }
    }
    // Nothing escaped the folder.
    EXPECT_FALSE(PathExists(folder + "/../x.wav"));
}

// The first button overwrites and the second keeps both files. The table pairs each answer with
// the files that must be left.
TEST_F(FindPlayTest, RenamingOntoAnExistingNameAsksFirst)
{
    struct Case {
        long answer;
        std::vector<std::string> files;
    } const cases[] = {{appkit::kAlertSecondButtonReturn, {"a.wav", "b.wav"}},
                       {appkit::kAlertFirstButtonReturn, {"b.wav"}}};
    for (const Case& c : cases) {
        for (const std::string& name : FolderFiles(folder))
            unlink((folder + "/" + name).c_str());
        WriteSilentWav(folder + "/a.wav", 8000, 800);
        WriteSilentWav(folder + "/b.wav", 8000, 1600);
        // Both contents are kept from before the rename. The lengths differ, 844 and 1,644 bytes,
        // so an overwritten b.wav can be told from an untouched one.
        const std::string a = ReadWholeFile(folder + "/a.wav");
        const std::string b = ReadWholeFile(folder + "/b.wav");
        AlertLog alerts;
        alerts.Answer(c.answer);
        Run([&](TestBrowser& browser) {
            browser.LVSetCurSel(kFindPlayList, RowNamed(browser, "a", ".wav"));
            browser.EvLVLabelEditFinish(kFindPlayList, RowNamed(browser, "a", ".wav"), "b");
            // The list is the disk's again.
            EXPECT_EQ(browser.LVGetCount(kFindPlayList), (int)c.files.size());
        });
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].messageText, "El archivo ya existe");
        // The order of the buttons matters as well as their texts: the scripted answers go by
        // position, and overwriting is tied to the first.
        EXPECT_THAT(alerts.shown[0].buttons, ElementsAre("Sí, sobrescribir el archivo", "No, voy a elegir otro nombre"));
        std::vector<std::string> files = FolderFiles(folder);
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        // Two files left means the rename was declined, and both must still have their own bytes.
        // One left means that b.wav now holds what a.wav held.
        if (c.files.size() == 2) {
            EXPECT_EQ(ReadWholeFile(folder + "/a.wav"), a);
            EXPECT_EQ(ReadWholeFile(folder + "/b.wav"), b);
        } else {
            EXPECT_EQ(ReadWholeFile(folder + "/b.wav"), a);
        }
    }
}

// Goes the whole way through the keyboard, from the rename command over the cell's editor to
// Return, where the tests above call the end of the edit directly.
TEST_F(FindPlayTest, RenameTypingAndReturnRenameTheRecording)
{
    WriteSilentWav(folder + "/Entrevista.wav", 8000, 800);
    Run([&](TestBrowser& b) {
        ASSERT_TRUE(b.wndw->MakeFirstResponder(LListViewOfControl(Control(b, kFindPlayList))));
        // Focus changes, editors and key handling are finished by queued events, so they are run
        // before the next step relies on them.
        ui::RunPending();
        b.LVSetCurSel(kFindPlayList, 0);
        b.Command(kCmFindPlayRename, 0);
        ui::RunPending();
        // The cell's editor is not known by a control number. It is found as the widget that has
        // the focus once the rename command has been carried out.
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        // Typing goes straight in without clearing the field. The result "Directo" therefore also
        // shows that the old name gets replaced and not added to.
        QTest::keyClicks(editor, "Directo");
        ui::RunPending();
        ui::KeyClick(*b.wndw, appkit::kKeyCodeReturn);
        ui::RunPending();
        EXPECT_EQ(Row(b, 0)[0], "Directo");
    });
    // Only the name was typed; the extension .wav has to be kept by the rename.
    EXPECT_THAT(FolderFiles(folder), ElementsAre("Directo.wav"));
}

// Space has two meanings in this window, a character in the filter field and "play" in the list,
// and the focus decides between them. The test presses it in both places and looks at the field's
// text and at played.
TEST_F(FindPlayTest, SpaceTypesInTheFilterFieldAndPlaysElsewhere)
{
    WriteSilentWav(folder + "/a.wav", 8000, 800);
    Run([&](TestBrowser& b) {
        b.TABSetCurSel(kFindPlayTabs, 1);
        // Setting the tab from code is followed by the command that tells the dialog about the
        // change, so the page's controls are shown before the field takes the focus.
        b.Command(kCmFindPlayTabChanged, 0);
        // The text field takes typing once its search is switched on.
        b.SetCheck(123, true);
        b.Command(123, 0);
        ui::RunPending();
        auto* field = dynamic_cast<appkit::TextField*>(Control(b, kFindPlayFindText));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(b.wndw->MakeFirstResponder(field));
        ui::RunPending();
        EXPECT_TRUE(b.bFindTextHasFocus);
        ui::TypeText(*field, "x y");
        // Sent as a key to the window, unlike the text typed just before, so that it passes the
        // place where the browser could take Space for itself.
        ui::KeyClick(*b.wndw, appkit::kKeyCodeSpace);
        ui::RunPending();
        EXPECT_EQ(ui::ShownText(*field), "x y ");
        EXPECT_TRUE(b.played.empty());

        // Return there scans the folder again.
        TraceCapture trace;
        ui::KeyClick(*b.wndw, appkit::kKeyCodeReturn);
        ui::RunPending();
        // The trace was started just before Return, so the scans of the opening and of the search
        // switch are not counted.
        EXPECT_EQ(trace.Count("LFindPlayDlg::SetupList"), 1) << trace.Text();
        EXPECT_EQ(ui::ShownText(*field), "x y ");

        // In the list, Space plays the current recording (with the search, which "x y " would
        // narrow to nothing, switched off again).
        b.SetCheck(123, false);
        // Checking the box from code is not enough; the command makes the browser act on it, so
        // that the list holds a.wav again.
        b.Command(123, 0);
        ASSERT_TRUE(b.wndw->MakeFirstResponder(LListViewOfControl(Control(b, kFindPlayList))));
        ui::RunPending();
        b.LVSetCurSel(kFindPlayList, 0);
        ui::KeyClick(*b.wndw, appkit::kKeyCodeSpace);
        EXPECT_THAT(b.played, ElementsAre(folder + "/a.wav"));
        // With no row current Space plays nothing.
        b.LVSelectNone(kFindPlayList);
        ui::KeyClick(*b.wndw, appkit::kKeyCodeSpace);
        // The count is still 1, so CmPlay was not called at all; a call without a current row
        // would have added an empty path.
        EXPECT_EQ(b.played.size(), 1u);
    });
}

TEST_F(FindPlayTest, EscapeAndCommandWClose)
{
    struct Case {
        unsigned short key;
        unsigned flags;
    } const cases[] = {{appkit::kKeyCodeEscape, 0}, {appkit::kKeyCodeW, appkit::kEventModifierCommand}};
    for (const Case& c : cases) {
        // Noted while the work is still running. Run closes a window that is still open, so asking
        // afterwards could not tell whether the key had done it.
        bool closed = false;
        Run([&](TestBrowser& b) {
            ui::KeyClick(*b.wndw, c.key, c.flags);
            ui::RunPending();
            closed = !b.IsWindowValid();
            // Return is not the browser's: it stays open.
        });
        EXPECT_TRUE(closed) << c.key;
    }
    Run([&](TestBrowser& b) {
        ui::KeyClick(*b.wndw, appkit::kKeyCodeReturn);
        ui::RunPending();
        EXPECT_TRUE(b.IsWindowValid());
    });
}

// Playing into the recorder's own device is refused on both ways it can be chosen, by the user's
// pick and by a message from the player. Each time one alert is shown and the earlier device comes
// back in the list and in the settings.
TEST_F(FindPlayTest, TheRecordersOwnDeviceIsRefusedForPlaying)
{
    LUserSettingSetString("Settings", "DefaultSoundOutDevice", "Speakers");
    for (int way = 0; way < 2; way++) {
        SCOPED_TRACE(way);
        AlertLog alerts;
        alerts.Answer(appkit::kAlertFirstButtonReturn);
        Run([&](TestBrowser& b) {
            EXPECT_EQ(DeviceShown(b), "Speakers");
            if (way == 0) {
                // The user picks it in the list.
                auto* list = dynamic_cast<appkit::PopUpButton*>(Control(b, kFindPlayDeviceList));
                ASSERT_NE(list, nullptr);
                // The position must be above 0: the device has to be offered for the pick to be
                // possible, and it may not be the first entry.
                const int at = b.PDLFindString(kFindPlayDeviceList, LVAD_DEVICE_NAME);
                ASSERT_GT(at, 0);
                // Menu positions count the pull-down's title first.
                ui::PickPullDownItem(*list, at + 1);
            } else {
                // The player says it changed to it.
                LUserSettingSetString("Player", "Device", LVAD_DEVICE_NAME);
                // The message carries no device itself; both arguments are 0. The setting written
                // just before is where the new device is named.
                b.EvInterWinMessage(kFindPlayMsgDeviceChanged, 0, 0);
            }
            ui::RunPending();
            EXPECT_EQ(DeviceShown(b), "Speakers");
        });
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].messageText, "Error del dispositivo de reproducción");
        EXPECT_EQ(alerts.shown[0].informativeText,
                  "No configurar Kelvaro, dispositivo de grabación como disp. de reproducción");
        // On the second way the setting had already been given the recorder's device, so showing
        // the old one is not enough: the stored choice has to be put back too.
        EXPECT_EQ(Setting("Player", "Device"), "Speakers");
    }
    // The recorder's output device is the recorder's own: the built-in output stands in.
    LUserSettingSetString("Settings", "DefaultSoundOutDevice", LVAD_DEVICE_NAME);
    Run([&](TestBrowser& b) { EXPECT_EQ(DeviceShown(b), "Speakers"); });
    // Another device passes.
    LUserSettingSetString("Settings", "DefaultSoundOutDevice", "Speakers");
    Run([&](TestBrowser& b) {
        auto* list = dynamic_cast<appkit::PopUpButton*>(Control(b, kFindPlayDeviceList));
        // The pull-down's title takes menu position 0, so an entry found at position n is picked
        // at n + 1.
        ui::PickPullDownItem(*list, b.PDLFindString(kFindPlayDeviceList, "Headphones") + 1);
        EXPECT_EQ(DeviceShown(b), "Headphones");
    });
    EXPECT_EQ(Setting("Player", "Device"), "Headphones");
}

// The step starts from the file the player reports, not just from the selection. There is no
// wrap-around: from row 2 of three, next plays nothing, and from row 0, previous plays nothing. In
// between it moves one row and plays it.
TEST_F(FindPlayTest, NextAndPreviousFromThePlayer)
{
    for (const char* name : {"1.wav", "2.wav", "3.wav"})
        WriteSilentWav(folder + "/" + name, 8000, 800);
    Run([&](TestBrowser& b) {
        // Paths are taken from the rows themselves, so the cases hold for whatever order the list
        // is sorted in.
        auto pathOf = [&](int row) { return Row(b, row)[5]; };
        struct Case {
            int playing;
            int message;
            int current;
        } const cases[] = {
            {2, kFindPlayMsgNext, -1},
            {0, kFindPlayMsgPrevious, -1},
            {0, kFindPlayMsgNext, 1},
            {2, kFindPlayMsgPrevious, 1},
        };
        for (const Case& c : cases) {
            b.played.clear();
            b.LVSetCurSel(kFindPlayList, c.playing);
            // This is how the browser learns which recording the player has. It is looked up among
            // the rows, so it must be the same full path that the row shows.
            snprintf(b.playerInfo.szPath, LSTR, "%s", pathOf(c.playing).c_str());
            b.EvInterWinMessage(c.message, 0, 0);
            if (c.current < 0) {
                EXPECT_TRUE(b.played.empty()) << c.playing << " " << c.message;
                // At either end the selection has to stay on the recording that is playing.
                EXPECT_EQ(b.LVGetCurSel(kFindPlayList), c.playing);
            } else {
                EXPECT_THAT(b.played, ElementsAre(pathOf(c.current))) << c.playing << " " << c.message;
            }
        }
        // A file the list does not hold: nothing.
        b.played.clear();
        snprintf(b.playerInfo.szPath, LSTR, "%s", (folder + "/elsewhere.wav").c_str());
        b.EvInterWinMessage(kFindPlayMsgNext, 0, 0);
        EXPECT_TRUE(b.played.empty());
        // Message 1 plays.
        b.EvInterWinMessage(kFindPlayMsgPlay, 0, 0);
        EXPECT_EQ(b.played.size(), 1u);
    });
}

// Some commands need at least one selected row and others exactly one. The three cases, none, one
// and two rows, separate the two groups.
TEST_F(FindPlayTest, TheToolbarFollowsTheSelection)
{
    for (const char* name : {"1.wav", "2.wav"})
        WriteSilentWav(folder + "/" + name, 8000, 800);
    Run([&](TestBrowser& b) {
        LCocoaToolbarImpl* bar = b.GetManager();
        ASSERT_NE(bar, nullptr);
        const int anyRow[] = {1001, 1005, 1040, 1007, 1009, 1008, 1006, 1000};
        const int oneRow[] = {1003, 1014};
        struct Case {
            std::vector<int> selected;
            bool any, one;
        } const cases[] = {{{}, false, false}, {{0}, true, true}, {{0, 1}, true, false}};
        for (const Case& c : cases) {
            // The rows below are added to the selection one at a time, so it has to be empty first
            // or rows of the last case would remain.
            b.LVSelectNone(kFindPlayList);
            for (int row : c.selected)
                b.LVGetManager(kFindPlayList)->listView()->SelectRowIndexes({row}, true);
            // Called directly, so that the check looks at the rule for the controls and does not
            // wait for the selection's own events.
            b.EnableControls();
            for (int command : anyRow)
                EXPECT_EQ(bar->isItemEnabled(command), c.any) << command << " with " << c.selected.size();
            for (int command : oneRow)
                EXPECT_EQ(bar->isItemEnabled(command), c.one) << command << " with " << c.selected.size();
            EXPECT_EQ(Control(b, kFindPlaySlowSpeed)->IsEnabled(), c.any);
        }
    });
}

// The first opening changes the size, tab, column, speeds and folder and closes with Escape; the
// second must show the same. The variables out here carry the values from one to the other.
TEST_F(FindPlayTest, ItsSizeTabColumnsAndChoicesComeBack)
{
    WriteSilentWav(folder + "/a.wav", 8000, 800);
    const std::string other = MakeScratchFolder("findplay-other");
    int width = 0, height = 0;
    std::vector<int> columns;
    auto widths = [](TestBrowser& b) {
        std::vector<int> out;
        for (int column = 0; column < 6; column++)
            out.push_back(b.LVGetManager(kFindPlayList)->getColumnWidth(column));
        return out;
    };
    Run([&](TestBrowser& b) {
        int w0 = 0, h0 = 0;
        b.GetWindowSize(w0, h0);
        b.SizeWindowPixels(w0 + 120, h0 + 80);
        ui::RunPending();
        // The size is read back and not calculated, since the window may settle on something other
        // than the size asked for.
        b.GetWindowSize(width, height);
        ui::ClickTab(*dynamic_cast<appkit::TabView*>(Control(b, kFindPlayTabs)), 2);
        ui::RunPending();
        EXPECT_FALSE(Control(b, kFindPlayDeviceList)->IsHidden());
        EXPECT_TRUE(Control(b, kFindPlayDefaultFolder)->IsHidden());
        const std::vector<int> before = widths(b);
        b.LVGetManager(kFindPlayList)->setColumnWidth(before[1] + 50, 1);
        columns = widths(b);
        // Makes sure that the column really changed. Otherwise the comparison after reopening
        // would pass with widths that were never kept.
        EXPECT_NE(columns, before);
        b.UDSetInt(kFindPlaySlowSpeed, 30);
        b.UDSetInt(kFindPlayFastSpeed, 220);
        b.SetText(kFindPlayAlternativeFolder, other.c_str());
        b.SetRadioCheck(kFindPlayDefaultRadio, false);
        b.SetRadioCheck(kFindPlayAlternativeRadio, true);
        // Setting the radios from code does not read the folder; this command does. The list going
        // from one recording to none shows that the alternative folder is now in use.
        b.Command(kFindPlayAlternativeRadio, 0);
        EXPECT_EQ(b.LVGetCount(kFindPlayList), 0);
        ui::KeyClick(*b.wndw, appkit::kKeyCodeEscape);
    });
    // The exact width depends on the display and the font, so only its having been stored is
    // checked; the second opening compares the widths themselves.
    EXPECT_NE(Setting("FindPlay", "ColumnWidth2"), "");
    EXPECT_EQ(Setting("FindPlay", "UseRecordFolder"), "1");
    EXPECT_EQ(Setting("FindPlay", "RecordFolder"), other);
    EXPECT_EQ(Setting("FindWindow", "Tab"), "2");
    EXPECT_EQ(Setting("FindPlay", "SlowSpeed"), "30");
    EXPECT_EQ(Setting("FindPlay", "FastSpeed"), "220");
    // Opened without writing the folder setting again, so that what is shown comes from the stored
    // values alone. The default folder is still the one the first Run had set.
    Run(
        [&](TestBrowser& b) {
            int w = 0, h = 0;
            b.GetWindowSize(w, h);
            EXPECT_EQ(w, width);
            EXPECT_EQ(h, height);
            EXPECT_EQ(b.TABGetCurSel(kFindPlayTabs), 2);
            EXPECT_FALSE(Control(b, kFindPlayDeviceList)->IsHidden());
            EXPECT_EQ(widths(b), columns);
            EXPECT_TRUE(b.GetRadioCheck(kFindPlayAlternativeRadio));
            EXPECT_EQ(Field(b, kFindPlayAlternativeFolder), other);
            EXPECT_EQ(Field(b, kFindPlayDefaultFolder), folder);
            EXPECT_EQ(b.UDGetInt(kFindPlaySlowSpeed), 30);
            EXPECT_EQ(b.UDGetInt(kFindPlayFastSpeed), 220);
            EXPECT_EQ(b.LVGetCount(kFindPlayList), 0);
            // Enabled fields follow the radio.
            EXPECT_TRUE(Control(b, kFindPlayAlternativeFolder)->IsEnabled());
            EXPECT_FALSE(Control(b, kFindPlayDefaultFolder)->IsEnabled());
            // The browser never closes through OK.
            EXPECT_FALSE(b.CmOk());
            // Its help is the page of finding and playing.
            std::vector<std::string> opened;
            // Takes the place of really opening the page and notes the target. The handler holds a
            // reference to the local vector.
            appkit::SetOpenHandler([&](const std::string& target) {
                opened.push_back(target);
                return appkit::kOpenAccepted;
            });
            b.CmHelp();
            // The handler has to go before the vector it refers to does, and before the assertions
            // that could leave this block early.
            appkit::SetOpenHandler(nullptr);
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_THAT(opened[0], HasSubstr("findandplay"));
        },
        false);
}

// Lengths are rounded to a tenth before they are split into hours, minutes and seconds: 950 ms
// gives 1.0, and 59,999 ms carries over to 0:01:00.0. Hours are not limited to two digits.
TEST(FindPlayTexts, LengthsAndSizes)
{
    struct Case {
        int64_t milliseconds;
        const char* text;
    } const lengths[] = {{0, "0:00:00.0"},         {949, "0:00:00.9"},       {950, "0:00:01.0"},
                         {7720, "0:00:07.7"},      {59999, "0:01:00.0"},     {3723500, "1:02:03.5"},
                         {36000000 * 10LL, "100:00:00.0"}};
    for (const Case& c : lengths) {
        char text[LSTR];
        FAPData::FormatDuration(c.milliseconds, text);
        EXPECT_STREQ(text, c.text) << c.milliseconds;
    }
    struct Size {
        uint64_t bytes;
        // Sizes round to the nearest thousandth of a MiB, and half of that is 524.288 bytes: 524
        // still shows 0.000, while 525 shows 0.001.
        const char* text;
    } const sizes[] = {{0, "0.000"}, {1572864, "1.500"}, {1048576, "1.000"}, {524, "0.000"}, {525, "0.001"}};
    for (const Size& c : sizes) {
        char text[LSTR];
        FAPData::FormatSize(c.bytes, text);
        EXPECT_STREQ(text, c.text) << c.bytes;
    }
    // Only a count of one takes the singular; zero is counted in the plural.
    EXPECT_EQ(LFindPlayCountText(0), "Se encontraron 0 grabaciones");
    EXPECT_EQ(LFindPlayCountText(1), "Se encontró 1 grabación");
    EXPECT_EQ(LFindPlayCountText(2), "Se encontraron 2 grabaciones");
}

// The list reads a recording's length without opening it for playing: for every kind of file
// the length is the one the opened recording has, whatever the extension's letter case.
TEST(FindPlayLengths, ReadForTheListAsTheOpenedRecordingHasIt)
{
    const std::string folder = MakeScratchFolder("findplay-lengths");
    ASSERT_TRUE(WritePcmWav(folder + "/a.wav", StereoSine(440.0, 2)));
    ASSERT_FALSE(LameEncode(folder + "/a.wav", folder + "/a.mp3", {"--quiet", "-V", "4"}).empty()) << "lame";
    // The encoder's -t leaves out the information frame at the start of the file, so for this one
    // the length has to be found without it. The name in capitals tests the extension's letter
    // case at the same time.
    ASSERT_FALSE(LameEncode(folder + "/a.wav", folder + "/B.MP3", {"--quiet", "-t", "-b", "96"}).empty()) << "lame";
    WriteSilentWav(folder + "/X.WAV", 8000, 16000);
    WriteWholeFile(folder + "/noise.mp3", std::string(5000, '\x5a'));
    WriteWholeFile(folder + "/cut.wav", ReadWholeFile(folder + "/a.wav").substr(0, 30));
    WriteWholeFile(folder + "/notes.txt", "not a recording");
    // Damaged, missing and foreign files are in the list too: for them the quick reading must give
    // the same answer as a failed opening does.
    for (const char* name : {"a.wav", "a.mp3", "B.MP3", "X.WAV", "noise.mp3", "cut.wav", "notes.txt", "missing.mp3",
                             "missing.wav", "no-extension"}) {
        const std::string path = folder + "/" + name;
        EXPECT_EQ(LFAPRecordingLengthMs(path.c_str()), LFAPSourceLengthMs(LFAPOpenSource(path.c_str()))) << name;
    }
    // Compared in whole seconds, because MP3 frames have a fixed length and the encoder pads the
    // end, so the file may run a little past two seconds.
    EXPECT_EQ(LFAPRecordingLengthMs((folder + "/B.MP3").c_str()) / 1000, 2);
    // 16,000 frames at 8,000 a second are exactly 2,000 ms; here no rounding is needed.
    EXPECT_EQ(LFAPRecordingLengthMs((folder + "/X.WAV").c_str()), 2000);
}

TEST(FindPlayTexts, RenameTextsAreCutAtACharacterAndTrimmed)
{
    // Room for 99 bytes and the terminator. The text below has 98 + 2 = 100 bytes, one too many.
    char name[100];
    // 98 letters and a two-byte letter: the letter would be cut at byte 99, so it goes whole.
    std::string typed = std::string(98, 'a') + "ñ";
    EXPECT_TRUE(LFindPlayRenameText(typed.c_str(), name, sizeof name));
    EXPECT_EQ(std::string(name), std::string(98, 'a'));
    EXPECT_TRUE(LFindPlayRenameText(" \tx y\t ", name, sizeof name));
    EXPECT_STREQ(name, "x y");
    // The outer blanks go before the name is judged, which is why " .. " is refused like "..". A
    // slash anywhere is refused, since it would lead to another folder.
    for (const char* refused : {"", " ", ".", "..", " .. ", "/", "a/b", "../x"})
        EXPECT_FALSE(LFindPlayRenameText(refused, name, sizeof name)) << refused;
    // Only one or two dots mean a folder; three are an ordinary name.
    EXPECT_TRUE(LFindPlayRenameText("...", name, sizeof name));
}

// A rename replaces a file that stands at the new name only when told to; otherwise it fails with
// EEXIST and leaves both files as they were.
TEST(FindPlayRename, AFileAtTheNewNameIsReplacedOnlyWhenToldTo)
{
    struct Case {
        bool existing;
        bool replace;
        bool renamed;
        int error;
    } const cases[] = {{false, false, true, 0}, {true, false, false, EEXIST}, {true, true, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.existing) + " " + std::to_string(c.replace));
        const std::string folder = MakeScratchFolder("rename");
        const std::string a = folder + "/a.wav", b = folder + "/b.wav";
        WriteWholeFile(a, "recording a");
        if (c.existing)
            WriteWholeFile(b, "recording b");
        // Starts at -1 so that the 0 expected after a successful rename shows that the function
        // set it.
        int error = -1;
        EXPECT_EQ(LFindPlayRenameRecording(a.c_str(), b.c_str(), c.replace, error), c.renamed);
        EXPECT_EQ(error, c.error);
        // Holds for the three cases: after a rename b has a's bytes, whether or not a file stood
        // there, and after a refusal it has its own.
        EXPECT_EQ(ReadWholeFile(b), c.renamed ? "recording a" : "recording b");
        EXPECT_EQ(PathExists(a), !c.renamed);
    }
    // A missing source is reported with its own error, so a caller can tell it from a name already
    // taken.
    int error = 0;
    EXPECT_FALSE(LFindPlayRenameRecording((ScratchFolder() + "/gone.wav").c_str(),
                                          (ScratchFolder() + "/other.wav").c_str(), false, error));
    EXPECT_EQ(error, ENOENT);
}

// One criteria object is built up step by step, and each switch stays as set while the next is
// tried. The three tests are asked separately, so an earlier switch does not disturb a later
// check.
TEST(FindPlayCriteria, EachTestPassesWhileItsSwitchIsOff)
{
    LFAPSearchCriteria criteria;
    // The same column order as the list's rows, apart from the duration and extension texts being
    // samples. Column 2 is ".wav" and column 5, the path, contains it as well.
    const char* const columns[6] = {"Entrevista", "0:01:00", ".wav", "2026-12-16 10:00:00", "1.500", "/r/Entrevista.wav"};
    EXPECT_TRUE(criteria.TestDuration(0));
    EXPECT_TRUE(criteria.TestDate(0));
    EXPECT_TRUE(criteria.TestText(columns));
    criteria.iDurationMode = 2;
    // The limit is in seconds and the tested length in milliseconds: in mode 2, 59,999 falls short
    // of 60 seconds and 60,000 reaches it.
    criteria.iDurationSeconds = 60;
    EXPECT_FALSE(criteria.TestDuration(59999));
    EXPECT_TRUE(criteria.TestDuration(60000));
    criteria.iDurationMode = 1;
    // In mode 1 the whole 60th second still fits, so 60,999 passes and 61,000 does not; a
    // recording shown as one minute is not lost for a fraction.
    EXPECT_TRUE(criteria.TestDuration(60999));
    EXPECT_FALSE(criteria.TestDuration(61000));
    criteria.bDateRange = true;
    // Both ends belong to the range: 100 and 199 pass, 99 and 200 do not.
    criteria.tFrom = 100;
    criteria.tTo = 199;
    EXPECT_FALSE(criteria.TestDate(99));
    EXPECT_TRUE(criteria.TestDate(100));
    EXPECT_TRUE(criteria.TestDate(199));
    EXPECT_FALSE(criteria.TestDate(200));
    criteria.bFindText = true;
    criteria.iFindColumn = 2;
    snprintf(criteria.szFindText, LSTR, "wav");
    EXPECT_TRUE(criteria.TestText(columns));
    // The comparison ignores letter case, and TestText does it by turning the stored search text
    // into capitals in place. Whoever reads szFindText afterwards gets "WAV", not what was typed.
    EXPECT_STREQ(criteria.szFindText, "WAV");
    criteria.iFindColumn = 0;
    EXPECT_FALSE(criteria.TestText(columns));
    // 9 lies outside the six columns, and yet this row passes where column 0 alone did not.
    criteria.iFindColumn = 9;
    EXPECT_TRUE(criteria.TestText(columns));
}

// With an empty folder, a path put together from folder and name would be relative and would point
// into the working folder. The test places a file of the same name there to see that it is not the
// one renamed.
TEST_F(FindPlayTest, RenamingWithTheFolderFieldClearedMovesNothing)
{
    WriteSilentWav(folder + "/a.wav", 8000, 800);
    // The program's working folder holds a recording of the same name.
    const std::string cwd = MakeScratchFolder("findplay-cwd");
    // The working folder belongs to the whole process, and this test does not set it back; later
    // tests in the same run must not count on the earlier one.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    WriteSilentWav(cwd + "/a.wav", 8000, 400);
    Run([&](TestBrowser& b) {
        ASSERT_EQ(b.LVGetCount(kFindPlayList), 1);
        b.LVSetCurSel(kFindPlayList, 0);
        // The field is cleared after the scan; the row is still there.
        b.SetText(kFindPlayDefaultFolder, "");
        // The row still says a.wav, but the folder field no longer says where that is, so neither
        // file may move.
        b.EvLVLabelEditFinish(kFindPlayList, 0, "b");
    });
    EXPECT_TRUE(PathExists(folder + "/a.wav"));
    EXPECT_TRUE(PathExists(cwd + "/a.wav"));
    // A b.wav here would be the sign of a rename done with a relative path.
    EXPECT_FALSE(PathExists(cwd + "/b.wav"));
}

// In the program's font every text of the browser's three tabs shows whole, and no text names
// the keys or programs of another desktop: the speed hints name Ctrl.
TEST_F(FindPlayTest, DISABLED_EveryTextShowsWholeInThisDesktopsWords)
{
    Run([&](TestBrowser& b) {
        ASSERT_TRUE(ui::WaitExposed(*b.wndw));
        // Texts on a hidden page are not laid out for view, so each tab is brought to the front
        // before its texts are measured.
        for (int tab = 0; tab < 3; tab++) {
            SCOPED_TRACE(tab);
            ui::ClickTab(*dynamic_cast<appkit::TabView*>(Control(b, kFindPlayTabs)), tab);
            ui::RunPending();
            EXPECT_THAT(ui::TextsCut(*b.hwndDlg), testing::IsEmpty());
        }
        EXPECT_THAT(ui::TextsNamingAnotherDesktop(*b.hwndDlg), testing::IsEmpty());
        EXPECT_EQ(Field(b, kFindPlaySlowHint), "Presione 'Ctrl+L' para reproducir este archivo a una velocidad lenta.");
        EXPECT_EQ(Field(b, kFindPlayFastHint), "Presione 'Ctrl+F' para reproducir este archivo a una velocidad rápida.");
    });
}

TEST(FindPlayScreens, EveryTextShowsWholeAtScaleOneAndTwo)
{
    // The test above carries DISABLED_ in its name, so an ordinary run passes over it; it is
    // started from here for each screen. It is named by a string, so renaming it means changing
    // both lines here as well.
    ExpectPassesOnScreen("FindPlayTest.DISABLED_EveryTextShowsWholeInThisDesktopsWords", "one-1440x900-1x");
    ExpectPassesOnScreen("FindPlayTest.DISABLED_EveryTextShowsWholeInThisDesktopsWords", "one-1440x900-2x");
}

// A folder typed into the alternative folder's field is read once it is confirmed (Return, Tab,
// or the field left), without F5; leaving the field unchanged reads nothing again.
TEST_F(FindPlayTest, AFolderTypedIntoItsFieldIsReadWhenConfirmed)
{
    WriteSilentWav(folder + "/a.wav", 8000, 800);
    const std::string other = MakeScratchFolder("findplay-typed");
    WriteSilentWav(other + "/b.wav", 8000, 800);
    WriteSilentWav(other + "/c.wav", 8000, 800);
    struct Case {
        const char* name;
        // The step that confirms the typed folder; it is the one thing in which the three cases
        // differ.
        std::function<void(TestBrowser&)> confirm;
    };
    const Case cases[] = {
        {"Return", [](TestBrowser& b) { ui::KeyClick(*b.wndw, appkit::kKeyCodeReturn); }},
        {"Tab", [](TestBrowser& b) { ui::KeyClick(*b.wndw, appkit::kKeyCodeTab); }},
        {"the list clicked",
         [](TestBrowser& b) { b.wndw->MakeFirstResponder(LListViewOfControl(Control(b, kFindPlayList))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The browser keeps the alternative folder when it closes, so without this the second case
        // would open with the folder of the first already filled in.
        LUserSettingSetString("FindPlay", "RecordFolder", "");
        Run([&](TestBrowser& b) {
            b.TABSetCurSel(kFindPlayTabs, 0);
            b.Command(kCmFindPlayTabChanged, 0);
            b.SetRadioCheck(kFindPlayDefaultRadio, false);
            b.SetRadioCheck(kFindPlayAlternativeRadio, true);
            b.Command(kFindPlayAlternativeRadio, 0);
            b.EnableControls();
            ui::RunPending();
            // The alternative folder is chosen but empty, so nothing is listed, although the
            // default folder holds a.wav.
            EXPECT_EQ(b.LVGetCount(kFindPlayList), 0);
            auto* field = dynamic_cast<appkit::TextField*>(Control(b, kFindPlayAlternativeFolder));
            ASSERT_NE(field, nullptr);
            ASSERT_TRUE(b.wndw->MakeFirstResponder(field));
            ui::TypeText(*field, other);
            ui::RunPending();
            // Reading while the user types would scan each half-written path, so typing alone must
            // leave the list as it was.
            EXPECT_EQ(b.LVGetCount(kFindPlayList), 0) << "read before the folder was confirmed";
            c.confirm(b);
            ui::RunPending();
            // Two rows mean that the typed folder was read; the default one would have given a
            // single row.
            EXPECT_EQ(b.LVGetCount(kFindPlayList), 2);
            EXPECT_EQ(Status(b), "Se encontraron 2 grabaciones");

            // In and out again without a change: nothing is read again.
            TraceCapture trace;
            ASSERT_TRUE(b.wndw->MakeFirstResponder(field));
            ui::RunPending();
            b.wndw->MakeFirstResponder(LListViewOfControl(Control(b, kFindPlayList)));
            ui::RunPending();
            // The trace begins after the confirmed scan. Entering and leaving the field with the
            // same text must add none, or each visit would rebuild the list.
            EXPECT_EQ(trace.Count("LFindPlayDlg::SetupList"), 0);
        });
    }
}
