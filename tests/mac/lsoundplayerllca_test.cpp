// The Core Audio player over the scriptable hardware: the test pulls the output unit, so every
// callback's size and moment is the test's.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kitbase/mac/lsoundplayerllca.h"
#include "platform/coreaudio/nullaudiooutputunit.h"
#include "support/nullaudio.h"
#include "support/tracecapture.h"

using namespace ca;

namespace {

// Frame f of channel c holds (c + 1) * 0x10000 + f (well inside the 20-bit range), or a fixed
// value on every sample when one is given.
class ChannelSource : public LGeneratedSourceBase {
public:
    ChannelSource(chancount_t channels, sampleposition_t frames, sample_t fixed = 0, sample_t peak = 0x7FFF0)
        : LGeneratedSourceBase(44100, channels, frames), value(fixed)
    {
        Peak = peak;
    }
    // Writes interleaved samples and moves the position on by one per frame, so a second Read goes
    // on where the first ended. Frame 5 of channel 1 comes out as 0x20005: the upper part tells a
    // check which channel it hears, the lower part which frame. A fixed value of 0 selects this
    // pattern, not silence.
    void Read(sample_t* buffer, samplecount_t frames) override
    {
        for (samplecount_t f = 0; f < frames; f++, position++)
            for (chancount_t c = 0; c < nChans; c++)
                *buffer++ = value ? value : sample_t((c + 1) * 0x10000 + (position & 0xFFFF));
    }
    // Repeats the formula in Read so that a test can state an expected sample without a source;
    // the two have to change together.
    static sample_t At(chancount_t c, sampleposition_t f) { return sample_t((c + 1) * 0x10000 + (f & 0xFFFF)); }

private:
    sample_t value;
};

class CoreAudioPlayerTest : public testing::Test {
protected:
    ScopedNullAudioHardware hw;
    AudioDeviceID speakers = 0;
    AudioDeviceID mono = 0;
    LSignalObject firstBuffer, feederEnded;

    // The order of the AddDevice calls fixes the entry numbers passed to LSoundPlayDevice, and
    // Speakers has to be the default for the tests that choose no device.
    void SetUp() override
    {
        speakers = hw->AddDevice(NullAudioDevice::Output("Speakers", kAudioDeviceTransportTypeBuiltIn, 2));
        mono = hw->AddDevice(NullAudioDevice::Output("Mono", kAudioDeviceTransportTypeUSB, 1));
        hw->SetDefault(kAudioObjectPropertyScopeOutput, speakers);
    }

    // Plays a source on a player that has not started a feeder: the ring holds what the install
    // prefilled (1470 frames).
    void Begin(LSoundPlayerLLCA& player, LSoundSource source)
    {
        ASSERT_TRUE(player.Init(source, 0, nullptr));
        ASSERT_TRUE(player.Start());
        ASSERT_NE(hw->LastOutputUnit(), nullptr);
    }
};

} // namespace

// Each case pulls 512 frames and compares six of them, 0, 97 and so on up to 485, on both outputs.
// A sample carries its channel number, so a swapped or doubled channel shows up as a wrong value.
TEST_F(CoreAudioPlayerTest, ChannelMapCasesPlayTheSourceChannelsOnTheDeviceOutputs)
{
    // Speakers are entry 1 of the list, Mono entry 2 (a [USB 0] prefix).
    struct Case {
        // When both output settings name channel 1, output 1 still gets channel 0, just as when 1
        // and 0 are asked for outright: the result is the swapped pair, not one channel twice.
        LSoundPlayDevice device;
        chancount_t sourceChannels;
        int out0Channel; // source channel heard on output 0, output 1
        int out1Channel;
    } cases[] = {
        {LSoundPlayDevice(1), 2, 0, 1},
        {[] { LSoundPlayDevice d(1); d.output0Source = 1; d.output1Source = 1; return d; }(), 2, 1, 0},
        {[] { LSoundPlayDevice d(1); d.output0Source = 1; d.output1Source = 0; return d; }(), 2, 1, 0},
        {LSoundPlayDevice(1), 1, 0, 0}, // mono on a stereo device: heard on both outputs
        {LSoundPlayDevice(), 2, 0, 1},  // the default entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.device.index << " " << c.device.output0Source << "/"
                                        << c.device.output1Source << " channels " << int(c.sourceChannels));
        LSoundPlayerLLCA player(firstBuffer, feederEnded);
        player.SetDevice(c.device);
        Begin(player, LSoundSource(new ChannelSource(c.sourceChannels, 44100)));
        NullAudioOutputUnit* unit = hw->LastOutputUnit();
        ASSERT_TRUE(unit->Pull(512));
        std::vector<int32_t> out = unit->Played();
        ASSERT_EQ(out.size(), 512u * 2);
        for (int f = 0; f < 512; f += 97) {
            // A 20-bit sample goes into the top of a 32-bit word, a factor of 4096 at unity gain.
            // Frame 97 of channel 0 is 0x10061 and plays as 0x10061000.
            EXPECT_EQ(out[f * 2], ChannelSource::At(c.out0Channel, f) * 4096) << "frame " << f;
            EXPECT_EQ(out[f * 2 + 1], ChannelSource::At(c.out1Channel, f) * 4096) << "frame " << f;
        }
        player.Stop();
    }
}

