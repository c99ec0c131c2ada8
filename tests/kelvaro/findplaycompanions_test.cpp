// The browser hands its selected recordings to the disc burner, the converter and the
// transcription program (fake bundles that log their arguments and copy the files they are
// given), and backs them up through the backup dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "findplay.h"
#include "kitbase/halvex/llaunch.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lprogressdialog.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/audiofilebackup.h"
#include "kitbase/snd/dlgaudiofilebackup.h"
#include "kitbase/snd/lindexpage.h"
#include "mac/lwindowtestsupport.h"
#include "modaldialog.h"
#include "platform/appkit/alert.h"
#include "platform/corefoundation/runloop.h"
#include "support/alertlog.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/companionprograms.h"
#include "support/findplayrun.h"
#include "support/nullaudio.h"
#include "support/onscreen.h"
#include "support/scopedenv.h"
#include "support/scratchfiles.h"
#include "support/textlines.h"
#include "support/usersetting.h"
#include "support/scopedoverride.h"
#include "support/waithelpers.h"

using namespace ca;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// One second of silence at 8000 Hz, 8-bit mono.
void WriteSecondOfSilence(const std::string& path)
{
    // At 8-bit mono a frame is one byte, so this one number serves as the frame count and as the
    // byte size of the data chunk.
    const uint32_t frames = 8000;
    // Format tag 1 is PCM; then come one channel, 8000 frames a second, 8000 bytes a second, one
    // byte per frame and 8 bits per sample. The rate, the byte rate and the block size must agree
    // if any of them is changed.
    std::string fmt = Le16(1) + Le16(1) + Le32(8000) + Le32(8000) + Le16(1) + Le16(8);
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk with its
    // header and 8 for the data header make 36, so here it is 8036.
    std::string head = "RIFF" + Le32(36 + frames) + "WAVE" + ChunkLe("fmt ", fmt) + "data" + Le32(frames);
    // Samples of 8 bits are unsigned in a WAV file, so silence is the midpoint 0x80; zero bytes
    // would be full negative deflection.
    WriteWholeFile(path, head + std::string(frames, (char)0x80));
}

// A window standing for the main window: keeps the messages it is sent.
class MainStandIn : public RecordingWindow, public LInterWinMessageHandler {
public:
    std::vector<int> messages;
    void EvInterWinMessage(int id, long, long) override { messages.push_back(id); }
};

class CompanionsTest : public WindowTest {
protected:
    // Order matters: the settings are cleared and the shared folder is put in the environment
    // before a test opens the browser, and the scratch folders exist before the fake bundles are
    // written into them.
    void SetUp() override
    {
        WindowTest::SetUp();
        // A skip in the base SetUp returns to here without ending this function, so it has to be
        // checked again before anything is created.
        if (IsSkipped())
            return;
        for (const char* section : {"FindPlay", "FindWindow", "Player", "FindPlayDlg", "Settings", "Backup"})
            LUserSettingDeleteSection(section);
        hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn));
        folder = MakeScratchFolder("companions");
        shared = MakeScratchFolder("Shared Applications");
        sharedVariable = std::make_unique<ScopedEnv>("KELVARO_APPLICATIONS_FOLDER", shared);
        runs = MakeScratchFolder("runs");
        // A burn's folder goes as soon as nothing uses it any more.
        grace = std::make_unique<ScopedOverride<utimems_t>>(gLLaunchHandedFolderGraceMs, 0);
        // The bundles' names of the three build keys; the burner is waited for.
        for (const char* bundle : {"Discora Burner", "Convira", "Dictara Transcribe"})
            MakeFakeCompanion(shared, bundle, strcmp(bundle, "Discora Burner") == 0, "zar.urovizuvirired.fake", runs);
    }
    // Runs after a skipped SetUp too. In that case runs is still empty and there are no companions
    // to end.
    void TearDown() override
    {
        if (!runs.empty())
            EndCompanions(runs);
        LUserSettingDeleteSection("Backup");
        WindowTest::TearDown();
    }

    // The browser over the folder, the work run once it is up, over the parent when one is given.
    void Run(const std::function<void(KelvaroFindPlayDlg&)>& work, LWindowHandle parent = nullptr)
    {
        // The folder is written to the settings before the browser is constructed, so that it
        // opens on the scratch recordings.
        LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder.c_str());
        KelvaroFindPlayDlg browser;
        // The work runs inside the browser's run, so an ASSERT failing in it returns from that
        // lambda alone, and the code after Run still executes.
        EXPECT_TRUE(RunFindPlayBrowser(browser, [&] { work(browser); }, parent));
    }
    // The burner, waited for, is let go once it has logged its run.
    void Burn(KelvaroFindPlayDlg& b)
    {
        // CmLaunchDiscora holds this thread until the burner ends, so a second thread has to let
        // the burner go. The flag is atomic because both threads use it: it tells the helper that
        // the launch has returned. The join must come before the end of the function, as the
        // helper holds references to locals.
        std::atomic<bool> done{false};
        std::thread ender([&] { EndCompanionsOnceWaitedFor(runs, done); });
        b.CmLaunchDiscora();
        done = true;
        ender.join();
    }
    // Makes exactly these rows the selection. Each row is added to the ones before it, so the old
    // selection is cleared first, and EnableControls is called by hand once the selection is
    // complete.
    static void Select(KelvaroFindPlayDlg& b, const std::vector<int>& rows)
    {
        b.LVSelectNone(kFindPlayList);
        for (int row : rows)
            b.LVGetManager(kFindPlayList)->listView()->SelectRowIndexes({row}, true);
        b.EnableControls();
    }
    // Asks the browser for its folder and for the row's file, so the tests can compare paths
    // without assuming in which order the list sorts the names.
    static std::string PathOf(KelvaroFindPlayDlg& b, int row)
    {
        char f[LSTR], path[LSTR];
        b.GetRecordingsFolderCore(f);
        FAPData::GetAudioFilePath(b, kFindPlayList, row, f, path);
        return path;
    }

    // Members are destroyed in reverse order: the grace override and the environment variable are
    // put back first, and the audio hardware goes last.
    ScopedNullAudioHardware hw;
    std::string folder, shared, runs;
    std::unique_ptr<ScopedEnv> sharedVariable;
    std::unique_ptr<ScopedOverride<utimems_t>> grace;
};

} // namespace

