#pragma once
// A sound source that decodes any audio file the system's extended audio file service reads
// (linear PCM WAV and AIFF, AU, GSM in WAV, ...) into sample_t frames. Linear PCM arrives in the
// file's own stored format and is converted by its width, byte order and sign; every other data
// format is decoded by the service as 16-bit signed integers. MP3 files (which the service here
// does not decode) are read by the program's own MP3 decoder behind the same entry point.
//
// Reading never stops at the end: frames past it are zero-filled. One thread reads a source at a
// time.

#include <cstdint>

#include "kitbase/snd/lsoundsource.h"
#include "platform/audiotoolbox/extaudiofile.h"

// Never a null handle: a file that cannot be opened gives an error source of 11,025 Hz, mono,
// code 1.
LSoundSource OpenCoreAudioSoundSource(const char* path);

class LOpenCoreAudioSoundSourceBase : public LSoundSourceBase {
public:
    // Turns count decoded samples into sample_t values.
    typedef void (*Converter)(sample_t* out, const uint8_t* in, samplecount_t count);

    // Opens the file; error code 4 on every failure, 0 on success.
    explicit LOpenCoreAudioSoundSourceBase(const char* path);
    ~LOpenCoreAudioSoundSourceBase() override;

    void Read(sample_t* buffer, samplecount_t frames) override;
    sampleposition_t GetPositionSample() const override;
    sampleposition_t GetEndSample() const override;
    void Seek(sampleposition_t position) override;
    // 0x1000: the bits per sample of the decoded data; 0x1001: the bit rate.
    bool ControlMessage(int message, intptr_t* data) override;

    // The file's bit rate in bits per second as the service reports it; 0 on failure.
    samplerate_t GetBitRate() const;

    static void CSFVoid(sample_t* out, const uint8_t* in, samplecount_t count);
    static void CSFBE8(sample_t* out, const uint8_t* in, samplecount_t count);
    static void CSFS8(sample_t* out, const uint8_t* in, samplecount_t count);
    static void CSFU8(sample_t* out, const uint8_t* in, samplecount_t count);
    static void CSFBE16(sample_t* out, const uint8_t* in, samplecount_t count);
    static void CSFLE16(sample_t* out, const uint8_t* in, samplecount_t count);
    static void CSFBE24(sample_t* out, const uint8_t* in, samplecount_t count);
    static void CSFLE24(sample_t* out, const uint8_t* in, samplecount_t count);
    static void CSFBE32(sample_t* out, const uint8_t* in, samplecount_t count);
    static void CSFLE32(sample_t* out, const uint8_t* in, samplecount_t count);
    // Linear PCM files of 32-bit floats, by value rather than by width alone.
    static void CSFF32(sample_t* out, const uint8_t* in, samplecount_t count);
    static void CSFBEF32(sample_t* out, const uint8_t* in, samplecount_t count);

    // The status of the service's open (0 when it opened): tells an MP3 file it refused.
    OSStatus GetOpenStatus() const { return OpenStatus; }

    ExtAudioFileRef FileHandle = nullptr;
    AudioStreamBasicDescription FileFormat{};
    uint32_t uBitsPerSample = 0;
    sampleposition_t sPosition = 0;
    sampleposition_t sLength = 0;

private:
    // The decoded data of one Read: grows, never shrinks.
    uint8_t* pBuffer = nullptr;
    size_t uBufferSize = 0;
    Converter pConverter = CSFVoid;
    OSStatus OpenStatus = 0;

    void Open(const char* path);
};
