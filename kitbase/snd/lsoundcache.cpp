/*
 * Manages a folder of numbered sound items, each with an .aud, a .grf and an .audinfo file, and
 * counts the holders of every number. A reference count and a presence mark per number, plus a map
 * from numbers to files outside the folder, are kept under one lock. Setting the folder asks for a
 * scan, which rebuilds the marks before a number is handed out. Releasing the last reference
 * deletes the files unless the .audinfo file names an original that has not changed. Items kept
 * that way go later, when a cleanup removes them by age or by free disk space.
 */
#include "kitbase/snd/lsoundcache.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lsdf.h"
#include "kitbase/gen/lstaticobjects.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/unix/lfileref.h"
#include "kitbase/unix/lreadfilebuffered.h"
#include "platform/coreservices/volumes.h"

namespace {

// How long an open waits for a writer's lock on an item file.
const unsigned kOpenTimeoutMs = 3000;
// A count that has reached this stays there.
const uint16_t kCountCeiling = 65534;
const uint64_t kMiB = 1048576;
const time_t kDay = 86400;

// A folder that does not exist yet is measured by the root volume. A failed query gives 0, which
// the cleanup takes for a full drive.
uint64_t DriveFreeSpace(const char* folder)
{
    const char* volume = LFile::TestFolderExists(folder) ? folder : "/";
    uint64_t bytes = 0;
    if (!cs::VolumeAvailableBytes(volume, bytes))
        return 0;
    return bytes;
}

// The extension from the last '.' of the file name ("" when none).
const char* ExtensionOf(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; p++) {
        // Restarting at each separator keeps a dot in a folder name from counting: "/a.b/clip" has
        // no extension.
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    const char* dot = strrchr(name, '.');
    return dot ? dot : "";
}

// The folder part of a path without trailing separators ("/" stays).
void FolderOf(char* out, const char* path)
{
    LFile::_GetFolderFromPath(out, path);
    size_t n = strlen(out);
    while (n > 1 && (out[n - 1] == '/' || out[n - 1] == '\\'))
        out[--n] = 0;
}

// Compares the text first, without trailing slashes. When the text differs, two existing folders
// that each count as lying inside the other are taken as one.
bool SameFolder(const char* a, const char* b)
{
    char left[LSTR];
    char right[LSTR];
    snprintf(left, sizeof left, "%s", a);
    snprintf(right, sizeof right, "%s", b);
    for (char* s : {left, right}) {
        size_t n = strlen(s);
        while (n > 1 && s[n - 1] == '/')
            s[--n] = 0;
    }
    if (strcmp(left, right) == 0)
        return true;
    // The same folder reached by another spelling (a link, "..").
    return LFile::TestFolderExists(left) && LFile::TestFolderExists(right) && LFile::IsSubFolder(left, right) &&
           LFile::IsSubFolder(right, left);
}

// A missing file is no error here, because an item may have just some of its three files.
void DeleteFileIfThere(const char* path)
{
    if (unlink(path) != 0 && errno != ENOENT)
        LTRACEUNIXERRORMSG("LSoundCache::CacheItemDelete: ");
}

} // namespace

// The cleanup asks for the free space through this pointer, so another function can be put in its
// place.
LSoundCacheDriveFreeSpaceFunction gpfnLSoundCacheDriveFreeSpace = DriveFreeSpace;

const bool* LSoundCache::pbPrimaryInstance = nullptr;
LSoundCache gLSoundCache LSTATICOBJECT(LSTATICOBJECT_SOUNDCACHE);

// ---- LSoundCache

LSoundCache::LSoundCache()
{
    szWorkingFolder[0] = 0;
    memset(refCounts, 0, sizeof refCounts);
    memset(itemPresent, 0, sizeof itemPresent);
}

LSoundCache::~LSoundCache()
{
    // Without a flag, or with a flag that is false, the check for leftover references is left out.
    if (!pbPrimaryInstance || !*pbPrimaryInstance)
        return;
    for (int i = 0; i < LSOUND_CACHEITEM_COUNT; i++) {
        if (refCounts[i] != 0)
            LDebug::Log("There are still items referenced in the cache.", true);
    }
}

// Logs and nothing more; the callers go on with whatever state there is.
void LSoundCache::TraceNotInitialised() const
{
    if (!bInitCalled)
        LDebug::Log("Sound cache has not been initialised yet. Make sure LSoundCacheInit() is called before using the cache.",
                    true);
}

// Changing the folder drops all counts and external bindings, since a number means another item in
// another folder. References that are still held are logged first. The presence marks keep
// describing the old folder until the next scan, which bScanRequired brings about.
void LSoundCache::WorkingFolderSet(const char* path)
{
    LTRACE("LSoundCache::WorkingFolderSet ", path ? path : "");
    if (!path)
        path = "";
    if (strcmp(path, szWorkingFolder) == 0) {
        LDebug::Log("Working folder is already set to this path.", false);
        return;
    }
    LLockObjectScope hold(lock);
    if (szWorkingFolder[0]) {
        for (int i = 0; i < LSOUND_CACHEITEM_INVALID; i++) {
            if (refCounts[i] != 0)
                LDebug::Log("There are still items referenced in the current working folder. Item: ", i, true);
        }
    }
    snprintf(szWorkingFolder, sizeof szWorkingFolder, "%s", path);
    memset(refCounts, 0, sizeof refCounts);
    // Bindings of the folder before would outlive their counts.
    externalRefs.nodes.Clear();
    bScanRequired = true;
}

