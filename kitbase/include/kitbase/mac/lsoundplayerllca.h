#pragma once
// The low half of every sound player: one HAL output unit on an output device and a ring of
// samples between the player thread (lsoundplayer.h), which reads the source and writes the
// ring, and the unit's render callback on the sound server's I/O thread, which takes samples out
// of the ring, applies the playback gain, hands them to the device as 32-bit integers and meters
// them. Played directly, the owner's thread writes its frames into the ring and the render
// callback runs on that same thread as it writes them (the unit is serviced by its owner and
// has no I/O thread). About thirty times a second of played sound the callback publishes the
// averaged levels and sets the meter signal, which drives the player thread's time and level
// notifications.
//
// The render callback allocates nothing and, on the I/O thread, writes its trace lines through
// the real-time queue; the lock it holds for the whole callback is only ever held briefly by
// the others (emptying the ring on a seek, copying the levels out), never across a wait.

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "kitbase/gen/lringbuffer.h"
#include "kitbase/gen/lsignalobject.h"
#include "kitbase/gen/lthread.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/snd/ldb.h"
#include "kitbase/snd/lsoundsource.h"
#include "kitbase/unix/llockobject.h"
#include "platform/coreaudio/audiooutputunit.h"

// The ring between the player thread (the only writer) and the render callback (the only
// reader), in interleaved 32-bit items.
class LCARingBuffer : public LRingBuffer<int32_t> {
public:
    LCARingBuffer(samplerate_t rate, chancount_t channels, int64_t items, samplecount_t transferFrames);

    // A new channel count (positions kept; the scratch arrays made anew).
    void ReInit(samplerate_t rate, chancount_t channels);
    // Moves min(frames, what the source has left) frames from the source in, in pieces of at
    // most the transfer frames. The caller guarantees the room.
    void Write(LSoundSource& source, samplecount_t frames);
    // Copies interleaved frames in as they are. The caller guarantees the room.
    void WriteFrames(const sample_t* frames, samplecount_t count);
    // Takes frames (the caller guarantees they are there) into out as 32-bit integers: each
    // sample times the Q9 gain, shifted left by 12, computed in 64 bits and saturated.
    // *byteCount becomes the bytes written; levels the levels of the last piece. Real-time safe.
    void Read(void* out, uint32_t* byteCount, samplecount_t frames, sndgainquick_t gain, LDBMC& levels);

    samplecount_t GetFramesAvailable() const { return samplecount_t(GetItemsReadAvailable()) / channels; }
    samplecount_t GetFramesFree() const { return samplecount_t(GetItemsWriteAvailable()) / channels; }
    // Drops what is buffered (read position = write position); the reader must not run.
    void Empty() { ReadPosition.store(WritePosition.load(std::memory_order_acquire), std::memory_order_release); }

    chancount_t channels;
    int64_t sBufferFrames;
    int64_t items;
    samplecount_t transferFrames;
    std::vector<int32_t> readScratch;
    std::vector<int32_t> writeScratch;

private:
    void TraceSize(const char* prefix, samplerate_t rate);
};

// One output sample: (s * gain) >> 9, shifted left by 12, in 64 bits and saturated to 32 bits.
int32_t LSoundPlayerOutputSample(sample_t s, sndgainquick_t gain);

class LSoundPlayerLLCA {
public:
    LSoundPlayerLLCA(LSignalObject& firstBuffer, LSignalObject& feederEnded);
    ~LSoundPlayerLLCA();
    LSoundPlayerLLCA(const LSoundPlayerLLCA&) = delete;
    LSoundPlayerLLCA& operator=(const LSoundPlayerLLCA&) = delete;

    // Opens the unit on the device and installs the source; false when the unit cannot be opened.
    bool Init(LSoundSource& source, uint16_t flags, LThread* feeder);
    // Opens the unit for frames its owner writes with WriteDirect (no feeder reads a source):
    // `format` gives the rate and channels and is never read; nothing waits for a first buffer
    // and no meter signal is set.
    bool InitDirect(LSoundSource& format);
    // Puts up to `count` frames into the ring, as many as there is room for (the caller's thread
    // is the ring's only writer), and, once started, hands the device what it has room for;
    // returns how many went in.
    samplecount_t WriteDirect(const sample_t* frames, samplecount_t count);
    // Hands the device what the ring holds, as far as it has room (WriteDirect does it after
    // each write); the writer's call, once started.
    void ServiceDirect();
    // Room in the ring, in frames; the writer's call.
    samplecount_t GetFramesFree() const { return ring.GetFramesFree(); }
    // Leaves out the oldest frames waiting in the ring so that at most `keep` are left (the
    // device goes on with the newest); returns how many were left out. Any thread.
    samplecount_t DropQueuedBeyond(samplecount_t keep);
    // Starts playing once the feeder's first buffer is in the ring; false (not started) when it
    // does not come within 5000 ms on the library's clock, or the feeder ended first.
    bool Start();
    // Stops the unit, empties the ring, closes the source.
    void Stop();

