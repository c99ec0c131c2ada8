#pragma once
// What the processor offers beyond the baseline the program is built for, asked once with the
// cpuid instruction (and, for the wide registers, whether the system saves them). The digests
// choose their rounds by it, the MP3 decoder its transforms.

struct LCpuFeatures {
    // The SHA extensions with SSSE3 and SSE4.1 (SHA-1 and SHA-256 rounds).
    bool bShaExtensions = false;
    // AVX2, BMI and BMI2 (SHA-512 rounds with rorx, a message schedule in 256-bit registers).
    bool bAvx2Bmi2 = false;
    // AVX2 and fused multiply-add (the MP3 decoder's transforms on eight floats at a time).
    bool bAvx2Fma = false;
};

// The features of the processor the program runs on (all false on other architectures).
const LCpuFeatures& LCpuGetFeatures();

// The digests use the processor's extensions when it has them and this is set; tests clear it
// to run the portable rounds.
extern bool gbLDigestCpuExtensions;