// Builds the path in the working folder and pays no heed to external bindings: item 42 with ".aud"
// gives 42.aud there. The deleting methods use it, so they cannot reach an external file through
// its binding.
void LSoundCache::FolderFilePath(sndcacheitemhandle_t item, char* out, const char* ext) const
{
    char name[16];
    snprintf(name, sizeof name, "%u", (unsigned)item);
    LFile::_MakeFilePath(out, szWorkingFolder, name, ext);
}

// Takes the lock unless the calling thread holds it already (the scan), which the thread-safety
// analysis cannot follow: it does not look into this function.
void LSoundCache::GetFilePath(sndcacheitemhandle_t item, char* out, const char* ext) const NO_THREAD_SAFETY_ANALYSIS
{
    // An empty path is the sign of failure, and callers test for it.
    out[0] = 0;
    if (item == LSOUND_CACHEITEM_SILENCE) {
        LDebug::Log("LSoundCache::GetFilePath called on a silent segment", true);
        return;
    }
    if (item == LSOUND_CACHEITEM_INVALID) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "uAudNo != LSOUND_CACHEITEM_INVALID", __FILE__, __LINE__);
        return;
    }
    {
        // The scan asks for paths while it holds the lock.
        const bool held = lock.IsLockedByCurrentThread();
        if (!held)
            lock.Lock();
        // An external binding stores the path without its extension, so one number leads to the
        // .aud, .grf and .audinfo files side by side. The text is copied before the lock is let
        // go, because a release on another thread can delete the node.
        auto* node = externalRefs.Find((int)item);
        char base[LSTR];
        base[0] = 0;
        if (node)
            snprintf(base, sizeof base, "%s", node->value.c_str());
        if (!held)
            lock.UnLock();
        if (base[0]) {
            // snprintf returns the length it needed, so a value of LSTR or more means the path was
            // cut. It is refused, as a cut path could name another file.
            if ((size_t)snprintf(out, LSTR, "%s%s", base, ext) >= LSTR) {
                LDEBUGF("LSoundCache::GetFilePath path too long: %s%s", base, ext);
                out[0] = 0;
            }
            return;
        }
    }
    if (!szWorkingFolder[0]) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "szWorkingFolder[0] != 0", __FILE__, __LINE__);
        return;
    }
    FolderFilePath(item, out, ext);
}

void LSoundCache::GetInfoFilePath(sndcacheitemhandle_t item, char* out) const
{
    LDebug::Log("void LSoundCache::GetInfoFilePath(sndcacheitemhandle_t, tchar *) const", false);
    GetFilePath(item, out, ".audinfo");
}

// Takes "/x/42.aud" to 42. The range test here is against LSOUND_CACHEITEM_COUNT, so callers that
// need a real item also reject results from LSOUND_CACHEITEM_INVALID upwards.
sndcacheitemhandle_t LSoundCache::ItemNumberGetFromPath(const char* path) const
{
    char name[LSTR];
    LFile::_GetFileFromPath(name, path);
    char* dot = strrchr(name, '.');
    if (dot)
        *dot = 0;
    // Only a whole decimal number names an item: "notes.aud" is none.
    bool digits = name[0] != 0 && strlen(name) <= 6;
    for (const char* p = name; digits && *p; p++)
        digits = *p >= '0' && *p <= '9';
    // A name that is no number takes the first value out of range, so the one test below covers
    // both cases. The limit of six digits keeps strtoul far from overflow.
    unsigned long value = digits ? strtoul(name, nullptr, 10) : LSOUND_CACHEITEM_COUNT;
    if (value >= LSOUND_CACHEITEM_COUNT) {
        LDebug::Log("Invalid item number in path. Check the path is valid.", true);
        return LSOUND_CACHEITEM_INVALID;
    }
    return (sndcacheitemhandle_t)value;
}

// The lock must be held by the caller. A number is free when it has no references, no files and no
// external binding, and the lowest one is taken. It comes back with a count of 1, so the caller
// already owns a reference and must release it.
sndcacheitemhandle_t LSoundCache::TakeFreeNumberLocked(bool external)
{
    for (int i = 0; i < LSOUND_CACHEITEM_INVALID; i++) {
        // An external binding needs no files of its own, but never a number whose files are in
        // the folder: the release would otherwise meet them.
        if (refCounts[i] == 0 && !itemPresent[i] && !externalRefs.Find(i)) {
            refCounts[i] = 1;
            // An external item has no files in the folder, so its mark stays clear and the number
            // is free again as soon as the binding goes.
            if (!external)
                itemPresent[i] = 1;
            return (sndcacheitemhandle_t)i;
        }
    }
    return LSOUND_CACHEITEM_INVALID;
}

