#include "kitbase/snd/lwavereader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lgsmfile.h"
#include "kitbase/snd/lmp3source.h"
#include "kitbase/snd/lrawfiledatasoundsource.h"
#include "kitbase/snd/lwavefile.h"
#include "kitbase/snd/lwaveheader.h"

// ---- The PCM and float readers

LSRCPCMFileBase::LSRCPCMFileBase(LReadFile& file, samplerate_t sampleRate, chancount_t channels, sample_t peak,
                                 uint64_t bytesPerSample, uint32_t dataSize)
    : LSoundSourceBase(sampleRate, channels, peak)
{
    File.hFile = file.Detach();
    if (!File.IsValid()) {
        LDebug::Log("LSRCPCMFileBase::LSRCPCMFileBase File Not Open", false);
        ErrorCode = LSOUNDSOURCE_ERROR_FILE;
    }
    DataStart = File.IsValid() ? File.Tell64() : 0;
    BytesPerFrame = (uint64_t)channels * bytesPerSample;
    if (BytesPerFrame == 0) {
        LDebug::Log("LSRCPCMFileBase::LSRCPCMFileBase nChans == 0", true);
        ErrorCode = LSOUNDSOURCE_ERROR_FORMAT;
        BytesPerFrame = 2;
    }
    sPosition = 0;
    ScanChunks(dataSize);
}

LSRCPCMFileBase::~LSRCPCMFileBase() { LFileCloseHandle(File.hFile); }

size_t LSRCPCMFileBase::ReadAt(void* into, size_t size, uint64_t offset) const
{
    if (!File.IsValid() || offset > (uint64_t)INT64_MAX)
        return 0;
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(File.hFile, (char*)into + done, size - done, (off_t)(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            LTRACEUNIXERRORMSG("LFileRef::_Read: ");
            break;
        }
        if (n == 0)
            break;
        done += (size_t)n;
    }
    return done;
}

bool LSRCPCMFileBase::WriterOpen() const
{
    // The writers' own layout, the data after a 46-byte header, with the RIFF size's marker: the
    // data size is only the last update's, and the file grows on.
    uint32_t riff = 0;
    return DataStart == 46 && ReadAt(&riff, 4, 4) == 4 && riff == 0xFFFFFFFFu;
}

void LSRCPCMFileBase::ScanChunks(uint32_t firstSize) const
{
    HeaderIndex.clear();
    if (WriterOpen())
        firstSize = 0xFFFFFFD9u;
    // The writers' marker is one more than their first chunk ever holds; that chunk ends where
    // the writer begins the next one.
    bool growing = firstSize > LWAVE_FIRSTCHUNK_MAX;
    uint64_t first = growing ? LWAVE_FIRSTCHUNK_MAX : firstSize;
    HeaderIndex.push_back({DataStart, DataStart + first});
    LTRACEF("LWavDataHeaderPosition::LWavDataHeaderPosition start: %lld end: %lld", (long long)DataStart,
            (long long)(DataStart + first));
    uint64_t bytes = first;
    uint64_t at = NextDataChunk(DataStart + first, first);
    while (true) {
        LWaveChunkHeader h;
        if (ReadAt(&h, sizeof h, at) < sizeof h)
            break;
        if (memcmp(h.id, "data", 4) != 0) {
            LDebug::Log("LSRCPCMFileBase::LSRCPCMFileBase no subsequent contiguous data chunks found", false);
            break;
        }
        if (h.size == 0) {
            // The chunk the writer is filling: open-ended until it closes the file.
            growing = true;
            HeaderIndex.push_back({at + 8, UINT64_MAX});
            break;
        }
        HeaderIndex.push_back({at + 8, at + 8 + h.size});
        LTRACEF("LWavDataHeaderPosition::LWavDataHeaderPosition start: %lld end: %lld", (long long)(at + 8),
                (long long)(at + 8 + h.size));
        bytes += h.size;
        at = NextDataChunk(at + 8 + (uint64_t)h.size, h.size);
    }
    // A lone chunk with a size this large is taken as still growing too: its end follows the
    // file's size.
    if (HeaderIndex.size() == 1 && firstSize >= LWAVE_SIZE_UNSPECIFIED)
        growing = true;
    End = growing ? -1 : (sampleposition_t)(bytes / BytesPerFrame);
}

void LSRCPCMFileBase::DiscoverChunks(uint64_t fileSize) const
{
    while (HeaderIndex.back().uDataEnd != UINT64_MAX && HeaderIndex.back().uDataEnd + 8 <= fileSize) {
        const LWavDataHeaderPosition& last = HeaderIndex.back();
        uint64_t at = NextDataChunk(last.uDataEnd, last.uDataEnd - last.uDataStart);
        LWaveChunkHeader h;
        if (ReadAt(&h, sizeof h, at) < sizeof h || memcmp(h.id, "data", 4) != 0)
            return;
        bool open = h.size == 0;
        HeaderIndex.push_back({at + 8, open ? UINT64_MAX : at + 8 + h.size});
    }
}

