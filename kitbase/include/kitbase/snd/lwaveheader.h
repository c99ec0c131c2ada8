#pragma once
// The RIFF/WAVE headers this program writes, laid out byte for byte (little-endian, packed), so
// that writers and readers share one description of each.

#include <cstdint>
#include <cstring>

// A data size of this or more marks a file still being written: its length comes from the
// file's size.
#define LWAVE_SIZE_UNSPECIFIED 0xFFFFFF01u

#pragma pack(push, 1)

struct LWaveChunkHeader {
    char id[4];
    uint32_t size;
};

// The 18-byte body of a 'fmt ' chunk with an empty extension.
struct LWaveFmt18 {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t sampleRate;
    uint32_t bytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

// PCM and float files: 46 bytes.
struct LWaveHeaderPCM {
    char riff[4];
    uint32_t riffSize;
    char wave[4];
    LWaveChunkHeader fmt;
    LWaveFmt18 format;
    LWaveChunkHeader data;
};

// G.711 files: 58 bytes, with a 'fact' chunk.
struct LWaveHeaderG711 {
    char riff[4];
    uint32_t riffSize;
    char wave[4];
    LWaveChunkHeader fmt;
    LWaveFmt18 format;
    LWaveChunkHeader fact;
    uint32_t factSamples;
    LWaveChunkHeader data;
};

// GSM 6.10 files: 48 bytes, the 'fmt ' body extended by the samples per block.
struct LWaveHeaderGSM {
    char riff[4];
    uint32_t riffSize;
    char wave[4];
    LWaveChunkHeader fmt;
    LWaveFmt18 format;
    uint16_t samplesPerBlock;
    LWaveChunkHeader data;
};

#pragma pack(pop)

static_assert(sizeof(LWaveHeaderPCM) == 46, "PCM header");
static_assert(sizeof(LWaveHeaderG711) == 58, "G.711 header");
static_assert(sizeof(LWaveHeaderGSM) == 48, "GSM header");

inline void LWaveSetId(char* to, const char* id) { memcpy(to, id, 4); }
