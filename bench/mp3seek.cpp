// Seeking near the end of MP3 files of two hours (mp3twohours.h): our MP3 source beside
// libmpg123's mpg123_seek on the same files, each then reading one frame's worth of samples.
// Cold: the file is opened and the first seek goes near its end (a variable-rate file is walked
// by its headers). Warm: the file is open, one seek near the end has been made, and the position
// goes back to the start and near the end again (our frame cache; libmpg123's frame index).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <mpg123.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lmp3source.h"
#include "mp3twohours.h"

namespace {

const samplecount_t kReadFrames = 1152;

void Label(benchmark::State& state)
{
    static const char* const names[] = {"CBR", "VBR with Xing", "VBR without Xing"};
    state.SetLabel(names[state.range(0)]);
}

bool Missing(benchmark::State& state, const std::string& path)
{
    if (path.empty())
        state.SkipWithError("lame not found");
    return path.empty();
}

sampleposition_t NearEnd(sampleposition_t end) { return end / 100 * 99; }

void OursColdSeek(benchmark::State& state)
{
    const std::string& path = FileOf((int)state.range(0));
    if (Missing(state, path))
        return;
    std::vector<sample_t> buffer(kReadFrames * 2);
    for (auto _ : state) {
        LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
        source.Seek(NearEnd(source.GetEndSample()));
        source.Read(buffer.data(), kReadFrames);
        benchmark::DoNotOptimize(buffer.data());
    }
    Label(state);
}

void OursWarmSeek(benchmark::State& state)
{
    const std::string& path = FileOf((int)state.range(0));
    if (Missing(state, path))
        return;
    std::vector<sample_t> buffer(kReadFrames * 2);
    LSoundSource source = LMP3File::OpenSource(path.c_str(), false);
    const sampleposition_t target = NearEnd(source.GetEndSample());
    source.Seek(target);
    for (auto _ : state) {
        state.PauseTiming();
        source.Seek(0);
        state.ResumeTiming();
        source.Seek(target);
        source.Read(buffer.data(), kReadFrames);
        benchmark::DoNotOptimize(buffer.data());
    }
    Label(state);
}

// The same without the trace file: what the seek itself costs.
void OursWarmSeekUntraced(benchmark::State& state)
{
    void (*saved)(const char*) = gLDebugHooks.pfnAppendToFile;
    gLDebugHooks.pfnAppendToFile = nullptr;
    OursWarmSeek(state);
    gLDebugHooks.pfnAppendToFile = saved;
}

mpg123_handle* Mpg123Open(const std::string& path, off_t& length)
{
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h)
        return nullptr;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (mpg123_open(h, path.c_str()) != MPG123_OK) {
        mpg123_delete(h);
        return nullptr;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    mpg123_getformat(h, &rate, &channels, &encoding);
    length = mpg123_length(h);
    return h;
}

void Mpg123Close(mpg123_handle* h)
{
    mpg123_close(h);
    mpg123_delete(h);
}

void Mpg123ColdSeek(benchmark::State& state)
{
    const std::string& path = FileOf((int)state.range(0));
    if (Missing(state, path))
        return;
    std::vector<unsigned char> buffer(kReadFrames * 2 * 2);
    for (auto _ : state) {
        off_t length = 0;
        mpg123_handle* h = Mpg123Open(path, length);
        if (!h) {
            state.SkipWithError("mpg123_open failed");
            return;
        }
        mpg123_seek(h, NearEnd(length), SEEK_SET);
        size_t done = 0;
        mpg123_read(h, buffer.data(), buffer.size(), &done);
        benchmark::DoNotOptimize(buffer.data());
        Mpg123Close(h);
    }
    Label(state);
}

void Mpg123WarmSeek(benchmark::State& state)
{
    const std::string& path = FileOf((int)state.range(0));
    if (Missing(state, path))
        return;
    std::vector<unsigned char> buffer(kReadFrames * 2 * 2);
    off_t length = 0;
    mpg123_handle* h = Mpg123Open(path, length);
    if (!h) {
        state.SkipWithError("mpg123_open failed");
        return;
    }
    const off_t target = NearEnd(length);
    mpg123_seek(h, target, SEEK_SET);
    for (auto _ : state) {
        state.PauseTiming();
        mpg123_seek(h, 0, SEEK_SET);
        state.ResumeTiming();
        mpg123_seek(h, target, SEEK_SET);
        size_t done = 0;
        mpg123_read(h, buffer.data(), buffer.size(), &done);
        benchmark::DoNotOptimize(buffer.data());
    }
    Mpg123Close(h);
    Label(state);
}

} // namespace

BENCHMARK(OursColdSeek)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Mpg123ColdSeek)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(OursWarmSeek)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursWarmSeekUntraced)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Mpg123WarmSeek)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // scripts/bench runs each benchmark in a scratch world (scripts/testenv): TMPDIR is there.
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvaro-bench-mp3seek.XXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    gFolder = pattern;
    mpg123_init();
    benchmark::Initialize(&argc, argv);
    // Our source traces its steps to standard error and the trace file, as in the program;
    // standard error goes nowhere here.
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
