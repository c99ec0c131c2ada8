// Layer III decoding (ISO/IEC 11172-3, and 13818-3 for the lower sampling frequencies, MPEG-2.5
// treated as MPEG-2): one frame's side information and main data become requantised,
// stereo-processed, alias-reduced spectra, then samples.
#include <cmath>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lmp3source.h"

namespace {

// The leaf of the next Huffman code in w (the bits from the read position on): its value in bits
// 0 to 7, its length in bits 8 to 12. Codes are at most 19 bits long.
inline uint32_t LookUpCode(const LMP3LookupTables::LHuffmanLookup* table, const uint32_t* second, uint32_t w)
{
    // The top 8 bits pick the first-level entry. For a longer code that entry holds an offset into
    // second in its low 16 bits and a count n of further bits above them; the shifts isolate those
    // n bits, so n = 3 adds 0 to 7 to the offset. n must be at least 1, as a 32-bit shift by 32 is
    // undefined.
    uint32_t e = table->First[w >> 24];
    if (e & LMP3LookupTables::kHuffmanSecond)
        e = second[(e & 0xFFFF) + ((w << 8) >> (32 - ((e >> 16) & 31)))];
    return e;
}

// The value with the sign bit set when sign has its top bit set.
inline float WithSign(float value, uint32_t sign)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    bits ^= sign;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// One big value: its escape bits, its power 4/3 and its sign.
inline float BigValue(unsigned v, int linbits, const float* power43, LMP3MainData& md)
{
    if (v == 0)
        return 0;
    // 15 is an escape only in tables with linbits; elsewhere it is the value itself. With 4
    // linbits reading 3, the index into power43 is 18. The sign bit follows the linbits, so the
    // order of the two reads matters.
    if (v == 15 && linbits)
        v += md.Read(linbits);
    return md.Read(1) ? -power43[v] : power43[v];
}

const int kKindLong = 0;
const int kKindShort = 1;
const int kKindMixed = 2;

int BlockKind(const LMP3SideInfo& si)
{
    return si.block_type == 2 ? (si.mixed_block_flag ? kKindMixed : kKindShort) : kKindLong;
}

} // namespace

void LMP3Source::BuildReorderMaps()
{
    for (int i = 0; i < 576; i++)
        ReorderMap[kKindLong][i] = ReorderMap[kKindShort][i] = ReorderMap[kKindMixed][i] = (uint16_t)i;
    // Short blocks come band by band, window after window: value j of window k of a band goes
    // to the band's start + 3j + k.
    const uint16_t* s = sfb_start_short[iBandRow];
    int i = 0;
    for (int b = 0; b < 13; b++) {
        const int width = (s[b + 1] - s[b]) / 3;
        for (int k = 0; k < 3; k++) {
            for (int j = 0; j < width; j++) {
                if (i >= 576) {
                    LDebug::Log("LMP3Source::LMP3Source ReorderMap i >= 576", false);
                    return;
                }
                const int target = s[b] + 3 * j + k;
                LASSERTTEXT(target < 576, "sbs < 576");
                ReorderMap[kKindShort][i] = (uint16_t)(target < 576 ? target : 575);
                // Mixed blocks: the long part as it is, then the short map.
                if (i >= s[3])
                    ReorderMap[kKindMixed][i] = ReorderMap[kKindShort][i];
                i++;
            }
        }
    }
}

// Decodes one frame into out, which needs room for 576 values per granule and channel, 2304 for a
// stereo MPEG-1 frame. With a null out the frame is only read: its main data is still loaded,
// since later frames may reach back into it, but the overlap and the synthesis filter do not
// advance.
bool LMP3Source::DecodeFrame(mp3output_t* out)
{
    LMP3SharedData* d = pSharedData.get();
    if (!ReadFrameAndDecode(d, out != nullptr)) {
        LDebug::Log("ReadFrameAndDecode return false", false);
        return false;
    }
    if (!out)
        return true;
    const int granules = d->hdr.GetVersion() == 0 ? 2 : 1;
    const int channels = bStereo ? 2 : 1;
    for (int gr = 0; gr < granules; gr++) {
        for (int ch = 0; ch < channels; ch++) {
            // Alias reduction works on the spectrum and so must come before the transform.
            // Granules go in time order because each transform leaves its second half in the
            // overlap for the next one.
            AliasReduction(d->si[ch][gr], d->spectrum[gr][ch], d);
            IMDCTSynthesize(d->si[ch][gr], d->spectrum[gr][ch], SubbandBlock);
        }
        for (int t = 0; t < 18; t++) {
            Synth.Synthesize(SubbandBlock[t][0], out, bStereo);
            out += 32 * channels;
        }
    }
    return true;
}

