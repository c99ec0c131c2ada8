#include "kitbase/snd/lmp3lookuptables.h"

#include <cmath>

#include "kitbase/snd/lmp3polyphasesynth.h"

LMP3LookupTables& GetMp3LookUpTable()
{
    static LMP3LookupTables tables;
    tables.InitTables();
    return tables;
}

void LMP3LookupTables::InitTables()
{
    // The first caller builds; the others wait for it and see the finished tables.
    std::call_once(once, [this] { Build(); });
}

void LMP3LookupTables::Build()
{
    const double pi = M_PI;

    SynthesisMatrix = std::make_unique<float[]>(64 * 32);
    for (int i = 0; i < 64; i++)
        for (int k = 0; k < 32; k++)
            SynthesisMatrix[i * 32 + k] = (float)(std::cos((16 + i) * (2 * k + 1) * pi / 64) * LMP3_OUTPUT_SCALE);

    GlobalGain = std::make_unique<float[]>(256);
    for (int g = 0; g < 256; g++)
        GlobalGain[g] = (float)std::exp(-(210 - g) * std::log(2.0) / 4);

    ScaleFactorPowers = std::make_unique<float[]>(65);
    for (int n = 0; n <= 64; n++)
        ScaleFactorPowers[n] = (float)std::pow(2.0, -n / 2.0);

    Power43 = std::make_unique<float[]>(kPower43Entries);
    Power43[0] = 0;
    for (int n = 1; n < kPower43Entries; n++)
        Power43[n] = (float)std::exp(std::log((double)n) * 4 / 3);

    WindowScaled = std::make_unique<float[]>(512);
    for (int i = 0; i < 512; i++)
        WindowScaled[i] = (float)((double)LMP3PolyphaseSynth::D[i] * LMP3_OUTPUT_SCALE);

    // The factors of each halving of the 32-point transform, 1 / (2 cos((2k + 1)pi / 2n)), for
    // n = 32, 16, 8, 4, 2 in turn.
    Dct32Factors = std::make_unique<float[]>(31);
    int at = 0;
    for (int n = 32; n >= 2; n /= 2)
        for (int k = 0; k < n / 2; k++)
            Dct32Factors[at++] = (float)(1 / (2 * std::cos((2 * k + 1) * pi / (2 * n))));

    Dct4Matrix = std::make_unique<float[]>(18 * kDct4Stride);
    for (int k = 0; k < 18; k++)
        for (int j = 0; j < kDct4Stride; j++)
            Dct4Matrix[k * kDct4Stride + j] = j < 18 ? (float)std::cos(pi / 72 * (2 * j + 1) * (2 * k + 1)) : 0.0f;

    ImdctWindows = std::make_unique<float[]>(4 * 36);
    for (int i = 0; i < 36; i++) {
        double normal = std::sin(pi / 36 * (i + 0.5));
        double start = i < 18 ? normal : i < 24 ? 1 : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5)) : 0;
        double stop = i < 6 ? 0 : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5)) : i < 18 ? 1 : normal;
        double shortWindow = i < 12 ? std::sin(pi / 12 * (i + 0.5)) : 0;
        ImdctWindows[0 * 36 + i] = (float)normal;
        ImdctWindows[1 * 36 + i] = (float)start;
        ImdctWindows[2 * 36 + i] = (float)shortWindow;
        ImdctWindows[3 * 36 + i] = (float)stop;
    }

    ImdctShort = std::make_unique<float[]>(6 * 12);
    for (int k = 0; k < 6; k++)
        for (int i = 0; i < 12; i++)
            ImdctShort[k * 12 + i] =
                (float)(std::sin(pi / 12 * (i + 0.5)) * std::cos(pi / 24 * (2 * i + 7) * (2 * k + 1)));

    static const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; i++) {
        AliasCs[i] = (float)(1 / std::sqrt(1 + c[i] * c[i]));
        AliasCa[i] = (float)(c[i] / std::sqrt(1 + c[i] * c[i]));
    }

    bBuilt.store(true, std::memory_order_release);
}
