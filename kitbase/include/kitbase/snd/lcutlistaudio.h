#pragma once
// Cut lists: audio held as an ordered list of segments, each a range of frames of one sound-cache
// item or a stretch of silence, with a gain. Edits rearrange segment records only; the samples
// stay in the items' files, shared between segments and lists through the items' reference
// counts. A list is saved and restored (lcutlistpersist.cpp), read as a source and written through
// a sink (lcutlistsource.h, lcutlistsink.h) and searched for edit points (lcutlisteditpoints.cpp).
//
// A list and its segments belong to one thread at a time; the counts they raise and lower are
// guarded by the sound cache.

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/llist.h"
#include "kitbase/gen/lsdf.h"
#include "kitbase/snd/lsamples.h"
#include "kitbase/snd/lsoundcache.h"
#include "kitbase/snd/lsoundsource.h"
#include "kitbase/unix/lfileref.h"

// Gain in Q24: 0x1000000 is unity.
typedef int32_t sndgain_t;
#define LSNDGAIN_UNITY ((sndgain_t)0x1000000)

// The share form's text of a silent segment.
#define LCUTLIST_SILENCE_TEXT "LSOUND_CACHEITEM_SILENCE"

// One level-summary entry of one channel, as stored in an item's ".grf": the maximum level and
// the negated minimum, each shifted right by 11 (255 at full scale).
struct LCutListGrfFrame {
    uint8_t uMax;
    uint8_t uMin;
};

class LCutListSegment : public LListable {
public:
    // A new cache item with its first reference; length 0, unity gain, start 0. The item is
    // LSOUND_CACHEITEM_INVALID when the cache is full even after a clean-up.
    LCutListSegment();
    // Silence of the given length; no reference.
    explicit LCutListSegment(samplecount_t length);
    // A segment over an item the caller holds: takes a reference of its own.
    LCutListSegment(sndcacheitemhandle_t item, samplecount_t length, sndgain_t segmentGain, sampleposition_t start);
    LCutListSegment(const LCutListSegment& other);
    LCutListSegment& operator=(const LCutListSegment& other);
    ~LCutListSegment();

    sndcacheitemhandle_t GetItem() const { return uAudNo; }
    bool IsSilence() const { return uAudNo == LSOUND_CACHEITEM_SILENCE; }

    // One record in the restore form (item number) or the share form (the ".aud" path). False
    // when a write failed.
    bool SaveForRestore(LWriteFileRef file, bool share) const;
    bool Restore(LReadFileRef file, bool share);
    bool RestoreFromShare(LReadFileRef file);
    // Length, gain and start.
    bool _Restore(LReadFileRef file);

    // Frames the segment contributes to its list.
    samplecount_t sLength = 0;
    sndgain_t gain = LSNDGAIN_UNITY;
    // The first frame used inside the item.
    sampleposition_t sStart = 0;
    // Chunks carried with the segment; copied and freed only.
    LList<LSDFUnknownChunk> chunks;

private:
    // Takes a reference to item (when it has files) and drops the one held.
    void ItemReplace(sndcacheitemhandle_t item, bool takeReference);

    sndcacheitemhandle_t uAudNo;
};

class LCutListAudio {
public:
    // Empty: 44,100 Hz, one channel, track 0.
    LCutListAudio();
    // Copies everything but the track number, which is 0.
    LCutListAudio(const LCutListAudio& other);
    // Copies everything, the track number too.
    LCutListAudio& operator=(const LCutListAudio& other);
    virtual ~LCutListAudio();

    int GetSampleRate() const { return iSampleRate; }
    unsigned char GetChannels() const { return nChans; }
    unsigned char GetTrack() const { return uTrack; }
    void SetTrack(unsigned char track) { uTrack = track; }
    LList<LCutListSegment>& GetSegments() { return segments; }
    const LList<LCutListSegment>& GetSegments() const { return segments; }
    size_t GetSegmentCount() const;
    LList<LSDFUnknownChunk>& GetChunks() { return chunks; }
    // The sum of the segment lengths.
    sampleposition_t GetEndSample() const;

    // A copy of segment becomes the only segment; rate and channels are set. segment may be one
    // of this list's own.
    void SetSingleCutListSegment(const LCutListSegment& segment, int rate, unsigned char channels);
    // Inserts copies of other's segments at frame sPos, splitting the segment there; a position
    // past the end is reached with silence, a negative one leaves silence after the copies.
    void EfInsert(long long sPos, const LCutListAudio& other);

    void LTRACEDATA() const;

    // The list record: rate, channels, track, segment count, then the segments. False when a
    // write failed.
    bool SaveForRestore(LWriteFileRef file, bool share) const;
    // Appends the restored segments after those already held. False, with an error line, at the
    // first field that cannot be read whole.
    bool Restore(LReadFileRef file, bool share);

    // The level summary of the list frames [start, start + count): channels entries per summary
    // frame of 256 list frames. The number of complete summary frames.
    size_t GrfBufferGet(LArray<LCutListGrfFrame>& out, sampleposition_t start, samplecount_t count) const;
    // The start of a rise in level inside the window: the nearest to sPos or the longest.
    bool PerfectEditpointFind(sampleposition_t sPos, sampleposition_t sPosSearchMin, sampleposition_t sPosSearchMax,
                              bool nearest, sampleposition_t& found) const;
    // A frame where every channel rises through zero together (or the middle of the closest
    // group of such crossings) nearest to sPos.
    static bool ZeroCrossCutpointFind(LSoundSource& lssToSearch, sampleposition_t sPos, sampleposition_t sPosSearchMin,
                                      sampleposition_t sPosSearchMax, sampleposition_t& found);
    bool ZeroCrossCutpointFind(sampleposition_t sPos, sampleposition_t sPosSearchMin, sampleposition_t sPosSearchMax,
                               sampleposition_t& found) const;
    // The segment start nearest to sPos inside the window.
    bool SegmentBoundaryFind(sampleposition_t sPos, sampleposition_t sPosSearchMin, sampleposition_t sPosSearchMax,
                             sampleposition_t& found) const;

private:
    LList<LSDFUnknownChunk> chunks;
    int iSampleRate = 44100;
    unsigned char nChans = 1;
    unsigned char uTrack = 0;
    LList<LCutListSegment> segments;
    // Travels with copies; never saved or traced.
    char szText[LSTR];
};