bool LMP3Source::ReadFrameAndDecode(LMP3SharedData* pData, bool bSpectra)
{
    pData->iHeadersDecoded = 0;
    while (true) {
        if (!DecodeHeader(pData))
            return false;
        pData->iHeadersDecoded++;
        if (DecodeSideInformation(pData))
            break;
        // Passed over; its main data stays buffered as reservoir when it was read.
        LTRACEF("DecodeSideInformation failed, file position is now %lld, current frame is %lld, and we have decoded "
                "%d headers",
                (long long)ReadFile.Tell(), (long long)iFrameCurrent, (int)pData->iHeadersDecoded);
    }
    const mp3fileposition_t at = ReadFile.Tell();
    if (at > pData->uFrameEnd) {
        LTRACEF("MP3 header said frame end would be at %llu, but it was actually at %llu (%llu later)",
                (unsigned long long)pData->uFrameEnd, (unsigned long long)at,
                (unsigned long long)(at - pData->uFrameEnd));
        pData->uFrameEnd = at;
    } else if (at < pData->uFrameEnd) {
        LTRACEF("MP3 header said frame end would be at %llu, but it was actually at %llu (%llu shorter)",
                (unsigned long long)pData->uFrameEnd, (unsigned long long)at,
                (unsigned long long)(pData->uFrameEnd - at));
        LDebug::Log("MP3 frame is incomplete, and it will be discarded", false);
        return false;
    }
    if (!bSpectra)
        return true;

    const LMP3Header& h = pData->hdr;
    const int granules = h.GetVersion() == 0 ? 2 : 1;
    const int channels = h.mode == 3 ? 1 : 2;
    // Bit offset of the current granule and channel in the main data. It advances by
    // part2_3_length, not by what the decoder consumed, because padding may follow the last code:
    // with lengths 1200 and 900 the second channel starts at 1200 and the next granule at 2100.
    uint32_t start = 0;
    for (int gr = 0; gr < granules; gr++) {
        for (int ch = 0; ch < channels; ch++) {
            LMP3SideInfo& si = pData->si[ch][gr];
            pData->MainData.uBitPosition = start;
            // The order is fixed: the scale factors precede the codes in the bits, and
            // RequantizeSpectrum needs the count of nonzero lines that DecodeHuffmanData stores.
            DecodeScaleFactors(si, pData->scalefac[ch], pData);
            DecodeHuffmanData(si, pData->spectrum[gr][ch], start + (uint32_t)si.part2_3_length, pData);
            RequantizeSpectrum(si, pData->spectrum[gr][ch], pData->scalefac[ch], pData);
            start += (uint32_t)si.part2_3_length;
        }
        if (channels == 2 && h.mode == 1)
            JointStereoProcessing(pData->si[1][gr], pData->spectrum[gr], pData->scalefac[1], pData);
    }
    return true;
}

bool LMP3Source::DecodeSideInformation(LMP3SharedData* pData)
{
    const LMP3Header& h = pData->hdr;
    const bool mpeg1 = h.GetVersion() == 0;
    const bool mono = h.mode == 3;
    const int channels = mono ? 1 : 2;
    const int length = h.GetSideInfoLength();
    LMP3SIBitStream bits;
    if (ReadFile.Read(bits.Bytes, (size_t)length) < (size_t)length)
        return false;

    // How many bytes before this frame its main data begins, in the reservoir left by earlier
    // frames.
    const int mainDataBegin = (int)bits.Read(mpeg1 ? 9 : 8);
    bits.Read(mpeg1 ? (mono ? 5 : 3) : (mono ? 1 : 2));
    for (int ch = 0; ch < channels; ch++) {
        for (int band = 0; band < 4; band++) {
            pData->si[ch][0].scfsi[band] = 0;
            pData->si[ch][1].scfsi[band] = mpeg1 ? (int32_t)bits.Read(1) : 0;
        }
    }
    for (int gr = 0; gr < (mpeg1 ? 2 : 1); gr++) {
        for (int ch = 0; ch < channels; ch++) {
            LMP3SideInfo& si = pData->si[ch][gr];
            si.granule = gr;
            si.channel = ch;
            DecodeSingleSideInformation(bits, pData, si);
        }
    }
    // What remains after the 4 header bytes, the CRC and the side information: a 417-byte stereo
    // MPEG-1 frame without CRC leaves 417 - 0 - 32 - 4 = 381 bytes.
    const int mainDataLength = h.GetFrameLength() - (h.HasCRC() ? 2 : 0) - length - 4;
    return pData->MainData.Load(ReadFile, (int16_t)mainDataBegin, (int16_t)mainDataLength,
                                pData->pPrevMainData->MainData);
}

