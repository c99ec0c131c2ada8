#pragma once
// The frame decoder's working state, one per MP3 source: the header and side information of the
// current frame, its main data behind the bit-reservoir bytes it refers to, and the decoded
// spectra.

#include <cstdint>
#include <cstring>

#include "kitbase/snd/lmp3header.h"
#include "kitbase/snd/lmp3readfile.h"

// One granule of one channel's side information.
struct LMP3SideInfo {
    int32_t granule = 0;
    int32_t channel = 0;
    // The MPEG-1 scale-factor reuse flags of the channel, kept in the granule-1 record; 0 in
    // granule 0, for short blocks and in MPEG-2.
    int32_t scfsi[4] = {};
    int32_t part2_3_length = 0;
    int32_t big_values = 0;
    int32_t global_gain = 0;
    int32_t scalefac_compress = 0;
    // 0 or 1 for the right channel of an MPEG-2 intensity-stereo frame; 2 everywhere else.
    int32_t intensity_scale = 2;
    int32_t block_type = 0;
    int32_t mixed_block_flag = 0;
    int32_t table_select[3] = {};
    // Stored times 4: the power of 2^-1/2 a window's lines are scaled by.
    int32_t subblock_gain[3] = {};
    int32_t region0_count = 0;
    int32_t region1_count = 0;
    int32_t preflag = 0;
    int32_t scalefac_scale = 0;
    int32_t count1table_select = 0;
};

// The side information of one frame as read from the file.
struct LMP3SIBitStream {
    uint8_t Bytes[32] = {};
    uint16_t uBitPosition = 0;

    // The next bits, most significant first (read 16 at a time).
    uint32_t Read(int bits);
};

inline uint32_t LMP3SIBitStream::Read(int bits)
{
    if (bits <= 0)
        return 0;
    if (bits > 16) {
        const uint32_t high = Read(bits - 16);
        return (high << 16) | Read(16);
    }
    // At most 16 bits from the first one's byte on lie in three bytes (zeros past the end).
    const unsigned at = uBitPosition;
    uBitPosition = (uint16_t)(uBitPosition + bits);
    const unsigned byte = at >> 3;
    uint32_t window = 0;
    for (unsigned k = 0; k < 3; k++)
        window = (window << 8) | (byte + k < sizeof(Bytes) ? Bytes[byte + k] : 0u);
    return (window >> (24 - (at & 7) - (unsigned)bits)) & ((1u << bits) - 1);
}

// A frame's main data after the reservoir bytes it refers to. Reading past the bytes buffered
// gives zeros: corrupt side information never moves a read outside the buffer.
struct LMP3MainData {
    static constexpr int kBufferBytes = 2048;

    // Bytes held: the reservoir bytes, then this frame's.
    int16_t iBuffered = 0;
    // The read position in bits from the start of the buffer (wider than the 16 bits a frame
    // needs, so that no corrupt length wraps it round).
    uint32_t uBitPosition = 0;
    // Zeros follow the buffered bytes up to the end, and 8 more for reads of whole words.
    uint8_t Buffer[kBufferBytes + 8] = {};

    // Keeps the last iMainDataBegin buffered bytes of other (the reservoir) and appends
    // iMainDataLength bytes read from the file. False when the lengths are impossible (nothing
    // is read then) or other held fewer bytes than the reservoir needs (the bytes stay for the
    // next frame).
    bool Load(LMP3ReadFile& file, int16_t iMainDataBegin, int16_t iMainDataLength, LMP3MainData& other);
    // Forgets every byte (a seek).
    void Empty();

    // 32 bits from the bit position on, the first in the top bit; zeros past the buffer.
    uint32_t Peek32(uint32_t bitPosition) const
    {
        const uint32_t byte = bitPosition >> 3;
        if (byte >= (uint32_t)kBufferBytes)
            return 0;
        uint64_t w;
        memcpy(&w, Buffer + byte, sizeof(w));
        return (uint32_t)((__builtin_bswap64(w) << (bitPosition & 7)) >> 32);
    }
    // The next bits (at most 24).
    uint32_t Read(int bits)
    {
        if (bits == 0)
            return 0;
        uint32_t v = Peek32(uBitPosition) >> (32 - bits);
        uBitPosition += (uint32_t)bits;
        return v;
    }
};

struct LMP3SharedData {
    LMP3MainData MainData;
    // [channel][granule]; granule 1 is unused for MPEG-2 and 2.5.
    LMP3SideInfo si[2][2];
    // Header of the current frame.
    LMP3Header hdr;
    // Headers read while decoding the current frame (more than 1 when frames were passed over).
    int32_t iHeadersDecoded = 0;
    // File position of the current frame's header, and where the frame should end.
    mp3fileposition_t uFrameStart = 0;
    mp3fileposition_t uFrameEnd = 0;
    // The state whose main data holds the reservoir for the next frame: this one.
    LMP3SharedData* pPrevMainData = this;
    // The scale factors of each channel (long: 21 bands; short: 12 bands x 3 windows; mixed:
    // the long bands, then the short bands from 3 on x 3), kept from granule 0 to granule 1.
    int32_t scalefac[2][39] = {};
    // Lines below which the spectrum of a granule and channel may be nonzero.
    int32_t iNonZero[2][2] = {};
    // xr: the decoded spectra, [granule][channel][line].
    float spectrum[2][2][576] = {};

    LMP3SharedData() = default;
    LMP3SharedData(const LMP3SharedData&) = delete;
    LMP3SharedData& operator=(const LMP3SharedData&) = delete;
};
