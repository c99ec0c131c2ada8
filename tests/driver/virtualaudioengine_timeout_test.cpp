// When the engine reaches a place in its ring, as the audio family answers it from the engine's
// time stamps, and a place whose time has gone said in the driver's log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/nulldriver.h"

TEST(VirtualDevice, ASampleTimeoutIsWhenTheEngineReachesThePlaceAndAGonePlaceIsLogged)
{
    NullDriver driver;
    kern::ManualClock& clock = driver.UseManualClock();
    ASSERT_TRUE(driver.Load());
    kvad::LKelvaroVirtualAudioEngine* engine = driver.Engine();
    ASSERT_NE(engine, nullptr);
    uint64_t interval = 22676; // nanoseconds a frame, at 44,100 Hz
    uint64_t wakeup = 1;
    kern::IOAudioEnginePosition place;
    EXPECT_EQ(engine->calculateSampleTimeout(&interval, 882, &place, &wakeup), kern::kIOReturnBadArgument)
        << "no time stamp yet";
    EXPECT_EQ(engine->calculateSampleTimeout(&interval, 882, nullptr, &wakeup), kern::kIOReturnBadArgument);

    // The ring's 25 blocks and one more: the position passes the ring's start a second time.
    driver.system.Play(true);
    std::vector<float> block(LVAD_FRAMES_PER_PACKET * 2, 0.25f);
    uint64_t wrapped = 0;
    for (int k = 0; k < 28 && !wrapped; k++) {
        driver.system.Feed(block.data(), LVAD_FRAMES_PER_PACKET);
        clock.AdvanceMs(20);
        if (engine->getLoopCount() == 1)
            wrapped = clock.NowNs();
    }
    ASSERT_NE(wrapped, 0u);
    const uint64_t ringFrames = engine->getNumSampleFramesPerBuffer();

    struct Case {
        uint32_t frame, loop, frames;
        uint64_t expected;
    } const cases[] = {
        {0, 1, 0, wrapped},
        {882, 1, 882, wrapped + 1764 * interval},
        {21168, 2, 882, wrapped + (ringFrames + 22050) * interval},
    };
    driver.log.Clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.loop) + "/" + std::to_string(c.frame));
        place.fSampleFrame = c.frame;
        place.fLoopCount = c.loop;
        EXPECT_EQ(engine->calculateSampleTimeout(&interval, c.frames, &place, &wakeup), kern::kIOReturnSuccess);
        EXPECT_EQ(wakeup, c.expected);
    }
    EXPECT_EQ(driver.log.Count("calculateSampleTimeout"), 0);

    // A place of the loop before: its time has gone, and the log says so.
    place.fSampleFrame = 441;
    place.fLoopCount = 0;
    EXPECT_EQ(engine->calculateSampleTimeout(&interval, 882, &place, &wakeup), kern::kIOReturnIsoTooOld);
    EXPECT_EQ(wakeup, wrapped - (ringFrames - 441 - 882) * interval);
    const std::string line = "LVirtualAudioEngine::calculateSampleTimeout TooOld 22676 882 (0, 441) " +
                             std::to_string(wakeup) + " " + std::to_string(engine->GetTickCount());
    EXPECT_EQ(driver.log.Count(line), 1) << (driver.log.Lines().empty() ? "" : driver.log.Lines().back());
}
