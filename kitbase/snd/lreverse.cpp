/*
 * Plays a source backwards by reading blocks forwards and copying their frames out in reverse
 * order. The source's own position is the only state: it marks the end of the block that comes
 * next and moves down with each read.
 */
#include "kitbase/snd/lreverse.h"

#include <cstring>

LSoundSource LSPReverse::OpenSource(LSoundSource& input) { return LSoundSource(new LSRCReverse(input)); }

LSRCReverse::LSRCReverse(LSoundSource& input) : LSoundProcessBase(input), block(LS_MAXAUDBUF, nChans) {}

void LSRCReverse::Read(sample_t* buffer, samplecount_t frames)
{
    // The block holds LS_MAXAUDBUF frames; longer requests go through it in turns.
    while (frames > LS_MAXAUDBUF) {
        ReadBlock(buffer, LS_MAXAUDBUF);
        buffer += LS_MAXAUDBUF * nChans;
        frames -= LS_MAXAUDBUF;
    }
    ReadBlock(buffer, frames);
}

void LSRCReverse::ReadBlock(sample_t* buffer, samplecount_t count)
{
    if (count <= 0)
        return;
    sampleposition_t p = sInput.GetPositionSample();
    // Near the start fewer frames remain: at position 100, a request for 300 gets 100 frames and
    // then 200 of silence.
    samplecount_t n = p - count >= 0 ? count : (p > 0 ? p : 0);
    sampleposition_t start = p - count > 0 ? p - count : 0;
    sInput.Seek(start);
    if (n > 0) {
        sInput.Read(block.p, n);
        // Reading moved the source forward again, so it goes back to where the next block ends.
        sInput.Seek(start);
        for (samplecount_t i = 0; i < n; i++)
            memcpy(buffer + i * nChans, block.p + (n - 1 - i) * nChans, nChans * sizeof(sample_t));
    }
    if (n < count)
        ClearAudioBuffer(buffer + n * nChans, count - n, nChans);
}

void LSRCReverse::Seek(sampleposition_t position) { sInput.Seek(sInput.GetEndSample() - position); }

sampleposition_t LSRCReverse::GetPositionSample() const { return sInput.GetEndSample() - sInput.GetPositionSample(); }
