// The virtual device and its engine over the null system side: what it publishes, the 20 ms
// tick on a stepped clock, the frames on the application's socket, and unloading.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "support/framepeer.h"
#include "support/nulldriver.h"
#include "support/scratchfiles.h"
#include "platform/kernel/driverhost.h"
#include "virtualaudiosendthread.h"

namespace {

using Frames = std::vector<FramePeer::Frame>;
constexpr int kTickMs = 20;

// One 20 ms block whose left samples are value and right ones -value.
std::vector<float> Block(float value)
{
    std::vector<float> v(LVAD_FRAMES_PER_PACKET * 2);
    for (size_t i = 0; i < LVAD_FRAMES_PER_PACKET; i++) {
        v[2 * i] = value;
        v[2 * i + 1] = -value;
    }
    return v;
}

int16_t Sample(const FramePeer::Frame& f, size_t i)
{
    return int16_t(f.payload[2 * i] | f.payload[2 * i + 1] << 8);
}

// Block k as the system plays it: left (k + 1) / 4096 of full scale, right the negative.
float BlockValue(int k)
{
    return float(k + 1) / 4096.0f;
}

template <class Driver>
void Feed(Driver& driver, int k)
{
    std::vector<float> block = Block(BlockValue(k));
    driver.system.Feed(block.data(), LVAD_FRAMES_PER_PACKET);
}

// Which block an audio frame carries: -1 for silence, -2 for anything else.
int BlockIndex(const FramePeer::Frame& f)
{
    if (f.type != LVADFRAMETYPE_AUDIODATA || f.payload.size() != LVAD_AUDIODATA_LENGTH)
        return -2;
    const int16_t left = Sample(f, 0);
    for (size_t i = 0; i < LVAD_FRAMES_PER_PACKET; i++)
        if (Sample(f, 2 * i) != left || Sample(f, 2 * i + 1) != int16_t(-left))
            return -2;
    if (left == 0)
        return -1;
    for (int k = 0; k < 4095; k++)
        if (int16_t(BlockValue(k) * 32767 + 0.5f) == left)
            return k;
    return -2;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A loaded driver on a stepped clock, connected to a peer that has read the first two frames.
struct Connected {
    NullDriver driver;
    kern::ManualClock& clock = driver.UseManualClock();
    FramePeer peer{NullDriver::SocketPath()};

    bool Setup()
    {
        if (!driver.Load() || !peer.Listening() || !NullDriver::Publish(peer.Path()))
            return false;
        clock.AdvanceMs(100);
        Frames first;
        return peer.Connected() && peer.Read(2, first) && first[0].type == LVADFRAMETYPE_INITIALIZE &&
               first[1].type == LVADFRAMETYPE_AUDIOFORMAT;
    }
};

} // namespace

TEST(VirtualDevice, PublishesTheRecorderDeviceWithItsStreamAndControls)
{
    NullDriver driver;
    ASSERT_TRUE(driver.Load());
    ASSERT_TRUE(driver.system.Published());
    EXPECT_EQ(driver.system.DeviceName(), "Kelvaro Recorder");
    kern::IOAudioDevice* device = driver.system.Device();
    EXPECT_EQ(device->getDeviceName(), "Kelvaro Virtual Audio Device");
    EXPECT_EQ(device->getDeviceShortName(), "KelvaroVAD");
    EXPECT_EQ(device->getManufacturerName(), "Halvex Software");
    EXPECT_EQ(device->getDeviceCanBeDefault(), 6u);
    EXPECT_EQ(device->getDeviceTransportType(), kern::FourCC("virt"));

    kvad::LKelvaroVirtualAudioEngine* engine = driver.Engine();
    EXPECT_EQ(engine->getSampleRate().whole, 44100u);
    EXPECT_EQ(engine->getNumSampleFramesPerBuffer(), 22050u);
    EXPECT_EQ(engine->getSampleOffset(), 882u);
    kern::IOAudioStream* stream = engine->getAudioStream(0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getSampleBufferSize(), 88200u);
    EXPECT_EQ(stream->getStartingChannelID(), 1u);
    EXPECT_EQ(stream->getNumAvailableFormats(), 1u);
    const kern::IOAudioStreamFormat& f = stream->getFormat();
    EXPECT_EQ(f.numChannels, 2u);
    EXPECT_EQ(f.sampleFormat, kern::FourCC("lpcm"));
    EXPECT_EQ(f.numericRepresentation, kern::FourCC("sint"));
    EXPECT_EQ(f.bitDepth, 16);
    EXPECT_EQ(f.bitWidth, 16);
    EXPECT_EQ(f.alignment, 1);
    EXPECT_EQ(f.byteOrder, 1);
    EXPECT_TRUE(f.isMixable);

    struct Control {
        uint32_t type, channel;
        const char* name;
        int32_t value;
    };
    const Control expected[] = {
        {kern::kAudioControlTypeLevel, 1, "Left", 65535},
        {kern::kAudioControlTypeLevel, 2, "Right", 65535},
        {kern::kAudioControlTypeToggle, 0, "All Channels", 0},
    };
    const std::vector<kern::IOAudioControl*>& controls = engine->getDefaultAudioControls();
    ASSERT_EQ(controls.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(controls[i]->getType(), expected[i].type) << i;
        EXPECT_EQ(controls[i]->getChannelID(), expected[i].channel) << i;
        EXPECT_EQ(controls[i]->getChannelName(), expected[i].name) << i;
        EXPECT_EQ(controls[i]->getIntValue(), expected[i].value) << i;
        EXPECT_EQ(controls[i]->getUsage(), kern::FourCC("outp")) << i;
    }
    auto* left = static_cast<kern::IOAudioLevelControl*>(controls[0]);
    EXPECT_EQ(left->getMinDB(), int32_t(0xFFEA8000));
    EXPECT_EQ(left->getMaxDB(), 0);
}

// Only the user may read or set the socket path; it exists while the driver is loaded.
TEST(VirtualDevice, ThePathVariableIsTheUsersAloneWhileTheDriverIsLoaded)
{
    const std::string file = kern::SysctlFilePath(LVAD_PIPE_PATH_VARIABLE);
    ASSERT_FALSE(file.empty());
    EXPECT_FALSE(NullDriver::Publish("/x")) << "the application never creates the variable";
    EXPECT_EQ(errno, ENOENT);
    {
        NullDriver driver;
        ASSERT_TRUE(driver.Load());
        ASSERT_TRUE(PathExists(file));
        EXPECT_EQ(PathMode(file), 0600u);
        EXPECT_EQ(PathMode(file.substr(0, file.find_last_of('/'))), 0700u);
        EXPECT_EQ(ReadWholeFile(file), "");
        EXPECT_TRUE(NullDriver::Publish(NullDriver::SocketPath()));
    }
    EXPECT_FALSE(PathExists(file));
}

TEST(VirtualDevice, APathThatOthersCouldHaveWrittenIsNotUsed)
{
    Connected c;
    ASSERT_TRUE(c.driver.Load());
    // The send thread's first cycle is over before the path is there.
    c.clock.Settle();
    const std::string file = kern::SysctlFilePath(LVAD_PIPE_PATH_VARIABLE);
    ASSERT_TRUE(NullDriver::Publish(c.peer.Path()));
    ASSERT_EQ(chmod(file.c_str(), 0622), 0);
    c.clock.AdvanceMs(300);
    EXPECT_FALSE(c.peer.Connected());
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    c.clock.AdvanceMs(100);
    EXPECT_TRUE(c.peer.Connected());
}

TEST(VirtualDevice, ClipsFloatsToSixteenBitsWithinFullScale)
{
    NullDriver driver;
    ASSERT_TRUE(driver.Load());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        int16_t out;
    };
    const Case cases[] = {
        {1.0f, 32767},   {-1.0f, -32767}, {-1.5f, -32767}, {0.0f, 0},     {2.0f, 32767},
        {0.5f, 16384},   {-0.5f, -16384}, {0.25f, 8192},   {1e-6f, 0},    {nan, 0},
        {inf, 32767},    {-inf, -32767},  {1e30f, 32767},  {-1e30f, -32767},
    };
    static_assert(std::size(cases) % 2 == 0, "whole stereo frames");
    // The cases from the second frame on; the first frame is not asked for and stays as it was.
    std::vector<float> mix = {9.0f, 9.0f};
    for (const Case& c : cases)
        mix.push_back(c.in);
    std::vector<int16_t> out(mix.size(), 0x5555);
    kern::IOAudioStreamFormat format = driver.Engine()->getAudioStream(0)->getFormat();
    driver.Engine()->clipOutputSamples(mix.data(), out.data(), 1, uint32_t(std::size(cases) / 2), &format, nullptr);
    EXPECT_EQ(out[0], 0x5555);
    EXPECT_EQ(out[1], 0x5555);
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(out[i + 2], cases[i].out) << cases[i].in;
}

