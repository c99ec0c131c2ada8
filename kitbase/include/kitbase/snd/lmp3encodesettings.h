#pragma once
// How audio is encoded to MP3: a plain value loaded from the per-user settings section
// "MP3Encoder" and written back on request. The MP3 sink turns it into encoder parameters.

#include <cstdint>

// ChannelMode values.
enum : uint8_t {
    LMP3_CHANNELMODE_STEREO = 0,
    LMP3_CHANNELMODE_JOINTSTEREO = 1,
    LMP3_CHANNELMODE_FORCEMS = 2,
    LMP3_CHANNELMODE_MONO = 3,
    LMP3_CHANNELMODE_AUTO = 4,
};

class LMp3EncodeSettings {
public:
    // Loads every field; a missing or empty value gives its default.
    LMp3EncodeSettings();

    // Writes all twelve keys to "MP3Encoder".
    void SaveAsDefaultSettings() const;

    bool ConstantBitRate = true;
    uint16_t CBRBitRate = 224; // kbit/s
    bool HighQuality = true;
    uint16_t VBRMinBitRate = 32;  // kbit/s
    uint16_t VBRMaxBitRate = 320; // kbit/s
    uint8_t VBRQuality = 3;       // passed to the encoder as it is
    bool ErrorProtection = false;
    uint8_t ChannelMode = LMP3_CHANNELMODE_AUTO;
    // Kept and saved; the encoder does not use them.
    uint8_t Quality = 3;
    uint8_t BitRateControlMethod = 1;
    uint8_t Lowpass = 0;
    uint16_t ABRBitRate = 224;
};
