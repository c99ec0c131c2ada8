/*
 * Converts a sound source from one channel count to another by wrapping it in a reader that mixes,
 * copies or drops channels. LSPConvChannels::OpenSource picks the reader from the source and
 * target counts. The readers share a base class, LSRCConvChannels, whose ReadInner fetches
 * interleaved input frames into a work buffer; their Read methods then build the output frames
 * from it. LSPConvertSourceRateChannels combines this with rate conversion.
 */
#include "kitbase/snd/lconvchannels.h"

#include "kitbase/snd/lconvertrate.h"

namespace {

// -3 dB (362/512) and -6 dB, in wrapping 32-bit arithmetic with arithmetic shifts.
inline int32_t K(int32_t x) { return (int32_t)((uint32_t)x * 362u) >> 9; }
// The shift rounds down, unlike a division: H(-3) is -2, where -3 / 2 is -1.
inline int32_t H(int32_t x) { return x >> 1; }
// The sum is formed unsigned because signed overflow is undefined in C++; here it wraps.
inline int32_t Add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

} // namespace

// A channel count of 0 is replaced by 1, so the object still has a usable frame size while
// ErrorCode reports the failure.
LSRCConvChannels::LSRCConvChannels(LSoundSource& input, chancount_t Chans)
    : LSoundProcessBase(input), nInner(input.GetChannels()), work(LS_MAXAUDBUF, input.GetChannels())
{
    LASSERT(input.GetChannels() > 0, "lsrcSource.GetChannels() > 0");
    if (Chans == 0) {
        LDebug::LogAssert("Chans > 0", "LSRCConvChannels::LSRCConvChannels", __FILE__, __LINE__);
        LDebug::Log("LSoundSourceBase::SetChannels nChans == 0 ERROR", true);
        nChans = 1;
        ErrorCode = LSOUNDSOURCE_ERROR_FORMAT;
    } else
        nChans = Chans;
}

// Returns false when the frame count does not fit the work buffer. The output is then already
// silent, so the caller just returns. A negative count writes nothing.
bool LSRCConvChannels::ReadInner(sample_t* out, samplecount_t frames)
{
    LASSERT(frames <= LS_MAXAUDBUF, "Samples <= LS_MAXAUDBUF");
    if (frames > LS_MAXAUDBUF || frames < 0) {
        // The work buffer holds LS_MAXAUDBUF frames; never read past it.
        if (frames > 0)
            ClearAudioBuffer(out, frames, nChans);
        return false;
    }
    sInput.Read(work.p, frames);
    return true;
}

// Guards the readers with fixed channel positions. The work buffer was laid out for nInner
// channels, so both that and the source's present count must match before a reader steps through
// it; otherwise the output is silenced.
bool LSRCConvChannels::InnerHas(chancount_t wanted, const char* condition, const char* message, sample_t* out,
                                samplecount_t frames)
{
    if (sInput.GetChannels() == wanted && nInner == wanted)
        return true;
    LDebug::LogAssert(condition, message, __FILE__, __LINE__);
    ClearAudioBuffer(out, frames, nChans);
    return false;
}

void LSRCConvMonoStereo::Read(sample_t* buffer, samplecount_t frames)
{
    if (!ReadInner(buffer, frames))
        return;
    const sample_t* in = work.p;
    for (samplecount_t f = 0; f < frames; f++) {
        buffer[2 * f] = in[f];
        buffer[2 * f + 1] = in[f];
    }
}

void LSRCConvStereoMono::Read(sample_t* buffer, samplecount_t frames)
{
    if (!ReadInner(buffer, frames))
        return;
    const sample_t* in = work.p;
    // Adds first and divides once, which loses at most half a unit: 3 and 4 give 3.
    for (samplecount_t f = 0; f < frames; f++)
        buffer[f] = Add(in[2 * f], in[2 * f + 1]) / 2;
}

void LSRCConvChannelsNMono::Read(sample_t* buffer, samplecount_t frames)
{
    if (!ReadInner(buffer, frames))
        return;
    const int S = nInner;
    const sample_t* in = work.p;
    for (samplecount_t f = 0; f < frames; f++, in += S) {
        int32_t sum = 0;
        // Dividing before adding keeps the sum within the range of the samples, at the cost of the
        // remainders: three channels of 5 give 1 + 1 + 1 = 3.
        for (int c = 0; c < S; c++)
            sum = Add(sum, in[c] / S);
        buffer[f] = sum;
    }
}

