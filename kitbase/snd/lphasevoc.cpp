/*
 * Plays a source faster or slower at its own pitch, by taking frames from the input at one step
 * and laying them out at another. Read drives it: when the current output step is used up it calls
 * NextBuffer, which slides the input window, transforms each channel, has its phases reworked and
 * transforms back. Each channel keeps its last two output frames, and Read crossfades between
 * them. Seek moves the source and then calls Restart, which refills the window around the new
 * position.
 */
#include "kitbase/snd/lphasevoc.h"

#include <cmath>
#include <cstring>

#include "kitbase/snd/lreverse.h"
#include "kitbase/snd/lsrcspeed.h"
#include "kitbase/snd/signalproc.h"

LSoundSource LSPPhaseVoc::OpenSource(LSoundSource& input)
{
    if (input.Error())
        return input;
    LSoundSource source = input;
    // A negative ratio means backwards: the source is reversed first and the stages after it see
    // only the absolute speed.
    if (ratio < 0)
        source = LSPReverse().OpenSource(input);
    double r = std::fabs(ratio);
    // With frames overlapping by 1/8, a ratio of 8 gives an analysis step of exactly one frame,
    // the largest the vocoder accepts. Anything faster goes to LSRCSpeed.
    if (r > 8)
        return LSoundSource(new LSRCSpeed(source, r, 1.0, LSoundTime(0), bScaledPositions));
    LSoundSource vocoder(new LSRCPhaseVoc(source, r, bScaledPositions, 3));
    if (vocoder.Error())
        return LSoundSource::ErrorSource(vocoder.GetErrorCode());
    return vocoder;
}

// Smallest power of two, at least 8, that reaches about 3/128 of a second. At 44100, 1378 - 344 =
// 1034, which 1024 misses, so the result is 11, for 2048.
size_t LSRCPhaseVoc::FrameLog2(samplerate_t rate)
{
    int64_t R = rate;
    int64_t target = (R >> 5) - ((R >> 5) >> 2);
    size_t n = 3;
    while (((int64_t)1 << n) < target)
        n++;
    return n;
}

LSRCPhaseVoc::LSRCPhaseVoc(LSoundSource& source, double speedRatio, bool scaledPositions, int overlapExponent)
    : LSoundProcessBase(source),
      ratio(speedRatio),
      bScaledPositions(scaledPositions),
      fft(FrameLog2(source.GetSampleRate())),
      halfFrame((int64_t)fft.GetFrameLengthSamples() / 2),
      sFrameStep((int64_t)fft.GetFrameLengthSamples() >> overlapExponent),
      analysisWindow(fft.GetFrameLengthSamples()),
      timeWeightedWindow(fft.GetFrameLengthSamples())
{
    Peak = source.GetPeak() >= 0x100000 ? 0x200000 : 2 * source.GetPeak();
    const int64_t N = 2 * halfFrame;
    const size_t half = (size_t)halfFrame;

    double step = (double)sFrameStep * ratio;
    // Rounds to whole frames, so the real speed is analysisStep / sFrameStep and not quite the
    // ratio: a step of 256 at 1.1 gives 281.6, used as 282.
    step = step >= 0 ? std::floor(step + 0.5) : std::ceil(step - 0.5);
    // A step of 0 would never advance (and divides the frequencies); one beyond the frame would
    // read past the analysis frame. No caller asks for either.
    if (!(step >= 1 && step <= (double)N)) {
        LDEBUGPF("ratio %g gives an analysis step of %g frames, outside 1 to %lld: refused", ratio, step,
                 (long long)N);
        ErrorCode = LSOUNDSOURCE_ERROR_UNSUPPORTED;
        return;
    }
    analysisStep = (int64_t)step;

    inputCapacity = 5 * (int64_t)SampleRate;
    // Two frames are the minimum because Restart fills the buffer up to N + analysisStep, and the
    // step may be as long as N. A larger buffer means fewer moves of the data in NextBuffer.
    if (inputCapacity < 2 * N)
        inputCapacity = 2 * N;
    arInputBuffer.SetArrayCapacityLarge((size_t)(inputCapacity * nChans));
    LASSERT(arInputBuffer.IsValid(), "arInputBuffer.IsValid()");
    if (!arInputBuffer.IsValid() || nChans == 0) {
        LDEBUGPF("no input buffer of %lld frames: the source reads silence", (long long)inputCapacity);
        ErrorCode = LSOUNDSOURCE_ERROR_UNSUPPORTED;
        return;
    }

    // Weighting by the sample index lets FindCOG read the energy's place in time from the ratio of
    // two spectra.
    for (int64_t i = 0; i < N; i++)
        timeWeightedWindow.weights.p[i] = (double)i * analysisWindow.weights.p[i];
    channels.SetArraySize(nChans);
    for (chancount_t q = 0; q < nChans; q++) {
        Chan& c = channels.p[q];
        c.frameA.SetLength((size_t)N);
        c.frameB.SetLength((size_t)N);
        // These point into the two frames' own storage, so the lengths must be set first and not
        // changed afterwards.
        c.previousOutput = c.frameA.real.p;
        c.currentOutput = c.frameB.real.p;
        c.previousPhases.SetArraySize(half);
        c.synthesisPhases.SetArraySize(half);
        c.previousPeaks.SetArraySize(half);
        c.previousRegions.SetArraySize(half);
        c.transient.SetArraySize(half);
        c.previousFrequencies.SetArraySize(half);
        c.previousMagnitudes.SetArraySize(half);
    }
    magnitudes.SetArraySize(half);
    phases.SetArraySize(half);
    // One more than the bins, for the boundary that closes the last region.
    regionStarts.SetArraySize(half + 1);
    instantaneousFrequencies.SetArraySize(half);
    peaks.SetArraySize(half);
    arRegionFreqBins.SetArraySize(half);
    unwrappedPhases.SetArraySize(half);
    centresOfGravity.SetArraySize(half);
    peakScratch.SetArraySize(half);
    cogFrame.SetLength((size_t)N);
}

