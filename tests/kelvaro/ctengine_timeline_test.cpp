// The stream and the microphone on one timeline: the recording is as long as the stream, the
// microphone is mixed in where it was recorded whatever the order the two arrive in, and two
// full-scale inputs stay under full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "ctengine.h"
#include "cttimeline.h"
#include "enginerig.h"
#include "kitbase/mac/lusersettings.h"
#include "lvadframe.h"
#include "platform/coreaudio/nullinputunit.h"
#include "platform/corefoundation/runloop.h"
#include "support/audiofiles.h"
#include "support/ctengineprobe.h"
#include "support/nullaudio.h"
#include "support/outputpump.h"
#include "support/testclock.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

using namespace ca;

TEST(Timeline, DecidesWhatEachPassTakes)
{
    // At 44,100 Hz with a buffer of a second: the stream waits half of it, 22,050 frames, for the
    // microphone, and the microphone as long for the stream.
    struct Step {
        samplecount_t stream, mic;
        bool active, live;
        samplecount_t frames, fromStream, fromMic, micDropped;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"no microphone: the stream as it comes", {{882, 5000, true, false, 882, 882, 0, 0}}},
        {"in step", {{882, 882, true, true, 882, 882, 882, 0}}},
        {"the microphone lags: the stream waits",
         {{882, 0, true, true, 0, 0, 0, 0}, {1764, 4410, true, true, 1764, 1764, 1764, 0}}},
        {"the microphone lags beyond the wait: silence in its place, its late frames dropped",
         {{22051, 0, true, true, 22051, 22051, 0, 0}, {882, 22933, true, true, 882, 882, 882, 22051}}},
        {"the stream is late: the microphone waits", {{0, 4410, true, true, 0, 0, 0, 0}}},
        {"the microphone far ahead: its oldest go", {{882, 30000, true, true, 882, 882, 882, 30000 - 882 - 22050}}},
        {"no stream yet: the microphone alone", {{0, 4410, false, true, 4410, 0, 4410, 0}}},
    };
    for (const Case& c : cases) {
        CTTimeline t;
        t.Reset(44100, 44100);
        for (const Step& s : c.steps) {
            CTTimeline::Pass p = t.Next(s.stream, s.mic, s.active, s.live);
            EXPECT_EQ(p.frames, s.frames) << c.what;
            EXPECT_EQ(p.stream, s.fromStream) << c.what;
            EXPECT_EQ(p.mic, s.fromMic) << c.what;
            EXPECT_EQ(p.micDropped, s.micDropped) << c.what;
        }
    }
    // With the engine's buffers, a microphone that the sound server hands over two seconds at a
    // time (a source of fixed latency) is waited for, and all of it is mixed where it belongs.
    {
        CTTimeline t;
        t.Reset(44100, CTEngine::kBufferSamples / 2);
        samplecount_t held = 0;
        for (int k = 0; k < 100; k++) {
            held += 882;
            CTTimeline::Pass p = t.Next(held, 0, true, true);
            ASSERT_EQ(p.frames, 0) << k;
        }
        CTTimeline::Pass p = t.Next(held, 88200, true, true);
        EXPECT_EQ(p.frames, 88200);
        EXPECT_EQ(p.stream, 88200);
        EXPECT_EQ(p.mic, 88200);
        EXPECT_EQ(p.micDropped, 0);
        EXPECT_EQ(t.GetMicSilenceFrames(), 0u);
    }
    // At a stream's start: what the microphone caught before it goes first, alone (the stream
    // waits for what is still on its way); when the stream began first, its frames before the
    // microphone's first go without it, and nothing is owed for them.
    {
        struct StartStep {
            samplecount_t stream, mic, frames, fromStream, fromMic;
        };
        struct StartCase {
            const char* what;
            samplecount_t micBefore;
            std::vector<StartStep> steps;
        } startCases[] = {
            {"the microphone's first frames came before the stream",
             3000,
             {{882, 2000, 2000, 0, 2000}, {1764, 0, 0, 0, 0}, {1764, 5000, 1000, 0, 1000}, {1764, 4000, 1764, 1764, 1764}}},
            {"the stream began before the microphone's first frame",
             -500,
             {{882, 882, 500, 500, 0}, {382, 882, 382, 382, 382}}},
            {"in step", 0, {{882, 882, 882, 882, 882}}},
        };
        for (const StartCase& c : startCases) {
            CTTimeline t;
            t.Reset(44100, 88200);
            t.AlignAtStreamStart(c.micBefore);
            for (const StartStep& s : c.steps) {
                CTTimeline::Pass p = t.Next(s.stream, s.mic, true, true);
                EXPECT_EQ(p.frames, s.frames) << c.what;
                EXPECT_EQ(p.stream, s.fromStream) << c.what;
                EXPECT_EQ(p.mic, s.fromMic) << c.what;
                EXPECT_EQ(p.micDropped, 0) << c.what;
            }
            EXPECT_EQ(t.GetMicSilenceFrames(), 0u) << c.what;
        }
    }
    // The end of the stream takes everything it holds, the microphone's part where it has one.
    CTTimeline t;
    t.Reset(44100, 88200);
    CTTimeline::Pass p = t.Flush(3000, 1000, true);
    EXPECT_EQ(p.frames, 3000);
    EXPECT_EQ(p.stream, 3000);
    EXPECT_EQ(p.mic, 1000);
    EXPECT_EQ(t.GetMicSilenceFrames(), 2000u);
}

