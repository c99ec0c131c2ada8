// The recorder thread over the scriptable input unit. The test is the unit's I/O thread: it
// hands over one buffer of a tenth of a second at a time, with the level it scripts, and waits
// until the recorder has dealt with it, so every decision falls on the sink's own time.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "kitbase/mac/lsoundrecorder.h"
#include "kitbase/mac/lusersettings.h"
#include "platform/corefoundation/runloop.h"
#include "support/memorysink.h"
#include "support/nullaudio.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

using namespace ca;
using cf::RunLoop;

namespace {

constexpr int kRate = 44100;
constexpr uint32_t kBuffer = 4410; // frames the recorder asks for at 44100 Hz
constexpr uint32_t kHalf = kBuffer / 2;

// The 20-bit peak of a whole-decibel level (20 log10(peak / 2^17)).
int32_t Peak(int db) { return (int32_t)std::lround(131072.0 * std::pow(10.0, db / 20.0)); }

class Events : public LSoundRecorderNotify {
public:
    std::vector<std::string> log;
    std::vector<int64_t> times;
    std::vector<int> levels;
    void srntfRecord(long) override { log.push_back("record"); }
    void srntfWait(long) override { log.push_back("wait"); }
    void srntfStop(long) override { log.push_back("stop"); }
    void srntfTime(LSoundTime t, long) override
    {
        log.push_back("time");
        times.push_back(t.GetMilliseconds());
    }
    void srntfLevel(const LDBMC& l, long) override
    {
        log.push_back("level");
        levels.push_back(l.GetChannels() ? l[0].Get() : 0);
    }
    int Count(const std::string& e) const { return (int)std::count(log.begin(), log.end(), e); }
};

class RecorderTest : public testing::Test {
public:
    ScopedNullAudioHardware hw;
    ScopedNullInputUnit units;
    // The level of each half buffer, in order (beyond the end: silence).
    std::vector<int> halves;
    Events events;
    LSoundRecorderTemplate<LSoundRecLLCA> rec;
    int64_t fed = 0;

    void SetUp() override
    {
        ASSERT_TRUE(RunLoop::Prepare());
        AudioDeviceID mic = hw->AddDevice(NullAudioDevice::Input("Mic", kAudioDeviceTransportTypeUSB, 2));
        hw->SetDefault(kAudioObjectPropertyScopeInput, mic);
        NullInputUnitComponent::Device d;
        d.signal = [this](uint64_t f, uint32_t k) -> int32_t {
            size_t h = (size_t)(f / kHalf);
            if (h >= halves.size() || halves[h] <= -127)
                return 0;
            int32_t v = Peak(halves[h]) << 12;
            return k == 0 ? v : -v;
        };
        units->SetDevice(mic, d);
        rec.recorder.SetDevice(LSoundRecordDevice("Mic", 0));
        rec.SetNotify(&events, 7);
    }
    void TearDown() override
    {
        rec.Stop();
        RunPending();
        LUserSettingSetString("Recorder", "Autotrim", "");
    }

    // Whole buffers at a level.
    void Script(int buffers, int db)
    {
        for (int i = 0; i < 2 * buffers; i++)
            halves.push_back(db);
    }

    static void RunPending()
    {
        bool marker = false;
        ASSERT_TRUE(RunLoop::Post([&] { marker = true; }));
        ASSERT_TRUE(RunLoop::RunUntil([&] { return marker; }, 30000));
    }

    // Hands over buffers the recorder discards unseen.
    void Discard(int buffers)
    {
        for (int i = 0; i < buffers; i++)
            ASSERT_EQ(units->Deliver(kBuffer), kAudioHardwareNoError);
    }

    // Hands over one buffer, waits until the recorder has dealt with it and delivers what it
    // posted. False once the unit no longer runs.
    bool Feed()
    {
        if (units->Deliver(kBuffer) != kAudioHardwareNoError)
            return false;
        fed++;
        EXPECT_TRUE(Eventually([&] { return rec.GetBuffersHandled() >= fed || rec.GetState() == 0; }));
        RunPending();
        return true;
    }
    void Feed(int buffers)
    {
        for (int i = 0; i < buffers; i++)
            ASSERT_TRUE(Feed());
    }

