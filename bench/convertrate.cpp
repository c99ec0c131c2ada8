// Our sample-rate converter beside libsamplerate (SINC_MEDIUM, SINC_FASTEST) and soxr (its
// default quality), on the same 60 s of stereo audio, 44.1 -> 48 kHz and 48 -> 44.1 kHz. Time is
// per run of 60 s; the counters give the quality of each converter from tones: pass-band ripple
// (dB, the spread of the gain over tones up to 80% of the lower Nyquist frequency) and aliasing
// (dB, what is left of tones above the output's Nyquist frequency when down-sampling).
#include <benchmark/benchmark.h>

#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "kitbase/snd/lconvertrate.h"

namespace {

const int kSeconds = 60;
const double kAmplitude = 0.5;

// Input as float, and the same as sample_t (1.0 = 2^19, as float files are read).
struct Input {
    std::vector<float> f;
    std::vector<sample_t> s;
};

// A tone sweep (so the input is not trivially predictable) of the given length in frames.
Input Sweep(int rate, long frames, const std::vector<double>& tones = {})
{
    Input in;
    in.f.resize(frames * 2);
    in.s.resize(frames * 2);
    double phase = 0;
    for (long i = 0; i < frames; i++) {
        double v;
        if (tones.empty()) {
            double hz = 50 + 15000.0 * i / frames;
            phase += 2 * M_PI * hz / rate;
            v = kAmplitude * std::sin(phase);
        } else {
            v = 0;
            for (double hz : tones)
                v += kAmplitude / tones.size() * std::sin(2 * M_PI * hz * i / rate);
        }
        in.f[2 * i] = in.f[2 * i + 1] = (float)v;
        in.s[2 * i] = in.s[2 * i + 1] = (sample_t)std::lround(v * 524288.0);
    }
    return in;
}

// A stereo source over a sample_t buffer.
struct Memory : LSoundSourceBase {
    const std::vector<sample_t>& data;
    sampleposition_t position = 0;
    Memory(int rate, const std::vector<sample_t>& d) : LSoundSourceBase(rate, 2, 0x7FFF0), data(d) {}
    void Read(sample_t* out, samplecount_t frames) override
    {
        for (samplecount_t i = 0; i < frames; i++, position++) {
            bool inside = position >= 0 && (size_t)(position * 2 + 1) < data.size();
            out[2 * i] = inside ? data[position * 2] : 0;
            out[2 * i + 1] = inside ? data[position * 2 + 1] : 0;
        }
    }
    sampleposition_t GetPositionSample() const override { return position; }
    sampleposition_t GetEndSample() const override { return (sampleposition_t)data.size() / 2; }
    void Seek(sampleposition_t p) override { position = p; }
};

// Each converter: input at one rate to output (left channel, as double) at another.
using Converter = std::function<std::vector<double>(const Input&, int, int)>;

std::vector<double> Ours(const Input& in, int from, int to)
{
    LSoundSource source(new Memory(from, in.s));
    LSoundSource out = LSPConvertRate(to).OpenSource(source);
    long frames = (long)((double)in.s.size() / 2 * to / from);
    std::vector<sample_t> block(LS_MAXAUDBUF * 2);
    std::vector<double> left;
    left.reserve(frames);
    for (long done = 0; done < frames;) {
        long n = std::min<long>(LS_MAXAUDBUF, frames - done);
        out.Read(block.data(), n);
        for (long i = 0; i < n; i++)
            left.push_back(block[2 * i] / 524288.0);
        done += n;
    }
    return left;
}

std::vector<double> SecretRabbit(const Input& in, int from, int to, int quality)
{
    long frames = (long)in.f.size() / 2;
    std::vector<float> out((size_t)(frames * (double)to / from + 64) * 2);
    SRC_DATA d = {};
    d.data_in = in.f.data();
    d.input_frames = frames;
    d.data_out = out.data();
    d.output_frames = (long)out.size() / 2;
    d.src_ratio = (double)to / from;
    src_simple(&d, quality, 2);
    std::vector<double> left(d.output_frames_gen);
    for (long i = 0; i < d.output_frames_gen; i++)
        left[i] = out[2 * i];
    return left;
}

std::vector<double> Sox(const Input& in, int from, int to)
{
    size_t frames = in.f.size() / 2, got = 0;
    std::vector<float> out((size_t)(frames * (double)to / from + 64) * 2);
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_oneshot(from, to, 2, in.f.data(), frames, nullptr, out.data(), out.size() / 2, &got, &io, nullptr, nullptr);
    std::vector<double> left(got);
    for (size_t i = 0; i < got; i++)
        left[i] = out[2 * i];
    return left;
}

Converter Named(int which)
{
    switch (which) {
    case 0: return Ours;
    case 1: return [](const Input& in, int a, int b) { return SecretRabbit(in, a, b, SRC_SINC_MEDIUM_QUALITY); };
    case 2: return [](const Input& in, int a, int b) { return SecretRabbit(in, a, b, SRC_SINC_FASTEST); };
    default: return Sox;
    }
}

// The level (dB re the tone's input amplitude) of one frequency in the middle of the output.
double ToneLevel(const std::vector<double>& x, int rate, double hz, double amplitude)
{
    size_t start = x.size() / 4, n = x.size() / 2;
    double re = 0, im = 0;
    for (size_t i = 0; i < n; i++) {
        double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / n); // Hann
        re += w * x[start + i] * std::cos(2 * M_PI * hz * (start + i) / rate);
        im += w * x[start + i] * std::sin(2 * M_PI * hz * (start + i) / rate);
    }
    double level = 2 * std::sqrt(re * re + im * im) / (n * 0.5);
    return 20 * std::log10(level / amplitude + 1e-12);
}

