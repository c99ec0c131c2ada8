#include "ctmixlimiter.h"

#include <algorithm>
#include <vector>

#include "kitbase/snd/lpeaklimit.h"

namespace {

// The largest 16-bit sample; both inputs can reach it.
constexpr sample_t kFullScale = 0x7FFF0;
// What the mix is brought within: 1 dB below full scale, so that neither the limiter's rounding
// nor the file's conversion to 16 bits ever reaches full scale and flattens a peak.
constexpr sample_t kCeiling = 467256;

} // namespace

void CTMixLimiter::Open(samplerate_t rate, chancount_t channels)
{
    Close();
    nChans = channels ? channels : 1;
    pipe = LCountedPtr<LSinkToSourceBase>(new LSinkToSourceBase(rate, nChans, 2 * kFullScale));
    input = LSoundSink(new LSinkToSourceSink(pipe));
    LSoundSource mix(new LSinkToSourceSource(pipe));
    limiter = new LSRCPeakLimit(mix, kCeiling);
    output = LSoundSource(limiter);
    block = limiter->GetBlockFrames();
    written = delivered = 0;
    scratch = new sample_t[size_t(LS_MAXAUDBUF) * nChans];
}

void CTMixLimiter::Close()
{
    output.Close();
    limiter = nullptr;
    input.Close();
    pipe = LCountedPtr<LSinkToSourceBase>();
    delete[] scratch;
    scratch = nullptr;
}

void CTMixLimiter::Pass(samplecount_t count, LSoundSink& out)
{
    while (count > 0) {
        const samplecount_t piece = std::min<samplecount_t>(count, LS_MAXAUDBUF);
        output.Read(scratch, piece);
        out.Write(scratch, piece);
        delivered += piece;
        count -= piece;
    }
}

void CTMixLimiter::Write(const sample_t* frames, samplecount_t count, LSoundSink& out)
{
    if (!limiter || count <= 0)
        return;
    // In pieces a sink takes (a pass after a stall brings more), each passed on when it can be.
    while (count > 0) {
        const samplecount_t piece = std::min<samplecount_t>(count, LS_MAXAUDBUF);
        input.Write(frames, piece);
        frames += piece * nChans;
        count -= piece;
        written += piece;
        // The limiter reads a block of input each time its output enters a new block and holds
        // two more ahead: with w frames in, its first (w / block - 2) blocks come out without
        // waiting.
        const int64_t ready = (written / block - 2) * block;
        if (ready > delivered)
            Pass(ready - delivered, out);
    }
}

void CTMixLimiter::Flush(LSoundSink& out)
{
    if (!limiter)
        return;
    // Silence behind the last frame lets the look-ahead reach past it.
    const int64_t real = written;
    std::vector<sample_t> silence(size_t(block) * nChans, 0);
    for (int i = 0; i < 3; i++)
        input.Write(silence.data(), block);
    if (real > delivered)
        Pass(real - delivered, out);
    Close();
}
