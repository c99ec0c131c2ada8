// Saving and restoring cut lists. Little-endian throughout; the record has no header of its own.
//
//   list:     rate (int32), channels (uint8), track (uint8), segment count (uint32; read back as
//             int32, 0 or less meaning none), then the segments.
//   restore:  item number (uint16, 0xFFFF silence), length (int64), gain (int32, Q24), start (int64).
//   share:    the item's ".aud" path or "LSOUND_CACHEITEM_SILENCE" as a length-prefixed text (one
//             byte below 255, else 0xFF and a uint32), then length, gain and start.

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lcutlistaudio.h"

namespace {

void Put16(uint8_t* b, uint16_t v)
{
    b[0] = (uint8_t)v;
    b[1] = (uint8_t)(v >> 8);
}
void Put32(uint8_t* b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[i] = (uint8_t)(v >> (8 * i));
}
void Put64(uint8_t* b, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        b[i] = (uint8_t)(v >> (8 * i));
}
uint32_t Get32(const uint8_t* b)
{
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}
uint64_t Get64(const uint8_t* b) { return (uint64_t)Get32(b) | (uint64_t)Get32(b + 4) << 32; }

// Reads size bytes; false when the file ends (or fails) first.
bool ReadWhole(LReadFileRef& file, void* data, size_t size)
{
    if (!file.IsValid())
        return false;
    uint8_t* p = (uint8_t*)data;
    while (size > 0) {
        size_t n = file.Read(p, size);
        if (n == 0)
            return false;
        p += n;
        size -= n;
    }
    return true;
}

// A length-prefixed text into an LSTR buffer: at most LSTR - 1 bytes are kept and the rest of the
// text is skipped. length receives the length the file gave (0 when none could be read).
void ReadText(LReadFileRef& file, char* out, uint32_t& length)
{
    out[0] = 0;
    length = 0;
    uint8_t first;
    if (!ReadWhole(file, &first, 1))
        return;
    length = first;
    if (first == 0xFF) {
        uint8_t le[4];
        if (!ReadWhole(file, le, 4)) {
            length = 0;
            return;
        }
        length = Get32(le);
    }
    const size_t kept = length < LSTR - 1 ? length : LSTR - 1;
    size_t got = 0;
    while (got < kept) {
        size_t n = file.Read(out + got, kept - got);
        if (n == 0)
            break;
        got += n;
    }
    out[got] = 0;
    if (got < length)
        file.SeekOffset64((int64_t)(length - got));
}

} // namespace

// ---- LCutListSegment

bool LCutListSegment::SaveForRestore(LWriteFileRef file, bool share) const
{
    uint8_t tail[20];
    Put64(tail, (uint64_t)sLength);
    Put32(tail + 8, (uint32_t)gain);
    Put64(tail + 12, (uint64_t)sStart);
    if (share) {
        char path[LSTR];
        path[0] = 0;
        if (!IsSilence() && uAudNo != LSOUND_CACHEITEM_INVALID)
            gLSoundCache.GetFilePath(uAudNo, path, ".aud");
        // A segment bound to no file reads as silence, and is saved so: an empty path would
        // make the whole list fail to restore.
        if (!path[0])
            snprintf(path, sizeof path, "%s", LCUTLIST_SILENCE_TEXT);
        const bool ok = file.WriteStringLenUTF8(path);
        return file.Write(tail, sizeof tail) && ok;
    }
    uint8_t record[22];
    Put16(record, uAudNo);
    memcpy(record + 2, tail, sizeof tail);
    return file.Write(record, sizeof record);
}

bool LCutListSegment::_Restore(LReadFileRef file)
{
    uint8_t b[8];
    if (!ReadWhole(file, b, 8)) {
        LDebug::Log("LCutListSegment::_Restore unable to read length!", true);
        return false;
    }
    sLength = (samplecount_t)Get64(b);
    if (!ReadWhole(file, b, 4)) {
        LDebug::Log("LCutListSegment::_Restore unable to read gain!", true);
        return false;
    }
    gain = (sndgain_t)Get32(b);
    if (!ReadWhole(file, b, 8)) {
        LDebug::Log("LCutListSegment::_Restore unable to read start!", true);
        return false;
    }
    sStart = (sampleposition_t)Get64(b);
    // Lengths and starts are frame counts: a negative one, or a segment whose end inside its
    // item cannot be counted, is no record of ours.
    if (sLength < 0 || sStart < 0 || sStart > INT64_MAX - sLength) {
        LTRACEF("LCutListSegment::_Restore length %lld or start %lld out of range", (long long)sLength,
                (long long)sStart);
        return false;
    }
    return true;
}

