#pragma once
// Functions on spectra: the peaks of a magnitude spectrum and the unwrapping of phases.

#include <cstdint>

#include "kitbase/gen/larray.h"
#include "kitbase/snd/ldb.h"

// The local maxima of the first n magnitudes whose level (taken from the bin after the peak,
// relative to the largest magnitude) is above the threshold. peaks is sized by the caller (fewer
// than n/2 peaks occur). This form allocates its scratch array per call.
void FindPeaks(LArray<double>& magnitudes, int32_t n, LArray<int>& peaks, int& count, LdB<signed char> threshold);
// The same with the caller's scratch array of at least n elements, for callers that may not
// allocate.
void FindPeaks(LArray<double>& magnitudes, int32_t n, LArray<int>& peaks, int& count, LdB<signed char> threshold,
               LArray<double>& scratch);

// Removes the 2π jumps from a sequence of phases in radians; n is at least 1.
void UnwrapPhase(LArray<double>& in, LArray<double>& out, int32_t n);
