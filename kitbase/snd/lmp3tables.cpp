// The constant tables of Layer III decoding, as ISO/IEC 11172-3 and 13818-3 define them, laid out
// for direct indexing. Rows of the band tables are version x 3 + sampling-frequency index.
#include "kitbase/snd/lmp3source.h"

const uint16_t LMP3Source::sfb_start_long[9][25] = {
    // MPEG-1 44,100 Hz
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576, 576, 576},
    // 48,000 Hz
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576, 576, 576},
    // 32,000 Hz
    {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576, 576, 576},
    // MPEG-2 22,050 Hz
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576, 576, 576},
    // 24,000 Hz
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576, 576, 576},
    // 16,000 Hz
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576, 576, 576},
    // MPEG-2.5 11,025 Hz (as 16,000 Hz)
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576, 576, 576},
    // 12,000 Hz (as 16,000 Hz)
    {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576, 576, 576},
    // 8,000 Hz
    {0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576, 576, 576},
};

const uint16_t LMP3Source::sfb_start_short[9][14] = {
    // MPEG-1 44,100 Hz
    {0, 12, 24, 36, 48, 66, 90, 120, 156, 198, 252, 318, 408, 576},
    // 48,000 Hz
    {0, 12, 24, 36, 48, 66, 84, 114, 150, 192, 240, 300, 378, 576},
    // 32,000 Hz
    {0, 12, 24, 36, 48, 66, 90, 126, 174, 234, 312, 414, 540, 576},
    // MPEG-2 22,050 Hz
    {0, 12, 24, 36, 54, 72, 96, 126, 168, 222, 300, 396, 522, 576},
    // 24,000 Hz
    {0, 12, 24, 36, 54, 78, 108, 144, 186, 240, 312, 408, 540, 576},
    // 16,000 Hz
    {0, 12, 24, 36, 54, 78, 108, 144, 186, 240, 312, 402, 522, 576},
    // MPEG-2.5 11,025 Hz (as 16,000 Hz)
    {0, 12, 24, 36, 54, 78, 108, 144, 186, 240, 312, 402, 522, 576},
    // 12,000 Hz (as 16,000 Hz)
    {0, 12, 24, 36, 54, 78, 108, 144, 186, 240, 312, 402, 522, 576},
    // 8,000 Hz
    {0, 24, 48, 72, 108, 156, 216, 288, 372, 480, 486, 492, 498, 576},
};

const uint8_t LMP3Source::slen1_table[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
const uint8_t LMP3Source::slen2_table[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

// [row][long, short, mixed][partition]: scale factors per partition. Rows 0 to 5 are the
// MPEG-2 partitions (0 to 2 by scalefac_compress, 3 to 5 for the intensity-stereo right
// channel); row 6 is the MPEG-1 layout as partitions.
const uint8_t LMP3Source::sfb_nr_table[7][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
    {{6, 5, 5, 5}, {9, 9, 6, 12}, {8, 9, 6, 12}},
};

const uint8_t LMP3Source::pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

const uint8_t LMP3Source::linbits_table[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0,  0,
                                               1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};

// Tables 4 and 14 do not exist; a stream that names them reads zeros.
const uint16_t* const LMP3Source::HuffmanCodeTableIndex[32] = {
    HuffmanCodeTable0,  HuffmanCodeTable1,  HuffmanCodeTable2,  HuffmanCodeTable3,  HuffmanCodeTable0,
    HuffmanCodeTable5,  HuffmanCodeTable6,  HuffmanCodeTable7,  HuffmanCodeTable8,  HuffmanCodeTable9,
    HuffmanCodeTable10, HuffmanCodeTable11, HuffmanCodeTable12, HuffmanCodeTable13, HuffmanCodeTable0,
    HuffmanCodeTable15, HuffmanCodeTable16, HuffmanCodeTable16, HuffmanCodeTable16, HuffmanCodeTable16,
    HuffmanCodeTable16, HuffmanCodeTable16, HuffmanCodeTable16, HuffmanCodeTable16, HuffmanCodeTable24,
    HuffmanCodeTable24, HuffmanCodeTable24, HuffmanCodeTable24, HuffmanCodeTable24, HuffmanCodeTable24,
    HuffmanCodeTable24, HuffmanCodeTable24,
};

// Intensity-stereo factors of the left and the right channel by position. Row 0: MPEG-2 with
// intensity_scale 0 (i0 = 2^-1/4); row 1: intensity_scale 1 (i0 = 2^-1/2); row 2: MPEG-1,
// is_ratio / (1 + is_ratio) and 1 / (1 + is_ratio) with is_ratio = tan(p pi / 12). MPEG-1 has
// no intensity position from 7 on (7 marks a band that is not intensity-coded; larger values
// only come from damaged data and are taken as 7), so those entries are never used.
const float LMP3Source::Kl[3][32] = {
    {1.0f, 0.840896415f, 1.0f, 0.707106781f, 1.0f, 0.594603558f, 1.0f, 0.5f, 1.0f, 0.420448208f, 1.0f, 0.353553391f,
     1.0f, 0.297301779f, 1.0f, 0.25f, 1.0f, 0.210224104f, 1.0f, 0.176776695f, 1.0f, 0.148650889f, 1.0f, 0.125f, 1.0f,
     0.105112052f, 1.0f, 0.0883883476f, 1.0f, 0.0743254447f, 1.0f, 0.0625f},
    {1.0f, 0.707106781f, 1.0f, 0.5f, 1.0f, 0.353553391f, 1.0f, 0.25f, 1.0f, 0.176776695f, 1.0f, 0.125f, 1.0f,
     0.0883883476f, 1.0f, 0.0625f, 1.0f, 0.0441941738f, 1.0f, 0.03125f, 1.0f, 0.0220970869f, 1.0f, 0.015625f, 1.0f,
     0.0110485435f, 1.0f, 0.0078125f, 1.0f, 0.00552427173f, 1.0f, 0.00390625f},
    {0.0f, 0.211324865f, 0.366025404f, 0.5f, 0.633974596f, 0.788675135f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
     0.0f},
};
const float LMP3Source::Kr[3][32] = {
    {1.0f, 1.0f, 0.840896415f, 1.0f, 0.707106781f, 1.0f, 0.594603558f, 1.0f, 0.5f, 1.0f, 0.420448208f, 1.0f,
     0.353553391f, 1.0f, 0.297301779f, 1.0f, 0.25f, 1.0f, 0.210224104f, 1.0f, 0.176776695f, 1.0f, 0.148650889f, 1.0f,
     0.125f, 1.0f, 0.105112052f, 1.0f, 0.0883883476f, 1.0f, 0.0743254447f, 1.0f},
    {1.0f, 1.0f, 0.707106781f, 1.0f, 0.5f, 1.0f, 0.353553391f, 1.0f, 0.25f, 1.0f, 0.176776695f, 1.0f, 0.125f, 1.0f,
     0.0883883476f, 1.0f, 0.0625f, 1.0f, 0.0441941738f, 1.0f, 0.03125f, 1.0f, 0.0220970869f, 1.0f, 0.015625f, 1.0f,
     0.0110485435f, 1.0f, 0.0078125f, 1.0f, 0.00552427173f, 1.0f},
    {1.0f, 0.788675135f, 0.633974596f, 0.5f, 0.366025404f, 0.211324865f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
     0.0f},
};
