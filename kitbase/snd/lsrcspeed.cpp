/*
 * Changes the speed of a source without resampling it, by joining short grains of input with
 * cross-fades. Read plays on from Pole1 while fading over to Pole2; when a grain is used up,
 * ReBuffer moves the next start by step and makes sure the buffer holds what is needed there.
 * Buffer indices, grain and step count interleaved samples, while the inner source and the records
 * count frames. fillIndex is the buffer index where the inner source stands, and seeks and
 * positions are worked out from it. AddRecord notes how far the input moved, so that
 * ControlMessage can turn output offsets into input offsets.
 */
#include "kitbase/snd/lsrcspeed.h"

#include <cmath>
#include <cstring>

namespace {

const int32_t kUnity = 1 << 24;

// A Q24 product in 32-bit integers: split into 12-bit halves, the low-by-low term dropped.
inline int32_t MulQ24(int32_t a, int32_t b)
{
    // A weight of kUnity gives back a exactly and a weight of 0 gives 0, so the part of a grain
    // outside the fade passes unchanged.
    return (a >> 12) * (b >> 12) + (((a & 0xFFF) * (b >> 12)) >> 12) + (((b & 0xFFF) * (a >> 12)) >> 12);
}

// Rounds halves away from zero, for a positive denominator: 7 / 2 gives 4 and -7 / 2 gives -4.
samplecount_t DivideRounded(samplecount_t numerator, samplecount_t denominator)
{
    return numerator >= 0 ? (numerator + denominator / 2) / denominator : (numerator - denominator / 2) / denominator;
}

} // namespace

LSRCSpeed::LSRCSpeed(LSoundSource& source, double first, double second, LSoundTime rampTime, bool scaledPositions)
    : LSoundProcessBase(source), bScaledPositions(scaledPositions), firstSpeed(first)
{
    LDebug::Log("LSRCSpeed::LSRCSpeed(LSoundSource &, double, double, LSoundTime, bool)", false);
    nSpeedChans = nChans ? nChans : 1;
    // A grain is a 90th of a second, held between 20 and 2730 frames. Stereo at 44100 has 490
    // frames, so grain is 980 and InBufferSize 7840.
    samplecount_t G = SampleRate < 1800 ? 20 : SampleRate / 90;
    if (G > 2730)
        G = 2730;
    grain = nSpeedChans * G;
    doubleGrain = 2 * grain;
    // step is how far the input moves while one grain is played: speed 1.5 with a grain of 980
    // gives 1470, and a negative speed moves backwards.
    step = (samplecount_t)std::trunc(first * (double)grain);
    finalStep = (samplecount_t)std::trunc(second * (double)grain);
    int64_t ms = rampTime.GetMilliseconds();
    int64_t R = SampleRate;
    // Seconds and the rest are converted apart to keep the products small: 1500 ms of stereo at
    // 44100 is 2 * (44100 + 22050) = 132300 samples.
    rampRemaining = nSpeedChans * (R * (ms / 1000) + R * (ms % 1000) / 1000);
    InBufferSize = 8 * grain;

    fade.SetArraySize((size_t)grain);
    // The weight of the outgoing grain stays at one for the first half, then falls along half a
    // cosine. With a grain of 980 it is one half at index 735.
    samplecount_t half = grain / 2, m = grain - half;
    for (samplecount_t i = 0; i < half; i++)
        fade.p[i] = kUnity;
    for (samplecount_t i = 0; i < m; i++)
        fade.p[half + i] = (int32_t)std::trunc((std::cos((double)i * M_PI / (double)m) * 0.5 + 0.5) * kUnity + 0.5);

    recordCoverage = (samplecount_t)(SampleRate > 0 ? SampleRate : 1) * kOffsetRecordSeconds;
    // Blocks end at grain boundaries, so a reader's blocks of any size give at most two records
    // a grain; the spare room takes readers of smaller blocks.
    records.SetArraySize((size_t)(2 * recordCoverage / G + 256));

    inputBuffer.SetArrayCapacityLarge((size_t)InBufferSize);
    if (!inputBuffer.IsValid()) {
        LDEBUGPF("no memory for an input buffer of %lld samples", (long long)InBufferSize);
        // Without the buffer there is nothing to play from; the error makes Restart return early
        // and Read give silence.
        ErrorCode = LSOUNDSOURCE_ERROR_UNSUPPORTED;
        return;
    }
    Restart();
    if (bScaledPositions)
        Seek(0);
}

