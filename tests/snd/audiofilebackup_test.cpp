// The backup of recordings into a folder or onto a disc (the job, with recordings made by sox and
// lame and outputs read back by untoast, mpg123 and sox), the index page handed to the disc
// burner, and the backup dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/gen/lfile.h"
#include "kitbase/halvex/lcomponent.h"
#include "kitbase/halvex/llaunch.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/audiofilebackup.h"
#include "kitbase/snd/dlgaudiofilebackup.h"
#include "kitbase/snd/lindexpage.h"
#include "kitbase/snd/llamedll.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/box.h"
#include "platform/appkit/alert.h"
#include "platform/corefoundation/runloop.h"
#include "support/alertlog.h"
#include "support/childprocess.h"
#include "support/companionprograms.h"
#include "support/componentserver.h"
#include "support/gsmpeer.h"
#include "support/openpanellog.h"
#include "support/scopedenv.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/textlines.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// Reads one value of the "Backup" section as a string. The buffer and the default are both empty,
// so a test that expects "" cannot tell an item that was never stored from one stored as empty
// text.
std::string Setting(const char* item)
{
    char value[LSTR] = "";
    LUserSettingGetString("Backup", item, "", value);
    return value;
}

// The whole section is deleted first, so nothing from an earlier case carries over. A null
// argument leaves its item absent, while "" stores an empty value; the CompressCD cases of the job
// depend on that difference.
void Settings(const char* cd, const char* folder, const char* compression)
{
    LUserSettingDeleteSection("Backup");
    if (cd)
        LUserSettingSetString("Backup", "CompressCD", cd);
    if (folder)
        LUserSettingSetString("Backup", "CompressFolder", folder);
    if (compression)
        LUserSettingSetString("Backup", "Compression", compression);
}

// A two-second 440 Hz tone at half scale, 44100 Hz stereo, made by sox (and lame for ".mp3",
// sox for ".gsm").
void MakeRecording(const std::string& path)
{
    // The source WAV gets a longer name beside the target, so it cannot collide with a recording
    // that is itself a ".wav". An ASSERT here leaves only this function: the failure is recorded,
    // but the caller goes on with a path that may not exist.
    const std::string wav = path + ".source.wav";
    ASSERT_EQ(RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "440", "vol",
                          "0.5"})
                  .ExitCode(),
              0);
    // The comparison is case-sensitive, so "X.WAV" falls through to the rename and becomes a WAV
    // under its upper-case name.
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension == ".mp3")
        ASSERT_EQ(RunProgram({"lame", "--quiet", "-b", "128", wav, path}).ExitCode(), 0);
    else if (extension == ".gsm")
        ASSERT_EQ(RunProgram({"sox", wav, "-r", "8000", "-c", "1", path}).ExitCode(), 0);
    else
        std::filesystem::rename(wav, path);
    // After the rename there is nothing left to remove, and std::filesystem::remove then just
    // returns false instead of throwing.
    std::filesystem::remove(wav);
}

// What a peer reads of an output: untoast for ".gsm", mpg123 for ".mp3", sox for WAV.
SoxStat PeerStat(const std::string& path)
{
    // Stays in its default state until the measurement at the end fills it, and is returned like
    // that when a peer program fails. The caller sees the failure through its expectations on the
    // values.
    SoxStat stat;
    const std::string extension = std::filesystem::path(path).extension().string();
    std::string linear;
    if (extension == ".gsm") {
        linear = UntoastToLinear(path);
    } else {
        // MP3 takes two steps, mpg123 to WAV and then the sox conversion that plain WAV files also
        // go through. The intermediate ".decoded.wav" and ".linear.raw" stay beside the output, so
        // a test has to list the folder with Outputs() before it calls ExpectTheTone, or they
        // would show up as extra files.
        std::string wav = path;
        if (extension == ".mp3") {
            wav = path + ".decoded.wav";
            if (RunProgram({"mpg123", "-q", "-w", wav, path}).ExitCode() != 0)
                return stat;
        }
        linear = path + ".linear.raw";
        if (RunProgram({"sox", wav, "-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1", linear})
                .ExitCode() != 0)
            return stat;
    }
    // In this condition an empty name can come only from the untoast branch, since the other
    // branch has given linear a name by now.
    if (linear.empty() || !SoxStatOfLinear(linear, 0.3, stat))
        return SoxStat{};
    return stat;
}

// The tone's envelope survived: its level and pitch (a sine at half scale has an RMS of 0.354).
void ExpectTheTone(const std::string& path)
{
    SCOPED_TRACE(path);
    const SoxStat stat = PeerStat(path);
    // A sine with a peak of 0.5 has an RMS of 0.5 / 1.414 = 0.354. The margins leave room for
    // lossy codecs: a level of 0.284 to 0.424, a pitch of 400 to 480 Hz. The two seconds of tone
    // less the 0.3 passed to SoxStatOfLinear give the expected 1.7 seconds.
    EXPECT_NEAR(stat.rms, 0.354, 0.07);
    EXPECT_NEAR(stat.roughFrequency, 440, 40);
    EXPECT_NEAR(stat.seconds, 1.7, 0.15);
}

// The job's reports, progress among them.
class RecordingJob : public PumpingJob {
public:
    // Holds the fractions in the order they were reported. Nothing here empties it between runs,
    // so a test that measures a second run clears it first.
    std::vector<double> progress;
    void SetProgress(double fraction) override { progress.push_back(fraction); }
};

// Compares within 1e-9 because the shares are results of floating-point arithmetic and need not
// equal the literal in the test bit for bit.
bool Has(const std::vector<double>& values, double value)
{
    for (double v : values)
        if (std::fabs(v - value) < 1e-9)
            return true;
    return false;
}

