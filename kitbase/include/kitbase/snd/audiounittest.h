#pragma once
// Comparisons of audio for the self tests of decoders, encoders and converters: lengths in
// milliseconds, a loudness envelope that tolerates lossy coding and small time shifts, and
// sample-exact equality. Failures are reported through the job's SetError.

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/snd/lsoundsource.h"

class LAudioUnitTest {
public:
    static void CompareFiles(LProcessInterface& p, const char* name1, const char* name2, LSoundSource source1,
                             LSoundSource source2, bool bCompareLength, bool bCompareRMS, int lengthToleranceMs,
                             double rmsTolerance);
    static void CompareSourcesLossless(LProcessInterface& p, LSoundSource source1, LSoundSource source2);
};

// One mean square per 50 ms window of a one-channel source, from its start.
void GetMeanSquareArray(LProcessInterface& p, LSoundSource& source, LArray<int>& out, int windows);
// The mean difference of two normalised envelopes (RMS in units of full scale) after the best
// alignment within four windows either way.
double CompareMeanSquareArrays(LArray<int>& ms1, LArray<int>& ms2, int count);
