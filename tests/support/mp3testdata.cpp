/*
 * Synthesizes a test signal, encodes it with the lame program and builds MP3 test files from the
 * results. The short files go straight from an input WAV through lame; the long ones are made by
 * cutting an encoding into frames with Mp3FrameStarts and multiplying them with RepeatFrames,
 * which avoids encoding hours of audio. Mpg123 gives a second decoder's reading of a file, and
 * Mp3InWave wraps a stream in RIFF chunks. A child program that fails is recorded as a gtest
 * failure, and the functions hand files to each other by path.
 */
#include "support/mp3testdata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <regex>

#include "support/childprocess.h"
#include "support/scratchfiles.h"

namespace {

const double kPi = 3.14159265358979323846;

// Frame length and whether the four bytes are an MPEG audio Layer III header; 0 when not.
size_t HeaderFrameLength(const unsigned char* h)
{
    // Kilobits per second by the header's four-bit index: MPEG-1 in the first row, MPEG-2 and 2.5
    // sharing the second. Index 0 (free format) and 15 (forbidden) both hold 0, so one test below
    // rejects them.
    static const int kBitRates[2][16] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    };
    static const int kRates[3] = {44100, 48000, 32000};
    // Eleven set sync bits, then the layer bits, where 01 means Layer III. Version code 1 is
    // reserved and is turned down separately.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1)
        return 0;
    const int versionBits = (h[1] >> 3) & 3;
    if (versionBits == 1)
        return 0;
    const int kbps = kBitRates[versionBits == 3 ? 0 : 1][h[2] >> 4];
    const int index = (h[2] >> 2) & 3;
    if (kbps == 0 || index == 3)
        return 0;
    // The table holds MPEG-1 rates; MPEG-2 halves them and MPEG-2.5 quarters them, so index 0
    // gives 44,100, 22,050 or 11,025 Hz.
    const int shift = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    const int rate = kRates[index] >> shift;
    // A frame holds 1152 samples in MPEG-1 and 576 otherwise, and an eighth of that is the 144 or
    // 72. At 128 kb/s and 44,100 Hz, 18,432,000 / 44,100 truncates to 417 bytes, or 418 with the
    // padding bit.
    return (size_t)((versionBits == 3 ? 144 : 72) * kbps * 1000 / rate + ((h[2] >> 1) & 1));
}

std::string ReadAll(const std::string& path) { return ReadWholeFile(path); }

// The input WAV of an encoding, once per rate, channels and length.
std::string InputWav(const std::string& folder, int rate, int channels, size_t frames, bool loudFirst = false)
{
    // All that shapes the signal is in the name, so encodings with equal parameters share one file
    // and different ones can't collide.
    std::string path = folder + "/input-" + std::to_string(rate) + "-" + std::to_string(channels) + "-" +
                       std::to_string(frames) + (loudFirst ? "-loud" : "") + ".wav";
    if (!PathExists(path)) {
        PcmAudio audio = MovingTone(rate, channels, (double)frames / rate, loudFirst);
        // Pins the length to exactly frames, whatever the trip through seconds as a double rounds
        // to.
        audio.samples.resize(frames * (size_t)channels, 0);
        EXPECT_TRUE(WritePcmWav(path, audio));
    }
    return path;
}

// One row of the encoding table. The rate serves both as the input WAV's rate and as lame's output
// rate.
struct SourceFile {
    const char* name;
    std::vector<std::string> options;
    int rate;
    int channels;
};

