#pragma once
// The cache-item analyser manager: for every sound-cache item number a word of flags saying which
// analysis chunks the item's ".audinfo" holds, and the listeners woken when cache items change.
// One process-wide instance, gLSoundAnalyzerManager, built before main by the ordered static
// objects.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/lsignalobject.h"
#include "kitbase/unix/llockobject.h"

typedef uint16_t sndcacheitemhandle_t;

// The one change kind that is signalled: a cache item was written.
#define LSOUNDCACHE_CHANGE_ITEMWRITTEN 1u

// One chunk id asked about and whether it was found.
struct LChunkIdToResultPair {
    uint32_t uChunkID;
    bool bFound;
};

class LSoundCacheItemAnalyzerManager {
public:
    LSoundCacheItemAnalyzerManager();
    ~LSoundCacheItemAnalyzerManager();
    LSoundCacheItemAnalyzerManager(const LSoundCacheItemAnalyzerManager&) = delete;
    LSoundCacheItemAnalyzerManager& operator=(const LSoundCacheItemAnalyzerManager&) = delete;

    // Signals (one byte to its pipe) every listener whose mask shares a bit with kinds, in the
    // order they were added, under the listener lock.
    void SignalChange(unsigned int kinds);
    // Reads the item's ".audinfo" again and records which analysis chunks it holds.
    void Scan(sndcacheitemhandle_t item);
    // The item's flags (0x02 chunk 32, 0x04 chunk 48, 0x08 chunk 64, 0x10 chunk 128, 0x20 chunk 112).
    uint32_t GetResults(sndcacheitemhandle_t item) const;

    // Adds a listener woken by SignalChange for the kinds in mask. The signal object must outlive
    // its registration: remove it before destroying it. Once ListenerRemove returns, the signal is
    // no longer touched.
    void ListenerAdd(LSignalObject& signal, uint32_t mask);
    // Removes every registration of the signal; false when it had none.
    bool ListenerRemove(LSignalObject& signal);

private:
    struct Listener : public LListable {
        LSignalObject* pSignal = nullptr;
        uint32_t uMask = 0;
    };

    // Guards listeners; taken after the sound cache's lock, never before it.
    LLockObject lock;
    LList<Listener> listeners GUARDED_BY(lock);
    // Written only by Scan (under the sound cache's lock); read from any thread.
    std::atomic<uint32_t> results[65536];
};

// Walks the root chunks of the item's ".audinfo" and marks found the first not yet found pair of
// each chunk id met; true when at least one pair was found.
bool LSoundCacheItemAnalyzerChunkExists(sndcacheitemhandle_t item, LChunkIdToResultPair* pairs, size_t count);

// Signals a change of cache items to the listeners of gLSoundAnalyzerManager.
void LSoundCacheItemAnalyzerSignalChange(uint32_t kinds);

extern LSoundCacheItemAnalyzerManager gLSoundAnalyzerManager;