// Reads one granule's fields for one channel in stream order, so no read may be moved or left out.
// The caller must have filled scfsi first, as short blocks clear it here.
void LMP3Source::DecodeSingleSideInformation(LMP3SIBitStream& bits, LMP3SharedData* pData, LMP3SideInfo& si)
{
    const LMP3Header& h = pData->hdr;
    const bool mpeg1 = h.GetVersion() == 0;
    si.part2_3_length = (int32_t)bits.Read(12);
    si.big_values = (int32_t)bits.Read(9);
    si.global_gain = (int32_t)bits.Read(8);
    si.intensity_scale = 2;
    if (mpeg1) {
        si.scalefac_compress = (int32_t)bits.Read(4);
    } else {
        const int32_t compress = (int32_t)bits.Read(9);
        // The right channel of an intensity-coded frame gives up the lowest bit of its 9-bit
        // field: 201 becomes scalefac_compress 100 and intensity_scale 1.
        if (si.channel == 1 && h.mode == 1 && (h.mode_extension & 1)) {
            si.scalefac_compress = compress >> 1;
            si.intensity_scale = compress & 1;
        } else {
            si.scalefac_compress = compress;
        }
    }
    if (bits.Read(1)) {
        si.block_type = (int32_t)bits.Read(2);
        si.mixed_block_flag = (int32_t)bits.Read(1);
        si.table_select[0] = (int32_t)bits.Read(5);
        si.table_select[1] = (int32_t)bits.Read(5);
        si.table_select[2] = 0;
        // Stored times 4 to add directly to the scale factor exponent in RequantizeSpectrum: a
        // field of 3 becomes 12.
        for (int w = 0; w < 3; w++)
            si.subblock_gain[w] = (int32_t)bits.Read(3) * 4;
        // These counts are not sent with window switching. Region 1 then starts at long band 8 and
        // region 2 at 7 + 13 + 2 = 22, the end of the spectrum, so two tables suffice. For block
        // type 2 DecodeHuffmanData uses its own bounds.
        si.region0_count = 7;
        si.region1_count = 13;
        if (si.block_type == 2)
            memset(si.scfsi, 0, sizeof(si.scfsi));
    } else {
        si.block_type = 0;
        si.mixed_block_flag = 0;
        for (int r = 0; r < 3; r++)
            si.table_select[r] = (int32_t)bits.Read(5);
        memset(si.subblock_gain, 0, sizeof(si.subblock_gain));
        si.region0_count = (int32_t)bits.Read(4);
        si.region1_count = (int32_t)bits.Read(3);
    }
    // The lower versions send no preflag; it follows from the range of scalefac_compress. The
    // intensity-coded right channel, halved to 255 at most, has none.
    si.preflag = mpeg1 ? (int32_t)bits.Read(1) : (si.scalefac_compress >= 500 ? 1 : 0);
    si.scalefac_scale = (int32_t)bits.Read(1);
    si.count1table_select = (int32_t)bits.Read(1);
}

