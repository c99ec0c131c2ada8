#pragma once
// GSM 06.10 full-rate speech (RPE-LTP, 8000 Hz, 160 samples in 260 bits) in fixed point, and
// the two byte layouts of its frames: the 33-byte frame of headerless ".gsm" files and the
// 65-byte two-frame block of WAV files with format tag 49. The encoder and decoder follow the
// standard's procedures with plain 32-bit arithmetic, keeping the low 16 bits where a 16-bit
// value is stored; they work on the sample_t scale directly (no 13-bit downscaling). The codec
// never fails and never allocates.

#include <cstdint>

#include "kitbase/snd/lsamples.h"

#define LGSM_FRAMESAMPLES 160
#define LGSM_FRAMEBYTES 33
#define LGSM_WAVEBLOCKBYTES 65
#define LGSM_WAVEBLOCKSAMPLES 320

struct LGSMSubFrame {
    int16_t Nc = 0;    // long-term lag, 7 bits
    int16_t bc = 0;    // long-term gain index, 2 bits
    int16_t Mc = 0;    // RPE grid position, 2 bits
    int16_t xmaxc = 0; // block amplitude, 6 bits
    int16_t xMc[13] = {};

    // One sub-frame's 7 bytes of the 33-byte frame.
    void DecodeNormal(const unsigned char* in);
};

struct LGSMFrame {
    int16_t LARc[8] = {};
    LGSMSubFrame sub[4];

    void EncodeNormal(unsigned char* out) const;
    void DecodeNormal(const unsigned char* in);
    // The first frame of a 65-byte block: bytes 0 to 32, the upper four bits of byte 32 zero.
    void EncodeWave1(unsigned char* block) const;
    // The second frame, given block + 32; merges into byte 32 after EncodeWave1.
    void EncodeWave2(unsigned char* blockPlus32) const;
    void DecodeWave1(const unsigned char* block);
    void DecodeWave2(const unsigned char* blockPlus32);
};

class LGSMBase {
public:
    static const int16_t MIC[8];
    static const int16_t MAC[8];
    static const int16_t A[8];
    static const int16_t B[8];
    static const int16_t QLB[4];
    static const int32_t FAC[8];
    static const int16_t XMCD[8];

    // Eight interpolated log-area ratios to reflection coefficients.
    static void ReflectionCoefficientsFromLAR(const short* LARp, short* rp);
    // Adds the decoded pulses of one sub-frame into out (the sub-frame's buffer position).
    static void RPEGridReconstruction(short xmaxc, short Mc, const short* xMc, short* out);

protected:
    static void LARppFromLARc(const int16_t* LARc, int16_t* LARpp);
    static void InterpolateLARp(const int16_t* oldLARpp, const int16_t* newLARpp, int segment, int16_t* LARp);
    // The exponent and mantissa of a coded block amplitude.
    static void ExpMant(int xmaxc, int& exp, int& mant);
};

class LGSMEncoder : public LGSMBase {
public:
    static const int16_t NRFAC[8];

    void EncodeFrame(const sample_t* samples, LGSMFrame& frame);

private:
    int16_t LARpp[8] = {};
    int32_t PrevCompensated = 0;
    int16_t Residual[280] = {};
    int32_t PrevInput = 0;
    int32_t Accumulator = 0;
    int16_t u[8] = {};
};

class LGSMDecoder : public LGSMBase {
public:
    void DecodeFrame(const LGSMFrame& frame, sample_t* samples);

private:
    int16_t LARpp[8] = {};
    int32_t PrevOutput = 0;
    int16_t Residual[280] = {};
    int16_t v[9] = {};
    int16_t PrevLag = 40;
};
