// Opening MP3 files of two hours: our MP3 source (the analysis of the opening frames and tags,
// without and with the pre-cache scan) beside libmpg123 opening the same files, alone and with
// mpg123_scan, which reads every frame header for an exact length.
//
// The files are built from twenty seconds of a tone encoded by the lame program, whose frames
// are repeated to two hours: constant bit rate without a tag, variable bit rate behind its Xing
// and LAME tags (the count set to the whole file), and the same variable-rate frames without.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lmp3source.h"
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

const std::string& FileOf(int kind)
{
    const Files& f = TwoHourFiles();
    return kind == 0 ? f.cbr : kind == 1 ? f.vbrXing : f.vbrNoXing;
}

void Label(benchmark::State& state)
{
    static const char* const names[] = {"CBR", "VBR with Xing", "VBR without Xing"};
    state.SetLabel(names[state.range(0)]);
}

void OursOpen(benchmark::State& state, bool preCache)
{
    const std::string& path = FileOf((int)state.range(0));
    if (path.empty()) {
        state.SkipWithError("lame not found");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        LSoundSource source = LMP3File::OpenSource(path.c_str(), preCache);
        if (source.Error()) {
            state.SkipWithError("the file did not open");
            return;
        }
        seconds = (double)source.GetEndSample() / source.GetSampleRate();
        benchmark::DoNotOptimize(seconds);
    }
    state.counters["length_s"] = seconds;
    Label(state);
}

void OursOpenNoPreCache(benchmark::State& state) { OursOpen(state, false); }
void OursOpenPreCache(benchmark::State& state) { OursOpen(state, true); }

// The same without the trace file: what the analysis itself costs.
void OursOpenNoPreCacheUntraced(benchmark::State& state)
{
    void (*saved)(const char*) = gLDebugHooks.pfnAppendToFile;
    gLDebugHooks.pfnAppendToFile = nullptr;
    OursOpen(state, false);
    gLDebugHooks.pfnAppendToFile = saved;
}

void Mpg123Open(benchmark::State& state, bool scan)
{
    const std::string& path = FileOf((int)state.range(0));
    if (path.empty()) {
        state.SkipWithError("lame not found");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        mpg123_handle* h = mpg123_new(nullptr, nullptr);
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        if (!h || mpg123_open(h, path.c_str()) != MPG123_OK) {
            state.SkipWithError("mpg123_open failed");
            return;
        }
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(h, &rate, &channels, &encoding);
        if (scan)
            mpg123_scan(h);
        off_t length = mpg123_length(h);
        seconds = rate > 0 ? (double)length / rate : 0;
        benchmark::DoNotOptimize(seconds);
        mpg123_close(h);
        mpg123_delete(h);
    }
    state.counters["length_s"] = seconds;
    Label(state);
}

void Mpg123OpenOnly(benchmark::State& state) { Mpg123Open(state, false); }
void Mpg123OpenAndScan(benchmark::State& state) { Mpg123Open(state, true); }

} // namespace

BENCHMARK(OursOpenNoPreCache)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursOpenNoPreCacheUntraced)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Mpg123OpenOnly)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursOpenPreCache)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Mpg123OpenAndScan)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // scripts/bench runs each benchmark in a scratch world (scripts/testenv): TMPDIR is there.
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvaro-bench-mp3open.XXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    gFolder = pattern;
    mpg123_init();
    benchmark::Initialize(&argc, argv);
    // Our source traces its analysis, 18 to 30 lines an open, to standard error and the trace
    // file. Standard error goes nowhere here; the trace file is written as in the program (the
    // untraced figures leave it out).
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int savedErr = dup(2);
    if (null >= 0)
        dup2(null, 2);
    TwoHourFiles();
    benchmark::RunSpecifiedBenchmarks();
    if (savedErr >= 0)
        dup2(savedErr, 2);
    benchmark::Shutdown();
    mpg123_exit();
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
    return 0;
}