// Reads the scale factors as up to four runs of bands, each with its own bit length.
// scalefac_compress gives the lengths in slen, and row with the block kind gives the run sizes
// from sfb_nr_table. The lower versions pack the lengths as mixed-radix digits whose ranges depend
// on where the value falls.
void LMP3Source::DecodeScaleFactors(LMP3SideInfo& si, int32_t* scalefac, LMP3SharedData* pData)
{
    const bool mpeg1 = pData->hdr.GetVersion() == 0;
    const int kind = BlockKind(si);
    int slen[4] = {};
    int row;
    if (mpeg1) {
        LASSERTTEXT(si.scalefac_compress < 16, "si.scalefac_compress < 16");
        const int c = si.scalefac_compress & 15;
        slen[0] = slen[1] = slen1_table[c];
        slen[2] = slen[3] = slen2_table[c];
        row = 6;
    } else if (si.intensity_scale != 2) {
        const int x = si.scalefac_compress;
        if (x < 180) {
            slen[0] = x / 36;
            slen[1] = (x % 36) / 6;
            slen[2] = x % 6;
            row = 3;
        } else if (x < 244) {
            slen[0] = (x - 180) / 16;
            slen[1] = ((x - 180) % 16) / 4;
            slen[2] = (x - 180) % 4;
            row = 4;
        } else {
            slen[0] = (x - 244) / 3;
            slen[1] = (x - 244) % 3;
            row = 5;
        }
    } else {
        const int x = si.scalefac_compress;
        // 250 gives the lengths 15 / 5 = 3, 15 % 5 = 0, 10 / 4 = 2 and 250 % 4 = 2.
        if (x < 400) {
            slen[0] = (x / 16) / 5;
            slen[1] = (x / 16) % 5;
            slen[2] = (x % 16) / 4;
            slen[3] = x % 4;
            row = 0;
        } else if (x < 500) {
            slen[0] = ((x - 400) / 4) / 5;
            slen[1] = ((x - 400) / 4) % 5;
            slen[2] = (x - 400) % 4;
            row = 1;
        } else {
            slen[0] = (x - 500) / 3;
            slen[1] = (x - 500) % 3;
            row = 2;
        }
    }
    LMP3MainData& md = pData->MainData;
    int at = 0;
    for (int part = 0; part < 4; part++) {
        const int n = sfb_nr_table[row][kind][part];
        // scalefac is kept per channel, not per granule, so skipping a run leaves what the first
        // granule wrote. Granules must therefore be decoded in order.
        if (mpeg1 && si.scfsi[part]) {
            // Granule 0's values stay.
            at += n;
            continue;
        }
        for (int i = 0; i < n; i++)
            scalefac[at++] = (int32_t)md.Read(slen[part]);
    }
    // The highest band has no scale factor in the stream but is still requantised: a long block
    // reads 21 values and entry 21 must be 0, a short one reads 36 and needs entries 36 to 38, one
    // per window.
    scalefac[at] = scalefac[at + 1] = scalefac[at + 2] = 0;
}

