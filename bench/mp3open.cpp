// Opening MP3 files of two hours (mp3twohours.h): our MP3 source (the analysis of the opening
// frames and tags, without and with the pre-cache scan) beside libmpg123 opening the same files,
// alone and with mpg123_scan, which reads every frame header for an exact length.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <mpg123.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lmp3source.h"
#include "mp3twohours.h"

namespace {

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
