#pragma once
// The PCM and float readers of WAV files, opened by LWaveFile::OpenSource (lwavefile.h). They
// read data that continues over consecutive "data" chunks (recordings past 4 GB) and follow a
// file that is still being written (a data size of 0xFFFFFF01 or more): its end follows the
// file's size until the writer closes it and writes the real sizes.
//
// Frames are read at the file offsets their position gives (pread), so the descriptor's own
// position never matters: a reader that reads past the frames written so far delivers silence
// for those frames and, once the writer has added them, goes on reading where its position lies.

#include <cstdint>
#include <vector>

#include "kitbase/snd/lsampleformats.h"
#include "kitbase/snd/lsoundsource.h"
#include "kitbase/unix/lfileref.h"

// One data chunk: file offsets of its first sample byte and of the byte after its last; a chunk
// the writer has not closed yet reaches to UINT64_MAX.
struct LWavDataHeaderPosition {
    uint64_t uDataStart;
    uint64_t uDataEnd;
};

class LSRCPCMFileBase : public LSoundSourceBase {
public:
    // file: positioned at the first sample of the first data chunk; left without a descriptor.
    // dataSize: the first chunk's size as the header gives it.
    LSRCPCMFileBase(LReadFile& file, samplerate_t sampleRate, chancount_t channels, sample_t peak,
                    uint64_t bytesPerSample, uint32_t dataSize);
    ~LSRCPCMFileBase() override;

    sampleposition_t GetPositionSample() const override { return sPosition; }
    // The frames in the data; while the file grows, the whole frames present now.
    sampleposition_t GetEndSample() const override;
    void Seek(sampleposition_t position) override { sPosition = position; }
    bool IsStreaming() const override { return End < 0; }

    const std::vector<LWavDataHeaderPosition>& GetHeaderIndex() const { return HeaderIndex; }

protected:
    typedef void (*ConvertIn)(sample_t* out, const void* stored, samplecount_t samples);
    // Fills frames x channels samples from the position on, converting through stored (room for
    // LS_MAXAUDBUF frames); frames the file does not hold (yet) are silence.
    void ReadConverted(sample_t* out, samplecount_t frames, void* stored, ConvertIn convert);

private:
    // Builds the chunk list from the first chunk on; sets End (-1 while the file grows).
    void ScanChunks(uint32_t firstSize) const;
    // Whether our writer still has the file open (its RIFF size keeps the marker).
    bool WriterOpen() const;
    // While the file grows: chunks the writer has begun since the list was built.
    void DiscoverChunks(uint64_t fileSize) const;
    // Where the chunk after one of the given size ending at end begins (past its pad byte).
    uint64_t NextDataChunk(uint64_t end, uint64_t size) const;
    // Reads up to frames whole frames from the given frame on; returns the frames read.
    samplecount_t ReadFrames(void* into, sampleposition_t from, samplecount_t frames) const;
    size_t ReadAt(void* into, size_t size, uint64_t offset) const;

    LReadFileRef File;
    uint64_t DataStart = 0;
    uint64_t BytesPerFrame = 2;
    sampleposition_t sPosition = 0;
    // Frames in the data; -1 while the file is still being written. Set once by GetEndSample
    // when the writer has closed the file.
    mutable sampleposition_t End = -1;
    mutable std::vector<LWavDataHeaderPosition> HeaderIndex;
};

template <class F>
class LSRCPCMFile : public LSRCPCMFileBase {
public:
    LSRCPCMFile(LReadFile& file, samplerate_t sampleRate, chancount_t channels, sample_t peak, uint32_t dataSize);
    ~LSRCPCMFile() override;

    void Read(sample_t* buffer, samplecount_t frames) override;

private:
    F* pBuffer = nullptr;
};

extern template class LSRCPCMFile<LSFU8>;
extern template class LSRCPCMFile<LSF16>;
extern template class LSRCPCMFile<LSFLE24>;
extern template class LSRCPCMFile<LSF32>;
extern template class LSRCPCMFile<LSFF32>;
extern template class LSRCPCMFile<LSFF64>;