namespace {

// The stream: left is a ramp that tells the frame, right silent. The microphone: left a ramp of
// its own frame, right that frame plus one (never 0), so every recorded frame says which stream
// frame and which microphone frame (if any) made it.
int16_t StreamLeft(uint64_t frame)
{
    return int16_t(int64_t(frame % 16000) - 8000);
}
int16_t MicLeft(uint64_t frame)
{
    return int16_t(int64_t(frame % 20000) - 10000);
}
int16_t MicRight(uint64_t frame)
{
    return int16_t(frame % 20000 + 1);
}

class EngineTimelineTest : public WindowTest, public EngineRig {
protected:
    static constexpr uint32_t kBuffer = 4410; // the microphone's buffers: 100 ms, five blocks

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(SetUpRig());
        mic = hw->AddDevice(NullAudioDevice::Input("Mic", kAudioDeviceTransportTypeUSB, 2));
        hw->SetDefault(kAudioObjectPropertyScopeInput, mic);
    }
    void TearDown() override
    {
        TearDownRig();
        WindowTest::TearDown();
    }

    void UseMicSignal(std::function<int32_t(uint64_t, uint32_t)> signal)
    {
        NullInputUnitComponent::Device d;
        d.signal = std::move(signal);
        units->SetDevice(mic, d);
    }

    // One tick: a stream block (the frames from `frame` on) into the driver, and the tick.
    // Numbered, the block's right channel carries its number plus one.
    bool Tick(CTEngine& engine, int k, uint64_t blocksSent, bool numbered = false)
    {
        std::vector<float> block(LVAD_FRAMES_PER_PACKET * 2, 0.0f);
        for (size_t i = 0; i < LVAD_FRAMES_PER_PACKET; i++) {
            block[2 * i] = float(StreamLeft(uint64_t(k) * LVAD_FRAMES_PER_PACKET + i)) / 32767.0f;
            if (numbered)
                block[2 * i + 1] = float(k + 1) / 32767.0f;
        }
        driver.Feed(block.data(), LVAD_FRAMES_PER_PACKET);
        driver.AdvanceMs(20);
        const uint64_t expected = blocksSent * LVAD_FRAMES_PER_PACKET * 2;
        return Eventually([&] { return CTEngineProbe::Reader(engine).GetSamplesReceived() >= expected; });
    }
    // Waits until the engine has handed the play-through every frame its reader has received:
    // what the device took, what waits for it and what was left out add up to them.
    bool HandedToPlayThrough(CTEngine& engine, const OutputPump& pump)
    {
        const uint64_t frames = CTEngineProbe::Reader(engine).GetSamplesReceived() / 2;
        return Eventually([&] {
            // Left out first: a cut lowers the queue before it counts the frames it left out.
            const uint64_t dropped = CTEngineProbe::PlayThroughDropped(engine);
            return pump.Taken() + dropped + uint64_t(CTEngineProbe::Player(engine).GetBufferedFrames()) >= frames;
        });
    }
    bool DeliverMic(CTEngine& engine)
    {
        const int64_t handled = CTEngineProbe::MicBuffersHandled(engine);
        return units->Deliver(kBuffer) == kAudioHardwareNoError &&
               Eventually([&] { return CTEngineProbe::MicBuffersHandled(engine) > handled; });
    }

