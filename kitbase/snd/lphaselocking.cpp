// The vocoder's per-frame phase processing: instantaneous frequencies, regions around peaks,
// peak tracking from frame to frame, scaled phase locking, and the transient rule.
#include <cmath>

#include "kitbase/snd/lphasevoc.h"
#include "kitbase/snd/signalproc.h"

namespace {
const double kPi = 3.141592653589793;
const double kTwoPi = 6.283185307179586;
// Compared with a centre of gravity given as a fraction of the frame, so an energy centre beyond
// 70% of the frame counts as an attack.
const double kTransient = 0.7;
} // namespace

// Radians per input frame of bin k, from its phase advance over one analysis step since the
// reference bin's phase in the previous frame.
double LSRCPhaseVoc::Frequency(int k, int reference, const Chan& c) const
{
    const double Ha = (double)analysisStep;
    double omega = kTwoPi * (double)k / (double)(2 * halfFrame);
    double d = phases.p[k] - c.previousPhases.p[reference] - omega * Ha;
    // Wraps the deviation d to within half a turn of 0. fmod keeps the sign of its dividend, so a
    // negative remainder needs pi added where a positive one needs it taken away: d = 3.5 leaves
    // 0.358 and gives -2.783, d = -4 leaves -0.858 and gives 2.283, each one full turn from d.
    double w = std::fmod(d + kPi, kTwoPi);
    double e = w >= 0 ? w - kPi : w + kPi;
    return e / Ha + omega;
}

// Splits the bins between neighbouring peaks by frequency, not by distance in bins. Walking up
// from the lower peak, the boundary moves on while a bin's frequency is nearer the lower peak's,
// and the first bin that isn't nearer opens the upper region. With peaks at 10 and 14, bin 11
// nearer to 10 and bin 12 a tie, starts becomes 12. Peaks must come in ascending order.
void LSRCPhaseVoc::FindRegionStarts(const double* f, const int* peakBins, int count, int half, int* starts)
{
    starts[0] = 1;
    for (int i = 0; i + 1 < count; i++) {
        int lower = peakBins[i], upper = peakBins[i + 1];
        for (int j = lower + 1; j < upper; j++) {
            if (std::fabs(f[j] - f[upper]) > std::fabs(f[j] - f[lower]))
                starts[i + 1] = j + 1;
            else {
                // Ties and not-a-number go to the upper region.
                starts[i + 1] = j;
                break;
            }
        }
    }
    // Closes the last region, so region r always runs from starts[r] up to but not including
    // starts[r + 1]; with one peak it is 1 to half - 1.
    starts[count > 1 ? count : 1] = half;
}

void LSRCPhaseVoc::FindRegions(uint8_t q)
{
    const Chan& c = channels.p[q];
    const int half = (int)halfFrame;
    for (int k = 0; k < half; k++)
        instantaneousFrequencies.p[k] = Frequency(k, k, c);
    FindRegionStarts(instantaneousFrequencies.p, peaks.p, peakCount, half, regionStarts.p);
    // Bin 0 belongs to no region and keeps -1, as do all bins when there are no peaks; the peak
    // tracking tests for this value.
    for (int k = 0; k < half; k++)
        arRegionFreqBins.p[k] = -1;
    for (int r = 0; r < peakCount; r++)
        for (int k = regionStarts.p[r]; k < regionStarts.p[r + 1]; k++)
            arRegionFreqBins.p[k] = r;
    if (peakCount > 0)
        for (int i = 1; i < half; i++)
            LASSERT(arRegionFreqBins.p[i] != -1, "arRegionFreqBins[i] != -1");
}

// Used for a frame without peaks: each bin advances its own synthesis phase by its own frequency
// over one output step, with no tie to its neighbours. Bin 0 is left as the transform gave it.
void LSRCPhaseVoc::HorizontalPhaseLocking(LFFTFrame* frame, uint8_t q)
{
    Chan& c = channels.p[q];
    const double Hs = (double)sFrameStep;
    for (int k = 1; k < (int)halfFrame; k++) {
        double f = Frequency(k, k, c);
        double phi = c.synthesisPhases.p[k] + Hs * f;
        frame->real.p[k] = magnitudes.p[k] * std::cos(phi);
        frame->imaginary.p[k] = magnitudes.p[k] * std::sin(phi);
        c.synthesisPhases.p[k] = phi;
        c.previousPhases.p[k] = phases.p[k];
    }
}

