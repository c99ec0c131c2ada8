/*
 * Keeps one word of bits per cache item that says which of five chunk kinds its ".audinfo" holds,
 * and raises registered signals by mask. Scan has LSoundCacheItemAnalyzerChunkExists walk the
 * file's chunks, turns the answers into bits and stores them; GetResults then reads the word
 * without touching the disk. The words are atomics used outside the lock, which guards the
 * listener list. Scan signals nobody: a change is announced by a separate call to SignalChange.
 */
#include "kitbase/snd/lsoundcacheitemanalyzer.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lsdf.h"
#include "kitbase/gen/lstaticobjects.h"
#include "kitbase/snd/lsoundcache.h"
#include "kitbase/unix/lreadfilebuffered.h"

namespace {

// How long an open waits for a writer's lock on the ".audinfo".
const unsigned kInfoOpenTimeoutMs = 3000;

// uBit is set in the item's word when a chunk with uChunkID is present, so a file with chunks 32
// and 48 gives 0x02 | 0x04 = 0x06.
struct ChunkBit {
    uint32_t uChunkID;
    uint32_t uBit;
};

// The order in which the chunks are asked about.
const ChunkBit kChunkBits[] = {{32, 0x02}, {64, 0x08}, {48, 0x04}, {128, 0x10}, {112, 0x20}};

} // namespace

LSoundCacheItemAnalyzerManager gLSoundAnalyzerManager LSTATICOBJECT(LSTATICOBJECT_SOUNDCACHE);

LSoundCacheItemAnalyzerManager::LSoundCacheItemAnalyzerManager()
{
    LDebug::Log("LSoundCacheItemAnalyzerManager::LSoundCacheItemAnalyzerManager()", false);
    for (auto& word : results)
        word.store(0, std::memory_order_relaxed);
}

LSoundCacheItemAnalyzerManager::~LSoundCacheItemAnalyzerManager()
{
    LDebug::Log("LSoundCacheItemAnalyzerManager::~LSoundCacheItemAnalyzerManager()", false);
    // The lock reports itself when it goes while held.
    listeners.Clear();
}

void LSoundCacheItemAnalyzerManager::SignalChange(unsigned int kinds)
{
    // Held across the walk, so that ListenerRemove cannot delete an entry while its signal is
    // being raised.
    LLockObjectScope hold(lock);
    for (Listener* l = listeners.pHead; l; l = LList<Listener>::NextOf(l)) {
        if (l->uMask & kinds)
            l->pSignal->Signal();
    }
}

void LSoundCacheItemAnalyzerManager::Scan(sndcacheitemhandle_t item)
{
    LDebug::Log("void LSoundCacheItemAnalyzerManager::Scan(sndcacheitemhandle_t)", false);
    if (item >= LSOUND_CACHEITEM_INVALID)
        return;
    // Cleared first, so that a scan that fails or finds nothing leaves 0 and not the bits of an
    // earlier file.
    results[item].store(0, std::memory_order_relaxed);
    LChunkIdToResultPair pairs[sizeof kChunkBits / sizeof kChunkBits[0]];
    for (size_t i = 0; i < sizeof kChunkBits / sizeof kChunkBits[0]; i++)
        pairs[i] = {kChunkBits[i].uChunkID, false};
    if (!LSoundCacheItemAnalyzerChunkExists(item, pairs, sizeof pairs / sizeof pairs[0]))
        return;
    // Gathered locally and stored once, so that a reader on another thread sees no half-built set.
    uint32_t word = 0;
    for (size_t i = 0; i < sizeof pairs / sizeof pairs[0]; i++) {
        if (pairs[i].bFound)
            word |= kChunkBits[i].uBit;
    }
    results[item].store(word, std::memory_order_relaxed);
}

uint32_t LSoundCacheItemAnalyzerManager::GetResults(sndcacheitemhandle_t item) const
{
    return results[item].load(std::memory_order_relaxed);
}

void LSoundCacheItemAnalyzerManager::ListenerAdd(LSignalObject& signal, uint32_t mask)
{
    Listener* l = new Listener;
    // Just the address is kept, so the signal has to stay alive until ListenerRemove has taken it
    // out.
    l->pSignal = &signal;
    l->uMask = mask;
    LLockObjectScope hold(lock);
    listeners.AddBottom(l);
}

bool LSoundCacheItemAnalyzerManager::ListenerRemove(LSignalObject& signal)
{
    bool removed = false;
    LLockObjectScope hold(lock);
    LListIterator<Listener> it(listeners);
    while (it) {
        if (it->pSignal == &signal) {
            // The loop goes on after a match, so a signal that was added twice loses both entries.
            delete listeners.Detach(it);
            removed = true;
        } else {
            it.Next();
        }
    }
    return removed;
}

bool LSoundCacheItemAnalyzerChunkExists(sndcacheitemhandle_t item, LChunkIdToResultPair* pairs, size_t count)
{
    LDebug::Log("bool LSoundCacheItemAnalyzerChunkExists(sndcacheitemhandle_t, LChunkIdToResultPair *, size_t)", false);
    if (!pairs)
        return false;
    char path[LSTR];
    gLSoundCache.GetFilePath(item, path, ".audinfo");
    LInputStreamFile stream;
    int fd = path[0] ? LFile::_OpenRead(path, kInfoOpenTimeoutMs) : -1;
    if (fd == -1) {
        LTRACEF("%s %d", "Unable to open the audinfo file for cache item number: ", (int)item);
        return false;
    }
    stream.Attach(fd);
    LSDFReader<LInputStreamFile> reader;
    if (!reader.Open(stream, LSOUNDCACHE_INFO_FORMATID)) {
        // A damaged or foreign file: the item's analysis is simply not there.
        LTRACEF("%s %d", "Unable to open the audinfo file as an SDF for cache item number: ", (int)item);
        return false;
    }
    // Counts the pairs still to be found, which lets the walk stop early. bFound has to come in
    // false, as a pair already true is not counted off.
    size_t left = count;
    for (LSDFReaderChunkIterator<LInputStreamFile> it(reader); it && left > 0; it.Next()) {
        for (size_t i = 0; i < count; i++) {
            if (!pairs[i].bFound && pairs[i].uChunkID == it->GetID()) {
                pairs[i].bFound = true;
                left--;
                // One chunk answers one pair: if two pairs ask for the same ID, the second needs a
                // second chunk.
                break;
            }
        }
        it->Skip();
    }
    bool any = left < count;
    if (reader.IsValid() && left > 0)
        reader.Close();
    return any;
}

void LSoundCacheItemAnalyzerSignalChange(uint32_t kinds)
{
    LDebug::Log("void LSoundCacheItemAnalyzerSignalChange(uint32_t)", false);
    gLSoundAnalyzerManager.SignalChange(kinds);
}