// Looks without taking: another thread may get the same number before the caller uses it.
// ItemCreateNewAndIncRef picks and takes in one step.
sndcacheitemhandle_t LSoundCache::ItemNumberGetNextAvailable()
{
    LDebug::Log("sndcacheitemhandle_t LSoundCache::ItemNumberGetNextAvailable()", false);
    TraceNotInitialised();
    if (bScanRequired)
        Scan(nullptr);
    LLockObjectScope hold(lock);
    for (int i = 0; i < LSOUND_CACHEITEM_INVALID; i++) {
        if (refCounts[i] == 0 && !itemPresent[i] && !externalRefs.Find(i))
            return (sndcacheitemhandle_t)i;
    }
    LDebug::Log("Cache is full!", true);
    return LSOUND_CACHEITEM_INVALID;
}

// Returns a number with one reference already counted. If the cache is full, it cleans up once and
// tries again, and a second failure gives LSOUND_CACHEITEM_INVALID.
sndcacheitemhandle_t LSoundCache::ItemCreateNewAndIncRef()
{
    TraceNotInitialised();
    for (int attempt = 0; attempt < 2; attempt++) {
        if (bScanRequired)
            Scan(nullptr);
        {
            // Chosen and taken in one hold, so two threads never get the same number.
            LLockObjectScope hold(lock);
            sndcacheitemhandle_t n = TakeFreeNumberLocked(false);
            if (n != LSOUND_CACHEITEM_INVALID)
                return n;
        }
        if (attempt == 0) {
            LDebug::Log("Cache is full!", true);
            // Mode 4 removes every item without references, whatever its age. The lock was
            // released at the end of the block above, because the cleanup takes it itself.
            LSoundCacheCleanup(4);
        }
    }
    LDebug::Log("Cache is full - even after cleanup", true);
    return LSOUND_CACHEITEM_INVALID;
}

void LSoundCache::IncRef(sndcacheitemhandle_t item)
{
    if (item == LSOUND_CACHEITEM_SILENCE)
        return;
    if (item == LSOUND_CACHEITEM_INVALID) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "uAudNo != LSOUND_CACHEITEM_INVALID", __FILE__, __LINE__);
        return;
    }
    LLockObjectScope hold(lock);
    // A 16-bit count would wrap to 0 and free an item in use. It stops at 65534, and DecRef does
    // not lower it from there, so such an item stays referenced until the folder changes.
    if (refCounts[item] < kCountCeiling)
        refCounts[item]++;
}

// Drops one reference. With others left it just lowers the count; with the last one it frees an
// external binding, or deletes the item's files unless they can still serve the original file.
void LSoundCache::DecRef(sndcacheitemhandle_t item)
{
    if (item == LSOUND_CACHEITEM_INVALID) {
        LDebug::Log("Cache item has an invalid number", true);
        return;
    }
    if (!szWorkingFolder[0]) {
        LDebug::Log("Working folder has not yet been set!", true);
        return;
    }
    // The lock covers the count and not the file work after this block. Until the files are gone
    // the presence mark stays set, so the number is not given to a new item.
    if (item != LSOUND_CACHEITEM_SILENCE) {
        LLockObjectScope hold(lock);
        uint16_t& count = refCounts[item];
        if (count == 0) {
            // An unbalanced release: the files may be another holder's.
            LDebug::Log("LSoundCache::DecRef called on an item without references. Item: ", (int)item, true);
            return;
        }
        // A count of 2 becomes 1 and the files stay. A count at the ceiling is left as it is,
        // since its true value is no longer known.
        if (count >= 2) {
            if (count < kCountCeiling)
                count--;
            return;
        }
        count = 0;
        if (externalRefs.Find((int)item)) {
            // The external files are only ever read: the number is simply free again.
            externalRefs.Delete((int)item);
            LTRACEF("LSoundCache::DecRef released the external reference of item %u", (unsigned)item);
            return;
        }
    }
    if (item == LSOUND_CACHEITEM_SILENCE) {
        LDebug::Log("Special cache number representing silence - no physical file to clean up.", false);
        return;
    }
    char info[LSTR];
    GetInfoFilePath(item, info);
    LSoundCacheItemOriginalFileDetails details;
    // The original is still there with the same size and time, so the cached files stay for later
    // use with a count of 0. They go when a cleanup picks them.
    if (info[0] && LSoundCacheItemHasValidOriginalFileDetails(info, details))
        return;
    CacheItemDelete(item);
}

