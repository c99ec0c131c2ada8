// The granular speed change beside SoundTouch's tempo change on the same 60 s of 44.1 kHz
// stereo, at constant speeds 0.5 to 7: both play the whole input. Time is per whole file;
// x_realtime is the output's duration over the CPU time.
#include <benchmark/benchmark.h>

#include <soundtouch/SoundTouch.h>

#include <vector>

#include "kitbase/snd/lsrcspeed.h"
#include "speedinput.h"

namespace {

// Both benchmarks index this table with state.range(0), so the DenseRange(0, 5) of each
// registration must follow its length.
const double kSpeeds[] = {0.5, 1, 1.5, 2, 4, 7};

void Report(benchmark::State& state, double speed)
{
    state.counters["speed"] = speed;
    // kIsRate divides the total by the measured CPU time: at speed 2 a pass yields 60 / 2 = 30 s
    // of output, so 1.5 s of CPU per pass gives 20.
    state.counters["x_realtime"] = benchmark::Counter(SpeedInput::kSeconds / speed * (double)state.iterations(),
                                                      benchmark::Counter::kIsRate);
}

void BM_Speed_Kelvaro(benchmark::State& state)
{
    const SpeedInput& in = SpeedInput::Get();
    const double speed = kSpeeds[state.range(0)];
    std::vector<sample_t> block(4096 * 2);
    // Read returns no count, so the output length is worked out beforehand: 2,646,000 input frames
    // become 5,292,000 at speed 0.5 and 378,000 at 7.
    const samplecount_t frames = (samplecount_t)((double)in.s.size() / 2 / speed);
    for (auto _ : state) {
        LSoundSource source(new SpeedInputSource(in.s));
        LSoundSource out(new LSRCSpeed(source, speed, speed, LSoundTime(0), false));
        // At speed 1 this makes 646 reads, the last of only 4,080 frames.
        for (samplecount_t done = 0; done < frames; done += 4096)
            out.Read(block.data(), std::min<samplecount_t>(4096, frames - done));
        benchmark::DoNotOptimize(block[1]);
    }
    Report(state, speed);
}

void BM_Speed_SoundTouch(benchmark::State& state)
{
    const SpeedInput& in = SpeedInput::Get();
    const double speed = kSpeeds[state.range(0)];
    const size_t frames = in.f.size() / 2, chunk = 4096;
    std::vector<float> out(chunk * 2);
    for (auto _ : state) {
        soundtouch::SoundTouch touch;
        touch.setSampleRate(SpeedInput::kRate);
        touch.setChannels(2);
        touch.setTempo(speed);
        for (size_t done = 0; done < frames; done += chunk) {
            // SoundTouch counts frames here, while the pointer moves two floats for each frame.
            touch.putSamples(in.f.data() + 2 * done, (unsigned)std::min(chunk, frames - done));
            while (touch.receiveSamples(out.data(), (unsigned)chunk) > 0) {
            }
        }
        // Pushes out the tail still held inside for want of more input; the loop after it then
        // drains that too.
        touch.flush();
        while (touch.receiveSamples(out.data(), (unsigned)chunk) > 0) {
        }
        benchmark::DoNotOptimize(out[0]);
    }
    Report(state, speed);
}

} // namespace

BENCHMARK(BM_Speed_Kelvaro)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Speed_SoundTouch)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

BENCHMARK_MAIN();