uint64_t LSRCPCMFileBase::NextDataChunk(uint64_t end, uint64_t size) const
{
    // A chunk of odd size is followed by a pad byte; a data chunk written without one is still
    // joined to the next.
    if (!(size & 1))
        return end;
    char id[4];
    if (ReadAt(id, 4, end + 1) == 4 && memcmp(id, "data", 4) == 0)
        return end + 1;
    if (ReadAt(id, 4, end) == 4 && memcmp(id, "data", 4) == 0)
        return end;
    return end + 1;
}

sampleposition_t LSRCPCMFileBase::GetEndSample() const
{
    if (End >= 0)
        return End;
    if (!File.IsValid())
        return 0;
    uint32_t size = 0xFFFFFFFF;
    if (DataStart >= 4)
        ReadAt(&size, 4, DataStart - 4);
    // The marker gone means the writer has closed the file and its chunk sizes are final. A size
    // from 0xFFFFFF01 up to a full first chunk says so only when further chunks follow.
    if ((size < LWAVE_SIZE_UNSPECIFIED || (size <= LWAVE_FIRSTCHUNK_MAX && HeaderIndex.size() > 1)) && !WriterOpen()) {
        ScanChunks(size);
        if (End >= 0) {
            LDebug::Log("LSRCPCMFileBase::GetEndSample() No-longer-streaming detected", false);
            return End;
        }
    }
    uint64_t fileSize = LFileRef(File.hFile).GetFileSizeBytes64();
    DiscoverChunks(fileSize);
    uint64_t bytes = 0;
    for (const LWavDataHeaderPosition& c : HeaderIndex) {
        uint64_t end = c.uDataEnd < fileSize ? c.uDataEnd : fileSize;
        if (end > c.uDataStart)
            bytes += end - c.uDataStart;
    }
    return (sampleposition_t)(bytes / BytesPerFrame);
}

samplecount_t LSRCPCMFileBase::ReadFrames(void* into, sampleposition_t from, samplecount_t frames) const
{
    if (from < 0 || (uint64_t)from > (uint64_t)INT64_MAX / BytesPerFrame)
        return 0; // no file holds that frame
    uint64_t b = (uint64_t)from * BytesPerFrame; // data byte wanted next
    uint64_t want = (uint64_t)frames * BytesPerFrame;
    uint64_t done = 0;
    bool discovered = false;
    uint64_t chunkFirst = 0; // data byte at the start of chunk i
    size_t i = 0;
    while (done < want) {
        if (i == HeaderIndex.size()) {
            // Past the chunks known: the writer may have begun another one.
            if (End >= 0 || discovered)
                break;
            discovered = true;
            DiscoverChunks(LFileRef(File.hFile).GetFileSizeBytes64());
            if (i == HeaderIndex.size())
                break;
        }
        const LWavDataHeaderPosition& c = HeaderIndex[i];
        uint64_t length = c.uDataEnd - c.uDataStart;
        if (b >= chunkFirst + length) {
            chunkFirst += length;
            i++;
            continue;
        }
        uint64_t inChunk = b - chunkFirst;
        uint64_t take = want - done;
        if (take > length - inChunk)
            take = length - inChunk;
        size_t got = ReadAt((char*)into + done, (size_t)take, c.uDataStart + inChunk);
        done += got;
        b += got;
        if (got < take)
            break; // the file holds no more (yet)
    }
    return (samplecount_t)(done / BytesPerFrame);
}

void LSRCPCMFileBase::ReadConverted(sample_t* out, samplecount_t frames, void* stored, ConvertIn convert)
{
    if (frames <= 0) {
        LDebug::LogAssert("Samples > 0", "LSRCPCMFile::Read", __FILE__, __LINE__);
        return;
    }
    while (frames > 0) {
        if (sPosition < 0) {
            samplecount_t n = -sPosition < frames ? -sPosition : frames;
            ClearAudioBuffer(out, n, nChans);
            out += n * nChans;
            frames -= n;
            sPosition += n;
            continue;
        }
        samplecount_t n = frames < LS_MAXAUDBUF ? frames : LS_MAXAUDBUF;
        if (End >= 0 && End - sPosition < n)
            n = End - sPosition > 0 ? End - sPosition : 0;
        samplecount_t got = (n > 0 && stored) ? ReadFrames(stored, sPosition, n) : 0;
        if (got > 0)
            convert(out, stored, got * nChans);
        out += got * nChans;
        frames -= got;
        sPosition += got;
        if (got < n || n == 0) {
            // Past the end, or past what the file holds now: silence, and the position moves on
            // all the same.
            ClearAudioBuffer(out, frames, nChans);
            sPosition += frames;
            return;
        }
    }
}

