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

LMP3ReadFile::LMP3ReadFile(LReadFile& file, uint64_t streamBytes)
{
    hFile = file.Detach();
    mp3fileposition_t start = IsValid() ? LFileRef(hFile).Tell64() : 0;
    uStreamEnd = streamBytes < UINT64_MAX - start ? start + streamBytes : UINT64_MAX;
    Seek(start);
    Init();
    Seek(start);
}

LMP3ReadFile::~LMP3ReadFile() { LFileCloseHandle(hFile); }

namespace {

// A number of ASCII digits; -1 when any is not one.
int64_t Digits(const uint8_t* text, int count)
{
    int64_t n = 0;
    for (int i = 0; i < count; i++) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

uint32_t LittleEndian32(const uint8_t* b)
{
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

// A Lyrics3 tag is at most this long (version 1: 5,100 bytes of lyrics between its markers).
const uint64_t kLyrics3v1Most = 5100 + 11 + 9;

} // namespace

uint64_t LMP3ReadFile::TrailingTagLength(mp3fileposition_t end, mp3fileposition_t start)
{
    // The last 160 bytes hold the end of any of the tags: an ID3v1 tag (128 bytes, "TAG"), an
    // APEv2 footer (32 bytes, "APETAGEX"), a Lyrics3 end marker ("LYRICS200" after a six-digit
    // size, or "LYRICSEND").
    uint8_t tail[160];
    const uint64_t room = end - start;
    const size_t want = room < sizeof tail ? (size_t)room : sizeof tail;
    if (want < 9 || ReadAt(tail, want, end - want) < want)
        return 0;
    const uint8_t* last = tail + want;
    if (want >= 128 && memcmp(last - 128, "TAG", 3) == 0)
        return 128;
    if (want >= 32 && memcmp(last - 32, "APETAGEX", 8) == 0) {
        // The size counts the items and the footer; a header of 32 bytes may come before them.
        const uint64_t size = LittleEndian32(last - 32 + 12);
        const uint64_t total = size + ((LittleEndian32(last - 32 + 20) & 0x80000000u) ? 32 : 0);
        if (size >= 32 && total <= room)
            return total;
        LTRACEF("LMP3ReadFile: APE tag of %llu bytes does not fit the file; taken as audio", (unsigned long long)total);
        return 0;
    }
    if (want >= 15 && memcmp(last - 9, "LYRICS200", 9) == 0) {
        // The size counts from "LYRICSBEGIN" up to the size field.
        const int64_t size = Digits(last - 15, 6);
        const uint64_t total = size >= 11 ? (uint64_t)size + 15 : 0;
        uint8_t begin[11];
        if (total && total <= room && ReadAt(begin, sizeof begin, end - total) == sizeof begin &&
            memcmp(begin, "LYRICSBEGIN", 11) == 0)
            return total;
        return 0;
    }
    if (memcmp(last - 9, "LYRICSEND", 9) == 0) {
        // No size: the tag begins at the last "LYRICSBEGIN" of the stretch it may fill.
        const uint64_t span = room < kLyrics3v1Most ? room : kLyrics3v1Most;
        // Both markers need 20 bytes: a shorter stretch holds no tag.
        if (span < 11 + 9)
            return 0;
        uint8_t block[kLyrics3v1Most];
        if (ReadAt(block, (size_t)span, end - span) < span)
            return 0;
        for (size_t at = (size_t)span - 9 - 11 + 1; at-- > 0;)
            if (memcmp(block + at, "LYRICSBEGIN", 11) == 0)
                return span - at;
        return 0;
    }
    return 0;
}

void LMP3ReadFile::Init()
{
    if (!IsValid())
        return;
    uReadLimit = UINT64_MAX;
    const mp3fileposition_t streamStart = Tell();
    uFileSize = LFileRef(hFile).GetFileSizeBytes64();
    AudioEnd = uFileSize < uStreamEnd ? uFileSize : uStreamEnd;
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

    // The tags that end the stream, one after another from its end back (an ID3v1 tag after an
    // APEv2 or Lyrics3 tag, say). None of their bytes is audio: a sync word in them would decode.
    LDebug::Log("Checking for ID3v1 tag at end of file", false);
    const mp3fileposition_t firstAudio = streamStart + AudioStart < AudioEnd ? streamStart + AudioStart : AudioEnd;
    for (int tags = 0; tags < 8; tags++) {
        const uint64_t length = TrailingTagLength(AudioEnd, firstAudio);
        if (length == 0)
            break;
        AudioEnd -= length;
        if (length == 128)
            LTRACEF("ID3v1 tag found, removed from audio length. Audio end is at %lld", (long long)AudioEnd);
        else
            LTRACEF("Tag of %llu bytes at the end left out of the audio. Audio end is at %lld", (unsigned long long)length,
                    (long long)AudioEnd);
    }
    uReadLimit = AudioEnd;
    // The buffer read while looking at the start may hold bytes from past the end.
    if (uBufferStart >= uReadLimit)
        uBufferLength = 0;
    else if (uReadLimit - uBufferStart < uBufferLength)
        uBufferLength = (size_t)(uReadLimit - uBufferStart);
    Seek(0);
}

mp3fileoffset_t LMP3ReadFile::GetAudioLengthBytes() const
{
    if (AudioStart > AudioEnd) {
        // A tag at the start that runs into the tags at the end: no audio between them.
        LDebug::Log("LMP3ReadFile::GetAudioLengthBytes the audio starts after its end", false);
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
    if (!IsValid() || offset > (mp3fileposition_t)INT64_MAX || offset >= uReadLimit)
        return 0;
    if (uReadLimit - offset < size)
        size = (size_t)(uReadLimit - offset);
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
