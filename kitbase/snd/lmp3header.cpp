/*
 * Finds and parses the next Layer III frame header in a stream. ReadHeader slides a four-byte
 * window over the file one byte at a time, jumps over ID3v2 tags, and turns the header bits into
 * fields by way of the tables below. On success the file stands after the header and its CRC, if
 * there is one, ready for the side information. The fields are written while a candidate is
 * tested, so after a failure they may belong to a rejected one.
 */
#include "kitbase/snd/lmp3header.h"

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lmp3readfile.h"

// Version bits 00 MPEG-2.5, 01 reserved, 10 MPEG-2, 11 MPEG-1.
const int32_t LMP3Header::VersionTable[4] = {2, 3, 1, 0};

// Row 0 is for MPEG-1, row 1 for the other versions, in bits per second. The zeros at index 0 and
// 15 make ReadHeader pass over the header.
const int32_t LMP3Header::BitRateTable[2][16] = {
    {0, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000, 0},
    {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000, 0},
};

const int32_t LMP3Header::SampleRateTable[4] = {44100, 48000, 32000, 44100};

bool LMP3Header::ReadHeader(LMP3ReadFile& file)
{
    const mp3fileposition_t started = file.Tell();
    uint8_t w[4];
    if (file.Read(w, 4) < 4) {
        LDebug::Log("LMP3Header::ReadHeader failed because unable to read header", false);
        return false;
    }
    int64_t skipped = 0;
    int32_t gap = 0;
    while (true) {
        if (w[0] == 'I' && w[1] == 'D' && w[2] == '3') {
            uint8_t tag[6];
            if (file.Read(tag, 6) < 6)
                return false;
            if (LMP3ID3v2Valid(tag)) {
                uint32_t size = LMP3ID3v2Size(tag);
                file.SeekOffset(size);
                if (file.Read(w, 4) < 4)
                    return false;
                // The 10 are the four bytes in w and the six in tag. gap is not raised, so a long
                // tag does not use up LMP3_MAX_FRAME_GAP.
                skipped += (int64_t)size + 10;
                if (skipped > INT32_MAX)
                    return false; // more tags than a count of skipped bytes can say
                continue;
            }
            // Not a tag after all: its bytes are searched like any others.
            file.SeekOffset(-6);
        }
        // Eleven set sync bits and layer bits 01, which is Layer III. For FF FB 90 the version
        // bits are 11, so version is 0, and bitrate index 9 gives 128000.
        if (w[0] == 0xFF && w[1] >= 0xE0 && (w[1] & 6) == 2) {
            version = VersionTable[(w[1] >> 3) & 3];
            protection_bit = w[1] & 1;
            bitrate = BitRateTable[((w[1] >> 3) & 3) == 3 ? 0 : 1][w[2] >> 4];
            if (bitrate == 0) {
                LDebug::Log("LMP3Header::ReadHeader bitrate is free or forbidden", false);
            } else {
                sampling_frequency = (w[2] >> 2) & 3;
                if (sampling_frequency == 3) {
                    LDebug::Log(
                        "LMP3Header::ReadHeader sampling_frequency index >= 3 so assume invalid header and skip",
                        false);
                } else {
                    padding_bit = (w[2] >> 1) & 1;
                    mode = w[3] >> 6;
                    mode_extension = (w[3] >> 4) & 3;
                    iBytesSkipped = (int32_t)skipped;
                    if (gap >= 49152)
                        LTRACEF("LMP3Header::ReadHeader skipped %d bytes", gap);
                    if (protection_bit == 0) {
                        uint8_t crc[2];
                        file.Read(crc, 2);
                    }
                    return true;
                }
            }
        }
        uint8_t next;
        if (!file.ReadByte(next)) {
            LTRACEF("Failed (2) because unable to read header at %lld. Started looking at %lld", (long long)file.Tell(),
                    (long long)started);
            return false;
        }
        w[0] = w[1];
        w[1] = w[2];
        w[2] = w[3];
        w[3] = next;
        skipped++;
        gap++;
        if (gap >= LMP3_MAX_FRAME_GAP) {
            LDebug::Log("LMP3Header::ReadHeader failed because unable to find header after LMP3_MAX_FRAME_GAP bytes",
                        false);
            return false;
        }
    }
}
