// The player thread over the scriptable hardware: the feeder and the done handler run for real,
// a pump thread stands for the device and pulls the output unit, and the notifications are
// delivered by the main thread's run loop.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/mac/lsoundplayer.h"
#include "kitbase/snd/lsinktosource.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/corefoundation/runloop.h"
#include "platform/coreaudio/nullaudiooutputunit.h"
#include "support/nullaudio.h"
#include "support/outputpump.h"
#include "support/testclock.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

using namespace ca;
using cf::RunLoop;

namespace {

struct Event {
    std::string what;
    int64_t ms = 0;
    int level0 = 0;
    bool onMain = false;
};

// Keeps every notification, with the thread it came on.
class Listener : public LSoundPlayerNotify {
public:
    void spntfPlay(long value) override { Add({"play", value}); }
    void spntfStop(long value) override { Add({"stop", value}); }
    void spntfTime(LSoundTime t, long) override { Add({"time", t.GetMilliseconds()}); }
    void spntfLevel(const LDBMC& levels, long) override
    {
        Event e{"level", 0, levels.GetChannels() ? levels[0].Get() : 0};
        Add(e);
    }
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return events;
    }
    int Count(const std::string& what)
    {
        int n = 0;
        for (const Event& e : Events())
            n += e.what == what;
        return n;
    }

private:
    void Add(Event e)
    {
        e.onMain = LIsMainThread();
        std::lock_guard<std::mutex> hold(mutex);
        events.push_back(e);
    }
    std::mutex mutex;
    std::vector<Event> events;
};

typedef LSoundPlayerTemplate<LSoundPlayerLLCA> Player;

// Stands for the device (nothing underruns, so the played sound is exactly the source).
class Pump : public OutputPump {
public:
    Pump(NullAudioHardware& h, Player& p) : OutputPump(h, p.player) {}
};

class PlayerThreadTest : public testing::Test {
protected:
    ScopedNullAudioHardware hw;
    Listener listener;

    void SetUp() override
    {
        ASSERT_TRUE(RunLoop::Prepare());
        AudioDeviceID speakers = hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn, 2));
        hw->SetDefault(kAudioObjectPropertyScopeOutput, speakers);
    }
    void TearDown() override
    {
        bool marker = false;
        RunLoop::Post([&] { marker = true; });
        RunLoop::RunUntil([&] { return marker; }, 30000);
    }
    bool RunUntilStopped(int stops = 1)
    {
        return RunLoop::RunUntil([&] { return listener.Count("stop") >= stops; }, 30000);
    }
};

LSoundSource Sine(sampleposition_t frames)
{
    return LSoundSource(new LTestSourceSin(44100, 2, 441.0, frames));
}

} // namespace

TEST_F(PlayerThreadTest, OneSecondGivesAboutThirtyTimeAndLevelNotificationsOnTheMainThreadThenTheEnd)
{
    Player player;
    player.pNotify = &listener;
    Pump pump(*hw, player);
    LSoundSource source = Sine(44100);
    ASSERT_TRUE(player.Start(source, 0));
    ASSERT_TRUE(RunUntilStopped());

    std::vector<Event> events = listener.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().what, "play");
    EXPECT_EQ(events.back().what, "stop");
    EXPECT_EQ(events[events.size() - 2].what, "time");
    EXPECT_EQ(events[events.size() - 2].ms, 1000);
    int times = 0;
    int64_t last = -1;
    for (size_t i = 1; i + 2 < events.size(); i++) {
        EXPECT_TRUE(events[i].onMain) << i;
        if (events[i].what == "time") {
            times++;
            EXPECT_GE(events[i].ms, last);
            last = events[i].ms;
            ASSERT_EQ(events[i + 1].what, "level") << i;
            // A sine of amplitude 0x20000 meters 0 dB (-127 before the first publication).
            if (events[i + 1].level0 != -127) {
                EXPECT_NEAR(events[i + 1].level0, 0, 1) << i;
            }
        }
    }
    // About thirty on an idle machine; a starved player thread or main thread only makes fewer, so
    // only the ceiling is firm here (a notification per buffer would exceed it).
    EXPECT_GE(times, 2);
    EXPECT_LE(times, 40);
    EXPECT_TRUE(events.back().onMain);

    // What the device played is the source, shifted into the top of 32 bits.
    std::vector<int32_t> played = hw->LastOutputUnit()->Played();
    ASSERT_EQ(played.size(), 44100u * 2);
    LSoundSource reference = Sine(44100);
    std::vector<sample_t> expected(44100 * 2);
    for (int64_t at = 0; at < 44100; at += LS_MAXAUDBUF)
        reference.Read(expected.data() + at * 2, std::min<int64_t>(LS_MAXAUDBUF, 44100 - at));
    for (size_t i = 0; i < played.size(); i += 101)
        ASSERT_EQ(played[i], expected[i] * 4096) << i;
    EXPECT_EQ(player.player.GetState(), 0);
}

