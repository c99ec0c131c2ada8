/*
 * Wraps a sound sink in adapters, so that a writer can use another sample rate or channel count
 * than the inner sink takes. The rate adapter queues incoming frames, slides a 15-tap filter over
 * them and passes the results on, keeping the unused tail for the next call. The channel adapters
 * map frames one to one and forward them within the same call. Flush has to come before a seek or
 * the end of the rate adapter, or the queued tail would be lost.
 */
#include "kitbase/snd/lsinkconvert.h"

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lsoundtime.h"

// ---- The rate stage

// Room for one call's frames and the filter's window.
static constexpr int64_t kInputFrames = LS_MAXAUDBUF + LSinkConvertRateBase::kTaps;

// The inner sink's frames written, carried to the writer's rate through milliseconds.
static int64_t WriterFrames(const LSoundSink& sink, samplerate_t writerRate)
{
    LSoundTime t;
    t.SetSamples(sink.GetSamplesWritten(), sink.GetSampleRate());
    return t.GetSamples(writerRate);
}

LSinkConvertRateBase::LSinkConvertRateBase(LSoundSink& sink, samplerate_t inputRate, bool bApproximateRatio)
    : LSoundSinkBase(inputRate, sink.GetChannels(), -1),
      filter(inputRate, sink.GetSampleRate(), kTaps, false, bApproximateRatio), inner(sink)
{
    // An inner sink that already holds audio gives the starting count, so the writer's positions
    // go on from there.
    SamplesWritten = WriterFrames(inner, inputRate);
    inputBuffer.reset(new int32_t[(size_t)kInputFrames * nChans]);
    outputBuffer.reset(new sample_t[(size_t)LS_MAXAUDBUF * nChans]);
    ResetInput();
}

LSinkConvertRateBase::~LSinkConvertRateBase()
{
    LDebug::Log("LSinkConvertRateBase::~LSinkConvertRateBase", false);
    // What remains (fewer than the window's frames) cannot make a whole output frame.
    Flush();
}

// Puts kLead silent frames ahead of the first real one, so the filter has history to work on. Both
// buffers must be allocated before this runs.
void LSinkConvertRateBase::ResetInput()
{
    phase = 0;
    inputFill = (int64_t)kLead * nChans;
    memset(inputBuffer.get(), 0, sizeof(int32_t) * (size_t)inputFill);
}

void LSinkConvertRateBase::Write(const sample_t* buffer, samplecount_t frames)
{
    // The input buffer has room for LS_MAXAUDBUF new frames plus one window, so a longer call is
    // cut and its remaining frames are dropped.
    if (frames > LS_MAXAUDBUF) {
        LDebug::LogAssert("Samples <= LS_MAXAUDBUF", "LSinkConvertRateBase::Write", __FILE__, __LINE__);
        frames = LS_MAXAUDBUF;
    }
    if (frames <= 0)
        return;
    SamplesWritten += frames;
    int64_t n = frames * nChans;
    // The buffer always has room: what stays after a pass is less than a window.
    int32_t* in = inputBuffer.get() + inputFill;
    for (int64_t i = 0; i < n; i++)
        in[i] = buffer[i] >> 4;
    inputFill += n;
    WriteBuffer();
}