// Gives each test its own scratch folders and a fake burner program, then runs the real job
// against them. The settings store lies outside those folders, so tests write what they need
// through Settings and TearDown deletes the section again.
class BackupTest : public ShownWindowTest {
protected:
    void SetUp() override
    {
        ShownWindowTest::SetUp();
        // GoogleTest still calls TearDown after a skip in SetUp. Leaving here keeps runs empty,
        // which is what TearDown checks before it looks for burners to end.
        if (IsSkipped())
            return;
        recordings = MakeScratchFolder("recordings");
        destination = MakeScratchFolder("backup");
        shared = MakeScratchFolder("Shared Applications");
        // The variable points at the scratch folder for as long as the fixture lives, so the
        // burner the job starts is the fake one placed there at the end of SetUp, which logs its
        // arguments under runs.
        sharedVariable = std::make_unique<ScopedEnv>("KELVARO_APPLICATIONS_FOLDER", shared);
        runs = MakeScratchFolder("runs");
        // The staging goes as soon as nothing uses it any more.
        grace = std::make_unique<ScopedOverride<utimems_t>>(gLLaunchHandedFolderGraceMs, 0);
        MakeFakeCompanion(shared, "Discora Burner", true, "zar.urovizuvirired.discora", runs);
    }
    void TearDown() override
    {
        // Ends burners that a failed test may have left running.
        if (!runs.empty())
            EndCompanions(runs);
        LUserSettingDeleteSection("Backup");
        ShownWindowTest::TearDown();
    }

    // Returns the path even when making the file failed, because the assertions of MakeRecording
    // end only that function.
    std::string Recording(const std::string& name)
    {
        const std::string path = recordings + "/" + name;
        MakeRecording(path);
        return path;
    }

    // Runs the job over the paths, in that order; the burner, when it starts, is let go once it
    // has logged its run.
    // whileBurning runs on the thread once the burner is waited for, before it is let go.
    lprresult_t Run(const std::vector<std::string>& paths, LWindowHandle owner = nullptr,
                    const std::function<void()>& whileBurning = nullptr)
    {
        // With a null owner the job asks nothing about existing files; tests of the overwrite
        // questions pass the window of the fixture.
        LCompressFile record;
        record.pOwnerView = owner;
        for (const std::string& path : paths)
            record.items.AddBottom(new LBackupItem(path.c_str()));
        // Process does not return while the burner is being waited for, so a second thread has to
        // let the burner go. It uses whileBurning and the fixture by reference, which holds
        // because it is joined before Run returns.
        std::thread ender([this, &whileBurning] {
            // The callback runs only when a burner has logged its run and the job is watching for
            // its end, so it may use CompanionRuns(runs)[0] without a check. finished is tested
            // once more because the wait also ends when the job is over, and then there is nothing
            // to look at.
            if (whileBurning &&
                Eventually([this] { return finished || (!CompanionRuns(runs).empty() && WatchingAProcessEnd()); }, 60) &&
                !finished)
                whileBurning();
            EndCompanionsOnceWaitedFor(runs, finished);
        });
        const lprresult_t result = Process(job, record);
        // Has to be set before the join: a run into a folder starts no burner, and this flag is
        // how the helper thread learns that none will come.
        finished = true;
        ender.join();
        return result;
    }

    // Lists every entry of the destination, stray files and folders included. Directory order is
    // unspecified, so the names are sorted by byte value: "X.wav" comes before "a (2).wav", which
    // comes before "a.wav", since upper case sorts before lower case and a space before a dot.
    std::vector<std::string> Outputs() const
    {
        std::vector<std::string> names;
        for (auto& entry : std::filesystem::directory_iterator(destination))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string recordings, destination, shared, runs;
    std::unique_ptr<ScopedEnv> sharedVariable;
    std::unique_ptr<ScopedOverride<utimems_t>> grace;
    // One job serves all runs of a test, so its errors add up over them and a test can check the
    // messages of several runs in one list.
    RecordingJob job;
    // Atomic because the test's thread writes it while the helper thread of Run reads it.
    std::atomic<bool> finished{false};
};

} // namespace

// ---- The index page

