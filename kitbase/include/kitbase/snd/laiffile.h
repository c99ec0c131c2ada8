#pragma once
// Reading AIFF and AIFF-C files: the FORM header, the COMM and SSND chunks (big-endian in the
// file), the 80-bit sample rate, and a raw sample-data source over the sound data for the
// encoding found. There is no AIFF writer.

#include <cstdint>

#include "kitbase/snd/lsoundsource.h"
#include "kitbase/unix/lfileref.h"

#pragma pack(push, 1)

struct AiffCHUNKHeader {
    char ckID[4];   // compared as stored
    int32_t ckSize; // host order once read; negative is invalid
};

struct AiffFormHeader {
    char ckID[4]; // "FORM"
    int32_t ckSize;
    char formType[4]; // "AIFF" or "AIFC"
};

struct AiffCOMMHeader {
    AiffCHUNKHeader header;
    // The body, converted to host order except the rate.
    int16_t numChannels;
    uint32_t numSampleFrames;
    int16_t sampleSize;
    uint8_t sampleRate[10]; // 80-bit IEEE extended, as stored
    // AIFF-C only (zero when the chunk has none).
    char compressionType[4];
    uint8_t compressionName[260];
};

struct AiffSSNDHeader {
    AiffCHUNKHeader header; // its size gives the length of the sound data
    uint32_t offset;        // bytes ahead of the first sample
    uint32_t blockSize;
};

#pragma pack(pop)

static_assert(sizeof(AiffCOMMHeader) == 8 + 282, "room for 282 COMM body bytes");

// The chunk identifier of four characters, as the file stores it.
inline uint32_t AiffChunkId(const char* id)
{
    return (uint32_t)(uint8_t)id[0] | (uint32_t)(uint8_t)id[1] << 8 | (uint32_t)(uint8_t)id[2] << 16 |
           (uint32_t)(uint8_t)id[3] << 24;
}

// From the current position: true when a chunk of that identifier was found; the file then
// stands at its body.
bool AIFFFindChunk(LReadFile& file, AiffCHUNKHeader* chunk, uint32_t id);

// 0 with the file at the first sample (behind the SSND offset), 3 for a bad header, 4 when the
// file is not open.
uint8_t AIFFOpenHeader(LReadFile& file, AiffFormHeader& form, AiffCOMMHeader& comm, AiffSSNDHeader& ssnd);

// The rate of the 80-bit value: the top 32 bits of the mantissa shifted by the exponent's low
// byte, rounding half up; 0 when it does not fit.
samplerate_t AIFFSampleRate(const uint8_t rate[10]);

class LAifFile {
public:
    // Never a null handle; failures give an error source with code 3, 4 or 7.
    static LSoundSource OpenSource(const char* path);
};