// Decodes pairs of large values, then quadruples of small ones, into xr through the reorder map,
// and fills the rest with zeros. The values are already raised to the power 4/3 and signed.
// uBitPosition must stand at the first code, which is where DecodeScaleFactors leaves it.
void LMP3Source::DecodeHuffmanData(LMP3SideInfo& si, float* xr, uint32_t endBit, LMP3SharedData* pData)
{
    const LMP3Header& h = pData->hdr;
    int32_t& nonZero = pData->iNonZero[si.granule & 1][si.channel & 1];
    if (h.GetVersion() > 2 || h.GetSamplingFrequency() > 2) {
        LDebug::Log("LMP3Source::DecodeHuffmanData: invalid mp3 header.", false);
        memset(xr, 0, 576 * sizeof(float));
        nonZero = 0;
        return;
    }
    const int row = h.GetVersion() * 3 + h.GetSamplingFrequency();
    const int kind = BlockKind(si);
    const uint16_t* map = ReorderMap[kind];
    const float* power43 = pTables->Power43.get();
    LMP3MainData& md = pData->MainData;

    int region1, region2;
    if (si.block_type == 2) {
        region1 = sfb_start_short[row][3];
        region2 = 576;
    } else {
        LASSERTTEXT(si.region0_count < 22, "si.region0_count < 22");
        region1 = sfb_start_long[row][si.region0_count + 1];
        region2 = sfb_start_long[row][si.region0_count + si.region1_count + 2];
    }
    int bigValues = si.big_values * 2;
    if (bigValues > 576) {
        LDebug::Log("LMP3Source::DecodeHuffmanData (si.big_values << 1) > 576", false);
        bigValues = 576;
    }

    // The trees are read through their lookup tables: a 32-bit window holds a code (at most 19
    // bits) and its two sign bits.
    const uint32_t* second = pTables->HuffmanSecond.get();
    uint32_t pos = md.uBitPosition;
    int i = 0;
    for (int region = 0; region < 3; region++) {
        int end = region == 0 ? region1 : region == 1 ? region2 : 576;
        end = end < bigValues ? end : bigValues;
        const int table = si.table_select[region];
        LASSERTTEXT(table < 32, "table_select < 32");
        const LMP3LookupTables::LHuffmanLookup* lookup = pTables->HuffmanByTable[table & 31];
        const int linbits = linbits_table[table & 31];
        for (; i < end; i += 2) {
            uint32_t w = md.Peek32(pos);
            const uint32_t e = LookUpCode(lookup, second, w);
            const uint32_t length = (e >> 8) & 31;
            const unsigned x = (e >> 4) & 15, y = e & 15;
            pos += length;
            float fx, fy;
            if (linbits && (x == 15 || y == 15)) {
                // Linbits may not fit in the window, so this path reads through md; the local
                // position is handed over and taken back.
                md.uBitPosition = pos;
                fx = BigValue(x, linbits, power43, md);
                fy = BigValue(y, linbits, power43, md);
                pos = md.uBitPosition;
            } else {
                // Signs without branches (they are as good as random): a nonzero value takes
                // the next bit as its sign.
                w <<= length;
                const uint32_t nx = x != 0, ny = y != 0;
                // 0u - nx is all ones for a nonzero x, else 0. With x = 3, y = 0 and a next bit of
                // 1, x turns negative, w and pos move by one bit and y takes none.
                const uint32_t sx = w & (0u - nx) & 0x80000000u;
                w <<= nx;
                const uint32_t sy = w & (0u - ny) & 0x80000000u;
                pos += nx + ny;
                fx = WithSign(power43[x], sx);
                fy = WithSign(power43[y], sy);
            }
            xr[map[i]] = fx;
            xr[map[i + 1]] = fy;
        }
    }

    // Quadruples of -1, 0 and +1 until the granule's bits are used; none passes line 575.
    const LMP3LookupTables::LHuffmanLookup* quad = pTables->HuffmanByTable[si.count1table_select ? 33 : 32];
    static const char* const kGuards[4] = {"Map[l] < 576", "Map[l + 1] < 576", "Map[l + 2] < 576",
                                           "Map[l + 3] < 576"};
    // i = 572 is the last start that fits, filling 572 to 575.
    while (pos < endBit && i < 573) {
        uint32_t w = md.Peek32(pos);
        const uint32_t e = LookUpCode(quad, second, w);
        const uint32_t length = (e >> 8) & 31;
        w <<= length;
        pos += length;
        for (int k = 0; k < 4; k++) {
            const uint32_t present = (e >> (3 - k)) & 1;
            // 0x3F800000 is 1.0f. The sign goes on top, and the mask turns an absent value into 0;
            // 1 to the power 4/3 is 1, so no table is needed.
            const uint32_t bits = (0x3F800000u | (w & 0x80000000u)) & (0u - present);
            w <<= present;
            pos += present;
            float v;
            memcpy(&v, &bits, sizeof(v));
            LASSERTTEXT(map[i + k] < 576, kGuards[k]);
            xr[map[i + k]] = v;
        }
        i += 4;
    }
    md.uBitPosition = pos;
    // A quadruple that ends past the granule's bits was never written: drop it.
    if (md.uBitPosition > endBit && i > 4)
        i -= 4;
    nonZero = i;
    for (int k = i; k < 576; k++)
        xr[map[k]] = 0;
    if (kind != kKindLong)
        nonZero = 576;
}

