// The player over a real sound server that the test starts: a tone whose level steps down by
// 20 dB and back is played to the "Speakers" null sink, recorded from its monitor with parec,
// and the recording's level envelope is compared with the source's; a tone written directly
// piece by piece, as the engine's play-through writes, is heard whole.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/mac/lsoundplayer.h"
#include "platform/corefoundation/runloop.h"
#include "support/nullaudio.h"
#include "support/pulsedaemon.h"
#include "support/scratchfiles.h"
#include "support/waithelpers.h"

using cf::RunLoop;

namespace {

constexpr int kRate = 44100;
constexpr int kSegment = kRate * 2 / 5; // 400 ms
constexpr sample_t kLoud = 0x40000;

// A 441 Hz sine on both channels: loud, 20 dB lower, loud again.
class EnvelopeSource : public LGeneratedSourceBase {
public:
    EnvelopeSource() : LGeneratedSourceBase(kRate, 2, 3 * kSegment) { Peak = kLoud; }
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        for (samplecount_t f = 0; f < frames; f++, position++) {
            sample_t s = At(position);
            *buffer++ = s;
            *buffer++ = s;
        }
    }
    static sample_t At(sampleposition_t n)
    {
        double amplitude = (n / kSegment) == 1 ? kLoud / 10.0 : kLoud;
        return sample_t(std::lround(amplitude * std::sin(2 * M_PI * 441.0 * double(n) / kRate)));
    }
};

class StopListener : public LSoundPlayerNotify {
public:
    void spntfPlay(long) override { plays++; }
    void spntfStop(long) override { stops++; }
    int plays = 0;
    int stops = 0;
};

// The level in dB (of 16-bit full scale) of each 20 ms window from the first frame on.
std::vector<double> Envelope(const std::vector<double>& samples, size_t first)
{
    const size_t window = kRate / 50;
    std::vector<double> levels;
    for (size_t at = first; at + window <= samples.size(); at += window) {
        double sum = 0;
        for (size_t i = at; i < at + window; i++)
            sum += samples[i] * samples[i];
        double rms = std::sqrt(sum / window);
        levels.push_back(rms > 0 ? 20 * std::log10(rms / 32768.0) : -200);
    }
    return levels;
}

size_t Onset(const std::vector<double>& samples)
{
    for (size_t i = 0; i < samples.size(); i++)
        if (std::fabs(samples[i]) > 100)
            return i;
    return samples.size();
}

// The left channel of what the speakers' monitor carries, recorded by parec from Start (which
// returns once it writes) to Finish (which lets the monitor's last pieces reach the file first).
class MonitorRecording {
public:
    explicit MonitorRecording(PulseDaemon& d) : daemon(d) {}

    bool Start()
    {
        path = MakeScratchFolder("player") + "/monitor.raw";
        // A silent player keeps the sink running, so the monitor carries sound from before the tone.
        if (daemon.Spawn({"pacat", "-d", "speakers", "--raw", "--format=s16le", "--rate=44100", "--channels=2"}) <= 0)
            return false;
        if (!Eventually([&] {
                std::string out;
                return daemon.Run({"pactl", "list", "short", "sink-inputs"}, out) && !out.empty();
            }))
            return false;
        parec = daemon.Spawn({"parec", "-d", "speakers.monitor", "--raw", "--format=s16le", "--rate=44100",
                              "--channels=2", "--latency-msec=20", path});
        return parec > 0 && Eventually([&] { return FileSize() >= 4 * kRate / 10; });
    }

    bool Finish(std::vector<double>& left)
    {
        const std::streamoff before = FileSize();
        if (!Eventually([&] { return FileSize() >= before + 4 * kRate / 2; }))
            return false;
        kill(parec, SIGINT);
        waitpid(parec, nullptr, 0);
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        left.clear();
        for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
            int16_t sample;
            memcpy(&sample, &bytes[i], 2);
            left.push_back(sample);
        }
        return true;
    }

