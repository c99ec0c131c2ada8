#pragma once
// WAV recordings: the format record kept in the codec file "WavCodec.wff", and the writers.
// PCM and float files carry, while they are written, the RIFF size's marker (readers treat them
// as still growing) and a data size brought up to date after every second of audio, so a file
// whose writer died reads as all but its last second; at close the sizes are final. Data past the
// 32-bit size fields continues in further "data" chunks. G.711 files carry the sizes so far and
// are rewritten at close.

#include <cstdint>

#include "kitbase/snd/lg711.h"
#include "kitbase/snd/lsampleformats.h"
#include "kitbase/snd/lsoundsink.h"
#include "kitbase/snd/lsoundsource.h"
#include "kitbase/unix/lfileref.h"

// The 1,028-byte format record: the body of a 'fmt ' chunk padded to 1,024 bytes, then two
// words carried unchanged. Copied, stored and loaded byte for byte; the codec file holds exactly
// these bytes.
#pragma pack(push, 1)
struct LWaveFileFormat {
    uint16_t wFormatTag = 1;
    uint16_t nChannels = 2;
    uint32_t nSamplesPerSec = 44100;
    uint32_t nAvgBytesPerSec = 176400;
    uint16_t nBlockAlign = 4;
    uint16_t wBitsPerSample = 16;
    uint16_t cbSize = 0;
    uint8_t extra[1006] = {};
    uint16_t wTrailing1 = 0;
    uint16_t wTrailing2 = 0;

    static void GetWavCodecFilePath(char* out);
    void LoadFromWavCodecFile(const char* path);
    void SaveToWavCodecFile(const char* path) const;
};
#pragma pack(pop)
static_assert(sizeof(LWaveFileFormat) == 1028, "the codec file's record");

// The first data chunk's largest size, and the largest size of each further chunk.
#define LWAVE_FIRSTCHUNK_MAX 0xFFFFFFD8ull
#define LWAVE_NEXTCHUNK_MAX 0xFFFFFFF0ull

class LSNKPCMFileBase : public LSoundSinkBase {
public:
    LSNKPCMFileBase(const char* path, samplerate_t sampleRate, chancount_t channels, uint64_t bytesPerSample,
                    uint16_t formatTag, sampleposition_t startPosition);
    ~LSNKPCMFileBase() override;

    void Seek(sampleposition_t position) override;
    int GetFileDescriptor() const override { return WriteFile.hFile; }
    // The 46-byte header at the current position: the marker RIFF size and the data size written
    // so far, or with final the sizes of a finished file and of its further chunks.
    void WriteRIFF(bool final);
    void WriteExtraDataChunkHeaders(uint64_t bytesRemaining);
    // Brings the first chunk's data size up to the data written so far, in place (4 bytes, the
    // file position left alone).
    void WriteSizes();
    sampleposition_t GetPosition() const { return sPosition; }

    // The file offset of data byte b.
    static uint64_t DataByteOffset(uint64_t b);

protected:
    // Writes n converted bytes at the current position, splitting at the chunk end.
    void WriteConverted(const void* data, samplecount_t frames);

    uint64_t BytesPerSample;
    uint64_t BytesPerFrame;
    uint16_t FormatTag;
    chancount_t HeaderChannels;
    LWriteFileRef WriteFile;
    sampleposition_t sPosition = 0;
    // The position the size fields were last written for.
    sampleposition_t sSizesPosition = 0;
    // A write failed: later ones are refused, so the file never holds a gap.
    bool bWriteFailed = false;
};

template <class F>
class LSNKPCMFile : public LSNKPCMFileBase {
public:
    LSNKPCMFile(const char* path, samplerate_t sampleRate, chancount_t channels, uint16_t formatTag,
                sampleposition_t startPosition);
    ~LSNKPCMFile() override;
    void Write(const sample_t* buffer, samplecount_t frames) override;

private:
    F* pBuffer = nullptr;
};