// Reads count samples into the buffer at index, in pieces that ask the inner source for at most
// LS_MAXAUDBUF frames. Callers must first have put the source where index belongs and must update
// fillIndex themselves.
void LSRCSpeed::Fill(samplecount_t index, samplecount_t count)
{
    const samplecount_t piece = (samplecount_t)nSpeedChans * LS_MAXAUDBUF;
    while (count > 0) {
        samplecount_t n = count < piece ? count : piece;
        sInput.Read(inputBuffer.p + index, n / nSpeedChans);
        index += n;
        count -= n;
    }
}

void LSRCSpeed::SeekInnerBy(samplecount_t samples) { sInput.Seek(sInput.GetPositionSample() + samples / nSpeedChans); }

// Fills the buffer afresh around the place where the inner source stands, so a seek has to come
// first. The ramp is not reset: step and rampRemaining go on from their present values.
void LSRCSpeed::Restart()
{
    if (Error())
        return;
    samplecount_t start = 0;
    // Playing backwards needs earlier input, so the start lies near the buffer's end with six
    // grains of room before it.
    if (step < 0) {
        // The first grain ends where the source stood.
        start = InBufferSize - doubleGrain;
        SeekInnerBy(-(start + grain));
    }
    recordCount = 0;
    recordFrames = 0;
    Pole1 = Pole2 = nextStart = start;
    fillIndex = 0;
    Fill(0, InBufferSize);
    fillIndex = InBufferSize;
    contiguous = true;
    grainIndex = 0;
}

void LSRCSpeed::ReBuffer()
{
    LASSERT(nSpeedChans > 0, "nSpeedChans > 0");
    // Pole2 has moved on by a whole grain, so the sound just faded in carries on as the outgoing
    // one. At speed 1 nextStart lands on the same index and the fade joins identical samples.
    Pole1 = Pole2;
    nextStart += step;
    samplecount_t lo = Pole1 < nextStart ? Pole1 : nextStart;
    // The new start needs two grains, one to fade in now and one to carry on from as Pole1 next
    // time.
    samplecount_t hi = Pole1 + grain > nextStart + doubleGrain ? Pole1 + grain : nextStart + doubleGrain;
    if (lo < -doubleGrain || hi - lo >= InBufferSize) {
        // Too far for the buffer: fetch just the two grains the jump lands on.
        SeekInnerBy(nextStart - fillIndex);
        // The two grains go where they do not cover the grain at Pole1, which is still to be
        // played: right after it, or at 0 if it starts at least two grains in.
        nextStart = Pole1 < doubleGrain ? Pole1 + grain : 0;
        Fill(nextStart, doubleGrain);
        fillIndex = nextStart + doubleGrain;
        // The buffer now holds separate stretches of input, so shifting its contents would join
        // the wrong samples; the next near move reloads it whole.
        contiguous = false;
    } else if (!contiguous) {
        // Forward play puts the needed range at the start of the buffer and backward play at its
        // end, which leaves the most room in the direction of travel.
        samplecount_t shift = step >= 0 ? lo : hi - InBufferSize;
        SeekInnerBy(shift - fillIndex);
        Pole1 -= shift;
        nextStart -= shift;
        fillIndex = 0;
        Fill(0, InBufferSize);
        fillIndex = InBufferSize;
        contiguous = true;
    } else if (lo < 0) {
        LASSERT(hi < InBufferSize, "Max < InBufferSize");
        // The part still needed moves to the end of the buffer and earlier input fills the gap.
        // With hi at 2440 of 7840, d is 5400 and a start at -500 becomes 4900.
        samplecount_t d = InBufferSize - hi;
        Pole1 += d;
        nextStart += d;
        memmove(inputBuffer.p + d, inputBuffer.p, (size_t)hi * sizeof(sample_t));
        SeekInnerBy(-(fillIndex + d));
        fillIndex = 0;
        Fill(0, d);
        fillIndex = d;
    } else if (hi > InBufferSize) {
        LASSERT(lo > 0, "Min > 0");
        LASSERT(lo < InBufferSize, "Min < InBufferSize");
        // Drops what lies before lo. In stereo at 44100 and speed 1.5 the fifth call finds lo at
        // 6860, keeps 980 samples and reads 6860 new ones.
        Pole1 -= lo;
        nextStart -= lo;
        memmove(inputBuffer.p, inputBuffer.p + lo, (size_t)(InBufferSize - lo) * sizeof(sample_t));
        // After a backward fill the source stands at the end of the inserted part, not of the
        // buffer, and must be moved there before reading on.
        if (fillIndex != InBufferSize)
            SeekInnerBy(InBufferSize - fillIndex);
        fillIndex = InBufferSize - lo;
        Fill(fillIndex, lo);
        fillIndex = InBufferSize;
    }
    Pole2 = nextStart;
    if (rampRemaining > 0) {
        // Takes an equal share of the remaining change a grain: from 980 to 1960 with 9800 samples
        // left it adds 98, and with 8820 left 98 again.
        step = step + (finalStep - step) * grain / rampRemaining;
        step = step + step % nSpeedChans;
        rampRemaining -= grain;
        if (rampRemaining <= 0)
            step = finalStep;
    }
    grainIndex = 0;
}

