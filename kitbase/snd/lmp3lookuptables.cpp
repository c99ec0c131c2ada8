#include "kitbase/snd/lmp3lookuptables.h"

#include <cmath>
#include <vector>

#include "kitbase/gen/lcpufeatures.h"
#include "kitbase/snd/lmp3polyphasesynth.h"
#include "kitbase/snd/lmp3source.h"

namespace {

struct Leaf {
    uint32_t code;
    int length;
    uint16_t value;
};

// The leaves of a tree with their codes, first bit first.
void CollectLeaves(const uint16_t* tree, int at, uint32_t code, int length, std::vector<Leaf>& leaves)
{
    const uint16_t e = tree[at];
    if (!(e & 0x8000)) {
        leaves.push_back({code, length, e});
        return;
    }
    CollectLeaves(tree, at + 1, code << 1, length + 1, leaves);
    CollectLeaves(tree, at + 1 - (int16_t)e, (code << 1) | 1, length + 1, leaves);
}

} // namespace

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

    Dct32Matrix = std::make_unique<float[]>(2 * 16 * 16);
    for (int k = 0; k < 16; k++)
        for (int p = 0; p < 16; p++) {
            Dct32Matrix[k * 16 + p] = (float)std::cos(2 * p * (2 * k + 1) * pi / 64);
            Dct32Matrix[256 + k * 16 + p] = (float)std::cos((2 * p + 1) * (2 * k + 1) * pi / 64);
        }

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

    BuildHuffmanLookups();
    bWideVectors = LCpuGetFeatures().bAvx2Fma;

    bBuilt.store(true, std::memory_order_release);
}

void LMP3LookupTables::BuildHuffmanLookups()
{
    // The distinct trees, and which table numbers use each.
    const uint16_t* trees[34];
    for (int t = 0; t < 32; t++)
        trees[t] = LMP3Source::HuffmanCodeTableIndex[t];
    trees[32] = LMP3Source::HuffmanCodeTableA;
    trees[33] = LMP3Source::HuffmanCodeTableB;
    std::vector<const uint16_t*> distinct;
    for (const uint16_t* tree : trees) {
        bool seen = false;
        for (const uint16_t* d : distinct)
            seen = seen || d == tree;
        if (!seen)
            distinct.push_back(tree);
    }
    HuffmanFirst = std::make_unique<LHuffmanLookup[]>(distinct.size());
    std::vector<uint32_t> second;
    for (size_t n = 0; n < distinct.size(); n++) {
        std::vector<Leaf> leaves;
        CollectLeaves(distinct[n], 0, 0, 0, leaves);
        uint32_t* first = HuffmanFirst[n].First;
        // Codes of 8 bits or fewer fill every first-level entry they begin.
        for (const Leaf& l : leaves)
            if (l.length <= 8)
                for (uint32_t i = 0; i < (1u << (8 - l.length)); i++)
                    first[(l.code << (8 - l.length)) | i] = l.value | ((uint32_t)l.length << 8);
        // Longer codes: one second table per 8-bit prefix, as deep as its longest code.
        for (uint32_t prefix = 0; prefix < 256; prefix++) {
            int deepest = 0;
            for (const Leaf& l : leaves)
                if (l.length > 8 && (l.code >> (l.length - 8)) == prefix && l.length - 8 > deepest)
                    deepest = l.length - 8;
            if (!deepest)
                continue;
            const uint32_t offset = (uint32_t)second.size();
            second.resize(second.size() + (1u << deepest), 0);
            for (const Leaf& l : leaves) {
                if (l.length <= 8 || (l.code >> (l.length - 8)) != prefix)
                    continue;
                const int rest = l.length - 8;
                const uint32_t low = l.code & ((1u << rest) - 1);
                for (uint32_t i = 0; i < (1u << (deepest - rest)); i++)
                    second[offset + ((low << (deepest - rest)) | i)] = l.value | ((uint32_t)l.length << 8);
            }
            first[prefix] = kHuffmanSecond | ((uint32_t)deepest << 16) | offset;
        }
        for (int t = 0; t < 34; t++)
            if (trees[t] == distinct[n])
                HuffmanByTable[t] = &HuffmanFirst[n];
    }
    HuffmanSecond = std::make_unique<uint32_t[]>(second.size());
    for (size_t i = 0; i < second.size(); i++)
        HuffmanSecond[i] = second[i];
}