// A whole block and more, through the conversion's fast path: every value from beyond negative
// full scale to beyond positive, the halfway points among them, comes out as it does one at a
// time (rounded half away from zero, within +-32767).
TEST(VirtualDevice, ClipsEveryValueOfALongBlockAsOneAtATime)
{
    NullDriver driver;
    ASSERT_TRUE(driver.Load());
    std::vector<float> mix;
    for (int k = -33000 * 2; k <= 33000 * 2; k++)
        mix.push_back(float(k) / 2.0f / 32767.0f);
    mix.push_back(0.0f);
    mix.push_back(-0.0f);
    if (mix.size() % 2)
        mix.push_back(std::numeric_limits<float>::denorm_min());
    std::vector<int16_t> out(mix.size(), 0x5555);
    kern::IOAudioStreamFormat format = driver.Engine()->getAudioStream(0)->getFormat();
    driver.Engine()->clipOutputSamples(mix.data(), out.data(), 0, uint32_t(mix.size() / 2), &format, nullptr);
    for (size_t i = 0; i < mix.size(); i++) {
        const float v = std::max(-1.0f, std::min(1.0f, mix[i]));
        const int32_t expected = v > 0 ? int32_t(v * 32767.0f + 0.5f) : int32_t(v * 32767.0f - 0.5f);
        ASSERT_EQ(out[i], expected) << i << " " << mix[i];
    }
}

// Each tick sends the blocks due at the engine's position, on a grid of 20 ms from the start;
// the tick keeps two blocks behind the system's data, so what the system played arrives one
// tick later.
TEST(VirtualDevice, TicksSendTheRingsBlocksInTurnOnTheTwentyMillisecondGrid)
{
    Connected c;
    ASSERT_TRUE(c.Setup());
    kvad::LKelvaroVirtualAudioEngine* engine = c.driver.Engine();
    const uint32_t sequence = kvad::LKelvaroVirtualAudioEngine::uPackageSequence;
    c.driver.system.Play(true);
    const uint64_t start = c.clock.NowNs();
    EXPECT_EQ(engine->GetDeadline(), start + 20000000);
    const int16_t* ring = static_cast<const int16_t*>(engine->getAudioStream(0)->getSampleBuffer());

    for (int k = 0; k < 28; k++) {
        Feed(c.driver, k);
        c.clock.AdvanceMs(kTickMs);
        EXPECT_EQ(engine->GetDeadline(), start + uint64_t(k + 2) * 20000000) << k;
        if (k == 0) {
            EXPECT_TRUE(c.peer.Drain().empty()) << "the cushion fills first";
            continue;
        }
        const int sent = k - 1;
        Frames f;
        ASSERT_TRUE(c.peer.Read(1, f)) << k;
        EXPECT_EQ(BlockIndex(f[0]), sent) << k;
        EXPECT_EQ(f[0].sequence, uint16_t(sequence + uint32_t(sent))) << k;
        // The block came from its place in the ring.
        EXPECT_EQ(memcmp(f[0].payload.data(), ring + size_t(sent % 25) * 882 * 2, LVAD_AUDIODATA_LENGTH), 0) << k;
        EXPECT_EQ(engine->getLoopCount(), sent < 25 ? 0u : 1u) << k;
        EXPECT_EQ(engine->getTimeStampCount(), sent < 25 ? 1u : 2u) << k;
        // After 24 blocks the position is at the ring's last block; after 25 at its start.
        if (sent == 23) {
            EXPECT_EQ(engine->getCurrentSampleFrame(), 21168u);
        } else if (sent == 24) {
            EXPECT_EQ(engine->getCurrentSampleFrame(), 0u);
        }
    }
    EXPECT_EQ(engine->GetTickCount(), 27u);
    EXPECT_TRUE(c.peer.Drain().empty());
    EXPECT_EQ(engine->getCushionCounts().lateTicks, 0u);
}