TEST_F(PlayerThreadTest, SeekSendsTheNewTimeAndPlaysOnFromThere)
{
    Player player;
    player.pNotify = &listener;
    Pump pump(*hw, player);
    pump.enabled = false;
    // Stop and Seek while idle send nothing.
    player.Stop();
    player.Seek(100);
    EXPECT_TRUE(listener.Events().empty());

    LSoundSource source = Sine(44100);
    ASSERT_TRUE(player.Start(source, 0));
    player.Seek(22050);
    std::vector<Event> events = listener.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].what, "time");
    EXPECT_EQ(events[1].ms, 500);
    EXPECT_EQ(player.player.GetState(), 1);

    pump.enabled = true;
    ASSERT_TRUE(RunUntilStopped());
    std::vector<int32_t> played = hw->LastOutputUnit()->Played();
    ASSERT_EQ(played.size(), 22050u * 2);
    LSoundSource reference = Sine(44100);
    reference.Seek(22050);
    std::vector<sample_t> expected(8 * 2);
    reference.Read(expected.data(), 8);
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(played[i], expected[i] * 4096) << i;

    // A second Stop after the end sends nothing more.
    int stops = listener.Count("stop");
    player.Stop();
    EXPECT_EQ(listener.Count("stop"), stops);
}

TEST_F(PlayerThreadTest, AnErrorSourceIsRefusedAfterTheRunningPlaybackStops)
{
    TraceCapture capture;
    Player player;
    player.pNotify = &listener;
    Pump pump(*hw, player);
    pump.enabled = false;
    LSoundSource source = Sine(44100 * 10);
    ASSERT_TRUE(player.Start(source, 0));
    LSoundSource broken = LSoundSource::ErrorSource(LSOUNDSOURCE_ERROR_FILE);
    EXPECT_FALSE(player.Start(broken, 0));
    std::vector<Event> events = listener.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].what, "play");
    EXPECT_EQ(events[1].what, "stop");
    EXPECT_TRUE(capture.Contains("LSoundPlayerTemplate<T>::Start - Source Error"));
    EXPECT_EQ(player.player.GetState(), 0);
}

TEST_F(PlayerThreadTest, AStreamingSourceWithoutDataPlaysSilenceUntilStopped)
{
    Player player;
    player.pNotify = &listener;
    Pump pump(*hw, player);
    LCountedPtr<LSinkToSourceBase> bridge(new LSinkToSourceBase(44100, 2, 0x7FFF0));
    LSoundSink sink(new LSinkToSourceSink(bridge));
    LSoundSource source(new LSinkToSourceSource(bridge));
    // The engine writes before it starts the player.
    std::vector<sample_t> frames(2 * 2000, 0x1000);
    sink.Write(frames.data(), 2000);
    ASSERT_TRUE(player.Start(source, 0));
    ASSERT_TRUE(Eventually([&] { return hw->LastOutputUnit()->Played().size() >= 2000u * 2; }));
    // No more data: the player keeps playing and the feeder waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(player.player.GetState(), 1);
    EXPECT_TRUE(player.IsActive());
    player.Stop();
    EXPECT_EQ(listener.Count("stop"), 1);
}

TEST_F(PlayerThreadTest, NoFirstBufferWithin5000msMakesStartFailWithoutPlay)
{
    TraceCapture capture;
    Player player;
    player.pNotify = &listener;
    LCountedPtr<LSinkToSourceBase> bridge(new LSinkToSourceBase(44100, 2, 0x7FFF0));
    LSoundSink sink(new LSinkToSourceSink(bridge));
    LSoundSource source(new LSinkToSourceSource(bridge));
    std::atomic<int> result{-1};
    {
        TestClock clock;
        std::thread owner([&] { result = player.Start(source, 0) ? 1 : 0; });
        // Virtual time: the wait ends once the library's clock has passed 5000 ms.
        while (result.load() < 0) {
            clock.AdvanceMs(500);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        owner.join();
    }
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(listener.Count("play"), 0);
    EXPECT_EQ(listener.Count("stop"), 0);
    EXPECT_TRUE(capture.Contains("The buffer filling thread failed to start in time. Aborting playback."));
    EXPECT_FALSE(player.IsActive());
    EXPECT_EQ(player.player.GetState(), 0);
    NullAudioOutputUnit* unit = hw->LastOutputUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->StartCount(), 0);
}

