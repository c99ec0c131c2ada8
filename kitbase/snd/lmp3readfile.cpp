#include "kitbase/snd/lmp3readfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kitbase/gen/ldebug.h"

bool LMP3ID3v2Valid(const uint8_t* tag)
{
    return tag[0] != 0xFF && tag[1] != 0xFF && tag[2] < 0x80 && tag[3] < 0x80 && tag[4] < 0x80 && tag[5] < 0x80;
}

uint32_t LMP3ID3v2Size(const uint8_t* tag)
{
    return ((uint32_t)tag[2] << 21) | ((uint32_t)tag[3] << 14) | ((uint32_t)tag[4] << 7) | tag[5];
}

LMP3ReadFile::LMP3ReadFile(const char* path)
{
    LReadFile file;
    if (path && file.Open(path, LFILESHARING_NONE))
        hFile = file.Detach();
    Init();
}

LMP3ReadFile::LMP3ReadFile(LReadFile& file)
{
    hFile = file.Detach();
    mp3fileposition_t start = IsValid() ? LFileRef(hFile).Tell64() : 0;
    Seek(start);
    Init();
    Seek(start);
}

LMP3ReadFile::~LMP3ReadFile() { LFileCloseHandle(hFile); }

void LMP3ReadFile::Init()
{
    if (!IsValid())
        return;
    uFileSize = LFileRef(hFile).GetFileSizeBytes64();
    AudioEnd = uFileSize;
    AudioStart = 0;

    uint8_t id[4];
    size_t got = Read(id, 4);
    while (got == 4 && memcmp(id, "ID3", 3) == 0) {
        uint8_t rest[6];
        if (Read(rest, 6) < 6) {
            LDebug::Log("LMP3ReadFile::LMP3ReadFile invalid file.", false);
            break;
        }
        if (!LMP3ID3v2Valid(rest)) {
            LDebug::Log("LMP3ReadFile::LMP3ReadFile found an invalid ID3v2 tag!", false);
            break;
        }
        uint32_t size = LMP3ID3v2Size(rest);
        if (size >= uFileSize)
            break;
        SeekOffset(size);
        AudioStart += (mp3fileposition_t)size + 10;
        got = Read(id, 4);
    }

    LDebug::Log("Checking for ID3v1 tag at end of file", false);
    uint8_t tag[128];
    size_t tagBytes = 0;
    if (uFileSize >= 128) {
        // Read past the buffer unless it holds the end already: the buffer keeps the start of
        // the file, which is read next.
        const mp3fileposition_t tail = uFileSize - 128;
        if (tail >= uBufferStart && uFileSize <= uBufferStart + uBufferLength) {
            Seek(tail);
            tagBytes = Read(tag, sizeof tag);
        } else {
            tagBytes = ReadAt(tag, sizeof tag, tail);
        }
    }
    if (tagBytes == sizeof tag && memcmp(tag, "TAG", 3) == 0) {
        AudioEnd = uFileSize - 128;
        LTRACEF("ID3v1 tag found, removed from audio length. Audio end is at %lld", (long long)AudioEnd);
    }
    Seek(0);
}

mp3fileoffset_t LMP3ReadFile::GetAudioLengthBytes() const
{
    if (AudioStart > AudioEnd) {
        LDebug::LogAssert("AudioStart <= AudioEnd", "LMP3ReadFile::GetAudioLengthBytes", __FILE__, __LINE__);
        return 0;
    }
    return AudioEnd - AudioStart;
}

bool LMP3ReadFile::Seek(mp3fileposition_t position)
{
    if (position > (mp3fileposition_t)INT64_MAX) {
        LTRACEF("LFileRef::Seek64 lseek FAILED Tried to seek to %llu, actually went to %lld",
                (unsigned long long)position, (long long)uPosition);
        return false;
    }
    uPosition = position;
    return true;
}

bool LMP3ReadFile::SeekOffset(int64_t offset)
{
    if (!IsValid()) {
        LDebug::Log("LFileRef::SeekOffset64 File handle is invalid", true);
        return false;
    }
    if (offset < 0 && (mp3fileposition_t)-(offset + 1) >= uPosition)
        return Seek((mp3fileposition_t)INT64_MAX + 1); // before the file's start: fails and says so
    return Seek(uPosition + (mp3fileposition_t)offset);
}

size_t LMP3ReadFile::ReadAt(void* into, size_t size, mp3fileposition_t offset)
{
    if (!IsValid() || offset > (mp3fileposition_t)INT64_MAX)
        return 0;
    uSystemReads++;
    while (true) {
        ssize_t n = pread(hFile, into, size, (off_t)offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            LTRACEUNIXERRORMSG("LFileRef::_Read: ");
            return 0;
        }
        return (size_t)n;
    }
}

bool LMP3ReadFile::Fill()
{
    uBufferStart = uPosition;
    uBufferLength = ReadAt(Buffer, kBufferBytes, uPosition);
    return uBufferLength > 0;
}

size_t LMP3ReadFile::Read(void* into, size_t size)
{
    uint8_t* out = (uint8_t*)into;
    size_t done = 0;
    while (done < size) {
        if (uPosition >= uBufferStart && uPosition - uBufferStart < uBufferLength) {
            size_t at = (size_t)(uPosition - uBufferStart);
            size_t n = uBufferLength - at < size - done ? uBufferLength - at : size - done;
            memcpy(out + done, Buffer + at, n);
            done += n;
            uPosition += n;
            continue;
        }
        if (size - done >= kBufferBytes) {
            // Large reads go straight to the caller.
            size_t n = ReadAt(out + done, size - done, uPosition);
            done += n;
            uPosition += n;
            break;
        }
        if (!Fill())
            break;
    }
    return done;
}