// Adds to a ring of records, newest last. When the ring is full the next slot holds the oldest
// record, so its frames leave the sum before it is overwritten.
void LSRCSpeed::AddRecord(samplecount_t frames)
{
    const size_t capacity = records.DebugArraySize;
    newestRecord = (newestRecord + 1) % capacity;
    if (recordCount == capacity)
        recordFrames -= records.p[(newestRecord) % capacity].sSamplesRead;
    else
        recordCount++;
    LSRCSpeedOffsetPosition& r = records.p[newestRecord];
    r.sSamplesRead = frames;
    // step / grain is the speed: 490 frames with a step of 1470 and a grain of 980 advance the
    // input by 735.
    r.inputAdvance = DivideRounded(frames * step, grain);
    recordFrames += frames;
    // Drop the oldest while the rest still covers the span callers ask about.
    while (recordCount > 1) {
        const LSRCSpeedOffsetPosition& oldest = records.p[(newestRecord + capacity - (recordCount - 1)) % capacity];
        if (recordFrames - oldest.sSamplesRead < recordCoverage)
            break;
        recordFrames -= oldest.sSamplesRead;
        recordCount--;
    }
}

void LSRCSpeed::Read(sample_t* buffer, samplecount_t frames)
{
    if (frames <= 0)
        return;
    if (Error()) {
        ClearAudioBuffer(buffer, frames, nChans);
        return;
    }
    const samplecount_t total = frames * nSpeedChans;
    samplecount_t out = 0;
    while (out < total) {
        // Rebuffering waits until more sound is wanted, so a read that ends on a grain's edge
        // leaves it to the next one.
        if (grainIndex >= grain)
            ReBuffer();
        // Stops at the end of the grain or of the request. With 80 samples left in the grain, a
        // request for 500 is served as 80, then from the next grain.
        samplecount_t e = out + grain - grainIndex < total ? out + grain - grainIndex : total;
        samplecount_t k = e - out;
        LASSERT(Pole1 + k <= InBufferSize, "(Pole1 + (EndLoop - idx)) <= InBufferSize");
        LASSERT(Pole2 + k <= InBufferSize, "(Pole2 + (EndLoop - idx)) <= InBufferSize");
        if (Pole1 < 0 || Pole2 < 0 || Pole1 + k > InBufferSize || Pole2 + k > InBufferSize) {
            // Never expected; silence rather than a read outside the buffer.
            memset(buffer + out, 0, (size_t)k * sizeof(sample_t));
        } else {
            AddRecord(k / nSpeedChans);
            const int32_t* w = fade.p + grainIndex;
            const sample_t* a = inputBuffer.p + Pole1;
            const sample_t* b = inputBuffer.p + Pole2;
            sample_t* o = buffer + out;
            for (samplecount_t n = 0; n < k; n++)
                o[n] = MulQ24(a[n], w[n]) + MulQ24(b[n], kUnity - w[n]);
        }
        grainIndex += k;
        Pole1 += k;
        Pole2 += k;
        out = e;
    }
}

// Gives the number of frames the inner source stands ahead of the sound being played. For a
// backward speed it measures from nextStart, since Pole2 runs forward within a grain.
samplecount_t LSRCSpeed::StreamLag() const
{
    samplecount_t stream = firstSpeed < 0 ? nextStart : Pole2;
    return (fillIndex - stream) / nSpeedChans;
}