TEST(IndexPage, NamesAreLinkedEncodedAndShownEscaped)
{
    // Links are percent-encoded per UTF-8 byte, so "ó" becomes %C3%B3, while titles are escaped
    // for HTML. The title loses just the last extension, "a.b.gsm" giving "a.b", and the leading
    // dot of ".hidden" does not count as the start of one.
    struct Case {
        const char *file, *link, *title;
    } const cases[] = {
        {"Mi grabación.wav", "Mi%20grabaci%C3%B3n.wav", "Mi grabación"},
        {"<b>&.wav", "%3Cb%3E%26.wav", "&lt;b&gt;&amp;"},
        {"it's \"x\".mp3", "it%27s%20%22x%22.mp3", "it&#39;s &quot;x&quot;"},
        {".hidden", ".hidden", ".hidden"},
        {"a.b.gsm", "a.b.gsm", "a.b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(LIndexPage::Link(c.file), c.link);
        EXPECT_EQ(LIndexPage::Escape(LIndexPage::Title(c.file).c_str()), c.title);
        LIndexPage page(LIndexPageKind::Backup);
        // A null duration still leaves an empty cell, so the columns of the row stay in place. The
        // page is new for each case, which is why the row has the first colour, white.
        page.AddRow((std::string("/x/") + c.file).c_str(), nullptr);
        EXPECT_THAT(page.Text(), HasSubstr(std::string("<tr bgcolor=#ffffff><td></td><td><a href=\"") + c.link +
                                           "\">" + c.title + "</a></td><td></td><td></td></tr>"));
    }
    // Rows keep the order in which they were added, here c, b, a, and are not sorted by name.
    // Their colours alternate: white, #eef2fe, white.
    LIndexPage burn(LIndexPageKind::Burn);
    for (const char* name : {"/r/c.wav", "/r/b.wav", "/r/a.wav"})
        burn.AddRow(name, "0:00:01.000");
    const std::string text = burn.Text();
    const size_t c = text.find("#ffffff><td></td><td><a href=\"c.wav\">c</a></td><td>0:00:01.000</td></tr>");
    const size_t b = text.find("#eef2fe><td></td><td><a href=\"b.wav\">b</a>");
    const size_t a = text.find("#ffffff><td></td><td><a href=\"a.wav\">a</a>");
    // find returns npos, the largest size_t, for a missing row. A missing b would therefore fail b
    // < a, but a missing a would pass it, which is why a has a check of its own.
    EXPECT_NE(c, std::string::npos);
    EXPECT_LT(c, b);
    EXPECT_LT(b, a);
    EXPECT_NE(a, std::string::npos);
    EXPECT_THAT(text, HasSubstr("<b>Recording</b>"));
    EXPECT_THAT(text, HasSubstr("v 6.19</b>"));
    EXPECT_THAT(text, testing::EndsWith("</body></html>"));
}

// Covers the three things that can already stand at the name: a file, a link to a file, and a link
// to nothing. Each must make the call fail and leave the disk as it was.
TEST(IndexPage, APrivateFileIsCreatedNewAndNeverThroughALink)
{
    const std::string folder = MakeScratchFolder("private");
    const std::string page = folder + "/index.html";
    ASSERT_TRUE(LIndexPageWritePrivateFile(page.c_str(), "one"));
    struct stat info;
    ASSERT_EQ(stat(page.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions: read and write for
    // the owner, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Something there already is left as it was.
    EXPECT_FALSE(LIndexPageWritePrivateFile(page.c_str(), "two"));
    EXPECT_EQ(ReadWholeFile(page), "one");
    const std::string target = folder + "/target";
    WriteWholeFile(target, "mine");
    const std::string link = folder + "/link.html";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(LIndexPageWritePrivateFile(link.c_str(), "theirs"));
    EXPECT_EQ(ReadWholeFile(target), "mine");
    // A dangling link is the hardest case: looking through it finds no file, and an ordinary
    // create would go through it and make the target. So the test also checks that "nothing" was
    // not created.
    const std::string dangling = folder + "/dangling.html";
    ASSERT_EQ(symlink((folder + "/nothing").c_str(), dangling.c_str()), 0);
    EXPECT_FALSE(LIndexPageWritePrivateFile(dangling.c_str(), "theirs"));
    EXPECT_FALSE(PathExists(folder + "/nothing"));
}

TEST(BackupNames, TheExtensionIsReplacedByTheFormats)
{
    // Formats 0 to 3 give gsm, mp3, mp3 and wav; other numbers give an empty name. Both kinds of
    // slash end the folder part, the base name keeps its case ("X.WAV" becomes "X.wav"), and a
    // name without an extension gets one appended.
    struct Case {
        const char* file;
        int format;
        const char* output;
    } const cases[] = {
        {"/r/Interview.mp3", 0, "Interview.gsm"}, {"/r/Interview.gsm", 0, "Interview.gsm"},
        {"/r/a.wav", 1, "a.mp3"},                 {"/r/a.wav", 2, "a.mp3"},
        {"/r/X.WAV", 3, "X.wav"},                 {"/r/sin extension", 0, "sin extension.gsm"},
        {"C:\\r\\win.wav", 0, "win.gsm"},         {"/r/a.wav", 7, ""},
        {"/r/a.wav", -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LBackupOutputName(c.file, c.format), c.output) << c.file << " " << c.format;
}

// ---- The job

TEST_F(BackupTest, CompressCDChoosesTheFolderOrTheDiscAndAnEmptyListStillBurnsThePage)
{
    // In these cases the first character decides: no value, an empty one or one that starts with
    // "0" means the folder, so "0x" does too, and anything else means the disc, even the letter
    // "x".
    struct Case {
        const char* cd;
        bool disc;
    } const cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"0x", false}, {"1", true}, {"x", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cd ? c.cd : "(none)");
        // The log of the previous case's burner goes, so that the count of burns below is that of
        // this case alone.
        std::filesystem::remove_all(runs);
        std::filesystem::create_directories(runs);
        // Run leaves the flag set when it returns. Clearing it gives the helper thread of the next
        // run the same start as in a fresh fixture.
        finished = false;
        Settings(c.cd, destination.c_str(), nullptr);
        EXPECT_EQ(Run({}), LPROCESS_COMPLETE);
        EXPECT_THAT(job.errors, IsEmpty());
        const std::vector<CompanionRun> burns = CompanionRuns(runs);
        if (!c.disc) {
            EXPECT_THAT(burns, IsEmpty());
            continue;
        }
        ASSERT_EQ(burns.size(), 1u);
        const std::vector<std::string>& args = burns[0].arguments;
        // Has to be an ASSERT, since args[7] to args[9] are read below. The first seven arguments
        // are fixed; the eighth is the path of the list, which differs from run to run and is
        // examined on its own.
        ASSERT_EQ(args.size(), 10u);
        EXPECT_THAT(std::vector<std::string>(args.begin(), args.begin() + 7),
                    ElementsAre("-clear", "-show", "-type", "data", "-label", "RECORDINGBACKUP", "-list"));
        EXPECT_EQ(args[8], "-burn");
        EXPECT_EQ(args[9], "-exit");
        // The list holds only the page, which has its head and tail only.
        const std::string staged = CompanionStaged(runs, burns[0]);
        // The original staging folder disappears, so the contents are read from the copy kept with
        // the fake burner's log. The lines of the list still name the paths of the original
        // folder, which is why temp is needed for comparing them.
        const std::string temp = std::filesystem::path(args[7]).parent_path().string();
        EXPECT_EQ(ReadWholeFile(staged + "/iso.txt"), temp + "/index.html\n");
        const std::string page = ReadWholeFile(staged + "/index.html");
        EXPECT_EQ(page, LIndexPage(LIndexPageKind::Backup).Text());
        // The staging goes once the burner has left it.
        EXPECT_TRUE(Eventually([&] { return !PathExists(temp); }));
    }
}

TEST_F(BackupTest, EachFormatIsReadBackByItsPeerWithTheSourcesEnvelope)
{
    const std::string mp3 = Recording("Interview.mp3");
    const std::string wav = Recording("Memo.wav");
    // Sources and formats are crossed, so "2" encodes an MP3 to MP3 again and "1" starts from a
    // WAV. The case without a stored format shows the default, 3. It has to stay last, because the
    // header check after the loop reads the Interview.wav it leaves behind.
    struct Case {
        const char* compression;
        std::string source;
        const char* output;
    } const cases[] = {
        {"0", mp3, "Interview.gsm"}, {"1", wav, "Memo.mp3"},  {"2", mp3, "Interview.mp3"},
        {"3", wav, "Memo.wav"},      {nullptr, mp3, "Interview.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compression ? c.compression : "(none)");
        // Emptied before each case and not after it: the intermediate files of ExpectTheTone must
        // not reach the next Outputs(), while the last output has to survive the loop.
        std::filesystem::remove_all(destination);
        std::filesystem::create_directories(destination);
        Settings("0", destination.c_str(), c.compression);
        ASSERT_EQ(Run({c.source}), LPROCESS_COMPLETE);
        EXPECT_THAT(Outputs(), ElementsAre(c.output));
        ExpectTheTone(destination + "/" + c.output);
    }
    // WAV with GSM 6.10: format tag 49 at 8000 Hz.
    const std::string head = ReadWholeFile(destination + "/Interview.wav").substr(0, 28);
    // In this header the format tag starts at byte 20 and the sample rate at byte 24, both with
    // the low byte first. 8000 is 0x1F40, so the bytes are 0x40 and 0x1F: 64 + 31 * 256 = 8000.
    EXPECT_EQ((unsigned char)head[20], 49);
    EXPECT_EQ((unsigned char)head[24] | (unsigned char)head[25] << 8, 8000);
}

TEST_F(BackupTest, AGsmRecordingIsCopiedByteForByteAndAFailedCopyFailsTheItem)
{
    const std::string gsm = Recording("Interview.gsm");
    Settings("0", destination.c_str(), "0");
    ASSERT_EQ(Run({gsm}), LPROCESS_COMPLETE);
    EXPECT_EQ(ReadWholeFile(destination + "/Interview.gsm"), ReadWholeFile(gsm));

    // The copy cannot take the output's place (a folder stands there): the item fails.
    std::filesystem::remove(destination + "/Interview.gsm");
    std::filesystem::create_directories(destination + "/Interview.gsm");
    EXPECT_EQ(Run({gsm}), LPROCESS_FAILED);
    // The list covers both runs, so its single entry also shows that the successful copy reported
    // no error.
    EXPECT_THAT(job.errors, ElementsAre("Error codificando audio"));
}

TEST_F(BackupTest, TheFormatAndTheDestinationAreChecked)
{
    const std::string wav = Recording("Memo.wav");
    Settings("0", destination.c_str(), "7");
    EXPECT_EQ(Run({wav}), LPROCESS_FAILED);
    // Text that is no number has to be refused like a number out of range. Were it read as 0, the
    // job would quietly write GSM files.
    Settings("0", destination.c_str(), "tres");
    EXPECT_EQ(Run({wav}), LPROCESS_FAILED);
    Settings("0", (destination + "/missing").c_str(), "3");
    EXPECT_EQ(Run({wav}), LPROCESS_FAILED);
    Settings("0", destination.c_str(), "3");
    // The first recording is fine and the second does not exist, so the run fails halfway with one
    // output already written.
    EXPECT_EQ(Run({wav, recordings + "/gone.wav"}), LPROCESS_FAILED);
    WriteWholeFile(recordings + "/noise.wav", "not a recording");
    EXPECT_EQ(Run({recordings + "/noise.wav"}), LPROCESS_FAILED);
    // One message for each of the five runs above, in their order. The folder listing after it
    // also shows that the unreadable file left no output behind.
    EXPECT_THAT(job.errors, ElementsAre("Formato de salida no es válido", "Formato de salida no es válido",
                                        "Directorio de seguridad no existe. Verifique el nombre e intente otra vez.",
                                        "No se encontró archivo.", "No se puede leer el audio del archivo"));
    // What was written before the failure stays.
    EXPECT_THAT(Outputs(), ElementsAre("Memo.wav"));
}

TEST_F(BackupTest, TwoRecordingsOfOneNameKeepBothOutputsAndTheExtensionsCaseIsIgnored)
{
    // "a.wav" and "a.mp3" both come out as "a.wav" in format 3, which makes two outputs of one run
    // compete for one name.
    const std::string wav = Recording("a.wav");
    const std::string mp3 = Recording("a.mp3");
    const std::string upper = Recording("X.WAV");
    Settings("0", destination.c_str(), "3");
    // Without an owner nothing is asked; the second "a.wav" of the run gets a name of its own.
    ASSERT_EQ(Run({wav, mp3, upper}), LPROCESS_COMPLETE);
    EXPECT_THAT(Outputs(), ElementsAre("X.wav", "a (2).wav", "a.wav"));
    for (const char* name : {"a.wav", "a (2).wav", "X.wav"})
        ExpectTheTone(destination + "/" + name);
    // A later run replaces what an earlier one wrote, as the dialog warns.
    const auto before = std::filesystem::last_write_time(destination + "/a.wav");
    // Setting the time back an hour makes the replacement visible even where file times are coarse
    // and both runs fall into the same tick. The second run has to write "a.wav" itself, since
    // names are only kept apart within one run.
    std::filesystem::last_write_time(destination + "/a.wav", before - std::chrono::hours(1));
    ASSERT_EQ(Run({wav}), LPROCESS_COMPLETE);
    EXPECT_GT(std::filesystem::last_write_time(destination + "/a.wav"), before - std::chrono::hours(1));
}

TEST_F(BackupTest, TheOverwriteQuestionsAnswerForAllWhenTheBoxIsTicked)
{
    std::vector<std::string> sources;
    for (const char* name : {"b.wav", "c.wav", "d.wav"})
        sources.push_back(Recording(name));
    Settings("0", destination.c_str(), "3");
    // Files with known text stand in the way of the three outputs, so each would raise a question,
    // and the text shows later whether a file was replaced.
    for (const char* name : {"b.wav", "c.wav", "d.wav"})
        WriteWholeFile(destination + "/" + name, "earlier");
    {
        AlertLog alerts;
        // "Omitir" with "Hacer esto para todo": asked once, nothing replaced.
        alerts.Answer(appkit::kAlertThirdButtonReturn, 1);
        EXPECT_EQ(Run(sources, window.hwndDlg), LPROCESS_COMPLETE);
        // Three files collide, yet there is one question: the ticked box applies the answer to c
        // and d as well. Skipping everything still counts as a completed run.
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.Lines()[0], "1 ¿Sobrescribir archivo?: La carpeta de destino ya tiene un archivo con el "
                                     "mismo nombre:\n\n    b.wav\n\n¿Sobrescribir este archivo? [Sobrescribir]"
                                     "[Cancelar][Omitir] {Hacer esto para todo off}");
        // Return keeps the file: the default is Cancelar.
        EXPECT_EQ(alerts.shown[0].DefaultButton(), "Cancelar");
    }
    for (const char* name : {"b.wav", "c.wav", "d.wav"})
        EXPECT_EQ(ReadWholeFile(destination + "/" + name), "earlier");
    {
        AlertLog alerts;
        // "Sobrescribir" once without the box, then with it: two questions, three outputs.
        alerts.Answer(appkit::kAlertFirstButtonReturn, 0);
        alerts.Answer(appkit::kAlertFirstButtonReturn, 1);
        // b is asked about and replaced, c is asked about with the box ticked, and d follows
        // without a question, which makes two alerts for three files.
        EXPECT_EQ(Run(sources, window.hwndDlg), LPROCESS_COMPLETE);
        EXPECT_EQ(alerts.shown.size(), 2u);
    }
    for (const char* name : {"b.wav", "c.wav", "d.wav"})
        ExpectTheTone(destination + "/" + name);
    {
        AlertLog alerts;
        // The second button is "Cancelar". Unlike "Omitir" it ends the whole run, and the result
        // is stopped instead of complete. The outputs of the block above are what raises the
        // question here.
        alerts.Answer(appkit::kAlertSecondButtonReturn);
        EXPECT_EQ(Run(sources, window.hwndDlg), LPROCESS_STOPPED);
    }
}

TEST_F(BackupTest, FourItemsReportIntoTheirSharesOfTheProgress)
{
    std::vector<std::string> sources;
    for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav"})
        sources.push_back(Recording(name));
    Settings("0", destination.c_str(), "3");
    ASSERT_EQ(Run(sources), LPROCESS_COMPLETE);
    // Each item: its copy into the first half of its quarter, its encoding into the second.
    for (double mark : {0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0})
        EXPECT_TRUE(Has(job.progress, mark)) << mark;
    // Progress must not run backwards. With the values sorted, checking the last one against 1.0
    // bounds all of them.
    EXPECT_TRUE(std::is_sorted(job.progress.begin(), job.progress.end()));
    EXPECT_LE(job.progress.back(), 1.0);

    // A disc: the files take the first half, the burner the second.
    job.progress.clear();
    Settings("1", nullptr, "3");
    ASSERT_EQ(Run(sources), LPROCESS_COMPLETE);
    // The shares of the folder run are halved: the first item's copy ends at 0.125 / 2 = 0.0625
    // and its encoding at 0.125, the second item's at 0.1875 and 0.25, and all files are done at
    // 0.5.
    for (double mark : {0.0625, 0.125, 0.1875, 0.25, 0.5})
        EXPECT_TRUE(Has(job.progress, mark)) << mark;
    for (double value : job.progress)
        EXPECT_LE(value, 1.0);
    EXPECT_THAT(job.statuses, testing::Contains("Esperando por Discora"));
}

TEST_F(BackupTest, ADiscBacksUpInAPrivateStagingFolderAndListsOnlyItsAudioFiles)
{
    const std::string plain = Recording("Memo.wav");
    // The burner's list holds one path per line, so a line break in a name would split it into two
    // paths that do not exist. The job leaves this recording out and still completes with the
    // other two.
    const std::string broken = Recording("Mal\nnombre.wav");
    const std::string upper = Recording("X.WAV");
    Settings("1", nullptr, "3");
    std::string listMode, folderMode;
    TraceCapture trace;
    // The staging, seen while the burner runs.
    ASSERT_EQ(Run({plain, broken, upper}, nullptr,
                  [&] {
                      // Runs on the helper thread of Run. The strings it fills are read only after
                      // Run has joined that thread, so they need no lock.
                      const std::string list = CompanionRuns(runs)[0].arguments[7];
                      struct stat info;
                      // lstat looks at the entry itself and not at what a link points to. If the
                      // entry is missing the string stays empty and the comparison below fails.
                      // Both sides are decimal there, 0600 reading as "384".
                      if (lstat(list.c_str(), &info) == 0)
                          listMode = std::to_string(info.st_mode & 0777);
                      if (lstat(std::filesystem::path(list).parent_path().c_str(), &info) == 0)
                          folderMode = std::to_string(info.st_mode & 0777);
                  }),
              LPROCESS_COMPLETE);
    EXPECT_EQ(listMode, std::to_string(0600));
    EXPECT_EQ(folderMode, std::to_string(0700));
    const std::vector<CompanionRun> burns = CompanionRuns(runs);
    ASSERT_EQ(burns.size(), 1u);
    const std::string list = burns[0].arguments[7];
    char cache[LSTR] = "";
    LFile::GetTempFolder(cache);
    // rfind with position 0 tests for a prefix. The added slash keeps out a sibling folder whose
    // name merely begins with that of the temporary folder.
    EXPECT_EQ(list.rfind(std::string(cache) + "/", 0), 0u) << list;
    const std::string temp = std::filesystem::path(list).parent_path().string();
    std::vector<std::string> lines = SplitLines(ReadWholeFile(CompanionStaged(runs, burns[0]) + "/iso.txt"));
    // The order of the audio files is left open, so they are sorted for the comparison. The last
    // line is kept out of the sort because the index page has to come at the end of the list.
    std::sort(lines.begin(), lines.end() - 1);
    EXPECT_THAT(lines, ElementsAre(temp + "/Memo.wav", temp + "/X.wav", temp + "/index.html"));
    EXPECT_TRUE(trace.Contains("a name with a line break is left out"));
    const std::string page = ReadWholeFile(CompanionStaged(runs, burns[0]) + "/index.html");
    EXPECT_THAT(page, HasSubstr("<a href=\"Memo.wav\">Memo</a>"));
    // "nombre" is the part after the line break in the omitted name, so not even half of that
    // recording may appear on the page.
    EXPECT_THAT(page, testing::Not(HasSubstr("nombre")));
    ExpectTheTone(CompanionStaged(runs, burns[0]) + "/Memo.wav");
    // Nothing of the run stays behind once the burner has left it.
    EXPECT_TRUE(Eventually([&] { return !PathExists(temp); }));
}

// ---- The dialog

namespace {

// Opens the real dialog and works its controls from inside its own loop. The settings are deleted
// before and after each test because the dialog fills its controls from them when it opens.
class BackupDialogTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        LUserSettingDeleteSection("Backup");
    }
    void TearDown() override
    {
        LUserSettingDeleteSection("Backup");
        WindowTest::TearDown();
    }

    // Opens the dialog and runs the work inside it; the dialog is cancelled after unless the
    // work closed it. The dialog's answer.
    bool Open(const std::function<void(LAudioFileBackup&)>& work)
    {
        LAudioFileBackup dialog;
        bool ran = false;
        // dialog.Open blocks until the dialog closes, so the work has to be queued beforehand and
        // runs from the loop inside Open. Pending events are handled first, so that the work meets
        // a dialog that has finished opening.
        cf::RunLoop::Post([&] {
            ui::RunPending();
            ran = true;
            work(dialog);
            // An accepted IDOK has closed the window already. Otherwise the dialog is cancelled
            // here, since Open would not return; this also happens after an ASSERT in the work,
            // which leaves just the work.
            if (dialog.IsWindowValid())
                dialog.Command(IDCANCEL, 0);
        });
        const bool result = dialog.Open(nullptr);
        // Without this check, a dialog that closed before the work ran would pass with none of the
        // expectations evaluated.
        EXPECT_TRUE(ran);
        return result;
    }
    static bool Enabled(LAudioFileBackup& d, int cid) { return LMacWindow::GetControlHandle(d.hwndDlg, cid)->IsEnabled(); }
    static std::string Text(LAudioFileBackup& d, int cid)
    {
        char text[LSTR] = "";
        return d.GetText(cid, text);
    }
};

} // namespace

