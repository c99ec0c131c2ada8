/*
 * Picks the local maxima of a row of magnitudes by their level against the largest one, and turns
 * wrapped phases into a continuous run. Both compare neighbouring elements and check the array
 * sizes before touching an element. On sizes that do not fit, the peak search reports a count of
 * zero and the unwrapping writes nothing.
 */
#include "kitbase/snd/signalproc.h"

#include <cmath>

void FindPeaks(LArray<double>& magnitudes, int32_t n, LArray<int>& peaks, int& count, LdB<signed char> threshold)
{
    LArray<double> scratch(n > 0 ? (size_t)n : 0);
    FindPeaks(magnitudes, n, peaks, count, threshold, scratch);
}

void FindPeaks(LArray<double>& magnitudes, int32_t n, LArray<int>& peaks, int& count, LdB<signed char> threshold,
               LArray<double>& scratch)
{
    int found = 0;
    if (n < 3 || (size_t)n > magnitudes.DebugArraySize || (size_t)n > scratch.DebugArraySize) {
        LASSERT(n < 3, "n <= magnitudes and scratch size");
        count = 0;
        return;
    }
    const double* mag = magnitudes.p;
    double* diff = scratch.p;
    double max = mag[0];
    diff[0] = 0;
    for (int32_t i = 1; i < n; i++) {
        diff[i] = mag[i] - mag[i - 1];
        if (mag[i] > max)
            max = mag[i];
    }
    const int limit = threshold.Get();
    for (int32_t j = 1; j <= n - 2; j++) {
        // A flat top two bins wide counts once, at its last bin: 1, 3, 3, 2 gives differences 2,
        // 0, -1 and the peak 2.
        if (!(diff[j + 1] < 0 && (diff[j] > 0 || (diff[j] == 0 && diff[j - 1] > 0))))
            continue;
        // The level is read from the bin after the candidate.
        double v = 20.0 * std::log10(mag[j + 1] / max);
        int level;
        if (std::isnan(v))
            level = -127;
        else {
            v = v > 0 ? v + 0.5 : v - 0.5;
            level = v >= 127 ? 127 : v <= -127 ? -127 : (int)v;
        }
        if (level > limit) {
            if ((size_t)found >= peaks.DebugArraySize) {
                LASSERT((size_t)found < peaks.DebugArraySize, "count < peaks size");
                break;
            }
            peaks.p[found++] = j;
        }
    }
    count = found;
}

void UnwrapPhase(LArray<double>& in, LArray<double>& out, int32_t n)
{
    LASSERT(n >= 1, "n >= 1");
    if (n < 1 || (size_t)n > in.DebugArraySize || (size_t)n > out.DebugArraySize)
        return;
    const double pi = 3.141592653589793, twoPi = 6.283185307179586;
    double offset = 0;
    for (int32_t i = 1; i < n; i++) {
        out.p[i - 1] = in.p[i - 1] + offset;
        // The jump is measured on the input, so in and out must be different arrays. From 3.0 to
        // -3.0 the step is -6.0, the offset grows by 2 pi and the output continues at about 3.28.
        double d = in.p[i] - in.p[i - 1];
        if (d > pi)
            offset -= twoPi;
        else if (d < -pi)
            offset += twoPi;
    }
    out.p[n - 1] = in.p[n - 1] + offset;
}
