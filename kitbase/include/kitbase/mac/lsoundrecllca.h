#pragma once
// The low-level half of the microphone recorder: a HAL input unit on an input device whose I/O
// thread renders each input callback into the next of a ring of buffers (at least four seconds
// in all), and a reader (the recorder thread) that takes the buffers in order, turning the
// device's 32-bit samples into the pipeline's 20-bit samples.
//
// Each buffer is handed over by its frame count and two signals: the writer renders, stores the
// count (release) and sets the written signal; the reader loads the count (acquire), takes the
// samples, clears the count and sets the read signal. The I/O thread touches only memory made by
// Open, never allocates and never waits: when the reader has fallen a whole ring behind (the
// buffer to fill is still unread), the callback answers that it has no room, and the unit keeps
// the frames and offers them again (what the device captures meanwhile waits at the sound
// server), so the reader finds every frame in order once it catches up.

#include <atomic>
#include <cstdint>
#include <memory>

#include "kitbase/gen/lsignalobject.h"
#include "kitbase/gen/lthread.h"
#include "kitbase/mac/lsoundrecorddevice.h"
#include "kitbase/snd/lsoundsink.h"
#include "platform/coreaudio/inputunit.h"

// The buffers together hold at least this many seconds.
#define LSOUNDRECLLCA_SECONDS_TO_BUFFER 4

// The device's 32-bit sample rounded to the 20-bit range of sample_t; samples within 2047 of
// the largest 32-bit value are limited to the largest 20-bit value instead of overflowing.
inline sample_t LSoundRecLLCASampleFromDevice(int32_t in)
{
    int64_t v = ((int64_t)in + 2048) >> 12;
    return (sample_t)(v > 0x7FFFF ? 0x7FFFF : v);
}

class LSoundRecLLCABuffer {
public:
    LSoundRecLLCABuffer() = default;
    ~LSoundRecLLCABuffer() { Free(); }
    LSoundRecLLCABuffer(const LSoundRecLLCABuffer&) = delete;
    LSoundRecLLCABuffer& operator=(const LSoundRecLLCABuffer&) = delete;

    // Makes the list and its samples; false when the memory is not there.
    bool Allocate(int64_t frames, chancount_t channels);
    void Free();
    // Empty, both signals clear.
    void Reset();

    // The I/O thread: renders the callback's frames into the buffer, which must be empty.
    ca::OSStatus Write(ca::InputUnit* unit, uint32_t* ioActionFlags, const ca::AudioTimeStamp* inTimeStamp,
                   uint32_t inBusNumber, uint32_t inNumberFrames);
    // The reader: the frames available into out, rounded, with the gain, the first channel over
    // the second when asked; the frames read (0 for an empty buffer, which is left alone).
    samplecount_t Read(sample_t* out, sndgainquick_t gain, bool bMonoToStereo);

    bool IsEmpty() const { return sFramesAvailable.load(std::memory_order_acquire) == 0; }

    int64_t samples = 0;
    // When the buffer's first frame was captured (the callback's time stamp; 0 unknown); written
    // before the count, read before the buffer is handed back.
    uint64_t hostTime = 0;
    int64_t sBufFrames = 0;
    ca::AudioBufferList* bufferList = nullptr;
    std::atomic<int64_t> sFramesAvailable{0};
    LSignalObject soRead;
    LSignalObject soWritten;

private:
    chancount_t nChans = 0;
};

class LSoundRecLLCA {
public:
    LSoundRecLLCA();
    ~LSoundRecLLCA();
    LSoundRecLLCA(const LSoundRecLLCA&) = delete;
    LSoundRecLLCA& operator=(const LSoundRecLLCA&) = delete;

    // Used by the next Open; an open unit is not touched.
    void SetDevice(const LSoundRecordDevice& device);
    const LSoundRecordDevice& GetDevice() const { return device; }
    samplerate_t GetSupportedSampleRate(samplerate_t rate) const { return device.GetSupportedSampleRate(rate); }

    // Opens the unit and makes the buffers for the sink's rate and channels; the sink may be
    // replaced by a converting chain in front of it.
    bool Open(LSoundSink& sink, LThread* thread);
    void Start();
    void Stop();
    void Close();

    // Waits up to 3000 ms for the next buffer and reads it into out (room for sBufSamples
    // samples); false on time-out or a stop request. The frames read go to framesRead.
    bool WaitForDataAndRead(LThread& thread, int* out, samplecount_t* framesRead = nullptr);
    // Reads the next buffer without waiting and moves on; 0 for an empty one.
    samplecount_t FlushData(int* out);

    static ca::OSStatus AudioUnitInputCallback(void* inRefCon, uint32_t* ioActionFlags,
                                           const ca::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                                           uint32_t inNumberFrames, ca::AudioBufferList* ioData);

    bool IsOpen() const { return unit != nullptr; }
    bool IsRunning() const { return running; }
    bool IsMonoToStereo() const { return bMonoToStereo; }
    int64_t GetBufFrames() const { return sBufFrames; }
    int64_t GetBufSamples() const { return sBufSamples; }
    uint32_t GetBufferCount() const { return uBuffers; }
    // When the first frame of the buffer last read was captured, in nanoseconds of the system's
    // monotonic clock; 0 when the device does not say.
    uint64_t GetReadHostTime() const { return readHostTime; }
    // Frames the device captured that were lost before they reached the buffers (they waited for
    // room at the sound server for longer than it keeps them), since the recorder was made, as
    // last looked at by the reader; any thread.
    uint64_t GetFramesDropped() const { return uFramesDropped.load(std::memory_order_relaxed); }

private:
    // The samples read from the device get this gain (512 is unity).
    sndgainquick_t GetGain() const;

    std::unique_ptr<ca::InputUnit> unit;
    LSoundRecordDevice device;
    std::unique_ptr<LSoundRecLLCABuffer[]> buffers;
    uint32_t uBuffers = 0;
    uint32_t uBufferRead = 0;
    uint32_t uBufferWrite = 0;
    int64_t sBufFrames = 0;
    int64_t sBufSamples = 0;
    bool running = false;
    bool bMonoToStereo = false;
    int32_t savedRate = 0;
    uint64_t readHostTime = 0;
    std::atomic<uint64_t> uFramesDropped{0};
    // What units closed before the one open now lost (the reader's and Close's).
    uint64_t uFramesLostBefore = 0;
};
