#pragma once
// Playing faster or slower without changing the pitch. LSPPhaseVoc holds a speed ratio (output
// time = input time / ratio; negative plays backwards) and opens the source that does it: the
// phase vocoder for ratios up to 8, the granular speed change above. The vocoder analyses
// overlapping FFT frames of the input one analysis step apart, gives each frame's bins phases
// that continue the previous output frame one frame step later (phase locking around spectral
// peaks, with a rule for transients), and cross-fades the resynthesised frames.
//
// Every array is allocated at construction; Read, NextBuffer and Restart allocate nothing.

#include <cmath>
#include <cstdint>

#include "kitbase/gen/larray.h"
#include "kitbase/snd/fft.h"
#include "kitbase/snd/lsoundprocess.h"

class LSPPhaseVoc {
public:
    double ratio = 1.0;
    bool bScaledPositions = false;

    LSoundSource OpenSource(LSoundSource& input);
};

class LSRCPhaseVoc : public LSoundProcessBase {
public:
    // One channel's frames and the phase history carried from frame to frame.
    struct Chan {
        LFFTFrame frameA;
        LFFTFrame frameB;
        double* previousOutput = nullptr;
        double* currentOutput = nullptr;
        LArray<double> previousPhases;
        LArray<double> synthesisPhases;
        LArray<int> previousPeaks;
        LArray<int> previousRegions;
        bool bFirstFrame = true;
        LArray<bool> transient;
        LArray<double> previousFrequencies;
        LArray<double> previousMagnitudes;
    };

    // Refuses (an error source that reads silence, with a trace) a ratio whose analysis step
    // rounds to 0 or exceeds the frame, and an input buffer that cannot be allocated.
    LSRCPhaseVoc(LSoundSource& source, double ratio, bool scaledPositions, int overlapExponent);

    void Read(sample_t* buffer, samplecount_t frames) override;
    sampleposition_t GetPositionSample() const override;
    sampleposition_t GetEndSample() const override;
    void Seek(sampleposition_t position) override;
    bool ControlMessage(int message, intptr_t* data) override;

    // Consumes one analysis step of input and synthesises the next frame of every channel.
    virtual void NextBuffer();

    int64_t GetFrameLength() const { return (int64_t)fft.GetFrameLengthSamples(); }
    int64_t GetFrameStep() const { return sFrameStep; }
    int64_t GetAnalysisStep() const { return analysisStep; }
    double GetGain() const { return 1.2 + 1.0 / std::sqrt(2.0 * (double)GetFrameLength() / (double)analysisStep); }
    double GetBeta() const { return ((double)sFrameStep / (double)analysisStep) / 3.0 + 0.6666666666666666; }
    const Chan& GetChannel(int q) const { return channels.p[q]; }
    int GetPeakCount() const { return peakCount; }
    const LArray<int>& GetRegionStarts() const { return regionStarts; }
    const LArray<double>& GetCentresOfGravity() const { return centresOfGravity; }

    // The region boundaries between neighbouring peaks from the bins' instantaneous frequencies:
    // the first bin at least as close to the upper peak as to the lower starts the upper region.
    static void FindRegionStarts(const double* frequencies, const int* peaks, int count, int halfFrame,
                                 int* starts);

protected:
    void Restart();
    void FindRegions(uint8_t q);
    void HorizontalPhaseLocking(LFFTFrame* frame, uint8_t q);
    void ScaledVerticalPhaseLocking(LFFTFrame* frame, const sample_t* analysisFrame, uint8_t q);
    void FindCOG(LFFTFrame* frame, const sample_t* analysisFrame, uint8_t q);

private:
    static size_t FrameLog2(samplerate_t rate);
    double Frequency(int k, int reference, const Chan& c) const;
    void ReadInput(int64_t frame, int64_t count);
    void Rotate(double* values) const;

    double ratio;
    bool bScaledPositions;
    LFFT fft;
    int64_t halfFrame;
    int64_t sFrameStep;
    int64_t analysisStep = 0;
    int64_t inputOffset = 0;
    int64_t inputCapacity = 0;
    LArray<sample_t> arInputBuffer;
    LArray<Chan> channels;
    int64_t outputPosition = 0;
    int64_t lookAhead = 0;
    bool bRestartPending = true;
    LHanningWindow analysisWindow;
    LArray<double> magnitudes;
    LArray<double> phases;
    LArray<int> regionStarts;
    LArray<double> instantaneousFrequencies;
    LArray<int> peaks;
    int peakCount = 0;
    LArray<int> arRegionFreqBins;
    LArray<double> unwrappedPhases;
    LArray<double> centresOfGravity;
    LFFTWindow timeWeightedWindow;
    // Scratch sized once: the peak finder's differences and the centre-of-gravity transform.
    LArray<double> peakScratch;
    LFFTFrame cogFrame;
};