// The MP3 Source self test's files: its table names them, with the input's length as the
// expected end. Each is encoded at its rate from an input of rate x 2.5 + 101 frames.
const SourceFile kSourceFiles[] = {
    {"cbr32_32000_mono.mp3", {"-b", "32", "-m", "m"}, 32000, 1},
    {"cbr64_44100_stereo.mp3", {"-b", "64", "-m", "s"}, 44100, 2},
    {"cbr128_44100_joint.mp3", {"-b", "128", "-m", "j"}, 44100, 2},
    {"cbr128_44100_joint_crc.mp3", {"-b", "128", "-m", "j", "-p"}, 44100, 2},
    {"cbr128_44100_notag.mp3", {"-b", "128", "-t"}, 44100, 2},
    {"cbr160_48000_mono.mp3", {"-b", "160", "-m", "m"}, 48000, 1},
    {"cbr192_48000_stereo.mp3", {"-b", "192", "-m", "s"}, 48000, 2},
    {"cbr256_44100_joint.mp3", {"-b", "256", "-m", "j"}, 44100, 2},
    {"cbr320_44100_stereo.mp3", {"-b", "320", "-m", "s"}, 44100, 2},
    {"vbr0_44100_joint.mp3", {"-V", "0", "-m", "j"}, 44100, 2},
    {"vbr4_44100_joint.mp3", {"-V", "4", "-m", "j"}, 44100, 2},
    {"vbr9_32000_mono.mp3", {"-V", "9", "-m", "m"}, 32000, 1},
    {"abr128_48000_joint.mp3", {"--abr", "128", "-m", "j"}, 48000, 2},
    {"vbr4_44100_notag.mp3", {"-V", "4", "-t"}, 44100, 2},
    {"cbr8_16000_mono.mp3", {"-b", "8", "-m", "m"}, 16000, 1},
    {"cbr16_16000_mono.mp3", {"-b", "16", "-m", "m"}, 16000, 1},
    {"cbr32_22050_stereo.mp3", {"-b", "32", "-m", "s"}, 22050, 2},
    {"cbr64_22050_mono.mp3", {"-b", "64", "-m", "m"}, 22050, 1},
    {"cbr96_24000_joint.mp3", {"-b", "96", "-m", "j"}, 24000, 2},
    {"cbr160_24000_stereo.mp3", {"-b", "160", "-m", "s"}, 24000, 2},
    {"vbr2_22050_joint.mp3", {"-V", "2", "-m", "j"}, 22050, 2},
};

// Spells the rate in kilohertz, as lame's --resample expects it. A rate added to the table needs a
// case here too, or it is encoded at 44.1.
std::string RateOption(int rate)
{
    switch (rate) {
    case 16000: return "16";
    case 22050: return "22.05";
    case 24000: return "24";
    case 32000: return "32";
    case 44100: return "44.1";
    case 48000: return "48";
    }
    return "44.1";
}

} // namespace

PcmAudio MovingTone(int rate, int channels, double seconds, bool loudFirst)
{
    PcmAudio a;
    a.rate = rate;
    a.channels = channels;
    const size_t frames = (size_t)std::llround(seconds * rate);
    a.samples.resize(frames * (size_t)channels);
    // The fixed seed gives the same noise on each call, so a signal can be regenerated sample for
    // sample.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-1, 1);
    for (size_t i = 0; i < frames; i++) {
        const double t = (double)i / rate;
        // Never silent: the envelope moves between 0.2 and 0.9.
        const double envelope = 0.55 + 0.35 * std::cos(2 * kPi * 1.7 * t) * std::cos(2 * kPi * 0.31 * t);
        for (int c = 0; c < channels; c++) {
            // Channel 0 carries 220 Hz and the other 330 Hz under a common 554.4 Hz tone, so
            // swapped or merged channels can be told apart.
            double v = 0.6 * std::cos(2 * kPi * (c ? 330.0 : 220.0) * t) + 0.3 * std::sin(2 * kPi * 554.4 * t);
            // A short burst of noise four times a second: frames of many sizes at a variable rate.
            if (std::fmod(t, 0.25) < 0.03)
                v = 0.85 * v + 0.15 * noise(random);
            if (loudFirst && t < 1.5)
                v = 0.5 * v + 0.5 * noise(random);
            // No clipping: v stays within 0.9575 even with both noise mixes, and 0.9575 x 0.9 x
            // 30000 is about 25,853, below the 32,767 a short holds.
            a.samples[i * (size_t)channels + (size_t)c] = (short)std::lround(envelope * v * 30000);
        }
    }
    return a;
}