TEST_F(BackupDialogTest, WithoutSettingsItOpensOnTheFolderWithWaveGsmAndAnEmptyFolderIsRefused)
{
    // Answers are used up in the order given: the first accepts the overwrite warning without
    // ticking its box, the second dismisses the message about the invalid folder.
    AlertLog alerts;
    alerts.Answer(appkit::kAlertFirstButtonReturn, 0);
    alerts.Answer(appkit::kAlertFirstButtonReturn);
    EXPECT_FALSE(Open([&](LAudioFileBackup& d) {
        EXPECT_TRUE(d.GetRadioCheck(IDC_BACKUP_FOLDER));
        EXPECT_FALSE(d.GetRadioCheck(IDC_BACKUP_DISC));
        EXPECT_EQ(Text(d, IDC_BACKUP_FOLDER_PATH), "");
        EXPECT_EQ(d.PDLGetCount(IDC_BACKUP_FORMAT), 4);
        // The position in the list is the number stored as "Compression", so 3 is both the
        // selection here and the value expected in the settings below.
        EXPECT_EQ(d.PDLGetCurSel(IDC_BACKUP_FORMAT), 3);
        char text[LSTR] = "";
        EXPECT_STREQ(d.PDLGetText(IDC_BACKUP_FORMAT, text), "WAV: (GSM 6.10) 4kb/seg");
        EXPECT_TRUE(Enabled(d, IDC_BACKUP_FOLDER_PATH));
        d.Command(IDOK, 0);
        // Handles what IDOK left pending, so that a close still waiting in the queue would be
        // noticed by the next check.
        ui::RunPending();
        EXPECT_TRUE(d.IsWindowValid());
    }));
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_THAT(alerts.Lines()[0], HasSubstr("Archivos serán sobrescritos: Cualquier copia de seguridad anterior será "
                                             "sobrescrita. ¿Desea continuar? [Copiar][No copiar] {No volver a mostrar "
                                             "esto. off}"));
    EXPECT_THAT(alerts.Lines()[1], HasSubstr("La carpeta seleccionada es inválida para la compresión"));
    // The format and the choice were stored; the folder was not.
    EXPECT_EQ(Setting("Compression"), "3");
    EXPECT_EQ(Setting("CompressCD"), "0");
    EXPECT_EQ(Setting("CompressFolder"), "");
}