private:
    std::streamoff FileSize()
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        return in ? std::streamoff(in.tellg()) : std::streamoff(0);
    }

    PulseDaemon& daemon;
    std::string path;
    pid_t parec = -1;
};

// The samples from the onset on, without the gaps a machine too busy to feed the server in
// time leaves (the server plays silence meanwhile, and the tone goes on after it): runs of
// exact zeros, which the tone itself never has.
std::vector<double> WithoutGaps(const std::vector<double>& recorded)
{
    std::vector<double> tone;
    for (size_t i = Onset(recorded); i < recorded.size();) {
        size_t run = 0;
        while (i + run < recorded.size() && recorded[i + run] == 0)
            run++;
        if (run >= 4) {
            i += run;
            continue;
        }
        tone.push_back(recorded[i]);
        i++;
    }
    return tone;
}

size_t ThreadsOfThisProcess()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        count++;
    return count;
}

class PlayerPulseTest : public testing::Test {
protected:
    PulseDaemon daemon;
    std::optional<ScopedAudioSystem> audio;

    int SpeakersIndex()
    {
        for (int i = 1; i <= LSoundPlayDevice::GetListDeviceCount(); i++) {
            char name[LSTR];
            LSoundPlayDevice::GetListDeviceName(i, name);
            if (std::string(name).find("Speakers") != std::string::npos)
                return i;
        }
        return 0;
    }

    void SetUp() override
    {
        ASSERT_TRUE(RunLoop::Prepare());
        if (!daemon.Start({"module-null-sink sink_name=speakers rate=44100 channels=2 "
                           "sink_properties='device.description=Speakers device.bus=pci'"}))
            GTEST_SKIP() << "pulseaudio cannot start here: " << daemon.Why();
        audio.emplace(ca::MakePulseAudioHardware());
    }
    void TearDown() override
    {
        audio.reset();
        daemon.Stop();
    }
};

} // namespace

TEST_F(PlayerPulseTest, AToneOnTheSpeakersSinkIsRecordedWithTheSourcesLevelEnvelope)
{
    // The tone starts once the recorder is writing.
    MonitorRecording monitor(daemon);
    ASSERT_TRUE(monitor.Start());
    const int index = SpeakersIndex();
    ASSERT_GT(index, 0);

    StopListener listener;
    {
        LSoundPlayerTemplate<LSoundPlayerLLCA> player;
        player.pNotify = &listener;
        player.player.SetDevice(LSoundPlayDevice(index));
        LSoundSource source(new EnvelopeSource);
        ASSERT_TRUE(player.Start(source, 0));
        ASSERT_TRUE(RunLoop::RunUntil([&] { return listener.stops > 0; }, 30000));
    }
    EXPECT_EQ(listener.plays, 1);
    std::vector<double> recorded, expected;
    ASSERT_TRUE(monitor.Finish(recorded));
    // The source in 16 bits (the pipeline's 20-bit samples carry 16-bit audio shifted by 4).
    for (sampleposition_t n = 0; n < 3 * kSegment; n++)
        expected.push_back(EnvelopeSource::At(n) / 16.0);

    ASSERT_LT(Onset(recorded), recorded.size()) << "nothing was heard on the monitor";
    // Gaps a busy machine (a sanitizer build, say) leaves are taken out before the envelopes
    // are compared.
    std::vector<double> tone = WithoutGaps(recorded);
    std::vector<double> heard = Envelope(tone, 0);
    // Nothing but the tone was played.
    double after = 0;
    for (size_t i = 3 * kSegment + kRate / 100; i < tone.size(); i++)
        after = std::max(after, std::fabs(tone[i]));
    EXPECT_LT(after, 100);
    std::vector<double> wanted = Envelope(expected, Onset(expected));
    // Windows at the level steps, and the last 200 ms, are left out; a glitch or two may show.
    const size_t perSegment = kSegment / (kRate / 50);
    size_t compared = 0, off = 0;
    std::string offWindows;
    for (size_t w = 0; w + 10 < wanted.size(); w++) {
        if (w % perSegment == 0 || w % perSegment == perSegment - 1)
            continue;
        ASSERT_LT(w, heard.size());
        compared++;
        if (std::fabs(heard[w] - wanted[w]) > 1.0) {
            off++;
            offWindows += " " + std::to_string(w) + ":" + std::to_string(heard[w]) + "/" + std::to_string(wanted[w]);
        }
    }
    EXPECT_GT(compared, 40u);
    EXPECT_LE(off, 3u) << "windows off (heard/wanted dB):" << offWindows;
    // The quiet part is quiet: 20 dB below the loud ones.
    EXPECT_NEAR(heard[perSegment / 2] - heard[perSegment + perSegment / 2], 20, 1);
}

