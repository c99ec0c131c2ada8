#pragma once
// Headerless samples read from a byte range of an open file. The format's reader has parsed the
// header and positioned the file at the first sample; the source takes the descriptor over. A
// raw source is never streaming; a data length of 0xFFFFFF01 or more (a size not written yet)
// makes the end follow the file's size.

#include "kitbase/snd/lg711.h"
#include "kitbase/snd/lsampleformats.h"
#include "kitbase/snd/lsoundsource.h"
#include "kitbase/unix/lfileref.h"

class LRawFileDataSoundSourceBase : public LSoundSourceBase {
public:
    // file: positioned at the first sample; left without a descriptor.
    LRawFileDataSoundSourceBase(LReadFile& file, samplerate_t sampleRate, chancount_t channels, sample_t peak,
                                uint64_t bytesPerSample, uint64_t dataLengthBytes);
    ~LRawFileDataSoundSourceBase() override;

    sampleposition_t GetPositionSample() const override { return sPosition; }
    sampleposition_t GetEndSample() const override;
    void Seek(sampleposition_t position) override;

protected:
    // Reads frames x bytes per frame bytes (or fewer at the end) into stored, converts them with
    // convert into out and fills the rest with silence; the position advances by frames.
    void ReadRaw(sample_t* out, samplecount_t frames, void* stored,
                 void (*convert)(sample_t*, const void*, samplecount_t));

    LReadFileRef File;
    int64_t DataStart = 0;
    uint64_t BytesPerFrame = 0;
    sampleposition_t sPosition = 0;
    sampleposition_t End = -1;
};

template <class F>
class LRawFileDataSoundSource : public LRawFileDataSoundSourceBase {
public:
    LRawFileDataSoundSource(LReadFile& file, samplerate_t sampleRate, chancount_t channels, sample_t peak,
                            uint64_t dataLengthBytes);
    ~LRawFileDataSoundSource() override;

    void Read(sample_t* buffer, samplecount_t frames) override;

private:
    F* pBuffer = nullptr;
};

extern template class LRawFileDataSoundSource<LSFS8>;
extern template class LRawFileDataSoundSource<LSF16>;
extern template class LRawFileDataSoundSource<LSFBE16>;
extern template class LRawFileDataSoundSource<LSFLE24>;
extern template class LRawFileDataSoundSource<LSFBE24>;
extern template class LRawFileDataSoundSource<LSF32>;
extern template class LRawFileDataSoundSource<LSFBE32>;
extern template class LRawFileDataSoundSource<LSFFRE32>;
extern template class LRawFileDataSoundSource<LSFFRE64>;
extern template class LRawFileDataSoundSource<LSFALAW>;
extern template class LRawFileDataSoundSource<LSFULAW>;