// The system's data arriving late by less than the wait, and a burst after a stall: every block
// arrives once, in order, none replaced by silence, and the tick catches up a few blocks at a time.
TEST(VirtualDevice, LateDataIsWaitedForAndABurstAfterAStallArrivesWhole)
{
    struct Case {
        const char* what;
        int stallTicks; // ticks in a row without data, after which it all comes at once
    } cases[] = {{"one late block", 1}, {"60 ms", 3}, {"a 180 ms stall", 9}};
    for (const Case& cs : cases) {
        Connected c;
        ASSERT_TRUE(c.Setup()) << cs.what;
        kvad::LKelvaroVirtualAudioEngine* engine = c.driver.Engine();
        c.driver.system.Play(true);
        int fed = 0;
        std::vector<int> got;
        auto tick = [&] {
            c.clock.AdvanceMs(kTickMs);
            for (const FramePeer::Frame& f : c.peer.Drain())
                got.push_back(BlockIndex(f));
        };
        for (int k = 0; k < 10; k++) {
            Feed(c.driver, fed++);
            tick();
        }
        for (int k = 0; k < cs.stallTicks; k++)
            tick();
        for (int k = 0; k <= cs.stallTicks; k++)
            Feed(c.driver, fed++);
        tick();
        size_t most = 0;
        for (int k = 0; k < 20; k++) {
            const size_t before = got.size();
            Feed(c.driver, fed++);
            tick();
            most = std::max(most, got.size() - before);
        }
        c.driver.system.Play(false);
        for (int k = 0; k < 10; k++)
            tick();
        std::vector<int> expected(static_cast<size_t>(fed));
        for (int k = 0; k < fed; k++)
            expected[size_t(k)] = k;
        EXPECT_EQ(got, expected) << cs.what;
        EXPECT_LE(most, size_t(kern::JitterCushion::kMaxBlocksPerTick)) << cs.what;
        const kern::JitterCushion::Counts counts = engine->getCushionCounts();
        EXPECT_GT(counts.lateTicks, 0u) << cs.what;
        EXPECT_EQ(counts.silenceFrames, 0u) << cs.what;
        EXPECT_EQ(counts.droppedFrames, 0u) << cs.what;
    }
}

// A system that delivers several blocks at a time (the sound server's monitor pieces): with the
// cushion grown for the piece, a piece one tick late is no late tick, nothing is silence, and the
// end of what was played goes before the engine stops. Without it the same pieces run the cushion
// dry before each one comes.
TEST(VirtualDevice, ACushionGrownForTheServersPiecesRidesOutAPieceOneTickLate)
{
    struct Case {
        const char* what;
        uint32_t pieceBlocks;
        bool told; // the system said how large its pieces are
    } cases[] = {{"one block a piece", 1, true},
                 {"two-block pieces", 2, true},
                 {"three-block pieces", 3, true},
                 {"two-block pieces the cushion was not grown for", 2, false}};
    for (const Case& cs : cases) {
        Connected c;
        ASSERT_TRUE(c.Setup()) << cs.what;
        if (cs.told)
            c.driver.system.FeedsInPiecesOf(cs.pieceBlocks * LVAD_FRAMES_PER_PACKET);
        c.driver.system.Play(true);
        std::vector<int> got;
        auto tick = [&] {
            c.clock.AdvanceMs(kTickMs);
            for (const FramePeer::Frame& f : c.peer.Drain())
                got.push_back(BlockIndex(f));
        };
        int fed = 0;
        auto piece = [&] {
            for (uint32_t b = 0; b < cs.pieceBlocks; b++)
                Feed(c.driver, fed++);
        };
        // Warm up the cushion (its priming is no late tick), then pieces on time, one of them a
        // tick late and the next on time again.
        const int pieces = 12;
        for (int p = 0; p < pieces; p++) {
            const bool late = p == pieces / 2;
            if (!late)
                piece();
            for (uint32_t t = 0; t < cs.pieceBlocks; t++) {
                tick();
                if (late && t == 0)
                    piece();
            }
        }
        const uint64_t lateWhilePlaying = c.driver.Engine()->getCushionCounts().lateTicks;
        c.driver.system.Play(false);
        for (int k = 0; k < int(kern::IOAudioEngine::kDrainTicks + cs.pieceBlocks); k++) {
            std::vector<float> quiet(LVAD_FRAMES_PER_PACKET * 2, 0.0f);
            c.driver.system.Feed(quiet.data(), LVAD_FRAMES_PER_PACKET);
            tick();
        }
        EXPECT_FALSE(c.driver.Engine()->isRunning()) << cs.what;
        std::vector<int> expected(static_cast<size_t>(fed));
        for (int k = 0; k < fed; k++)
            expected[size_t(k)] = k;
        EXPECT_EQ(got, expected) << cs.what;
        const kern::JitterCushion::Counts counts = c.driver.Engine()->getCushionCounts();
        EXPECT_EQ(counts.silenceFrames, 0u) << cs.what;
        EXPECT_EQ(counts.droppedFrames, 0u) << cs.what;
        if (cs.told)
            EXPECT_EQ(lateWhilePlaying, 0u) << cs.what;
        else
            EXPECT_GT(lateWhilePlaying, 0u) << cs.what;
    }
}

