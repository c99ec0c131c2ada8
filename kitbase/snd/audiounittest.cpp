/*
 * Compares two sound sources and reports differences as error text on the process interface;
 * nothing is returned. CompareFiles is the tolerant way: it compares lengths in milliseconds,
 * converts both sources to one channel, has GetMeanSquareArray measure them window by window,
 * scales both arrays to the same peak and has CompareMeanSquareArrays compute the remaining error.
 * CompareSourcesLossless is the strict way and stops at the first sample that differs.
 */
#include "kitbase/snd/audiounittest.h"

#include <cmath>
#include <cstdio>

#include "kitbase/snd/lconvchannels.h"
#include "kitbase/snd/lsoundtime.h"

namespace {

int LengthMs(const LSoundSource& source)
{
    LSoundTime t;
    t.SetSamples(source.GetEndSample(), source.GetSampleRate());
    return (int)t.GetMilliseconds();
}

// Scales the values so that the largest becomes 65536: 100 and 50 become 65536 and 32768. Silence
// has no peak to divide by and is left as zeros.
void Normalise(LArray<int>& values, int count)
{
    int m = 0;
    for (int i = 0; i < count; i++)
        m = values.p[i] > m ? values.p[i] : m;
    if (m == 0)
        return;
    for (int i = 0; i < count; i++)
        values.p[i] = (int)((double)values.p[i] / m * 65536);
}

} // namespace

void GetMeanSquareArray(LProcessInterface& p, LSoundSource& source, LArray<int>& out, int windows)
{
    // A window is a twentieth of a second, 2205 samples at 44100 Hz, which matches the 50 ms that
    // CompareFiles counts by.
    const samplecount_t window = source.GetSampleRate() / 20;
    out.SetArrayCapacityLarge(windows > 0 ? (size_t)windows : 0);
    if (!out.IsValid()) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "%s %d", "Can't SetArrayCapacityLarge of size", windows);
        return;
    }
    // A stop, or a failed allocation below, ends the work early; windows not reached then read as
    // 0 instead of leftover memory.
    for (int i = 0; i < windows; i++)
        out.p[i] = 0;
    // Room for one channel only, so the source must be mono by now; CompareFiles sees to that.
    LSampleArray block(window < LS_MAXAUDBUF ? window : LS_MAXAUDBUF, 1);
    LArray<sample_t> whole;
    if (window > LS_MAXAUDBUF) {
        whole.SetArrayCapacityLarge((size_t)window);
        if (!whole.IsValid())
            return;
    }
    source.Seek(0);
    for (int i = 0; i < windows && !p.IsToStop(); i++) {
        sample_t* data = window > LS_MAXAUDBUF ? whole.p : block.p;
        // One read takes at most LS_MAXAUDBUF frames, so a longer window is put together from
        // several reads laid end to end.
        for (samplecount_t done = 0; done < window;) {
            samplecount_t n = window - done < LS_MAXAUDBUF ? window - done : LS_MAXAUDBUF;
            source.Read(data + done, n);
            done += n;
        }
        out.p[i] = (int)GetBufferMeanSquare(data, window, 1);
    }
}

// Tries shifts of -4 to 4 windows, so a small delay between the files is not counted as a
// difference. Leaving four windows out at each end keeps i + o inside the array: with 20 windows i
// runs from 4 to 15, which is the 12 terms of count - 8.
double CompareMeanSquareArrays(LArray<int>& ms1, LArray<int>& ms2, int count)
{
    if (count < 9)
        return 0.0 / (double)(count - 8);
    int best = 0;
    double bestSum = 2147483647.0;
    for (int o = -4; o <= 4; o++) {
        double sum = 0;
        for (int i = 4; i <= count - 5; i++)
            sum += std::fabs((double)ms1.p[i] - (double)ms2.p[i + o]);
        if (sum < bestSum) {
            bestSum = sum;
            best = o;
        }
    }
    double total = 0;
    // The root turns mean squares back into amplitudes on a scale of 0 to 1: 65536 gives 1 and
    // 16384 gives 0.5.
    for (int i = 4; i <= count - 5; i++)
        total += std::fabs(std::sqrt(ms1.p[i] / 65536.0) - std::sqrt(ms2.p[i + best] / 65536.0));
    return total / (count - 8);
}

