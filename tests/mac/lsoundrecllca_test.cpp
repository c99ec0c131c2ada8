// The Core Audio recorder over the scriptable input unit: the test is the unit's I/O thread and
// hands it buffers one at a time.

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "kitbase/mac/lsoundrecllca.h"
#include "kitbase/snd/lsinkconvert.h"
#include "support/memorysink.h"
#include "support/nullaudio.h"
#include "support/tracecapture.h"

using namespace ca;

namespace {

// A thread object that is never started: the reader's waits go through it.
class IdleThread : public LThread {
public:
    IdleThread() : LThread("idle") {}
    void ThreadFunction() override {}
};

// The members are public because the cases of the open-failure test reach them through a plain
// RecLLCATest reference, which protected access would not allow from a derived test class.
class RecLLCATest : public testing::Test {
public:
    ScopedNullAudioHardware hw;
    ScopedNullInputUnit units;
    AudioDeviceID mic = 0;

    // An input device (the only one, index 0) offering the rates, with the buffer sizes and
    // the sound given.
    void AddMic(uint32_t channels, std::vector<double> rates, AudioValueRange bufferSizes,
                std::function<int32_t(uint64_t, uint32_t)> signal = nullptr)
    {
        NullAudioDevice d = NullAudioDevice::Input("Mic", kAudioDeviceTransportTypeUSB, channels);
        // Drops the rates the factory function put in, so that the device offers just those
        // passed. Each becomes a range of a single value, and the first is the rate the device
        // starts at, so the list must not be empty.
        d.availableRates.clear();
        for (double r : rates)
            d.availableRates.push_back({r, r});
        d.nominalRate = rates.front();
        mic = hw->AddDevice(d);
        hw->SetDefault(kAudioObjectPropertyScopeInput, mic);
        // The device is described twice, to the hardware list and to the input unit component.
        // Both go by the same id and have to agree on the channel count.
        NullInputUnitComponent::Device unit;
        unit.channels = channels;
        unit.bufferFrameSizes = bufferSizes;
        unit.signal = std::move(signal);
        units->SetDevice(mic, unit);
    }
};

} // namespace