// One output sample from a window of 15 frames of one channel: two half sums, each halved, then
// back to the pipeline's scale. The sums are 64-bit: near full scale a high tone takes a half sum
// past 32 bits, and a wrapped sum is loud noise, not the tone.
static inline sample_t FilterTaps(const int32_t* window, int m, const int32_t* c)
{
    int64_t h1 = 0, h2 = 0;
    for (int j = 0; j < 8; j++)
        h1 += (int64_t)window[j * m] * c[j];
    for (int j = 8; j < LSinkConvertRateBase::kTaps; j++)
        h2 += (int64_t)window[j * m] * c[j];
    // Undoes the shift by 4 from Write, with 1024 added to round to nearest. With coefficients
    // that sum to 65536, a sample of 1600 is queued as 100, sums to 6553600, is halved to 3276800
    // and comes out as 1600.
    const int64_t v = ((h1 >> 1) + (h2 >> 1) + 1024) >> 11;
    return (sample_t)(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

// Makes as many output frames as the queue allows. The read position is the whole frame a plus
// phase / dem, and each output frame moves it by delta / dem. With delta 160 and dem 147, phase
// goes 0, 13, 26 while a goes 0, 1, 2. The phase is kept between calls, so block borders leave no
// trace in the sound.
void LSinkConvertRateBase::WriteBuffer()
{
    const int m = nChans ? nChans : 1;
    const int64_t E = inputFill / m;
    // Stopping at E - kTaps keeps all 15 frames of a window inside the queue; a short queue makes
    // this negative and the loop does not run.
    const int64_t inLength = E - kTaps;
    if (inLength > LS_MAXAUDBUF)
        LDebug::LogAssert("InLength <= LS_MAXAUDBUF", "LSinkConvertRateBase::WriteBuffer", __FILE__, __LINE__);
    const int32_t* in = inputBuffer.get();
    sample_t* out = outputBuffer.get();
    int64_t a = 0, held = 0;
    const uint64_t dem = (uint64_t)filter.dem, delta = (uint64_t)filter.subposdelta;
    if (filter.coefficients) {
        while (a < inLength) {
            // A writer rate below the inner rate makes more frames than came in, so the output
            // buffer can fill more than once in a pass.
            if (held == LS_MAXAUDBUF) {
                inner.Write(out, held);
                held = 0;
            }
            // Each phase from 0 to dem - 1 has its own row of kTaps coefficients.
            const int32_t* c = filter.coefficients + phase * kTaps;
            const int32_t* window = in + a * m;
            sample_t* o = out + held * m;
            if (m == 1)
                o[0] = FilterTaps(window, 1, c);
            else if (m == 2) {
                o[0] = FilterTaps(window, 2, c);
                o[1] = FilterTaps(window + 1, 2, c);
            } else
                for (int h = 0; h < m; h++)
                    o[h] = FilterTaps(window + h, m, c);
            held++;
            phase += delta;
            a += (int64_t)(phase / dem);
            phase %= dem;
        }
    }
    inner.Write(out, held);
    if (a < E) {
        // Source and target can overlap, which rules out memcpy.
        memmove(inputBuffer.get(), in + a * m, sizeof(int32_t) * (size_t)((E - a) * m));
        inputFill = (E - a) * m;
    } else
        inputFill = 0;
}

// Eight silent frames let the window reach the end of the audio: the last start is E - 16, whose
// middle tap falls on frame E - 9, the last real one.
void LSinkConvertRateBase::Flush()
{
    const int m = nChans ? nChans : 1;
    memset(inputBuffer.get() + inputFill, 0, sizeof(int32_t) * 8 * m);
    inputFill += 8 * m;
    WriteBuffer();
}

void LSinkConvertRateBase::Seek(sampleposition_t position)
{
    // Queued frames belong to the old position, so they go out before the inner sink moves.
    Flush();
    SamplesWritten = position;
    const int64_t dem = filter.dem, delta = filter.subposdelta;
    // Whole multiples of delta are scaled apart from the remainder, which keeps the products
    // small. With delta 160 and dem 147, position 500 gives 3 * 147 + 2940 / 160 = 459.
    inner.Seek((position / delta) * dem + ((position % delta) * dem) / delta);
    ResetInput();
}

LSoundSink LSinkConvertRate::OpenSink(LSoundSink& Sink, bool bApproximateRatio) const
{
    if (iSampleRate == Sink.GetSampleRate())
        return Sink;
    return LSoundSink(new LSinkConvertRateBase(Sink, iSampleRate, bApproximateRatio));
}

// ---- The channel adapters

LSinkConvertChannelsBase::LSinkConvertChannelsBase(LSoundSink& sink, chancount_t writerChannels)
    : LSoundSinkBase(sink.GetSampleRate(), writerChannels, -1), inner(sink),
      buffer(new sample_t[(size_t)LS_MAXAUDBUF * (sink.GetChannels() ? sink.GetChannels() : 1)])
{
}

void LSinkConvertChannelsBase::Write(const sample_t* in, samplecount_t frames)
{
    if (frames > LS_MAXAUDBUF) {
        LDebug::LogAssert("Samples <= LS_MAXAUDBUF", "LSinkConvertChannels::Write", __FILE__, __LINE__);
        frames = LS_MAXAUDBUF;
    }
    if (frames <= 0)
        return;
    SamplesWritten += frames;
    Convert(in, buffer.get(), frames);
    inner.Write(buffer.get(), frames);
}

void LSinkConvertChannelsBase::Seek(sampleposition_t position)
{
    inner.Seek(position);
    // The count is read back from the inner sink, so it follows where that sink says it ended up.
    SamplesWritten = inner.GetSamplesWritten();
}

// The writer's side is stereo and the inner sink is mono. The sum is taken in 64 bits because
// 2000000000 + 1000000000 would overflow 32 bits before the halving.
void LSinkConvertMonoToStereo::Convert(const sample_t* in, sample_t* out, samplecount_t frames)
{
    for (samplecount_t f = 0; f < frames; f++)
        out[f] = (sample_t)(((int64_t)in[2 * f] + in[2 * f + 1]) / 2);
}

void LSinkConvertStereoToMono::Convert(const sample_t* in, sample_t* out, samplecount_t frames)
{
    for (samplecount_t f = 0; f < frames; f++)
        out[2 * f] = out[2 * f + 1] = in[f];
}

void LSinkConvert6ToStereo::Convert(const sample_t* in, sample_t* out, samplecount_t frames)
{
    for (samplecount_t f = 0; f < frames; f++) {
        sample_t l = in[2 * f], r = in[2 * f + 1];
        sample_t* o = out + 6 * f;
        o[0] = l;
        o[1] = r;
        o[2] = o[3] = o[4] = o[5] = l;
    }
}

void LSinkConvert4ToStereo::Convert(const sample_t* in, sample_t* out, samplecount_t frames)
{
    for (samplecount_t f = 0; f < frames; f++) {
        sample_t l = in[2 * f], r = in[2 * f + 1];
        sample_t* o = out + 4 * f;
        o[0] = o[2] = l;
        o[1] = o[3] = r;
    }
}

// Channels is the writer's count and K the inner sink's. Equal counts need no adapter, and an
// unsupported pair gives an error sink, not a null one.
LSoundSink LSinkConvertChannels::OpenSink(LSoundSink& Sink, chancount_t Channels)
{
    const chancount_t K = Sink.GetChannels();
    if (K == Channels)
        return Sink;
    if (Channels == 2 && K == 1)
        return LSoundSink(new LSinkConvertMonoToStereo(Sink, Channels));
    if (Channels == 1 && K == 2)
        return LSoundSink(new LSinkConvertStereoToMono(Sink, Channels));
    if (Channels == 2 && K == 4)
        return LSoundSink(new LSinkConvert4ToStereo(Sink, Channels));
    if (Channels == 2 && K == 6)
        return LSoundSink(new LSinkConvert6ToStereo(Sink, Channels));
    LDebug::Log("LSinkConvertChannels::OpenSink INVALID uFromChannels=", (unsigned)K, true);
    LDebug::Log("LSinkConvertChannels::OpenSink INVALID uToChannels=", (unsigned)Channels, true);
    return LSoundSink::ErrorSink(44100, 1);
}

// Replaces Sink with a chain in which the rate filter runs on the smaller channel count. A stereo
// writer into a mono sink meets the channel adapter first and the filter after it; a mono writer
// into a stereo sink meets the filter first.
void LSinkConvertRateChannels(int SampleRate, chancount_t Channels, LSoundSink& Sink)
{
    if (Channels < Sink.GetChannels())
        Sink = LSinkConvertChannels::OpenSink(Sink, Channels);
    if (SampleRate != Sink.GetSampleRate())
        Sink = LSinkConvertRate(SampleRate).OpenSink(Sink, false);
    if (Channels != Sink.GetChannels())
        Sink = LSinkConvertChannels::OpenSink(Sink, Channels);
}