void LSRCPhaseVoc::ReadInput(int64_t frame, int64_t count)
{
    if (count > 0)
        sInput.Read(arInputBuffer.p + frame * nChans, count);
}

// Swaps the halves so that the frame's centre sits at index 0 and phases are measured from there.
// A second call undoes the first, hence the pair around the transforms.
void LSRCPhaseVoc::Rotate(double* values) const
{
    for (int64_t j = 0; j < halfFrame; j++) {
        double t = values[j];
        values[j] = values[j + halfFrame];
        values[j + halfFrame] = t;
    }
}

// Lays the input out so that NextBuffer, which moves on by analysisStep, finds the source's
// position in the middle of its frame. With N = 2048 and a step of 256, l is 1280: history or
// silence goes before it, 768 frames after it, and NextBuffer reads the last 256.
void LSRCPhaseVoc::Restart()
{
    const int64_t N = 2 * halfFrame, l = halfFrame + analysisStep;
    lookAhead = 0;
    inputOffset = 0;
    outputPosition = halfFrame;
    memset(arInputBuffer.p + analysisStep * nChans, 0, (size_t)(halfFrame * nChans) * sizeof(sample_t));
    int64_t rest = N - l;
    if (rest > 0) {
        // The first analysis frame is centred on the position the source stood at, preceded by
        // silence before its start.
        sampleposition_t p = sInput.GetPositionSample();
        if (p > 0) {
            if (p >= l) {
                sInput.Seek(p - l);
                ReadInput(0, l);
            } else {
                sInput.Seek(0);
                ReadInput(l - p, p);
            }
        }
        ReadInput(l, rest);
    }
    NextBuffer();
    // The source now stands half a frame beyond the centre of the analysis window;
    // GetPositionSample takes that off.
    lookAhead = halfFrame;
    bRestartPending = false;
}

void LSRCPhaseVoc::NextBuffer()
{
    const int64_t N = 2 * halfFrame;
    LASSERT(analysisStep <= N, "sToDo <= samplecount_t(fft.GetFrameLengthSamples())");
    if (Error())
        return;
    inputOffset += analysisStep;
    // The window would run over the end, so the N - analysisStep frames it shares with the
    // previous one move to the front. Only the new step is then read from the source.
    if (inputOffset + N > inputCapacity) {
        memmove(arInputBuffer.p, arInputBuffer.p + inputOffset * nChans,
                (size_t)((N - analysisStep) * nChans) * sizeof(sample_t));
        inputOffset = 0;
    }
    ReadInput(inputOffset + N - analysisStep, analysisStep);
    const sample_t* analysisFrame = arInputBuffer.p + inputOffset * nChans;
    const double gain = GetGain();
    const double* hann = analysisWindow.weights.p;

    // Magnitudes, phases, peaks and regions are scratch, overwritten by each channel in turn. What
    // must last until the next frame is in Chan.
    for (chancount_t q = 0; q < nChans; q++) {
        Chan& c = channels.p[q];
        // Takes the older of the two frames for the new output, so the latest one survives as
        // previousOutput for the crossfade.
        LFFTFrame* frame = c.currentOutput == c.frameA.real.p ? &c.frameB : &c.frameA;
        c.previousOutput = c.currentOutput;
        c.currentOutput = frame->real.p;

        frame->LoadRealSamples(analysisFrame, (size_t)N, analysisWindow, nChans, q);
        Rotate(frame->real.p);
        fft.DoFFTNoOpt(frame->real.p, frame->imaginary.p);
        for (int64_t k = 0; k < halfFrame; k++) {
            double re = frame->real.p[k], im = frame->imaginary.p[k];
            magnitudes.p[k] = std::sqrt(re * re + im * im);
            phases.p[k] = std::atan2(im, re);
        }
        FindPeaks(magnitudes, (int32_t)halfFrame, peaks, peakCount, LdB<signed char>(-40), peakScratch);
        FindRegions(q);
        if (peakCount > 0)
            ScaledVerticalPhaseLocking(frame, analysisFrame, q);
        else {
            HorizontalPhaseLocking(frame, q);
            // This frame left no peaks or regions to track from, so the next one with peaks must
            // start afresh.
            c.bFirstFrame = true;
        }
        // The phase step rewrote bins below halfFrame only. The upper half has to mirror them for
        // the inverse transform to give a real signal.
        frame->MirrorTopHalf((size_t)N);
        fft.DoInverseFFT(frame->real.p, frame->imaginary.p);
        Rotate(frame->real.p);
        double* out = frame->real.p;
        for (int64_t k = 0; k < N; k++)
            out[k] *= hann[k] * gain;
    }
}