// A system that delivers nothing for longer than the application waits gets silence sent in its
// place (counted, and told to the application); what it sends afterwards still arrives whole.
TEST(VirtualDevice, ASilentSystemGetsSilenceAfterTheWaitAndItsDataStillArrives)
{
    Connected c;
    ASSERT_TRUE(c.Setup());
    c.driver.system.Play(true);
    std::vector<int> got;
    auto tick = [&] {
        c.clock.AdvanceMs(kTickMs);
        for (const FramePeer::Frame& f : c.peer.Drain())
            got.push_back(BlockIndex(f));
    };
    int fed = 0;
    for (int k = 0; k < 5; k++) {
        Feed(c.driver, fed++);
        tick();
    }
    // 15 ticks without data: the first sends the block the cushion held, 10 wait, 4 get silence.
    const uint32_t wait = kern::JitterCushion::kMaxLateTicks;
    for (uint32_t k = 0; k < wait + 5; k++)
        tick();
    for (int k = 0; k < 4; k++)
        Feed(c.driver, fed++);
    for (int k = 0; k < 6; k++)
        tick();
    // One block (the cushion's) went before the stall; after the silence the rest in order.
    std::vector<int> expected = {0, 1, 2, 3, 4, -1, -1, -1, -1, 5, 6, 7, 8};
    c.driver.system.Play(false);
    for (int k = 0; k < 10; k++)
        tick();
    EXPECT_EQ(got, expected);
    const kern::JitterCushion::Counts counts = c.driver.Engine()->getCushionCounts();
    EXPECT_EQ(counts.silenceFrames, 4u * LVAD_FRAMES_PER_PACKET);
    EXPECT_EQ(counts.droppedFrames, 0u);
    // The application hears of it within a second.
    c.clock.AdvanceMs(1000);
    c.peer.Drain();
    ASSERT_FALSE(c.peer.dataPath.empty());
    const FramePeer::Frame& last = c.peer.dataPath.back();
    ASSERT_EQ(last.payload.size(), size_t(LVADFRAME_DATAPATH_LENGTH));
    EXPECT_EQ(Le32(last.payload, 4), 4u * LVAD_FRAMES_PER_PACKET);
    EXPECT_EQ(Le32(last.payload, 0), counts.lateTicks);
}

// A sound server whose clock runs faster than the tick: the tick sends an extra block now and
// then, nothing is lost and the tick stays within a few blocks of the server.
TEST(VirtualDevice, AServerRunningFastIsCaughtUpWithoutLoss)
{
    Connected c;
    ASSERT_TRUE(c.Setup());
    c.driver.system.Play(true);
    // 2 % fast: 900 frames a tick, in a running ramp of frame numbers.
    uint32_t frame = 0;
    uint32_t next = 0;
    bool inOrder = true;
    uint64_t most = 0;
    for (int k = 0; k < 500; k++) {
        std::vector<float> piece(900 * 2);
        for (size_t i = 0; i < 900; i++, frame++) {
            piece[2 * i] = float(frame % 30000) / 32767.0f;
            piece[2 * i + 1] = 0;
        }
        c.driver.system.Feed(piece.data(), 900);
        c.clock.AdvanceMs(kTickMs);
        for (const FramePeer::Frame& f : c.peer.Drain())
            for (size_t i = 0; i < LVAD_FRAMES_PER_PACKET; i++, next++)
                inOrder = inOrder && Sample(f, 2 * i) == int16_t(next % 30000);
        most = std::max(most, c.driver.Engine()->getCushionCounts().lateTicks);
    }
    EXPECT_TRUE(inOrder);
    EXPECT_GE(next, frame - 4 * LVAD_FRAMES_PER_PACKET) << "the tick keeps up";
    const kern::JitterCushion::Counts counts = c.driver.Engine()->getCushionCounts();
    EXPECT_EQ(counts.droppedFrames, 0u);
    EXPECT_EQ(counts.silenceFrames, 0u);
}

// A backlog larger than the driver's buffer: the oldest frames go, are counted, told to the
// application and logged in the minute's line.
TEST(VirtualDevice, ABacklogBeyondTheBufferDropsTheOldestCountsAndLogsThem)
{
    Connected c;
    ASSERT_TRUE(c.Setup());
    c.driver.system.Play(true);
    const uint32_t frames = uint32_t(kern::JitterCushion::kRingFrames) + 10000;
    std::vector<float> flood(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; i++)
        flood[2 * i] = float(i % 30000) / 32767.0f;
    c.driver.system.Feed(flood.data(), frames);
    uint32_t first = UINT32_MAX;
    for (int k = 0; k < 3100; k++) {
        c.clock.AdvanceMs(kTickMs);
        for (const FramePeer::Frame& f : c.peer.Drain())
            if (first == UINT32_MAX)
                first = uint32_t(Sample(f, 0));
    }
    const kern::JitterCushion::Counts counts = c.driver.Engine()->getCushionCounts();
    EXPECT_EQ(counts.droppedFrames, 10000u);
    EXPECT_EQ(first, 10000u) << "the newest frames were kept";
    c.peer.Drain();
    ASSERT_FALSE(c.peer.dataPath.empty());
    EXPECT_EQ(Le32(c.peer.dataPath.back().payload, 8), 10000u);
    EXPECT_EQ(c.driver.log.Count("** LVirtualAudioSendThread::ThreadFunction data path in the last minute"), 1);
    EXPECT_EQ(c.driver.log.Count("10000 frames dropped"), 1);
}

