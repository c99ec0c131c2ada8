// The player over a real sound server that the test starts: a tone whose level steps down by
// 20 dB and back is played to the "Speakers" null sink, recorded from its monitor with parec,
// and the recording's level envelope is compared with the source's.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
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

class PlayerPulseTest : public testing::Test {
protected:
    PulseDaemon daemon;
    std::optional<ScopedAudioSystem> audio;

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
    std::string recording = MakeScratchFolder("player") + "/monitor.raw";
    // A silent player keeps the sink running, so the monitor carries sound from before the tone.
    ASSERT_GT(daemon.Spawn({"pacat", "-d", "speakers", "--raw", "--format=s16le", "--rate=44100", "--channels=2"}), 0);
    ASSERT_TRUE(Eventually([&] {
        std::string out;
        return daemon.Run({"pactl", "list", "short", "sink-inputs"}, out) && !out.empty();
    }));
    pid_t parec = daemon.Spawn({"parec", "-d", "speakers.monitor", "--raw", "--format=s16le", "--rate=44100",
                                "--channels=2", "--latency-msec=20", recording});
    ASSERT_GT(parec, 0);
    // The tone starts once the recorder is writing.
    auto fileSize = [&] {
        std::ifstream in(recording, std::ios::binary | std::ios::ate);
        return in ? std::streamoff(in.tellg()) : std::streamoff(0);
    };
    ASSERT_TRUE(Eventually([&] { return fileSize() >= 4 * kRate / 10; }));

    int index = 0;
    for (int i = 1; i <= LSoundPlayDevice::GetListDeviceCount() && !index; i++) {
        char name[LSTR];
        LSoundPlayDevice::GetListDeviceName(i, name);
        if (std::string(name).find("Speakers") != std::string::npos)
            index = i;
    }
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
    // Let the monitor's last pieces reach the file, then end the recorder.
    const std::streamoff before = fileSize();
    ASSERT_TRUE(Eventually([&] { return fileSize() >= before + 4 * kRate / 2; }));
    kill(parec, SIGINT);
    waitpid(parec, nullptr, 0);

    std::vector<char> bytes;
    {
        std::ifstream again(recording, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>());
    }
    std::vector<double> recorded, expected;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        int16_t left;
        memcpy(&left, &bytes[i], 2);
        recorded.push_back(left);
    }
    // The source in 16 bits (the pipeline's 20-bit samples carry 16-bit audio shifted by 4).
    for (sampleposition_t n = 0; n < 3 * kSegment; n++)
        expected.push_back(EnvelopeSource::At(n) / 16.0);

    size_t onset = Onset(recorded);
    ASSERT_LT(onset, recorded.size()) << "nothing was heard on the monitor";
    // A machine too busy to feed the server in time (a sanitizer build, say) makes it play
    // silence meanwhile, and the tone goes on after it: such gaps (runs of exact zeros, which
    // the tone itself never has) are taken out before the envelopes are compared.
    std::vector<double> tone;
    for (size_t i = onset; i < recorded.size();) {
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
