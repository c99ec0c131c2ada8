#pragma once
// The sound cache: a folder of working audio items, each three files named by its decimal number
// (17.aud, 17.grf, 17.audinfo; formats in lsoundcachesink.h). The process-wide gLSoundCache hands
// out item numbers, counts the references to each, deletes an item's files when its last
// reference goes, finds the items already in the folder, accepts references to item files that
// lie elsewhere (read-only, never written or deleted through the cache) and cleans the folder by
// age and free disk space. It is built before main by the ordered static objects.

#include <atomic>
#include <cstdint>
#include <ctime>

#include "kitbase/gen/lmap.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringshort.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/snd/lsoundcacheitemanalyzer.h"
#include "kitbase/unix/llockobject.h"

// Item numbers 0 to 65,533 are real items.
#define LSOUND_CACHEITEM_INVALID ((sndcacheitemhandle_t)0xFFFE)
#define LSOUND_CACHEITEM_SILENCE ((sndcacheitemhandle_t)0xFFFF)
#define LSOUND_CACHEITEM_COUNT 65536

// The ".audinfo" chunk file's format.
#define LSOUNDCACHE_INFO_FORMATID 43
#define LSOUNDCACHE_INFO_FORMATVERSION 1

// The free bytes of the volume that holds a folder (that of "/" when the folder is missing); 0
// when the volume cannot be asked. Tests replace it with ScopedOverride.
typedef uint64_t (*LSoundCacheDriveFreeSpaceFunction)(const char* folder);
extern LSoundCacheDriveFreeSpaceFunction gpfnLSoundCacheDriveFreeSpace;

class LSoundCache {
public:
    LSoundCache();
    ~LSoundCache();
    LSoundCache(const LSoundCache&) = delete;
    LSoundCache& operator=(const LSoundCache&) = delete;

    // Points the cache at a folder: every count is cleared and a scan is due. References still
    // held in the folder before are traced as errors.
    void WorkingFolderSet(const char* path);
    const char* WorkingFolderGet() const { return szWorkingFolder; }
    bool IsWorkingFolderSet() const { return szWorkingFolder[0] != 0; }

    // The path of an item file (LSTR bytes): the external file for a bound number, else
    // <folder>/<number><ext>; empty for silence, for an invalid number and when it does not fit.
    void GetFilePath(sndcacheitemhandle_t item, char* out, const char* ext) const;
    void GetInfoFilePath(sndcacheitemhandle_t item, char* out) const;

    // The lowest number with no reference and no files (scanning the folder first when due), or
    // LSOUND_CACHEITEM_INVALID when the cache is full.
    sndcacheitemhandle_t ItemNumberGetNextAvailable();
    // A new item with one reference, cleaning the folder (mode 4) once when the cache is full.
    sndcacheitemhandle_t ItemCreateNewAndIncRef();
    // The number a file name gives (".../17.aud" gives 17); LSOUND_CACHEITEM_INVALID when the
    // name is not a number below 65,536.
    sndcacheitemhandle_t ItemNumberGetFromPath(const char* path) const;

    void IncRef(sndcacheitemhandle_t item);
    // Drops a reference. The last one deletes the item's files unless its ".audinfo" names an
    // unchanged original file; a number bound to an external file is released and nothing is
    // deleted. A release with no reference held is traced and deletes nothing.
    void DecRef(sndcacheitemhandle_t item);
    // Deletes the item's files in the folder when it has no reference.
    void CacheItemDelete(sndcacheitemhandle_t item);

    // Deletes the files of an item whose writing failed, whatever its count (the number stays
    // with its holders); never those of a number bound to an external file.
    void ItemFilesDiscard(sndcacheitemhandle_t item);

    // Deletes the unreferenced items last accessed at or before cutOff.
    void ItemsDelete(time_t cutOff);
    // Deletes the items whose three files are not all there.
    void ItemsDeleteInvalid();
    // Deletes the unreferenced files of the folder that match the pattern ("*.aud").
    void DeleteCachedFiles(const char* pattern);

    // Marks the items whose ".aud" is in the folder and has the analyser read each. job may be
    // null; a stopped scan stays due.
    void Scan(LProcessInterface* job);