// Scaled positions use the first speed alone, so a ramp does not enter. Backwards they count from
// the last frame: with an end of 1000, a speed of -2 and the input at 799, the result is 200 / 2 =
// 100.
sampleposition_t LSRCSpeed::GetPositionSample() const
{
    samplecount_t u = StreamLag();
    sampleposition_t inner = sInput.GetPositionSample();
    if (!bScaledPositions)
        return inner - u;
    // The lag u counts inner frames, so it is scaled with them: a Seek(t) reads back as t.
    double p = firstSpeed > 0 ? (double)(inner - u) / firstSpeed
                              : (double)(sInput.GetEndSample() - 1 - (inner - u)) / std::fabs(firstSpeed);
    p = std::trunc(p);
    return p > 0 ? (sampleposition_t)p : 0;
}

sampleposition_t LSRCSpeed::GetEndSample() const
{
    if (bScaledPositions)
        return (sampleposition_t)std::trunc((double)sInput.GetEndSample() / std::fabs(firstSpeed));
    if (step >= 0) {
        LASSERT(GetPositionSample() >= 0, "position >= 0");
        return sInput.GetEndSample();
    }
    sampleposition_t p = GetPositionSample();
    // Backwards the position falls towards 0, so the end is set at twice the position and the
    // distance to it equals the input left. Near the start, grain keeps the end ahead of the
    // position.
    return p < grain ? grain : 2 * p;
}

void LSRCSpeed::Seek(sampleposition_t t)
{
    sampleposition_t target = t;
    if (bScaledPositions)
        target = firstSpeed > 0 ? (sampleposition_t)std::trunc(firstSpeed * (double)t)
                                : sInput.GetEndSample() - 1 - (sampleposition_t)std::trunc(std::fabs(firstSpeed) * (double)t);
    // The buffer still holds input from the old place, so Restart has to follow the move.
    sInput.Seek(target);
    Restart();
}

bool LSRCSpeed::ControlMessage(int message, intptr_t* data)
{
    LASSERT(data != nullptr, "pData != nullptr");
    if (!data) {
        LDEBUGPF("pData is nullptr.");
        return false;
    }
    if (message == LSOUNDCONTROL_ADDDELAY) {
        *data += (intptr_t)AdjustOffsetFromPosition(-StreamLag(), GetPositionSample());
        sInput.ControlMessage(message, data);
        return true;
    }
    if (message == LSOUNDCONTROL_TRANSLATEOFFSET) {
        *data = (intptr_t)AdjustOffsetFromPosition((samplecount_t)*data, GetPositionSample());
        sInput.ControlMessage(message, data);
        return true;
    }
    return sInput.ControlMessage(message, data);
}

// Turns a negative offset in output frames into input frames, walking back from the newest record.
// With records of 490 frames that advanced 735, an offset of -600 takes one whole record and 110
// frames of the next: -735 - 165 = -900.
samplecount_t LSRCSpeed::AdjustOffsetFromPosition(samplecount_t sOffset, sampleposition_t position)
{
    if (sOffset == 0)
        return 0;
    if (sOffset > 0) {
        LDEBUGPF("We do not yet support positive offsets. To implement this, work out how much the position would "
                 "move forward after sOffset samples were Read() from this source.");
        return sOffset;
    }
    // Every caller passes the current position, so the walk starts at the newest record.
    LASSERT(position == GetPositionSample(), "position == GetPositionSample()");
    samplecount_t remaining = sOffset, result = 0;
    const size_t capacity = records.DebugArraySize;
    size_t i = 0;
    for (; i < recordCount && remaining < 0; i++) {
        const LSRCSpeedOffsetPosition& r = records.p[(newestRecord + capacity - i) % capacity];
        if (r.sSamplesRead == 0) {
            LDEBUGPF("Found an offset position with sSamplesRead of 0. This should not be possible!");
            continue;
        }
        if (r.sSamplesRead > -remaining) {
            result += r.inputAdvance * remaining / r.sSamplesRead;
            remaining = 0;
            break;
        }
        result -= r.inputAdvance;
        remaining += r.sSamplesRead;
    }
    // What reaches back past the oldest record is taken to have played at the first speed.
    if (remaining < 0)
        result += (samplecount_t)std::trunc((double)remaining * firstSpeed);
    return result;
}
