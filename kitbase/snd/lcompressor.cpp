/*
 * Implements a dynamic range compressor as a settings object, LSPDRCSimple, and the source it
 * opens, LSRCCompressorSimple. The settings can be edited by parameter index, filled from presets,
 * and saved to or loaded from SDF chunks. The source turns threshold, ratio and limit into a table
 * of gains by input level, one entry per decibel. While playing it holds two blocks, the one being
 * output and the one after it, so the gain can start to move before the level changes. Read
 * multiplies the current block by a sliding gain and calls ChangeBlock when the block is used up.
 */
#include "kitbase/snd/lcompressor.h"

#include <cmath>

#include "kitbase/gen/lstringprimitives.h"

namespace {

// Gains are fixed point with 24 fraction bits, so this is a gain of 1.0.
const int32_t kUnity = 1 << 24;

// Whole decibels held in range: capped at 127, -127 at or below -127.
signed char ClampDB(double d)
{
    if (d > 127)
        return 127;
    if (d <= -127)
        return -127;
    // The cast drops the fraction, so -3.7 becomes -3; callers that want rounding apply
    // RoundHalfAway first.
    return (signed char)d;
}

double RoundHalfAway(double v) { return v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5); }

int32_t Amplitude(int db) { return LdB<signed char>(ClampDB(db)).ToLinear(); }

// These ids are written into saved files, so changing a value makes existing files unreadable to
// LoadFromSDF.
enum : uint16_t {
    kChunkProcess = LSOUNDPROCESS_CHUNK_PROCESS,
    kChunkThreshold = 0x2000,
    kChunkRatio = 0x2001,
    kChunkAttack = 0x2002,
    kChunkLimit = 0x2003,
    kChunkThresholdFloat = 0x2004,
    kChunkLimitFloat = 0x2005,
    kChunkDecay = 0x2006,
};

} // namespace

// ---- The process

const char* const LSPDRCSimple::szCompressorPresets[SPCOMPRESSOR_PRESET_COUNT] = {"Nivel general de voz",
                                                                                   "Anuncio de TV / Radio"};
// The preset tables run in parallel by index. GetIndexInPreset repeats their numbers as literals,
// so a change here must be made there too.
const int LSPDRCSimple::iDBThreshold[SPCOMPRESSOR_PRESET_COUNT] = {-10, -6};
// The stored ratio is a gain factor per decibel above the threshold, so 1.0 means no compression.
const double LSPDRCSimple::dRatio[SPCOMPRESSOR_PRESET_COUNT] = {1.0, 1.0};
const int LSPDRCSimple::iAttachTime[SPCOMPRESSOR_PRESET_COUNT] = {100, 100};
const int LSPDRCSimple::iDBLimit[SPCOMPRESSOR_PRESET_COUNT] = {4, 3};

LSoundSource LSPDRCSimple::OpenSource(LSoundSource& input)
{
    // The input itself is returned when there is nothing to do. A ratio of 1.0 makes the gain
    // curve flat up to the limit, and -48 and 12 are the ends of the range offered by
    // GetParameterByIndex.
    if (bBypass || (threshold.Get() <= -48 && limit.Get() >= 12 && ratio == 1.0))
        return input;
    return LSoundSource(new LSRCCompressorSimple(input, threshold, ratio, (int32_t)attack.GetMilliseconds(),
                                                 (int32_t)decay.GetMilliseconds(), limit));
}

// The buffer must have room for LSTR characters.
char* LSPDRCSimple::GetName(char* out)
{
    tstrlcpy(out, "Compresor", LSTR);
    return out;
}

LSoundProcess* LSPDRCSimple::GetNewCopy() const
{
    LSPDRCSimple* copy = new LSPDRCSimple;
    copy->threshold = threshold;
    // The ratio goes to decibels and back. A ratio of exactly 1.0 survives this unchanged (log 0,
    // power 0), which the equality test in OpenSource relies on.
    copy->ratio = std::pow(10.0, (-20.0 * std::log10(ratio)) / -20.0);
    copy->attack = attack;
    copy->decay = decay;
    copy->limit = limit;
    return copy;
}

