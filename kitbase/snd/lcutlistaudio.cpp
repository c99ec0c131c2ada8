// The cut-list model: segments with their item references, copies and assignment of lists, the
// single-segment replacement and insertion.

#include "kitbase/snd/lcutlistaudio.h"

#include <cstring>

#include "kitbase/gen/ldebug.h"

namespace {

// Only real item numbers are counted: silence and an invalid number have no files.
inline bool HasReference(sndcacheitemhandle_t item) { return item < LSOUND_CACHEITEM_INVALID; }

inline LCutListSegment* NextOf(const LCutListSegment* segment) { return LList<LCutListSegment>::NextOf(segment); }

// Links item after prev (at the head when prev is null); returns item.
LCutListSegment* LinkAfter(LList<LCutListSegment>& list, LCutListSegment* prev, LCutListSegment* item)
{
    LListable* link = item;
    link->pNext = prev ? (void*)NextOf(prev) : (void*)list.pHead;
    if (prev)
        static_cast<LListable*>(prev)->pNext = item;
    else
        list.pHead = item;
    return item;
}

} // namespace

// ---- LCutListSegment

LCutListSegment::LCutListSegment() : uAudNo(gLSoundCache.ItemCreateNewAndIncRef()) {}

LCutListSegment::LCutListSegment(samplecount_t length) : sLength(length), uAudNo(LSOUND_CACHEITEM_SILENCE) {}

LCutListSegment::LCutListSegment(sndcacheitemhandle_t item, samplecount_t length, sndgain_t segmentGain,
                                 sampleposition_t start)
    : sLength(length), gain(segmentGain), sStart(start), uAudNo(item)
{
    if (HasReference(uAudNo))
        gLSoundCache.IncRef(uAudNo);
}

LCutListSegment::LCutListSegment(const LCutListSegment& other)
    : LListable(), sLength(other.sLength), gain(other.gain), sStart(other.sStart), uAudNo(other.uAudNo)
{
    if (HasReference(uAudNo))
        gLSoundCache.IncRef(uAudNo);
    LListCopy(chunks, other.chunks);
}

LCutListSegment& LCutListSegment::operator=(const LCutListSegment& other)
{
    if (this == &other)
        return *this;
    ItemReplace(other.uAudNo, true);
    sLength = other.sLength;
    gain = other.gain;
    sStart = other.sStart;
    LListCopy(chunks, other.chunks);
    return *this;
}

LCutListSegment::~LCutListSegment()
{
    chunks.Clear();
    if (HasReference(uAudNo))
        gLSoundCache.DecRef(uAudNo);
}

void LCutListSegment::ItemReplace(sndcacheitemhandle_t item, bool takeReference)
{
    // The new reference first: the same item must never reach a count of 0 on the way.
    if (takeReference && HasReference(item))
        gLSoundCache.IncRef(item);
    const sndcacheitemhandle_t old = uAudNo;
    uAudNo = item;
    if (HasReference(old))
        gLSoundCache.DecRef(old);
}

// ---- LCutListAudio

LCutListAudio::LCutListAudio() { szText[0] = 0; }

LCutListAudio::LCutListAudio(const LCutListAudio& other)
    : iSampleRate(other.iSampleRate), nChans(other.nChans), uTrack(0)
{
    LListCopy(chunks, other.chunks);
    LListCopy(segments, other.segments);
    memcpy(szText, other.szText, sizeof szText);
}

LCutListAudio& LCutListAudio::operator=(const LCutListAudio& other)
{
    if (this == &other)
        return *this;
    iSampleRate = other.iSampleRate;
    nChans = other.nChans;
    uTrack = other.uTrack;
    // The copies hold their items before the old segments let theirs go.
    LList<LCutListSegment> copies;
    LListCopy(copies, other.segments);
    segments.Clear();
    segments.pHead = copies.pHead;
    copies.pHead = nullptr;
    memcpy(szText, other.szText, sizeof szText);
    LListCopy(chunks, other.chunks);
    return *this;
}

LCutListAudio::~LCutListAudio()
{
    segments.Clear();
    chunks.Clear();
}

size_t LCutListAudio::GetSegmentCount() const
{
    size_t count = 0;
    for (const LCutListSegment* s = segments.pHead; s; s = NextOf(s))
        count++;
    return count;
}

sampleposition_t LCutListAudio::GetEndSample() const
{
    sampleposition_t end = 0;
    for (const LCutListSegment* s = segments.pHead; s; s = NextOf(s))
        end += s->sLength;
    return end;
}

void LCutListAudio::SetSingleCutListSegment(const LCutListSegment& segment, int rate, unsigned char channels)
{
    // Copied before the segments go: segment may be one of them, and its item must keep a holder.
    LCutListSegment* copy = new LCutListSegment(segment);
    segments.Clear();
    segments.AddBottom(copy);
    iSampleRate = rate;
    nChans = channels;
}

void LCutListAudio::EfInsert(long long sPos, const LCutListAudio& other)
{
    // Links copies of other's segments after prev; returns the last one linked (prev when other
    // is empty).
    auto insertCopies = [&](LCutListSegment* prev) {
        for (const LCutListSegment* s = other.segments.pHead; s; s = NextOf(s))
            prev = LinkAfter(segments, prev, new LCutListSegment(*s));
        return prev;
    };
    const bool otherEmpty = other.segments.pHead == nullptr;

    long long r = sPos;
    LCutListSegment* prev = nullptr;
    for (LCutListSegment* current = segments.pHead; current; prev = current, current = NextOf(current)) {
        if (r <= 0) {
            if (otherEmpty)
                return;
            LCutListSegment* last = insertCopies(prev);
            if (r < 0)
                LinkAfter(segments, last, new LCutListSegment((samplecount_t)-r));
            return;
        }
        if (r < current->sLength) {
            LCutListSegment* tail = new LCutListSegment(*current);
            tail->sStart = current->sStart + r;
            tail->sLength = current->sLength - r;
            current->sLength = r;
            LinkAfter(segments, insertCopies(current), tail);
            return;
        }
        r -= current->sLength;
    }
    if (r > 0)
        prev = LinkAfter(segments, prev, new LCutListSegment((samplecount_t)r));
    insertCopies(prev);
}

void LCutListAudio::LTRACEDATA() const
{
    LTRACEF("%s%d", "LCutListAudio iSampleRate=", iSampleRate);
    LTRACEF("%s%d", "LCutListAudio nChans=", (int)nChans);
    for (const LCutListSegment* s = segments.pHead; s; s = NextOf(s)) {
        LTRACEF("%s%d", "LSoundCacheItemHandle uAudNo=", (int)s->GetItem());
        LTRACEF("LCutListSegment sLength = %lld", (long long)s->sLength);
        LTRACEF("LCutListSegment sStart = %lld", (long long)s->sStart);
    }
}
