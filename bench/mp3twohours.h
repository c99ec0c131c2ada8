#pragma once
// MP3 files of two hours for the MP3 benchmarks, made once per run in gFolder (which the
// program's main sets): twenty seconds of a tone encoded by the lame program, whose frames are
// repeated to two hours: constant bit rate without a tag, variable bit rate behind its Xing and
// LAME tags (the count set to the whole file), and the same variable-rate frames without.

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kitbase/snd/lwavefile.h"

extern char** environ;

namespace {

const int kRate = 44100;
const long kClipFrames = 20L * kRate;
const double kSeconds = 2 * 3600.0;
std::string gFolder;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Lame(const std::vector<std::string>& options, const std::string& wav, const std::string& out)
{
    std::vector<const char*> argv = {"lame", "--silent"};
    for (const std::string& o : options)
        argv.push_back(o.c_str());
    argv.push_back(wav.c_str());
    argv.push_back(out.c_str());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "lame", nullptr, nullptr, (char* const*)argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The frames of an MP3 stream from the first frame header on, and where each begins.
std::vector<size_t> FrameStarts(const std::string& mp3)
{
    static const int kBitRates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    std::vector<size_t> starts;
    size_t at = 0;
    while (at + 4 <= mp3.size()) {
        const unsigned char* h = (const unsigned char*)mp3.data() + at;
        int kbps = kBitRates[h[2] >> 4];
        if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA || kbps == 0)
            break;
        starts.push_back(at);
        at += (size_t)(144 * kbps * 1000 / kRate + ((h[2] >> 1) & 1));
    }
    starts.push_back(at);
    return starts;
}

void PutBe32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s[at + i] = (char)(v >> (24 - 8 * i));
}

struct Files {
    std::string cbr, vbrXing, vbrNoXing;
};

const Files& TwoHourFiles()
{
    static Files files = [] {
        Files f;
        std::string wav = gFolder + "/clip.wav";
        {
            LSoundSink sink = LWaveFile::OpenSinkPCM(wav.c_str(), kRate, 2, 16, 0);
            std::vector<sample_t> s((size_t)kClipFrames * 2);
            for (long i = 0; i < kClipFrames; i++) {
                double t = (double)i / kRate;
                double envelope = 0.5 + 0.4 * std::sin(2 * M_PI * 0.7 * t);
                s[2 * i] = (sample_t)std::lround(envelope * std::sin(2 * M_PI * 440 * t) * 30000) * 16;
                s[2 * i + 1] = (sample_t)std::lround(envelope * std::sin(2 * M_PI * 3150 * t) * 20000) * 16;
            }
            for (long done = 0; done < kClipFrames; done += LS_MAXAUDBUF)
                sink.Write(s.data() + done * 2, std::min<long>(LS_MAXAUDBUF, kClipFrames - done));
        }
        std::string cbr = gFolder + "/clip-cbr.mp3";
        std::string vbr = gFolder + "/clip-vbr.mp3";
        if (!Lame({"-t", "-b", "128"}, wav, cbr) || !Lame({"-V", "4"}, wav, vbr))
            return f;
        const long repeats = std::lround(kSeconds * kRate / kClipFrames);

        std::string clip = ReadAll(cbr);
        f.cbr = gFolder + "/twohours-cbr.mp3";
        std::ofstream out(f.cbr, std::ios::binary);
        for (long r = 0; r < repeats; r++)
            out << clip;
        out.close();

        // The Xing frame first, then the audio frames.
        std::string tagged = ReadAll(vbr);
        std::vector<size_t> starts = FrameStarts(tagged);
        std::string xing = tagged.substr(0, starts[1]);
        std::string audio = tagged.substr(starts[1], starts.back() - starts[1]);
        size_t tag = xing.find("Xing");
        const uint64_t frames = (uint64_t)(starts.size() - 2) * (uint64_t)repeats;
        PutBe32(xing, tag + 8, (uint32_t)frames);
        PutBe32(xing, tag + 12, (uint32_t)(xing.size() + audio.size() * (uint64_t)repeats));
        f.vbrXing = gFolder + "/twohours-vbr-xing.mp3";
        f.vbrNoXing = gFolder + "/twohours-vbr.mp3";
        std::ofstream withTag(f.vbrXing, std::ios::binary);
        std::ofstream without(f.vbrNoXing, std::ios::binary);
        withTag << xing;
        for (long r = 0; r < repeats; r++) {
            withTag << audio;
            without << audio;
        }
        return f;
    }();
    return files;
}

// Kinds of file: 0 constant rate, 1 variable rate with Xing, 2 variable rate without.
const std::string& FileOf(int kind)
{
    const Files& f = TwoHourFiles();
    return kind == 0 ? f.cbr : kind == 1 ? f.vbrXing : f.vbrNoXing;
}

} // namespace
