/*
 * Moves 16-bit audio between memory, sound sources and files, and measures it. PcmAudio is the
 * common form: it can be generated, wrapped as a source, written to or read from disk, or checked
 * for a tone. The byte helpers build on one another, from 16-bit fields up to whole chunks, and
 * give strings that can be joined into a file image.
 */
#include "support/audiofiles.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

class MemorySourceBase : public LSoundSourceBase {
public:
    // The audio is copied, so the source doesn't depend on the caller's object. 0x7FFF0 is 32767 *
    // 16, the highest sample Read can give.
    explicit MemorySourceBase(const PcmAudio& from)
        : LSoundSourceBase(from.rate, (chancount_t)from.channels, 0x7FFF0), audio(from)
    {
    }

    void Read(sample_t* buffer, samplecount_t frames) override
    {
        const size_t channels = (size_t)audio.channels;
        // Position moves on past the end, where frames are filled with zeros: with 10 frames of
        // audio, a read of 4 from position 8 gives two real frames, two silent ones and leaves
        // position at 12.
        for (samplecount_t i = 0; i < frames; i++, position++) {
            for (size_t c = 0; c < channels; c++) {
                size_t index = (size_t)position * channels + c;
                buffer[(size_t)i * channels + c] =
                    position < (sampleposition_t)audio.Frames() ? (sample_t)audio.samples[index] * 16 : 0;
            }
        }
    }
    sampleposition_t GetPositionSample() const override { return position; }
    sampleposition_t GetEndSample() const override { return (sampleposition_t)audio.Frames(); }
    void Seek(sampleposition_t to) override { position = std::max<sampleposition_t>(0, to); }

private:
    PcmAudio audio;
    sampleposition_t position = 0;
};

} // namespace

LSoundSource MemorySource(const PcmAudio& audio)
{
    return LSoundSource(new MemorySourceBase(audio));
}

PcmAudio StereoSine(double hz, int seconds)
{
    PcmAudio audio;
    audio.rate = 44100;
    audio.channels = 2;
    for (int f = 0; f < audio.rate * seconds; f++) {
        short v = short(16383 * std::sin(2 * M_PI * hz * f / audio.rate));
        audio.samples.push_back(v);
        audio.samples.push_back(v);
    }
    return audio;
}

double ToneAmplitude(const PcmAudio& audio, int channel, size_t first, size_t frames, double hz)
{
    if (audio.channels <= 0 || channel < 0 || channel >= audio.channels || audio.rate <= 0)
        return 0;
    // The comparison comes first because the unsigned subtraction would wrap when first lies past
    // the end. With 1000 frames, first 900 and frames 500 leave 100 to measure.
    frames = std::min(frames, audio.Frames() > first ? audio.Frames() - first : 0);
    if (frames == 0)
        return 0;
    const double coefficient = 2 * std::cos(2 * M_PI * hz / audio.rate);
    double s1 = 0, s2 = 0;
    for (size_t f = first; f < first + frames; f++) {
        const double s0 = audio.samples[f * (size_t)audio.channels + (size_t)channel] / 32768.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The root of the power is about amplitude * frames / 2, which the return line undoes: 0.5
    // over 1000 frames gives about 250, and 2 * 250 / 1000 is 0.5 again. Rounding can push a power
    // near zero below it, hence the max before the root.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(frames);
}

bool WritePcmWav(const std::string& path, const PcmAudio& audio)
{
    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = audio.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    sf_count_t frames = (sf_count_t)audio.Frames();
    bool ok = sf_writef_short(file, audio.samples.data(), frames) == frames;
    // The close comes first in the condition so that the file is closed after a short write too.
    return sf_close(file) == 0 && ok;
}

bool ReadPcmWav(const std::string& path, PcmAudio& audio)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return false;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.samples.assign((size_t)info.frames * (size_t)info.channels, 0);
    sf_count_t got = sf_readf_short(file, audio.samples.data(), info.frames);
    sf_close(file);
    // Drops the zeros left at the tail when fewer frames were decoded than the header announced;
    // that still counts as success.
    audio.samples.resize((size_t)got * (size_t)info.channels);
    return true;
}

std::vector<sample_t> ReadSourceFrames(LSoundSource& source, sampleposition_t frames, samplecount_t block)
{
    std::vector<sample_t> out((size_t)frames * source.GetChannels());
    // Reads on from where the source stands, without a seek. 12000 frames in blocks of 5000 are
    // read as 5000, 5000 and 2000; block must be above zero for the loop to advance.
    for (sampleposition_t at = 0; at < frames; at += block) {
        samplecount_t n = (samplecount_t)std::min<sampleposition_t>(block, frames - at);
        source.Read(out.data() + (size_t)at * source.GetChannels(), n);
    }
    return out;
}

// The braces build the string from two characters, so zero bytes are kept: 0x0012 gives 12 00.
std::string Le16(uint16_t v) { return std::string{(char)v, (char)(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16((uint16_t)v) + Le16((uint16_t)(v >> 16)); }
std::string Be16(uint16_t v) { return std::string{(char)(v >> 8), (char)v}; }
std::string Be32(uint32_t v) { return Be16((uint16_t)(v >> 16)) + Be16((uint16_t)v); }

std::string ChunkLe(const char* id, const std::string& body, int64_t size)
{
    // Any size from 0 up is written as given, even if it disagrees with the body, which allows
    // damaged headers. No padding byte follows an odd body, and id must hold at least four
    // characters.
    return std::string(id, 4) + Le32((uint32_t)(size < 0 ? (int64_t)body.size() : size)) + body;
}

std::string ChunkBe(const char* id, const std::string& body, int64_t size)
{
    return std::string(id, 4) + Be32((uint32_t)(size < 0 ? (int64_t)body.size() : size)) + body;
}