bool LCutListSegment::Restore(LReadFileRef file, bool share)
{
    if (share)
        return RestoreFromShare(file);
    uint8_t b[2];
    if (!ReadWhole(file, b, 2)) {
        LDebug::Log("LCutListSegment::Restore unable to read LSoundCacheItemHandle number!", true);
        return false;
    }
    if (!_Restore(file))
        return false;
    ItemReplace((sndcacheitemhandle_t)(b[0] | b[1] << 8), true);
    return true;
}

bool LCutListSegment::RestoreFromShare(LReadFileRef file)
{
    char path[LSTR];
    uint32_t length = 0;
    ReadText(file, path, length);
    if (!path[0]) {
        LDebug::Log("LCutListSegment::RestoreFromShare unable to read LSoundCacheItemHandle external file!", true);
        return false;
    }
    if (!_Restore(file))
        return false;
    if (strcmp(path, LCUTLIST_SILENCE_TEXT) == 0) {
        ItemReplace(LSOUND_CACHEITEM_SILENCE, false);
    } else if (length >= LSTR) {
        // No item path is that long: what is left after the cut names some other file.
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "path of %u bytes not bound, cut to: %s", (unsigned)length,
                                   path);
        ItemReplace(LSOUND_CACHEITEM_INVALID, false);
    } else {
        // Bound read-only, with the reference the cache hands over.
        ItemReplace(gLSoundCache.AddExternalRefFile(path), false);
    }
    return true;
}

// ---- LCutListAudio

bool LCutListAudio::SaveForRestore(LWriteFileRef file, bool share) const
{
    uint8_t head[10];
    Put32(head, (uint32_t)iSampleRate);
    head[4] = nChans;
    head[5] = uTrack;
    Put32(head + 6, (uint32_t)GetSegmentCount());
    bool ok = file.Write(head, sizeof head);
    for (const LCutListSegment* s = segments.pHead; s; s = LList<LCutListSegment>::NextOf(s))
        ok = s->SaveForRestore(file, share) && ok;
    return ok;
}

bool LCutListAudio::Restore(LReadFileRef file, bool share)
{
    uint8_t b[4];
    if (!ReadWhole(file, b, 4)) {
        LDebug::Log("LCutListAudio::Restore failed to read the sample rate!", true);
        return false;
    }
    iSampleRate = (int)Get32(b);
    if (!ReadWhole(file, b, 1)) {
        LDebug::Log("LCutListAudio::Restore failed to read the number of channels!", true);
        return false;
    }
    nChans = b[0];
    if (!ReadWhole(file, b, 1)) {
        LDebug::Log("LCutListAudio::Restore failed to read the track number!", true);
        return false;
    }
    uTrack = b[0];
    if (!ReadWhole(file, b, 4)) {
        LDebug::Log("LCutListAudio::Restore failed to read the number of cut list segments!", true);
        return false;
    }
    const int32_t count = (int32_t)Get32(b);
    LListAddIterator<LCutListSegment> add(segments);
    // The list's end is the sum of its lengths: it must stay countable.
    sampleposition_t end = GetEndSample();
    for (int32_t i = 0; i < count; i++) {
        LCutListSegment* segment = new LCutListSegment((samplecount_t)0);
        bool ok = segment->Restore(file, share);
        if (ok && segment->sLength > INT64_MAX - end) {
            LTRACEF("LCutListAudio::Restore the segments' lengths add up past any length");
            ok = false;
        }
        if (ok)
            end += segment->sLength;
        if (!ok) {
            delete segment;
            LDebug::Log("LCutListAudio::Restore failed to load cut list segment ", (int)i, true);
            return false;
        }
        add.Add(segment);
    }
    return true;
}