// Frames written directly, in 20 ms pieces each when it is due (as the engine writes the stream
// it plays through), or all at once and then only handed over (ServiceDirect) every 20 ms, as
// the engine does while its device is behind and nothing new comes.
TEST_F(PlayerPulseTest, FramesWrittenDirectlyAreHeardWholeWithNoThreadOfTheUnitsOwn)
{
    const int index = SpeakersIndex();
    ASSERT_GT(index, 0);
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "written at once, handed over later" : "written piece by piece");
        MonitorRecording monitor(daemon);
        ASSERT_TRUE(monitor.Start());

        // 1.2 s of the envelope's loud tone.
        constexpr samplecount_t kPiece = kRate / 50;
        constexpr int kPieces = 60;
        std::vector<sample_t> tone(size_t(kPiece) * kPieces * 2);
        for (samplecount_t f = 0; f < kPiece * kPieces; f++)
            tone[2 * f] = tone[2 * f + 1] = EnvelopeSource::At(f % kSegment);
        StopListener listener;
        size_t threadsBefore = 0, threadsMost = 0;
        samplecount_t written = 0;
        {
            LSoundPlayerTemplate<LSoundPlayerLLCA> player;
            player.pNotify = &listener;
            player.player.SetDevice(LSoundPlayDevice(index));
            threadsBefore = ThreadsOfThisProcess();
            ASSERT_TRUE(player.StartDirect(kRate, 2, tone.data(), kPiece));
            written += kPiece;
            threadsMost = ThreadsOfThisProcess();
            if (atOnce)
                written += player.WriteDirect(tone.data() + 2 * kPiece, kPiece * (kPieces - 1));
            const auto start = std::chrono::steady_clock::now();
            for (int p = 1; p < kPieces; p++) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * p));
                if (atOnce)
                    player.player.ServiceDirect();
                else
                    written += player.WriteDirect(tone.data() + 2 * kPiece * p, kPiece);
                threadsMost = std::max(threadsMost, ThreadsOfThisProcess());
            }
            // What the server holds plays out before the player stops (stopping drops it); what
            // the ring still holds is handed over meanwhile.
            for (int p = 0; p < 20; p++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                player.player.ServiceDirect();
            }
            player.Stop();
        }
        EXPECT_EQ(listener.plays, 1);
        EXPECT_EQ(written, kPiece * kPieces);
        // The frames go to the device on the writing thread: the unit runs no thread of its own.
        EXPECT_EQ(threadsMost, threadsBefore);

        std::vector<double> recorded;
        ASSERT_TRUE(monitor.Finish(recorded));
        ASSERT_LT(Onset(recorded), recorded.size()) << "nothing was heard on the monitor";
        // Every frame written was heard, once, and nothing but the tone came after it (the gaps
        // a busy machine leaves aside). The server's monitor misses about the first 20 ms of
        // any new stream on a running sink (pacat's too), so the first piece may be missing.
        const std::vector<double> heard = WithoutGaps(recorded);
        size_t lastLoud = 0;
        for (size_t i = 0; i < heard.size(); i++)
            if (std::fabs(heard[i]) > 100)
                lastLoud = i;
        EXPECT_GE(double(lastLoud + 1), double(written - kPiece) - kRate / 100.0);
        EXPECT_LE(double(lastLoud + 1), double(written) + kRate / 100.0);
    }
}
