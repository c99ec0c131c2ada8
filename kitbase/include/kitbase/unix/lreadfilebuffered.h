#pragma once
// Buffered reading in blocks of 8192 bytes, and the file streams of the chunk-file format.

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/lstringlong.h"

// Owns its descriptor and closes it when destroyed.
class LReadFileBuffered {
public:
    static constexpr size_t kBufferSize = 8192;

    LReadFileBuffered() = default;
    // Takes the descriptor over.
    explicit LReadFileBuffered(int fd) : hFile(fd) {}
    virtual ~LReadFileBuffered() { Close(); }
    LReadFileBuffered(const LReadFileBuffered&) = delete;
    LReadFileBuffered& operator=(const LReadFileBuffered&) = delete;

    // Closes a held descriptor, takes fd over and empties the buffer.
    void Attach(int fd);
    // Hands the descriptor over (positioned after the bytes already buffered are lost).
    int Detach();
    void Close();
    bool IsOpen() const { return hFile != -1; }
    int GetHandle() const { return hFile; }

    // The bytes delivered: fewer than count only at the end of the file or after a read error.
    // Large reads with an empty buffer go straight to the system.
    size_t Read(void* out, size_t count);
    // One line: LF, CR or CR LF ends it (LF CR is a line end and then an empty line). Bytes past
    // outSize - 1 are dropped. True when a line end was read; at the end of the file true only
    // when bytes were stored.
    bool ReadLine(char* out, size_t outSize);
    // The same, keeping the whole line however long it is.
    bool ReadLine(LStringLongTemplate<char>& out);
    // A system read failed: what was delivered since is not the end of the file.
    bool HasReadFailed() const { return bReadFailed; }

    // The position of the next byte Read delivers (the descriptor's less what is buffered).
    uint64_t Tell64() const;
    // Seeking empties the buffer.
    bool Seek64(uint64_t pos);
    bool SeekOffset64(int64_t offset);
    void EmptyBuffer() { position = count = 0; }
    // The file's size by stat; 0 without a descriptor or on failure.
    uint64_t GetFileSizeBytes64() const;

protected:
    int hFile = -1;
    unsigned char buffer[kBufferSize];
    size_t position = 0;
    size_t count = 0;
    bool bReadFailed = false;

private:
    bool Refill();
    // One system read; a failure is remembered.
    size_t SystemRead(void* out, size_t size);
};

// The chunk-file reader's input: opened read-only with a shared lock taken without waiting.
class LInputStreamFile : public LReadFileBuffered {
public:
    bool Open(const char* path);
};

// The chunk-file writer's output: opened with the exclusive write kind; writes go straight to
// the file and seeking back to patch a field is allowed.
class LOutputStreamFile {
public:
    LOutputStreamFile() = default;
    virtual ~LOutputStreamFile();
    LOutputStreamFile(const LOutputStreamFile&) = delete;
    LOutputStreamFile& operator=(const LOutputStreamFile&) = delete;

    bool Open(const char* path);
    void Close();
    bool IsOpen() const { return hFile != -1; }
    int GetHandle() const { return hFile; }

    // Whole or not at all (LWriteFileRef::Write).
    bool Write(const void* data, size_t size);
    uint64_t Tell64() const;
    bool Seek64(uint64_t pos);

protected:
    int hFile = -1;
};
