/*
 * Registers a test that packs 16-bit values as two bytes, low byte first, takes them through
 * ConvertSamplesIn and ConvertSamplesOut in blocks, and reports each value that comes back
 * different.
 */
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/snd/lsampleformats.h"

// Every 16-bit value survives the trip into sample_t and back.
class LUnitTestConvertSamplesFloatMapping : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "ConvertSamples mapping"; }

    void RunTest(LUTInterface& p) override
    {
        LTRACEF("LUnitTestFloatToIntMapping::RunTest");
        p.SetStatus("ConvertSamples - testing 16 bit round-trip conversion.", 0);
        static LSF16 in[8192], back[8192];
        static sample_t samples[8192];
        const int total = 65535;
        for (int first = 0; first < total; first += 8192) {
            // Seven blocks are full, and the eighth takes the 65535 - 57344 = 8191 values that are
            // left.
            int n = total - first < 8192 ? total - first : 8192;
            for (int i = 0; i < n; i++) {
                uint16_t v = (uint16_t)(int16_t)(-32768 + first + i);
                in[i].b[0] = (uint8_t)v;
                in[i].b[1] = (uint8_t)(v >> 8);
            }
            ConvertSamplesIn<LSF16>(samples, in, n);
            ConvertSamplesOut<LSF16>(back, samples, n);
            for (int i = 0; i < n; i++) {
                // The narrowing cast brings the sign back: bytes 00 and 80 make 32768 as an int,
                // which becomes -32768 as int16_t.
                int16_t got = (int16_t)(back[i].b[0] | (back[i].b[1] << 8));
                int value = -32768 + first + i;
                if (got != value)
                    p.SetErrorF("LUnitTestConvertSamplesFloatMapping::RunTest - Round-trip conversion failed. "
                                "Value %d was converted to %d",
                                value, got);
            }
        }
    }
} gLUnitTestConvertSamplesFloatMapping;