TEST_F(CompanionsTest, ABurnListsTheRowsInOrderAndThePageFromTheBottomUpOutsideTheFolder)
{
    // One name has a space and a non-ASCII letter, another has characters that are special in
    // HTML. The rest are plain filler, so that the three rows picked below are not adjacent.
    const char* names[] = {"0.wav", "1.wav", "Mi grabación.wav", "3.wav", "4.wav", "<b>&.wav", "6.wav", "7.wav"};
    for (const char* name : names)
        WriteSecondOfSilence(folder + "/" + name);
    Run([&](KelvaroFindPlayDlg& b) {
        ASSERT_EQ(b.LVGetCount(kFindPlayList), 8);
        Select(b, {2, 5, 7});
        AlertLog alerts;
        // The third button is the data disc, which is why "data" is expected after -type below;
        // the first is the audio disc and the second is Cancel.
        alerts.Answer(appkit::kAlertThirdButtonReturn);
        Burn(b);
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_THAT(alerts.Lines()[0], HasSubstr("Seleccionar tipo de CD: Puede grabar los archivos de audio en un CD "
                                                 "de audio (para reproductores de CD normales), o grabar los archivos "
                                                 "en un CD de datos (que guardará un mayor volumen de archivos "
                                                 "comprimidos). [Grabar como CD de audio][Cancelar][Grabar como CD de "
                                                 "datos]"));
        const std::vector<CompanionRun> burns = CompanionRuns(runs);
        ASSERT_EQ(burns.size(), 1u);
        const std::vector<std::string>& args = burns[0].arguments;
        ASSERT_EQ(args.size(), 10u);
        EXPECT_THAT(std::vector<std::string>(args.begin(), args.begin() + 7),
                    ElementsAre("-clear", "-show", "-type", "data", "-label", "RECORDINGBACKUP", "-list"));
        // The suffix "/temp.txt" is 9 characters long. The folder before it differs from run to
        // run, so it is taken from the argument instead of being expected.
        EXPECT_EQ(args[7].substr(args[7].size() - 9), "/temp.txt");
        // Two folders are in play: staging is where the browser wrote the list and the page, and
        // staged holds the copies the fake burner kept. Contents are read from the copies, because
        // staging is removed after the burn.
        const std::string staging = std::filesystem::path(args[7]).parent_path().string();
        const std::string staged = CompanionStaged(runs, burns[0]);
        // The list: the rows in list order, then the page, each line ended by CR LF.
        EXPECT_EQ(ReadWholeFile(staged + "/temp.txt"), PathOf(b, 2) + "\r\n" + PathOf(b, 5) + "\r\n" +
                                                           PathOf(b, 7) + "\r\n" + staging + "/index.html\r\n");
        // The page: bottom row first, alternating colours, names escaped, links encoded.
        LIndexPage expected(LIndexPageKind::Burn);
        // Rows 2, 5 and 7 were selected, so the page has them as 7, 5, 2 while the list above has
        // them ascending. Each file is 8000 frames at 8000 Hz, hence exactly one second.
        for (int row : {7, 5, 2})
            expected.AddRow(PathOf(b, row).c_str(), "0:00:01.000");
        const std::string page = ReadWholeFile(staged + "/index.html");
        EXPECT_EQ(page, expected.Text());
        // The person's folder keeps only the recordings; the staging goes once the burner left it.
        EXPECT_FALSE(PathExists(folder + "/index.html"));
        // rfind with position 0 matches at the very start or not at all, so a result of 0 would
        // mean that staging lies inside the recordings folder.
        EXPECT_NE(staging.rfind(folder, 0), 0u);
        // The removal may come a little after the burn command returns, so it is polled for.
        EXPECT_TRUE(Eventually([&] { return !PathExists(staging); }));

        // The two names that need care: the link encoded, the text escaped.
        std::vector<int> special;
        for (int row = 0; row < 8; row++) {
            const std::string file = std::filesystem::path(PathOf(b, row)).filename().string();
            if (file == "Mi grabación.wav" || file == "<b>&.wav")
                special.push_back(row);
        }
        ASSERT_EQ(special.size(), 2u);
        Select(b, special);
        // The log of the first burn is dropped, so that the single run found below is the second
        // burn.
        std::filesystem::remove_all(runs);
        std::filesystem::create_directories(runs);
        alerts.Answer(appkit::kAlertFirstButtonReturn);
        Burn(b);
        ASSERT_EQ(CompanionRuns(runs).size(), 1u);
        const std::string again = ReadWholeFile(CompanionStaged(runs, CompanionRuns(runs)[0]) + "/index.html");
        // The link is percent-encoded byte by byte: the space becomes %20 and the two UTF-8 bytes
        // of ó become %C3%B3. The visible text keeps the letter and loses the extension.
        EXPECT_THAT(again, HasSubstr("<a href=\"Mi%20grabaci%C3%B3n.wav\">Mi grabación</a>"));
        EXPECT_THAT(again, HasSubstr("<a href=\"%3Cb%3E%26.wav\">&lt;b&gt;&amp;</a>"));
        // An unescaped name would stand directly before the closing tag of its link, giving
        // "<b>&<", which is the sequence looked for here.
        EXPECT_THAT(again, testing::Not(HasSubstr("<b>&<")));
    });
}

