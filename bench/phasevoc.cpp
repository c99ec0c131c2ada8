// The phase vocoder beside Rubber Band (RubberBandStretcher offline, default options) and
// SoundTouch (tempo change) on the same 60 s of 44.1 kHz stereo, at speed ratios 0.5, 1, 2 and 4
// (output length = input length / ratio). Time is per whole file; x_realtime is the output's
// duration over the CPU time (all threads of the process).
#include <benchmark/benchmark.h>

#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <vector>

#include "kitbase/snd/lphasevoc.h"
#include "speedinput.h"

namespace {

// Indexed by the benchmark argument, so the DenseRange bounds at the end of the file must stay
// within this table.
const double kRatios[] = {0.5, 1, 2, 4};

double Ratio(benchmark::State& state) { return kRatios[state.range(0)]; }

void Report(benchmark::State& state, double ratio)
{
    state.counters["ratio"] = ratio;
    // kIsRate divides by the measured time, which is CPU time of the whole process because the
    // registrations ask for it. At ratio 2, 60 s of input counts as 30 s of output; 0.5 s of CPU
    // would then give 60.
    state.counters["x_realtime"] = benchmark::Counter(SpeedInput::kSeconds / ratio * (double)state.iterations(),
                                                      benchmark::Counter::kIsRate);
}

void BM_PhaseVoc_Kelvaro(benchmark::State& state)
{
    // Fetched before the timed loop, so getting the input is not part of the measurement.
    const SpeedInput& in = SpeedInput::Get();
    const double ratio = Ratio(state);
    std::vector<sample_t> block(4096 * 2);
    for (auto _ : state) {
        LSoundSource source(new SpeedInputSource(in.s));
        LSPPhaseVoc process;
        process.ratio = ratio;
        process.bScaledPositions = true;
        LSoundSource out = process.OpenSource(source);
        const samplecount_t frames = out.GetEndSample();
        // Reads the output in blocks of 4096 stereo frames, the last one cut to what is left:
        // 10000 frames would be read as 4096, 4096 and 1808.
        for (samplecount_t done = 0; done < frames; done += 4096)
            out.Read(block.data(), std::min<samplecount_t>(4096, frames - done));
        benchmark::DoNotOptimize(block[1]);
    }
    Report(state, ratio);
}

void BM_PhaseVoc_RubberBand(benchmark::State& state)
{
    const SpeedInput& in = SpeedInput::Get();
    const double ratio = Ratio(state);
    const size_t frames = in.f.size() / 2, chunk = 4096;
    std::vector<float> left(chunk), right(chunk);
    for (auto _ : state) {
        // Rubber Band takes output duration over input duration, the inverse of a speed: speed 4
        // becomes 0.25.
        RubberBand::RubberBandStretcher stretcher(SpeedInput::kRate, 2,
                                                  RubberBand::RubberBandStretcher::DefaultOptions, 1.0 / ratio);
        float* planes[2] = {left.data(), right.data()};
        // One pass over the whole input, split from interleaved into the two planes. Offline mode
        // wants the study pass complete before processing starts.
        auto feed = [&](bool study) {
            for (size_t done = 0; done < frames; done += chunk) {
                size_t n = std::min(chunk, frames - done);
                for (size_t i = 0; i < n; i++) {
                    left[i] = in.f[2 * (done + i)];
                    right[i] = in.f[2 * (done + i) + 1];
                }
                bool last = done + n == frames;
                if (study)
                    stretcher.study(planes, n, last);
                else {
                    stretcher.process(planes, n, last);
                    // Retrieving overwrites the input planes, which is harmless here: process has
                    // already consumed them and the next chunk refills them.
                    while (stretcher.available() > 0)
                        stretcher.retrieve(planes, std::min<size_t>(chunk, (size_t)stretcher.available()));
                }
            }
        };
        feed(true);
        feed(false);
        // After the final block available() turns to -1 once all output is taken, so the test is
        // for more than zero, not for nonzero.
        while (stretcher.available() > 0)
            stretcher.retrieve(planes, std::min<size_t>(chunk, (size_t)stretcher.available()));
        benchmark::DoNotOptimize(left[0]);
    }
    Report(state, ratio);
}

void BM_PhaseVoc_SoundTouch(benchmark::State& state)
{
    const SpeedInput& in = SpeedInput::Get();
    const double ratio = Ratio(state);
    const size_t frames = in.f.size() / 2, chunk = 4096;
    std::vector<float> out(chunk * 2);
    for (auto _ : state) {
        soundtouch::SoundTouch touch;
        touch.setSampleRate(SpeedInput::kRate);
        touch.setChannels(2);
        // Takes the speed itself, not its inverse, and leaves the pitch alone.
        touch.setTempo(ratio);
        for (size_t done = 0; done < frames; done += chunk) {
            size_t n = std::min(chunk, frames - done);
            // SoundTouch counts frames, not single values, hence the doubled offset into the
            // interleaved input but the plain n.
            touch.putSamples(in.f.data() + 2 * done, (unsigned)n);
            while (touch.receiveSamples(out.data(), (unsigned)chunk) > 0) {
            }
        }
        // Pushes the input still held inside through to the output; without it the last drain
        // would miss the tail.
        touch.flush();
        while (touch.receiveSamples(out.data(), (unsigned)chunk) > 0) {
        }
        benchmark::DoNotOptimize(out[0]);
    }
    Report(state, ratio);
}

} // namespace

// The arguments 0 to 3 are indexes into kRatios, not ratios. One iteration is one whole file.
BENCHMARK(BM_PhaseVoc_Kelvaro)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);
BENCHMARK(BM_PhaseVoc_RubberBand)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);
BENCHMARK(BM_PhaseVoc_SoundTouch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);

BENCHMARK_MAIN();
