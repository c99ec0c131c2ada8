/*
 * Plays a five-second sine through the compressor with eight settings and checks that the level of
 * each block read matches the expected one.
 */
#include <cmath>

#include "kitbase/gen/lunittest.h"
#include "kitbase/snd/lcompressor.h"

class LUnitTestCompressor : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "Dynamic Range Compressor"; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestCompressor", 0);
        struct Case {
            int threshold;
            double ratio; // R:1; 1 means no compression
            int limit;
            double expected;
        } cases[] = {{-20, 4, -12, -12.0}, {-20, 2, -12, -12.0}, {0, 5, 0, 0.0},      {-40, 1, -20, -20.0},
                     {-20, 3, -15, -15.0}, {-30, 5, -20, -20.0}, {-30, 5, -24, -24.0}, {-30, 5, -27, -27.0}};
        LSoundSource sine(new LTestSourceSin(44100, 1, 410, 44100 * 5));
        static sample_t block[8192];
        for (const Case& c : cases) {
            LSPDRCSimple settings;
            settings.threshold = LdB<signed char>((signed char)c.threshold);
            settings.limit = LdB<signed char>((signed char)c.limit);
            settings.ratio = c.ratio == 1 ? 1.0 : LSPDRCSimple::RatioFromCompression(c.ratio);
            // Zero attack and decay lift the limits on gain change per block, so the output has no
            // slow approach to the expected level.
            settings.attack = LSoundTime(0);
            settings.decay = LSoundTime(0);
            LSoundSource lssCompressor = settings.OpenSource(sine);
            LUTCHECK(p, lssCompressor.GetPositionSample() == 0);
            LUTCHECK(p, lssCompressor.GetEndSample() == (44100 * 5));
            lssCompressor.Seek(0);
            for (samplecount_t left = lssCompressor.GetEndSample(); left > 0 && !p.IsToStop();) {
                // 220500 frames make 26 full blocks and a last one of 7508.
                samplecount_t n = left < 8192 ? left : 8192;
                lssCompressor.Read(block, n);
                uint32_t ms = GetBufferMeanSquare(block, n, 1);
                // The mean square is a power, hence the factor 10 instead of 20; silence is given
                // -127 to avoid the logarithm of 0.
                double level = ms ? 10.0 * std::log10(ms / 8388626.0) : -127.0;
                if (std::fabs(level - c.expected) > 0.01)
                    p.SetErrorF("Level mismatch %f, %f", c.expected, level);
                left -= n;
            }
            // The cases share one sine source, and the next one checks that its position starts at
            // 0.
            sine.Seek(0);
        }
    }
} gLUnitTestCompressor;
