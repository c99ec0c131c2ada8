// Buffered reading and the chunk-file streams.

#include "kitbase/unix/lreadfilebuffered.h"

#include <cerrno>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/unix/lfileref.h"

void LReadFileBuffered::Attach(int fd)
{
    Close();
    hFile = fd;
    bReadFailed = false;
}

// The caller becomes the owner and must close the descriptor. Bytes still buffered are dropped, so
// its offset may lie beyond what was handed out.
int LReadFileBuffered::Detach()
{
    int held = hFile;
    hFile = -1;
    EmptyBuffer();
    return held;
}

void LReadFileBuffered::Close()
{
    LFileCloseHandle(hFile);
    EmptyBuffer();
}

size_t LReadFileBuffered::SystemRead(void* out, size_t size)
{
    // _Read reports a failure as 0 bytes; only errno tells it from the end of the file.
    errno = 0;
    size_t got = LFileRef(hFile)._Read(out, size);
    if (got == 0 && size > 0 && hFile != -1 && errno != 0)
        bReadFailed = true;
    return got;
}

bool LReadFileBuffered::Refill()
{
    EmptyBuffer();
    count = SystemRead(buffer, kBufferSize);
    return count > 0;
}

// Hands out buffered bytes first, then reads on. With 100 bytes buffered, a request for 300 copies
// 100 and refills for the other 200, while one for 1000 reads the remaining 900 straight into the
// caller's memory and returns even if that read falls short.
size_t LReadFileBuffered::Read(void* out, size_t wanted)
{
    unsigned char* to = (unsigned char*)out;
    size_t delivered = 0;
    while (delivered < wanted) {
        size_t available = count - position;
        if (available > 0) {
            size_t n = wanted - delivered < available ? wanted - delivered : available;
            memcpy(to + delivered, buffer + position, n);
            position += n;
            delivered += n;
            continue;
        }
        size_t rest = wanted - delivered;
        if (rest > 256)
            return delivered + SystemRead(to + delivered, rest);
        if (!Refill())
            break;
    }
    return delivered;
}

// Reads one line ended by \n, \r or \r\n and leaves the ending out. What does not fit is read and
// dropped: with outSize 4, "abcdef" gives "abc" and the next call starts on the following line.
bool LReadFileBuffered::ReadLine(char* out, size_t outSize)
{
    size_t stored = 0;
    auto finish = [&](bool result) {
        if (outSize)
            out[stored] = 0;
        return result;
    };
    for (;;) {
        if (position == count && !Refill())
            return finish(stored > 0);
        char c = (char)buffer[position++];
        if (c == '\n')
            return finish(true);
        if (c == '\r') {
            // The \r may be the last byte in the buffer; the refill shows whether a \n belongs to
            // it, which would otherwise come back as an empty line.
            if (position == count)
                Refill();
            if (position < count && buffer[position] == '\n')
                position++;
            return finish(true);
        }
        if (stored + 1 < outSize)
            out[stored++] = c;
    }
}

bool LReadFileBuffered::ReadLine(LStringLongTemplate<char>& out)
{
    out.Clear();
    for (;;) {
        // A last line without an ending still counts; false means that nothing was left.
        if (position == count && !Refill())
            return out.GetLength() > 0;
        size_t start = position;
        while (position < count && buffer[position] != '\n' && buffer[position] != '\r')
            position++;
        if (position > start)
            out.Append((const char*)buffer + start, position - start);
        // The line runs past the buffer: the part so far is already appended, and the loop refills
        // for the rest.
        if (position == count)
            continue;
        if (buffer[position++] == '\r') {
            if (position == count)
                Refill();
            if (position < count && buffer[position] == '\n')
                position++;
        }
        return true;
    }
}

uint64_t LReadFileBuffered::Tell64() const
{
    // After 1000 bytes were buffered from offset 0 and 100 taken, the descriptor is at 1000 with
    // 900 unread, which gives 100.
    uint64_t here = LFileRef(hFile).Tell64();
    size_t buffered = count - position;
    return here >= buffered ? here - buffered : 0;
}

bool LReadFileBuffered::Seek64(uint64_t pos)
{
    EmptyBuffer();
    return LFileRef(hFile).Seek64(pos);
}

bool LReadFileBuffered::SeekOffset64(int64_t offset)
{
    // Relative to the logical position, which lies behind the descriptor's by what is buffered.
    int64_t buffered = (int64_t)(count - position);
    // The buffer may go only now, as the count above depends on it. With 900 bytes unread and the
    // descriptor at 1000, an offset of 10 becomes -890 and lands at 110.
    EmptyBuffer();
    return LFileRef(hFile).SeekOffset64(offset - buffered);
}

uint64_t LReadFileBuffered::GetFileSizeBytes64() const
{
    return LFileRef(hFile).GetFileSizeBytes64();
}

bool LInputStreamFile::Open(const char* path)
{
    LTRACE("LInputStreamFileBase::Open szFilePath: ", path);
    LReadFile file;
    bool opened = file.Open(path, LFILESHARING_SHARED);
    // Attach runs even when the open failed, so the file held before is closed either way.
    Attach(file.Detach());
    return opened;
}

LOutputStreamFile::~LOutputStreamFile()
{
    LFileCloseHandle(hFile);
}

bool LOutputStreamFile::Open(const char* path)
{
    LTRACE("LOutputStreamFileBase::Open szFilePath: ", path);
    LFileCloseHandle(hFile);
    LWriteFile file;
    bool opened = file.Open(path, LFILESHARING_EXCLUSIVE);
    hFile = file.Detach();
    return opened;
}

void LOutputStreamFile::Close()
{
    LDebug::Log("LOutputStreamFileBase::Close", false);
    LFileCloseHandle(hFile);
}

bool LOutputStreamFile::Write(const void* data, size_t size)
{
    return LWriteFileRef(hFile).Write(data, size);
}

uint64_t LOutputStreamFile::Tell64() const
{
    return LFileRef(hFile).Tell64();
}

bool LOutputStreamFile::Seek64(uint64_t pos)
{
    return LFileRef(hFile).Seek64(pos);
}