// The index order is threshold, ratio, attack, limit, decay, and must stay the same as in
// SetParameterByIndex.
void LSPDRCSimple::GetParameterByIndex(int index, LSoundProcessParameter* parameter)
{
    switch (index) {
    case 0:
    case 3:
        parameter->Init(LSOUNDPROCESSPARAMETER_DB, LdB<signed char>(-48), LdB<signed char>(12),
                        index == 0 ? "Umbral" : "Límite", "dB");
        parameter->SetCurrent(index == 0 ? threshold : limit);
        break;
    case 1: {
        parameter->Init(LSOUNDPROCESSPARAMETER_DOUBLE, 1.0, 5.0, "Relación", "");
        // The user sees decibels of gain reduction per decibel, the inverse of the formula in
        // SetParameterByIndex: a stored 0.794 shows as 2. A stored 1.0 gives 0 and is raised to 1
        // to fit the range.
        double r = -20.0 * std::log10(ratio);
        parameter->SetCurrent(r < 1 ? 1.0 : (r > 5 ? 5.0 : r));
        break;
    }
    case 2:
    case 4:
        parameter->Init(LSOUNDPROCESSPARAMETER_TIME, LSoundTime(1), LSoundTime(1000),
                        index == 2 ? "Tiempo de ataque" : "Tiempo de decaimiento", "ms");
        parameter->SetCurrent(index == 2 ? attack : decay);
        break;
    default: LDebug::Log("LSPCompressor::SetParameterByIndex - invalid parameter index", true); break;
    }
}

// The type behind value depends on the index: signed char for the two levels, double for the
// ratio, int32_t milliseconds for the two times. Passing another type makes the cast read the
// wrong bytes.
void LSPDRCSimple::SetParameterByIndex(int index, void* value)
{
    switch (index) {
    case 0: threshold = LdB<signed char>(*(const signed char*)value); break;
    case 1: ratio = std::pow(10.0, -*(const double*)value / 20.0); break;
    case 2: attack = LSoundTime(*(const int32_t*)value); break;
    case 3: limit = LdB<signed char>(*(const signed char*)value); break;
    case 4: decay = LSoundTime(*(const int32_t*)value); break;
    default: LDebug::Log("LSPCompressor::SetParameterByIndex - invalid parameter index", true); break;
    }
}

void LSPDRCSimple::GetPresetsName(int index, char* out)
{
    LASSERT(index < SPCOMPRESSOR_PRESET_COUNT, "index < SPCOMPRESSOR_PRESET_COUNT");
    // The assert covers the upper end; the test here also keeps a negative index from reading
    // outside the table.
    tstrlcpy(out, index >= 0 && index < SPCOMPRESSOR_PRESET_COUNT ? szCompressorPresets[index] : "", LSTR);
}

// Presets carry no decay time, so decay keeps its value; an index out of range changes nothing.
void LSPDRCSimple::SetPreset(int index)
{
    if (index < 0 || index >= SPCOMPRESSOR_PRESET_COUNT)
        return;
    threshold = LdB<signed char>(ClampDB(iDBThreshold[index]));
    ratio = dRatio[index];
    attack = LSoundTime(iAttachTime[index]);
    limit = LdB<signed char>(ClampDB(iDBLimit[index]));
}

int LSPDRCSimple::GetIndexInPreset()
{
    // The ratio is compared with a tolerance because saving as float and converting through
    // decibels can move it slightly. Decay is not part of the match.
    bool common = std::fabs(ratio - 1.0) <= 0.01 && attack.GetMilliseconds() == 100;
    if (common && threshold.Get() == -6 && limit.Get() == 3)
        return 1;
    if (common && threshold.Get() == -10 && limit.Get() == 4)
        return 0;
    return -1;
}

void LSPDRCSimple::SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const
{
    if (!writer.IsValid())
        return;
    // The base class state goes into a container of its own, which keeps its chunk ids apart from
    // the ones below.
    writer.StartContainer(kChunkProcess, nullptr, -1);
    LSoundProcess::SaveToSDF(writer);
    writer.EndContainer(kChunkProcess);
    // Levels are stored as linear integers, so loading has to go through FromLinear.
    writer.WriteInt(kChunkThreshold, threshold.ToLinear());
    writer.WriteFloat(kChunkRatio, (float)ratio);
    writer.WriteInt(kChunkAttack, (int32_t)attack.GetMilliseconds());
    writer.WriteInt(kChunkDecay, (int32_t)decay.GetMilliseconds());
    writer.WriteInt(kChunkLimit, limit.ToLinear());
}

