#pragma once
// The lookup tables every MP3 source shares: the synthesis matrix with the decoder's output scale
// (2^19 for a decoded amplitude of 1.0) folded in, the global gains, the scale-factor powers, the
// power 4/3 of every Huffman value, and the tables of the fast transforms.
//
// One instance for the program, built on first use and published only complete: players, the
// waveform scanner and the backup job open MP3 files on different threads, and every one of
// them may be the first.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// The decoder's output for a decoded amplitude of 1.0.
#define LMP3_OUTPUT_SCALE 524288.0

class LMP3LookupTables {
public:
    // Builds the tables unless they are built. Safe from any thread; every caller returns with
    // the tables complete.
    void InitTables();
    bool IsBuilt() const { return bBuilt.load(std::memory_order_acquire); }

    // N[i][k] = cos((16 + i)(2k + 1)pi / 64) x 2^19, i = 0..63, k = 0..31.
    std::unique_ptr<float[]> SynthesisMatrix;
    // Entry g = 2^((g - 210) / 4).
    std::unique_ptr<float[]> GlobalGain;
    // Entry n = 2^(-n / 2), n = 0..64.
    std::unique_ptr<float[]> ScaleFactorPowers;
    // Entry n = n^(4/3), n = 0..8206 (15 + 2^13 - 1, the largest Huffman value).
    std::unique_ptr<float[]> Power43;

    // The synthesis window D of the standard times 2^19, in the order the window sum reads it.
    std::unique_ptr<float[]> WindowScaled;
    // The 32-point cosine transform of the filter bank's matrixing folded in two: the even
    // outputs from the sums of mirrored inputs, [k][p] = cos(2p (2k + 1) pi / 64), then the odd
    // ones from their differences, [k][p] = cos((2p + 1)(2k + 1) pi / 64); k, p = 0..15.
    std::unique_ptr<float[]> Dct32Matrix;
    // The 18-point type-IV cosine transform the long blocks are built on: [18 lines][24], the
    // last six columns zero (rows of whole vectors).
    std::unique_ptr<float[]> Dct4Matrix;
    // The windows of block types 0 to 3 over 36 samples (type 2: the short window, 12 samples).
    std::unique_ptr<float[]> ImdctWindows;
    // The short-block transform with its window folded in: [6 lines][12 windowed samples].
    std::unique_ptr<float[]> ImdctShort;
    // The alias-reduction butterflies' cs and ca.
    float AliasCs[8] = {};
    float AliasCa[8] = {};

    // The Huffman trees as lookup tables, one per distinct tree, indexed by the next 8 bits. An
    // entry is a leaf (its value in bits 0 to 7, its code length in bits 8 to 12) or, with the
    // top bit set, the offset of a second table in HuffmanSecond (bits 0 to 15) indexed by the
    // following bits (their count in bits 16 to 20), whose entries are leaves.
    struct LHuffmanLookup {
        uint32_t First[256];
    };
    static constexpr uint32_t kHuffmanSecond = 0x80000000u;
    // Big-value tables by table number (0 to 31), then count1 tables A and B (32 and 33).
    const LHuffmanLookup* HuffmanByTable[34] = {};
    std::unique_ptr<LHuffmanLookup[]> HuffmanFirst;
    std::unique_ptr<uint32_t[]> HuffmanSecond;

    static constexpr int kPower43Entries = 8207;
    static constexpr int kDct4Stride = 24;

    // The transforms run on eight floats at a time with fused multiply-add, when the processor
    // has them (tests clear it to run the four-float ones).
    bool bWideVectors = false;

private:
    std::once_flag once;
    std::atomic<bool> bBuilt{false};

    void Build();
    void BuildHuffmanLookups();
};

// The program's one instance; its tables are built when this returns.
LMP3LookupTables& GetMp3LookUpTable();