void LSRCPhaseVoc::Read(sample_t* buffer, samplecount_t frames)
{
    LASSERT(buffer != nullptr, "Buffer != nullptr");
    if (!buffer) {
        LDEBUGPF("Buffer is nullptr.");
        return;
    }
    LASSERT(frames >= 0, "Samples >= 0");
    LASSERT(frames <= LS_MAXAUDBUF, "Samples <= LS_MAXAUDBUF");
    // After a failed construction the buffers may not exist, so the request is answered with
    // silence.
    if (Error()) {
        if (frames > 0)
            ClearAudioBuffer(buffer, frames, nChans);
        return;
    }
    if (bRestartPending)
        Restart();
    while (frames > 0) {
        int64_t rem = halfFrame - outputPosition;
        // Restart leaves no output pending, so the first pass here makes a second frame and both
        // sides of the crossfade are filled.
        while (rem <= 0) {
            NextBuffer();
            outputPosition -= sFrameStep;
            rem = halfFrame - outputPosition;
        }
        int64_t n = rem < frames ? rem : frames;
        LASSERT(sFrameStep > 0, "sFrameStep > 0");
        const int64_t p = outputPosition;
        for (chancount_t q = 0; q < nChans; q++) {
            // Consecutive frames lie sFrameStep apart in the output, so the same moment is found
            // one step further on in the previous frame.
            const double* current = channels.p[q].currentOutput + p + sFrameStep;
            const double* previous = channels.p[q].previousOutput + p + 2 * sFrameStep;
            sample_t* out = buffer + q;
            for (int64_t j = 0; j < n; j++) {
                // Falls from 1 towards 0 across the step: with 256 frames, j = 0 takes only the
                // previous frame, j = 128 half of each, and j = 255 all but 1/256 from the current
                // one.
                double x = (double)(rem - j) / (double)sFrameStep;
                out[j * nChans] = (sample_t)std::trunc((1 - x) * current[j] + x * previous[j]);
            }
        }
        outputPosition += n;
        buffer += n * nChans;
        frames -= n;
    }
}

void LSRCPhaseVoc::Seek(sampleposition_t position)
{
    sampleposition_t target = position;
    // Uses the rounded steps, the speed really played, not the requested ratio: steps of 384 and
    // 256 take position 1000 to 1500.
    if (bScaledPositions)
        target = sFrameStep > 0 ? position * analysisStep / sFrameStep
                                : (sampleposition_t)std::trunc((double)position * ratio);
    sInput.Seek(target);
    if (!Error())
        Restart();
}

sampleposition_t LSRCPhaseVoc::GetPositionSample() const
{
    sampleposition_t inner = sInput.GetPositionSample();
    sampleposition_t p;
    // In scaled mode the source's jump of one analysis step is offset by outputPosition falling
    // back one output step, so the position grows smoothly with the frames delivered.
    if (!bScaledPositions)
        p = inner - lookAhead;
    else
        p = (sampleposition_t)std::trunc((double)inner / ratio) + (sampleposition_t)std::trunc(-(double)lookAhead / ratio) +
            outputPosition - halfFrame;
    return p > 0 ? p : 0;
}

sampleposition_t LSRCPhaseVoc::GetEndSample() const
{
    sampleposition_t end = sInput.GetEndSample();
    if (sInput.IsStreaming())
        return end - 2 * halfFrame;
    return bScaledPositions ? (sampleposition_t)std::trunc((double)end / ratio) : end;
}

bool LSRCPhaseVoc::ControlMessage(int message, intptr_t* data)
{
    if (message != LSOUNDCONTROL_TRANSLATEOFFSET || bScaledPositions || !data)
        return false;
    *data = (intptr_t)std::trunc((double)*data * ratio);
    // The offset is already converted here, so the sources further in translate it in their turn.
    // Their answer doesn't change the result.
    sInput.ControlMessage(message, data);
    return true;
}