std::string LameEncode(const std::string& wav, const std::string& out, const std::vector<std::string>& options)
{
    std::vector<std::string> args = {"lame", "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(wav);
    args.push_back(out);
    ChildResult r = RunProgram(args);
    // EXPECT rather than ASSERT, which can't be used in a function that returns a value; the empty
    // result tells the caller to stop.
    EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
    return r.ExitCode() == 0 ? out : std::string();
}

std::vector<size_t> Mp3FrameStarts(const std::string& stream, size_t from)
{
    std::vector<size_t> starts;
    const unsigned char* b = (const unsigned char*)stream.data();
    size_t at = from;
    // Steps over leading bytes, such as a tag, one at a time until four of them read as a header.
    while (at + 4 <= stream.size() && HeaderFrameLength(b + at) == 0)
        at++;
    while (at + 4 <= stream.size()) {
        const size_t length = HeaderFrameLength(b + at);
        // Whatever follows the last whole frame ends the walk: a trailing tag, or a frame cut
        // short by the end of the stream.
        if (length == 0 || at + length > stream.size())
            break;
        starts.push_back(at);
        at += length;
    }
    // With this end entry, frame i spans starts[i] to starts[i + 1], and n frames give n + 1
    // entries. A stream without a frame gives a single entry.
    starts.push_back(at);
    return starts;
}

std::string RepeatFrames(const std::string& frames, const std::vector<size_t>& starts, size_t count)
{
    // The last entry is an end, not a frame. At least one frame is required, since per is a
    // divisor below and the step of the loop.
    const size_t per = starts.size() - 1;
    std::string out;
    out.reserve((frames.size() / per + 1) * count);
    for (size_t done = 0; done < count;) {
        const size_t take = std::min(per, count - done);
        // Copies from the first byte of frames, so that byte must belong to the frame at
        // starts[0]. With 3 frames and a count of 7, the rounds take 3, 3 and 1.
        out.append(frames, 0, starts[take] - starts[0]);
        done += take;
    }
    return out;
}

// Overwrites in place without growing the string, so at + 4 must not pass its end.
void PutBigEndian32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + (size_t)i] = (char)(value >> (24 - 8 * i));
}

std::string Mp3SourceFolder(const std::string& root)
{
    const std::string folder = root + "/kitbase/snd/mp3source";
    EXPECT_EQ(RunProgram({"mkdir", "-p", folder}).ExitCode(), 0);
    return folder;
}

void WriteMp3SourceFiles(const std::string& folder)
{
    // Four encodings at a time.
    const size_t n = sizeof kSourceFiles / sizeof kSourceFiles[0];
    for (size_t i = 0; i < n; i += 4) {
        std::vector<std::unique_ptr<RunningProgram>> running;
        for (size_t k = i; k < i + 4 && k < n; k++) {
            const SourceFile& f = kSourceFiles[k];
            // Two and a half seconds and 101 frames more: 110,351 at 44,100 Hz. The self test's
            // expected ends rest on this length.
            const size_t frames = (size_t)f.rate * 5 / 2 + 101;
            std::vector<std::string> args = {"lame", "--quiet", "--resample", RateOption(f.rate)};
            args.insert(args.end(), f.options.begin(), f.options.end());
            // The WAV is written here, before its lame starts, so encodings running side by side
            // only read it.
            args.push_back(InputWav(folder, f.rate, f.channels, frames));
            args.push_back(folder + "/" + f.name);
            running.push_back(std::make_unique<RunningProgram>(args));
        }
        // The whole batch is waited for before the vector goes and the next four start.
        for (auto& r : running) {
            ChildResult result = r->Wait();
            EXPECT_EQ(result.ExitCode(), 0) << result.stderrText;
        }
    }
}

