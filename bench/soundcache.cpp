// A one-hour stereo WAV into the sound cache through LSoundCacheItemAdd (decoding, the ".aud"
// at twice the size, the ".grf" summary in the same pass), beside a plain cp of the same file.
// cp runs as a child process, so both are timed in real time; read the ratio of their
// throughputs (bytes of the WAV per second).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/snd/lsoundcachesink.h"
#include "kitbase/snd/lwavefile.h"

extern char** environ;

namespace {

const int kRate = 44100;
const int kSeconds = 3600;

std::string Scratch()
{
    const char* tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

void Put32(unsigned char* b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[i] = (unsigned char)(v >> (8 * i));
}

// A 16-bit stereo PCM WAV of an hour of two tones, written once.
const std::string& HourWav()
{
    static std::string path;
    if (!path.empty())
        return path;
    path = Scratch() + "/soundcache-hour.wav";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    const uint32_t frames = (uint32_t)kRate * kSeconds;
    const uint32_t data = frames * 4;
    unsigned char h[44];
    memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + data);
    memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    h[20] = 1, h[21] = 0, h[22] = 2, h[23] = 0;
    Put32(h + 24, kRate);
    Put32(h + 28, kRate * 4);
    h[32] = 4, h[33] = 0, h[34] = 16, h[35] = 0;
    memcpy(h + 36, "data", 4);
    Put32(h + 40, data);
    fwrite(h, 1, 44, f);
    std::vector<int16_t> second(2 * kRate);
    for (int i = 0; i < kRate; i++) {
        second[2 * i] = (int16_t)(12000 * std::sin(2 * M_PI * 440 * i / kRate));
        second[2 * i + 1] = (int16_t)(9000 * std::sin(2 * M_PI * 661 * i / kRate));
    }
    for (int s = 0; s < kSeconds; s++)
        fwrite(second.data(), sizeof(int16_t), second.size(), f);
    fclose(f);
    return path;
}

int64_t FileBytes(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    fseek(f, 0, SEEK_END);
    int64_t n = ftell(f);
    fclose(f);
    return n;
}

void BM_CacheItemAdd(benchmark::State& state)
{
    const std::string& wav = HourWav();
    static std::string folder = Scratch() + "/soundcache-bench";
    mkdir(folder.c_str(), 0700);
    gLSoundCache.WorkingFolderSet(folder.c_str());
    for (auto _ : state) {
        LSoundCacheItemHandle item;
        LSoundSource source = LWaveFile::OpenSource(wav.c_str());
        sampleposition_t length = 0;
        LProcessInterfaceVoid job;
        if (LSoundCacheItemAdd(job, source, item, length) != LPROCESS_COMPLETE ||
            length != (sampleposition_t)kRate * kSeconds)
            state.SkipWithError("the item was not written whole");
        source.Close();
        // The handle goes: the item's files are deleted (inside the timing, as cp's copy is).
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(wav));
}

void BM_PlainCp(benchmark::State& state)
{
    const std::string& wav = HourWav();
    const std::string copy = Scratch() + "/soundcache-copy.wav";
    for (auto _ : state) {
        pid_t pid;
        char* argv[] = {(char*)"cp", (char*)wav.c_str(), (char*)copy.c_str(), nullptr};
        int status = 0;
        if (posix_spawn(&pid, "/bin/cp", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
            status != 0)
            state.SkipWithError("cp failed");
        unlink(copy.c_str());
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(wav));
}

} // namespace

BENCHMARK(BM_PlainCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CacheItemAdd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
