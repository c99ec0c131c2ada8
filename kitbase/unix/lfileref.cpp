// File handles: positioning, reading, whole-or-nothing writing, the owning opens, the timed lock,
// text loading and the cancellable write.

#include "kitbase/unix/lfileref.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"

// ---- Timed lock

namespace {

// nanosleep stores the unslept time when a signal interrupts it, and sleeping on with that keeps
// the pause at its full length. 1500 ms becomes 1 s and 500000000 ns.
void PauseMs(unsigned ms)
{
    struct timespec wanted = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    struct timespec remaining;
    while (nanosleep(&wanted, &remaining) != 0 && errno == EINTR)
        wanted = remaining;
}

} // namespace

// flocktimed waits through this pointer, so replacing it changes how the waiting is done without
// touching the lock logic.
LFileLockPause gpfnLFileLockPause = PauseMs;

// Polls with a non-blocking flock, since flock itself has no timeout, and doubles the pause after
// each refusal. A timeout of 1000 starts at 32 ms and pauses 32, 64, 128, 256 and 512 ms, 992 in
// total; the next step, 1024, reaches the limit and ends it. A timeout of 0 still makes one
// attempt. On a timeout errno is EWOULDBLOCK, which tells it from other flock errors.
bool flocktimed(int fd, int operation, unsigned timeoutMs)
{
    uint64_t step = timeoutMs / 32 + 1;
    for (;;) {
        if (flock(fd, operation | LOCK_NB) == 0)
            return true;
        // An interrupted call says nothing about the lock, so it is repeated at once without using
        // up a step.
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return false;
        gpfnLFileLockPause((unsigned)step);
        step *= 2;
        if (step >= timeoutMs) {
            errno = EWOULDBLOCK;
            return false;
        }
    }
}

// ---- LFileRef

bool LFileRef::Seek64(uint64_t pos)
{
    if (hFile == -1) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "hFile != _OSInvalidHandle", __FILE__, __LINE__);
        return false;
    }
    off_t reached = lseek(hFile, (off_t)pos, SEEK_SET);
    if (reached != (off_t)pos) {
        LDEBUGF("LFileRef::Seek64 lseek FAILED Tried to seek to %llu, actually went to %lld", (unsigned long long)pos,
                (long long)reached);
        return false;
    }
    return true;
}

bool LFileRef::SeekOffset64(int64_t offset)
{
    if (hFile == -1) {
        LDebug::Log("LFileRef::SeekOffset64 File handle is invalid", true);
        return false;
    }
    return lseek(hFile, (off_t)offset, SEEK_CUR) != -1;
}

bool LFileRef::SeekEnd64(int64_t offset)
{
    if (hFile == -1) {
        LDebug::Log("LFileRef::SeekEnd64 File handle is invalid", true);
        return false;
    }
    return lseek(hFile, (off_t)offset, SEEK_END) != -1;
}

// Cuts the file at the current position, so callers seek first; the position itself does not move.
bool LFileRef::Truncate()
{
    if (hFile == -1) {
        LDebug::Log("LFileRef::Truncate File handle is invalid", true);
        return false;
    }
    off_t here = lseek(hFile, 0, SEEK_CUR);
    return here != -1 && ftruncate(hFile, here) == 0;
}

uint64_t LFileRef::GetFileSizeBytes64()
{
    if (hFile == -1) {
        LDebug::Log("LFileRef::GetFileSizeBytes64 File handle is invalid", true);
        return 0;
    }
    struct stat st;
    if (fstat(hFile, &st) != 0) {
        char message[LSTR];
        LTRACE("LFile::GetFileSizeBytes64 stat FAILED: ", strerror_r(errno, message, sizeof(message)));
        return 0;
    }
    return (uint64_t)st.st_size;
}

uint64_t LFileRef::Tell64() const
{
    off_t here = hFile == -1 ? -1 : lseek(hFile, 0, SEEK_CUR);
    if (here == -1) {
        LDebug::Log("LFile::Tell lseek returned -1", false);
        return 0;
    }
    return (uint64_t)here;
}