// The second channel is dropped, not mixed in: frame 42 must be 0x1002A000, where an average of
// both channels would give 0x1802A000.
TEST_F(CoreAudioPlayerTest, AStereoSourceOnAMonoDevicePlaysItsFirstChannel)
{
    LSoundPlayerLLCA player(firstBuffer, feederEnded);
    player.SetDevice(LSoundPlayDevice(2));
    Begin(player, LSoundSource(new ChannelSource(2, 44100)));
    NullAudioOutputUnit* unit = hw->LastOutputUnit();
    ASSERT_EQ(unit->DeviceChannels(), 1u);
    ASSERT_TRUE(unit->Pull(100));
    std::vector<int32_t> out = unit->Played();
    ASSERT_EQ(out.size(), 100u);
    EXPECT_EQ(out[42], ChannelSource::At(0, 42) * 4096);
}

// An empty ring is handled differently from a short one: the callback keeps the full buffer size
// and fills it with zeros, while a short ring cuts the size to what it had.
TEST_F(CoreAudioPlayerTest, AnEmptyRingRendersSilenceAtMinus127)
{
    LSoundPlayerLLCA player(firstBuffer, feederEnded);
    Begin(player, LSoundSource(new ChannelSource(2, 44100)));
    NullAudioOutputUnit* unit = hw->LastOutputUnit();
    // The prefilled 1470 frames, then three callbacks on an empty ring.
    ASSERT_TRUE(unit->Pull(1470));
    LDBMC levels;
    player.GetLevels(levels);
    EXPECT_GT(levels[0].Get(), -127);
    unit->ClearPlayed();
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(unit->Pull(512));
        // The whole buffer is zeroed, its size unchanged.
        EXPECT_EQ(unit->LastRenderedBytes(), 512u * 2 * 4);
    }
    std::vector<int32_t> out = unit->Played();
    ASSERT_EQ(out.size(), 3u * 512 * 2);
    for (int32_t s : out)
        ASSERT_EQ(s, 0);
    player.GetLevels(levels);
    EXPECT_EQ(levels[0].Get(), -127);
    EXPECT_EQ(levels[1].Get(), -127);
}

// The first pull takes 1000 of the 1470 prefilled frames, so the second finds 470: 470 x 2 x 4 =
// 3760 bytes against 1000 x 2 x 4 = 8000 asked for, the two numbers in the trace line.
TEST_F(CoreAudioPlayerTest, AShortRingRendersWhatItHasAndPublishesAtOnce)
{
    TraceCapture capture;
    LSoundPlayerLLCA player(firstBuffer, feederEnded);
    Begin(player, LSoundSource(new ChannelSource(2, 44100)));
    NullAudioOutputUnit* unit = hw->LastOutputUnit();
    ASSERT_TRUE(unit->Pull(1000));
    ASSERT_TRUE(unit->Pull(1000)); // 470 frames left
    EXPECT_EQ(unit->LastRenderedBytes(), 470u * 2 * 4);
    std::vector<int32_t> out = unit->Played();
    EXPECT_EQ(out[1469 * 2], ChannelSource::At(0, 1469) * 4096);
    EXPECT_EQ(out[1470 * 2], 0); // not rendered: silence
    player.Stop();
    // Has to come before the capture is searched, so that a line raised inside the render callback
    // has reached it.
    LDebugRealTimeFlush();
    EXPECT_TRUE(capture.Contains("LSoundPlayerLLCA::RenderData rendered 3760 bytes, but 8000 bytes were expected"));
}