void LSRCPhaseVoc::ScaledVerticalPhaseLocking(LFFTFrame* frame, const sample_t* analysisFrame, uint8_t q)
{
    // Must run before the loop below, which overwrites the frame's spectrum that the centres of
    // gravity are computed from.
    FindCOG(frame, analysisFrame, q);
    Chan& c = channels.p[q];
    const int half = (int)halfFrame;
    if (c.bFirstFrame) {
        // Nothing to track from: each peak continues itself.
        for (int r = 0; r < peakCount; r++)
            c.previousPeaks.p[r] = peaks.p[r];
        for (int k = 0; k < half; k++)
            c.previousRegions.p[k] = arRegionFreqBins.p[k];
        c.bFirstFrame = false;
    }
    // Beta scales phase differences further down, and a leftover jump of 2 pi times a fractional
    // beta would no longer be a whole turn.
    UnwrapPhase(phases, unwrappedPhases, half);
    const double Hs = (double)sFrameStep;
    const double beta = GetBeta();
    for (int r = 0; r < peakCount; r++) {
        const int p = peaks.p[r];
        const int previousRegion = c.previousRegions.p[p];
        // The peak continues the one whose region covered its bin in the previous frame, so a
        // partial gliding from bin 40 to 41 keeps its phase history. A bin that had no region
        // continues itself.
        const int o = previousRegion >= 0 ? c.previousPeaks.p[previousRegion] : p;
        const double fp = Frequency(p, o, c);
        const double phiPeak = c.synthesisPhases.p[o] + Hs * fp;
        const double cog = centresOfGravity.p[r];
        const bool bTransient = cog > kTransient;
        if (bTransient)
            c.transient.p[p] = true;
        const int start = regionStarts.p[r], end = regionStarts.p[r + 1];
        for (int k = start; k < end; k++) {
            double phi, m;
            if (bTransient) {
                // An attack arriving: carry the previous partials on instead of smearing it.
                phi = c.synthesisPhases.p[k] + Hs * c.previousFrequencies.p[k];
                // Last frame's magnitudes go with the phases carried on from it. The attack's own
                // magnitudes are stored below and become the previous ones for the next frame.
                m = c.previousMagnitudes.p[k];
            } else {
                // At the peak itself the difference is 0 and phi is phiPeak; the other bins keep
                // their measured phase relation to it, scaled by beta.
                phi = beta * (unwrappedPhases.p[k] - unwrappedPhases.p[p]) + phiPeak;
                m = magnitudes.p[k];
            }
            frame->real.p[k] = m * std::cos(phi);
            frame->imaginary.p[k] = m * std::sin(phi);
            c.synthesisPhases.p[k] = phi;
            c.previousPhases.p[k] = phases.p[k];
            c.previousFrequencies.p[k] = fp;
            c.previousMagnitudes.p[k] = magnitudes.p[k];
        }
        // A region without energy has a not-a-number centre: it is no transient, but mustn't end
        // one either. After the reset, equal input and output steps would give a peak its measured
        // phase again, give or take whole turns.
        if (!bTransient && !std::isnan(cog) && c.transient.p[o]) {
            // The attack has passed: the region starts again from zero phases next frame.
            for (int k = start; k < end; k++) {
                c.synthesisPhases.p[k] = 0;
                c.previousPhases.p[k] = 0;
            }
            c.transient.p[o] = false;
        }
    }
    // Replaced only after the loop, since each region still looks up the old peaks and regions.
    for (int r = 0; r < peakCount; r++)
        c.previousPeaks.p[r] = peaks.p[r];
    for (int k = 0; k < half; k++)
        c.previousRegions.p[k] = arRegionFreqBins.p[k];
}

// Finds where in the frame each region's energy lies in time. The second window is the first
// multiplied by the sample index, so a single click at sample 800 of 1024 makes the second
// spectrum 800 times the first, and the quotient is 800 / 1024 = 0.78.
void LSRCPhaseVoc::FindCOG(LFFTFrame* frame, const sample_t* analysisFrame, uint8_t q)
{
    const int64_t N = 2 * halfFrame;
    cogFrame.LoadRealSamples(analysisFrame, (size_t)N, timeWeightedWindow, nChans, q);
    // Both spectra need the same rotation: leaving it out here would flip the sign of every odd
    // bin's product.
    Rotate(cogFrame.real.p);
    fft.DoFFTNoOpt(cogFrame.real.p, cogFrame.imaginary.p);
    const double* re = frame->real.p;
    const double* im = frame->imaginary.p;
    const double* reT = cogFrame.real.p;
    const double* imT = cogFrame.imaginary.p;
    for (int r = 0; r < peakCount; r++) {
        double num = 0, den = 0;
        for (int k = regionStarts.p[r]; k < regionStarts.p[r + 1]; k++) {
            num += re[k] * reT[k] + im[k] * imT[k];
            den += re[k] * re[k] + im[k] * im[k];
        }
        // A region of zero magnitude gives 0 / 0, not a number, which the caller tests for.
        centresOfGravity.p[r] = num / (den * (double)N);
    }
}
