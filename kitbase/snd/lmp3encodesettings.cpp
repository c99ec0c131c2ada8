#include "kitbase/snd/lmp3encodesettings.h"

#include <cstdio>
#include <cstdlib>

#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lusersettings.h"

namespace {

const char* const kSection = "MP3Encoder";

// The stored text of the key; empty when it is missing.
void Get(const char* key, char* value)
{
    value[0] = 0;
    LUserSettingGetString(kSection, key, "", value);
}

// True unless the value begins with '0' (a missing value is true).
bool GetBoolDefaultTrue(const char* key)
{
    char value[LSTR];
    Get(key, value);
    return value[0] != '0';
}

// The decimal number the value begins with (blanks and a sign allowed, 0 without digits), or
// the default when the value is empty. The caller keeps the bits that fit its field.
long GetNumber(const char* key, long fallback)
{
    char value[LSTR];
    Get(key, value);
    if (!value[0])
        return fallback;
    return strtol(value, nullptr, 10);
}

void SetNumber(const char* key, unsigned value)
{
    char text[32];
    snprintf(text, sizeof(text), "%d", (int)value);
    LUserSettingSetString(kSection, key, text);
}

void SetBool(const char* key, bool value)
{
    LUserSettingSetString(kSection, key, value ? "1" : "0");
}

} // namespace

LMp3EncodeSettings::LMp3EncodeSettings()
{
    ConstantBitRate = GetBoolDefaultTrue("ConstantBitRate");
    CBRBitRate = (uint16_t)GetNumber("CBRBitRate", 224);
    HighQuality = GetBoolDefaultTrue("HighQuality");
    VBRMinBitRate = (uint16_t)GetNumber("VBRMinBitRate", 32);
    VBRMaxBitRate = (uint16_t)GetNumber("VBRMaxBitRate", 320);
    // The widest variable rates need a floor the encoder accepts.
    if (VBRMaxBitRate > 160 && VBRMinBitRate < 32)
        VBRMinBitRate = 32;
    VBRQuality = (uint8_t)GetNumber("VBRQuality", 3);
    {
        char value[LSTR];
        Get("ErrorProtection", value);
        ErrorProtection = value[0] && value[0] != '0';
    }
    ChannelMode = (uint8_t)GetNumber("ChannelMode", LMP3_CHANNELMODE_AUTO);
    Quality = (uint8_t)GetNumber("Quality", 3);
    BitRateControlMethod = (uint8_t)GetNumber("BitRateControlMethod", 1);
    Lowpass = (uint8_t)GetNumber("Lowpass", 0);
    ABRBitRate = (uint16_t)GetNumber("ABRBitRate", 224);
}

void LMp3EncodeSettings::SaveAsDefaultSettings() const
{
    SetBool("ConstantBitRate", ConstantBitRate);
    SetNumber("CBRBitRate", CBRBitRate);
    SetBool("HighQuality", HighQuality);
    SetNumber("VBRMinBitRate", VBRMinBitRate);
    SetNumber("VBRMaxBitRate", VBRMaxBitRate);
    SetNumber("VBRQuality", VBRQuality);
    SetBool("ErrorProtection", ErrorProtection);
    SetNumber("ChannelMode", ChannelMode);
    SetNumber("Quality", Quality);
    SetNumber("BitRateControlMethod", BitRateControlMethod);
    SetNumber("Lowpass", Lowpass);
    SetNumber("ABRBitRate", ABRBitRate);
}
