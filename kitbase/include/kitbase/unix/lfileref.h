#pragma once
// File handles over one system descriptor. The reference classes (LFileRef, LReadFileRef,
// LWriteFileRef) are plain values that never close; LReadFile, LWriteFile and LReadWriteFile own
// their descriptor, open it with an advisory lock taken without waiting, and close it when
// destroyed. Every operation on an invalid handle (-1) does nothing and reports failure.
// Descriptors are close-on-exec; files are created with mode 0666 reduced by the creation mask.

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringlong.h"

// The pause between lock attempts of the timed back-off. Tests replace it to follow the schedule
// without waiting.
typedef void (*LFileLockPause)(unsigned ms);
extern LFileLockPause gpfnLFileLockPause;

// Takes the advisory lock (LOCK_SH or LOCK_EX) on fd without waiting, retrying with a doubling
// pause (timeoutMs / 32 + 1 first) until the pause reaches timeoutMs. True when the lock is held;
// false with errno EWOULDBLOCK when another holder kept it, or with the system's error.
bool flocktimed(int fd, int operation, unsigned timeoutMs);

// How the owning classes lock the file they open. The lock is taken without waiting: the open
// fails at once (errno EWOULDBLOCK) while another holder's lock conflicts.
enum LFileSharing {
    // No lock (reading only).
    LFILESHARING_NONE,
    // A shared lock: other shared holders may come in.
    LFILESHARING_SHARED,
    // An exclusive lock.
    LFILESHARING_EXCLUSIVE,
    // An exclusive lock on a file that must not exist yet (writing only).
    LFILESHARING_NEWFILE
};

class LFileRef {
public:
    LFileRef() = default;
    explicit LFileRef(int fd) : hFile(fd) {}

    bool IsValid() const { return hFile != -1; }
    int GetHandle() const { return hFile; }

    // Absolute, relative to the current position, relative to the end. False when the system
    // lands elsewhere or the handle is invalid.
    bool Seek64(uint64_t pos);
    bool SeekOffset64(int64_t offset);
    bool SeekEnd64(int64_t offset);
    // Cuts the file at the current position.
    bool Truncate();
    uint64_t GetFileSizeBytes64();
    // The current position; 0 when it cannot be had.
    uint64_t Tell64() const;
    // Sets the modification time (whole seconds), keeping the access time.
    bool SetFileModifiedTime(time_t modified) const;
    time_t GetFileModifiedTime() const;
    // One system read (resumed after a signal); a failure is traced and counts as 0 bytes.
    size_t _Read(void* data, size_t size);

    // -1 when invalid. An owner may hand the descriptor over by copying it and setting -1.
    int hFile = -1;
};

class LReadFileRef : public LFileRef {
public:
    LReadFileRef() = default;
    explicit LReadFileRef(int fd) : LFileRef(fd) {}

    size_t Read(void* data, size_t size) { return _Read(data, size); }
    // One text line without its end, unbuffered. CR LF and LF CR are one line end, CR CR and
    // LF LF two. Bytes past outSize - 1 are dropped. True when a line end was read; at the end
    // of the file true only when bytes were stored.
    bool ReadLine(char* out, size_t outSize);
    // One length-prefixed string into an LSTR buffer: at most 259 bytes are kept and the file
    // is left after the whole string. Empty when nothing could be read.
    void ReadStringLenUTF8(char* out);
};

class LWriteFileRef : public LFileRef {
public:
    LWriteFileRef() = default;
    explicit LWriteFileRef(int fd) : LFileRef(fd) {}

    // Writes every byte or none: when the system stops short (a full disk, a size limit) the
    // bytes this call managed to write are cut off again, so the file ends after the last whole
    // write. True when every byte was written.
    bool Write(const void* data, size_t size);
    // The characters without terminator. On an invalid handle true only for an empty text.
    bool WriteString(const char* text);
    bool WriteStringUTF8(const char* text);
    // Length below 255: one length byte; else 255 and the length as 32-bit little-endian; then
    // the bytes. Written whole or not at all.
    bool WriteStringLenUTF8(const char* text);
};

// Closes a valid descriptor and marks it invalid.
void LFileCloseHandle(int& fd);

// The owning part of LReadFile, LWriteFile and LReadWriteFile: closes on destruction.
template <class Ref>
class LFileOwner : public Ref {
public:
    LFileOwner() = default;
    ~LFileOwner() { Close(); }
    LFileOwner(const LFileOwner&) = delete;
    LFileOwner& operator=(const LFileOwner&) = delete;

    bool IsOpen() const { return this->hFile != -1; }
    void Close() { LFileCloseHandle(this->hFile); }
    // Hands the descriptor over; the object is left without one.
    int Detach()
    {
        int held = this->hFile;
        this->hFile = -1;
        return held;
    }
};

// Reading, opened with a shared lock (LFILESHARING_SHARED, the default) or without a lock
// (LFILESHARING_NONE).
class LReadFile : public LFileOwner<LReadFileRef> {
public:
    LReadFile() = default;
    explicit LReadFile(const char* path, LFileSharing sharing = LFILESHARING_SHARED) { Open(path, sharing); }

    // Closes a descriptor it already holds first.
    bool Open(const char* path, LFileSharing sharing = LFILESHARING_SHARED);
};

// Writing: read-write, created when missing, truncated to 0 bytes under the lock. Exclusive
// (the default), shared (other shared holders may come in later; an existing file is only
// truncated when nobody else holds it), or a new file (fails when the file exists).
class LWriteFile : public LFileOwner<LWriteFileRef> {
public:
    LWriteFile() = default;
    explicit LWriteFile(const char* path, LFileSharing sharing = LFILESHARING_EXCLUSIVE) { Open(path, sharing); }

    bool Open(const char* path, LFileSharing sharing = LFILESHARING_EXCLUSIVE);
    // Exclusive, for the user's eyes only: a new file is made 0600, and a symbolic link at the
    // path is refused (ELOOP) rather than followed.
    bool OpenPrivate(const char* path);
};

// Reading and writing: read-write, created when missing, not truncated; exclusive (the default)
// or shared lock.
class LReadWriteFile : public LFileOwner<LWriteFileRef> {
public:
    LReadWriteFile() = default;
    explicit LReadWriteFile(const char* path, LFileSharing sharing = LFILESHARING_EXCLUSIVE) { Open(path, sharing); }

    bool Open(const char* path, LFileSharing sharing = LFILESHARING_EXCLUSIVE);

    LReadFileRef GetReadRef() const { return LReadFileRef(hFile); }
    size_t Read(void* data, size_t size) { return _Read(data, size); }
    bool ReadLine(char* out, size_t outSize) { return GetReadRef().ReadLine(out, outSize); }
    void ReadStringLenUTF8(char* out) { GetReadRef().ReadStringLenUTF8(out); }
};

// The whole file as text (timed read open, 5000 ms).
bool LLoadText(const char* path, LStringLongTemplate<char>& text);
// The whole file as UTF-8 text: UTF-16 files with a byte-order mark are converted (surrogate
// pairs joined, a lone half becomes U+FFFD), a UTF-8 byte-order mark is dropped, anything else is
// taken unchanged.
bool LLoadTextAutoChar(const char* path, LStringLongTemplate<char>& text);

// Writes in pieces of 10240 bytes, seeing a stop request between pieces and reporting progress
// after each.
lprresult_t LProcessFileWrite(LProcessInterface& process, LWriteFileRef& file, const void* data, size_t size);