// A server that stood still hands over the whole stretch when it goes on: the sound played before
// the stop, then the silence it rendered for the time it stood (which the tick has sent already).
// Beyond the ring, the silence coming in is what is left out, not the sound before it.
TEST(VirtualDevice, ABurstAfterAStallKeepsItsSoundAndLeavesOutTheSilenceBeyondTheBuffer)
{
    Connected c;
    ASSERT_TRUE(c.Setup());
    c.driver.system.Play(true);
    // Two seconds of sound, then silence for more than the ring holds, in the server's pieces.
    const uint32_t sound = 2 * 44100;
    const uint32_t piece = 2 * LVAD_FRAMES_PER_PACKET;
    std::vector<float> frames(size_t(sound) * 2);
    for (uint32_t i = 0; i < sound; i++)
        frames[2 * i] = float(1 + i % 30000) / 32767.0f;
    for (uint32_t at = 0; at < sound; at += piece)
        c.driver.system.Feed(frames.data() + 2 * size_t(at), std::min(piece, sound - at));
    const std::vector<float> quiet(size_t(piece) * 2, 0.0f);
    for (uint64_t fed = 0; fed < kern::JitterCushion::kRingFrames; fed += piece)
        c.driver.system.Feed(quiet.data(), piece);
    uint32_t heard = 0;
    int16_t first = 0;
    for (int k = 0; k < 3100; k++) {
        c.clock.AdvanceMs(kTickMs);
        for (const FramePeer::Frame& f : c.peer.Drain())
            if (f.type == LVADFRAMETYPE_AUDIODATA)
                for (size_t i = 0; i < LVAD_FRAMES_PER_PACKET; i++)
                    if (Sample(f, 2 * i) != 0 && heard++ == 0)
                        first = Sample(f, 0);
    }
    EXPECT_EQ(heard, sound) << "every frame of sound sent";
    EXPECT_EQ(first, 1);
    EXPECT_EQ(c.driver.Engine()->getCushionCounts().droppedFrames, 0u);
}

// What the system played just before its clients were counted as playing is sent, and so is
// what it played up to the stop: the engine runs a few ticks on after the clients stopped.
TEST(VirtualDevice, TheStartAndTheEndOfWhatWasPlayedAreSent)
{
    // Blocks from kFirstAfter on are played after the start; the pre-roll keeps kKept blocks.
    constexpr int kKept = int(kern::JitterCushion::kPrerollBlocks);
    constexpr int kFirstAfter = kKept + 4;
    auto from = [](int first) {
        std::vector<int> blocks;
        for (int k = first; k < kFirstAfter + 5; k++)
            blocks.push_back(k);
        return blocks;
    };
    struct Case {
        const char* what;
        int quietBlocks; // the server's silence before the first sound
        int soundBlocks; // sound before the clients count as playing
        std::vector<int> expected;
    } cases[] = {
        {"the pre-roll's newest blocks from before the start, then everything after it", 0, kKept + 2,
         from(kFirstAfter - kKept)},
        {"all of a sound that began as many blocks before the start as the pre-roll keeps", 1, kKept,
         from(kFirstAfter - kKept)},
        {"from the first sound on", 2, 1, from(kFirstAfter - 1)},
    };
    for (const Case& cs : cases) {
        Connected c;
        ASSERT_TRUE(c.Setup()) << cs.what;
        std::vector<float> quiet(LVAD_FRAMES_PER_PACKET * 2, 0.0f);
        for (int k = 0; k < cs.quietBlocks; k++)
            c.driver.system.Feed(quiet.data(), LVAD_FRAMES_PER_PACKET);
        for (int k = 0; k < cs.soundBlocks; k++)
            Feed(c.driver, kFirstAfter - cs.soundBlocks + k);
        c.driver.system.Play(true);
        std::vector<int> got;
        auto tick = [&] {
            c.clock.AdvanceMs(kTickMs);
            for (const FramePeer::Frame& f : c.peer.Drain())
                got.push_back(BlockIndex(f));
        };
        for (int k = kFirstAfter; k < kFirstAfter + 5; k++) {
            Feed(c.driver, k);
            tick();
        }
        c.driver.system.Play(false);
        EXPECT_TRUE(c.driver.Engine()->isRunning()) << cs.what;
        for (int k = 0; k < int(kern::IOAudioEngine::kDrainTicks); k++)
            tick();
        EXPECT_FALSE(c.driver.Engine()->isRunning()) << cs.what;
        const size_t sent = got.size();
        tick();
        EXPECT_EQ(got.size(), sent) << "stopped: " << cs.what;
        EXPECT_EQ(got, cs.expected) << cs.what;
    }
}

// After the clients stopped, the server's silence is not sent; silence followed by a sound is.
TEST(VirtualDevice, AfterTheClientsStopSilenceGoesOnlyBeforeASound)
{
    struct Case {
        const char* what;
        std::vector<int> tail; // blocks played after the stop: -1 silence
        std::vector<int> expected;
    } cases[] = {
        {"silence only", {-1, -1, -1}, {0, 1, 2, 3, 4}},
        {"silence, then a sound", {-1, -1, 7}, {0, 1, 2, 3, 4, -1, -1, 7}},
    };
    for (const Case& cs : cases) {
        Connected c;
        ASSERT_TRUE(c.Setup()) << cs.what;
        c.driver.system.Play(true);
        std::vector<int> got;
        auto tick = [&] {
            c.clock.AdvanceMs(kTickMs);
            for (const FramePeer::Frame& f : c.peer.Drain())
                got.push_back(BlockIndex(f));
        };
        for (int k = 0; k < 5; k++) {
            Feed(c.driver, k);
            tick();
        }
        c.driver.system.Play(false);
        std::vector<float> quiet(LVAD_FRAMES_PER_PACKET * 2, 0.0f);
        for (int k : cs.tail) {
            if (k < 0)
                c.driver.system.Feed(quiet.data(), LVAD_FRAMES_PER_PACKET);
            else
                Feed(c.driver, k);
            tick();
        }
        for (int k = 0; k < 5; k++)
            tick();
        EXPECT_FALSE(c.driver.Engine()->isRunning()) << cs.what;
        EXPECT_EQ(got, cs.expected) << cs.what;
    }
}