// futimes sets both times together, so the present access time is read first and handed back along
// with the new modification time. Both are written in whole seconds.
bool LFileRef::SetFileModifiedTime(time_t modified) const
{
    if (hFile == -1) {
        LDebug::Log("LFileRef::SetFileModifiedTime File handle is invalid", true);
        return false;
    }
    struct timeval times[2] = {};
    struct stat st;
    if (fstat(hFile, &st) != 0)
        LDebug::Log("LFile::GetFileAccessTime fstat FAILED", true);
    else
        times[0].tv_sec = st.st_atime;
    times[1].tv_sec = modified;
    if (futimes(hFile, times) != 0) {
        char message[LSTR];
        LTRACE("LFile::SetFileModifiedTime utimes FAILED: ", strerror_r(errno, message, sizeof(message)));
        return false;
    }
    return true;
}

time_t LFileRef::GetFileModifiedTime() const
{
    struct stat st;
    if (hFile == -1 || fstat(hFile, &st) != 0) {
        LDebug::Log("LFile::GetFileModifiedTime fstat FAILED", true);
        return 0;
    }
    return st.st_mtime;
}

// Makes one successful read at most, so the result may be shorter than asked and callers needing
// an exact count must loop or compare. Zero can mean the end of the file, a bad handle, an empty
// request or an error; LLoadText tells the error apart through errno.
size_t LFileRef::_Read(void* data, size_t size)
{
    if (hFile == -1 || size == 0)
        return 0;
    ssize_t got;
    do
        got = read(hFile, data, size);
    while (got == -1 && errno == EINTR);
    if (got == -1) {
        LTRACEUNIXERRORMSG("LFileRef::_Read: ");
        return 0;
    }
    return (size_t)got;
}

// ---- LReadFileRef

bool LReadFileRef::ReadLine(char* out, size_t outSize)
{
    // Counts only the characters kept. One byte of out is reserved for the terminator, and the
    // rest of an overlong line is read and dropped, so the next call starts on the next line.
    size_t stored = 0;
    auto finish = [&](bool result) {
        if (outSize)
            out[stored] = 0;
        return result;
    };
    for (;;) {
        char c;
        // A last line without a line ending is still delivered; false comes once nothing was
        // stored before the end.
        if (_Read(&c, 1) != 1)
            return finish(stored > 0);
        if (c == '\r' || c == '\n') {
            char next;
            if (_Read(&next, 1) == 1) {
                bool pair = (c == '\r' && next == '\n') || (c == '\n' && next == '\r');
                // The byte after the line ending belongs to the next line and is given back. For
                // "a\n\nb" this keeps the empty line: the second \n does not pair with the first.
                // The handle must therefore be seekable.
                if (!pair)
                    SeekOffset64(-1);
            }
            return finish(true);
        }
        if (stored + 1 < outSize)
            out[stored++] = c;
    }
}

// Reads what WriteStringLenUTF8 writes: one length byte below 255, or 255 followed by the length
// in four little-endian bytes. A length of 300 is stored as FF 2C 01 00 00. The buffer must hold
// LSTR bytes, as no size is passed in.
void LReadFileRef::ReadStringLenUTF8(char* out)
{
    out[0] = 0;
    unsigned char first;
    if (_Read(&first, 1) != 1)
        return;
    uint32_t length = first;
    if (first == 255) {
        unsigned char le[4];
        if (_Read(le, 4) != 4)
            return;
        length = (uint32_t)le[0] | (uint32_t)le[1] << 8 | (uint32_t)le[2] << 16 | (uint32_t)le[3] << 24;
    }
    size_t wanted = length < LSTR - 1 ? length : LSTR - 1;
    size_t got = 0;
    while (got < wanted) {
        size_t n = _Read(out + got, wanted - got);
        if (n == 0)
            break;
        got += n;
    }
    out[got] = 0;
    // Steps over the part that did not fit, so that the next field is read from its own start.
    if (got < length)
        SeekOffset64((int64_t)(length - got));
}

// ---- LWriteFileRef