// Scales each line by the channel's gain and its band's scale factor; DecodeHuffmanData has done
// the power 4/3 and the sign.
void LMP3Source::RequantizeSpectrum(LMP3SideInfo& si, float* xr, const int32_t* scalefac, LMP3SharedData* pData)
{
    const LMP3Header& h = pData->hdr;
    if (h.GetVersion() > 2 || h.GetSamplingFrequency() > 2) {
        if (h.GetVersion() > 2)
            LDebug::Log("pData->hdr.GetVersion() < 3", false);
        if (h.GetSamplingFrequency() > 2)
            LDebug::Log("pData->hdr.GetSamplingFrequency() < 3", false);
        return;
    }
    const int row = h.GetVersion() * 3 + h.GetSamplingFrequency();
    LASSERTTEXT(si.global_gain < 256, "si.global_gain < 256");
    const float gain = pTables->GlobalGain[si.global_gain & 255];
    const float* powers = pTables->ScaleFactorPowers.get();
    const int multiplier = 1 + si.scalefac_scale;
    const int bound = pData->iNonZero[si.granule & 1][si.channel & 1];
    // Exponents above 64 use entry 64, so the table needs 65 entries; n must not be negative.
    auto power = [powers](int n) { return powers[n < 64 ? n : 64]; };

    const uint16_t* longBands = sfb_start_long[row];
    const int longCount = si.block_type != 2 ? 22 : si.mixed_block_flag ? (h.GetVersion() == 0 ? 8 : 6) : 0;
    for (int b = 0; b < longCount; b++) {
        if (longBands[b] >= bound)
            break;
        const float f = gain * power(multiplier * (scalefac[b] + (si.preflag ? pretab[b] : 0)));
        for (int l = longBands[b]; l < longBands[b + 1]; l++)
            xr[l] *= f;
    }
    if (si.block_type != 2)
        return;
    // Short bands: each window's lines are every third line of the interleaved band.
    const uint16_t* shortBands = sfb_start_short[row];
    const int first = si.mixed_block_flag ? 3 : 0;
    for (int b = first; b < 13; b++) {
        const int start = shortBands[b];
        const int width = (shortBands[b + 1] - start) / 3;
        // Scale factors lie band by band with the three windows together. In a mixed MPEG-1 block
        // they follow 8 long ones, so band 4, window 2 is 8 + 3 + 2 = 13; in a pure short block it
        // is 14.
        const int index = si.mixed_block_flag ? longCount + (b - 3) * 3 : b * 3;
        for (int w = 0; w < 3; w++) {
            const float f = gain * power(si.subblock_gain[w] + multiplier * scalefac[index + w]);
            for (int j = 0; j < width; j++)
                xr[start + 3 * j + w] *= f;
        }
    }
}

