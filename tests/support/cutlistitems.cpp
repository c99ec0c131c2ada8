/*
 * Makes sound-cache items with known contents and turns cut lists into plain values a test can
 * compare. ScratchSoundCache redirects the one global cache, so it has to be alive before an item
 * is made and while its files are used. Items then go into a list through CutListAppend, and
 * CutListShapeOf and CutListReadAll give back its structure and its sound.
 */
#include "support/cutlistitems.h"

#include "kitbase/snd/lcutlistsource.h"
#include "kitbase/snd/lsoundcachesink.h"
#include "support/scratchfiles.h"

ScratchSoundCache::ScratchSoundCache() : folder(MakeScratchFolder("cutlistcache"))
{
    gLSoundCache.WorkingFolderSet(folder.c_str());
}

// The earlier folder is not restored, so two of these objects must not overlap.
ScratchSoundCache::~ScratchSoundCache() { gLSoundCache.WorkingFolderSet(""); }

std::string ScratchSoundCache::ItemPath(sndcacheitemhandle_t item, const char* ext) const
{
    return folder + "/" + std::to_string(item) + ext;
}

LSoundCacheItemHandle CutListItemMake(chancount_t channels, const std::vector<sample_t>& samples)
{
    LSoundCacheItemHandle item;
    sampleposition_t length = 0;
    {
        // The inner block destroys the sink before the item is returned. Write takes frames: 6
        // samples in 2 channels are 3.
        LSoundSink sink = LSoundCacheSink::OpenSink(8000, channels, item, length);
        sink.Write(samples.data(), (samplecount_t)samples.size() / channels);
    }
    return item;
}

LSoundCacheItemHandle CutListGrfItemMake(chancount_t channels, const std::vector<uint8_t>& maxima)
{
    LSoundCacheItemHandle item;
    char path[LSTR];
    gLSoundCache.GetFilePath(item.Get(), path, ".grf");
    std::string grf;
    for (uint8_t m : maxima) {
        grf.push_back((char)m);
        grf.push_back(0);
    }
    WriteWholeFile(path, grf);
    gLSoundCache.GetFilePath(item.Get(), path, ".aud");
    // The division comes first, so maxima must be a multiple of channels. Four maxima in 2
    // channels are 2 summary frames, hence 2 * 256 * 2 = 1024 silent samples.
    WriteWholeFile(path, std::string(maxima.size() / channels * 256 * channels * sizeof(sample_t), '\0'));
    return item;
}

std::vector<CutListShape> CutListShapeOf(const LCutListAudio& list)
{
    std::vector<CutListShape> shape;
    for (const LCutListSegment* s = list.GetSegments().pHead; s; s = LList<LCutListSegment>::NextOf(s))
        shape.emplace_back((int)s->GetItem(), (long long)s->sStart, (long long)s->sLength);
    return shape;
}

void CutListAppend(LCutListAudio& list, sndcacheitemhandle_t item, long long start, long long length, sndgain_t gain)
{
    // A silent segment is made from its length alone; start and gain are ignored.
    list.GetSegments().AddBottom(item == LSOUND_CACHEITEM_SILENCE ? new LCutListSegment((samplecount_t)length)
                                                                  : new LCutListSegment(item, length, gain, start));
}

std::vector<sample_t> CutListReadAll(const LCutListAudio& list, samplecount_t frames)
{
    LSoundSource source(new LCutListAudioSource(list));
    // The buffer starts zeroed, so samples the source does not fill read as silence.
    std::vector<sample_t> out((size_t)(frames * list.GetChannels()));
    source.Read(out.data(), frames);
    return out;
}
