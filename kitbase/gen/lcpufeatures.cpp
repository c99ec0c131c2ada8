#include "kitbase/gen/lcpufeatures.h"

#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

bool gbLDigestCpuExtensions = true;

namespace {

LCpuFeatures AskProcessor()
{
    LCpuFeatures features;
#if defined(__x86_64__)
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return features;
    bool ssse3 = ecx & bit_SSSE3;
    bool sse41 = ecx & bit_SSE4_1;
    bool osxsave = ecx & bit_OSXSAVE;
    unsigned ebx7 = 0, ecx7, edx7;
    if (!__get_cpuid_count(7, 0, &eax, &ebx7, &ecx7, &edx7))
        return features;
    features.bShaExtensions = (ebx7 & bit_SHA) && ssse3 && sse41;
    // The 256-bit registers are usable only when the system saves them on a switch (XCR0 bits
    // 1 and 2: SSE and AVX state).
    bool ymmSaved = false;
    if (osxsave) {
        uint32_t xcr0Low, xcr0High;
        __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
        ymmSaved = (xcr0Low & 6) == 6;
    }
    // The rounds are compiled for BMI as well as BMI2 (andn may be chosen).
    features.bAvx2Bmi2 = ymmSaved && (ebx7 & bit_AVX2) && (ebx7 & bit_BMI) && (ebx7 & bit_BMI2);
    features.bAvx2Fma = ymmSaved && (ebx7 & bit_AVX2) && (ecx & bit_FMA);
#endif
    return features;
}

} // namespace

const LCpuFeatures& LCpuGetFeatures()
{
    static const LCpuFeatures features = AskProcessor();
    return features;
}