TEST_F(BackupDialogTest, CompressCDSelectsTheRadioAndTheFolderControlsFollowIt)
{
    // Agrees with how the job reads the value: empty means the folder, and a number other than 0,
    // such as 7, means the disc. The stored folder is shown in both cases, but its controls are
    // enabled only for the folder.
    struct Case {
        const char* cd;
        bool disc;
    } const cases[] = {{"0", false}, {"1", true}, {"", false}, {"7", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cd);
        LUserSettingSetString("Backup", "CompressCD", c.cd);
        LUserSettingSetString("Backup", "CompressFolder", "/srv/copias");
        LUserSettingSetString("Backup", "Compression", "1");
        Open([&](LAudioFileBackup& d) {
            EXPECT_EQ(d.GetRadioCheck(IDC_BACKUP_DISC), c.disc);
            EXPECT_EQ(d.GetRadioCheck(IDC_BACKUP_FOLDER), !c.disc);
            EXPECT_EQ(Enabled(d, IDC_BACKUP_FOLDER_PATH), !c.disc);
            EXPECT_EQ(Enabled(d, IDC_BACKUP_BROWSE), !c.disc);
            EXPECT_EQ(Text(d, IDC_BACKUP_FOLDER_PATH), "/srv/copias");
            EXPECT_EQ(d.PDLGetCurSel(IDC_BACKUP_FORMAT), 1);
        });
    }
}