namespace {

struct WritePiece {
    const void* data;
    size_t size;
};

// Writes the pieces whole or not at all. When the system stops short, the bytes this call wrote
// are cut off again (when they are still the file's last bytes) and the position goes back.
bool WritePieces(int fd, const WritePiece* pieces, size_t count)
{
    size_t total = 0;
    for (size_t i = 0; i < count; i++)
        total += pieces[i].size;
    // Without a handle, writing nothing still counts as success.
    if (fd == -1)
        return total == 0;

    // Counts across all pieces, so a failure in a later piece takes back the earlier ones too.
    size_t written = 0;
    for (size_t i = 0; i < count; i++) {
        const char* p = (const char*)pieces[i].data;
        size_t left = pieces[i].size;
        while (left > 0) {
            ssize_t n = write(fd, p, left);
            if (n == -1 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write that returns 0 sets no errno, so callers get a definite error.
                if (n == 0)
                    errno = ENOSPC;
                // Saved because the tracing and the clean-up calls below may overwrite errno.
                int error = errno;
                LTRACEUNIXERRORMSG("LWriteFileRef::Write: ");
                if (written > 0) {
                    off_t end = lseek(fd, 0, SEEK_CUR);
                    struct stat st;
                    off_t start = end - (off_t)written;
                    // The cut is made only in a regular file that ends exactly where this call
                    // stopped. With 40 of 60 bytes written from position 100, end and size are
                    // both 140 and the file goes back to 100. If the size differs, bytes lie
                    // beyond the position that a cut would destroy.
                    if (end != -1 && start >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == end &&
                        ftruncate(fd, start) == 0)
                        lseek(fd, start, SEEK_SET);
                    else
                        LDEBUGF("LWriteFileRef::Write %zu bytes of a failed write stay in the file", written);
                }
                errno = error;
                return false;
            }
            p += n;
            left -= (size_t)n;
            written += (size_t)n;
        }
    }
    return true;
}

} // namespace

bool LWriteFileRef::Write(const void* data, size_t size)
{
    WritePiece piece = {data, size};
    return WritePieces(hFile, &piece, 1);
}

bool LWriteFileRef::WriteString(const char* text)
{
    return Write(text, strlen(text));
}

bool LWriteFileRef::WriteStringUTF8(const char* text)
{
    return Write(text, strlen(text));
}

bool LWriteFileRef::WriteStringLenUTF8(const char* text)
{
    size_t length = strlen(text);
    unsigned char prefix[5];
    size_t prefixSize;
    if (length < 255) {
        prefix[0] = (unsigned char)length;
        prefixSize = 1;
    } else {
        uint32_t l = (uint32_t)length;
        prefix[0] = 255;
        prefix[1] = (unsigned char)l;
        prefix[2] = (unsigned char)(l >> 8);
        prefix[3] = (unsigned char)(l >> 16);
        prefix[4] = (unsigned char)(l >> 24);
        prefixSize = 5;
    }
    // Prefix and text go out as one unit, so a failed text does not leave a lone length behind to
    // mislead ReadStringLenUTF8.
    WritePiece pieces[2] = {{prefix, prefixSize}, {text, length}};
    return WritePieces(hFile, pieces, 2);
}

// ---- Owning opens