class LRawFileDataSoundSinkBase;
typedef uint64_t (*LRawFileHeaderWriter)(LRawFileDataSoundSinkBase* sink, bool final);

class LRawFileDataSoundSinkBase : public LSoundSinkBase {
public:
    LRawFileDataSoundSinkBase(const char* path, samplerate_t sampleRate, chancount_t channels,
                              sampleposition_t startPosition, uint64_t bytesPerSample, LRawFileHeaderWriter header);
    ~LRawFileDataSoundSinkBase() override;

    void Seek(sampleposition_t position) override;
    int GetFileDescriptor() const override { return File.hFile; }

    uint64_t BytesPerFrame;
    LWriteFileRef File;
    LRawFileHeaderWriter pfnHeader;
    uint64_t DataOffset = 0;
    sampleposition_t sPosition = 0;
    chancount_t HeaderChannels;

protected:
    void WriteData(const void* data, samplecount_t frames);
};

template <class F>
class LRawFileDataSoundSink : public LRawFileDataSoundSinkBase {
public:
    LRawFileDataSoundSink(const char* path, samplerate_t sampleRate, chancount_t channels,
                          sampleposition_t startPosition, LRawFileHeaderWriter header);
    ~LRawFileDataSoundSink() override;
    void Write(const sample_t* buffer, samplecount_t frames) override;
    virtual void ConvertSamplesOutLocal(const sample_t* buffer, samplecount_t frames);

private:
    F* pBuffer = nullptr;
};

uint64_t WriteHeaderWaveG711ALAW(LRawFileDataSoundSinkBase* sink, bool final);
uint64_t WriteHeaderWaveG711MULAW(LRawFileDataSoundSinkBase* sink, bool final);

// What LWaveFile::RepairRecording found.
enum LWaveRepair {
    // Not a PCM or float WAV file laid out as the writer lays them out: left alone.
    LWAVEREPAIR_NOTOURS = 0,
    // Its sizes cover what it holds: left alone.
    LWAVEREPAIR_WHOLE,
    // Its sizes were set from its length.
    LWAVEREPAIR_REPAIRED,
    // A writer has it open: left alone.
    LWAVEREPAIR_INUSE,
    // It could not be opened, read or written (the error says why).
    LWAVEREPAIR_FAILED,
};

struct LWaveRepairResult {
    // Frames the sizes covered before, and cover now.
    int64_t FramesBefore = 0;
    int64_t FramesAfter = 0;
    samplerate_t SampleRate = 0;
    int Error = 0;
};

class LWaveFile {
public:
    // A recording whose writer died keeps its RIFF marker and a data size that covers less than
    // it holds (or the markers of an older writer): its sizes are set from its length in whole
    // frames, a cut-off frame at the end dropped. A finished file, one open for writing (its
    // writer's lock) or one not laid out as the PCM and float writers lay them out is left alone.
    static LWaveRepair RepairRecording(const char* path, LWaveRepairResult* result);

    // A WAV file as a source (lwavereader.h): never a null handle; a file that cannot be read
    // gives an error source (11,025 Hz, mono) with code 3 (bad form, chunk, 'fmt ' or 'data'),
    // 4 (cannot be opened), 5 (format not handled) or 7 (known encoding not decoded). MP3 data
    // (format tag 85) is read by an MP3 source (lmp3source.h), which carries its own error code.
    static LSoundSource OpenSource(const char* path);
    static LSoundSink OpenSink(const char* path, const LWaveFileFormat& format);
    static LSoundSink OpenSinkPCM(const char* path, int32_t sampleRate, chancount_t channels, uint16_t bitsPerSample,
                                  int64_t startPosition);
    static LSoundSink OpenSinkFloat(const char* path, int32_t sampleRate, chancount_t channels, int64_t startPosition);
    static LSoundSink OpenSinkG711(const char* path, int32_t sampleRate, chancount_t channels, uint16_t formatTag,
                                   int64_t startPosition);
};