// Deletes the three files of an item that nobody holds. The count is checked here again because
// DecRef and the cleanups call this without the lock, and a new reference may have come in since
// they looked.
void LSoundCache::CacheItemDelete(sndcacheitemhandle_t item)
{
    if (item >= LSOUND_CACHEITEM_INVALID)
        return;
    {
        LLockObjectScope hold(lock);
        if (refCounts[item] != 0) {
            LDebug::Log("You can't delete this item from the cache because it is still referenced.", true);
            return;
        }
        if (externalRefs.Find((int)item)) {
            LDebug::Log("LSoundCache::CacheItemDelete item is bound to an external file: nothing deleted. Item: ", (int)item,
                        true);
            return;
        }
        // itemPresent stays set while the files go, so the number is not handed out meanwhile.
    }
    if (!szWorkingFolder[0])
        return;
    char path[LSTR];
    for (const char* ext : {".aud", ".grf", ".audinfo"}) {
        FolderFilePath(item, path, ext);
        if (path[0])
            DeleteFileIfThere(path);
    }
    LLockObjectScope hold(lock);
    // A reference taken while the files were being deleted keeps the mark, so the number stays
    // with its new holder.
    if (refCounts[item] == 0)
        itemPresent[item] = 0;
}

// Removes the files but changes neither the count nor the presence mark, so a holder keeps its
// number and can write the files anew. External items are left alone.
void LSoundCache::ItemFilesDiscard(sndcacheitemhandle_t item)
{
    if (item >= LSOUND_CACHEITEM_INVALID || IsExternalRef(item) || !szWorkingFolder[0])
        return;
    LTRACEF("LSoundCache::ItemFilesDiscard item %u", (unsigned)item);
    char path[LSTR];
    for (const char* ext : {".aud", ".grf", ".audinfo"}) {
        FolderFilePath(item, path, ext);
        if (path[0])
            DeleteFileIfThere(path);
    }
}

// Removes unreferenced items whose last access is at or before cutOff. The time comes from the
// .audinfo file, so an item without one, or with one that gives no time, is passed over.
void LSoundCache::ItemsDelete(time_t cutOff)
{
    LTRACEF("LSoundCache::ItemsDelete %lld", (long long)cutOff);
    if (!szWorkingFolder[0])
        return;
    LFile::FolderIterator it;
    for (bool more = it.Open(szWorkingFolder, "*.audinfo"); more; more = it.Next()) {
        char path[LSTR];
        if (!LFile::_MakeFilePath(path, szWorkingFolder, it.GetFile(), ""))
            continue;
        sndcacheitemhandle_t item = ItemNumberGetFromPath(it.GetFile());
        if (item >= LSOUND_CACHEITEM_INVALID)
            continue;
        time_t lastAccess = 0;
        if (!LSoundCacheItemLastAccessTimeGet(path, lastAccess) || lastAccess > cutOff)
            continue;
        // Asking first avoids the log line CacheItemDelete writes for an item in use.
        if (GetRefCount(item) == 0)
            CacheItemDelete(item);
    }
}

// Removes items that have an .audinfo file but lack the .aud or the .grf file. An incomplete item
// that is still referenced is refused by CacheItemDelete and stays.
void LSoundCache::ItemsDeleteInvalid()
{
    LDebug::Log("void LSoundCache::ItemsDeleteInvalid()", false);
    if (!szWorkingFolder[0])
        return;
    LFile::FolderIterator it;
    for (bool more = it.Open(szWorkingFolder, "*.audinfo"); more; more = it.Next()) {
        sndcacheitemhandle_t item = ItemNumberGetFromPath(it.GetFile());
        if (item >= LSOUND_CACHEITEM_INVALID || IsExternalRef(item))
            continue;
        if (!LSoundCacheItemIsValid(item))
            CacheItemDelete(item);
    }
}

// Deletes the files in the working folder that match the pattern, one by one, whatever their age.
// Files of referenced or externally bound numbers stay, and so do files whose names are not item
// numbers.
void LSoundCache::DeleteCachedFiles(const char* pattern)
{
    if (!IsWorkingFolderSet()) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "IsWorkingFolderSet()", __FILE__, __LINE__);
        return;
    }
    LFile::FolderIterator it;
    for (bool more = it.Open(szWorkingFolder, pattern); more; more = it.Next()) {
        char path[LSTR];
        if (!LFile::_MakeFilePath(path, szWorkingFolder, it.GetFile(), "") || !LFile::TestFileExists(path))
            continue;
        sndcacheitemhandle_t item = ItemNumberGetFromPath(it.GetFile());
        if (item >= LSOUND_CACHEITEM_INVALID) {
            LDebug::Log("Invalid cache number! Number: ", (int)LSOUND_CACHEITEM_INVALID, true);
            continue;
        }
        {
            // The lock is held for the look at the tables and let go before the disk is touched.
            LLockObjectScope hold(lock);
            if (refCounts[item] != 0 || externalRefs.Find((int)item))
                continue;
        }
        if (access(path, W_OK) != 0) {
            LDebug::Log("Cached file has the read-only attribute on:", path, true);
            LTRACE("LFile::SetFileAttributeNormal ", path);
            LFile::SetFileAttributeNormal(path);
        }
        DeleteFileIfThere(path);
        LLockObjectScope hold(lock);
        if (refCounts[item] == 0)
            itemPresent[item] = 0;
    }
}