    ScopedNullInputUnit units;
    AudioDeviceID mic = 0;
};

} // namespace

// Each case plays 100 blocks (2 s) and delivers the microphone's buffers on its own schedule;
// the recording must be the stream, frame for frame, with the microphone mixed in at one fixed
// offset wherever it is heard.
TEST_F(EngineTimelineTest, TheMicrophoneLandsWhereItWasRecordedAndTheStreamSetsTheLength)
{
    struct Case {
        const char* what;
        int micFrom;   // tick at which the microphone is turned on (-1: never)
        int micUntil;  // tick at which it is turned off (-1: never)
        int lagTicks;  // how late each buffer comes after its last frame was recorded
        int aheadBuffers; // buffers delivered at once once the stream runs
        bool device;   // an input device exists
    } cases[] = {
        {"in step", 0, -1, 0, 0, true},
        {"lagging 100 ms", 0, -1, 5, 0, true},
        {"lagging 400 ms", 0, -1, 20, 0, true},
        {"running ahead", 0, -1, 0, 2, true},
        {"stopping half way", 0, 50, 0, 0, true},
        {"starting late", 40, -1, 0, 0, true},
        {"absent", 0, -1, 0, 0, false},
    };
    const int kBlocks = 100;
    UseMicSignal([](uint64_t f, uint32_t k) -> int32_t { return int32_t(k ? MicRight(f) : MicLeft(f)) * 65536; });
    ASSERT_TRUE(driver.Load());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.device)
            hw->SetDefault(kAudioObjectPropertyScopeInput, kAudioObjectUnknown);
        EngineWindow window;
        ASSERT_TRUE(window.Create());
        window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
        CTEngine engine;
        window.onMessage = [&](const EngineMessage& m) {
            if (m.id == CTMSG_STREAMSTOPPED)
                engine.Stop();
        };
        TraceCapture trace;
        ASSERT_TRUE(Connect(engine, window.hwndDlg)) << trace.Text();
        engine.Record();
        driver.Play(true);
        int buffersDelivered = 0;
        int onSchedule = 0;
        int micStartTick = -1;
        uint64_t sent = 0;
        for (int k = 0; k < kBlocks; k++) {
            // Turned on or off while the engine keeps up with what came before, as it does in
            // real time: a switch applies to what comes after it.
            if (k == c.micFrom || k == c.micUntil) {
                int64_t due = int64_t(sent) * LVAD_FRAMES_PER_PACKET;
                if (c.micFrom < k && c.device)
                    due = std::min<int64_t>(due, int64_t(buffersDelivered) * kBuffer);
                ASSERT_TRUE(Eventually([&] { return engine.GetRecordedFrames() >= due; }))
                    << engine.GetRecordedFrames() << " of " << due;
            }
            if (k == c.micFrom) {
                engine.SetMicRecord(true);
                micStartTick = k;
            }
            // Ahead of a running stream (before it, the microphone would rightly go alone).
            if (k == c.micFrom + 2 && c.aheadBuffers > 0) {
                for (int b = 0; b < c.aheadBuffers; b++)
                    ASSERT_TRUE(DeliverMic(engine));
                buffersDelivered += c.aheadBuffers;
            }
            if (k == c.micUntil)
                engine.SetMicRecord(false);
            sent = k > 0 ? uint64_t(k) : 0;
            ASSERT_TRUE(Tick(engine, k, sent)) << k;
            // A buffer is due once its 4,410 frames were recorded, plus the lag.
            const bool micOn = micStartTick >= 0 && (c.micUntil < 0 || k < c.micUntil) && c.device;
            while (micOn && (onSchedule + 1) * 5 + c.lagTicks <= k + 1 - micStartTick) {
                ASSERT_TRUE(DeliverMic(engine));
                buffersDelivered++;
                onSchedule++;
            }
        }
        driver.Play(false);
        for (int t = 0; t < 10; t++)
            driver.AdvanceMs(20);
        ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
        ASSERT_TRUE(RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; }));
        engine.Disconnect();
        ui::RunPending();

        std::vector<std::string> files = FolderFiles(recordings);
        ASSERT_EQ(files.size(), 1u);
        PcmAudio wav;
        ASSERT_TRUE(ReadPcmWav(recordings + "/" + files[0], wav));
        unlink((recordings + "/" + files[0]).c_str());
        ASSERT_EQ(wav.channels, 2);
        // As long as the stream, every stream frame in its place.
        ASSERT_EQ(wav.Frames(), size_t(kBlocks) * LVAD_FRAMES_PER_PACKET);
        std::vector<int64_t> offsets;  // microphone frame minus stream frame, where it is heard
        size_t firstHeard = SIZE_MAX, lastHeard = 0, heard = 0;
        for (size_t f = 0; f < wav.Frames(); f++) {
            const int16_t left = wav.samples[2 * f];
            const int16_t right = wav.samples[2 * f + 1];
            int16_t micLeft = 0;
            if (right != 0) {
                const uint64_t m = uint64_t(right - 1);
                micLeft = MicLeft(m);
                const int64_t offset = ((int64_t(m) - int64_t(f % 20000)) % 20000 + 20000) % 20000;
                if (offsets.empty() || offsets.back() != offset)
                    offsets.push_back(offset);
                firstHeard = std::min(firstHeard, f);
                lastHeard = f;
                heard++;
            }
            ASSERT_EQ(int(left) - micLeft, StreamLeft(f)) << "frame " << f;
        }
        if (!c.device || c.micFrom < 0) {
            EXPECT_EQ(heard, 0u);
            continue;
        }
        ASSERT_GT(heard, 0u);
        // One offset: never shifted within the recording.
        EXPECT_EQ(offsets.size(), 1u);
        // It starts where the microphone was turned on (within a block).
        const int64_t micStartFrame = int64_t(c.micFrom) * LVAD_FRAMES_PER_PACKET;
        EXPECT_NEAR(double(firstHeard), double(micStartFrame), 2.0 * LVAD_FRAMES_PER_PACKET);
        // Heard without a gap, to where it was turned off.
        EXPECT_EQ(heard, lastHeard - firstHeard + 1);
        if (c.micUntil >= 0) {
            EXPECT_NEAR(double(lastHeard), double(c.micUntil) * LVAD_FRAMES_PER_PACKET, 2.0 * LVAD_FRAMES_PER_PACKET);
        }
        EXPECT_EQ(engine.GetSamplesLost(), 0u);
        EXPECT_EQ(window.Count(CTMSG_NEWOUTPUTFILE), 1);
        hw->SetDefault(kAudioObjectPropertyScopeInput, mic);
    }
}

