// The engine's recording file on disk: a full disk ends the recording with one message, a folder
// removed while recording gets the whole recording back, and a recorder killed at any moment
// leaves a file that reads as nearly all it holds and is repaired whole at the next start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "ctengine.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/llog.h"
#include "kitbase/mac/lusersettings.h"
#include "mac/lwindowtestsupport.h"
#include "platform/corefoundation/runloop.h"
#include "startup.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/ctengineprobe.h"
#include "support/outputpump.h"
#include "support/scopedtmpfs.h"
#include "support/scratchfiles.h"
#include "support/testclock.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"
#include "enginerig.h"
#include "lvadframe.h"

using testing::HasSubstr;

namespace {

// Frames libsndfile finds in a file; -1 when it refuses it.
int64_t SndfileFrames(const std::string& path)
{
    PcmAudio audio;
    return ReadPcmWav(path, audio) ? (int64_t)audio.Frames() : -1;
}

// Frames sox decodes from a 16-bit stereo file; -1 when it fails.
int64_t SoxFrames(const std::string& path)
{
    const std::string raw = MakeScratchFolder("sox") + "/out.raw";
    ChildResult r = RunProgram({"sox", path, "-t", "raw", "-b", "16", "-c", "2", raw});
    if (r.ExitCode() != 0)
        return -1;
    return (int64_t)ReadWholeFile(raw).size() / 4;
}

// Whole 16-bit stereo frames a recording holds after its 46-byte header.
int64_t FramesOnDisk(const std::string& path)
{
    const uint64_t size = LFile::GetFileSizeBytes64(path.c_str());
    return size > 46 ? int64_t((size - 46) / 4) : 0;
}

// What the driver sends for count blocks.
std::vector<int16_t> Sent(int count)
{
    std::vector<int16_t> samples;
    for (int k = 0; k < count; k++)
        for (float v : SineBlock(k))
            samples.push_back(DriverSample(v));
    return samples;
}

// The file holds the first frames of what the driver sent, nothing else.
void ExpectTheStreamsStart(const std::string& path, size_t frames, int blocksSent)
{
    PcmAudio wav;
    ASSERT_TRUE(ReadPcmWav(path, wav));
    ASSERT_EQ(wav.Frames(), frames);
    const std::vector<int16_t> sent = Sent(blocksSent);
    ASSERT_LE(wav.samples.size(), sent.size());
    for (size_t i = 0; i < wav.samples.size(); i++)
        ASSERT_EQ(wav.samples[i], sent[i]) << i;
}

std::string ActivityLog()
{
    return ReadWholeFile(gLLog.szFilePath);
}

class EngineFileTest : public WindowTest, public EngineRig {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(SetUpRig());
    }
    void TearDown() override
    {
        TearDownRig();
        WindowTest::TearDown();
    }
};

} // namespace