// Rebuilds the presence marks from the .aud files in the folder. It takes the lock itself, once to
// clear the marks and once per file, so it must be called without it.
void LSoundCache::Scan(LProcessInterface* job)
{
    LDebug::Log("void LSoundCache::Scan(LProcessInterface *)", false);
    if (!bScanRequired)
        LDebug::Log("Scan is not required. It may have been executed earlier.", true);
    {
        LLockObjectScope hold(lock);
        // A number in use whose .aud file is not on disk loses its mark here; its count still
        // keeps it from being handed out.
        memset(itemPresent, 0, sizeof itemPresent);
    }
    bool stopped = false;
    LFile::FolderIterator it;
    if (szWorkingFolder[0]) {
        for (bool more = it.Open(szWorkingFolder, "*.aud"); more; more = it.Next()) {
            if (job && job->IsToStop()) {
                stopped = true;
                break;
            }
            sndcacheitemhandle_t item = ItemNumberGetFromPath(it.GetFile());
            if (item >= LSOUND_CACHEITEM_INVALID)
                continue;
            LLockObjectScope hold(lock);
            itemPresent[item] = 1;
            // This runs under the lock, which is why GetFilePath first asks whether the calling
            // thread holds it.
            gLSoundAnalyzerManager.Scan(item);
        }
    }
    // A stopped scan has marked just part of the files, so the request stays and the next taker of
    // a number scans again.
    if (!stopped)
        bScanRequired = false;
}

// Returns a number for the file with one reference added, or LSOUND_CACHEITEM_INVALID. A file in
// the working folder keeps the number in its name, a path that is already bound shares its number,
// and any other path gets a free number bound to it.
sndcacheitemhandle_t LSoundCache::AddExternalRefFile(const char* path)
{
    LTRACE("LSoundCache::AddExternalRefFile ", path ? path : "");
    // A null path gets an empty extension and is turned away by the next test, before the path is
    // used.
    const char* ext = path ? ExtensionOf(path) : "";
    if (strcasecmp(ext, ".grf") != 0 && strcasecmp(ext, ".aud") != 0) {
        LDebug::Log("LSoundCache::AddExternalRefFile---Currently we only support .grf and .aud files", true);
        return LSOUND_CACHEITEM_INVALID;
    }
    if (!LFile::IsFile(path)) {
        LDebug::Log("LSoundCache::AddExternalRefFile not a regular file: ", path, true);
        return LSOUND_CACHEITEM_INVALID;
    }
    char base[LSTR];
    // The extension is cut off, so "/m/clip.aud" and "/m/clip.grf" both become "/m/clip" and share
    // one number.
    size_t baseLength = strlen(path) - strlen(ext);
    if (baseLength >= LSTR) {
        LDebug::Log("LSoundCache::AddExternalRefFile path too long: ", path, true);
        return LSOUND_CACHEITEM_INVALID;
    }
    memcpy(base, path, baseLength);
    base[baseLength] = 0;

    char folder[LSTR];
    FolderOf(folder, path);
    if (szWorkingFolder[0] && SameFolder(folder, szWorkingFolder)) {
        // The cache's own file.
        sndcacheitemhandle_t item = ItemNumberGetFromPath(path);
        if (item >= LSOUND_CACHEITEM_INVALID)
            return LSOUND_CACHEITEM_INVALID;
        LLockObjectScope hold(lock);
        // The number in the name may already stand for an external file, and a reference would
        // then lead to that other file.
        if (externalRefs.Find((int)item)) {
            LDebug::Log("LSoundCache::AddExternalRefFile the number is bound to an external file: ", path, true);
            return LSOUND_CACHEITEM_INVALID;
        }
        if (refCounts[item] < kCountCeiling)
            refCounts[item]++;
        itemPresent[item] = 1;
        return item;
    }

    // A number is bound only when the folder's own files of it are known not to exist.
    if (bScanRequired && szWorkingFolder[0])
        Scan(nullptr);
    // The search and the binding share one hold, so two threads adding the same path cannot end up
    // with two numbers. The scan above takes the lock itself and has to come first.
    LLockObjectScope hold(lock);
    // Paths are case-sensitive here: two names that differ in case are two files.
    for (auto* node = externalRefs.nodes.pHead; node; node = LList<decltype(externalRefs)::Node>::NextOf(node)) {
        if (strcmp(node->value.c_str(), base) == 0) {
            sndcacheitemhandle_t item = (sndcacheitemhandle_t)node->key;
            if (refCounts[item] < kCountCeiling)
                refCounts[item]++;
            return item;
        }
    }
    // Passing true leaves the presence mark clear, as the files lie outside the folder.
    sndcacheitemhandle_t item = TakeFreeNumberLocked(true);
    if (item == LSOUND_CACHEITEM_INVALID) {
        LDebug::Log("LSoundCache::ItemCreateNewAndIncRef NO MORE FREE CUTS!!!!", true);
        return LSOUND_CACHEITEM_INVALID;
    }
    LStringShortTemplate<char> value;
    value.sprintf("%s", base);
    externalRefs.SetValue((int)item, value);
    return item;
}