// A full-scale stream and a full-scale microphone: the sum is brought under full scale by the
// limiter, not clipped.
TEST_F(EngineTimelineTest, TwoFullScaleInputsStayWithinFullScale)
{
    // The microphone: a 441 Hz sine at full scale, in phase with the stream's.
    UseMicSignal([](uint64_t f, uint32_t) -> int32_t {
        return int32_t(std::lround(32767 * std::sin(2 * M_PI * 441.0 * double(f) / 44100.0))) * 65536;
    });
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    window.onMessage = [&](const EngineMessage& m) {
        if (m.id == CTMSG_STREAMSTOPPED)
            engine.Stop();
    };
    TraceCapture trace;
    ASSERT_TRUE(Connect(engine, window.hwndDlg)) << trace.Text();
    engine.Record();
    engine.SetMicRecord(true);
    driver.Play(true);
    const int kBlocks = 100;
    for (int k = 0; k < kBlocks; k++) {
        std::vector<float> block(LVAD_FRAMES_PER_PACKET * 2);
        for (size_t i = 0; i < LVAD_FRAMES_PER_PACKET; i++)
            block[2 * i] = block[2 * i + 1] =
                float(std::sin(2 * M_PI * 441.0 * double(uint64_t(k) * LVAD_FRAMES_PER_PACKET + i) / 44100.0));
        driver.Feed(block.data(), LVAD_FRAMES_PER_PACKET);
        driver.AdvanceMs(20);
        // The stream runs before the microphone comes: it never goes alone here.
        const uint64_t expected = uint64_t(k) * LVAD_FRAMES_PER_PACKET * 2;
        ASSERT_TRUE(Eventually([&] { return CTEngineProbe::Reader(engine).GetSamplesReceived() >= expected; }));
        if (k % 5 == 4) {
            ASSERT_TRUE(DeliverMic(engine));
        }
    }
    driver.Play(false);
    for (int t = 0; t < 10; t++)
        driver.AdvanceMs(20);
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; }));
    engine.Disconnect();
    ui::RunPending();

    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 1u);
    PcmAudio wav;
    ASSERT_TRUE(ReadPcmWav(recordings + "/" + files[0], wav));
    ASSERT_EQ(wav.Frames(), size_t(kBlocks) * LVAD_FRAMES_PER_PACKET);
    // Loud (the sum of two sines brought down near full scale), under 0 dBFS on both sides, and
    // never a flat top: no run of three samples of a channel at full scale.
    int peak = 0;
    for (int16_t v : wav.samples)
        peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 28000);
    EXPECT_LT(peak, 32767);
    for (size_t c = 0; c < 2; c++) {
        size_t run = 0, longest = 0;
        for (size_t f = 0; f < wav.Frames(); f++) {
            const int v = wav.samples[2 * f + c];
            run = v >= 32767 || v <= -32767 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_LT(longest, 3u) << "channel " << c;
    }
}