// The conversion adds half a step, 2048, and shifts down by 12, so halves go upwards: 2048 gives 1
// but -2048 gives 0, and -2049 becomes -1 >> 12 = -1. From INT32_MAX - 2047 on, the sum would
// reach 2^31, so the result has to be held at 0x7FFFF.
TEST(RecLLCASample, DeviceSamplesRoundToTwentyBitsAndStayInRange)
{
    struct Case {
        int32_t in;
        sample_t out;
    } cases[] = {
        {0, 0},
        {2047, 0},
        {2048, 1},
        {4096, 1},
        {-2048, 0},
        {-2049, -1},
        {0x7FFFF000, 0x7FFFF},
        // Within 2047 of the largest value the rounding sum would pass 32 bits.
        {INT32_MAX - 2047, 0x7FFFF},
        {INT32_MAX - 2048, 0x7FFFF},
        {INT32_MAX, 0x7FFFF},
        {INT32_MIN, -0x80000},
        {INT32_MIN + 2047, -0x80000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LSoundRecLLCASampleFromDevice(c.in), c.out) << c.in;
}

// A buffer is a tenth of a second, cut to whole frames and held within the device's range: 11025
// gives 1102, and 19200 is limited to 8192. The count covers four seconds, rounded up: 4 x 192000
// / 8192 = 93.75 gives 94, and 4 x 11025 / 1102, just over 40, gives 41.
TEST_F(RecLLCATest, BufferSizeAndCountFollowTheRateAndTheDevicesRange)
{
    struct Case {
        int rate;
        AudioValueRange range;
        int64_t frames;
        uint32_t buffers;
    } cases[] = {
        {44100, {15, 8192}, 4410, 40},
        {11025, {15, 8192}, 1102, 41},
        {192000, {15, 16384}, 8192, 94},
        {8000, {1024, 4096}, 1024, 32},
        {48000, {64, 2048}, 2048, 94},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        AddMic(2, {(double)c.rate}, c.range);
        LSoundRecLLCA rec;
        rec.SetDevice(LSoundRecordDevice("Mic", 0));
        LSoundSink sink(new MemorySink(c.rate, 2));
        ASSERT_TRUE(rec.Open(sink, nullptr));
        EXPECT_EQ(rec.GetBufFrames(), c.frames);
        EXPECT_EQ(rec.GetBufSamples(), c.frames * 2);
        EXPECT_EQ(rec.GetBufferCount(), c.buffers);
        NullInputUnitComponent::UnitRecord unit = units->LastUnit();
        EXPECT_EQ(unit.bufferFrames, (uint32_t)c.frames);
        // The same kind of unit can play and record, so recording needs input switched on and
        // output switched off.
        EXPECT_TRUE(unit.inputEnabled);
        EXPECT_FALSE(unit.outputEnabled);
        EXPECT_EQ(unit.device, mic);
        EXPECT_EQ(unit.client.mSampleRate, c.rate);
        EXPECT_EQ(unit.client.mChannelsPerFrame, 2u);
        EXPECT_EQ(unit.client.mBitsPerChannel, 32u);
        EXPECT_TRUE(unit.initialized);
        rec.Close();
        EXPECT_TRUE(units->LastUnit().disposed);
        // Each round adds another device called Mic; with the old one gone, the name leads to the
        // device of this round.
        hw->RemoveDevice(mic);
    }
}

// The device starts at 44100, the first rate listed, and also offers 48000, so Open switches the
// device itself to the sink's rate. Close has to put 44100 back, since the rate belongs to the
// device and not to the recorder.
TEST_F(RecLLCATest, TheDeviceRateIsChosenForTheSinkAndRestoredOnClose)
{
    AddMic(2, {44100, 48000}, {15, 8192});
    LSoundRecLLCA rec;
    rec.SetDevice(LSoundRecordDevice("Mic", 0));
    LSoundSink sink(new MemorySink(48000, 2));
    ASSERT_TRUE(rec.Open(sink, nullptr));
    NullAudioDevice d;
    ASSERT_TRUE(hw->GetDevice(mic, d));
    EXPECT_EQ(d.nominalRate, 48000);
    rec.Close();
    ASSERT_TRUE(hw->GetDevice(mic, d));
    EXPECT_EQ(d.nominalRate, 44100);
}

// Open replaces the caller's sink with a converting one: afterwards the variable takes 44100 Hz,
// and the 22050 Hz sink sits inside it. The buffer follows the device's rate, 4410 frames and not
// 2205.
TEST_F(RecLLCATest, ASinkAtARateTheDeviceLacksGetsARateStage)
{
    AddMic(2, {44100}, {15, 8192});
    LSoundRecLLCA rec;
    rec.SetDevice(LSoundRecordDevice("Mic", 0));
    auto* real = new MemorySink(22050, 2);
    LSoundSink sink(real);
    ASSERT_TRUE(rec.Open(sink, nullptr));
    EXPECT_EQ(sink.GetSampleRate(), 44100);
    EXPECT_EQ(sink.GetChannels(), 2);
    auto* stage = dynamic_cast<LSinkConvertRateBase*>(sink.get());
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->GetInnerSink().get(), real);
    EXPECT_EQ(rec.GetBufFrames(), 4410);
}

TEST_F(RecLLCATest, BuffersComeInOrderRoundedWithAMonoDeviceOnBothChannels)
{
    struct Case {
        uint32_t deviceChannels;
        int channel; // the record's channel
        bool monoToStereo;
    } cases[] = {{1, 0, true}, {2, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceChannels);
        // Frame f of channel k: (f + 1) in the top bits plus a rounding half, negated on channel 1.
        AddMic(c.deviceChannels, {44100}, {15, 8192}, [](uint64_t f, uint32_t k) {
            // Frame 0 gives 4096 + 2048 = 6144 on channel 0, which rounds up to 2, and -6144 on
            // channel 1, which rounds to -1. This is why the second channel is expected to be
            // -(first - 1) and not -first.
            int32_t v = (int32_t)((f + 1) << 12) + 2048;
            return k == 0 ? v : -v;
        });
        LSoundRecLLCA rec;
        rec.SetDevice(LSoundRecordDevice("Mic", c.channel));
        LSoundSink sink(new MemorySink(44100, 2));
        ASSERT_TRUE(rec.Open(sink, nullptr));
        EXPECT_EQ(rec.IsMonoToStereo(), c.monoToStereo);
        rec.Start();
        ASSERT_TRUE(rec.IsRunning());
        // Both buffers are delivered before the first read, so the reads below find data waiting
        // and also show that the older buffer comes out first.
        ASSERT_EQ(units->Deliver(4410), kAudioHardwareNoError);
        ASSERT_EQ(units->Deliver(4410), kAudioHardwareNoError);
        IdleThread thread;
        std::vector<int> out((size_t)rec.GetBufSamples());
        for (int b = 0; b < 2; b++) {
            samplecount_t n = 0;
            // The count comes back in frames, 4410, while the buffer has to hold GetBufSamples()
            // values, 8820 for two channels.
            ASSERT_TRUE(rec.WaitForDataAndRead(thread, out.data(), &n));
            ASSERT_EQ(n, 4410);
            for (int f = 0; f < 4410; f += 441) {
                int first = b * 4410 + f + 2; // rounded up by the half
                EXPECT_EQ(out[2 * f], first);
                EXPECT_EQ(out[2 * f + 1], c.monoToStereo ? first : -(first - 1)) << f;
            }
        }
        rec.Close();
        hw->RemoveDevice(mic);
    }
}

