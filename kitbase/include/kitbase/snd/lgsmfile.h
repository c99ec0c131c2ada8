#pragma once
// GSM 06.10 audio in files: headerless ".gsm" files (33-byte frames, 8000 Hz mono) and the data of
// WAV files with format tag 49 (65-byte blocks of two frames). Sources decode, sinks encode;
// both are mono. A WAV GSM sink writes placeholder sizes at open, which readers treat as reaching
// to the end of the file, and the true sizes when it closes.

#include "kitbase/snd/lgsm.h"
#include "kitbase/snd/lsoundsink.h"
#include "kitbase/snd/lsoundsource.h"
#include "kitbase/unix/lfileref.h"

class LGSMFile {
public:
    // A source over a ".gsm" file; in error with code 4 when the file cannot be opened.
    static LSoundSource OpenSource(const char* path);
};

// What the two sources share: sequential decoding of fixed-size blocks with a reset on seek.
class LGSMSourceBase : public LSoundSourceBase {
public:
    ~LGSMSourceBase() override;

    void Read(sample_t* buffer, samplecount_t frames) override;
    sampleposition_t GetPositionSample() const override { return Position; }
    sampleposition_t GetEndSample() const override { return End; }
    void Seek(sampleposition_t position) override;

protected:
    LGSMSourceBase(samplerate_t sampleRate, int blockSamples, int blockBytes);
    // Reads the next block from the file and decodes it into Block.
    void DecodeNextBlock();
    virtual void UnpackAndDecode() = 0;

    LReadFileRef File;
    LGSMDecoder Decoder;
    const int BlockSamples;
    const int BlockBytes;
    sample_t Block[LGSM_WAVEBLOCKSAMPLES] = {};
    int NextIndex;
    unsigned char Bytes[LGSM_WAVEBLOCKBYTES] = {};
    int64_t DataStart = 0;
    sampleposition_t Position = 0;
    sampleposition_t End = 0;
};

class LGSMFileSource : public LGSMSourceBase {
public:
    explicit LGSMFileSource(const char* path);

protected:
    void UnpackAndDecode() override;
};

class LGSMWaveSource : public LGSMSourceBase {
public:
    // file stands at the first data byte and is left without a descriptor; a data size of
    // 0xFFFFFF01 or more reaches to the end of the file.
    LGSMWaveSource(LReadFile& file, unsigned int dataBytes, int sampleRate);

protected:
    void UnpackAndDecode() override;
};

class LGSMFileSink : public LSoundSinkBase {
public:
    explicit LGSMFileSink(const char* path);
    ~LGSMFileSink() override;

    void Write(const sample_t* buffer, samplecount_t frames) override;

private:
    void WriteBlock(const sample_t* samples);

    LGSMEncoder Encoder;
    LWriteFileRef File;
    sample_t Pending[LGSM_FRAMESAMPLES] = {};
    int PendingCount = 0;
};

class LGSMWaveSink : public LSoundSinkBase {
public:
    LGSMWaveSink(const char* path, int sampleRate);
    ~LGSMWaveSink() override;

    void Write(const sample_t* buffer, samplecount_t frames) override;

private:
    void WriteHeader(uint32_t riffSize, uint32_t dataSize);
    void WriteBlock(const sample_t* samples);

    LGSMEncoder Encoder;
    LWriteFileRef File;
    sample_t Pending[LGSM_WAVEBLOCKSAMPLES] = {};
    int PendingCount = 0;
    uint64_t DataBytes = 0;
};