namespace {

// Every sample 0xA0000, above the 16-bit range, with whatever peak the source claims.
class LoudSource : public LGeneratedSourceBase {
public:
    explicit LoudSource(sample_t claimedPeak) : LGeneratedSourceBase(44100, 2, 8820) { Peak = claimedPeak; }
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        for (samplecount_t i = 0; i < frames * 2; i++)
            buffer[i] = 0xA0000;
        position += frames;
    }
};

} // namespace

TEST_F(PlayerThreadTest, APeakAbove16BitFullScalePlaysThroughTheLimiter)
{
    struct {
        sample_t peak;
        bool limited;
    } cases[] = {{0x7FFF0, false}, {0x7FFF1, true}};
    for (auto c : cases) {
        SCOPED_TRACE(c.peak);
        Listener heard;
        Player player;
        player.pNotify = &heard;
        Pump pump(*hw, player);
        LSoundSource source(new LoudSource(c.peak));
        ASSERT_TRUE(player.Start(source, 0));
        ASSERT_TRUE(RunLoop::RunUntil([&] { return heard.Count("stop") > 0; }, 30000));
        int32_t loudest = 0;
        for (int32_t s : hw->LastOutputUnit()->Played())
            loudest = std::max(loudest, s);
        if (c.limited) {
            EXPECT_LE(loudest, 0x7FFF0000);
            EXPECT_GT(loudest, 0x70000000);
        } else {
            EXPECT_EQ(loudest, INT32_MAX); // the source itself, saturated by the output stage
        }
    }
}

TEST_F(PlayerThreadTest, PlayedDirectlyTheOwnersFramesReachTheDeviceInOrderWithoutThreadsOrTimeNotifications)
{
    Player player;
    player.pNotify = &listener;
    Pump pump(*hw, player);
    // A ramp, written as the engine writes its passes: the first piece starts the device.
    const samplecount_t total = 3 * 882;
    std::vector<sample_t> frames(size_t(total) * 2);
    for (size_t i = 0; i < frames.size(); i++)
        frames[i] = sample_t(i) * 16;
    ASSERT_TRUE(player.StartDirect(44100, 2, frames.data(), 882));
    EXPECT_FALSE(player.IsActive());
    EXPECT_EQ(player.WriteDirect(frames.data() + 882 * 2, 882), 882);
    EXPECT_EQ(player.WriteDirect(frames.data() + 2 * 882 * 2, 882), 882);
    ASSERT_TRUE(Eventually([&] { return hw->LastOutputUnit()->Played().size() >= size_t(total) * 2; }));
    std::vector<int32_t> played = hw->LastOutputUnit()->Played();
    for (size_t i = 0; i < frames.size(); i++)
        ASSERT_EQ(played[i], frames[i] * 4096) << i;
    // Nothing feeds, so nothing reports time or levels; play and stop come as for any player.
    bool marker = false;
    RunLoop::Post([&] { marker = true; });
    ASSERT_TRUE(RunLoop::RunUntil([&] { return marker; }, 30000));
    player.Stop();
    EXPECT_EQ(listener.Count("play"), 1);
    EXPECT_EQ(listener.Count("time"), 0);
    EXPECT_EQ(listener.Count("level"), 0);
    EXPECT_EQ(listener.Count("stop"), 1);
    EXPECT_EQ(player.player.GetState(), 0);
}

TEST_F(PlayerThreadTest, PlayedDirectlyTheDeviceStartsWithoutWaitingAndTakesOnlyWhatFits)
{
    Player player;
    player.pNotify = &listener;
    {
        // The library's clock stands still: a wait for a first buffer would never end.
        TestClock clock;
        ASSERT_TRUE(player.StartDirect(44100, 2, nullptr, 0));
    }
    NullAudioOutputUnit* unit = hw->LastOutputUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->StartCount(), 1);
    // Nothing pulls the device here: the ring fills and the rest is refused, not waited for.
    const samplecount_t room = player.player.GetFramesFree();
    ASSERT_GT(room, 0);
    std::vector<sample_t> frames(size_t(room + 100) * 2, 0x1000);
    EXPECT_EQ(player.WriteDirect(frames.data(), room + 100), room);
    EXPECT_EQ(player.player.GetFramesFree(), 0);
    EXPECT_EQ(player.WriteDirect(frames.data(), 10), 0);
    EXPECT_EQ(player.player.GetBufferedFrames(), room);
    player.Stop();
    EXPECT_EQ(player.player.GetBufferedFrames(), 0);
}