namespace {

enum class OpenMode { Read, Write, ReadWrite };

int FailOpen(int fd, int error)
{
    if (fd != -1)
        close(fd);
    // Set after close, which may change errno itself.
    errno = error;
    return -1;
}

// Opens one of the kinds of the owning classes; locks are taken without waiting. Files are only
// truncated while this opener holds the exclusive lock.
int OpenKind(const char* path, OpenMode mode, LFileSharing sharing, bool privateFile = false)
{
    LDEBUGVALIDPTRREAD(path);
    if (!path)
        return FailOpen(-1, EINVAL);
    // Reading cannot ask for a new file, plain writing cannot go without a lock, and read-write
    // access takes only the shared or exclusive lock.
    bool valid = mode == OpenMode::Read ? (sharing != LFILESHARING_NEWFILE)
                 : mode == OpenMode::Write
                     ? (sharing != LFILESHARING_NONE)
                     : (sharing == LFILESHARING_SHARED || sharing == LFILESHARING_EXCLUSIVE);
    LASSERTFUNC(valid);
    if (!valid)
        return FailOpen(-1, EINVAL);

    // O_TRUNC is left out on purpose of the locking: it would empty the file before the lock is
    // held. O_CLOEXEC keeps a program started by exec from inheriting the descriptor, and with it
    // the lock.
    int flags = O_CLOEXEC | (mode == OpenMode::Read ? O_RDONLY : O_RDWR | O_CREAT);
    if (sharing == LFILESHARING_NEWFILE)
        flags |= O_EXCL;
    // Refuses a symbolic link as the last part of the path. The mode 0600 below applies only when
    // the file is created; an existing file keeps its permissions.
    if (privateFile)
        flags |= O_NOFOLLOW;
    int fd = open(path, flags, privateFile ? 0600 : 0666);
    if (fd == -1)
        return -1;
    if (sharing == LFILESHARING_NONE)
        return fd;

    if (mode == OpenMode::Write && sharing == LFILESHARING_SHARED) {
        // Emptied under the exclusive lock, then shared. When others hold the file it is only
        // taken as it is when it is empty: their data is never cut.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (ftruncate(fd, 0) != 0)
                return FailOpen(fd, errno);
            // flock does not convert a lock atomically: another process can get in between, so
            // even this step can be refused.
            if (flock(fd, LOCK_SH | LOCK_NB) != 0)
                return FailOpen(fd, errno);
            return fd;
        }
        if (errno != EWOULDBLOCK)
            return FailOpen(fd, errno);
        struct stat st;
        if (flock(fd, LOCK_SH | LOCK_NB) != 0)
            return FailOpen(fd, errno);
        // Checked under the shared lock, when no exclusive holder can be at work on the file.
        if (fstat(fd, &st) != 0 || st.st_size != 0)
            return FailOpen(fd, EWOULDBLOCK);
        return fd;
    }

    int operation = sharing == LFILESHARING_SHARED ? LOCK_SH : LOCK_EX;
    if (flock(fd, operation | LOCK_NB) != 0)
        return FailOpen(fd, errno);
    if (mode == OpenMode::Write && sharing != LFILESHARING_NEWFILE && ftruncate(fd, 0) != 0)
        return FailOpen(fd, errno);
    return fd;
}

bool OpenOwned(int& fd, const char* path, OpenMode mode, LFileSharing sharing, const char* failure,
               bool privateFile = false)
{
    // The old handle goes first, as its flock would otherwise refuse a new lock on the same file.
    // After a failed open the object therefore holds no file, not the previous one.
    LFileCloseHandle(fd);
    fd = OpenKind(path, mode, sharing, privateFile);
    if (fd == -1) {
        LTRACEUNIXERRORMSG(failure);
        return false;
    }
    return true;
}

} // namespace

// Resets the caller's variable, so a second call does nothing and cannot close a reused descriptor
// number.
void LFileCloseHandle(int& fd)
{
    if (fd != -1) {
        close(fd);
        fd = -1;
    }
}

bool LReadFile::Open(const char* path, LFileSharing sharing)
{
    return OpenOwned(hFile, path, OpenMode::Read, sharing, "LReadFile::Open failed: ");
}

bool LWriteFile::Open(const char* path, LFileSharing sharing)
{
    return OpenOwned(hFile, path, OpenMode::Write, sharing, "LWriteFile::Open failed: ");
}

bool LWriteFile::OpenPrivate(const char* path)
{
    return OpenOwned(hFile, path, OpenMode::Write, LFILESHARING_EXCLUSIVE, "LWriteFile::OpenPrivate failed: ", true);
}

bool LReadWriteFile::Open(const char* path, LFileSharing sharing)
{
    return OpenOwned(hFile, path, OpenMode::ReadWrite, sharing, "LReadWriteFile::Open failed: ");
}

// ---- Text loading