// The meters of a mixed recording show each side as it came, not the mix: the stream at its own
// level, the microphone at its own (silent before it is on).
TEST_F(EngineTimelineTest, TheMetersShowTheStreamAndTheMicrophoneEachOnItsOwn)
{
    // The microphone: the stream's sine at a tenth of its amplitude, 20 dB below it.
    UseMicSignal([](uint64_t f, uint32_t) -> int32_t {
        return int32_t(std::lround(0.025 * 32767 * std::sin(2 * M_PI * 441.0 * double(f) / 44100.0))) * 65536;
    });
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    window.onMessage = [&](const EngineMessage& m) {
        if (m.id == CTMSG_STREAMSTOPPED)
            engine.Stop();
    };
    TraceCapture trace;
    ASSERT_TRUE(Connect(engine, window.hwndDlg)) << trace.Text();
    engine.Record();
    const int kMicFrom = 10, kMicLast = 55, kBlocks = 70;
    size_t beforeMic = 0;
    ASSERT_TRUE(PlayBlocks(engine, kBlocks, -1.0f, true, [&](int k) {
        if (k == kMicFrom) {
            // Every block sent so far is metered and written before the microphone comes.
            const long due = long(kMicFrom - 1) * LVAD_FRAMES_PER_PACKET * 1000 / 44100;
            ASSERT_TRUE(RunUntil([&] {
                for (size_t i = window.messages.size(); i-- > 0;)
                    if (window.messages[i].id == CTMSG_ELAPSEDTIME)
                        return window.messages[i].first >= due;
                return false;
            })) << trace.Text();
            beforeMic = window.messages.size();
            engine.SetMicRecord(true);
        }
        if (k > kMicFrom && k <= kMicLast && (k - kMicFrom) % 5 == 0) {
            ASSERT_TRUE(DeliverMic(engine));
        }
    }));
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; }));
    engine.Disconnect();
    ui::RunPending();

    // The stream alone, before the microphone: its own level on both channels, the microphone's
    // silent.
    ASSERT_GT(beforeMic, 2u);
    int streamLevel = 0;
    int alone = 0;
    for (size_t i = 0; i < beforeMic; i++) {
        const EngineMessage& m = window.messages[i];
        if (m.id != CTMSG_LEVELS)
            continue;
        ASSERT_EQ(m.mic.GetChannels(), 2);
        EXPECT_EQ(m.mic[0].Get(), -127) << i;
        EXPECT_EQ(m.mic[1].Get(), -127) << i;
        if (alone++ == 0)
            streamLevel = m.stream[0].Get();
        EXPECT_NEAR(m.stream[0].Get(), streamLevel, 1) << i;
        EXPECT_NEAR(m.stream[1].Get(), streamLevel, 1) << i;
    }
    ASSERT_GT(alone, 0);
    ASSERT_GT(streamLevel, -100);
    // Mixed: the microphone 20 dB below the stream, the stream as it was alone.
    int mixed = 0;
    for (size_t i = beforeMic; i < window.messages.size(); i++) {
        const EngineMessage& m = window.messages[i];
        if (m.id != CTMSG_LEVELS || m.mic[0].Get() == -127)
            continue;
        mixed++;
        EXPECT_NEAR(m.mic[0].Get(), streamLevel - 20, 1) << i;
        EXPECT_NEAR(m.mic[1].Get(), streamLevel - 20, 1) << i;
        if (m.stream[0].Get() != -127) {
            EXPECT_NEAR(m.stream[0].Get(), streamLevel, 1) << i;
            EXPECT_NEAR(m.stream[1].Get(), streamLevel, 1) << i;
        }
    }
    EXPECT_GT(mixed, 0);
}

