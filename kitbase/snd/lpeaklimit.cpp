/*
 * Holds a source within a peak limit by ramping the gain down before loud passages are played.
 * Three blocks are kept, the one playing and two read ahead, each with the gain its own peak
 * needs. Read() plays out the first, then rotates the block pointers, refills the freed block and
 * aims a new ramp. Because the input runs ahead of the output, positions and delays are corrected
 * by the frames still held.
 */
#include "kitbase/snd/lpeaklimit.h"

#include <cstring>

namespace {

const int32_t kUnity = 1 << 24;

// At 44,100 Hz a block is 630 frames when streaming and 1260 otherwise, so streaming holds back
// half as much.
samplecount_t BlockFrames(samplerate_t rate, bool streaming)
{
    samplecount_t n = streaming ? rate / 70 : rate / 35;
    if (n > LS_MAXAUDBUF)
        n = LS_MAXAUDBUF;
    return n < 16 ? 16 : n;
}

} // namespace

LSoundSource LSPPeakLimit::OpenSource(LSoundSource& input)
{
    if (input.Error() || limit >= input.GetPeak())
        return input;
    return LSoundSource(new LSRCPeakLimit(input, limit));
}

// Starting sIndex at the full look-ahead makes the first Read() fill all three blocks through
// Restart().
LSRCPeakLimit::LSRCPeakLimit(LSoundSource& input, int limit)
    : LSoundProcessBase(input),
      sBlock(BlockFrames(SampleRate, input.IsStreaming())),
      sLookAhead(3 * sBlock),
      sIndex(3 * sBlock),
      blocks{LSampleArray(sBlock, nChans), LSampleArray(sBlock, nChans), LSampleArray(sBlock, nChans)},
      pX(&blocks[0]),
      pY(&blocks[1]),
      pZ(&blocks[2])
{
    Peak = limit < 0x3FFFFF ? limit : 0x3FFFFF;
}

int32_t LSRCPeakLimit::BlockGain(sample_t peak, sample_t limit)
{
    if (peak <= limit)
        return kUnity;
    // limit / peak in Q24 (64-bit only so that a peak near the top of the range cannot overflow).
    int64_t divisor = ((int64_t)peak + 64) >> 6;
    // The divisor is rounded up, so it is never zero and the result stays under the exact ratio:
    // peak 4194304 with limit 2097152 gives 8388096, just short of half of kUnity.
    return (int32_t)((((int64_t)limit << 9) / divisor) << 9);
}

int32_t LSRCPeakLimit::ReadBlock(LSampleArray& block)
{
    sInput.Read(block.p, sBlock);
    return BlockGain(GetBufferPeak(block.p, sBlock * nChans, 1), Peak);
}

// The ramp ends no higher than the gain of the playing block or of the next one. The ramp before
// obeyed the same bound, so both ends of a ramp suit the block it crosses.
void LSRCPeakLimit::SetTarget()
{
    int32_t target = (int32_t)(((int64_t)g0 + g1 + g2 + g3) / 4) - gain;
    int32_t floor = (g1 < g2 ? g1 : g2) - gain;
    if (floor < target)
        target = floor;
    // The remainder is applied at once so that the ramp lands exactly on its target: -1000 over
    // 630 frames is -370 now and -1 per frame.
    step = (int32_t)(target / sBlock);
    gain += (int32_t)(target % sBlock);
}

void LSRCPeakLimit::Restart()
{
    g0 = g1 = ReadBlock(*pX);
    g2 = ReadBlock(*pY);
    g3 = ReadBlock(*pZ);
    gain = g1;
    SetTarget();
    sIndex = 0;
}

void LSRCPeakLimit::Read(sample_t* buffer, samplecount_t frames)
{
    if (!buffer) {
        LDebug::LogAssert("Buffer != nullptr", "Buffer is nullptr.", __FILE__, __LINE__);
        return;
    }
    if (frames < 0) {
        LDebug::LogAssert("Samples >= 0", "LSRCPeakLimit::Read", __FILE__, __LINE__);
        return;
    }
    LASSERT(frames <= LS_MAXAUDBUF, "Samples <= LS_MAXAUDBUF");
    while (frames > 0) {
        if (sIndex >= sBlock) {
            if (sIndex >= sLookAhead)
                Restart();
            else {
                LSampleArray* oldX = pX;
                pX = pY;
                pY = pZ;
                pZ = oldX;
                g0 = g1;
                g1 = g2;
                g2 = g3;
                g3 = ReadBlock(*pZ);
                SetTarget();
                sIndex = 0;
            }
        }
        samplecount_t n = frames < sBlock - sIndex ? frames : sBlock - sIndex;
        const sample_t* in = pX->p + sIndex * nChans;
        if (gain < kUnity || step != 0) {
            const int32_t gainStep = step;
            int32_t g = gain;
            for (samplecount_t f = 0; f < n; f++) {
                for (chancount_t c = 0; c < nChans; c++)
                    *buffer++ = MultiplyQ24(*in++, g);
                g += gainStep;
            }
            gain = g;
        } else {
            memcpy(buffer, in, (size_t)(n * nChans) * sizeof(sample_t));
            buffer += n * nChans;
        }
        sIndex += n;
        frames -= n;
    }
}

void LSRCPeakLimit::Seek(sampleposition_t position)
{
    sInput.Seek(position);
    Restart();
}

int64_t LSRCPeakLimit::TranslatedOffset() const
{
    // Minus the frames read but not yet played: with 630-frame blocks and sIndex at 100 it is 100
    // - 1890 = -1790.
    intptr_t offset = (intptr_t)(sIndex - sLookAhead);
    const_cast<LSoundSource&>(sInput).ControlMessage(LSOUNDCONTROL_TRANSLATEOFFSET, &offset);
    return offset;
}

sampleposition_t LSRCPeakLimit::GetPositionSample() const { return sInput.GetPositionSample() + TranslatedOffset(); }

sampleposition_t LSRCPeakLimit::GetEndSample() const
{
    return sInput.GetEndSample() - (sInput.IsStreaming() ? sLookAhead : 0);
}

bool LSRCPeakLimit::ControlMessage(int message, intptr_t* data)
{
    if (message == LSOUNDCONTROL_LOOKAHEAD) {
        *data = (intptr_t)(sLookAhead - sIndex);
        return true;
    }
    // Subtracting the negative offset adds the held frames to the delay before the message goes on
    // to the input.
    if (message == LSOUNDCONTROL_ADDDELAY) {
        LASSERT(sIndex - sLookAhead <= 0, "sOffset <= 0");
        *data -= TranslatedOffset();
        sInput.ControlMessage(LSOUNDCONTROL_ADDDELAY, data);
        return true;
    }
    return sInput.ControlMessage(message, data);
}