    bool IsNextBufferReady() const;
    void WriteBuffer(samplecount_t frames);
    bool PlayRemainingBuffer();
    bool WaitForEmptyBuffer();
    void Seek(sampleposition_t position);
    // Computes the position the listener hears (player thread) and stores it.
    sampleposition_t _GetPositionSample();
    // The position last computed; any thread.
    sampleposition_t GetPositionSample() const { return position.load(std::memory_order_acquire); }

    const LSoundPlayDevice& GetDevice() const { return device; }
    void SetDevice(const LSoundPlayDevice& newDevice);
    void SetPlayVolumeStandard(const LdB<signed char>& dB);
    void SetPlayVolume(const LdB<signed char>& dB) { SetPlayVolumeStandard(dB); }
    LdB<signed char> GetPlayVolume() const { return volume; }
    sndgainquick_t GetGain() const { return gain.load(std::memory_order_relaxed); }

    uint16_t GetState() const { return state.load(std::memory_order_acquire); }
    // A copy of the published levels, taken under the lock.
    void GetLevels(LDBMC& out);
    samplerate_t GetSampleRate() const { return rate; }
    chancount_t GetChannels() const { return channels; }
    // Frames waiting in the ring; any thread.
    samplecount_t GetBufferedFrames();
    int64_t GetRingBufferFrames() const { return ring.sBufferFrames; }
    bool IsUnitOpen() const { return unit != nullptr; }
    // The open unit's connection to its device has gone (its sound server ended or restarted):
    // it plays nothing, and the next Init opens a new one. The owner's thread.
    bool IsUnitLost() const { return unit && unit->IsConnectionLost(); }

    static ca::OSStatus RenderData_(void* refCon, ca::AudioUnitRenderActionFlags* flags,
                                    const ca::AudioTimeStamp* timeStamp, uint32_t bus, uint32_t frames,
                                    ca::AudioBufferList* data);

private:
    bool InitUnit(LSoundSource& source, uint16_t flags, LThread* feeder, bool direct);
    bool OpenAudioUnit();
    void CloseAudioUnit();
    void SetFormat();
    void MapChannels();
    void SetSoundSource(LSoundSource& newSource);
    bool Play();
    void _Stop();
    void RecomputePosition() { position.store(_GetPositionSample(), std::memory_order_release); }
    void RenderData(uint32_t frames, ca::AudioBufferList* data);

    // Held by the render callback for the whole callback: guards the levels and the meter, and
    // keeps the ring's read position still while another thread empties or skips it. Taken
    // after the owner's locks (the engine's loPlayer); nothing is locked under it.
    LLockObject lock;
    LSignalObject& firstBuffer;
    LSignalObject& feederEnded;
    std::unique_ptr<ca::AudioOutputUnit> unit;
    LSoundSource source;
    LSoundPlayDevice device;
    LThread* feeder = nullptr;
    // Played from WriteDirect: nothing waits for the first buffer or for the meter signal.
    bool bDirect = false;
    // The unit to open is serviced by the thread writing directly (set by Init and InitDirect
    // before the unit opens; read by the render callback).
    std::atomic<bool> ownerRenders{false};
    // How the open unit was set up.
    bool unitOwnerServiced = false;
    // Whether a done handler waits for the meter signal (set before the unit starts).
    std::atomic<bool> bMeterWaited{false};
    std::atomic<uint16_t> state{0};
    std::atomic<int64_t> position{0};
    samplerate_t rate = 44100;
    chancount_t channels = 1;
    LCARingBuffer ring;
    LSignalObject meterSignal;
    LDBMC levels GUARDED_BY(lock);
    LdB<signed char> volume{0};
    std::atomic<sndgainquick_t> gain{512};
    uint16_t playFlags = 0;
    int64_t meterFrames GUARDED_BY(lock) = 0;
    int32_t meterCount GUARDED_BY(lock) = 0;
    std::array<double, 256> meterSums GUARDED_BY(lock){};
};