// A play-through device that plays in real time after a late start, or after it stopped taking
// sound for a while once past its first second, hears the sound when it plays: what queued up in front of it meanwhile is
// left out in one step, the oldest first, so the listener hears at most one skip for it rather
// than one small skip every second while a backlog shrinks.
TEST_F(EngineTimelineTest, APlayThroughDeviceThatPlaysLateCatchesUpInOneSkip)
{
    const int kRate = 44100;
    const samplecount_t kBound = kRate * 300 / 1000;  // the most the play-through lags for long
    const samplecount_t kBlock = LVAD_FRAMES_PER_PACKET;
    struct Case {
        const char* what;
        int stopFrom, stopUntil;  // blocks in which the device takes nothing
        int blocks;
        size_t maxSkips;
    } cases[] = {
        {"the device starts 0.8 s late", 0, 40, 100, 0},
        {"the device plays for 1.5 s, stops for 1.2 s, then plays for 2 s", 75, 135, 235, 2},
    };
    ASSERT_TRUE(driver.Load());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineWindow window;
        ASSERT_TRUE(window.Create());
        window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
        CTEngine engine;
        window.onMessage = [&](const EngineMessage& m) {
            if (m.id == CTMSG_STREAMSTOPPED)
                engine.Stop();
        };
        TraceCapture trace;
        ASSERT_TRUE(Connect(engine, window.hwndDlg)) << trace.Text();
        engine.Record();
        const size_t playedBefore = hw->PlayedByClosedUnits().size();
        samplecount_t lastBacklog = 0;
        {
            // A device that starts late takes nothing before then, not even while the loop
            // below begins.
            OutputPump pump(*hw, CTEngineProbe::Player(engine), kRate, c.stopFrom > 0);
            driver.Play(true);
            {
                // The engine's clock goes on by the sound sent, 20 ms a block: the device's late
                // start and its stop are as long as the case says even when a busy machine runs
                // this loop slower than real time.
                TestClock clock;
                for (int k = 0; k < c.blocks; k++) {
                    ASSERT_TRUE(Tick(engine, k, uint64_t(k), true));
                    // The device plays again once the engine has handed on what it received by
                    // then (on a busy machine its passes may run behind the ticks).
                    if (k == c.stopUntil) {
                        ASSERT_TRUE(HandedToPlayThrough(engine, pump)) << trace.Text();
                    }
                    pump.enabled = k < c.stopFrom || k >= c.stopUntil;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    clock.AdvanceMs(20);
                }
            }
            lastBacklog = CTEngineProbe::Player(engine).GetBufferedFrames();
            pump.enabled = false;
            driver.Play(false);
            for (int t = 0; t < 10; t++)
                driver.AdvanceMs(20);
            ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
            ASSERT_TRUE(RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; }));
        }
        engine.Disconnect();
        ui::RunPending();

        // Caught up by the end: no more queued than the bound.
        EXPECT_LE(lastBacklog, kBound + kBlock);
        std::vector<int32_t> played = hw->PlayedByClosedUnits();
        played.erase(played.begin(), played.begin() + std::ptrdiff_t(playedBefore));
        if (NullAudioOutputUnit* unit = hw->LastOutputUnit()) {
            std::vector<int32_t> more = unit->Played();
            played.insert(played.end(), more.begin(), more.end());
        }
        ASSERT_GT(played.size(), size_t(kRate));
        // The right channel tells the block and the left channel's ramp the frame within it: a
        // step other than one frame is a skip.
        std::vector<int64_t> frames;
        for (size_t i = 0; i + 1 < played.size(); i += 2) {
            const int64_t block = played[i + 1] / 65536 - 1;
            const int64_t ramp = (played[i] / 65536 + 8000 - block * kBlock % 16000 + 16000) % 16000;
            frames.push_back(block * kBlock + ramp);
        }
        size_t skips = 0;
        for (size_t i = 1; i < frames.size(); i++)
            skips += frames[i] != frames[i - 1] + 1;
        EXPECT_LE(skips, c.maxSkips);
        // The first frame heard is at most the bound older than the newest sent by then.
        if (c.stopFrom == 0) {
            EXPECT_GE(frames[0], int64_t(c.stopUntil) * kBlock - kBound - 2 * kBlock);
        }
        for (const std::string& f : FolderFiles(recordings))
            unlink((recordings + "/" + f).c_str());
    }
}