// Volume and mute set before the application listens arrive after the next connection's format
// frame; changes later come between the audio frames.
// Each block goes right after the time its first frame was played into the device: a block fed
// with a time has that time, one fed without is placed after the one before it, and one still
// waiting in the cushion when a later time comes is placed by that one (the server's newest word).
TEST(VirtualDevice, EachBlockGoesAfterTheTimeItWasPlayed)
{
    constexpr uint64_t kMs = 1000000;
    constexpr uint64_t kStart = 7000 * kMs;
    Connected c;
    ASSERT_TRUE(c.Setup());
    c.driver.system.Play(true);
    int fed = 0;
    Frames got;
    auto tick = [&] {
        c.clock.AdvanceMs(kTickMs);
        for (const FramePeer::Frame& f : c.peer.Drain())
            got.push_back(f);
    };
    c.driver.system.FeedPlayedAt(kStart);
    for (int k = 0; k < 4; k++) {
        Feed(c.driver, fed++);
        tick();
    }
    // Played 5 ms later than the blocks before it say.
    c.driver.system.FeedPlayedAt(kStart + 85 * kMs);
    for (int k = 0; k < 4; k++) {
        Feed(c.driver, fed++);
        tick();
    }
    c.driver.system.Play(false);
    for (int k = 0; k < 10; k++)
        tick();
    std::vector<std::pair<int, uint64_t>> timed;
    uint64_t time = 0;
    for (const FramePeer::Frame& f : got) {
        if (f.type == LVADFRAMETYPE_AUDIOTIME) {
            ASSERT_EQ(f.payload.size(), 8u);
            ASSERT_EQ(time, 0u) << "two times in a row";
            time = uint64_t(Le32(f.payload, 0)) | uint64_t(Le32(f.payload, 4)) << 32;
        } else if (f.type == LVADFRAMETYPE_AUDIODATA) {
            ASSERT_NE(time, 0u) << "a block without its time";
            timed.emplace_back(BlockIndex(f), time);
            time = 0;
        }
    }
    const std::vector<std::pair<int, uint64_t>> expected = {
        {0, kStart}, {1, kStart + 20 * kMs}, {2, kStart + 40 * kMs}, {3, kStart + 65 * kMs},
        {4, kStart + 85 * kMs}, {5, kStart + 105 * kMs}, {6, kStart + 125 * kMs}, {7, kStart + 145 * kMs}};
    EXPECT_EQ(timed, expected);
}