// The signal is the frame number shifted up by 12, so after the conversion a sample equals its
// frame number and nothing is rounded. Delivery after Stop is refused, which leaves exactly three
// buffers to flush; a fourth call returns 0, the sign that the ring is empty.
TEST_F(RecLLCATest, FlushAfterStopGivesTheBufferedFramesOneBufferPerCall)
{
    AddMic(2, {44100}, {15, 8192}, [](uint64_t f, uint32_t) { return (int32_t)(f << 12); });
    LSoundRecLLCA rec;
    rec.SetDevice(LSoundRecordDevice("Mic", 0));
    LSoundSink sink(new MemorySink(44100, 2));
    ASSERT_TRUE(rec.Open(sink, nullptr));
    rec.Start();
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(units->Deliver(4410), kAudioHardwareNoError);
    rec.Stop();
    EXPECT_FALSE(rec.IsRunning());
    EXPECT_EQ(units->Deliver(4410), kAudioHardwareNotRunningError);
    std::vector<int> out((size_t)rec.GetBufSamples());
    for (int b = 0; b < 3; b++) {
        ASSERT_EQ(rec.FlushData(out.data()), 4410);
        EXPECT_EQ(out[0], b * 4410);
        EXPECT_EQ(out[2 * 4409], b * 4410 + 4409);
    }
    EXPECT_EQ(rec.FlushData(out.data()), 0);
}

// A reader a whole ring behind: the sound server's thread never waits for it and writes no error
// line; the callback says it has no room, the unit keeps those frames and offers them again, and
// the reader, once it catches up, finds every frame in order with none lost.
TEST_F(RecLLCATest, AReaderAWholeRingBehindHasTheRestKeptNotWaitedFor)
{
    AddMic(2, {44100}, {15, 8192}, [](uint64_t f, uint32_t) { return (int32_t)(f << 12); });
    LSoundRecLLCA rec;
    rec.SetDevice(LSoundRecordDevice("Mic", 0));
    LSoundSink sink(new MemorySink(44100, 2));
    ASSERT_TRUE(rec.Open(sink, nullptr));
    rec.Start();
    // At 44100 Hz the ring has 40 buffers, so the first refused frame is 40 x 4410 = 176400.
    const uint32_t ring = rec.GetBufferCount();
    ASSERT_EQ(rec.GetBufFrames(), 4410);
    TraceCapture trace;
    for (uint32_t b = 0; b < ring; b++)
        ASSERT_EQ(units->Deliver(4410), kAudioHardwareNoError) << b;
    for (int again = 0; again < 3; again++)
        EXPECT_EQ(units->Deliver(4410), kAudioUnitErr_NoRoomForInput);
    EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();

    IdleThread thread;
    std::vector<int> out((size_t)rec.GetBufSamples());
    for (uint32_t b = 0; b < ring + 3; b++) {
        // No delivery at b = 0, because a place in the ring comes free only with the first read.
        // The next three rounds each fill the place freed by the read before, which brings the
        // total to the ring + 3 buffers the loop reads.
        if (b >= 1 && b <= 3) {
            ASSERT_EQ(units->Deliver(4410), kAudioHardwareNoError) << b;
        }
        samplecount_t n = 0;
        ASSERT_TRUE(rec.WaitForDataAndRead(thread, out.data(), &n));
        ASSERT_EQ(n, 4410);
        // At b = 40 the value must be 176400, the first frame that was refused. A larger value
        // would mean that the three refusals had used up sound.
        ASSERT_EQ(out[0], int(b * 4410)) << b;
    }
    EXPECT_EQ(rec.GetFramesDropped(), 0u);
}