TEST_F(BackupDialogTest, RestoringTheDefaultsBringsTheWarningBackEvenWhenCancelled)
{
    // All three values differ from the defaults, so the test can tell a control that was reset
    // from one that already stood there, and a setting that was written from one left alone.
    LUserSettingSetString("Backup", "HideBackupMessage", "1");
    LUserSettingSetString("Backup", "CompressCD", "1");
    LUserSettingSetString("Backup", "Compression", "0");
    EXPECT_FALSE(Open([&](LAudioFileBackup& d) {
        d.Command(IDC_BACKUP_DEFAULTS, 0);
        EXPECT_TRUE(d.GetRadioCheck(IDC_BACKUP_FOLDER));
        EXPECT_FALSE(d.GetRadioCheck(IDC_BACKUP_DISC));
        EXPECT_TRUE(Enabled(d, IDC_BACKUP_FOLDER_PATH));
        EXPECT_EQ(d.PDLGetCurSel(IDC_BACKUP_FORMAT), 3);
    }));
    // This item is written by the defaults button itself and so survives the cancel, while the
    // changed radio and format were only on the screen.
    EXPECT_EQ(Setting("HideBackupMessage"), "0");
    // Only "Copiar" stores the rest.
    EXPECT_EQ(Setting("CompressCD"), "1");
    EXPECT_EQ(Setting("Compression"), "0");
}