void WriteMp3EfficiencyFiles(const std::string& folder)
{
    // Twenty seconds at 48,000 Hz, mono, at low rates: the long files are these frames repeated.
    const std::string clip = InputWav(folder, 48000, 1, 48000 * 20);
    const std::string vbr = LameEncode(clip, folder + "/clip-vbr.mp3", {"--resample", "48", "-m", "m", "-V", "6"});
    // -t leaves out the tag frame, so all of this file's frames are audio and can be repeated as
    // they are.
    const std::string cbr = LameEncode(clip, folder + "/clip-cbr.mp3", {"--resample", "48", "-m", "m", "-b", "32", "-t"});
    const std::string zero = LameEncode(InputWav(folder, 44100, 2, 44100 * 3 + 7), folder + "/audio_starts_at_zero_bytes.mp3",
                                        {"-b", "128", "-t"});
    ASSERT_FALSE(vbr.empty() || cbr.empty() || zero.empty());

    const std::string tagged = ReadAll(vbr);
    const std::vector<size_t> starts = Mp3FrameStarts(tagged);
    // Also guarantees that starts[1] exists; twenty seconds make over 800 frames of 1152 samples.
    ASSERT_GT(starts.size(), 100u);
    // The Xing frame first, then the audio frames.
    std::string xing = tagged.substr(0, starts[1]);
    const std::string audio = tagged.substr(starts[1], starts.back() - starts[1]);
    // Rebased so that the offsets count from the start of audio, as RepeatFrames needs.
    std::vector<size_t> audioStarts(starts.begin() + 1, starts.end());
    for (size_t& s : audioStarts)
        s -= starts[1];

    // 345,600,000 samples / 1152 = 300,000 frames.
    const size_t twoHours = 2 * 3600 * 48000 / 1152;
    std::string frames = RepeatFrames(audio, audioStarts, twoHours);
    const size_t tag = xing.find("Xing");
    ASSERT_NE(tag, std::string::npos);
    // After the four letters come four bytes of flags, then the frame count at 8 and the byte
    // count at 12. The clip's own values would describe twenty seconds. The frame count leaves out
    // the Xing frame, while the byte count includes it.
    PutBigEndian32(xing, tag + 8, (uint32_t)twoHours);
    PutBigEndian32(xing, tag + 12, (uint32_t)(xing.size() + frames.size()));
    WriteWholeFile(folder + "/hugevbr.mp3", xing + frames);
    frames.clear();
    // 630,811 frames x 1152 samples = 726,694,272.
    WriteWholeFile(folder + "/hugevbr_no_xing_header.mp3", RepeatFrames(audio, audioStarts, 630811));
    WriteWholeFile(folder + "/normalvbr_no_xing_header.mp3", RepeatFrames(audio, audioStarts, 1000));

    const std::string constant = ReadAll(cbr);
    WriteWholeFile(folder + "/hugecbr.mp3", RepeatFrames(constant, Mp3FrameStarts(constant), twoHours));
}

Mpg123View Mpg123(const std::string& mp3)
{
    Mpg123View v;
    // -t decodes without playing, and -v prints the stream's format and the progress that are
    // parsed from standard error.
    ChildResult r = RunProgram({"mpg123", "-t", "-v", mp3});
    EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
    std::smatch m;
    std::string text = r.stderrText;
    if (std::regex_search(text, m, std::regex(R"(MPEG \S+ L III \S+ (\d+) (\S+))"))) {
        v.rate = std::stoi(m[1]);
        v.channels = m[2] == "mono" ? 1 : 2;
    }
    // The last progress line: "> frame+left ...".
    const std::regex progress(R"(> (\d+)\+(\d+) )");
    // Each match overwrites the one before. Frames done plus frames left is the total.
    for (std::sregex_iterator i(text.begin(), text.end(), progress), end; i != end; ++i)
        v.frames = std::stol((*i)[1]) + std::stol((*i)[2]);
    std::string wav = mp3 + ".wav";
    r = RunProgram({"mpg123", "-q", "-w", wav, mp3});
    EXPECT_EQ(r.ExitCode(), 0) << r.stderrText;
    // If the WAV can't be read, samples keeps its -1, which no real length equals.
    if (ReadPcmWav(wav, v.decoded))
        v.samples = (long)v.decoded.Frames();
    return v;
}

std::string Mp3InWave(const std::string& mp3, int rate, int channels, const std::string& after)
{
    // The MP3 format block: the 12 extra bytes are the five fields after the 12 itself (2 + 4 + 2
    // + 2 + 2). Byte rate 16000 and block size 417 fit 128 kb/s at 44,100 Hz and do not follow the
    // stream passed in.
    std::string fmt = Le16(85) + Le16((uint16_t)channels) + Le32((uint32_t)rate) + Le32(16000) + Le16(1) + Le16(0) +
                      Le16(12) + Le16(1) + Le32(2) + Le16(417) + Le16(1) + Le16(1393);
    std::string data = ChunkLe("fmt ", fmt) + ChunkLe("fact", Le32(88200)) + ChunkLe("data", mp3) + after;
    // The RIFF size counts "WAVE" and the chunks, but not the eight bytes of "RIFF" and the size
    // itself.
    return "RIFF" + Le32((uint32_t)(4 + data.size())) + "WAVE" + data;
}
