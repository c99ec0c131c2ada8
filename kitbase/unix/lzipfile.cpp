#include "kitbase/unix/lzipfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lfilefolders.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/unix/lpipeinout.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kLocalSize = 30;
constexpr uint16_t kZip64Field = 0x0001;
// Info-ZIP's Unicode path: version 1, the CRC of the plain name, then the name unzip uses.
constexpr uint16_t kUnicodePathField = 0x7075;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kEnd64Size = 56;
constexpr size_t kCentralSize = 46;
// The end record's comment is at most 65535 bytes.
constexpr size_t kTailSize = kEndSize + 65535 + kEnd64LocatorSize;
// A directory larger than this is not a component archive; it is refused rather than read.
constexpr uint64_t kMaxDirectoryBytes = 64ull * 1024 * 1024;
// Nor is an archive of more entries, or whose entries declare more bytes unpacked: such an
// archive (a "zip bomb" among them) is refused before anything is written.
constexpr uint64_t kMaxEntries = 10000;
constexpr uint64_t kMaxUnpackedBytes = 256ull * 1024 * 1024;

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
    // Bytes before the archive (a self-extracting stub): added to every recorded offset.
    uint64_t prefix = 0;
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
    uint64_t recordedOffset = Get32(end + 16);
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
        recordedOffset = Get64(end64 + 48);
        directoryEnd = end64Offset;
    }
    if (dir.size > directoryEnd || dir.size > kMaxDirectoryBytes)
        return false;
    dir.offset = directoryEnd - dir.size;
    dir.prefix = recordedOffset <= dir.offset ? dir.offset - recordedOffset : 0;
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