bool LLoadText(const char* path, LStringLongTemplate<char>& text)
{
    int fd = LFile::_OpenRead(path, 5000);
    if (fd == -1)
        return false;
    LReadFileRef file(fd);
    uint64_t size = file.GetFileSizeBytes64();
    text.Clear();
    // One byte more than the file, for the terminator.
    if (!text.GrowToSize((size_t)size + 1)) {
        LDEBUGF("LLoadText no memory for %llu bytes of %s", (unsigned long long)size, path);
        close(fd);
        return false;
    }
    size_t got = 0;
    bool failed = false;
    while (got < size) {
        // A failed read is not the end of the file: the text would be silently short.
        errno = 0;
        // Loops because a read may come back short. The size was taken once, so bytes appended
        // meanwhile are not loaded, and a file that shrank gives the shorter length.
        size_t n = file._Read(text.sz + got, (size_t)size - got);
        if (n == 0) {
            failed = errno != 0;
            break;
        }
        got += n;
    }
    text.sz[got] = 0;
    text.length = got;
    close(fd);
    return !failed;
}

bool LLoadTextAutoChar(const char* path, LStringLongTemplate<char>& text)
{
    // Loaded into a separate string, so a failed load leaves the caller's text as it was.
    LStringLongTemplate<char> data;
    if (!LLoadText(path, data))
        return false;
    const unsigned char* bytes = (const unsigned char*)data.c_str();
    size_t size = data.GetLength();
    // The leading mark decides: FF FE or FE FF means UTF-16 and is converted, EF BB BF is
    // stripped, and anything else is passed on byte for byte.
    bool little = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    bool big = size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    if (little || big) {
        // Whole units after the mark only: an odd last byte would pair with memory past the data.
        size_t units = (size - 2) / 2;
        // UTF-16 carries characters above U+FFFF as surrogate pairs; they are joined so the text
        // comes out as UTF-8 rather than as two encoded halves.
        std::vector<char16_t> unitsRead(units);
        for (size_t i = 0; i < units; i++) {
            const unsigned char* unit = bytes + 2 + 2 * i;
            unitsRead[i] = big ? (char16_t)(unit[0] << 8 | unit[1]) : (char16_t)(unit[0] | unit[1] << 8);
        }
        std::vector<char32_t> codePoints(units + 2);
        char16_t pendingHigh = 0;
        codePoints.resize(LDecodeUTF16(codePoints.data(), unitsRead.data(), units, pendingHigh, true));
        codePoints.push_back(0);
        text.Clear();
        // A code point takes at most four bytes in UTF-8.
        if (!text.GrowToSize(4 * codePoints.size() + 1))
            return false;
        LCopyUTF8FromUTF32Native(text.sz, codePoints.data(), codePoints.size());
        text.UpdateLength();
        return true;
    }
    if (size > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        text.Clear();
        text.Append(data.c_str() + 3, size - 3);
        return true;
    }
    text.Assign(data);
    return true;
}

// ---- Cancellable write

lprresult_t LProcessFileWrite(LProcessInterface& process, LWriteFileRef& file, const void* data, size_t size)
{
    LDebug::Log("LProcessFileWrite", false);
    // The stop request is polled before each piece, so this size bounds what is written after one
    // arrives. 25000 bytes go out as 10240, 10240 and 4520, with progress 0.4096, 0.8192 and 1.
    const size_t kPiece = 10240;
    const char* p = (const char*)data;
    size_t written = 0;
    while (written < size) {
        // Pieces already written stay in the file after a stop. The same holds after a failure,
        // where Write takes back at most its own piece.
        if (process.IsToStop())
            return LPROCESS_STOPPED;
        size_t piece = size - written < kPiece ? size - written : kPiece;
        if (!file.Write(p + written, piece)) {
            LDebug::Log("LProcessFileWrite  LWriteFileRef::Write() failed", true);
            return LPROCESS_FAILED;
        }
        written += piece;
        process.SetProgress((double)written / (double)size);
    }
    return LPROCESS_COMPLETE;
}
