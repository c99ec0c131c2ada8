#include "kitbase/unix/lzipfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/unix/lpipeinout.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kEnd64Size = 56;
constexpr size_t kCentralSize = 46;
// The end record's comment is at most 65535 bytes.
constexpr size_t kTailSize = kEndSize + 65535 + kEnd64LocatorSize;
// A directory larger than this is not a component archive; it is refused rather than read.
constexpr uint64_t kMaxDirectoryBytes = 64ull * 1024 * 1024;

uint16_t Get16(const unsigned char* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

uint32_t Get32(const unsigned char* p)
{
    return (uint32_t)Get16(p) | (uint32_t)Get16(p + 2) << 16;
}

uint64_t Get64(const unsigned char* p)
{
    return (uint64_t)Get32(p) | (uint64_t)Get32(p + 4) << 32;
}

// Reads exactly size bytes at offset.
bool ReadAt(int fd, uint64_t offset, void* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, (char*)data + done, size - done, (off_t)(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

struct Directory {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t entries = 0;
};

// Finds the central directory as unzip does: the last end record in the file, the directory
// just before it (or before the 64-bit end record), whatever data precedes the archive.
bool FindDirectory(int fd, uint64_t fileSize, Directory& dir)
{
    size_t tail = fileSize < kTailSize ? (size_t)fileSize : kTailSize;
    if (tail < kEndSize)
        return false;
    uint64_t tailStart = fileSize - tail;
    std::vector<unsigned char> buffer(tail);
    if (!ReadAt(fd, tailStart, buffer.data(), tail))
        return false;
    size_t at = tail - kEndSize + 1;
    do {
        at--;
        if (Get32(buffer.data() + at) == kEndSignature)
            break;
    } while (at > 0);
    if (Get32(buffer.data() + at) != kEndSignature)
        return false;
    const unsigned char* end = buffer.data() + at;
    uint64_t endOffset = tailStart + at;
    // Archives split over several disks are not supported by unzip either.
    if (Get16(end + 4) != 0 || Get16(end + 6) != 0)
        return false;
    dir.entries = Get16(end + 10);
    dir.size = Get32(end + 12);
    uint64_t directoryEnd = endOffset;
    if (dir.entries == 0xFFFF || dir.size == 0xFFFFFFFF || Get32(end + 16) == 0xFFFFFFFF) {
        if (at < kEnd64LocatorSize || Get32(end - kEnd64LocatorSize) != kEnd64LocatorSignature)
            return false;
        uint64_t end64Offset = Get64(end - kEnd64LocatorSize + 8);
        unsigned char end64[kEnd64Size];
        if (end64Offset > fileSize || !ReadAt(fd, end64Offset, end64, sizeof(end64)) ||
            Get32(end64) != kEnd64Signature)
            return false;
        dir.entries = Get64(end64 + 32);
        dir.size = Get64(end64 + 40);
        directoryEnd = end64Offset;
    }
    if (dir.size > directoryEnd || dir.size > kMaxDirectoryBytes)
        return false;
    dir.offset = directoryEnd - dir.size;
    return true;
}

void AddEntry(LList<LZipFileEntry>& list, const char* name, size_t length)
{
    LZipFileEntry* entry = new LZipFileEntry;
    size_t n = length < LSTR - 1 ? length : LSTR - 1;
    memcpy(entry->szName, name, n);
    entry->szName[n] = 0;
    list.AddBottom(entry);
}

} // namespace

bool LZipFileIsEntryNameSafe(const char* name, size_t length)
{
    if (!name)
        return false;
    if (length > 0 && (name[0] == '/' || name[0] == '\\'))
        return false;
    size_t stepStart = 0;
    for (size_t i = 0; i <= length; i++) {
        if (i == length || name[i] == '/' || name[i] == '\\') {
            if (i - stepStart == 2 && name[stepStart] == '.' && name[stepStart + 1] == '.')
                return false;
            stepStart = i + 1;
        }
    }
    return true;
}

LZipFile::LZipFile(const char* zipPath, bool)
{
    Clear();
    tstrlcpy(szZipPath, zipPath ? zipPath : "", sizeof(szZipPath));
    LFile::_GetFolderFromPath(szZipFolder, szZipPath);
}

LZipFile::~LZipFile()
{
    Clear();
}

void LZipFile::Clear()
{
    szZipPath[0] = 0;
    szZipFolder[0] = 0;
    lFiles.Clear();
    lFolders.Clear();
    lLinks.Clear();
    lUnsafe.Clear();
}

bool LZipFile::ReadEntries()
{
    lFiles.Clear();
    lFolders.Clear();
    lLinks.Clear();
    lUnsafe.Clear();
    int fd = open(szZipPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LTRACEUNIXERRORMSG("LZipFile::ReadEntries open: ");
        return false;
    }
    struct stat st;
    Directory dir;
    bool ok = fstat(fd, &st) == 0 && FindDirectory(fd, (uint64_t)st.st_size, dir);
    std::vector<unsigned char> data(ok ? (size_t)dir.size : 0);
    ok = ok && ReadAt(fd, dir.offset, data.data(), data.size());
    close(fd);
    uint64_t count = 0;
    size_t at = 0;
    while (ok && at < dir.size) {
        const unsigned char* h = data.data() + at;
        if (dir.size - at < kCentralSize || Get32(h) != kCentralSignature) {
            ok = false;
            break;
        }
        size_t nameLength = Get16(h + 28);
        size_t record = kCentralSize + nameLength + Get16(h + 30) + Get16(h + 32);
        if (record > dir.size - at) {
            ok = false;
            break;
        }
        const char* name = (const char*)h + kCentralSize;
        // The high half of the external attributes is the Unix mode wherever the archive was
        // made on a system that has one; a link is refused whatever system claims to have made it.
        uint32_t mode = Get32(h + 38) >> 16;
        if (!LZipFileIsEntryNameSafe(name, nameLength))
            AddEntry(lUnsafe, name, nameLength);
        else if ((mode & S_IFMT) == S_IFLNK)
            AddEntry(lLinks, name, nameLength);
        else if ((nameLength && (name[nameLength - 1] == '/' || name[nameLength - 1] == '\\')) ||
                 (mode & S_IFMT) == S_IFDIR || (Get32(h + 38) & 0x10))
            AddEntry(lFolders, name, nameLength);
        else
            AddEntry(lFiles, name, nameLength);
        count++;
        at += record;
    }
    // A directory that holds more or fewer entries than its end record says is damaged.
    if (ok && count != dir.entries)
        ok = false;
    if (!ok)
        LTRACEF("LZipFile::ReadEntries \"%s\" is not a readable zip archive", szZipPath);
    return ok;
}

bool LZipFile::ExtractAllFiles(const char* destFolder)
{
    LDEBUGVALIDPTRREAD(destFolder);
    if (!destFolder)
        return false;
    LTRACEF("LZipFile::ExtractAllFiles Unzipping from \"%s\" to \"%s\"", szZipPath, destFolder);
    if (!ReadEntries())
        return false;
    const LZipFileEntry* refused = lUnsafe.pHead ? lUnsafe.pHead : lLinks.pHead;
    if (refused) {
        LDEBUGF("LZipFile::ExtractAllFiles refusing \"%s\": the entry \"%s\" %s", szZipPath, refused->szName,
                lUnsafe.pHead ? "would be written outside the destination folder" : "is a symbolic link");
        return false;
    }
    // A relative path that begins with '-' would read as an option.
    char zipArgument[LSTR + 2];
    char destArgument[LSTR + 2];
    snprintf(zipArgument, sizeof(zipArgument), "%s%s", szZipPath[0] == '-' ? "./" : "", szZipPath);
    snprintf(destArgument, sizeof(destArgument), "%s%s", destFolder[0] == '-' ? "./" : "", destFolder);
    const char* argv[] = {"/usr/bin/unzip", "-o", zipArgument, "-d", destArgument, nullptr};
    return RunCommandLineProcess(argv);
}

bool LZipFileExtractAllFiles(const char* zipPath, const char* destFolder)
{
    LTRACEF("LZipFileExtractAllFiles");
    LZipFile zip(zipPath, false);
    return zip.ExtractAllFiles(destFolder);
}

class LUnitTestZipFile : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestZipFile (UNIX)"; }
    void RunTest(LUTInterface& p) override
    {
        LTRACEF("LUnitTestZipFile::RunTest");
        p.SetStatus("Running LUnitTestZipFile (UNIX)", 0);
        LTRACEF("LUnitTestZipFile::~RunTest");
    }
};

static LUnitTestZipFile gLUnitTestZipFile;