TEST_F(BackupDialogTest, TheTickedBoxHidesTheWarningEvenWithNoCopiar)
{
    const std::string folder = MakeScratchFolder("copias");
    {
        AlertLog alerts;
        // The second button is "No copiar", with the box ticked. The dialog stays open and no
        // folder is stored, but the tick is remembered.
        alerts.Answer(appkit::kAlertSecondButtonReturn, 1);
        EXPECT_FALSE(Open([&](LAudioFileBackup& d) {
            d.SetText(IDC_BACKUP_FOLDER_PATH, folder.c_str());
            d.Command(IDOK, 0);
            ui::RunPending();
            EXPECT_TRUE(d.IsWindowValid());
        }));
        EXPECT_EQ(alerts.shown.size(), 1u);
    }
    EXPECT_EQ(Setting("HideBackupMessage"), "1");
    EXPECT_EQ(Setting("CompressFolder"), "");
    // No answer is queued because no alert may appear. The log is there to prove that the second
    // opening showed none.
    AlertLog none;
    EXPECT_TRUE(Open([&](LAudioFileBackup& d) {
        d.SetText(IDC_BACKUP_FOLDER_PATH, folder.c_str());
        d.Command(IDOK, 0);
    }));
    EXPECT_THAT(none.shown, IsEmpty());
    EXPECT_EQ(Setting("CompressFolder"), folder);
}

TEST_F(BackupDialogTest, ADiscStoresCompressCDAndLeavesTheFolderAsItWas)
{
    LUserSettingSetString("Backup", "CompressFolder", "/srv/copias");
    LUserSettingSetString("Backup", "HideBackupMessage", "1");
    EXPECT_TRUE(Open([&](LAudioFileBackup& d) {
        d.SetRadioCheck(IDC_BACKUP_FOLDER, false);
        d.SetRadioCheck(IDC_BACKUP_DISC, true);
        // An empty folder would be refused for a folder backup. With the disc chosen it is
        // accepted, and the blank field must not replace the stored path.
        d.SetText(IDC_BACKUP_FOLDER_PATH, "");
        d.PDLSetCurSel(IDC_BACKUP_FORMAT, 0);
        d.Command(IDOK, 0);
    }));
    EXPECT_EQ(Setting("CompressCD"), "1");
    EXPECT_EQ(Setting("Compression"), "0");
    EXPECT_EQ(Setting("CompressFolder"), "/srv/copias");
}

TEST_F(BackupDialogTest, TheFolderChooserStartsAtTheStoredFolderOrMusicAndFillsTheField)
{
    const std::string chosen = MakeScratchFolder("elegida");
    char music[LSTR] = "";
    LFile::GetUserMusicFolder(music);
    const std::string kept = MakeScratchFolder("guardada");
    // The first pass stores nothing useful and expects the chooser to start in the music folder;
    // the second stores an existing folder and expects to start there.
    for (const std::string& stored : {std::string(), kept}) {
        SCOPED_TRACE(stored);
        LUserSettingSetString("Backup", "CompressFolder", stored.c_str());
        OpenPanelLog panels;
        // The two replies match the two presses of the browse button below: the first picks a
        // folder, the second cancels.
        panels.Choose(chosen);
        panels.Cancel();
        Open([&](LAudioFileBackup& d) {
            d.Command(IDC_BACKUP_BROWSE, 0);
            EXPECT_EQ(Text(d, IDC_BACKUP_FOLDER_PATH), chosen);
            // Cancel in the chooser leaves the field as it is.
            d.Command(IDC_BACKUP_BROWSE, 0);
            EXPECT_EQ(Text(d, IDC_BACKUP_FOLDER_PATH), chosen);
        });
        ASSERT_EQ(panels.shown.size(), 2u);
        EXPECT_EQ(panels.shown[0].title, "Examinar por la carpeta de red o red local");
        EXPECT_TRUE(panels.shown[0].canChooseDirectories);
        EXPECT_EQ(panels.shown[0].directory, stored.empty() ? std::string(music) : stored);
        // Only "Copiar" stores the folder.
        EXPECT_EQ(Setting("CompressFolder"), stored);
    }
}