TEST_F(CompanionsTest, CancelOrEscapeOnTheDiscTypeDoesNothingAndNoSelectionStillBurnsThePage)
{
    WriteSecondOfSilence(folder + "/a.wav");
    Run([&](KelvaroFindPlayDlg& b) {
        // Each answer gets an AlertLog of its own, so the count of one below proves that the
        // question was asked again for the second answer.
        for (long answer : {(long)appkit::kAlertSecondButtonReturn, (long)appkit::kAlertResponseStop}) {
            AlertLog alerts;
            alerts.Answer(answer);
            b.Command(kCmFindPlayBurn, 0);
            EXPECT_EQ(alerts.shown.size(), 1u);
        }
        // Work still queued gets its chance to run first; otherwise a late launch would go
        // unnoticed by the check for no runs.
        ui::RunPending();
        EXPECT_THAT(CompanionRuns(runs), IsEmpty());

        b.LVSelectNone(kFindPlayList);
        AlertLog alerts;
        alerts.Answer(appkit::kAlertFirstButtonReturn);
        Burn(b);
        const std::vector<CompanionRun> burns = CompanionRuns(runs);
        ASSERT_EQ(burns.size(), 1u);
        // Index 3 is the value after -type. The first button gives "audio" here, where the third
        // gave "data" in the test above.
        EXPECT_EQ(burns[0].arguments[3], "audio");
        const std::string staged = CompanionStaged(runs, burns[0]);
        const std::string staging = std::filesystem::path(burns[0].arguments[7]).parent_path().string();
        // With no rows selected the page is the list's single line, and the page itself equals one
        // to which no row was added.
        EXPECT_EQ(ReadWholeFile(staged + "/temp.txt"), staging + "/index.html\r\n");
        EXPECT_EQ(ReadWholeFile(staged + "/index.html"), LIndexPage(LIndexPageKind::Burn).Text());
    });
}