void LSRCConvChannels71To51::Read(sample_t* buffer, samplecount_t frames)
{
    if (!ReadInner(buffer, frames) ||
        !InnerHas(8, "lsrcSource.GetChannels() == 8", "LSRCConvChannels71To51::Read - Input sound source must have 8 channels",
                  buffer, frames))
        return;
    const sample_t* s = work.p;
    for (samplecount_t f = 0; f < frames; f++, s += 8, buffer += 6) {
        buffer[0] = s[0];
        buffer[1] = s[1];
        buffer[2] = s[2];
        buffer[3] = s[3];
        // The first four channels pass through; the last four are folded in pairs, 4 with 6 and 5
        // with 7, at -3 dB.
        buffer[4] = K(Add(s[4], s[6]));
        buffer[5] = K(Add(s[5], s[7]));
    }
}

void LSRCConvChannels71Stereo::Read(sample_t* buffer, samplecount_t frames)
{
    if (!ReadInner(buffer, frames) ||
        !InnerHas(8, "lsrcSource.GetChannels() == 8", "LSRCConvChannels71Stereo::Read - Input sound source must have 8 channels",
                  buffer, frames))
        return;
    const sample_t* s = work.p;
    for (samplecount_t f = 0; f < frames; f++, s += 8, buffer += 2) {
        // Channels 2 and 3 feed both sides, and the rest go to one side. The weights are not
        // normalised: five inputs of 1000 give 1000 + 1414 + 1000 = 3414.
        buffer[0] = Add(Add(s[0], K(Add(s[2], s[4]))), H(Add(s[3], s[6])));
        buffer[1] = Add(Add(s[1], K(Add(s[2], s[5]))), H(Add(s[3], s[7])));
    }
}

void LSRCConvChannels51Stereo::Read(sample_t* buffer, samplecount_t frames)
{
    if (!ReadInner(buffer, frames) ||
        !InnerHas(6, "lsrcSource.GetChannels() == 6", "LSRCConvChannels51Stereo::Read - Input sound source must have 6 channels",
                  buffer, frames))
        return;
    const sample_t* s = work.p;
    for (samplecount_t f = 0; f < frames; f++, s += 6, buffer += 2) {
        // As in the eight-channel mix but without channels 6 and 7: inputs of 1000 give 1000 + 500
        // + 1414 = 2914.
        buffer[0] = Add(Add(s[0], H(s[3])), K(Add(s[2], s[4])));
        buffer[1] = Add(Add(s[1], H(s[3])), K(Add(s[2], s[5])));
    }
}

// Quadraphonic (front left, front right, rear left, rear right): each side is the mean of its
// front and rear.
void LSRCConvChannelsQuadStereo::Read(sample_t* buffer, samplecount_t frames)
{
    if (!ReadInner(buffer, frames) ||
        !InnerHas(4, "lsrcSource.GetChannels() == 4", "LSRCConvChannelsQuadStereo::Read - Input sound source must have 4 channels",
                  buffer, frames))
        return;
    const sample_t* s = work.p;
    for (samplecount_t f = 0; f < frames; f++, s += 4, buffer += 2) {
        // Halving before adding means the sum cannot overflow; two samples of 3 give 1 + 1 = 2.
        buffer[0] = Add(H(s[0]), H(s[2]));
        buffer[1] = Add(H(s[1]), H(s[3]));
    }
}

void LSRCConvChannels71Mono::Read(sample_t* buffer, samplecount_t frames)
{
    if (!ReadInner(buffer, frames) ||
        !InnerHas(8, "lsrcSource.GetChannels() == 8", "LSRCConvChannels71Mono::Read - Input sound source must have 8 channels",
                  buffer, frames))
        return;
    const sample_t* s = work.p;
    for (samplecount_t f = 0; f < frames; f++, s += 8) {
        // Gives the mean of the two outputs of LSRCConvChannels71Stereo, apart from rounding.
        // Channel 2 is in both sides there, so it is kept out of the halved rest. With inputs of
        // 1000, rest is 5414 and the result 707 + 2707 = 3414.
        int32_t rest = Add(Add(Add(Add(s[0], s[1]), s[3]), K(Add(s[4], s[5]))), H(Add(s[6], s[7])));
        buffer[f] = Add(K(s[2]), H(rest));
    }
}

