/*
 * Turns a recording on disk into interleaved 16-bit stereo frames. Open picks the route by the
 * name: raw floats need no header, while anything else has its RIFF chunks walked until the audio
 * begins. Both routes leave the file positioned at the first audio byte, and Read carries on from
 * there, so it is to be called only after Open has returned true. The byte count taken from the
 * data chunk limits Read; -1 lets it run to the end of the file.
 */
#include "soakinput.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

// Samples are read straight into memory.
static_assert(std::endian::native == std::endian::little);

namespace {

uint32_t Le32(const unsigned char* b)
{
    // Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint16_t Le16(const unsigned char* b)
{
    return uint16_t(b[0] | b[1] << 8);
}

bool EndsWith(const std::string& text, const char* tail)
{
    size_t n = strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The server converts 16-bit samples to floats by dividing by 32768; this undoes it exactly.
int16_t FromFloat(float v)
{
    // NaN passes both range tests below, and converting it to an integer is undefined.
    if (std::isnan(v))
        return 0;
    double s = std::nearbyint(double(v) * 32768.0);
    // Full scale 1.0 gives 32768, one past the largest sample, so it becomes 32767; -1.0 gives
    // -32768, which fits.
    if (s > 32767)
        return 32767;
    if (s < -32768)
        return -32768;
    return int16_t(s);
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

} // namespace

SoakInput::~SoakInput()
{
    // Also closes a file whose header OpenWave refused, as its error returns leave it open.
    if (file)
        fclose(file);
}

bool SoakInput::Open(const std::string& name)
{
    path = name;
    file = fopen(name.c_str(), "rb");
    if (!file) {
        error = name + ": " + strerror(errno);
        return false;
    }
    // The match is case-sensitive. With no header to give a size, remaining keeps its initial -1.
    if (EndsWith(name, ".f32")) {
        floats = true;
        return true;
    }
    return OpenWave();
}

bool SoakInput::OpenWave()
{
    unsigned char riff[12];
    if (fread(riff, 1, sizeof riff, file) != sizeof riff || memcmp(riff, "RIFF", 4) != 0 ||
        memcmp(riff + 8, "WAVE", 4) != 0) {
        error = path + ": not a WAV file";
        return false;
    }
    bool haveFormat = false;
    for (;;) {
        unsigned char header[8];
        if (fread(header, 1, sizeof header, file) != sizeof header) {
            error = path + (haveFormat ? ": no data chunk" : ": no format chunk");
            return false;
        }
        uint32_t size = Le32(header + 4);
        if (memcmp(header, "fmt ", 4) == 0) {
            unsigned char format[40] = {};
            // The fields used below end at byte 16, so a shorter chunk is refused; a longer one is
            // read up to the 40 bytes of the buffer.
            if (size < 16 || fread(format, 1, size < sizeof format ? size : sizeof format, file) !=
                                 (size < sizeof format ? size : sizeof format)) {
                error = path + ": short format chunk";
                return false;
            }
            // The rest of a longer chunk, and the pad byte of an odd one.
            uint32_t rest = (size > sizeof format ? size - uint32_t(sizeof format) : 0) + (size & 1);
            if (rest && fseek(file, long(rest), SEEK_CUR) != 0) {
                error = path + ": short format chunk";
                return false;
            }
            uint16_t tag = Le16(format);
            // The extensible form names its own format in the first two bytes of its subformat.
            if (tag == kFormatExtensible && size >= 26)
                tag = Le16(format + 24);
            uint16_t channels = Le16(format + 2), bits = Le16(format + 14);
            uint32_t rate = Le32(format + 4);
            if (tag != kFormatPcm || channels != 2 || bits != 16 || rate != 44100) {
                char text[160];
                snprintf(text, sizeof text,
                         ": format %u, %u channels, %u bits, %u Hz; the soak reads 16-bit PCM stereo at 44100 Hz",
                         unsigned(tag), unsigned(channels), unsigned(bits), unsigned(rate));
                error = path + text;
                return false;
            }
            haveFormat = true;
        } else if (memcmp(header, "data", 4) == 0) {
            if (!haveFormat) {
                error = path + ": data before the format chunk";
                return false;
            }
            // A size of 0 or one past the file's end: the writer did not finish the header.
            struct stat st;
            long at = ftell(file);
            remaining = size;
            // With audio starting at byte 44 and a size of 1000, a file of 1044 bytes keeps the
            // size, and one of 1043 is read to its end. The sum is 64-bit, so a size near 4 GiB
            // cannot wrap.
            if (size == 0 || (fstat(fileno(file), &st) == 0 && at >= 0 && int64_t(at) + size > st.st_size))
                remaining = -1;
            return true;
        } else if (fseek(file, long(size + (size & 1)), SEEK_CUR) != 0) {
            error = path + ": cut short";
            return false;
        }
    }
}

size_t SoakInput::Read(int16_t* samples, size_t frames)
{
    if (!file)
        return 0;
    const size_t frameBytes = floats ? 8 : 4;
    // Rounds down to whole frames: with 10 bytes left at 4 a frame, 2 frames are read, and the
    // next call gets 0.
    if (remaining >= 0 && int64_t(frames * frameBytes) > remaining)
        frames = size_t(remaining) / frameBytes;
    size_t got = 0;
    if (floats) {
        float buffer[2 * 4096];
        while (got < frames) {
            size_t want = frames - got < 4096 ? frames - got : 4096;
            size_t n = fread(buffer, frameBytes, want, file);
            for (size_t i = 0; i < 2 * n; i++)
                samples[2 * got + i] = FromFloat(buffer[i]);
            got += n;
            // A short read means the end of the file or an error; the frames converted so far are
            // still returned.
            if (n < want)
                break;
        }
    } else {
        // Counting in items of a whole frame keeps a partial last frame out of the result.
        got = fread(samples, frameBytes, frames, file);
    }
    if (remaining >= 0)
        remaining -= int64_t(got * frameBytes);
    return got;
}
