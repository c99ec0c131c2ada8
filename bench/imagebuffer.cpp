// Our image buffer's clear, copy and pixel walk over a 1920 x 1080 pfB8G8R8A8 picture, beside
// memset and memcpy over the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kitbase/graphics/limagebuffer.h"
#include "kitbase/graphics/limageiterator.h"

namespace {

// Measures whole-picture operations on buffers that share the one format returned here, so that
// our figures and the plain memory calls cover the same number of bytes. Each benchmark allocates
// before its timed loop and afterwards reports iterations times buffer size, which gives
// comparable throughput. The pixel walk has no plain counterpart; it is run in two scan orders
// instead.
const LImageFormat& Picture()
{
    static const LImageFormat format(pfB8G8R8A8, 1920, 1080, false);
    return format;
}

void BM_Clear_Ours(benchmark::State& state)
{
    LImageBuffer buffer(Picture());
    LProcessInterfaceVoid process;
    // The channel values differ, so the clear has to lay down a pattern of several bytes, while
    // memset repeats a single one.
    const LPixelColour colour(10, 20, 30, 255);
    for (auto _ : state) {
        buffer.Clear(process, colour);
        benchmark::DoNotOptimize(buffer.GetData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)buffer.CalculateBufferSize());
}

void BM_Clear_Memset(benchmark::State& state)
{
    std::vector<unsigned char> bytes(Picture().CalculateBufferSize());
    for (auto _ : state) {
        memset(bytes.data(), 0x5A, bytes.size());
        benchmark::DoNotOptimize(bytes.data());
        // The buffer is never read, so without this barrier and the escaped pointer above the
        // compiler could drop the repeated fills.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}

void BM_Copy_Ours(benchmark::State& state)
{
    LImageBuffer in(Picture());
    LImageBuffer out(Picture());
    for (auto _ : state) {
        LImageBufferCopy(out, in);
        benchmark::DoNotOptimize(out.GetData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)in.CalculateBufferSize());
}

void BM_Copy_Memcpy(benchmark::State& state)
{
    std::vector<unsigned char> in(Picture().CalculateBufferSize(), 0x5A);
    // Both vectors are filled on construction, so their pages are already touched before the
    // timing starts.
    std::vector<unsigned char> out(in.size());
    for (auto _ : state) {
        memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)in.size());
}

// Reads every pixel through the iterator in the order given by the argument.
void BM_Walk_Ours(benchmark::State& state)
{
    LImageBuffer buffer(Picture());
    const LImageScanOrder order = (LImageScanOrder)state.range(0);
    for (auto _ : state) {
        // Unsigned, so the sum over 2073600 pixels may wrap harmlessly; it exists only to keep the
        // reads from being optimised away.
        uint32_t sum = 0;
        for (LImageConstIterator it(buffer, 0, 0, 1920, 1080, order); !it.IsAtEnd(); it.Next())
            sum += it.Read().GetValue();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)buffer.CalculateBufferSize());
}

} // namespace

BENCHMARK(BM_Clear_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Clear_Memset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Copy_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Copy_Memcpy)->Unit(benchmark::kMicrosecond);
// The argument is the scan order, cast back to the enum in the benchmark. Going down a column,
// neighbouring pixels lie at least 1920 x 4 = 7680 bytes apart, so the second order shows the cost
// of poor cache locality.
BENCHMARK(BM_Walk_Ours)->Arg(isoTopLeftRowsDown)->Arg(isoTopRightColumnsLeft)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