    // A reference to an item file (".aud" or ".grf", a regular file) that may lie outside the
    // folder, with one reference taken; LSOUND_CACHEITEM_INVALID when it is refused or no number
    // is free. The file is only ever read.
    sndcacheitemhandle_t AddExternalRefFile(const char* path);

    // The references an item has; whether its files are marked present; whether the number is
    // bound to an external file.
    uint16_t GetRefCount(sndcacheitemhandle_t item) const;
    bool IsItemPresent(sndcacheitemhandle_t item) const;
    bool IsExternalRef(sndcacheitemhandle_t item) const;

    // Whether the per-user folder of LSoundCacheInit was made.
    bool IsInitCalled() const { return bInitCalled; }
    // Items still referenced when the cache goes are traced at exit only in the first running
    // instance of the program; the flag is the application's (set by the static objects).
    static void SetPrimaryInstanceFlag(const bool* flag) { pbPrimaryInstance = flag; }

private:
    friend bool LSoundCacheInit();

    // Lowest free number taken with one reference.
    sndcacheitemhandle_t TakeFreeNumberLocked(bool external) REQUIRES(lock);
    void TraceNotInitialised() const;
    void FolderFilePath(sndcacheitemhandle_t item, char* out, const char* ext) const;

    char szWorkingFolder[LSTR];
    uint16_t refCounts[LSOUND_CACHEITEM_COUNT] GUARDED_BY(lock);
    uint8_t itemPresent[LSOUND_CACHEITEM_COUNT] GUARDED_BY(lock);
    LMap<int, LStringShortTemplate<char>> externalRefs GUARDED_BY(lock);
    // Guards refCounts, itemPresent and externalRefs; taken before the analyser manager's lock.
    mutable LLockObject lock;
    // Read by every thread that asks for a number.
    std::atomic<bool> bScanRequired{true};
    bool bInitCalled = false;
    // Set before the cache is built (a registration of the static objects).
    static const bool* pbPrimaryInstance;
};

// Counts one reference to an item while it lives.
class LSoundCacheItemHandle {
public:
    // A new item (ItemCreateNewAndIncRef).
    LSoundCacheItemHandle();
    LSoundCacheItemHandle(const LSoundCacheItemHandle& other);
    LSoundCacheItemHandle& operator=(const LSoundCacheItemHandle& other);
    ~LSoundCacheItemHandle();

    // Takes over a reference the caller already holds (AddExternalRefFile's).
    static LSoundCacheItemHandle Adopt(sndcacheitemhandle_t item);

    sndcacheitemhandle_t Get() const { return uItem; }

private:
    struct AdoptTag {};
    LSoundCacheItemHandle(sndcacheitemhandle_t item, AdoptTag) : uItem(item) {}

    sndcacheitemhandle_t uItem;
};

// The identity of the file an item was made from (chunk 80 of its ".audinfo").
struct LSoundCacheItemOriginalFileDetails {
    LSoundCacheItemOriginalFileDetails();
    void Clear();

    char szPath[LSTR];
    int64_t iTimeModified;
    uint64_t uLength;
    // Read from chunk 85 and not used further.
    uint32_t uUnused;
};

// Makes the user's own cache folder (0700, in the user's cache folder) and points the cache at
// it; false when it cannot be made or is not the user's own.
bool LSoundCacheInit();

// Cleans the folder: mode 1 to 3 by age against the free space, 4 every unreferenced file.
void LSoundCacheCleanup(int mode);
// Whether the item's ".aud", ".audinfo" and ".grf" all exist.
bool LSoundCacheItemIsValid(sndcacheitemhandle_t item);
// The last access time (chunk 87 or 84) of an ".audinfo"; false when it has none.
bool LSoundCacheItemLastAccessTimeGet(const char* infoPath, time_t& lastAccess);
bool LSoundCacheFileModifiedTimeAndSizeGet(const char* path, time_t& modified, uint64_t& size);
// True when a chunk 80 of the ".audinfo" names a file that still has its recorded size and time.
bool LSoundCacheItemHasValidOriginalFileDetails(const char* infoPath, LSoundCacheItemOriginalFileDetails& details);

extern LSoundCache gLSoundCache;