    // A sink of the recorder's format that the test keeps a handle on.
    MemorySink* Sink(LSoundSink& handle, std::atomic<bool>* closed = nullptr)
    {
        auto* s = new MemorySink(kRate, 2);
        s->closed = closed;
        handle = LSoundSink(s);
        return s;
    }

    bool Start(LSoundSink& sink, int64_t maxMs, int threshold, int64_t quietMs, unsigned short flags)
    {
        return rec.Start(sink, LSoundTime(maxMs), LdB<signed char>((signed char)threshold), LSoundTime(quietMs), flags);
    }
};

// Frames of each level in the recorded left channel, in runs.
std::vector<std::pair<int, int64_t>> Runs(const std::vector<sample_t>& content)
{
    std::vector<std::pair<int, int64_t>> runs;
    for (size_t f = 0; f < content.size() / 2; f++) {
        int v = content[2 * f];
        if (runs.empty() || runs.back().first != v)
            runs.push_back({v, 0});
        runs.back().second++;
    }
    return runs;
}

} // namespace

TEST_F(RecorderTest, RecordingAtOnceWritesEveryBufferAndReportsEverySecondOne)
{
    Script(10, -10);
    LSoundSink sink;
    MemorySink* s = Sink(sink);
    ASSERT_TRUE(Start(sink, 0, -15, 216000000, LSOUNDRECORDER_START_RECORD));
    EXPECT_EQ(events.log, std::vector<std::string>{"record"});
    EXPECT_EQ(rec.GetState(), LSOUNDRECORDER_RECORDING);
    Feed(10);
    EXPECT_EQ(events.Count("time"), 5);
    EXPECT_EQ(events.Count("level"), 5);
    for (size_t i = 1; i < events.log.size(); i += 2) {
        EXPECT_EQ(events.log[i], "time");
        EXPECT_EQ(events.log[i + 1], "level");
    }
    for (size_t i = 0; i < events.times.size(); i++) {
        EXPECT_EQ(events.times[i] % 200, events.times[0] % 200);
        EXPECT_EQ(events.levels[i], -10);
    }
    rec.Stop();
    EXPECT_EQ(events.log.back(), "stop");
    EXPECT_EQ(rec.GetState(), LSOUNDRECORDER_STOPPED);
    // Closed where it stood: nothing was flushed past the end.
    EXPECT_TRUE(s->Seeks().empty());
    EXPECT_EQ(Runs(s->Content()), (std::vector<std::pair<int, int64_t>>{{Peak(-10), 10 * kBuffer}}));
    // Stop while stopped sends nothing.
    rec.Stop();
    EXPECT_EQ(events.Count("stop"), 1);
}

TEST_F(RecorderTest, StopThresholdIsFourBelowTheThresholdButNotBelowSilence)
{
    struct Case {
        int threshold, stop;
    } cases[] = {{-15, -19}, {-125, -127}, {-127, -127}, {0, -4}};
    for (const Case& c : cases) {
        LSoundSink sink;
        Sink(sink);
        ASSERT_TRUE(Start(sink, 0, c.threshold, 1000, LSOUNDRECORDER_START_RECORD));
        EXPECT_EQ(rec.GetStopThreshold().Get(), c.stop) << c.threshold;
        rec.Stop();
    }
}

