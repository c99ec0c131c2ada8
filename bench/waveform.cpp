// One pass of the waveform strip (the peaks of 1024 columns over a 2 s frame, seek and decoding
// included, on a freshly opened source; timed with and without the opening) over a 44.1 kHz stereo WAV and over an
// MP3 of the same sound, beside `sox <file> -n trim 3 2 stat` on the same span (sox decoding the
// MP3 through libmpg123). Both sides are timed in processor time: ours on the benchmark's thread,
// sox's as the child's user and system time.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kitbase/gui/lwavecontrol.h"
#include "kitbase/snd/lmp3source.h"
#include "kitbase/snd/lsoundsink.h"
#include "kitbase/snd/lwavefile.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 8;
constexpr int kColumns = 1024;

std::string Folder()
{
    static std::string folder = [] {
        char pattern[] = "/tmp/kelvaro-bench-waveform-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

// Eight seconds of a tone over a little noise, as 16-bit stereo PCM; then the same as MP3.
bool MakeInputs(std::string& wav, std::string& mp3)
{
    wav = Folder() + "/in.wav";
    mp3 = Folder() + "/in.mp3";
    static bool made = false;
    if (made)
        return true;
    LSoundSink sink = LWaveFile::OpenSinkPCM(wav.c_str(), kRate, 2, 16, 0);
    if (sink.Error())
        return false;
    std::vector<sample_t> block(2 * 4410);
    unsigned seed = 1;
    for (int64_t frame = 0; frame < (int64_t)kRate * kSeconds; frame += 4410) {
        for (int i = 0; i < 4410; i++) {
            seed = seed * 1103515245u + 12345u;
            const double t = (double)(frame + i) / kRate;
            const double v = 0.4 * std::sin(2 * M_PI * 440 * t) + 0.05 * ((seed >> 16) / 32768.0 - 1.0);
            block[2 * i] = block[2 * i + 1] = (sample_t)(v * 0x7FFF0);
        }
        sink.Write(block.data(), 4410);
    }
    sink.Close();
    const std::string encode = "lame --quiet -b 128 '" + wav + "' '" + mp3 + "'";
    if (std::system(encode.c_str()) != 0)
        return false;
    made = true;
    return true;
}

double ThreadSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void Ours(benchmark::State& state, bool isMp3, bool timeOpen)
{
    std::string wav, mp3;
    if (!MakeInputs(wav, mp3)) {
        state.SkipWithError("inputs could not be made (lame missing?)");
        return;
    }
    std::vector<sample_t> buffer((size_t)LS_MAXAUDBUF * 2);
    std::vector<unsigned char> peaks(kColumns);
    const double spp = 2.0 * kRate / kColumns;
    for (auto _ : state) {
        // A fresh source each time: nothing decoded before is kept.
        const double opening = ThreadSeconds();
        LSoundSource source = isMp3 ? LMP3File::OpenSource(mp3.c_str(), false) : LWaveFile::OpenSource(wav.c_str());
        if (source.Error() || source.GetChannels() != 2) {
            state.SkipWithError("the input does not open as stereo");
            break;
        }
        const double start = timeOpen ? opening : ThreadSeconds();
        LWaveControl::ScanPeaks(source, 3 * kRate, spp, kColumns, peaks.data(), buffer.data(), nullptr);
        state.SetIterationTime(ThreadSeconds() - start);
        benchmark::DoNotOptimize(peaks.data());
        if (peaks[kColumns / 2] < 100) {
            state.SkipWithError("the pass saw no sound");
            break;
        }
    }
}

void Sox(benchmark::State& state, bool isMp3)
{
    std::string wav, mp3;
    if (!MakeInputs(wav, mp3)) {
        state.SkipWithError("inputs could not be made (lame missing?)");
        return;
    }
    std::string input = isMp3 ? mp3 : wav;
    std::vector<std::string> args = {"sox", input, "-n", "trim", "3", "2", "stat"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "sox", &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("sox cannot be run");
            break;
        }
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("sox failed (is libsox-fmt-mp3 installed?)");
            break;
        }
        state.SetIterationTime(usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                               usage.ru_stime.tv_usec / 1e6);
    }
    posix_spawn_file_actions_destroy(&actions);
}

} // namespace

BENCHMARK_CAPTURE(Ours, WavPass, false, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, WavOpenAndPass, false, true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sox, WavStat, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Mp3Pass, true, false)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, Mp3OpenAndPass, true, true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sox, Mp3Stat, true)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