// Chunks are recognised by id and may come in any order; a setting whose chunk is absent keeps its
// value, and unknown ids are skipped.
void LSPDRCSimple::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    for (; it.IsValid(); it.Next()) {
        LSDFReaderChunk<LInputStreamFile>& chunk = it.GetChunk();
        int32_t v = 0;
        float f = 0;
        switch (chunk.GetID()) {
        case kChunkProcess: {
            LSDFReaderChunkIterator<LInputStreamFile> inner(reader, chunk);
            LSoundProcess::LoadFromSDF(reader, inner);
            break;
        }
        case kChunkThreshold:
        case kChunkLimit: {
            bool ok = chunk.ReadInt(v);
            // A level that cannot be read becomes -127, the bottom of the range.
            LdB<signed char> db = ok ? LdB<signed char>::FromLinear(v) : LdB<signed char>(-127);
            (chunk.GetID() == kChunkThreshold ? threshold : limit) = db;
            break;
        }
        case kChunkRatio: ratio = chunk.ReadFloat(f) ? f : 0; break;
        case kChunkAttack: attack = LSoundTime(chunk.ReadInt(v) ? v : 0); break;
        case kChunkDecay: decay = LSoundTime(chunk.ReadInt(v) ? v : 0); break;
        case kChunkThresholdFloat:
            LDebug::Log("Found CHUNKID_SPCOMPRESSOR_THRES_FLOAT, but BUILD_SAMPLE_T_FLOAT is not being used!", true);
            chunk.Skip();
            break;
        case kChunkLimitFloat:
            LDebug::Log("Found CHUNKID_SPCOMPRESSOR_LIMIT_FLOAT, but BUILD_SAMPLE_T_FLOAT is not being used!", true);
            chunk.Skip();
            break;
        default: chunk.Skip(); break;
        }
    }
}

// Chunks are taken by position and their ids are not checked. If the chunks run out, the remaining
// settings keep their values, as does a setting whose chunk fails to read.
void LSPDRCSimple::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    // The older positional form: threshold, ratio, attack and limit in four chunks.
    int32_t v = 0;
    float f = 0;
    if (!it.IsValid())
        return;
    if (it->ReadInt(v))
        threshold = LdB<signed char>::FromLinear(v);
    if (!it.Next())
        return;
    if (it->ReadFloat(f))
        ratio = f;
    if (!it.Next())
        return;
    if (it->ReadInt(v))
        attack = LSoundTime(v);
    if (!it.Next())
        return;
    if (it->ReadInt(v))
        limit = LdB<signed char>::FromLinear(v);
    // Steps past the fourth chunk, so the caller goes on with whatever follows it.
    it.Next();
}

// ---- The source

LSRCCompressorSimple::LSRCCompressorSimple(LSoundSource& input, LdB<signed char> threshold, double ratio,
                                           int32_t attack, int32_t decay, LdB<signed char> limit)
    : LSoundProcessBase(input),
      sBlock(SampleRate / 50 < 4096 ? (SampleRate / 50 > 0 ? SampleRate / 50 : 1) : 4096),
      sIndex(sBlock),
      blockX(sBlock, nChans),
      blockY(sBlock, nChans),
      pX(&blockX),
      pY(&blockY),
      attackMs(attack),
      decayMs(decay)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, " ");
    // The table index is level + 128. Levels below the threshold get a constant boost of 1 /
    // ratio^d, which the ratio steps then use up, so the gain is back at 1.0 at the limit. With
    // threshold -20, limit -12 and ratio 0.8913, d is 8: the boost is about 2.51 (8 dB), and
    // inputs from -20 to -12 come out near -12.
    Peak = 0x3FFFFF;
    const int t = threshold.Get(), m = limit.Get();
    const int d = ClampDB(m - t);
    double g = kUnity / std::pow(ratio, d);
    int i = 0;
    for (; i <= t + 127 && i < 256; i++)
        gainCurve[i] = (int32_t)std::trunc(g);
    for (int level = t; level < m && i < 256; level++, i++) {
        gainCurve[i] = (int32_t)std::trunc(g);
        g *= ratio;
    }
    // Above the limit the gain drops by 1 dB (a factor of 0.8913) per decibel of input, so the
    // output stays level.
    for (; i < 256; i++) {
        gainCurve[i] = (int32_t)std::trunc(g);
        g *= 0.8913;
    }
}

signed char LSRCCompressorSimple::GainDB(LdB<signed char> level) const
{
    // A level of -128 maps to entry 0 and 127 to entry 255, so the signed char range fits the
    // table exactly.
    int32_t entry = gainCurve[level.Get() + 128];
    if (entry <= 0)
        return -127;
    return ClampDB(RoundHalfAway(20.0 * std::log10(entry / (double)kUnity)));
}

LdB<signed char> LSRCCompressorSimple::BlockLevel(const LSampleArray& block) const
{
    return LdB<signed char>::FromMeanSquare(GetBufferMeanSquare(block.p, sBlock, nChans));
}

