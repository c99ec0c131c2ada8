#pragma once
// Cut lists over sound-cache items a test makes in a scratch working folder.

#include <string>
#include <tuple>
#include <vector>

#include "kitbase/snd/lcutlistaudio.h"

// Points the sound cache at a fresh scratch folder while it lives.
class ScratchSoundCache {
public:
    ScratchSoundCache();
    ~ScratchSoundCache();
    ScratchSoundCache(const ScratchSoundCache&) = delete;
    ScratchSoundCache& operator=(const ScratchSoundCache&) = delete;

    const std::string& Folder() const { return folder; }
    std::string ItemPath(sndcacheitemhandle_t item, const char* ext) const;

private:
    std::string folder;
};

// A new item holding the interleaved samples (its ".aud", ".grf" and ".audinfo" written by the
// cache sink); the handle holds one reference.
LSoundCacheItemHandle CutListItemMake(chancount_t channels, const std::vector<sample_t>& samples);
// A new item whose ".grf" holds the given maxima (minimum 0) of one channel per summary frame,
// channels entries per frame, and whose ".aud" holds 256 silent frames per summary frame.
LSoundCacheItemHandle CutListGrfItemMake(chancount_t channels, const std::vector<uint8_t>& maxima);

// A segment as (item, start, length); silence has LSOUND_CACHEITEM_SILENCE.
typedef std::tuple<int, long long, long long> CutListShape;
std::vector<CutListShape> CutListShapeOf(const LCutListAudio& list);
// Appends a segment over the item.
void CutListAppend(LCutListAudio& list, sndcacheitemhandle_t item, long long start, long long length,
                   sndgain_t gain = LSNDGAIN_UNITY);
// Everything the list reads from its start, frames x channels samples.
std::vector<sample_t> CutListReadAll(const LCutListAudio& list, samplecount_t frames);