// A snapshot: the count can change as soon as the lock is released. The item is used as an index
// without a range check, so callers sort out invalid numbers first.
uint16_t LSoundCache::GetRefCount(sndcacheitemhandle_t item) const
{
    LLockObjectScope hold(lock);
    return refCounts[item];
}

bool LSoundCache::IsItemPresent(sndcacheitemhandle_t item) const
{
    LLockObjectScope hold(lock);
    return itemPresent[item] != 0;
}

// The lock as in GetFilePath.
bool LSoundCache::IsExternalRef(sndcacheitemhandle_t item) const NO_THREAD_SAFETY_ANALYSIS
{
    const bool held = lock.IsLockedByCurrentThread();
    if (!held)
        lock.Lock();
    bool bound = externalRefs.Find((int)item) != nullptr;
    if (!held)
        lock.UnLock();
    return bound;
}

// ---- LSoundCacheItemHandle

LSoundCacheItemHandle::LSoundCacheItemHandle() : uItem(gLSoundCache.ItemCreateNewAndIncRef()) {}

LSoundCacheItemHandle::LSoundCacheItemHandle(const LSoundCacheItemHandle& other) : uItem(other.uItem)
{
    gLSoundCache.IncRef(uItem);
}

// The new reference is added before the old one is dropped. On self-assignment a count of 1 then
// goes to 2 and back to 1, while the other order would pass through 0 and could delete the files.
LSoundCacheItemHandle& LSoundCacheItemHandle::operator=(const LSoundCacheItemHandle& other)
{
    sndcacheitemhandle_t old = uItem;
    gLSoundCache.IncRef(other.uItem);
    uItem = other.uItem;
    gLSoundCache.DecRef(old);
    return *this;
}

// Releasing the last handle may read and delete files, so the end of a handle's life can take
// time.
LSoundCacheItemHandle::~LSoundCacheItemHandle()
{
    gLSoundCache.DecRef(uItem);
}

LSoundCacheItemHandle LSoundCacheItemHandle::Adopt(sndcacheitemhandle_t item)
{
    return LSoundCacheItemHandle(item, AdoptTag());
}

// ---- Original file details

LSoundCacheItemOriginalFileDetails::LSoundCacheItemOriginalFileDetails()
{
    LDebug::Log("LSoundCacheItemOriginalFileDetails::LSoundCacheItemOriginalFileDetails()", false);
    Clear();
}

void LSoundCacheItemOriginalFileDetails::Clear()
{
    // An empty path stands for no original, and LSoundCacheItemHasValidOriginalFileDetails passes
    // over such a record.
    szPath[0] = 0;
    iTimeModified = 0;
    uLength = 0;
    uUnused = 0;
}

// ---- Free functions

bool LSoundCacheInit()
{
    char caches[LSTR];
    LFile::GetTempFolder(caches);
    char folder[LSTR];
    if (!caches[0] || !LFile::_MakeFilePath(folder, caches, "KelvaroSoundCache", "")) {
        LDebug::Log("LSoundCacheInit no cache folder", true);
        return false;
    }
    // Mode 0700 applies to folders made here. One that was there before may belong to somebody
    // else, hence the ownership test that follows.
    LFile::CreateFolderTree(folder, 0700);
    char reason[LSTR];
    if (!LFile::TestFolderIsUsersOwn(folder, reason, sizeof reason)) {
        LDebug::Log("LSoundCacheInit the cache folder is not the user's own: ", reason, true);
        return false;
    }
    // Reached after both tests have passed, so on failure the cache gets no working folder and
    // bInitCalled is not set.
    gLSoundCache.WorkingFolderSet(folder);
    gLSoundCache.bInitCalled = true;
    return true;
}

