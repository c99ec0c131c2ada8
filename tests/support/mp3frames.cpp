/*
 * Builds MP3 streams byte by byte from header fields the caller picks. Mp3FrameWithBody joins
 * header, optional CRC and body and fills up to the frame's length with zeros; the silent, Xing
 * and VBRI frames differ in the body they hand it. The ID3 tags are made apart from the frames.
 */
#include "support/mp3frames.h"

#include <cstring>

namespace {

// kbit/s by bitrate index, the first row for MPEG-1 and the second for the rest; 0 marks an index
// that gives no frame length.
const int kBitRates[2][16] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
const int kRates[3] = {44100, 48000, 32000};

// 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5, 3 reserved (decoded like MPEG-2.5 by the program's tables).
int Version(const Mp3FrameFields& s)
{
    static const int table[4] = {2, 3, 1, 0};
    return table[s.versionBits & 3];
}

std::string Be32(uint32_t v)
{
    std::string b(4, '\0');
    for (int i = 0; i < 4; i++)
        b[i] = (char)(v >> (24 - 8 * i));
    return b;
}

} // namespace

std::string Mp3Header(const Mp3FrameFields& s)
{
    std::string h(4, '\0');
    h[0] = (char)0xFF;
    // The lowest bit is 0 when a CRC follows: version bits 3 give 0xFB without one and 0xFA with
    // one.
    h[1] = (char)(0xE0 | (s.versionBits << 3) | (1 << 1) | (s.crc ? 0 : 1));
    h[2] = (char)((s.bitrateIndex << 4) | (s.samplingIndex << 2) | (s.padding ? 2 : 0));
    h[3] = (char)(s.mode << 6);
    return h;
}

int Mp3FrameLength(const Mp3FrameFields& s)
{
    int kbps = kBitRates[s.versionBits == 3 ? 0 : 1][s.bitrateIndex & 15];
    // Also keeps sampling index 3 from reading past the end of kRates.
    if (kbps == 0 || s.samplingIndex > 2)
        return 0;
    int rate = kRates[s.samplingIndex] >> Version(s);
    // MPEG-1 at 128 kbit/s and 44100 Hz: 144 x 128000 / 44100 rounds down to 417, or 418 with
    // padding.
    return (Version(s) == 0 ? 144 : 72) * kbps * 1000 / rate + (s.padding ? 1 : 0);
}

int Mp3SideInfoLength(const Mp3FrameFields& s)
{
    if (Version(s) == 0)
        return s.mode == 3 ? 17 : 32;
    return s.mode == 3 ? 9 : 17;
}

int Mp3FrameSamples(const Mp3FrameFields& s) { return Version(s) == 0 ? 1152 : 576; }

std::string Mp3FrameWithBody(const Mp3FrameFields& s, const std::string& body)
{
    std::string f = Mp3Header(s);
    if (s.crc)
        f += "\xBE\xEF";
    f += body;
    // A body that is already longer than the frame is kept whole, never cut.
    if ((int)f.size() < Mp3FrameLength(s))
        f.resize((size_t)Mp3FrameLength(s), '\0');
    return f;
}

std::string Mp3SilentFrame(const Mp3FrameFields& s)
{
    // The first granule's global gain begins after main_data_begin, the private bits, the
    // scale-factor reuse bits (MPEG-1), part2_3_length and big_values; its top bit is set.
    bool mono = s.mode == 3;
    // For MPEG-1 stereo 9 + 3 + 8 bits and then 12 + 9 come first, so the gain begins at bit 41:
    // mask 0x40 in byte 5.
    int bit = Version(s) == 0 ? (mono ? 18 : 20) + 21 : (mono ? 9 : 10) + 21;
    std::string si((size_t)Mp3SideInfoLength(s), '\0');
    si[(size_t)(bit / 8)] = (char)(0x80 >> (bit % 8));
    return Mp3FrameWithBody(s, si);
}

std::string Mp3SilentFrames(const Mp3FrameFields& fields, int count)
{
    std::string one = Mp3SilentFrame(fields);
    std::string all;
    // count must not be negative: the cast would turn it into a huge size.
    all.reserve(one.size() * (size_t)count);
    for (int i = 0; i < count; i++)
        all += one;
    return all;
}

std::string Mp3XingFrame(const Mp3FrameFields& s, const Mp3XingTag& tag)
{
    std::string body((size_t)Mp3SideInfoLength(s), '\0');
    body += tag.id;
    body += Be32(tag.hasCount ? 1 : 0);
    if (tag.hasCount)
        body += Be32(tag.frames);
    if (tag.lame) {
        // The quality field's last byte lies just before "LAME", 120 bytes after the tag's start.
        body.resize((size_t)Mp3SideInfoLength(s) + 119, '\0');
        body += (char)tag.quality;
        std::string lame(36, '\0');
        memcpy(&lame[0], "LAME3.100", 9);
        lame[9] = 0x04;  // revision 0, VBR method 4
        lame[10] = 0xAA; // lowpass 17,000 Hz
        lame[20] = (char)tag.bitrate;
        // Delay and padding share three bytes, 12 bits each: 577 (0x241) and 1000 (0x3E8) become
        // 24 13 E8.
        lame[21] = (char)(tag.delay >> 4);
        lame[22] = (char)(((tag.delay & 15) << 4) | (tag.padding >> 8));
        lame[23] = (char)(tag.padding & 0xFF);
        lame[24] = 0x04; // joint stereo
        body += lame;
    }
    return Mp3FrameWithBody(s, body);
}

std::string Mp3VbriFrame(const Mp3FrameFields& s, uint32_t frames)
{
    std::string body((size_t)Mp3SideInfoLength(s), '\0');
    body += "VBRI";
    // The length is given because a string made from the literal alone would end at its first zero
    // byte.
    body += std::string("\x00\x01", 2); // version
    body += std::string("\x04\x5C", 2); // delay
    body += std::string("\x00\x4B", 2); // quality
    body += Be32(123456);               // bytes
    // The count starts 14 bytes into the tag, after the id, three 2-byte fields and the byte
    // total.
    body += Be32(frames);
    return Mp3FrameWithBody(s, body);
}

std::string Id3v2Tag(uint32_t size)
{
    std::string t = "ID3";
    t += '\x04';
    t += '\x00';
    t += '\x00';
    // Seven bits go to each byte, with the top bit clear: 300 becomes 00 00 02 2C. The size leaves
    // out the 10-byte header and must be below 2^28 to fit.
    t += (char)((size >> 21) & 0x7F);
    t += (char)((size >> 14) & 0x7F);
    t += (char)((size >> 7) & 0x7F);
    t += (char)(size & 0x7F);
    t += std::string(size, '\0');
    return t;
}

std::string Id3v1Tag(bool real)
{
    // With real false the block has a tag's 128 bytes but not its "TAG" mark, so only a check of
    // the mark tells the two apart.
    std::string t(128, ' ');
    memcpy(&t[0], real ? "TAG" : "XAG", 3);
    memcpy(&t[3], "Title", 5);
    return t;
}