TEST(VirtualDevice, FramesComeInitialiseFormatThenVolumeMuteAndAudio)
{
    NullDriver driver;
    kern::ManualClock& clock = driver.UseManualClock();
    ASSERT_TRUE(driver.Load());
    driver.system.SetVolume(1, 30000);
    driver.system.SetVolume(2, 20000);
    driver.system.SetMute(true);
    EXPECT_EQ(driver.Engine()->GetRequestedVolume(), 20000);
    FramePeer peer(NullDriver::SocketPath());
    ASSERT_TRUE(NullDriver::Publish(peer.Path()));
    clock.AdvanceMs(100);
    Frames f;
    ASSERT_TRUE(peer.Read(4, f, 2)) << f.size();
    ASSERT_EQ(f[0].type, LVADFRAMETYPE_INITIALIZE);
    EXPECT_EQ(f[0].payload, (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(f[1].type, LVADFRAMETYPE_AUDIOFORMAT);
    EXPECT_EQ(f[1].payload, (std::vector<uint8_t>{0x44, 0xAC, 0, 0, 2, 0, 0, 0}));
    ASSERT_EQ(f[2].type, LVADFRAMETYPE_VOLUMECHANGE);
    EXPECT_EQ(Le32(f[2].payload, 0), 20000u);
    ASSERT_EQ(f[3].type, LVADFRAMETYPE_MUTECHANGE);
    EXPECT_EQ(f[3].payload, std::vector<uint8_t>{1});
    for (const FramePeer::Frame& frame : f)
        EXPECT_EQ(frame.sequence, 0);

    driver.system.Play(true);
    Feed(driver, 0);
    Feed(driver, 1);
    clock.AdvanceMs(kTickMs);
    driver.system.SetVolume(1, 65535);
    driver.system.SetMute(false);
    for (int k = 2; k < 7; k++) {
        Feed(driver, k);
        clock.AdvanceMs(kTickMs);
    }
    f = peer.Drain();
    std::vector<uint16_t> types;
    for (const FramePeer::Frame& frame : f)
        types.push_back(frame.type);
    // The send thread's cycle falls somewhere among the ticks.
    std::vector<uint16_t> controlFrames;
    for (uint16_t t : types)
        if (t != LVADFRAMETYPE_AUDIODATA)
            controlFrames.push_back(t);
    EXPECT_EQ(types.front(), LVADFRAMETYPE_AUDIODATA);
    EXPECT_EQ(controlFrames, (std::vector<uint16_t>{LVADFRAMETYPE_VOLUMECHANGE, LVADFRAMETYPE_MUTECHANGE}));
    EXPECT_EQ(types.size(), 8u);
    for (const FramePeer::Frame& frame : f) {
        if (frame.type == LVADFRAMETYPE_VOLUMECHANGE) {
            EXPECT_EQ(frame.payload, (std::vector<uint8_t>{0xFF, 0xFF, 0, 0}));
        } else if (frame.type == LVADFRAMETYPE_MUTECHANGE) {
            EXPECT_EQ(frame.payload, std::vector<uint8_t>{0});
        }
    }
}

namespace {

bool gFailVolume = false;

// Fails the first volume frame as a peer gone away would.
int FailingVolumeSend(kern::socket_t so, const kern::SockPiece* pieces, int count, size_t* sent)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(pieces[0].data);
    if (gFailVolume && pieces[0].size == 8 && bytes[0] == LVADFRAMETYPE_VOLUMECHANGE && bytes[1] == 0) {
        gFailVolume = false;
        *sent = 0;
        return EPIPE;
    }
    return kern::SockSendvSystem(so, pieces, count, sent);
}

} // namespace

TEST(VirtualDevice, AVolumeChangeWhoseSendFailedGoesAgainOnTheNextConnection)
{
    Connected c;
    ASSERT_TRUE(c.Setup());
    gFailVolume = true;
    ScopedOverride<kern::SockSendvFunction> failing(kern::gpfnSockSendv, FailingVolumeSend);
    c.driver.system.SetVolume(1, 30000);
    c.clock.AdvanceMs(100);
    EXPECT_FALSE(gFailVolume);
    ASSERT_TRUE(c.peer.WaitClosed());
    c.peer.Hangup();
    c.clock.AdvanceMs(100);
    ASSERT_TRUE(c.peer.Connected());
    Frames f;
    ASSERT_TRUE(c.peer.Read(3, f));
    EXPECT_EQ(f[0].type, LVADFRAMETYPE_INITIALIZE);
    EXPECT_EQ(f[1].type, LVADFRAMETYPE_AUDIOFORMAT);
    ASSERT_EQ(f[2].type, LVADFRAMETYPE_VOLUMECHANGE);
    EXPECT_EQ(Le32(f[2].payload, 0), 30000u);
    // Sent now: not again.
    c.clock.AdvanceMs(200);
    EXPECT_TRUE(c.peer.Drain().empty());
}

// Connected with nothing to send, the send thread cycles less often, whether the engine runs (the
// audio goes with its tick) or not; a volume or mute change still goes within 100 ms, and the
// cycles stay at least 100 ms apart.
TEST(VirtualDevice, AnIdleConnectionSendsEachControlChangeWithin100Ms)
{
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "the engine running" : "the engine stopped");
        Connected c;
        ASSERT_TRUE(c.Setup());
        c.driver.system.Play(playing);
        // The control frames among those that came.
        auto controls = [&c] {
            Frames all = c.peer.Drain(), some;
            for (FramePeer::Frame& frame : all)
                if (frame.type != LVADFRAMETYPE_AUDIODATA)
                    some.push_back(frame);
            return some;
        };
        c.clock.AdvanceMs(1000);
        ASSERT_TRUE(controls().empty());
        // The clock in 10 ms steps until the frame is there: how long it took.
        auto waitFrame = [&](Frames& f) {
            int ms = 0;
            for (c.clock.Settle(); (f = controls()).empty() && ms < 400; ms += 10)
                c.clock.AdvanceMs(10);
            return ms;
        };
        Frames f;
        c.driver.system.SetVolume(1, 12345);
        EXPECT_LE(waitFrame(f), 100);
        ASSERT_EQ(f.size(), 1u);
        ASSERT_EQ(f[0].type, LVADFRAMETYPE_VOLUMECHANGE);
        EXPECT_EQ(Le32(f[0].payload, 0), 12345u);
        // Right after a cycle: the next one comes 100 ms later.
        c.driver.system.SetMute(true);
        const int ms = waitFrame(f);
        EXPECT_GE(ms, 90);
        EXPECT_LE(ms, 100);
        ASSERT_EQ(f.size(), 1u);
        ASSERT_EQ(f[0].type, LVADFRAMETYPE_MUTECHANGE);
        EXPECT_EQ(f[0].payload, std::vector<uint8_t>{1});
        c.driver.system.Play(false);
    }
}

// No path, no connection and no counting; a path connects within one 100 ms cycle; a failed
// audio send counts, closes, and the connection is made again within 100 ms.
TEST(VirtualDevice, ConnectsWithin100MsOfThePathAndAgainAfterAFailedSend)
{
    NullDriver driver;
    kern::ManualClock& clock = driver.UseManualClock();
    ASSERT_TRUE(driver.Load());
    FramePeer peer(NullDriver::SocketPath());
    driver.system.Play(true);
    // The system plays a block every 20 ms while the clock goes on, 10 ms at a time.
    uint64_t fedMs = 0;
    auto advance = [&](uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 10, fedMs += 10) {
            if (fedMs % 20 == 0)
                Feed(driver, 0);
            clock.AdvanceMs(10);
        }
    };
    const uint32_t sequence = kvad::LKelvaroVirtualAudioEngine::uPackageSequence;
    advance(500);
    EXPECT_FALSE(peer.Connected());
    EXPECT_EQ(kvad::LKelvaroVirtualAudioEngine::uPackageSequence, sequence);

    ASSERT_TRUE(NullDriver::Publish(peer.Path()));
    for (int ms = 0; ms < 100 && !peer.Connected(); ms += 10)
        advance(10);
    ASSERT_TRUE(peer.Connected());
    // The sequence numbers of the audio frames in hand, which must follow on from next.
    uint32_t next = sequence;
    auto audioFollows = [&](const Frames& frames) {
        bool follows = true;
        for (const FramePeer::Frame& frame : frames)
            if (frame.type == LVADFRAMETYPE_AUDIODATA)
                follows = follows && frame.sequence == uint16_t(next++);
        return follows;
    };
    Frames f;
    ASSERT_TRUE(peer.Read(2, f));
    EXPECT_EQ(f[0].type, LVADFRAMETYPE_INITIALIZE);
    EXPECT_EQ(f[1].type, LVADFRAMETYPE_AUDIOFORMAT);
    advance(kTickMs);
    f = peer.Drain();
    ASSERT_FALSE(f.empty());
    EXPECT_TRUE(audioFollows(f));

    driver.log.Clear();
    peer.Hangup();
    advance(kTickMs);
    EXPECT_EQ(kvad::LKelvaroVirtualAudioEngine::uPackageSequence, next + 1) << "the failed send counts";
    next++;
    EXPECT_EQ(driver.log.Count("** ProcessSend [ERROR] Broken pipe"), 1);
    for (int ms = 0; ms < 100 && !peer.Connected(); ms += 10)
        advance(10);
    ASSERT_TRUE(peer.Connected());
    f.clear();
    ASSERT_TRUE(peer.Read(2, f));
    EXPECT_EQ(f[0].type, LVADFRAMETYPE_INITIALIZE);
    advance(kTickMs);
    f = peer.Drain();
    ASSERT_FALSE(f.empty());
    EXPECT_TRUE(audioFollows(f)) << "nothing counted while there was no connection";
}

