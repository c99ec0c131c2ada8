/*
 * Reads a whole 2205-frame stereo test source through the peak limiter and checks the positions it
 * reports: 0 before the read, an end of 2205, and 2205 after it. The sample values in the buffer
 * aren't compared with anything.
 */
#include "kitbase/gen/lunittest.h"
#include "kitbase/snd/lpeaklimit.h"

class LUnitTestPeakLimiter : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "Peak Limiter"; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestPeakLimiter", 0);
        LSoundSource sawtooth(new LTestSourceBase(44100, 2, 2205, 2205));
        LSPPeakLimit limiter(0x1FFFFF);
        LSoundSource lssPeakLimit = limiter.OpenSource(sawtooth);
        LUTCHECK(p, lssPeakLimit.GetPositionSample() == 0);
        LUTCHECK(p, lssPeakLimit.GetEndSample() == 2205);
        static sample_t buffer[2205 * 2];
        lssPeakLimit.Read(buffer, 2205);
        if (lssPeakLimit.GetPositionSample() != 2205)
            p.SetErrorF("After reading 2205 samples, position is %lld!", (long long)lssPeakLimit.GetPositionSample());
    }
} gLUnitTestPeakLimiter;