TEST_F(CompanionsTest, ConvertPassesEveryPathWholeAndTranscribeStartsOncePerRow)
{
    // Names that would come apart or be executed if a command line were built as text: spaces, a
    // semicolon with a command substitution, quotes, a backslash before a space, and a leading
    // dash. Had the substitution run in the recordings folder, it would have left the file "pwned"
    // checked for at the end.
    const std::vector<const char*> names = {"a b.wav", "c;$(touch pwned).wav", "d.wav", "e\" -evil \"f.wav",
                                            "a\\ b.wav", "-x.wav"};
    for (const char* name : names)
        WriteSecondOfSilence(folder + "/" + name);
    Run([&](KelvaroFindPlayDlg& b) {
        ASSERT_EQ(b.LVGetCount(kFindPlayList), (int)names.size());
        std::vector<int> all;
        for (int row = 0; row < (int)names.size(); row++)
            all.push_back(row);
        Select(b, all);
        std::vector<std::string> paths;
        for (int row : all)
            paths.push_back(PathOf(b, row));
        b.Command(kCmFindPlayConvert, 0);
        // Unlike the burner, the converter is not waited for by the command, so its run is polled
        // for.
        ASSERT_TRUE(Eventually([&] { return CompanionRuns(runs).size() == 1; }));
        std::vector<std::string> expected = {"-clear", "-show"};
        expected.insert(expected.end(), paths.begin(), paths.end());
        // Comparing the whole vector checks that each path is one argument, unsplit and unquoted,
        // in row order after the two switches.
        EXPECT_EQ(CompanionRuns(runs)[0].arguments, expected);

        // The converter may still be writing into the folder after its run is logged.
        const int converter = CompanionRuns(runs)[0].pid;
        ASSERT_TRUE(Eventually([&] { return !ProcessAlive(converter); })) << CompanionReport(runs, converter);
        std::filesystem::remove_all(runs);
        std::filesystem::create_directories(runs);
        b.Command(kCmFindPlayTranscribe, 0);
        ASSERT_TRUE(Eventually([&] { return CompanionRuns(runs).size() == names.size(); }));
        std::vector<std::string> handed;
        for (const CompanionRun& run : CompanionRuns(runs)) {
            ASSERT_EQ(run.arguments.size(), 1u);
            handed.push_back(run.arguments[0]);
        }
        // The transcriptions are separate processes that may log in any order, so both sides are
        // sorted before they are compared.
        std::sort(handed.begin(), handed.end());
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(handed, paths);
    });
    EXPECT_FALSE(PathExists(folder + "/pwned"));
}