TEST_F(RecorderTest, WaitingKeepsHalfTheQuietBufferBeforeSoundThatStartsInTheFirstHalf)
{
    struct Case {
        int firstHalf, secondHalf;
        std::vector<std::pair<int, int64_t>> written;
    } cases[] = {
        // Loud at once: the quiet buffer's second half, then the whole loud buffer.
        {-10, -30, {{Peak(-40), kHalf}, {Peak(-10), kHalf}, {Peak(-30), kHalf}}},
        // Loud only in the second half: just the loud buffer.
        {-30, -10, {{Peak(-30), kHalf}, {Peak(-10), kHalf}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstHalf);
        halves.clear();
        events.log.clear();
        fed = 0;
        // Loud buffers while the device settles are passed over; then quiet, then the sound.
        Script(5, -3);
        Script(2, -40);
        halves.push_back(c.firstHalf);
        halves.push_back(c.secondHalf);
        LSoundSink sink;
        MemorySink* s = Sink(sink);
        ASSERT_TRUE(Start(sink, 0, -15, 216000000, 0));
        EXPECT_EQ(events.log, std::vector<std::string>{"wait"});
        EXPECT_EQ(rec.GetState(), LSOUNDRECORDER_WAITING);
        Discard(5);
        Feed(2);
        EXPECT_TRUE(s->Content().empty());
        EXPECT_EQ(rec.GetState(), LSOUNDRECORDER_WAITING);
        Feed(1);
        EXPECT_EQ(rec.GetState(), LSOUNDRECORDER_RECORDING);
        EXPECT_EQ(Runs(s->Content()), c.written);
        // The change reaches the owner with the next notification, at most a buffer later.
        halves.push_back(-10);
        halves.push_back(-10);
        Feed(1);
        EXPECT_EQ(events.Count("record"), 1);
        rec.Stop();
    }
}

TEST_F(RecorderTest, AQuietSpellLongerThanTheQuietTimeGoesBackToWaiting)
{
    // Sound at -20 dB is below the stop threshold of -19 (threshold -15).
    Script(1, -10);
    Script(10, -20);
    Script(1, -10);
    Script(11, -20);
    Script(2, -40);
    Script(1, -10);
    LSoundSink sink;
    MemorySink* s = Sink(sink);
    ASSERT_TRUE(Start(sink, 0, -15, 1000, LSOUNDRECORDER_START_RECORD));
    // Quiet spells of exactly the quiet time keep recording.
    Feed(22);
    EXPECT_EQ(rec.GetState(), LSOUNDRECORDER_RECORDING);
    EXPECT_TRUE(s->Seeks().empty());
    EXPECT_EQ(s->Position(), 22 * kBuffer);
    // One quiet buffer more: back to the last kept time (2200 ms) + 450 ms, and waiting.
    Feed(1);
    EXPECT_EQ(rec.GetState(), LSOUNDRECORDER_WAITING);
    EXPECT_EQ(s->Seeks(), std::vector<sampleposition_t>{LSoundTime(2200 + 450).GetSamples(kRate)});
    // Waiting writes nothing until the sound comes back.
    int64_t at = s->Position();
    Feed(2);
    EXPECT_EQ(s->Position(), at);
    EXPECT_EQ(events.Count("wait"), 1);
    Feed(1);
    EXPECT_EQ(rec.GetState(), LSOUNDRECORDER_RECORDING);
    // The sound starts the buffer: half of the quiet one before it is kept.
    EXPECT_EQ(s->Position(), at + kHalf + kBuffer);
    halves.push_back(-10);
    halves.push_back(-10);
    Feed(1);
    EXPECT_EQ(events.log.back(), "record");
}

TEST_F(RecorderTest, TheBufferThatStartsARecordingCountsAsSound)
{
    // A second recording that begins long after the first one: one quiet buffer after its
    // start must not trim it away.
    Script(1, -10);
    Script(3, -40);
    Script(20, -40);
    Script(1, -10);
    Script(1, -40);
    LSoundSink sink;
    MemorySink* s = Sink(sink);
    ASSERT_TRUE(Start(sink, 0, -15, 250, LSOUNDRECORDER_START_RECORD));
    Feed(4);
    ASSERT_EQ(rec.GetState(), LSOUNDRECORDER_WAITING);
    Feed(20);
    Feed(1);
    ASSERT_EQ(rec.GetState(), LSOUNDRECORDER_RECORDING);
    int64_t afterStart = s->Position();
    Feed(1);
    EXPECT_EQ(rec.GetState(), LSOUNDRECORDER_RECORDING);
    EXPECT_EQ(s->Position(), afterStart + kBuffer);
    std::vector<std::pair<int, int64_t>> runs = Runs(s->Content());
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[runs.size() - 2], (std::pair<int, int64_t>{Peak(-10), kBuffer}));
}

TEST_F(RecorderTest, TheMaximumTimeMakesTheMainThreadStopTheRecorder)
{
    Script(30, -10);
    LSoundSink sink;
    MemorySink* s = Sink(sink);
    ASSERT_TRUE(Start(sink, 1000, -15, 216000000, LSOUNDRECORDER_START_RECORD));
    int buffers = 0;
    while (buffers < 30 && Feed())
        buffers++;
    EXPECT_EQ(events.Count("stop"), 1);
    EXPECT_EQ(rec.GetState(), LSOUNDRECORDER_STOPPED);
    // The first buffer past the maximum asked; the next posted notification stopped it.
    EXPECT_GE(buffers, 11);
    EXPECT_LE(buffers, 13);
    EXPECT_EQ(s->Position(), buffers * (int64_t)kBuffer);
}