// Every valid mode first removes incomplete items. Then modes 1 to 3 choose by free space between
// an age limit and removing all, and mode 4 removes all. Referenced items stay in each case.
void LSoundCacheCleanup(int mode)
{
    LDebug::Log("void LSoundCacheCleanup(int) ", mode, false);
    const bool folderSet = gLSoundCache.IsWorkingFolderSet();
    if (!folderSet)
        LDebug::Log("Cache folder has not been specified.", true);
    if (mode < 1 || mode > 4) {
        LDebug::Log("Invalid flag passed as parameter. See documentation for usage.", true);
        return;
    }
    gLSoundCache.ItemsDeleteInvalid();
    // Measured after the incomplete items are gone, so the space they gave back counts.
    const uint64_t free = gpfnLSoundCacheDriveFreeSpace(gLSoundCache.WorkingFolderGet());
    const time_t now = (time_t)LClockWallTime().tv_sec;
    bool all = false;
    time_t cutOff = 0;
    switch (mode) {
    case 1:
        // The less space is free, the shorter an unused item is kept: with 1500 MiB free the limit
        // is one day, and from 2000 MiB on it is 2419200 seconds, which is 28 days.
        if (free < 500 * kMiB)
            all = true;
        else if (free < 1000 * kMiB)
            cutOff = now - 3600;
        else if (free < 2000 * kMiB)
            cutOff = now - kDay;
        else
            cutOff = now - 2419200;
        break;
    case 2: {
        char text[LSTR];
        LUserSettingGetString("Cache", "RetentionDays", "", text);
        // No setting means 28 days. Text that does not start with a number reads as 0, which
        // removes everything.
        long days = text[0] ? strtol(text, nullptr, 10) : 28;
        // Between 10000 and 100000 MiB the setting is capped at 14 days: 7 stays 7, while 28
        // becomes 14. Above that the setting counts in full.
        if (days <= 0 || free < 2000 * kMiB)
            all = true;
        else if (free < 10000 * kMiB)
            cutOff = now - kDay;
        else if (free < 100000 * kMiB)
            cutOff = now - (days < 14 ? days : 14) * kDay;
        else
            cutOff = now - (time_t)days * kDay;
        break;
    }
    case 3:
        // 1209600 seconds are 14 days.
        if (free >= 5000 * kMiB)
            cutOff = now - 1209600;
        else
            all = true;
        break;
    // Mode 4 is the one value left for this case, as others were turned away above.
    default: all = true; break;
    }
    if (all) {
        // DeleteCachedFiles logs an assertion without a folder, so it is not called then.
        // ItemsDelete tests for the folder itself.
        if (folderSet) {
            gLSoundCache.DeleteCachedFiles("*.aud");
            gLSoundCache.DeleteCachedFiles("*.grf");
            gLSoundCache.DeleteCachedFiles("*.audinfo");
        }
    } else {
        gLSoundCache.ItemsDelete(cutOff);
    }
}

// All three files must exist; their contents are not read. For an externally bound item the files
// beside the external one are tested.
bool LSoundCacheItemIsValid(sndcacheitemhandle_t item)
{
    char path[LSTR];
    for (const char* ext : {".aud", ".audinfo", ".grf"}) {
        gLSoundCache.GetFilePath(item, path, ext);
        if (!path[0] || !LFile::TestFileExists(path))
            return false;
    }
    return true;
}

// The info files are read as data from outside: another version of the program, a damaged disk or
// a cleaner may have left them in any state, and what is wrong with one is traced as a plain line.
bool LSoundCacheItemLastAccessTimeGet(const char* infoPath, time_t& lastAccess)
{
    lastAccess = 0;
    int fd = LFile::_OpenRead(infoPath, kOpenTimeoutMs);
    if (fd == -1) {
        LDebug::Log("Unable to open the info file: ", infoPath, false);
        return false;
    }
    LInputStreamFile stream;
    stream.Attach(fd);
    LSDFReader<LInputStreamFile> reader;
    if (!reader.Open(stream, LSOUNDCACHE_INFO_FORMATID)) {
        LDebug::Log("Unable to open the info file as an SDF: ", infoPath, false);
        return false;
    }
    for (LSDFReaderChunkIterator<LInputStreamFile> it(reader); it; it.Next()) {
        const uint16_t id = it->GetID();
        // Chunk 87 holds the time in 64 bits and chunk 84 in 32 bits. Whichever comes first in the
        // file decides, and the rest is not read.
        if (id == 87 || id == 84) {
            bool ok;
            if (id == 87) {
                int64_t value = 0;
                ok = it->ReadInt64(value);
                lastAccess = (time_t)value;
            } else {
                int32_t value = 0;
                ok = it->ReadInt(value);
                lastAccess = (time_t)value;
            }
            // A time that cannot be read counts as 0 and the call still succeeds, so ItemsDelete
            // sees a very old item and removes it if it is unreferenced.
            if (!ok) {
                LDebug::Log("Couldn't read last access time from cache data", false);
                lastAccess = 0;
            }
            return true;
        }
        it->Skip();
    }
    // With no time chunk in the file the call fails, and ItemsDelete then leaves the item alone.
    return false;
}

// Gives the two values by which a cached item recognises its original. Both are 0 when the file
// cannot be opened.
bool LSoundCacheFileModifiedTimeAndSizeGet(const char* path, time_t& modified, uint64_t& size)
{
    modified = 0;
    size = 0;
    int fd = LFile::_OpenRead(path, kOpenTimeoutMs);
    if (fd == -1) {
        if (LFile::TestFileExists(path))
            LDebug::Log("File exists, but it failed to open.", false);
        return false;
    }
    LFileRef file(fd);
    modified = file.GetFileModifiedTime();
    size = file.GetFileSizeBytes64();
    LFileCloseHandle(fd);
    return true;
}