// The whole backup as a person does it: the button, the dialog, the job under its progress
// window, the main window told.
TEST_F(CompanionsTest, ThreeRecordingsBackedUpFromTheBrowserToAFolderArePlayable)
{
    const std::string copies = MakeScratchFolder("copias");
    for (const char* name : {"uno.wav", "dos.wav", "tres.wav"}) {
        const std::string path = folder + "/" + name;
        // The sources are two seconds of a 440 Hz sine at half amplitude, in 44100 Hz 16-bit
        // stereo, so that the change of format made by the backup shows in the copies.
        ASSERT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "2", "sine", "440",
                              "vol", "0.5"})
                      .ExitCode(),
                  0);
    }
    MainStandIn main;
    ASSERT_TRUE(main.Create(600, 400));
    main.InitCommon(LCocoaDialogCenterOnScreen, true);
    // Main is set up for this message before the browser runs, so that the notice of the finished
    // backup finds its receiver.
    main.HandleInterWinMessage(main, LFINDPLAY_MSG_BACKEDUP);
    std::string caption;
    Run(
        [&](KelvaroFindPlayDlg& b) {
            b.LVSelectAll(kFindPlayList);
            AlertLog alerts;
            alerts.Answer(appkit::kAlertFirstButtonReturn, 0);
            // Posted before the command, because the command stays inside the modal dialog and
            // nothing after it would run until the dialog closed.
            PostWhenModal<LAudioFileBackup>([&](LAudioFileBackup* d) {
                ASSERT_NE(d, nullptr);
                EXPECT_TRUE(d->GetRadioCheck(IDC_BACKUP_FOLDER));
                d->SetText(IDC_BACKUP_FOLDER_PATH, copies.c_str());
                ui::RunPending();
                const std::string pictures = KELVARO_BINARY_DIR "/artifacts/findplay-pictures";
                std::filesystem::create_directories(pictures);
                EXPECT_TRUE(ui::GrabView(*d->hwndDlg).Save(pictures + "/backup-dialog.png"));
                EXPECT_THAT(ui::TextsCut(*d->hwndDlg), IsEmpty());
                // Nested for the same reason: the progress window comes up while OK is being
                // handled. If it never appears, caption stays empty and the comparison after the
                // run fails.
                PostWhenModal<LProgressDialog>([&](LProgressDialog* progress) {
                    if (progress)
                        caption = progress->GetCaption();
                });
                d->Command(IDOK, 0);
            });
            b.Command(kCmFindPlayBackup, 0);
            EXPECT_EQ(alerts.shown.size(), 1u);
            EXPECT_EQ(b.LVGetCurSel(kFindPlayList), 0);
        },
        main.hwndDlg);
    ASSERT_TRUE(RunUntil([&] { return !main.messages.empty(); }));
    EXPECT_THAT(main.messages, ElementsAre(LFINDPLAY_MSG_BACKEDUP));
    EXPECT_EQ(caption, "Comprimiendo archivos...");
    for (const char* name : {"uno.wav", "dos.wav", "tres.wav"}) {
        SCOPED_TRACE(name);
        PcmAudio audio;
        ASSERT_TRUE(ReadPcmWav(copies + "/" + name, audio));
        // The copies come out at 8000 Hz mono, so two seconds are 16000 frames; the tolerance of
        // 400 frames is 50 ms.
        EXPECT_EQ(audio.rate, 8000);
        EXPECT_EQ(audio.channels, 1);
        EXPECT_NEAR((double)audio.Frames(), 16000, 400);
        double sum = 0;
        // The first second is left out of the level, so an uneven start does not count. In mono,
        // sample 8000 is the frame at one second.
        for (size_t i = 8000; i < audio.samples.size(); i++)
            sum += (double)audio.samples[i] * audio.samples[i];
        const double rms = std::sqrt(sum / (double)(audio.samples.size() - 8000)) / 32768.0;
        // A sine of amplitude 0.5 has an RMS of 0.5 / √2, about 0.354. Silence or a copy at a
        // clearly wrong level falls outside the margin.
        EXPECT_NEAR(rms, 0.354, 0.07);
    }
    // Exactly three entries means that no temporary or additional file was left beside the copies.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(copies), std::filesystem::directory_iterator()), 3);
    main.InterWinMessageHandlerDestroy();
    main.DestroyCommon();
}

// Cancel in the backup dialog backs nothing up and still makes the first row current.
TEST_F(CompanionsTest, CancelInTheBackupDialogBacksNothingUp)
{
    for (const char* name : {"a.wav", "b.wav"})
        WriteSecondOfSilence(folder + "/" + name);
    Run([&](KelvaroFindPlayDlg& b) {
        // Starts from the second row; on row 0 the check after the cancel would pass even if the
        // selection had not moved.
        b.LVSetCurSel(kFindPlayList, 1);
        PostWhenModal<LAudioFileBackup>([&](LAudioFileBackup* d) {
            ASSERT_NE(d, nullptr);
            d->Command(IDCANCEL, 0);
        });
        b.Command(kCmFindPlayBackup, 0);
        EXPECT_EQ(b.LVGetCurSel(kFindPlayList), 0);
        // SetUp deleted the Backup section, so an empty value shows that cancelling stored no
        // choice from the dialog.
        EXPECT_EQ(Setting("Backup", "CompressCD"), "");
    });
}

// The backup from the browser again on an X server with a window manager.
TEST(CompanionsOnScreen, TheBackupFromTheBrowserOnAnXServer)
{
    // The test binary is started again as the child, so without this check a child could start
    // children of its own.
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool();
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    // The name is a filter for the child's run and must follow any renaming of that test or its
    // fixture.
    ChildResult child = RunTestsOnAnXServer("CompanionsTest.ThreeRecordingsBackedUpFromTheBrowserToAFolderArePlayable");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}