// Makes the next block current, reads the one after it and sets the gain slope between them. pX is
// the block being output, pY the look-ahead.
void LSRCCompressorSimple::ChangeBlock()
{
    if (bFirstBlock) {
        sInput.Read(pX->p, sBlock);
        LdB<signed char> level = BlockLevel(*pX);
        signed char db = GainDB(level);
        // The first block starts at its own gain (a gain, not the output level it leads to).
        gain = blockStartGain = Amplitude(db);
        previousLevel = level;
        previousGain = LdB<signed char>(db);
        bFirstBlock = false;
    } else {
        // Swapping pointers reuses both buffers without copying; the old look-ahead, whose gain is
        // targetGain, becomes the current block.
        LSampleArray* x = pX;
        pX = pY;
        pY = x;
        blockStartGain = targetGain;
    }
    // Measured before the read moves the position. When less than a full block is left, its level
    // would not be that of a whole block, so the slope and target stay as they were.
    samplecount_t remaining = sInput.GetEndSample() - sInput.GetPositionSample();
    sInput.Read(pY->p, sBlock);
    if (remaining < sBlock) {
        sIndex = 0;
        return;
    }
    LdB<signed char> level = BlockLevel(*pY);
    float db = GainDB(level);
    if (level.Get() < previousLevel.Get()) {
        // Limits how fast the gain may rise: blocks last about 20 ms, so a decay of 100 allows 10
        // * 20 / 100 = 2 dB per block. Attack limits the fall in the same way, and a time of 0
        // removes the limit.
        if (decayMs != 0)
            db = std::min(db, (float)previousGain.Get() + 10.0f * (20.0f / (float)decayMs));
    } else if (attackMs != 0)
        db = std::max(db, (float)previousGain.Get() - 10.0f * (20.0f / (float)attackMs));
    signed char rounded = ClampDB(RoundHalfAway(db));
    previousLevel = level;
    previousGain = LdB<signed char>(rounded);
    targetGain = Amplitude(rounded);
    // A falling gain covers about four fifths of the way within one block: with 882 frames the
    // divisor is 882 + 220 = 1102. A rising gain aims at the midpoint over two blocks, so it moves
    // about a quarter of the way. The 64-bit sums avoid overflow.
    if (targetGain < gain)
        step = (int32_t)(((int64_t)targetGain - gain) / (sBlock + sBlock / 4));
    else
        step = (int32_t)((((int64_t)targetGain + blockStartGain) / 2 - gain) / (2 * sBlock));
    sIndex = 0;
}

void LSRCCompressorSimple::Read(sample_t* buffer, samplecount_t frames)
{
    if (ErrorCode != 0) {
        if (frames > 0)
            ClearAudioBuffer(buffer, frames, nChans);
        return;
    }
    while (frames > 0) {
        // After construction or Seek, sIndex equals sBlock, so n is 0 and ChangeBlock runs before
        // any sample is output.
        samplecount_t n = frames < sBlock - sIndex ? frames : sBlock - sIndex;
        const sample_t* in = pX->p + sIndex * nChans;
        for (samplecount_t f = 0; f < n; f++) {
            for (chancount_t c = 0; c < nChans; c++)
                *buffer++ = MultiplyQ24(*in++, gain);
            // The gain moves once per frame, after the channels of that frame have shared it.
            gain += step;
        }
        sIndex += n;
        frames -= n;
        if (sIndex >= sBlock)
            ChangeBlock();
    }
}

void LSRCCompressorSimple::Seek(sampleposition_t position)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, " - %lld", (long long)position);
    sInput.Seek(position);
    // Marks the current block as used up, so the next Read refills both blocks and takes a fresh
    // starting gain.
    sIndex = sBlock;
    bFirstBlock = true;
}

sampleposition_t LSRCCompressorSimple::GetPositionSample() const
{
    if (bFirstBlock)
        return sInput.GetPositionSample();
    // The input is two blocks ahead of the start of the current one. With blocks of 882 and 100
    // frames output, it stands at 1764 and the result is 1764 + 100 - 1764 = 100.
    return sInput.GetPositionSample() + sIndex - 2 * sBlock;
}

sampleposition_t LSRCCompressorSimple::GetEndSample() const
{
    // A streaming input must stay two blocks ahead of the output, so those frames are not offered
    // yet.
    return sInput.GetEndSample() - (sInput.IsStreaming() ? 2 * sBlock : 0);
}
