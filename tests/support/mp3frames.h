#pragma once
// Hand-made MPEG audio Layer III frames and the tags around them, for the MP3 reader's tests.
// An audio frame made here is valid and silent: its side information asks for no main data and
// no reservoir (main_data_begin and part2_3_length 0) and is not all zero (a global gain), so
// that it reads as a frame that carries audio.

#include <cstdint>
#include <string>

struct Mp3FrameFields {
    // The header's two version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 the reserved code.
    int versionBits = 3;
    // Index into the layer's bit-rate table: 9 is 128 kb/s for MPEG-1, 80 kb/s otherwise.
    int bitrateIndex = 9;
    // 0 to 2 name a rate (44,100, 48,000 or 32,000 Hz, halved or quartered); 3 is invalid.
    int samplingIndex = 0;
    // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel.
    int mode = 1;
    bool padding = false;
    bool crc = false;
};

// The four header bytes.
std::string Mp3Header(const Mp3FrameFields& fields);
// Bytes of such a frame; 0 for free format, a forbidden bit rate or sampling index 3.
int Mp3FrameLength(const Mp3FrameFields& fields);
// Bytes of side information after the header and its CRC word.
int Mp3SideInfoLength(const Mp3FrameFields& fields);
// Samples per channel of such a frame.
int Mp3FrameSamples(const Mp3FrameFields& fields);
// A silent audio frame (a CRC word of 0xBEEF when asked: it is never checked).
std::string Mp3SilentFrame(const Mp3FrameFields& fields);
// A frame whose bytes after the header (and CRC word) begin with body; zero bytes follow. A
// body longer than the frame makes a frame that long (the header then misstates it).
std::string Mp3FrameWithBody(const Mp3FrameFields& fields, const std::string& body);
// count silent frames.
std::string Mp3SilentFrames(const Mp3FrameFields& fields, int count);

// A Xing frame: zero side information, "Xing" with the flags (bit 0: a frame count follows) and
// the count, and a LAME tag 120 bytes after "Xing" with the quality byte before it, the encoder
// delay and padding, and "LAME3.100" as version. lame = false leaves the LAME tag out.
struct Mp3XingTag {
    bool hasCount = true;
    uint32_t frames = 0;
    bool lame = true;
    uint8_t quality = 57;
    int delay = 576;
    int padding = 1000;
    // Kilobits per second: the minimum of a variable rate, or the constant rate.
    uint8_t bitrate = 32;
    // "Xing" or "Info".
    const char* id = "Xing";
};
std::string Mp3XingFrame(const Mp3FrameFields& fields, const Mp3XingTag& tag);

// A VBRI frame: zero side information and "VBRI" after it (where the reader looks), its frame
// count 14 bytes after the tag's start.
std::string Mp3VbriFrame(const Mp3FrameFields& fields, uint32_t frames);

// An ID3v2 tag whose body is size bytes.
std::string Id3v2Tag(uint32_t size);
// A 128-byte ID3v1 tag; "TAG" is replaced by "XAG" when real is false.
std::string Id3v1Tag(bool real = true);