void LSRCConvChannels51Mono::Read(sample_t* buffer, samplecount_t frames)
{
    if (!ReadInner(buffer, frames) ||
        !InnerHas(6, "lsrcSource.GetChannels() == 6", "LSRCConvChannels51Mono::Read - Input sound source must have 6 channels",
                  buffer, frames))
        return;
    const sample_t* s = work.p;
    for (samplecount_t f = 0; f < frames; f++, s += 6) {
        // The mean of the two LSRCConvChannels51Stereo outputs, apart from rounding: inputs of
        // 1000 give 707 + 2207 = 2914. Keep the weights of the two in step.
        int32_t rest = Add(Add(Add(s[0], s[1]), s[3]), K(Add(s[4], s[5])));
        buffer[f] = Add(K(s[2]), H(rest));
    }
}

// Copies without mixing. Going from 2 to 4 channels repeats them as 0, 1, 0, 1; going from 3 to 2
// drops the third.
void LSRCConvChannelsN::Read(sample_t* buffer, samplecount_t frames)
{
    if (!ReadInner(buffer, frames))
        return;
    const int S = nInner, T = nChans;
    const sample_t* s = work.p;
    for (samplecount_t f = 0; f < frames; f++, s += S)
        for (int i = 0; i < T; i++)
            *buffer++ = s[i % S];
}

LSoundSource LSPConvChannels::OpenSource(LSoundSource& source)
{
    // The source comes back unwrapped when it is in error, when a count is 0 or when the counts
    // already agree.
    const chancount_t S = source.GetChannels(), T = targetChannels;
    if (source.Error() || S == 0 || T == 0 || S == T)
        return source;
    LSoundSourceBase* reader;
    if (T == 6)
        reader = S == 8 ? (LSoundSourceBase*)new LSRCConvChannels71To51(source, T) : new LSRCConvChannelsN(source, T);
    else if (T == 2) {
        switch (S) {
        case 1: reader = new LSRCConvMonoStereo(source, T); break;
        case 4: reader = new LSRCConvChannelsQuadStereo(source, T); break;
        case 6: reader = new LSRCConvChannels51Stereo(source, T); break;
        case 8: reader = new LSRCConvChannels71Stereo(source, T); break;
        // Counts without a mix of their own keep just their first two channels here, whereas the
        // mono default averages the whole frame.
        default: reader = new LSRCConvChannelsN(source, T); break;
        }
    } else if (T == 1) {
        switch (S) {
        case 8: reader = new LSRCConvChannels71Mono(source, T); break;
        case 6: reader = new LSRCConvChannels51Mono(source, T); break;
        case 2: reader = new LSRCConvStereoMono(source, T); break;
        default: reader = new LSRCConvChannelsNMono(source, T); break;
        }
    } else
        reader = new LSRCConvChannelsN(source, T);
    return LSoundSource(reader);
}

// Replaces Source in place. Channels are reduced before the rate conversion and added after it, so
// the costly filter runs on the smaller count: 6 to 2 mixes first, 1 to 2 copies last. A channel
// count of 0 leaves the channels alone.
void LSPConvertSourceRateChannels(int SampleRate, chancount_t Channels, LSoundSource& Source)
{
    if (Source.Error())
        return;
    if (Channels < Source.GetChannels() && Channels > 0)
        Source = LSPConvChannels(Channels).OpenSource(Source);
    LSPConvertRate rate(SampleRate, false);
    // Asks the converter for its rate because it replaces a SampleRate of 0 or less by 44100.
    if (rate.GetTargetRate() != Source.GetSampleRate())
        Source = rate.OpenSource(Source);
    // After a reduction above, the counts agree and this does nothing.
    if (Channels != Source.GetChannels() && Channels > 0)
        Source = LSPConvChannels(Channels).OpenSource(Source);
}