template <class F>
LSRCPCMFile<F>::LSRCPCMFile(LReadFile& file, samplerate_t sampleRate, chancount_t channels, sample_t peak,
                            uint32_t dataSize)
    : LSRCPCMFileBase(file, sampleRate, channels, peak, sizeof(F), dataSize)
{
    pBuffer = (F*)calloc((size_t)nChans * LS_MAXAUDBUF, sizeof(F));
}

template <class F>
LSRCPCMFile<F>::~LSRCPCMFile()
{
    free(pBuffer);
}

template <class F>
void LSRCPCMFile<F>::Read(sample_t* buffer, samplecount_t frames)
{
    ReadConverted(buffer, frames, pBuffer, [](sample_t* out, const void* in, samplecount_t count) {
        ConvertSamplesIn<F>(out, (const F*)in, count);
    });
}

template class LSRCPCMFile<LSFU8>;
template class LSRCPCMFile<LSF16>;
template class LSRCPCMFile<LSFLE24>;
template class LSRCPCMFile<LSF32>;
template class LSRCPCMFile<LSFF32>;
template class LSRCPCMFile<LSFF64>;

// ---- Opening

namespace {

LSoundSource OpenFailed(uint8_t code) { return LSoundSource::ErrorSource(code); }

// Four characters that can name a chunk.
bool IsChunkId(const uint8_t* id)
{
    for (int i = 0; i < 4; i++)
        if (id[i] < 0x20 || id[i] > 0x7E)
            return false;
    return true;
}

// The rounded-up size of a chunk's body, as the signed value the checks compare.
int32_t EvenSize(uint32_t size) { return (int32_t)((size + 1u) & ~1u); }

// Reads chunk headers until one with the id; the others are skipped by their size rounded up to
// even. False at the end of the file or at a size that is negative once rounded. What a file of
// another program or a damaged disk holds is the file's fault: traced as plain lines, and the
// opener's error source says it.
bool FindChunk(LReadFile& file, LWaveChunkHeader& chunk, const char* id, const char* notFound, const char* tooShort)
{
    while (true) {
        if (file._Read(&chunk, sizeof chunk) < sizeof chunk) {
            LDebug::Log(notFound, false);
            return false;
        }
        if (memcmp(chunk.id, id, 4) == 0)
            return true;
        int32_t rounded = EvenSize(chunk.size);
        if (rounded < 0) {
            LDebug::Log(tooShort, (int)rounded, false);
            return false;
        }
        file.SeekOffset64(rounded);
    }
}

const uint8_t kSubFormatPCM[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

} // namespace

LSoundSource LWaveFile::OpenSource(const char* path)
{
    LDebug::Log("LWaveFile::OpenSource ", path ? path : "!!! NULL !!!", false);
    LReadFile file;
    if (!path || !file.Open(path, LFILESHARING_NONE)) {
        LDebug::Log("LWaveFile::OpenSource Unable to Open File: ", path ? path : "!!! NULL !!!", false);
        return OpenFailed(LSOUNDSOURCE_ERROR_FILE);
    }

    // The RIFF form, perhaps behind other top-level chunks.
    while (true) {
        uint8_t head[12];
        size_t got = file._Read(head, sizeof head);
        if (got < sizeof head) {
            LDebug::Log("LWaveFile::OpenSource No RIFF WAVE chunk found", false);
            LDebug::Log("LWaveFile::OpenSource uBytesRead: ", (unsigned)got, false);
            return OpenFailed(LSOUNDSOURCE_ERROR_FORMAT);
        }
        if (memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WAVE", 4) == 0)
            break;
        uint32_t size;
        memcpy(&size, head + 4, 4);
        LDebug::Log("LWavSkipToNextChunk chunkriff_len=", (unsigned)size, false);
        int32_t rounded = EvenSize(size);
        if (rounded <= 4) {
            LDebug::Log("LWavSkipToNextChunk chunk too short! chunkriff_len=", (int)rounded, false);
            return OpenFailed(LSOUNDSOURCE_ERROR_FORMAT);
        }
        file.SeekOffset64(rounded - 4);
    }

    // 'fmt ', skipping whatever comes before it.
    LWaveChunkHeader chunk;
    if (!FindChunk(file, chunk, "fmt ", "LWaveFile::OpenSource 'fmt ' subchunk not found!",
                   "LWaveFile::OpenSource subchunk too short! subchunk_len="))
        return OpenFailed(LSOUNDSOURCE_ERROR_FORMAT);
    if (chunk.size < 16 || chunk.size > 8192) {
        LDebug::Log("LWaveFile::OpenSource fmt too short or too long!", false);
        return OpenFailed(LSOUNDSOURCE_ERROR_FORMAT);
    }
    static_assert(sizeof(LWaveFmt18) == 18, "fmt body");
    uint8_t body[8192] = {};
    if (file._Read(body, chunk.size) < chunk.size) {
        LDebug::Log("LWaveFile::OpenSource fmt error!", false);
        return OpenFailed(LSOUNDSOURCE_ERROR_FORMAT);
    }
    if (chunk.size & 1) {
        // The pad byte after an odd body. Some writers leave it out: then the next chunk's header
        // follows the body directly, and it is taken from there.
        uint64_t at = file.Tell64();
        uint8_t next[5] = {};
        size_t got = file._Read(next, sizeof next);
        bool padded = got == sizeof next && IsChunkId(next + 1);
        bool unpadded = got >= 4 && IsChunkId(next);
        file.Seek64(at + (padded || !unpadded ? 1 : 0));
    }
    LWaveFmt18 fmt;
    memcpy(&fmt, body, sizeof fmt);
    if (chunk.size <= 17)
        fmt.extraSize = 0;
    if (fmt.formatTag == 0xFFFE && fmt.extraSize >= 22) {
        if (memcmp(body + 24, kSubFormatPCM, 16) == 0) {
            fmt.formatTag = 1;
            fmt.extraSize = 0;
        } else {
            uint32_t first;
            memcpy(&first, body + 24, 4);
            LDebug::Log("LWaveFile::OpenSource WAVE_FORMAT_EXTENSIBLE sub-format not supported: ", (unsigned)first, false);
            fmt.extraSize = 0;
        }
    }

    // 'data'.
    if (!FindChunk(file, chunk, "data", "LWaveFile::OpenSource 'data' subchunk not found!",
                   "LWaveFile::OpenSource subchunk too short (< 0)!"))
        return OpenFailed(LSOUNDSOURCE_ERROR_FORMAT);

    if (fmt.channels < 1 || fmt.channels > 255 || fmt.sampleRate < 1 || fmt.sampleRate - 1 > 195999) {
        LDebug::Log("LWaveFile::OpenSource nChannels or nSamplesPerSec is invalid", false);
        return OpenFailed(LSOUNDSOURCE_ERROR_FORMAT);
    }
    samplerate_t rate = (samplerate_t)fmt.sampleRate;
    chancount_t channels = (chancount_t)fmt.channels;
    uint32_t size = chunk.size;
    switch (fmt.formatTag) {
    case 1:
        if (fmt.bitsPerSample <= 8)
            return LSoundSource(new LSRCPCMFile<LSFU8>(file, rate, channels, 0x7FFF0, size));
        if (fmt.bitsPerSample <= 16)
            return LSoundSource(new LSRCPCMFile<LSF16>(file, rate, channels, 0x7FFF0, size));
        if (fmt.bitsPerSample <= 24)
            return LSoundSource(new LSRCPCMFile<LSFLE24>(file, rate, channels, 0x7FFF0, size));
        return LSoundSource(new LSRCPCMFile<LSF32>(file, rate, channels, 0x7FFF0, size));
    case 3:
        if (fmt.bitsPerSample == 32)
            return LSoundSource(new LSRCPCMFile<LSFF32>(file, rate, channels, 0x1000A8, size));
        if (fmt.bitsPerSample == 64)
            return LSoundSource(new LSRCPCMFile<LSFF64>(file, rate, channels, 0x7FFF0, size));
        break;
    case 6: return LSoundSource(new LRawFileDataSoundSource<LSFALAW>(file, rate, channels, 0x7E000, size));
    case 7: return LSoundSource(new LRawFileDataSoundSource<LSFULAW>(file, rate, channels, 0x7E000, size));
    case 17:
    case 34:
    case 69: return OpenFailed(LSOUNDSOURCE_ERROR_NOTDECODED);
    case 49: return LSoundSource(new LGSMWaveSource(file, size, rate));
    case 85:
        // The stream ends with the data chunk: what follows it (a LIST or "id3 " chunk) is not
        // audio. A size marking a file still being written reaches to the file's end.
        return LSoundSource(new LMP3Source(file, true, true, size >= 0xFFFFFF01u ? UINT64_MAX : (uint64_t)size));
    }
    LDebug::Log("LWaveFile::OpenSource - format not supported: ", (unsigned)fmt.formatTag, false);
    return OpenFailed(LSOUNDSOURCE_ERROR_UNSUPPORTED);
}