// The gain is a fixed-point factor with 9 fraction bits, so 512 is 1.0. At -6 dB the factor is
// about 0.501 and 256.6 is cut to 256; at +126 dB the result stops at 65535, roughly 128 times.
TEST_F(CoreAudioPlayerTest, VolumeSetsTheQ9GainAndMinus128Silences)
{
    LSoundPlayerLLCA player(firstBuffer, feederEnded);
    struct {
        signed char dB;
        sndgainquick_t gain;
    } gains[] = {{0, 512}, {-127, 0}, {-128, 0}, {126, 65535}, {127, 65535}, {-6, 256}};
    for (auto g : gains) {
        player.SetPlayVolumeStandard(LdB<signed char>(g.dB));
        EXPECT_EQ(player.GetGain(), g.gain) << int(g.dB);
    }

    // Set before Init, so the silence also shows that opening and starting keep the volume. The
    // pattern holds no zero samples and 256 frames lie within the prefill, so the zeros come from
    // the gain.
    player.SetPlayVolume(LdB<signed char>(-128));
    Begin(player, LSoundSource(new ChannelSource(2, 44100)));
    NullAudioOutputUnit* unit = hw->LastOutputUnit();
    ASSERT_TRUE(unit->Pull(256));
    for (int32_t s : unit->Played())
        ASSERT_EQ(s, 0);
}

TEST_F(CoreAudioPlayerTest, GainAndShiftSaturateInsteadOfWrapping)
{
    // For -3 at gain 256 the product is -768, which a shift by 9 takes from -1.5 to -2, giving
    // -8192. The rounding thus comes before the factor of 4096; scaling in one go would give
    // -6144. The product has to be formed in more than 32 bits: 0x7FFFFFFF x 512 is close to 2^40.
    struct {
        sample_t s;
        sndgainquick_t gain;
        int32_t out;
    } cases[] = {
        {0x7FFF0, 512, 0x7FFF0000},     // full scale at unity: the 16-bit full scale on top
        {-0x7FFF0, 512, -0x7FFF0000},
        {0x7FFF0, 65535, INT32_MAX},    // +127 dB: saturated, not wrapped
        {-0x7FFF0, 65535, INT32_MIN},
        {0x80000, 512, INT32_MAX},      // just above what 32 bits hold after the shift
        {-0x80000, 512, INT32_MIN},     // exactly the lowest value
        {0x7FFFFFFF, 512, INT32_MAX},   // a wild sample
        {-0x7FFFFFFF, 512, INT32_MIN},
        {1000, 0, 0},
        {-3, 256, -2 * 4096},           // the shift rounds down, as an arithmetic shift does
    };
    for (auto c : cases)
        EXPECT_EQ(LSoundPlayerOutputSample(c.s, c.gain), c.out) << c.s << " x " << c.gain;

    // Through the callback: a loud source at +127 dB plays at the top of the range.
    LSoundPlayerLLCA player(firstBuffer, feederEnded);
    player.SetPlayVolumeStandard(LdB<signed char>(127));
    // 0x60000 at gain 65535 is 768 x 65535 = 50330880, far above the 20-bit limit of 524287. The
    // single channel is heard on both outputs, so each word pulled must be at the top.
    Begin(player, LSoundSource(new ChannelSource(1, 44100, 0x60000)));
    NullAudioOutputUnit* unit = hw->LastOutputUnit();
    ASSERT_TRUE(unit->Pull(64));
    for (int32_t s : unit->Played())
        ASSERT_EQ(s, INT32_MAX);
}