// The recordings folder on a full disk: the file ends with what reached the disk, recording mode
// goes off with one message that names the folder and the space left, and nothing is opened
// again until the user starts again.
TEST_F(EngineFileTest, AFullDiskEndsTheRecordingWithOneMessageNamingTheFolder)
{
    ScopedTmpfs disk(recordings, 256 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    // Files are named by the second they begin: the clock moves when the test says.
    TestClock clock;
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    TraceCapture trace;
    ASSERT_TRUE(EngineRig::Connect(engine, window.hwndDlg)) << trace.Text();
    engine.Record();
    OutputPump pump(*hw, CTEngineProbe::Player(engine));
    // 4 s of audio; the disk holds less than 1.5 s.
    const int kBlocks = 200;
    ASSERT_TRUE(PlayBlocks(engine, kBlocks)) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
    EXPECT_EQ(engine.GetState(), CTSTATE_STOPPED);

    ASSERT_EQ(window.Count(CTMSG_OUTPUTFILEFAILED), 1) << trace.Text();
    EXPECT_EQ(window.Count(CTMSG_NEWOUTPUTFILE), 1);
    std::string text;
    for (const EngineMessage& m : window.messages)
        if (m.id == CTMSG_OUTPUTFILEFAILED) {
            text = m.text;
            EXPECT_EQ(m.second, 1) << "recording mode ended with it";
        }
    struct statvfs st;
    ASSERT_EQ(statvfs(recordings.c_str(), &st), 0);
    char space[LSTR];
    LFile::GetSizeFormattedBytes(space, (uint64_t)st.f_bavail * st.f_frsize);
    EXPECT_EQ(text, "¡Disco lleno! No se pudo grabar en la carpeta " + recordings + " (quedan " + space +
                        " libres). Libere espacio y vuelva a iniciar la grabación.");
    // The failure is said once in the trace too, as the disk's and not the program's.
    EXPECT_EQ(trace.Count("LSNKPCMFile::Write  Write failed: No space left on device"), 1) << trace.Text();
    EXPECT_THAT(trace.ErrorLines(), testing::ElementsAre()) << trace.Text();

    // The one file says what it holds, and holds the stream without a gap.
    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 1u);
    const std::string path = recordings + "/" + files[0];
    const int64_t held = FramesOnDisk(path);
    EXPECT_GT(held, 44100 / 2);
    EXPECT_EQ(SndfileFrames(path), held);
    ExpectTheStreamsStart(path, (size_t)held, kBlocks);

    // The user starts again (a second later): one more try, one more message, recording off
    // again, and the first file as it was.
    clock.AdvanceMs(2000);
    engine.Record();
    ASSERT_TRUE(PlayBlocks(engine, 20)) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 2; })) << trace.Text();
    EXPECT_EQ(window.Count(CTMSG_OUTPUTFILEFAILED), 2);
    EXPECT_EQ(engine.GetState(), CTSTATE_STOPPED);
    engine.Disconnect();
    EXPECT_EQ(SndfileFrames(path), held);
}

namespace {

struct VanishedCase {
    const char* name;
    // Removed (the file has no name left) or moved away (it keeps the moved one).
    bool removed;
    // Found by the check every few seconds while recording, or only at the stop.
    bool whileRecording;
    const char* traced;
};

class EngineVanishedFolderTest : public EngineFileTest, public testing::WithParamInterface<VanishedCase> {};

} // namespace