// MP3 needs the encoder: the distribution's library serves, nothing is fetched.
TEST_F(BackupDialogTest, MP3WithTheDistributionsEncoderIsAcceptedWithoutAFetch)
{
    const std::string folder = MakeScratchFolder("mp3");
    LUserSettingSetString("Backup", "HideBackupMessage", "1");
    TraceCapture trace;
    EXPECT_TRUE(Open([&](LAudioFileBackup& d) {
        d.SetText(IDC_BACKUP_FOLDER_PATH, folder.c_str());
        // Entry 2 is one of the two MP3 formats, so accepting it makes the dialog look for the
        // encoder.
        d.PDLSetCurSel(IDC_BACKUP_FORMAT, 2);
        d.Command(IDOK, 0);
    }));
    EXPECT_EQ(Setting("Compression"), "2");
    EXPECT_FALSE(trace.Contains("Instalación bajo demanda"));
}

// A copy of the encoder that nothing recorded counts as no component: MP3 is accepted with the
// distribution's encoder, else only after the component was fetched (here from local servers).
TEST_F(BackupDialogTest, MP3WithAnUnrecordedComponentFetchesItOnlyWithoutTheDistributionsEncoder)
{
    const std::string folder = MakeScratchFolder("mp3");
    LUserSettingSetString("Backup", "HideBackupMessage", "1");
    char components[LSTR];
    ASSERT_TRUE(LComponentGetFolder(components));
    const std::string component = std::string(components) + "/" LLAME_COMPONENT_KEY;
    ComponentServers servers;
    // The fetch in the second pass is served from this machine. Where the servers cannot listen
    // the test is skipped, not failed.
    if (!servers.Listening())
        GTEST_SKIP() << "component servers: " << servers.Why();
    servers.Serve(0, ComponentServers::LanguagePath());
    servers.ServeVersionFile("3.1");
    for (bool system : {true, false}) {
        SCOPED_TRACE(system ? "with the distribution's encoder" : "without it");
        // Each pass starts from a fresh component folder, since the second one installs a
        // component. LComponentGetFolder is called again because the copy below needs the folder
        // to exist.
        std::filesystem::remove_all(components);
        ASSERT_TRUE(LComponentGetFolder(components));
        // With the digests gone, the file copied next has no record. It is a working encoder all
        // the same, so the missing record and not a broken file is what the dialog has to react
        // to.
        LUserSettingDeleteSection("ComponentDigests");
        std::filesystem::copy_file(kDistributionLame, component);
        chmod(component.c_str(), 0755);
        // The argument is evaluated before the override takes effect, so the first pass keeps the
        // real library name. The second gets a name that does not exist, and the old value returns
        // at the end of each pass.
        ScopedOverride<const char*> library(gszLLameSystemLibrary,
                                            system ? gszLLameSystemLibrary : "libkelvaro-no-such-encoder.so.0");
        TraceCapture trace;
        EXPECT_TRUE(Open([&](LAudioFileBackup& d) {
            d.SetText(IDC_BACKUP_FOLDER_PATH, folder.c_str());
            d.PDLSetCurSel(IDC_BACKUP_FORMAT, 2);
            d.Command(IDOK, 0);
        }));
        EXPECT_EQ(trace.Contains("LProcessDownloadAndInstallComponent&) \"mp3codecx64\""), !system);
        char reason[LSTR];
        // The unrecorded copy passes this check only after the fetch has replaced and recorded it.
        // With the distribution's encoder present it is left alone and keeps failing the check.
        EXPECT_EQ(LComponentIsTrusted(LLAME_COMPONENT_KEY, component.c_str(), reason, sizeof(reason)), !system);
        LLameDLLMP3Encoder encoder;
        // Created while the override is still active, so in the second pass the encoder has to
        // come from the fetched component.
        EXPECT_TRUE(encoder.IsUsable());
    }
    std::filesystem::remove_all(components);
}

// In the program's font every text of the dialog shows whole, in this desktop's words.
TEST_F(BackupDialogTest, DISABLED_EveryTextShowsWholeInThisDesktopsWords)
{
    Open([&](LAudioFileBackup& d) {
        // Layout is measured only once the window is on the screen. A failed ASSERT leaves the
        // lambda, and Open then cancels the dialog.
        ASSERT_TRUE(ui::WaitExposed(*d.wndw));
        EXPECT_THAT(ui::TextsCut(*d.hwndDlg), testing::IsEmpty());
        EXPECT_THAT(ui::TextsNamingAnotherDesktop(*d.hwndDlg), testing::IsEmpty());
        // The cast gives null if the control is missing or of another type, and the ASSERT stops
        // before the title is read.
        auto* group = dynamic_cast<appkit::Box*>(LMacWindow::GetControlHandle(d.hwndDlg, IDC_BACKUP_GROUP));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->Title(), "Comprimir y copiar los archivos seleccionados a:");
    });
}

// Runs the test above once at each scale. GoogleTest leaves out DISABLED_ tests by default, so it
// depends on this call, and because the name is passed as text, renaming that test means changing
// it here too.
TEST(BackupDialogScreens, EveryTextShowsWholeAtScaleOneAndTwo)
{
    ExpectPassesOnScreen("BackupDialogTest.DISABLED_EveryTextShowsWholeInThisDesktopsWords", "one-1440x900-1x");
    ExpectPassesOnScreen("BackupDialogTest.DISABLED_EveryTextShowsWholeInThisDesktopsWords", "one-1440x900-2x");
}