// OutputUnitsOpen is the number open now, OutputUnitsOpened the number opened so far. The failed
// Init must bring the first back to 0, and the retry takes the second to 2.
TEST_F(CoreAudioPlayerTest, AUnitThatFailsHalfWayIsClosedAndTheNextInitOpensItAgain)
{
    TraceCapture capture;
    LSoundPlayerLLCA player(firstBuffer, feederEnded);
    hw->FailOutputUnit(kAudioOutputUnitProperty_CurrentDevice, kAudioHardwareBadObjectError);
    LSoundSource source(new ChannelSource(2, 44100));
    EXPECT_FALSE(player.Init(source, 0, nullptr));
    EXPECT_TRUE(capture.Contains("LSoundPlayerLLCA::OpenAudioUnit unable to set the audio unit device"));
    EXPECT_EQ(hw->OutputUnitsOpen(), 0);
    EXPECT_FALSE(player.IsUnitOpen());

    hw->FailOutputUnit(kAudioOutputUnitProperty_CurrentDevice, kAudioHardwareNoError);
    ASSERT_TRUE(player.Init(source, 0, nullptr));
    EXPECT_EQ(hw->OutputUnitsOpened(), 2);
    NullAudioOutputUnit* unit = hw->LastOutputUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(unit->IsInitialized());
    AudioDeviceID device = 0;
    unit->GetCurrentDevice(device);
    EXPECT_EQ(device, speakers);
    ASSERT_TRUE(player.Start());
    ASSERT_TRUE(unit->Pull(16));
    // Index 11 is output 1 of frame 5. The value also shows that the sound starts at frame 0,
    // though the source was already handed to the Init that failed.
    EXPECT_EQ(unit->Played()[2 * 5 + 1], ChannelSource::At(1, 5) * 4096);
}

// The status decides which line is traced: kAudioUnitErr_NoComponent is reported as no component
// found, the other error as a component that would not open.
TEST_F(CoreAudioPlayerTest, MissingOrRefusedUnitFailsInit)
{
    struct {
        OSStatus status;
        const char* line;
    } cases[] = {
        {kAudioUnitErr_NoComponent, "LSoundPlayerLLCA::OpenAudioUnit unable to obtain a HAL output sound component"},
        {kAudioHardwareUnspecifiedError, "LSoundPlayerLLCA::OpenAudioUnit unable to open HAL sound component"},
    };
    for (auto c : cases) {
        TraceCapture capture;
        hw->FailOutputUnitOpen(c.status);
        LSoundPlayerLLCA player(firstBuffer, feederEnded);
        LSoundSource source(new ChannelSource(2, 100));
        EXPECT_FALSE(player.Init(source, 0, nullptr));
        EXPECT_TRUE(capture.Contains(c.line));
    }
}

// A changed format makes Init refill the ring with one piece, 1470 frames or 1/30 s at 44100 Hz.
// Stop empties the ring, so the count after an Init is that Init's own work.
TEST_F(CoreAudioPlayerTest, ANewFormatReinitialisesAndPrefillsOnePiece)
{
    LSoundPlayerLLCA player(firstBuffer, feederEnded);
    LSoundSource monoSource(new ChannelSource(1, 44100));
    ASSERT_TRUE(player.Init(monoSource, 0, nullptr));
    EXPECT_EQ(player.GetBufferedFrames(), 1470);
    player.Stop();
    EXPECT_EQ(player.GetBufferedFrames(), 0);

    LSoundSource stereo(new ChannelSource(2, 44100));
    ASSERT_TRUE(player.Init(stereo, 0, nullptr));
    EXPECT_EQ(player.GetChannels(), 2);
    EXPECT_EQ(player.GetBufferedFrames(), 1470);
    AudioStreamBasicDescription f;
    hw->LastOutputUnit()->GetStreamFormat(kAudioObjectPropertyScopeInput, 0, f);
    EXPECT_EQ(f.mChannelsPerFrame, 2u);
    EXPECT_EQ(f.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
    EXPECT_EQ(f.mBitsPerChannel, 32u);
    EXPECT_EQ(f.mSampleRate, 44100.0);
    player.Stop();

    // The same format again: the ring is not refilled here; the feeder's first buffer is waited for.
    LSoundSource again(new ChannelSource(2, 44100));
    ASSERT_TRUE(player.Init(again, 0, nullptr));
    EXPECT_EQ(player.GetBufferedFrames(), 0);
    // One unit served all three Inits: a new format reinitialises it without opening another.
    EXPECT_EQ(hw->OutputUnitsOpened(), 1);
}
