// Decoding ten-minute MP3 files: our MP3 source (frames decoded into a block of 8,192 frames, as a
// player reads) beside libmpg123 (mpg123_read into a buffer of the same frames) on the same files
// in the same run. The counter "x_realtime" is seconds of audio decoded per second. "Ours" takes
// the transforms' eight-wide path where the processor has AVX2 and FMA; "OursFourWide" the path
// of processors without.
//
// The files are encoded by the lame program from ten minutes of music-like audio (chords whose
// loudness moves, with noise bursts that bring short blocks): 128 kb/s constant, variable -V 2
// and 320 kb/s at 44.1 kHz stereo, and 32 kb/s at 8 kHz mono.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lmp3source.h"
#include "kitbase/snd/lwavefile.h"

extern char** environ;

namespace {

const int kRate = 44100;
const long kMinuteFrames = 60L * kRate;
const int kMinutes = 10;
std::string gFolder;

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

const char* const kNames[] = {"CBR 128 kb/s", "VBR -V 2", "CBR 320 kb/s", "8 kHz mono 32 kb/s"};

const std::vector<std::string>& Files()
{
    static std::vector<std::string> files = [] {
        std::vector<std::string> f;
        // One minute of audio, repeated: the same stream lame would make of ten different ones.
        std::string wav = gFolder + "/tenminutes.wav";
        {
            LSoundSink sink = LWaveFile::OpenSinkPCM(wav.c_str(), kRate, 2, 16, 0);
            std::vector<sample_t> s((size_t)kMinuteFrames * 2);
            std::mt19937 random(1);
            std::uniform_real_distribution<double> noise(-1, 1);
            for (long i = 0; i < kMinuteFrames; i++) {
                const double t = (double)i / kRate;
                const double envelope = 0.5 + 0.4 * std::sin(2 * M_PI * 2.3 * t) * std::sin(2 * M_PI * 0.37 * t);
                double v[2];
                for (int c = 0; c < 2; c++)
                    v[c] = 0.4 * std::sin(2 * M_PI * (c ? 330.0 : 220.0) * t) + 0.25 * std::sin(2 * M_PI * 554.4 * t) +
                           0.12 * std::sin(2 * M_PI * (c ? 2637.0 : 1760.0) * t) +
                           (std::fmod(t, 0.5) < 0.05 ? 0.3 * noise(random) : 0.01 * noise(random));
                s[2 * i] = (sample_t)std::lround(envelope * v[0] * 30000) * 16;
                s[2 * i + 1] = (sample_t)std::lround(envelope * v[1] * 30000) * 16;
            }
            for (int m = 0; m < kMinutes; m++)
                for (long done = 0; done < kMinuteFrames; done += LS_MAXAUDBUF)
                    sink.Write(s.data() + done * 2, std::min<long>(LS_MAXAUDBUF, kMinuteFrames - done));
        }
        const std::vector<std::string> options[] = {
            {"-b", "128"}, {"-V", "2"}, {"-b", "320"}, {"-b", "32", "--resample", "8", "-m", "m"}};
        for (int k = 0; k < 4; k++) {
            std::string out = gFolder + "/tenminutes" + std::to_string(k) + ".mp3";
            f.push_back(Lame(options[k], wav, out) ? out : std::string());
        }
        std::filesystem::remove(wav);
        return f;
    }();
    return files;
}

void Ours(benchmark::State& state)
{
    const std::string& path = Files()[(size_t)state.range(0)];
    if (path.empty()) {
        state.SkipWithError("lame did not encode the file");
        return;
    }
    double seconds = 0;
    std::vector<sample_t> buffer(LS_MAXAUDBUF * 2);
    for (auto _ : state) {
        LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
        if (source.Error()) {
            state.SkipWithError("the file did not open");
            return;
        }
        const sampleposition_t end = source.GetEndSample();
        for (sampleposition_t done = 0; done < end; done += LS_MAXAUDBUF)
            source.Read(buffer.data(), end - done < LS_MAXAUDBUF ? end - done : LS_MAXAUDBUF);
        benchmark::DoNotOptimize(buffer.data());
        seconds = (double)end / source.GetSampleRate();
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(kNames[state.range(0)]);
}

// Our decoder with its transforms on four floats at a time, as on a processor without AVX2.
void OursFourWide(benchmark::State& state)
{
    bool& wide = GetMp3LookUpTable().bWideVectors;
    const bool saved = wide;
    wide = false;
    Ours(state);
    wide = saved;
}

void Mpg123(benchmark::State& state)
{
    const std::string& path = Files()[(size_t)state.range(0)];
    if (path.empty()) {
        state.SkipWithError("lame did not encode the file");
        return;
    }
    double seconds = 0;
    std::vector<unsigned char> buffer(LS_MAXAUDBUF * 2 * sizeof(short));
    for (auto _ : state) {
        mpg123_handle* h = mpg123_new(nullptr, nullptr);
        if (!h || mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK ||
            mpg123_open(h, path.c_str()) != MPG123_OK) {
            state.SkipWithError("mpg123_open failed");
            return;
        }
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(h, &rate, &channels, &encoding);
        size_t got = 0, total = 0;
        const size_t block = LS_MAXAUDBUF * (size_t)channels * sizeof(short);
        while (mpg123_read(h, buffer.data(), block, &got) == MPG123_OK)
            total += got;
        total += got;
        benchmark::DoNotOptimize(buffer.data());
        seconds = rate > 0 ? (double)total / (sizeof(short) * (size_t)channels) / rate : 0;
        mpg123_close(h);
        mpg123_delete(h);
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(kNames[state.range(0)]);
}

} // namespace

BENCHMARK(Ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(OursFourWide)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(Mpg123)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(3);

int main(int argc, char** argv)
{
    // scripts/bench runs each benchmark in a scratch world (scripts/testenv): TMPDIR is there.
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvaro-bench-mp3decode.XXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    gFolder = pattern;
    mpg123_init();
    benchmark::Initialize(&argc, argv);
    // Our source traces its opening to standard error and the trace file; decoding traces
    // nothing. Standard error goes nowhere here.
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int savedErr = dup(2);
    if (null >= 0)
        dup2(null, 2);
    Files();
    benchmark::RunSpecifiedBenchmarks();
    if (savedErr >= 0)
        dup2(savedErr, 2);
    benchmark::Shutdown();
    mpg123_exit();
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
    return 0;
}