// A play-through device that has taken its first sound and is slow to go on in its first moments
// (a loaded machine starting the player, the server taking its first fill and holding the stream
// for a while) keeps what queued meanwhile as its cushion: everything is heard, a little late,
// without a skip, also once the device has played on for longer than the wait before a backlog is
// left out, and to the last frame once the stream has ended. The device here takes exactly one
// block for each block sent once it goes on, so its queue stays what the start left. It stands for 0.4 s, or for 1.3 s (as a sound server under
// load held a new stream), longer than the first second of the player.
struct SlowStart {
    const char* name;
    int stopFrom, stopUntil;
};

class EnginePlayThroughStartTest : public EngineTimelineTest, public testing::WithParamInterface<SlowStart> {};

TEST_P(EnginePlayThroughStartTest, ADeviceSlowToGoOnAtItsStartKeepsWhatQueuedAsItsCushion)
{
    const samplecount_t kBlock = LVAD_FRAMES_PER_PACKET;
    const int kStopFrom = GetParam().stopFrom, kStopUntil = GetParam().stopUntil, kBlocks = kStopUntil + 110;
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    window.onMessage = [&](const EngineMessage& m) {
        if (m.id == CTMSG_STREAMSTOPPED)
            engine.Stop();
    };
    TraceCapture trace;
    ASSERT_TRUE(Connect(engine, window.hwndDlg)) << trace.Text();
    engine.Record();
    const size_t playedBefore = hw->PlayedByClosedUnits().size();
    LSoundPlayerLLCA& player = CTEngineProbe::Player(engine);
    uint64_t taken = 0;
    driver.Play(true);
    {
        TestClock clock;
        for (int k = 0; k < kBlocks; k++) {
            ASSERT_TRUE(Tick(engine, k, uint64_t(k), true));
            // Every block received so far is in the player (or was taken, or left out).
            const uint64_t received = CTEngineProbe::Reader(engine).GetSamplesReceived() / 2;
            ASSERT_TRUE(Eventually([&] {
                return taken + CTEngineProbe::PlayThroughDropped(engine) + uint64_t(player.GetBufferedFrames()) >=
                       received;
            })) << trace.Text();
            if ((k < kStopFrom || k >= kStopUntil) && player.GetBufferedFrames() >= kBlock) {
                ASSERT_TRUE(hw->PullLastOutputUnit(uint32_t(kBlock)));
                taken += uint64_t(kBlock);
            }
            clock.AdvanceMs(20);
        }
    }
    EXPECT_GT(taken, uint64_t(kBlocks - (kStopUntil - kStopFrom) - 5) * uint64_t(kBlock));
    EXPECT_EQ(engine.GetPlayThroughDropped(), 0u) << trace.Text();
    driver.Play(false);
    for (int t = 0; t < 10; t++)
        driver.AdvanceMs(20);
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; }));
    // The stream ended as its sound did: the device plays out what it still had queued.
    while (player.GetBufferedFrames() >= kBlock) {
        ASSERT_TRUE(hw->PullLastOutputUnit(uint32_t(kBlock)));
        taken += uint64_t(kBlock);
    }
    EXPECT_GE(taken, uint64_t(kBlocks - 1) * uint64_t(kBlock));
    engine.Disconnect();
    ui::RunPending();

    std::vector<int32_t> played = hw->PlayedByClosedUnits();
    played.erase(played.begin(), played.begin() + std::ptrdiff_t(playedBefore));
    if (NullAudioOutputUnit* unit = hw->LastOutputUnit()) {
        std::vector<int32_t> more = unit->Played();
        played.insert(played.end(), more.begin(), more.end());
    }
    ASSERT_GT(played.size(), size_t(2 * kBlock));
    // The right channel tells the block and the left channel's ramp the frame within it: the
    // frames heard are the first ones on, each after the one before.
    for (size_t i = 0; i + 1 < played.size(); i += 2) {
        const int64_t block = played[i + 1] / 65536 - 1;
        const int64_t ramp = (played[i] / 65536 + 8000 - block * kBlock % 16000 + 16000) % 16000;
        ASSERT_EQ(block * kBlock + ramp, int64_t(i / 2)) << i / 2;
    }
}

