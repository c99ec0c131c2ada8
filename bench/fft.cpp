// Our FFT beside FFTW's single-precision real transforms planned with FFTW_ESTIMATE, forward plus
// inverse of N = 256 ... 4096 real values. The counter max_error is the largest difference of the
// forward spectra (both divided by N) for a full-scale input of random values in [-1, 1].
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

#include "kitbase/snd/fft.h"

namespace {

std::vector<float> Input(size_t N)
{
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<float> x(N);
    for (float& v : x)
        v = value(random);
    return x;
}

struct Fftw {
    size_t N;
    float* in;
    fftwf_complex* spectrum;
    fftwf_plan forward, inverse;
    explicit Fftw(size_t n) : N(n)
    {
        in = fftwf_alloc_real(N);
        spectrum = fftwf_alloc_complex(N / 2 + 1);
        forward = fftwf_plan_dft_r2c_1d((int)N, in, spectrum, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d((int)N, spectrum, in, FFTW_ESTIMATE);
    }
    ~Fftw()
    {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftwf_free(in);
        fftwf_free(spectrum);
    }
};

void BM_FFT_Kelvaro(benchmark::State& state)
{
    const size_t n = (size_t)state.range(0), N = (size_t)1 << n;
    std::vector<float> x = Input(N);
    LFFT fft(n);
    LFFTFrame frame;
    frame.SetLength(N);
    for (size_t i = 0; i < N; i++)
        frame.real.p[i] = x[i];

    // The error against FFTW's forward spectrum, once.
    Fftw peer(N);
    for (size_t i = 0; i < N; i++)
        peer.in[i] = x[i];
    fftwf_execute(peer.forward);
    fft.DoFFTNoOpt(frame.real.p, frame.imaginary.p);
    double worst = 0;
    for (size_t k = 0; k <= N / 2; k++) {
        worst = std::max(worst, std::fabs(frame.real.p[k] - peer.spectrum[k][0] / (double)N));
        worst = std::max(worst, std::fabs(frame.imaginary.p[k] - peer.spectrum[k][1] / (double)N));
    }
    fft.DoInverseFFT(frame.real.p, frame.imaginary.p);

    for (auto _ : state) {
        fft.DoFFTNoOpt(frame.real.p, frame.imaginary.p);
        fft.DoInverseFFT(frame.real.p, frame.imaginary.p);
        benchmark::DoNotOptimize(frame.real.p[1]);
    }
    state.counters["max_error"] = worst;
}

void BM_FFT_FFTW(benchmark::State& state)
{
    const size_t N = (size_t)1 << state.range(0);
    std::vector<float> x = Input(N);
    Fftw peer(N);
    for (size_t i = 0; i < N; i++)
        peer.in[i] = x[i];
    const float scale = 1.0f / (float)N;
    for (auto _ : state) {
        fftwf_execute(peer.forward);
        fftwf_execute(peer.inverse);
        // The same work as ours: the round trip restores the input's scale.
        for (size_t i = 0; i < N; i++)
            peer.in[i] *= scale;
        benchmark::DoNotOptimize(peer.in[1]);
    }
}

} // namespace

BENCHMARK(BM_FFT_Kelvaro)->DenseRange(8, 12);
BENCHMARK(BM_FFT_FFTW)->DenseRange(8, 12);

BENCHMARK_MAIN();