namespace {

// Calls f(tag, data, size) for each whole field of an extra block.
template <class F>
void ForEachExtraField(const unsigned char* extra, size_t size, F f)
{
    size_t at = 0;
    while (size - at >= 4) {
        uint16_t tag = Get16(extra + at);
        size_t length = Get16(extra + at + 2);
        if (length > size - at - 4)
            return;
        f(tag, extra + at + 4, length);
        at += 4 + length;
    }
}

// Every name an entry goes by: the recorded name and each Unicode path of the extra block
// (taken whatever its CRC says, since a check that trusts the CRC can be fooled). The first
// that would leave the destination folder, or null.
struct UnsafeName {
    const char* name = nullptr;
    size_t length = 0;
};

UnsafeName FindUnsafeName(const char* name, size_t nameLength, const unsigned char* extra, size_t extraLength)
{
    UnsafeName unsafe;
    if (!LZipFileIsEntryNameSafe(name, nameLength)) {
        unsafe.name = name;
        unsafe.length = nameLength;
    }
    ForEachExtraField(extra, extraLength, [&](uint16_t tag, const unsigned char* data, size_t length) {
        if (unsafe.name || tag != kUnicodePathField || length < 5)
            return;
        const char* unicode = (const char*)data + 5;
        if (!LZipFileIsEntryNameSafe(unicode, length - 5)) {
            unsafe.name = unicode;
            unsafe.length = length - 5;
        }
    });
    return unsafe;
}

// The sizes and offset of a central directory entry, with the 64-bit values its zip64 field
// holds for those marked 0xFFFFFFFF.
struct EntrySizes {
    uint64_t unpacked = 0;
    uint64_t localOffset = 0;
};

bool ReadEntrySizes(const unsigned char* h, const unsigned char* extra, size_t extraLength, EntrySizes& sizes)
{
    sizes.unpacked = Get32(h + 24);
    uint64_t packed = Get32(h + 20);
    sizes.localOffset = Get32(h + 42);
    if (sizes.unpacked != 0xFFFFFFFF && packed != 0xFFFFFFFF && sizes.localOffset != 0xFFFFFFFF)
        return true;
    bool found = false;
    bool whole = true;
    ForEachExtraField(extra, extraLength, [&](uint16_t tag, const unsigned char* data, size_t length) {
        if (found || tag != kZip64Field)
            return;
        found = true;
        size_t at = 0;
        for (uint64_t* value : {&sizes.unpacked, &packed, &sizes.localOffset}) {
            if (*value != 0xFFFFFFFF)
                continue;
            if (length - at < 8) {
                whole = false;
                return;
            }
            *value = Get64(data + at);
            at += 8;
        }
    });
    return found && whole;
}

enum ScanResult { kScanRead, kScanDamaged, kScanTooLarge };

// One entry as it is to be unpacked: its whole name and the size it declares.
struct PlannedEntry {
    std::string name;
    uint64_t size = 0;
    bool folder = false;
};

// Fills the zip object's lists from the archive open on fd: the central directory, and for each
// entry also its local header, whose name and Unicode path unzip may use as well. The plain
// files and folders also go into plan when one is given.
ScanResult ScanArchive(LZipFile& zip, int fd, std::vector<PlannedEntry>* plan = nullptr)
{
    struct stat st;
    Directory dir;
    if (fstat(fd, &st) != 0 || !FindDirectory(fd, (uint64_t)st.st_size, dir))
        return kScanDamaged;
    if (dir.entries > kMaxEntries) {
        LDEBUGF("LZipFile::ReadEntries refusing \"%s\": it declares %llu entries, more than the %llu allowed",
                zip.szZipPath, (unsigned long long)dir.entries, (unsigned long long)kMaxEntries);
        return kScanTooLarge;
    }
    std::vector<unsigned char> data((size_t)dir.size);
    if (!ReadAt(fd, dir.offset, data.data(), data.size()))
        return kScanDamaged;
    uint64_t count = 0;
    uint64_t unpacked = 0;
    size_t at = 0;
    std::vector<unsigned char> local;
    while (at < dir.size) {
        const unsigned char* h = data.data() + at;
        if (dir.size - at < kCentralSize || Get32(h) != kCentralSignature)
            return kScanDamaged;
        size_t nameLength = Get16(h + 28);
        size_t extraLength = Get16(h + 30);
        size_t record = kCentralSize + nameLength + extraLength + Get16(h + 32);
        if (record > dir.size - at)
            return kScanDamaged;
        const char* name = (const char*)h + kCentralSize;
        const unsigned char* extra = h + kCentralSize + nameLength;
        EntrySizes sizes;
        if (!ReadEntrySizes(h, extra, extraLength, sizes) || sizes.localOffset > dir.offset - dir.prefix)
            return kScanDamaged;
        sizes.localOffset += dir.prefix;
        if (dir.offset - sizes.localOffset < kLocalSize)
            return kScanDamaged;
        unpacked += sizes.unpacked < kMaxUnpackedBytes ? sizes.unpacked : kMaxUnpackedBytes;
        if (sizes.unpacked > kMaxUnpackedBytes || unpacked > kMaxUnpackedBytes) {
            LDEBUGF("LZipFile::ReadEntries refusing \"%s\": its entries declare more than the %llu bytes allowed "
                    "unpacked",
                    zip.szZipPath, (unsigned long long)kMaxUnpackedBytes);
            return kScanTooLarge;
        }
        UnsafeName unsafe = FindUnsafeName(name, nameLength, extra, extraLength);
        // The local header before the entry's data.
        unsigned char localHeader[kLocalSize];
        if (!ReadAt(fd, sizes.localOffset, localHeader, kLocalSize) || Get32(localHeader) != kLocalSignature)
            return kScanDamaged;
        size_t localLength = (size_t)Get16(localHeader + 26) + Get16(localHeader + 28);
        if (localLength > dir.offset - sizes.localOffset - kLocalSize)
            return kScanDamaged;
        local.resize(localLength);
        if (!ReadAt(fd, sizes.localOffset + kLocalSize, local.data(), localLength))
            return kScanDamaged;
        if (!unsafe.name) {
            size_t localNameLength = Get16(localHeader + 26);
            UnsafeName localUnsafe = FindUnsafeName((const char*)local.data(), localNameLength,
                                                    local.data() + localNameLength, localLength - localNameLength);
            if (localUnsafe.name)
                unsafe = localUnsafe;
        }
        // The high half of the external attributes is the Unix mode wherever the archive was
        // made on a system that has one; a link is refused whatever system claims to have made it.
        uint32_t mode = Get32(h + 38) >> 16;
        if (unsafe.name)
            AddEntry(zip.lUnsafe, unsafe.name, unsafe.length);
        else if ((mode & S_IFMT) == S_IFLNK)
            AddEntry(zip.lLinks, name, nameLength);
        else if ((nameLength && (name[nameLength - 1] == '/' || name[nameLength - 1] == '\\')) ||
                 (mode & S_IFMT) == S_IFDIR || (Get32(h + 38) & 0x10)) {
            AddEntry(zip.lFolders, name, nameLength);
            if (plan)
                plan->push_back({std::string(name, nameLength), 0, true});
        } else {
            AddEntry(zip.lFiles, name, nameLength);
            if (plan)
                plan->push_back({std::string(name, nameLength), sizes.unpacked, false});
        }
        count++;
        at += record;
    }
    // A directory that holds more or fewer entries than its end record says is damaged.
    return count == dir.entries ? kScanRead : kScanDamaged;
}

// Copies the size bytes of the archive open on from into a new file at path (mode 0600), and
// leaves that file open for reading on copyFd.
bool CopyArchive(int from, uint64_t size, const char* path, int& copyFd)
{
    copyFd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (copyFd < 0)
        return false;
    std::vector<char> block(1 << 16);
    uint64_t done = 0;
    while (done < size) {
        size_t want = size - done < block.size() ? (size_t)(size - done) : block.size();
        if (!ReadAt(from, done, block.data(), want))
            return false;
        size_t written = 0;
        while (written < want) {
            ssize_t n = write(copyFd, block.data() + written, want - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            written += (size_t)n;
        }
        done += want;
    }
    return true;
}

// unzip reads the names after the archive as patterns: wildcards, the escape itself and a leading
// '-' (an option) are escaped, so that each names exactly its entry.
std::string LiteralPattern(const std::string& name)
{
    std::string out;
    for (char c : name) {
        if (c == '*' || c == '?' || c == '[' || c == '\\' || (c == '-' && out.empty()))
            out += '\\';
        out += c;
    }
    return out;
}

// Runs unzip on the entries named, with the system stopping any file it writes at sizeLimit bytes.
bool RunUnzip(const char* archive, const char* dest, const std::vector<std::string>& patterns, uint64_t sizeLimit)
{
    const std::string limit = "--fsize=" + std::to_string(sizeLimit);
    std::vector<const char*> argv = {"/usr/bin/prlimit", limit.c_str(), "/usr/bin/unzip", "-o", archive};
    for (const std::string& pattern : patterns)
        argv.push_back(pattern.c_str());
    for (const char* tail : {"-d", dest})
        argv.push_back(tail);
    argv.push_back(nullptr);
    return RunCommandLineProcess(argv.data());
}

// Unpacks the planned entries into dest. The declared sizes were checked against the limits, but
// deflated data can inflate past what its entry declares: each file is unpacked by a run of its
// own that cannot write more than its entry declares, so the archive writes no more in all than
// the limits allow. When an entry fails, what this unpacking made is removed again.
bool UnpackPlanned(const char* archive, const char* dest, const std::vector<PlannedEntry>& plan)
{
    // The paths this unpacking may create (each entry and the folders above it), those that did
    // not exist before.
    std::vector<std::string> created;
    for (const PlannedEntry& entry : plan) {
        std::string path = entry.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        for (size_t slash = 0; slash != std::string::npos;) {
            slash = path.find('/', slash + 1);
            std::string full = std::string(dest) + "/" + path.substr(0, slash);
            struct stat st;
            if (lstat(full.c_str(), &st) != 0 && std::find(created.begin(), created.end(), full) == created.end())
                created.push_back(full);
        }
    }
    bool unpacked = true;
    std::vector<std::string> folders;
    for (const PlannedEntry& entry : plan) {
        if (entry.folder) {
            folders.push_back(LiteralPattern(entry.name));
            continue;
        }
        if (!RunUnzip(archive, dest, {LiteralPattern(entry.name)}, entry.size)) {
            LTRACEF("LZipFile::ExtractAllFiles the entry \"%s\" could not be unpacked whole within the %llu bytes it "
                    "declares",
                    entry.name.c_str(), (unsigned long long)entry.size);
            unpacked = false;
            break;
        }
    }
    // Folders hold no data; a few hundred names a run keep the command line short.
    for (size_t at = 0; unpacked && at < folders.size(); at += 200) {
        std::vector<std::string> some(folders.begin() + (long)at,
                                      folders.begin() + (long)std::min(folders.size(), at + 200));
        unpacked = RunUnzip(archive, dest, some, 0);
    }
    if (!unpacked) {
        // Deepest first, so that a folder is empty of what was made in it when it goes.
        std::sort(created.begin(), created.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        for (const std::string& path : created)
            if (unlink(path.c_str()) != 0)
                rmdir(path.c_str());
    }
    return unpacked;
}

} // namespace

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
    ScanResult result = ScanArchive(*this, fd);
    close(fd);
    if (result == kScanDamaged)
        LTRACEF("LZipFile::ReadEntries \"%s\" is not a readable zip archive", szZipPath);
    return result == kScanRead;
}

bool LZipFile::ExtractAllFiles(const char* destFolder)
{
    LDEBUGVALIDPTRREAD(destFolder);
    if (!destFolder)
        return false;
    LTRACEF("LZipFile::ExtractAllFiles Unzipping from \"%s\" to \"%s\"", szZipPath, destFolder);
    lFiles.Clear();
    lFolders.Clear();
    lLinks.Clear();
    lUnsafe.Clear();
    // The archive is read once, into a copy in a folder only this user can enter; the check and
    // unzip both read that copy, so an archive put in place of the original after the check is
    // never unpacked. The folder goes again on every way out.
    int fd = open(szZipPath, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        LTRACEUNIXERRORMSG("LZipFile::ReadEntries open: ");
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        LTRACEF("LZipFile::ReadEntries \"%s\" is not a readable zip archive", szZipPath);
        return false;
    }
    LFileTempFolder privateFolder;
    char copyPath[LSTR];
    int copyFd = -1;
    bool copied = privateFolder.GetFolder()[0] &&
                  snprintf(copyPath, sizeof(copyPath), "%s/archive.zip", privateFolder.GetFolder()) <
                      (int)sizeof(copyPath) &&
                  CopyArchive(fd, (uint64_t)st.st_size, copyPath, copyFd);
    close(fd);
    if (!copied) {
        int error = errno;
        if (copyFd >= 0)
            close(copyFd);
        LDEBUGF("LZipFile::ExtractAllFiles could not copy \"%s\" to a private folder: %s", szZipPath,
                strerror(error));
        return false;
    }
    std::vector<PlannedEntry> plan;
    ScanResult result = ScanArchive(*this, copyFd, &plan);
    close(copyFd);
    if (result == kScanDamaged)
        LTRACEF("LZipFile::ReadEntries \"%s\" is not a readable zip archive", szZipPath);
    if (result != kScanRead)
        return false;
    const LZipFileEntry* refused = lUnsafe.pHead ? lUnsafe.pHead : lLinks.pHead;
    if (refused) {
        LDEBUGF("LZipFile::ExtractAllFiles refusing \"%s\": the entry \"%s\" %s", szZipPath, refused->szName,
                lUnsafe.pHead ? "would be written outside the destination folder" : "is a symbolic link");
        return false;
    }
    // A relative path that begins with '-' would read as an option.
    char destArgument[LSTR + 2];
    snprintf(destArgument, sizeof(destArgument), "%s%s", destFolder[0] == '-' ? "./" : "", destFolder);
    return UnpackPlanned(copyPath, destArgument, plan);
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