namespace {

// Reads one identification container; false when it cannot describe a file.
bool ReadIdentification(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunk<LInputStreamFile>& container,
                        LSoundCacheItemOriginalFileDetails& details)
{
    // A bad chunk clears this but does not end the loop, so the reader still gets through the
    // whole container and can go on with the next one.
    bool usable = true;
    for (LSDFReaderChunkIterator<LInputStreamFile> it(reader, container); it; it.Next()) {
        switch (it->GetID()) {
        case 81: {
            char text[LSDF_STRINGBUFFER];
            if (it->GetType() != LSDF_CHUNKTYPE_STRING || !it->ReadString(text)) {
                LDebug::Log("Failed to read path from identification chunk", false);
                // A chunk of the wrong type has not been read yet and must be skipped; after a
                // failed ReadString its data has already been tried.
                if (it->GetType() != LSDF_CHUNKTYPE_STRING)
                    it->Skip();
                usable = false;
            } else if (it->GetDataSize() > LSTR || strlen(text) >= LSTR) {
                // A path that does not fit the record is refused, never cut to another file's.
                LDebug::Log("Path in identification chunk is too long; ignored", false);
                usable = false;
            } else {
                snprintf(details.szPath, sizeof details.szPath, "%s", text);
            }
            break;
        }
        case 82:
        case 86: {
            // Chunk 82 must hold 32 bits and chunk 86 must hold 64. Any other type is skipped and
            // makes the record unusable.
            if (it->GetType() != (it->GetID() == 82 ? LSDF_CHUNKTYPE_SINT32 : LSDF_CHUNKTYPE_SINT64)) {
                LDebug::Log("Failed to read time modified from identification chunk", false);
                it->Skip();
                usable = false;
                break;
            }
            bool ok;
            if (it->GetID() == 82) {
                int32_t value = 0;
                ok = it->ReadInt(value);
                details.iTimeModified = value;
            } else {
                int64_t value = 0;
                ok = it->ReadInt64(value);
                details.iTimeModified = value;
            }
            if (!ok) {
                LDebug::Log("Failed to read time modified from identification chunk", false);
                usable = false;
            }
            break;
        }
        case 83: {
            int64_t value = 0;
            if (it->GetType() != LSDF_CHUNKTYPE_SINT64 || !it->ReadInt64(value)) {
                if (it->GetType() != LSDF_CHUNKTYPE_SINT64)
                    it->Skip();
                LDebug::Log("Failed to read length of original audio from identification chunk", false);
                usable = false;
            }
            // After a failed read this stores 0, which does no harm because the record is already
            // marked unusable.
            details.uLength = (uint64_t)value;
            break;
        }
        case 85: {
            int32_t value = 0;
            // This value has no part in the comparison with the original, so a wrong type or a
            // failed read does not spoil the record.
            if (it->GetType() != LSDF_CHUNKTYPE_SINT32)
                it->Skip();
            else if (it->ReadInt(value))
                details.uUnused = (uint32_t)value;
            break;
        }
        default:
            // An unknown chunk is passed over and the record stays usable.
            LDebug::Log("Unexpected chunk found in identification container", false);
            it->Skip();
            break;
        }
    }
    return usable;
}

} // namespace

// Looks for a record whose original file still exists with the recorded length and modification
// time, and returns true at the first match, with details describing it. After false, details may
// hold parts of a record that did not match.
bool LSoundCacheItemHasValidOriginalFileDetails(const char* infoPath, LSoundCacheItemOriginalFileDetails& details)
{
    if (!infoPath) {
        LDebug::Log("Info file path is null", false);
        return false;
    }
    int fd = LFile::_OpenRead(infoPath, kOpenTimeoutMs);
    if (fd == -1) {
        if (LFile::TestFileExists(infoPath))
            LDebug::Log("Info file exists, but unable to open it: ", infoPath, false);
        else
            LDebug::Log("No info file exists.", false);
        return false;
    }
    LInputStreamFile stream;
    stream.Attach(fd);
    LSDFReader<LInputStreamFile> reader;
    if (!reader.Open(stream, LSOUNDCACHE_INFO_FORMATID)) {
        LDebug::Log("Unable to open the info file as an SDF: ", infoPath, false);
        return false;
    }
    for (LSDFReaderChunkIterator<LInputStreamFile> it(reader); it; it.Next()) {
        if (it->GetID() != 80 || it->GetType() != LSDF_CHUNKTYPE_CONTAINER) {
            it->Skip();
            continue;
        }
        // Clearing for each container keeps a path from one record from being paired with the
        // length or time of another.
        details.Clear();
        if (!ReadIdentification(reader, it.GetChunk(), details) || !details.szPath[0])
            continue;
        time_t modified = 0;
        uint64_t size = 0;
        // Both values must be equal: an original recorded with 1000 bytes that now has 1004 does
        // not match, and DecRef then deletes the cached files unless another record fits.
        if (LSoundCacheFileModifiedTimeAndSizeGet(details.szPath, modified, size) && size == details.uLength &&
            (int64_t)modified == details.iTimeModified)
            return true;
    }
    return false;
}
