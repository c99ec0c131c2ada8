#pragma once
// One MPEG audio frame header of a Layer III stream: MPEG-1, MPEG-2 and MPEG-2.5 (the common
// extension of the version bits). Free-format streams are not accepted; CRC words are skipped
// unchecked.

#include <cstdint>

class LMP3ReadFile;

// Junk bytes the header search passes over before it gives up (whole ID3v2 tags do not count).
#define LMP3_MAX_FRAME_GAP 0xFFFF

class LMP3Header {
public:
    // Searches from the file's position for the next acceptable Layer III header, skipping ID3v2
    // tags and at most LMP3_MAX_FRAME_GAP - 1 junk bytes. On success the header is filled and the
    // file stands after the header and its CRC word.
    bool ReadHeader(LMP3ReadFile& file);

    int32_t GetVersion() const { return version; }
    int32_t GetBitRate() const { return bitrate; }
    int32_t GetSamplingFrequency() const { return sampling_frequency; }

    // What the fields make of the frame.
    int32_t GetSampleRate() const { return SampleRateTable[sampling_frequency & 3] >> version; }
    bool HasCRC() const { return protection_bit == 0; }
    int32_t GetChannels() const { return mode == 3 ? 1 : 2; }
    // Samples per channel in the frame.
    int32_t GetFrameSamples() const { return version == 0 ? 1152 : 576; }
    // Bytes of the whole frame, header included.
    int32_t GetFrameLength() const
    {
        return (int32_t)((int64_t)(version == 0 ? 144 : 72) * bitrate / GetSampleRate()) + padding_bit;
    }
    // Bytes of side information after the header (and its CRC).
    int32_t GetSideInfoLength() const
    {
        if (version == 0)
            return mode == 3 ? 17 : 32;
        return mode == 3 ? 9 : 17;
    }

    // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5, 3 the reserved version code.
    int32_t version = 0;
    // 0: a 16-bit CRC follows the header.
    int32_t protection_bit = 1;
    // Bits per second.
    int32_t bitrate = 0;
    // The sampling-frequency index, 0 to 2.
    int32_t sampling_frequency = 0;
    int32_t padding_bit = 0;
    // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel.
    int32_t mode = 0;
    // Bit 0 intensity stereo, bit 1 M/S stereo.
    int32_t mode_extension = 0;
    // Bytes the last successful search passed over before this header: junk and whole ID3v2 tags.
    int32_t iBytesSkipped = 0;

    // Indexed by the header's two version bits.
    static const int32_t VersionTable[4];
    // Row 0 MPEG-1 Layer III, row 1 MPEG-2 and 2.5 Layer III; 0 for free format and forbidden.
    static const int32_t BitRateTable[2][16];
    static const int32_t SampleRateTable[4];
};
