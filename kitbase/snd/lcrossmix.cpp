/*
 * Crossfades a modified sound with its unprocessed counterpart at both ends, so that the result
 * starts from the unprocessed sound, is purely the modified one in the middle and returns to the
 * unprocessed one. The constructor builds two linear ramps, Read cuts a request to the scratch
 * size, ReadBlock splits it by region and Mix blends two scratch blocks. Both inputs are read
 * sequentially, so they have to stay in step with position.
 */
#include "kitbase/snd/lcrossmix.h"

#include <cmath>

LSoundSource LSPCrossMix::OpenSource(LSoundSource& modified)
{
    return LSoundSource(new LSRCCrossMix(unprocessed, modified, transition));
}

LSRCCrossMix::LSRCCrossMix(const LSoundSource& unprocessed, LSoundSource& modified, samplecount_t transition)
    : LSoundProcessBase(modified),
      sUnprocessed(unprocessed),
      sTransition(transition > 0 ? transition : 0),
      scratchModified(LS_MAXAUDBUF, nChans),
      scratchUnprocessed(LS_MAXAUDBUF, nChans)
{
    fadeIn.SetArrayCapacityLarge((size_t)sTransition);
    fadeOut.SetArrayCapacityLarge((size_t)sTransition);
    if (!fadeIn.IsValid() || !fadeOut.IsValid()) {
        LDEBUGPF("no memory for a transition of %lld frames", (long long)sTransition);
        // Without ramps the transition becomes 0, and ReadBlock then passes the modified sound
        // through without calling Mix.
        sTransition = 0;
        return;
    }
    // The two gains add up to 1: a transition of 4 gives 0, 0.25, 0.5, 0.75 for fadeIn and 1,
    // 0.75, 0.5, 0.25 for fadeOut.
    for (samplecount_t i = 0; i < sTransition; i++) {
        fadeIn.p[i] = (float)i / (float)sTransition;
        fadeOut.p[i] = 1.0f - (float)i / (float)sTransition;
    }
}

void LSRCCrossMix::Mix(sample_t* out, samplecount_t n, const float* fadeModified, const float* fadeUnprocessed)
{
    const sample_t* a = scratchModified.p;
    const sample_t* b = scratchUnprocessed.p;
    for (samplecount_t k = 0; k < n; k++)
        for (chancount_t c = 0; c < nChans; c++, a++, b++)
            *out++ = (sample_t)std::trunc((float)*a * fadeModified[k] + (float)*b * fadeUnprocessed[k]);
}

void LSRCCrossMix::Read(sample_t* buffer, samplecount_t frames)
{
    // The scratch arrays hold LS_MAXAUDBUF frames; longer requests go through them in turns.
    while (frames > LS_MAXAUDBUF) {
        ReadBlock(buffer, LS_MAXAUDBUF);
        buffer += LS_MAXAUDBUF * nChans;
        frames -= LS_MAXAUDBUF;
    }
    ReadBlock(buffer, frames);
}

void LSRCCrossMix::ReadBlock(sample_t* buffer, samplecount_t count)
{
    const sampleposition_t endModified = sInput.GetEndSample();
    const sampleposition_t endOriginal = sUnprocessed.GetEndSample();
    const samplecount_t T = sTransition;
    LASSERT(endModified > T && endOriginal > T, "(sEndMod > sTransition) && (sEndOrig > sTransition)");
    samplecount_t out = 0, left = count;
    while (left > 0) {
        const int64_t P = position;
        samplecount_t n;
        sample_t* to = buffer + out * nChans;
        if (P < T) {
            // A piece ends where its region ends. With T = 100, endModified = 1000 and 300 frames
            // asked at 50, this takes 50 and the plain middle gives the other 250.
            n = T - P < left ? T - P : left;
            LASSERT(P + n <= T, "(idxBuf + sToRead) <= sTransition");
            sInput.Read(scratchModified.p, n);
            sUnprocessed.Read(scratchUnprocessed.p, n);
            Mix(to, n, fadeIn.p + P, fadeOut.p + P);
        } else if (P + left <= endModified - T) {
            // The unprocessed input is not read in the middle, so it is placed where the closing
            // fade will need it. Counting from its own end keeps the last frames aligned when the
            // lengths differ.
            sUnprocessed.Seek(endOriginal - T);
            n = left;
            sInput.Read(to, n);
        } else if (P < endModified - T) {
            sUnprocessed.Seek(endOriginal - T);
            // With the same numbers, 300 frames asked at 800 give 100 plain frames, 100 faded ones
            // and 100 of silence.
            n = endModified - T - P;
            sInput.Read(to, n);
        } else {
            n = endModified - P < left ? endModified - P : left;
            if (n > 0) {
                int64_t i = P - (endModified - T);
                sInput.Read(scratchModified.p, n);
                sUnprocessed.Read(scratchUnprocessed.p, n);
                // The ramps swap roles here: the modified sound fades out.
                Mix(to, n, fadeOut.p + i, fadeIn.p + i);
            }
        }
        if (n <= 0) {
            LDebug::Log("Incorrect operation of cross mix read routine", true);
            // Past the end: the rest of the request is silence rather than whatever the buffer held.
            ClearAudioBuffer(to, left, nChans);
            return;
        }
        left -= n;
        position += n;
        out += n;
    }
}
