// GSM 06.10: our encoder and decoder beside libgsm on the same 10 minutes of 8 kHz audio. Ours
// writes a trace line a frame (to the trace file and standard error); the quiet:1 runs leave the
// line out, to show the arithmetic alone.
#include <benchmark/benchmark.h>

extern "C" {
#include <gsm.h>
}

#include <cmath>
#include <optional>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lgsm.h"

namespace {

// Times four loops over one synthetic signal: both encoders read the PCM that Input() builds once,
// and both decoders read frames that libgsm made from it, so the two decoders get identical bytes.
// Each iteration starts with a new codec state and runs the 30000 frames (600 s x 8000 / 160) in
// order, since GSM 06.10 prediction carries over from frame to frame. Input and scaling are
// prepared before the timed loops.
const int kFrames = 10 * 60 * 8000 / 160;

const std::vector<short>& Input()
{
    static std::vector<short> pcm = [] {
        std::vector<short> v((size_t)kFrames * 160);
        // The amplitudes add up to at most 6000 + 2000 = 8000, so the cast to short can't
        // overflow.
        for (size_t i = 0; i < v.size(); i++)
            v[i] = (short)(6000 * sin(i * 0.031) * sin(i * 0.0007) + 2000 * sin(i * 0.27));
        return v;
    }();
    return pcm;
}

void OursEncode(benchmark::State& state)
{
    const std::vector<short>& pcm = Input();
    std::vector<sample_t> samples(pcm.begin(), pcm.end());
    // Our encoder is fed samples at 16 times the 16-bit scale, so a peak of 8000 becomes 128000;
    // libgsm gets the shorts as they are.
    for (sample_t& s : samples)
        s *= 16;
    for (auto _ : state) {
        // Empty for quiet:0; for quiet:1 the object lives until the end of the iteration and so
        // covers every frame.
        std::optional<LDebugQuietInformation> quiet;
        if (state.range(0))
            quiet.emplace();
        LGSMEncoder enc;
        unsigned char out[33];
        for (int f = 0; f < kFrames; f++) {
            LGSMFrame frame;
            enc.EncodeFrame(samples.data() + (size_t)f * 160, frame);
            frame.EncodeNormal(out);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(OursEncode)->ArgName("quiet")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void LibgsmEncode(benchmark::State& state)
{
    const std::vector<short>& pcm = Input();
    for (auto _ : state) {
        gsm g = gsm_create();
        gsm_frame out;
        for (int f = 0; f < kFrames; f++) {
            // The cast is there because gsm_encode takes a non-const pointer; the vector is shared
            // by the other benchmarks, so nothing may write through it.
            gsm_encode(g, const_cast<short*>(pcm.data()) + (size_t)f * 160, out);
            benchmark::DoNotOptimize(out);
        }
        gsm_destroy(g);
    }
}
BENCHMARK(LibgsmEncode)->Unit(benchmark::kMillisecond);

// Packs the frames back to back: 160 samples become 33 bytes, so frame f starts at f * 33 and the
// whole is 990000 bytes. Every call encodes afresh, so call it outside the timed loop.
std::vector<unsigned char> Frames()
{
    std::vector<unsigned char> bytes((size_t)kFrames * 33);
    gsm g = gsm_create();
    for (int f = 0; f < kFrames; f++)
        gsm_encode(g, const_cast<short*>(Input().data()) + (size_t)f * 160, bytes.data() + (size_t)f * 33);
    gsm_destroy(g);
    return bytes;
}

void OursDecode(benchmark::State& state)
{
    std::vector<unsigned char> bytes = Frames();
    sample_t out[160];
    for (auto _ : state) {
        std::optional<LDebugQuietInformation> quiet;
        if (state.range(0))
            quiet.emplace();
        LGSMDecoder dec;
        for (int f = 0; f < kFrames; f++) {
            LGSMFrame frame;
            frame.DecodeNormal(bytes.data() + (size_t)f * 33);
            dec.DecodeFrame(frame, out);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(OursDecode)->ArgName("quiet")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void LibgsmDecode(benchmark::State& state)
{
    std::vector<unsigned char> bytes = Frames();
    gsm_signal out[160];
    for (auto _ : state) {
        gsm g = gsm_create();
        for (int f = 0; f < kFrames; f++) {
            gsm_decode(g, bytes.data() + (size_t)f * 33, out);
            benchmark::DoNotOptimize(out);
        }
        gsm_destroy(g);
    }
}
BENCHMARK(LibgsmDecode)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