TEST_F(RecorderTest, StopCutsWhatTheFlushCarriedPastTheEndToFiftyMilliseconds)
{
    Script(20, -10);
    LSoundSink sink;
    MemorySink* s = Sink(sink);
    ASSERT_TRUE(Start(sink, 0, -15, 216000000, LSOUNDRECORDER_START_RECORD));
    Feed(1);
    // Buffers the recorder may not have taken when the stop comes are flushed.
    Discard(5);
    rec.Stop();
    int64_t frames = s->Position();
    const int64_t fifty = LSoundTime(50).GetSamples(kRate);
    // Either every buffer was dealt with, or the sink ends 50 ms after the last one that was.
    EXPECT_TRUE(frames == 6 * kBuffer || (frames - fifty) % kBuffer == 0) << frames;
    EXPECT_GE(frames, kBuffer + fifty);
}

TEST_F(RecorderTest, AutotrimCutsTheRecordingAfterTheLastSound)
{
    struct Case {
        const char* setting;
        int64_t frames;
    } cases[] = {
        {"", 10 * kBuffer},
        {"0", 10 * kBuffer},
        {"1", LSoundTime(300 + 450).GetSamples(kRate)},
        {"yes", LSoundTime(300 + 450).GetSamples(kRate)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_TRUE(LUserSettingSetString("Recorder", "Autotrim", c.setting));
        halves.clear();
        fed = 0;
        Script(3, -10);
        Script(7, -40);
        LSoundSink sink;
        MemorySink* s = Sink(sink);
        ASSERT_TRUE(Start(sink, 0, -15, 216000000, LSOUNDRECORDER_START_RECORD));
        Feed(10);
        rec.Stop();
        EXPECT_EQ(s->Position(), c.frames);
    }
}

TEST_F(RecorderTest, AThreadThatEndsOnItsOwnFinishesItsSink)
{
    Script(2, -10);
    std::atomic<bool> closed{false};
    {
        LSoundSink sink;
        Sink(sink, &closed);
        ASSERT_TRUE(Start(sink, 0, -15, 216000000, LSOUNDRECORDER_START_RECORD));
    }
    Feed(2);
    // No buffer within 3000 ms: the thread ends and the recording's sink is closed.
    EXPECT_TRUE(Eventually([&] { return closed.load(); }));
    // The state goes to stopped just after the sink is finished.
    EXPECT_TRUE(Eventually([&] { return rec.GetState() == LSOUNDRECORDER_STOPPED; }));
    RunPending();
    rec.Stop();
    EXPECT_EQ(events.Count("stop"), 0);
    // The next recording starts as usual.
    LSoundSink next;
    MemorySink* s = Sink(next);
    fed = 0;
    halves.clear();
    Script(1, -10);
    ASSERT_TRUE(Start(next, 0, -15, 216000000, LSOUNDRECORDER_START_RECORD));
    Feed(1);
    rec.Stop();
    EXPECT_EQ(s->Position(), kBuffer);
}

TEST_F(RecorderTest, ADeviceThatCannotOpenFailsTheStartAndClosesTheSink)
{
    TraceCapture trace;
    units->Fail(NullInputUnitComponent::kInitialize, kAudioUnitErr_FormatNotSupported);
    std::atomic<bool> closed{false};
    {
        LSoundSink sink;
        Sink(sink, &closed);
        EXPECT_FALSE(Start(sink, 0, -15, 216000000, LSOUNDRECORDER_START_RECORD));
    }
    EXPECT_TRUE(closed.load());
    EXPECT_EQ(rec.GetState(), LSOUNDRECORDER_STOPPED);
    EXPECT_TRUE(trace.Contains("LSoundRecorderTemplate<T>::ThreadFunction Open failed so bail"));
    EXPECT_TRUE(trace.Contains("LSoundRecorderTemplate<T>::Start ThreadStart must have failed so return false"));
    EXPECT_TRUE(events.log.empty());
    // A sink in error is refused before anything starts.
    LSoundSink error;
    EXPECT_FALSE(Start(error, 0, -15, 1000, LSOUNDRECORDER_START_RECORD));
    EXPECT_TRUE(trace.Contains("LSoundRecorderTemplate<T>::Start Sink Error"));
}