double RmsDb(const std::vector<double>& x, double amplitude)
{
    double sum = 0;
    size_t start = x.size() / 4, n = x.size() / 2;
    for (size_t i = 0; i < n; i++)
        sum += x[start + i] * x[start + i];
    return 20 * std::log10(std::sqrt(sum / n) * std::sqrt(2.0) / amplitude + 1e-12);
}

void BM_ConvertRate(benchmark::State& state)
{
    const int from = (int)state.range(0), to = (int)state.range(1);
    Converter convert = Named((int)state.range(2));
    Input input = Sweep(from, (long)from * kSeconds);
    for (auto _ : state) {
        std::vector<double> out = convert(input, from, to);
        benchmark::DoNotOptimize(out.data());
    }
    // Quality: the gain at tones across the pass band, and what remains of tones that alias.
    const double nyquist = std::min(from, to) / 2.0;
    double lo = 1e9, hi = -1e9;
    for (double hz = 100; hz < 0.8 * nyquist; hz *= 1.5) {
        Input tone = Sweep(from, from / 2, {hz});
        double db = ToneLevel(convert(tone, from, to), to, hz, kAmplitude);
        lo = std::min(lo, db);
        hi = std::max(hi, db);
    }
    state.counters["ripple_dB"] = hi - lo;
    if (to < from) {
        double worst = -200;
        for (double hz : {to / 2.0 + 500, to / 2.0 + 1500, from / 2.0 - 200}) {
            Input tone = Sweep(from, from / 2, {hz});
            worst = std::max(worst, RmsDb(convert(tone, from, to), kAmplitude));
        }
        state.counters["alias_dB"] = worst;
    }
    state.counters["s_per_audio_s"] =
        benchmark::Counter((double)kSeconds * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// Third argument: 0 ours, 1 libsamplerate SINC_MEDIUM, 2 libsamplerate SINC_FASTEST, 3 soxr.
BENCHMARK(BM_ConvertRate)
    ->ArgsProduct({{44100}, {48000}, {0, 1, 2, 3}})
    ->ArgsProduct({{48000}, {44100}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

BENCHMARK_MAIN();
