/*
 * Keeps text files of sections and key=value items in memory and writes them back whole. GetFile
 * hands out one object per path, SetString changes it and sets bModified, and Save writes it out
 * and clears the mark. Files still marked when the system is destroyed are saved then.
 */
#include "kitbase/gen/ldatfilenative.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/unix/lfileref.h"

namespace {

// One formatted line, cut at 551 characters, with its CR LF.
constexpr size_t kLineSize = 552;

LDatFileNativeSection* FindSection(LList<LDatFileNativeSection>& sections, const char* name)
{
    for (LDatFileNativeSection* s = sections.pHead; s; s = (LDatFileNativeSection*)s->pNext)
        if (tstricmp(s->szName, name) == 0)
            return s;
    return nullptr;
}

LDatFileNativeItem* FindItem(LList<LDatFileNativeItem>& items, const char* key)
{
    for (LDatFileNativeItem* i = items.pHead; i; i = (LDatFileNativeItem*)i->pNext)
        if (tstricmp(i->szKey, key) == 0)
            return i;
    return nullptr;
}

} // namespace

LDatFileNativeFile::LDatFileNativeFile(const char* path)
{
    tstrlcpy(szPath, path ? path : "", sizeof(szPath));
}

void LDatFileNativeFile::SetString(const char* section, const char* key, const char* value)
{
    // A null section name means the section with the empty name.
    LDatFileNativeSection* s = FindSection(lSections, section ? section : "");
    if (!s) {
        s = new LDatFileNativeSection;
        tstrlcpy(s->szName, section ? section : "", sizeof(s->szName));
        lSections.AddBottom(s);
    }
    // With a null key the call only makes sure that the section exists.
    if (!key)
        return;
    LDatFileNativeItem* item = FindItem(s->lItems, key);
    if (!item) {
        item = new LDatFileNativeItem;
        tstrlcpy(item->szKey, key, sizeof(item->szKey));
        s->lItems.AddBottom(item);
    }
    tstrlcpy(item->szValue, value ? value : "", sizeof(item->szValue));
    bModified = true;
}

bool LDatFileNativeFile::Save() const
{
    LTRACE("LDatFileNativeFile::Save ", szPath);
    // The new content grows in a file of its own beside the old one and replaces it only when
    // every line was written: a full disk or a size limit leaves the previous file whole.
    char temporary[LSTR];
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; attempt++) {
        // Shared by all threads, so that two saves in one process get different names; the process
        // id separates processes.
        static std::atomic<unsigned> counter{0};
        // snprintf returns the length it needed, so a result equal to the buffer size already
        // means a cut name.
        if (snprintf(temporary, sizeof(temporary), "%s.%d.%u.tmp", szPath, (int)getpid(), counter++) >=
            (int)sizeof(temporary)) {
            errno = ENAMETOOLONG;
            break;
        }
        // 0666 less the user's mask, as a file created in place would get.
        fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try with the next counter value.
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        LDebug::Log("LDatFileNativeFile::Save LWriteFile FAILED to open, returning", true);
        return false;
    }
    LWriteFileRef file(fd);
    // A replaced file keeps its permissions.
    struct stat existing;
    // fchmod is not subject to the umask, so the old mode is carried over exactly.
    if (stat(szPath, &existing) == 0 && S_ISREG(existing.st_mode))
        fchmod(fd, existing.st_mode & 07777);
    bool written = true;
    char line[kLineSize];
    auto writeLine = [&](const char* format, const char* a, const char* b) {
        int n = snprintf(line, sizeof(line) - 2, format, a, b);
        // The text keeps at most 549 characters: for one of 600, n is 600, length becomes 549, and
        // CR LF makes it 551.
        size_t length = n < 0 ? 0 : (size_t)n < sizeof(line) - 2 ? (size_t)n : sizeof(line) - 3;
        line[length++] = '\r';
        line[length++] = '\n';
        // After the first failed write the later lines are skipped, and written stays false.
        written = written && file.Write(line, length);
    };
    for (const LDatFileNativeSection* s = lSections.pHead; s; s = (const LDatFileNativeSection*)s->pNext) {
        writeLine("[%s]%s", s->szName, "");
        for (const LDatFileNativeItem* i = s->lItems.pHead; i; i = (const LDatFileNativeItem*)i->pNext)
            writeLine("%s=%s", i->szKey, i->szValue);
        writeLine("%s%s", "", "");
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete content.
    written = written && fsync(fd) == 0;
    // close stands first so that it runs even when a write has failed.
    written = close(fd) == 0 && written;
    if (!written || rename(temporary, szPath) != 0) {
        // Saved before unlink, which may change errno.
        int error = errno;
        unlink(temporary);
        LDEBUGF("LDatFileNativeFile::Save FAILED, \"%s\" is kept as it was: %s", szPath, strerror(error));
        return false;
    }
    // Read after the rename, so that both values describe the new file.
    nModifiedTime = (int64_t)LFile::GetFileModifiedTime(szPath);
    nSizeBytes = (int64_t)LFile::GetFileSizeBytes64(szPath);
    bModified = false;
    return true;
}

LDatFileNativeSystem::~LDatFileNativeSystem()
{
    LListIterator<LDatFileNativeFile> it(lFiles);
    while (it) {
        LDatFileNativeFile* file = lFiles.Detach(it);
        if (file->bModified)
            file->Save();
        delete file;
    }
}

LDatFileNativeFile& LDatFileNativeSystem::GetFile(const char* path)
{
    // Held over both search and insertion, so that two threads asking for a new path get the same
    // object. The system keeps ownership, and the reference is good until its destructor runs.
    LLockObjectScope hold(lock);
    for (LDatFileNativeFile* f = lFiles.pHead; f; f = (LDatFileNativeFile*)f->pNext)
        if (tstrcmp(f->szPath, path ? path : "") == 0)
            return *f;
    LDatFileNativeFile* file = new LDatFileNativeFile(path);
    lFiles.AddBottom(file);
    return *file;
}