TEST_F(RecLLCATest, NoBufferWithinTheWaitEndsTheRead)
{
    AddMic(2, {44100}, {15, 8192});
    LSoundRecLLCA rec;
    rec.SetDevice(LSoundRecordDevice("Mic", 0));
    LSoundSink sink(new MemorySink(44100, 2));
    ASSERT_TRUE(rec.Open(sink, nullptr));
    rec.Start();
    IdleThread thread;
    std::vector<int> out((size_t)rec.GetBufSamples());
    // A stop request ends the wait at once; without one it ends after 3000 ms.
    thread.StopThreadSoon();
    EXPECT_FALSE(rec.WaitForDataAndRead(thread, out.data()));
    TraceCapture trace;
    // A new thread object, since the first one already carries a stop request and would end this
    // wait at once. The capture starts after the first read, so the line it finds belongs to the
    // timeout.
    IdleThread idle;
    EXPECT_FALSE(rec.WaitForDataAndRead(idle, out.data()));
    EXPECT_TRUE(trace.Contains("LSoundRecLLCABuffer::WaitForData wait timed out!"));
}

TEST_F(RecLLCATest, OpenFailuresAreReportedAndLeaveNothingOpen)
{
    struct Case {
        const char* text;
        // Run after SetDevice and before Open, so that the device is first found by name and the
        // fault then meets Open itself.
        std::function<void(RecLLCATest&)> arrange;
    } cases[] = {
        {"Invalid device", [](RecLLCATest& t) { t.hw->RemoveDevice(t.mic); }},
        {"unable to obtain a HAL output sound component", [](RecLLCATest& t) { t.units->SetAvailable(false); }},
        {"unable to open HAL sound component",
         [](RecLLCATest& t) { t.units->Fail(NullInputUnitComponent::kNewInstance, kAudioHardwareUnspecifiedError); }},
        {"unable to enable input on audio unit err=",
         [](RecLLCATest& t) { t.units->Fail(NullInputUnitComponent::kEnableInput, kAudioUnitErr_InvalidProperty); }},
        {"unable to set input callback componentErr=",
         [](RecLLCATest& t) { t.units->Fail(NullInputUnitComponent::kSetInputCallback, kAudioUnitErr_InvalidProperty); }},
        {"audio unit initialisation failed componentErr=",
         [](RecLLCATest& t) { t.units->Fail(NullInputUnitComponent::kInitialize, kAudioUnitErr_FormatNotSupported); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AddMic(2, {44100}, {15, 8192});
        LSoundRecLLCA rec;
        rec.SetDevice(LSoundRecordDevice("Mic", 0));
        c.arrange(*this);
        TraceCapture trace;
        LSoundSink sink(new MemorySink(44100, 2));
        EXPECT_FALSE(rec.Open(sink, nullptr));
        std::string line;
        for (const std::string& l : trace.ErrorLines())
            if (l.find(c.text) != std::string::npos)
                line = l;
        // If no error line holds the case's text, the string is still empty and this check fails
        // too, printing the whole trace.
        EXPECT_NE(line.find("LSoundRecLLCA::Open"), std::string::npos) << trace.Text();
        // Close has to accept a recorder whose Open failed, and no unit instance may be alive
        // after it.
        rec.Close();
        EXPECT_EQ(units->InstancesAlive(), 0);
        // Works again for the next case.
        units->SetAvailable(true);
        for (auto op : {NullInputUnitComponent::kNewInstance, NullInputUnitComponent::kEnableInput,
                        NullInputUnitComponent::kSetInputCallback, NullInputUnitComponent::kInitialize})
            units->Fail(op, kAudioHardwareNoError);
        // In the first case the device has already been removed, so this is a second removal of
        // the same id.
        hw->RemoveDevice(mic);
    }
}