void LAudioUnitTest::CompareFiles(LProcessInterface& p, const char* name1, const char* name2, LSoundSource source1,
                                  LSoundSource source2, bool bCompareLength, bool bCompareRMS, int lengthToleranceMs,
                                  double rmsTolerance)
{
    const int length1 = LengthMs(source1), length2 = LengthMs(source2);
    if (bCompareLength) {
        int difference = length1 > length2 ? length1 - length2 : length2 - length1;
        if (difference > lengthToleranceMs) {
            char text[780];
            snprintf(text, sizeof text,
                     "Length Comparison Failed for files: \n %s and \n %s. \n  Error greater than %d ms. \n  File1 "
                     "Length = %d.  File2 Length %d",
                     name1, name2, lengthToleranceMs, length1, length2);
            p.SetError(text);
        }
        // A length error alone does not end the comparison; p decides whether the mean squares are
        // still compared.
        if (p.IsToStop())
            return;
    }
    if (!bCompareRMS)
        return;
    source1 = LSPConvChannels(1).OpenSource(source1);
    source2 = LSPConvChannels(1).OpenSource(source2);
    const int common = length1 < length2 ? length1 : length2;
    // Only the stretch both files have is measured: 1990 ms gives 39 whole windows.
    const int n = common / 50;
    LArray<int> ms1, ms2;
    ms1.SetArrayCapacityLarge((size_t)(n > 0 ? n : 0));
    ms2.SetArrayCapacityLarge((size_t)(n > 0 ? n : 0));
    // GetMeanSquareArray only logs when it gets no memory, so the room is tested here, where it
    // can become an error.
    if (!ms1.IsValid() && n > 0) {
        p.SetErrorF("Condition [%s] failed at [%s:%i]", "arMS1.IsValid()", "kitbase/snd/audiounittest", __LINE__);
        return;
    }
    if (!ms2.IsValid() && n > 0) {
        p.SetErrorF("Condition [%s] failed at [%s:%i]", "arMS2.IsValid()", "kitbase/snd/audiounittest", __LINE__);
        return;
    }
    GetMeanSquareArray(p, source1, ms1, n);
    GetMeanSquareArray(p, source2, ms2, n);
    // With both peaks at 65536, a copy that is merely quieter compares as equal.
    if (common >= 50) {
        Normalise(ms1, n);
        Normalise(ms2, n);
    }
    double e = CompareMeanSquareArrays(ms1, ms2, n);
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "RMS Comparison Error: %5.2f", e);
    if (e > rmsTolerance)
        p.SetErrorF("RMS Comparison Failed for files: \n %s and \n %s. \n  Normalized RMS difference error is %5.2f \n "
                    "This is greater greater than the tolerance of %5.2f %% \n  ",
                    name1, name2, e, rmsTolerance);
}

// There is no seek here, and the reported sample number counts from 0, so both sources should be
// handed over at their start.
void LAudioUnitTest::CompareSourcesLossless(LProcessInterface& p, LSoundSource source1, LSoundSource source2)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, " ");
    const sampleposition_t end1 = source1.GetEndSample();
    samplecount_t remaining = end1;
    if (source2.GetEndSample() != end1)
        p.SetErrorF("Lossless comparison failed: sources have different lengths. lss1: %d lss2: %d", (int)end1,
                    (int)source2.GetEndSample());
    // The buffers are sized and paired by the channels of source1, so sources of another shape
    // cannot go on to the loop.
    if (source1.GetChannels() != source2.GetChannels() || source1.GetSampleRate() != source2.GetSampleRate()) {
        p.SetError("Lossless comparison failed. Supplied sources do not have the same rate/channel.");
        return;
    }
    const chancount_t ch = source1.GetChannels();
    LSampleArray a(LS_MAXAUDBUF, ch), b(LS_MAXAUDBUF, ch);
    while (remaining > 0 && !p.IsToStop()) {
        samplecount_t n = remaining < LS_MAXAUDBUF ? remaining : LS_MAXAUDBUF;
        source1.Read(a.p, n);
        source2.Read(b.p, n);
        // n counts frames and the buffers hold n * ch interleaved samples; i / ch turns an index
        // back into a frame, so index 7 in stereo is frame 3.
        for (samplecount_t i = 0; i < n * ch; i++) {
            if (a.p[i] != b.p[i]) {
                p.SetErrorF("Lossless comparison failed. A sample difference was found at sample number: %d",
                            (int)(end1 - remaining + i / ch));
                p.SetErrorF("Expected sample value: %d, but found value: %d", a.p[i], b.p[i]);
                return;
            }
        }
        remaining -= n;
    }
}
