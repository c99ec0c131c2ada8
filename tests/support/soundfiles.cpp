/*
 * Reads a sound source into one buffer, and builds the bytes of sound files from integers and
 * tagged chunks in either byte order.
 */
#include "support/soundfiles.h"

#include <algorithm>

std::vector<sample_t> ReadSourceFrames(LSoundSource& source, sampleposition_t frames, samplecount_t block)
{
    std::vector<sample_t> out((size_t)frames * source.GetChannels());
    // Ten frames with a block of 4 are read as 4, 4 and 2. The block must be above zero, or the
    // loop would not advance.
    for (sampleposition_t at = 0; at < frames; at += block) {
        samplecount_t n = (samplecount_t)std::min<sampleposition_t>(block, frames - at);
        source.Read(out.data() + (size_t)at * source.GetChannels(), n);
    }
    return out;
}

std::string Le16(uint16_t v) { return std::string{(char)v, (char)(v >> 8)}; }
// The low half goes first: 0x12345678 gives the bytes 78 56 34 12.
std::string Le32(uint32_t v) { return Le16((uint16_t)v) + Le16((uint16_t)(v >> 16)); }
std::string Be16(uint16_t v) { return std::string{(char)(v >> 8), (char)v}; }
std::string Be32(uint32_t v) { return Be16((uint16_t)(v >> 16)) + Be16((uint16_t)v); }

std::string ChunkLe(const char* id, const std::string& body, int64_t size)
{
    // A negative size writes the body's real length; another value is written as given, so a
    // header can disagree with its body. The id must have at least four characters, and no padding
    // byte is added.
    return std::string(id, 4) + Le32((uint32_t)(size < 0 ? (int64_t)body.size() : size)) + body;
}

std::string ChunkBe(const char* id, const std::string& body, int64_t size)
{
    return std::string(id, 4) + Be32((uint32_t)(size < 0 ? (int64_t)body.size() : size)) + body;
}