// The application may publish another path while connected (its socket made again elsewhere):
// once the connection ends, the next one is made to that path, in the same cycle, not the old one.
TEST(VirtualDevice, APathPublishedWhileConnectedIsTheOneUsedOnceTheConnectionEnds)
{
    Connected c;
    ASSERT_TRUE(c.Setup());
    FramePeer next(std::string(getenv("XDG_CACHE_HOME")) + "/next.sock");
    ASSERT_TRUE(next.Listening());
    ASSERT_TRUE(NullDriver::Publish(next.Path()));
    c.clock.AdvanceMs(300);
    EXPECT_FALSE(next.Connected()) << "the connection made is kept";
    c.driver.log.Clear();
    c.peer.Hangup();
    // Connected and idle, the cycles are 300 ms apart.
    c.clock.AdvanceMs(300);
    EXPECT_TRUE(next.Connected());
    EXPECT_FALSE(c.peer.Connected());
    EXPECT_EQ(c.driver.log.Count("opening pipe: " + next.Path()), 1);
    EXPECT_EQ(c.driver.log.Count("opening pipe: " + c.peer.Path()), 0);
}

TEST(VirtualDevice, APublishedPathWithoutASocketIsTriedEvery100Ms)
{
    NullDriver driver;
    kern::ManualClock& clock = driver.UseManualClock();
    ASSERT_TRUE(driver.Load());
    std::string path = NullDriver::SocketPath();
    unlink(path.c_str());
    ASSERT_TRUE(NullDriver::Publish(path));
    clock.AdvanceMs(100);
    driver.log.Clear();
    for (int i = 0; i < 3; i++)
        clock.AdvanceMs(100);
    EXPECT_EQ(driver.log.Count("sock_connect return ENOENT"), 3);
}

// Unloading while blocks flow: the connection ends, the send thread has ended and the variable is
// gone by the time the unload returns.
TEST(VirtualDevice, UnloadingWhileStreamingEndsTheConnectionAndTheThreads)
{
    const std::string file = kern::SysctlFilePath(LVAD_PIPE_PATH_VARIABLE);
    FramePeer peer(NullDriver::SocketPath());
    NullDriver driver;
    ASSERT_TRUE(driver.Load());
    ASSERT_TRUE(NullDriver::Publish(peer.Path()));
    ASSERT_TRUE(peer.Accept());
    driver.system.Play(true);
    Frames f;
    ASSERT_TRUE(peer.Read(6, f));
    EXPECT_EQ(f[5].type, LVADFRAMETYPE_AUDIODATA);
    driver.Unload();
    EXPECT_TRUE(peer.WaitClosed());
    EXPECT_FALSE(PathExists(file));
    EXPECT_FALSE(driver.system.Published());
    EXPECT_EQ(driver.log.Count("LVirtualAudioSendThread::~ThreadFunction"), 1);
    EXPECT_EQ(driver.log.Count("LThread::ThreadCallback ... thread stopped."), 1);
}

namespace {

// An application in a process of its own: listens at the socket path and takes the driver's
// connection, reading nothing, until it is killed.
pid_t StartListeningChild(const std::string& path)
{
    unlink(path.c_str());
    pid_t child = fork();
    if (child != 0)
        return child;
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 5) != 0)
        _exit(1);
    for (;;) {
        int connection = accept(listener, nullptr, nullptr);
        (void)connection;
        pause();
    }
}

} // namespace

// An application that goes without unloading the driver (killed) leaves nobody to give the
// user's output back: the driver does it and asks to be unloaded. One whose connection ends while
// it runs (it unloads the driver itself, or reconnects) is left alone.
TEST(VirtualDevice, AnApplicationKilledGetsItsDefaultOutputBackFromTheDriver)
{
    int unloads = 0;
    static int* counter = nullptr;
    counter = &unloads;
    ScopedOverride<void (*)()> unload(kern::gpfnRequestDriverUnload, [] { (*counter)++; });
    NullDriver driver;
    kern::ManualClock& clock = driver.UseManualClock();
    ASSERT_TRUE(driver.Load());
    {
        // Still running, gone from the socket: nothing is done.
        FramePeer peer(NullDriver::SocketPath());
        ASSERT_TRUE(NullDriver::Publish(peer.Path()));
        clock.AdvanceMs(100);
        ASSERT_TRUE(peer.Connected());
        peer.Hangup();
        clock.AdvanceMs(300);
        EXPECT_EQ(driver.system.restores.load(), 0);
        EXPECT_EQ(unloads, 0);
    }
    const std::string path = NullDriver::SocketPath();
    pid_t app = StartListeningChild(path);
    ASSERT_GT(app, 0);
    ASSERT_TRUE(NullDriver::Publish(path));
    const std::string connected = "Pipe opened (application process " + std::to_string(app) + ")";
    for (int ms = 0; ms < 2000 && driver.log.Count(connected) == 0; ms += 100) {
        clock.AdvanceMs(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(driver.log.Count(connected), 1);
    EXPECT_EQ(driver.system.restores.load(), 0);
    kill(app, SIGKILL);
    waitpid(app, nullptr, 0);
    for (int ms = 0; ms < 500 && unloads == 0; ms += 100)
        clock.AdvanceMs(100);
    EXPECT_EQ(driver.system.restores.load(), 1);
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(driver.log.Count("has gone without unloading the driver"), 1);
    // Once.
    clock.AdvanceMs(500);
    EXPECT_EQ(unloads, 1);
}
