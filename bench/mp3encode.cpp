// MP3 encoding: ten minutes of stereo audio through our MP3 sink, beside the same LAME library
// called directly with the same parameters, and beside the lame program on the same WAV file.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kitbase/snd/llamedll.h"
#include "kitbase/snd/lmp3encodesink.h"
#include "kitbase/snd/lwavefile.h"

// Times three routes from the same ten minutes of synthetic stereo to an MP3 file. The audio is
// built once, on first use, and shared: two routes read it from memory, the third reads a WAV file
// written from it. Each route opens, encodes and finishes its output inside the timed loop and
// reports seconds of work per second of audio. main must set the scratch folder before the
// benchmarks run, since their paths are built from it.
extern char** environ;

namespace {

const int kRate = 44100;
// 26,460,000 frames; a frame is one left and one right sample, so buffers hold twice as many
// values.
const long kFrames = 10L * 60 * kRate;
std::string gFolder;

// Builds the interleaved audio on the first call and keeps it. Callers fetch it before their timed
// loop, so generating it is not measured, whichever benchmark runs first.
const std::vector<sample_t>& Samples()
{
    static std::vector<sample_t> s = [] {
        std::vector<sample_t> v((size_t)kFrames * 2);
        for (long i = 0; i < kFrames; i++) {
            double t = (double)i / kRate;
            // Swings between 0.1 and 0.9. The two tones add up to at most 0.9, so peaks stay below
            // 0.81 of full scale and nothing clips.
            double envelope = 0.5 + 0.4 * std::sin(2 * M_PI * 0.7 * t);
            double l = envelope * (0.6 * std::sin(2 * M_PI * 440 * t) + 0.3 * std::sin(2 * M_PI * 3150 * t));
            double r = envelope * (0.6 * std::sin(2 * M_PI * 554 * t) + 0.3 * std::sin(2 * M_PI * 7020 * t));
            // A 16-bit value times 16: 16384 is stored as 262144.
            v[2 * i] = (sample_t)std::lround(l * 32767) * 16;
            v[2 * i + 1] = (sample_t)std::lround(r * 32767) * 16;
        }
        return v;
    }();
    return s;
}

// The same audio written once by our WAV writer for the lame program.
const std::string& Wav()
{
    static std::string path = [] {
        std::string p = gFolder + "/in.wav";
        LSoundSink wav = LWaveFile::OpenSinkPCM(p.c_str(), kRate, 2, 16, 0);
        const std::vector<sample_t>& s = Samples();
        for (long done = 0; done < kFrames; done += LS_MAXAUDBUF)
            wav.Write(s.data() + done * 2, std::min<long>(LS_MAXAUDBUF, kFrames - done));
        return p;
    }();
    return path;
}

void Counters(benchmark::State& state)
{
    // Three iterations give 1800 seconds of audio. If they take 30 seconds the rate is 60, and
    // inverting it reports about 0.0167; lower is faster.
    state.counters["s_per_audio_s"] = benchmark::Counter((double)kFrames / kRate * state.iterations(),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The default settings: constant 224 kbit/s, high quality, stereo.
void OursSink(benchmark::State& state)
{
    const std::vector<sample_t>& s = Samples();
    std::string out = gFolder + "/ours.mp3";
    for (auto _ : state) {
        LSoundSink sink = OpenMp3Sink(out.c_str(), LMp3EncodeSettings(), kRate, 2);
        if (sink.Error()) {
            state.SkipWithError("no encoder");
            return;
        }
        // kFrames is not a multiple of the block, so min shortens the last write and keeps it
        // inside the vector.
        for (long done = 0; done < kFrames; done += LS_MAXAUDBUF)
            sink.Write(s.data() + done * 2, std::min<long>(LS_MAXAUDBUF, kFrames - done));
        // Closing is timed too, as the flush and fclose are in LibraryDirect.
        sink.Close();
    }
    Counters(state);
}

// The library itself, handed float pairs already in its scale, writing to the same kind of file.
void LibraryDirect(benchmark::State& state)
{
    LLameDLLInterface lame;
    lame.hLibrary = dlopen("libmp3lame.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!lame.hLibrary || !lame.LoadFunctions()) {
        state.SkipWithError("libmp3lame.so.0 not loadable");
        return;
    }
    const std::vector<sample_t>& s = Samples();
    std::vector<float> f(s.size());
    // 524288 is 32768 * 16, so full scale becomes 1.0 and 262144 becomes 0.5. Done before the
    // loop, so this conversion is not in the library's time.
    for (size_t i = 0; i < s.size(); i++)
        f[i] = (float)s[i] / 524288.0f;
    std::vector<unsigned char> buffer(LMP3ENCODE_BUFFERBYTES);
    std::string out = gFolder + "/direct.mp3";
    for (auto _ : state) {
        FILE* file = fopen(out.c_str(), "wb");
        lame_t h = lame.lame_init();
        // The settings must come before lame_init_params, which puts them into effect. They have
        // to match the sink's defaults and the options in LameProgram, or the three figures no
        // longer compare.
        lame.lame_set_num_channels(h, 2);
        lame.lame_set_force_ms(h, 0);
        lame.lame_set_mode(h, LLAME_MODE_STEREO);
        lame.lame_set_VBR(h, LLAME_VBR_OFF);
        // 1411.2 kbit/s is 44100 * 2 * 16 bits, so the ratio for 224 is 6.3.
        lame.lame_set_compression_ratio(h, (float)(1411.2 / 224));
        lame.lame_set_brate(h, 224);
        lame.lame_set_quality(h, 2);
        lame.lame_set_error_protection(h, 0);
        lame.lame_set_in_samplerate(h, kRate);
        lame.lame_set_out_samplerate(h, kRate);
        lame.lame_init_params(h);
        for (long done = 0; done < kFrames; done += LS_MAXAUDBUF) {
            int n = lame.lame_encode_buffer_interleaved_ieee_float(
                h, f.data() + done * 2, (int)std::min<long>(LS_MAXAUDBUF, kFrames - done), buffer.data(),
                (int)buffer.size());
            // The encoder may hold samples back and return 0 bytes for a block; the flush after
            // the loop brings out the rest.
            if (n > 0)
                fwrite(buffer.data(), 1, (size_t)n, file);
        }
        int n = lame.lame_encode_flush(h, buffer.data(), (int)buffer.size());
        if (n > 0)
            fwrite(buffer.data(), 1, (size_t)n, file);
        lame.lame_close(h);
        fclose(file);
    }
    Counters(state);
}

// The lame program on the WAV file: reading the file is part of its work.
void LameProgram(benchmark::State& state)
{
    // Fetched before the loop, so writing the WAV file is not timed.
    const std::string& wav = Wav();
    std::string out = gFolder + "/program.mp3";
    for (auto _ : state) {
        const char* argv[] = {"lame", "--silent", "-m", "s", "-b", "224", "-q", "2", wav.c_str(), out.c_str(), nullptr};
        pid_t pid;
        if (posix_spawnp(&pid, "lame", nullptr, nullptr, (char* const*)argv, environ) != 0) {
            state.SkipWithError("lame not found");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A program that starts but exits with an error would otherwise be timed as a good run.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("lame failed");
            return;
        }
    }
    Counters(state);
}

} // namespace

// Real time matters for the rate counter: the lame program works in a child process, whose
// processor time is not counted in this one.
BENCHMARK(OursSink)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(LibraryDirect)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(LameProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv)
{
    // The sink finds its component under the user's data folder: a private one here, never the
    // real user's.
    char folder[] = "/tmp/kelvaro-bench-mp3.XXXXXX";
    // mkdtemp fills in the X's in place, so folder is a writable array.
    if (!mkdtemp(folder))
        return 1;
    gFolder = folder;
    // Set before any benchmark runs; the lame child also gets these values through environ.
    setenv("HOME", (gFolder + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (gFolder + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (gFolder + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (gFolder + "/cache").c_str(), 1);
    setenv("LDEBUGALERTDISABLED", "1", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
    return 0;
}