void LMP3Source::JointStereoProcessing(LMP3SideInfo& siRight, float (*xr)[576], const int32_t* scalefacRight,
                                       LMP3SharedData* pData)
{
    const LMP3Header& h = pData->hdr;
    const int extension = h.mode_extension;
    if (h.mode != 1 || extension == 0)
        return;
    const int gr = siRight.granule & 1;
    float* L = xr[0];
    float* R = xr[1];
    const double half = std::sqrt(0.5);
    auto midSide = [&](int l) {
        const double m = L[l], s = R[l];
        L[l] = (float)((m + s) * half);
        R[l] = (float)((m - s) * half);
    };
    // Either output may be nonzero wherever either input was, so both channels take the larger
    // count.
    const int bound = pData->iNonZero[gr][0] > pData->iNonZero[gr][1] ? pData->iNonZero[gr][0] : pData->iNonZero[gr][1];
    pData->iNonZero[gr][0] = pData->iNonZero[gr][1] = bound;
    if (extension == 2) {
        for (int l = 0; l < 576; l++)
            midSide(l);
        return;
    }

    // Intensity stereo: the position of each line, 7 where the line is not intensity-coded. The
    // region starts at the band after the right channel's highest nonzero line.
    const bool mpeg1 = h.GetVersion() == 0;
    const int row = h.GetVersion() * 3 + h.GetSamplingFrequency();
    LASSERTTEXT(siRight.intensity_scale < 3, "si.intensity_scale < 3");
    const int kRow = siRight.intensity_scale < 3 && siRight.intensity_scale >= 0 ? siRight.intensity_scale : 2;
    // MPEG-1 positions run from 0 to 6. The lower versions allow up to 31, with 7 still meaning
    // not intensity-coded.
    auto position = [mpeg1](int32_t sf) -> uint8_t {
        if (mpeg1 && sf >= 7)
            return 7;
        return (uint8_t)(sf < 0 ? 7 : sf > 31 ? 31 : sf);
    };
    uint8_t pos[576];
    memset(pos, 7, sizeof(pos));
    const uint16_t* longBands = sfb_start_long[row];
    auto longRegion = [&](int bands, int lastBand) {
        // lastBand: the band that takes the position of the one below it (none when -1).
        int start = 0;
        // Searches down for the highest band with a nonzero right line. If there is none, start
        // stays 0 and the whole range can be intensity-coded.
        for (int b = bands - 1; b >= 0 && start == 0; b--)
            for (int l = longBands[b]; l < longBands[b + 1]; l++)
                if (R[l] != 0) {
                    start = b + 1;
                    break;
                }
        uint8_t p = 7;
        // The last band has no scale factor of its own. If the region starts at band 20, band 21
        // repeats its position; if it starts at 21, there is nothing to repeat and it stays 7.
        for (int b = start; b < bands; b++) {
            if (b != lastBand)
                p = position(scalefacRight[b]);
            else if (b == start)
                p = 7;
            memset(pos + longBands[b], p, (size_t)(longBands[b + 1] - longBands[b]));
        }
    };
    if (siRight.block_type != 2) {
        longRegion(22, 21);
    } else {
        const uint16_t* shortBands = sfb_start_short[row];
        const bool mixed = siRight.mixed_block_flag != 0;
        const int longCount = mixed ? (mpeg1 ? 8 : 6) : 0;
        const int first = mixed ? 3 : 0;
        int highestStart = first;
        for (int w = 0; w < 3; w++) {
            int start = first;
            for (int b = 12; b >= first && start == first; b--) {
                const int width = (shortBands[b + 1] - shortBands[b]) / 3;
                for (int j = 0; j < width; j++)
                    if (R[shortBands[b] + 3 * j + w] != 0) {
                        start = b + 1;
                        break;
                    }
            }
            highestStart = start > highestStart ? start : highestStart;
            uint8_t p = 7;
            for (int b = start; b < 13; b++) {
                const int index = mixed ? longCount + (b - 3) * 3 + w : b * 3 + w;
                if (b != 12)
                    p = position(scalefacRight[index]);
                else if (b == start)
                    p = 7;
                const int width = (shortBands[b + 1] - shortBands[b]) / 3;
                for (int j = 0; j < width; j++)
                    pos[shortBands[b] + 3 * j + w] = p;
            }
        }
        // The long bands join the region only when no window has a nonzero short line on the
        // right; otherwise they lie below it.
        if (mixed && highestStart <= 3)
            longRegion(longCount, -1);
    }

    const float* kl = Kl[kRow];
    const float* kr = Kr[kRow];
    for (int l = 0; l < 576; l++) {
        const uint8_t p = pos[l];
        if (p != 7) {
            const float v = L[l];
            R[l] = v * kr[p];
            L[l] = v * kl[p];
        } else if (extension == 3) {
            midSide(l);
        }
    }
    pData->iNonZero[gr][0] = pData->iNonZero[gr][1] = 576;
}

void LMP3Source::AliasReduction(LMP3SideInfo& si, float* xr, LMP3SharedData* pData)
{
    int subbands = 32;
    if (si.block_type == 2) {
        if (!si.mixed_block_flag)
            return;
        // Mixed blocks have long lines only below short band 3: a start of 36 gives 2 subbands and
        // one boundary, sb = 1.
        subbands = sfb_start_short[iBandRow][3] / 18;
    }
    // Boundaries between two silent subbands change nothing.
    const int nonZero = pData->iNonZero[si.granule & 1][si.channel & 1];
    // Rounded up: 40 lines make 3 subbands. Boundary 3 is still included, since the butterflies
    // carry lines of subband 2 into subband 3.
    const int active = (nonZero + 17) / 18;
    const float* cs = pTables->AliasCs;
    const float* ca = pTables->AliasCa;
    for (int sb = 1; sb < subbands && sb <= active; sb++) {
        // lo runs down from the boundary and hi up: for sb = 1 the pairs are 17 and 18, 16 and 19,
        // and so on to 10 and 25.
        float* lo = xr + 18 * sb - 1;
        float* hi = xr + 18 * sb;
        for (int i = 0; i < 8; i++) {
            const float a = lo[-i], b = hi[i];
            lo[-i] = a * cs[i] - b * ca[i];
            hi[i] = b * cs[i] + a * ca[i];
        }
    }
}