TEST_P(EngineVanishedFolderTest, TheWholeRecordingIsBackInTheFolderMadeAgain)
{
    const VanishedCase c = GetParam();
    ASSERT_TRUE(driver.Load());
    // The library's clock stands still unless moved: the checks every few seconds come when the
    // test says.
    TestClock clock;
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    window.onMessage = [&](const EngineMessage& m) {
        if (m.id == CTMSG_STREAMSTOPPED)
            engine.Stop();
    };
    TraceCapture trace;
    ASSERT_TRUE(EngineRig::Connect(engine, window.hwndDlg)) << trace.Text();
    engine.Record();
    OutputPump pump(*hw, CTEngineProbe::Player(engine));
    const std::string moved = recordings + ".moved";
    const int kBlocks = 100;
    ASSERT_TRUE(PlayBlocks(engine, kBlocks, -1.0f, false, [&](int k) {
        if (k == 40) {
            // The engine has the file open (its passes come every 20 ms, the blocks faster).
            ASSERT_TRUE(Eventually([&] { return engine.GetRecordedFrames() > 0; }));
            ASSERT_EQ(FolderFiles(recordings).size(), 1u);
            if (c.removed)
                ASSERT_TRUE(LFile::DeleteFolderTree(recordings.c_str()));
            else
                ASSERT_EQ(rename(recordings.c_str(), moved.c_str()), 0);
            if (c.whileRecording)
                clock.AdvanceMs(3000);
        }
        // (A long wait here would stop the stream: only the expected line is waited for.)
        if (k == 70 && c.whileRecording) {
            EXPECT_TRUE(Eventually([&] { return trace.Contains(c.traced); }, 5)) << trace.Text();
        } else if (k == 70) {
            EXPECT_FALSE(trace.Contains(c.traced)) << trace.Text();
        }
    })) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; }));
    engine.Disconnect();
    ui::RunPending();
    EXPECT_EQ(trace.Count(c.traced), 1) << trace.Text();

    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 1u);
    const std::string path = recordings + "/" + files[0];
    ExpectTheStreamsStart(path, size_t(kBlocks) * LVAD_FRAMES_PER_PACKET, kBlocks);
    EXPECT_THAT(ActivityLog(),
                HasSubstr("La carpeta de grabaciones desapareció durante la grabación. Se volvió a crear y la grabación "
                          "sigue en: " +
                          path));
    if (!c.removed) {
        // The moved folder keeps its name for the same file.
        struct stat a, b;
        ASSERT_EQ(stat(path.c_str(), &a), 0);
        ASSERT_EQ(stat((moved + "/" + files[0]).c_str(), &b), 0);
        EXPECT_EQ(a.st_ino, b.st_ino);
        LFile::DeleteFolderTree(moved.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Folder, EngineVanishedFolderTest,
                         testing::Values(VanishedCase{"RemovedFoundWhileRecording", true, true,
                                                      "copied from the open file"},
                                         VanishedCase{"MovedFoundAtTheStop", false, false, "linked again"}),
                         [](const testing::TestParamInfo<VanishedCase>& param) {
                             return std::string(param.param.name);
                         });

// The recorder killed below: records the driver's stream into the folder it is given until it is
// killed, saying after each block how far it got.
TEST_F(EngineFileTest, DISABLED_RecordsUntilKilled)
{
    if (!IsTestChild())
        GTEST_SKIP() << "run by ARecorderKilledAtAnyMomentLeavesFilesThatReadNearlyWhole";
    const char* into = getenv("KELVARO_TEST_RECORDINGS");
    ASSERT_TRUE(into && LUserSettingSetString("Settings", "RecordingsFolder", into));
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    ASSERT_TRUE(EngineRig::Connect(engine, window.hwndDlg));
    engine.Record();
    OutputPump pump(*hw, CTEngineProbe::Player(engine));
    driver.Play(true);
    const uint64_t before = CTEngineProbe::Reader(engine).GetSamplesReceived();
    for (int k = 0; k < 60 * 50; k++) {
        std::vector<float> block = SineBlock(k);
        driver.Feed(block.data(), LVAD_FRAMES_PER_PACKET);
        driver.AdvanceMs(20);
        const uint64_t expected = before + uint64_t(k) * LVAD_FRAMES_PER_PACKET * 2;
        ASSERT_TRUE(Eventually([&] { return CTEngineProbe::Reader(engine).GetSamplesReceived() >= expected; }));
        // The engine keeps up with the stream as it would in real time.
        ASSERT_TRUE(Eventually([&] { return engine.GetRecordedFrames() >= int64_t(k - 4) * LVAD_FRAMES_PER_PACKET; }));
        fprintf(stderr, "recorded block %d\n", k);
    }
}

// A recorder killed at a few moments: each file reads (libsndfile, sox) as all but a few seconds
// of what it holds, and exactly what it holds once the next start has repaired it.
TEST_F(EngineFileTest, ARecorderKilledAtAnyMomentLeavesFilesThatReadNearlyWhole)
{
    const bool sox = RunProgram({"sox", "--version"}).ExitCode() == 0;
    for (int moment : {25, 140, 333}) {
        SCOPED_TRACE("killed after block " + std::to_string(moment));
        const std::string into = MakeScratchFolder("killed");
        {
            std::unique_ptr<RunningProgram> child =
                StartTestInChild("EngineFileTest.DISABLED_RecordsUntilKilled", {{"KELVARO_TEST_RECORDINGS", into}});
            ASSERT_TRUE(child && child->Started());
            ASSERT_TRUE(child->WaitForText("recorded block " + std::to_string(moment) + "\n")) << child->StderrText();
            ASSERT_TRUE(child->Signal(SIGKILL));
            child->Wait();
        }
        std::vector<std::string> files = FolderFiles(into);
        ASSERT_EQ(files.size(), 1u);
        const std::string path = into + "/" + files[0];
        const int64_t held = FramesOnDisk(path);
        EXPECT_GE(held, int64_t(moment - 4) * LVAD_FRAMES_PER_PACKET);
        const int64_t read = SndfileFrames(path);
        EXPECT_LE(read, held);
        EXPECT_GE(read, held - 5 * 44100);
        if (sox) {
            EXPECT_EQ(SoxFrames(path), read);
        }

        // The next start.
        ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingsFolder", into.c_str()));
        TraceCapture trace;
        EXPECT_EQ(StartUpRepairRecordings(), 1);
        EXPECT_EQ(SndfileFrames(path), held);
        if (sox) {
            EXPECT_EQ(SoxFrames(path), held);
        }
        // The child may have fed a few blocks more before the kill came: the file is the start of
        // the stream, however far it got.
        ExpectTheStreamsStart(path, (size_t)held, int(held / LVAD_FRAMES_PER_PACKET) + 1);
        EXPECT_THAT(ActivityLog(), HasSubstr("Se reparó una grabación que quedó abierta al cerrarse Kelvaro "
                                             "inesperadamente"));
        EXPECT_THAT(ActivityLog(), HasSubstr(path));
        EXPECT_TRUE(trace.Contains("StartUpRepairRecordings " + path + " repaired")) << trace.Text();
        // A second start finds nothing to repair.
        EXPECT_EQ(StartUpRepairRecordings(), 0);
    }
}

// The texts of a failed recording file, by the system's error.
TEST(EngineFailureText, SaysWhyInTheUsersWords)
{
    const uint64_t left = 12 * 1024;
    struct Case {
        int error;
        bool opening;
        bool spaceKnown;
        const char* text;
    } cases[] = {
        {ENOSPC, false, true,
         "¡Disco lleno! No se pudo grabar en la carpeta /m/K (quedan 12 KB libres). Libere espacio y vuelva a iniciar "
         "la grabación."},
        {EDQUOT, true, true,
         "¡Disco lleno! No se pudo grabar en la carpeta /m/K (quedan 12 KB libres). Libere espacio y vuelva a iniciar "
         "la grabación."},
        {ENOSPC, true, false,
         "¡Disco lleno! No se pudo grabar en la carpeta /m/K. Libere espacio y vuelva a iniciar la grabación."},
        {EACCES, true, true, "¡No se pudo crear el archivo de salida! Verifique los permisos del directorio."},
        {EACCES, false, true, "¡No se pudo escribir el archivo de salida! Verifique los permisos del directorio."},
        {EROFS, true, true,
         "¡No se pudo crear el archivo de salida! La carpeta /m/K está en un disco de solo lectura. Elija otra carpeta "
         "de grabaciones en Preferencias."},
        {EROFS, false, true,
         "¡No se pudo escribir el archivo de salida! La carpeta /m/K está en un disco de solo lectura. Elija otra "
         "carpeta de grabaciones en Preferencias."},
        {EIO, false, true,
         "¡No se pudo escribir el archivo de salida! El disco de la carpeta /m/K no responde o ya no está conectado."},
        {ENOTCONN, true, true,
         "¡No se pudo crear el archivo de salida! El disco de la carpeta /m/K no responde o ya no está conectado."},
        {EINVAL, false, true, "¡No se pudo escribir el archivo de salida en la carpeta /m/K! (error del sistema 22)"},
        {ENOENT, true, true, "¡No se pudo crear el archivo de salida en la carpeta /m/K! (error del sistema 2)"},
        {0, true, true, "¡No se pudo crear el archivo de salida! Verifique los permisos del directorio."},
        {0, false, true, "¡No se pudo escribir el archivo de salida!"},
    };
    for (const Case& c : cases) {
        char text[2 * LSTR];
        CTEngineFailureText(text, sizeof text, c.error, c.opening, "/m/K", c.spaceKnown ? &left : nullptr);
        EXPECT_STREQ(text, c.text) << c.error << " " << c.opening;
    }
}

// Two recordings begun within one second: the later one gets a number after the time instead
// of writing over the first.
TEST(EngineRecordingName, ARecordingNeverTakesTheNameOfAnExistingFile)
{
    const std::string folder = MakeScratchFolder("names");
    struct Case {
        std::vector<std::string> existing;
        std::string expected;
    } cases[] = {
        {{}, "2026-12-15 101500.wav"},
        {{"2026-12-15 101500.wav"}, "2026-12-15 101500 (2).wav"},
        {{"2026-12-15 101500.wav", "2026-12-15 101500 (2).wav"}, "2026-12-15 101500 (3).wav"},
        {{"2026-12-15 101500.mp3"}, "2026-12-15 101500.wav"},
    };
    for (const Case& c : cases) {
        const std::string sub = MakeScratchFolder("names");
        for (const std::string& name : c.existing)
            WriteWholeFile(sub + "/" + name, "x");
        char path[LSTR];
        CTEngine::FreeRecordingPath(path, sub.c_str(), "2026-12-15 101500", ".wav");
        EXPECT_EQ(std::string(path), sub + "/" + c.expected);
    }
}
