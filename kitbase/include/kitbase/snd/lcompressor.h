#pragma once
// A simple dynamic-range compressor with a built-in limiter, on whole 20 ms blocks: each block's
// RMS level picks a gain from a 256-entry curve (one entry per whole decibel), attack and decay
// rates smooth the change, and the gain ramps linearly across the block, one block ahead of the
// output.

#include <cmath>

#include "kitbase/snd/lsoundprocess.h"

#define SPCOMPRESSOR_PRESET_COUNT 2

class LSPDRCSimple : public LSoundProcess {
public:
    LdB<signed char> threshold{-20};
    double ratio = 1.0; // the gain factor per decibel between threshold and limit
    LSoundTime attack{100};
    LSoundTime decay{100};
    LdB<signed char> limit{0};

    static const char* const szCompressorPresets[SPCOMPRESSOR_PRESET_COUNT];
    static const int iDBThreshold[SPCOMPRESSOR_PRESET_COUNT];
    static const double dRatio[SPCOMPRESSOR_PRESET_COUNT];
    static const int iAttachTime[SPCOMPRESSOR_PRESET_COUNT];
    static const int iDBLimit[SPCOMPRESSOR_PRESET_COUNT];

    // rho for a compression ratio of R:1.
    static double RatioFromCompression(double r) { return std::pow(10.0, -(1.0 - 1.0 / r) / 20.0); }

    LSoundSource OpenSource(LSoundSource& input) override;
    char* GetName(char* out) override;
    int GetSoundProcessType() const override { return 2; }
    LSoundProcess* GetNewCopy() const override;
    int GetNumParameters() override { return 5; }
    void SetParameterByIndex(int index, void* value) override;
    void GetParameterByIndex(int index, LSoundProcessParameter* parameter) override;
    void SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override;
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    int GetNumPresets() override { return SPCOMPRESSOR_PRESET_COUNT; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
};

class LSRCCompressorSimple : public LSoundProcessBase {
public:
    LSRCCompressorSimple(LSoundSource& input, LdB<signed char> threshold, double ratio, int32_t attackMs,
                         int32_t decayMs, LdB<signed char> limit);

    void Read(sample_t* buffer, samplecount_t frames) override;
    void Seek(sampleposition_t position) override;
    sampleposition_t GetPositionSample() const override;
    sampleposition_t GetEndSample() const override;

    const int32_t* GetGainCurve() const { return gainCurve; }
    // The gain in whole decibels the curve gives a level.
    signed char GainDB(LdB<signed char> level) const;

private:
    LdB<signed char> BlockLevel(const LSampleArray& block) const;
    void ChangeBlock();

    int32_t gainCurve[256];
    samplecount_t sBlock;
    samplecount_t sIndex;
    LSampleArray blockX;
    LSampleArray blockY;
    LSampleArray* pX;
    LSampleArray* pY;
    int32_t blockStartGain = 0;
    int32_t targetGain = 0;
    int32_t gain = 0;
    int32_t step = 0;
    bool bFirstBlock = true;
    int32_t attackMs;
    int32_t decayMs;
    [[maybe_unused]] int32_t blockMs = 20;
    LdB<signed char> previousLevel{0};
    LdB<signed char> previousGain{0};
};