INSTANTIATE_TEST_SUITE_P(Stands, EnginePlayThroughStartTest,
                         testing::Values(SlowStart{"ForFourTenths", 5, 25}, SlowStart{"ForLongerThanASecond", 3, 68}),
                         [](const testing::TestParamInfo<SlowStart>& param) { return std::string(param.param.name); });

// A play-through device that stopped taking sound for a while is not left that far behind: once
// its queue has stayed beyond the bound for a second, the excess is left out of what it plays,
// and the recording keeps every frame.
TEST_F(EngineTimelineTest, APlayThroughDeviceThatFellBehindCatchesUpAndTheRecordingIsWhole)
{
    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    window.onMessage = [&](const EngineMessage& m) {
        if (m.id == CTMSG_STREAMSTOPPED)
            engine.Stop();
    };
    TraceCapture trace;
    ASSERT_TRUE(Connect(engine, window.hwndDlg)) << trace.Text();
    engine.Record();
    OutputPump pump(*hw, CTEngineProbe::Player(engine));
    driver.Play(true);
    // 4.3 s in real time; past its first second and a half, the device takes nothing for 1.8 s.
    const int kBlocks = 215;
    for (int k = 0; k < kBlocks; k++) {
        pump.enabled = k < 75 || k >= 165;
        ASSERT_TRUE(Tick(engine, k, uint64_t(k)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    driver.Play(false);
    for (int t = 0; t < 10; t++)
        driver.AdvanceMs(20);
    ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) == 1; })) << trace.Text();
    ASSERT_TRUE(RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; }));
    const uint64_t dropped = engine.GetPlayThroughDropped();
    EXPECT_GT(dropped, 0u);
    engine.Disconnect();
    ui::RunPending();
    EXPECT_TRUE(trace.Contains("play-through: " + std::to_string(dropped) + " frames left out")) << trace.Text();

    std::vector<std::string> files = FolderFiles(recordings);
    ASSERT_EQ(files.size(), 1u);
    PcmAudio wav;
    ASSERT_TRUE(ReadPcmWav(recordings + "/" + files[0], wav));
    ASSERT_EQ(wav.Frames(), size_t(kBlocks) * LVAD_FRAMES_PER_PACKET);
    for (size_t f = 0; f < wav.Frames(); f++)
        ASSERT_EQ(wav.samples[2 * f], StreamLeft(f)) << f;
}
