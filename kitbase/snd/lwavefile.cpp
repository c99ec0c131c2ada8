#include "kitbase/snd/lwavefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/audiotoolboxfile.h"
#include "kitbase/snd/lgsmfile.h"
#include "kitbase/snd/lwaveheader.h"

// ---- The format record and its codec file

void LWaveFileFormat::GetWavCodecFilePath(char* out)
{
    char folder[LSTR];
    LFile::GetUserDataFolderApp(folder);
    LFile::_MakeFilePath(out, folder, "WavCodec.wff", "");
}

void LWaveFileFormat::LoadFromWavCodecFile(const char* path)
{
    char extension[LSTR] = "";
    const char* dot = nullptr;
    for (const char* p = path; *p; p++) {
        if (*p == '/' || *p == '\\')
            dot = nullptr;
        else if (*p == '.')
            dot = p;
    }
    if (dot) {
        strncpy(extension, dot, LSTR - 1);
        extension[LSTR - 1] = 0;
    }
    if (strcmp(extension, ".wff") != 0) {
        LDebug::Log("LWaveFileFormat::LoadFromWavCodecFile szFilePath is not a wff file.", true);
        return;
    }
    if (LFile::TestFileExists(path)) {
        LTRACEF("LWaveFileFormat::LoadFromWavCodecFile before load channels: %d, bits per sample: %d, sample rate: %d",
                nChannels & 0xFF, wBitsPerSample, (int)nSamplesPerSec);
        LWaveFileFormat scratch = *this;
        int fd = LFile::_OpenRead(path, 100);
        if (fd != -1) {
            LReadFileRef file(fd);
            file._Read(&scratch, sizeof scratch);
            close(fd);
        }
        if (scratch.wFormatTag != 0 && (int32_t)scratch.nSamplesPerSec > 0 && (scratch.nChannels & 0xFF) != 0)
            *this = scratch;
        else
            LDebug::Log("LWaveFileFormat::LoadFromWavCodecFile codec file was invalid, not loading: ", path, true);
    }
    LTRACEF("LWaveFileFormat::LoadFromWavCodecFile after first load channels: %d bits per sample: %d, sample rate: %d",
            nChannels & 0xFF, wBitsPerSample, (int)nSamplesPerSec);
}

void LWaveFileFormat::SaveToWavCodecFile(const char* path) const
{
    LWaveFileFormat copy = *this;
    int fd = LFile::_OpenWrite(path, 100);
    if (fd == -1)
        return;
    LWriteFileRef(fd).Write(&copy, sizeof copy);
    close(fd);
}

// ---- Opening for writing

namespace {

// Read-write, created with mode 0666, close-on-exec, with a shared lock taken without waiting.
int OpenSharedReadWrite(const char* path, bool truncate)
{
    if (!path)
        return -1;
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd == -1)
        return -1;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    if (truncate && ftruncate(fd, 0) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

} // namespace

// ---- PCM and float

LSNKPCMFileBase::LSNKPCMFileBase(const char* path, samplerate_t sampleRate, chancount_t channels,
                                 uint64_t bytesPerSample, uint16_t formatTag, sampleposition_t startPosition)
    : LSoundSinkBase(sampleRate, channels, -1), BytesPerSample(bytesPerSample),
      BytesPerFrame((uint64_t)channels * bytesPerSample), FormatTag(formatTag), HeaderChannels(channels)
{
    LASSERT(sampleRate > 0, "SampleRate > 0");
    LASSERT(channels > 0, "Chans > 0");
    WriteFile.hFile = OpenSharedReadWrite(path, false);
    if (!WriteFile.IsValid()) {
        LDebug::Log("LSNKPCMFileBase::LSNKPCMFileBase unable to open file: ", path ? path : "!!! NULL !!!", false);
        SetError();
    }
    sPosition = startPosition > 0 ? startPosition : 0;
    if (!WriteFile.IsValid())
        return;
    WriteRIFF(false);
    if (startPosition > 0) {
        uint64_t size = WriteFile.GetFileSizeBytes64();
        uint64_t want = DataByteOffset(BytesPerFrame * (uint64_t)startPosition);
        WriteFile.Seek64(size < want ? size : want);
    }
    if (!WriteFile.Truncate())
        LDebug::Log("LSNKPCMFileBase::LSNKPCMFileBase truncate failed", true);
}

uint64_t LSNKPCMFileBase::DataByteOffset(uint64_t b)
{
    if (b <= LWAVE_FIRSTCHUNK_MAX)
        return 46 + b;
    uint64_t past = b - LWAVE_FIRSTCHUNK_MAX;
    return 46 + b + 8 * ((past + LWAVE_NEXTCHUNK_MAX - 1) / LWAVE_NEXTCHUNK_MAX);
}

void LSNKPCMFileBase::WriteRIFF(bool final)
{
    LASSERTFUNC(!final || WriteFile.Tell64() == 0);
    LASSERTFUNC(sPosition >= 0);
    uint64_t D = BytesPerFrame * (uint64_t)(sPosition > 0 ? sPosition : 0);
    uint64_t D1 = D < LWAVE_FIRSTCHUNK_MAX ? D : LWAVE_FIRSTCHUNK_MAX;
    LWaveHeaderPCM h;
    LWaveSetId(h.riff, "RIFF");
    h.riffSize = final ? (uint32_t)(D1 + 38) : 0xFFFFFFFFu;
    LWaveSetId(h.wave, "WAVE");
    LWaveSetId(h.fmt.id, "fmt ");
    h.fmt.size = 18;
    h.format.formatTag = FormatTag;
    h.format.channels = HeaderChannels;
    h.format.sampleRate = (uint32_t)SampleRate;
    h.format.bytesPerSecond = (uint32_t)SampleRate * (uint32_t)(8 * BytesPerSample) * HeaderChannels / 8;
    h.format.blockAlign = (uint16_t)BytesPerFrame;
    h.format.bitsPerSample = (uint16_t)(8 * BytesPerSample);
    h.format.extraSize = 0;
    LWaveSetId(h.data.id, "data");
    h.data.size = final ? (uint32_t)D1 : 0xFFFFFFD9u;
    if (!WriteFile.Write(&h, sizeof h)) {
        LDebug::Log("LSNKPCMFileBase::WriteRIFF write failed", true);
        SetError();
        return;
    }
    if (final && D > D1) {
        LTRACEF("LSNKPCMFileBase::WriteRIFF current file position: %lld", (long long)WriteFile.Tell64());
        WriteFile.SeekOffset64((int64_t)D1);
        LTRACEF("LSNKPCMFileBase::WriteRIFF after seek, file position: %lld", (long long)WriteFile.Tell64());
        WriteExtraDataChunkHeaders(D - D1);
        LTRACEF("LSNKPCMFileBase::WriteRIFF after WriteExtraDataChunkHeaders, file position: %lld",
                (long long)WriteFile.Tell64());
    }
}

void LSNKPCMFileBase::WriteExtraDataChunkHeaders(uint64_t remaining)
{
    LASSERT(remaining > 0, "uBytesRemaining > 0");
    while (true) {
        LWaveChunkHeader c;
        LWaveSetId(c.id, "data");
        c.size = (uint32_t)(remaining < LWAVE_NEXTCHUNK_MAX ? remaining : LWAVE_NEXTCHUNK_MAX);
        if (!WriteFile.Write(&c, sizeof c)) {
            LDebug::Log("LSNKPCMFileBase::WriteExtraDataChunkHeaders write failed", true);
            SetError();
            return;
        }
        if (remaining <= LWAVE_NEXTCHUNK_MAX)
            return;
        WriteFile.SeekOffset64((int64_t)LWAVE_NEXTCHUNK_MAX);
        remaining -= LWAVE_NEXTCHUNK_MAX;
    }
}

void LSNKPCMFileBase::WriteConverted(const void* data, samplecount_t frames)
{
    if (!WriteFile.IsValid() || BytesPerFrame == 0) {
        if (frames > 0) {
            LDebug::Log("LSNKPCMFile::Write  Write failed", true);
            SetError();
        }
        return;
    }
    if (frames <= 0)
        return;
    uint64_t B = BytesPerFrame * (uint64_t)sPosition;
    uint64_t N = BytesPerFrame * (uint64_t)frames;
    uint64_t room = B <= LWAVE_FIRSTCHUNK_MAX ? LWAVE_FIRSTCHUNK_MAX - B
                                              : LWAVE_NEXTCHUNK_MAX - ((B - 0xFFFFFFD9ull) % LWAVE_NEXTCHUNK_MAX) - 1;
    uint64_t first = N < room ? N : room;
    // The position counts only what reached the disk: a short write is cut back to the last
    // whole write, so the sizes at close never claim lost data.
    if (first > 0 && !WriteFile.Write(data, (size_t)first)) {
        LDebug::Log("LSNKPCMFile::Write  Write failed", true);
        SetError();
        return;
    }
    if (first == N) {
        sPosition += frames;
        return;
    }
    LWaveChunkHeader c;
    LWaveSetId(c.id, "data");
    c.size = 0;
    if (!WriteFile.Write(&c, sizeof c) || !WriteFile.Write((const uint8_t*)data + first, (size_t)(N - first))) {
        LDebug::Log("LSNKPCMFile::Write write failed after writing daisy-chained header!", true);
        SetError();
        // Back to the end of the chunk that is full; a header without data is cut off again.
        sPosition = (sampleposition_t)((B + first) / BytesPerFrame);
        WriteFile.Seek64(DataByteOffset(BytesPerFrame * (uint64_t)sPosition));
        WriteFile.Truncate();
        return;
    }
    sPosition += frames;
}

void LSNKPCMFileBase::Seek(sampleposition_t position)
{
    LTRACEF("LSNKPCMFileBase::Seek %lld", (long long)position);
    if (position > sPosition) {
        LDebug::Log("LSNKPCMFileBase::Seek Position > sPosition", false);
        return;
    }
    if (position < 0) {
        LDebug::Log("LSNKPCMFileBase::Seek Position < 0", false);
        position = 0;
    }
    sPosition = position;
    if (!WriteFile.IsValid())
        return;
    WriteFile.Seek64(DataByteOffset(BytesPerFrame * (uint64_t)position));
    WriteFile.Truncate();
}

LSNKPCMFileBase::~LSNKPCMFileBase()
{
    if (WriteFile.IsValid()) {
        if (WriteFile.Seek64(0))
            WriteRIFF(true);
        uint64_t D = BytesPerFrame * (uint64_t)sPosition;
        if (D & 1) {
            WriteFile.SeekEnd64(0);
            unsigned char pad = 0;
            WriteFile.Write(&pad, 1);
        }
    }
    LFileCloseHandle(WriteFile.hFile);
}

template <class F>
LSNKPCMFile<F>::LSNKPCMFile(const char* path, samplerate_t sampleRate, chancount_t channels, uint16_t formatTag,
                            sampleposition_t startPosition)
    : LSNKPCMFileBase(path, sampleRate, channels, sizeof(F), formatTag, startPosition)
{
    pBuffer = (F*)calloc((size_t)nChans * LS_MAXAUDBUF, sizeof(F));
}

template <class F>
LSNKPCMFile<F>::~LSNKPCMFile()
{
    free(pBuffer);
}

template <class F>
void LSNKPCMFile<F>::Write(const sample_t* buffer, samplecount_t frames)
{
    if (frames > LS_MAXAUDBUF) {
        LDebug::LogAssert("Samples <= LS_MAXAUDBUF", "LSNKPCMFile::Write", __FILE__, __LINE__);
        frames = LS_MAXAUDBUF;
    }
    if (frames > 0 && pBuffer)
        ConvertSamplesOut<F>(pBuffer, buffer, frames * nChans);
    WriteConverted(pBuffer, frames);
}

// ---- G.711

LRawFileDataSoundSinkBase::LRawFileDataSoundSinkBase(const char* path, samplerate_t sampleRate, chancount_t channels,
                                                     sampleposition_t startPosition, uint64_t bytesPerSample,
                                                     LRawFileHeaderWriter header)
    : LSoundSinkBase(sampleRate, channels, -1), pfnHeader(header), HeaderChannels(channels)
{
    File.hFile = OpenSharedReadWrite(path, true);
    LDebug::Log("LRawFileDataSoundSinkBase::LRawFileDataSoundSinkBase szFilePath: ", path ? path : "!!! NULL !!!", false);
    if (!File.IsValid()) {
        LTRACEUNIXERRORMSG("LRawFileDataSoundSinkBase::LRawFileDataSoundSinkBase File Open Error: ");
        SetError();
    }
    LDebug::Log("LRawFileDataSoundSinkBase::LRawFileDataSoundSinkBase", false);
    BytesPerFrame = (uint64_t)channels * bytesPerSample;
    DataOffset = pfnHeader(this, false);
    sPosition = startPosition > 0 ? startPosition : 0;
    if (startPosition > 0 && File.IsValid()) {
        uint64_t size = File.GetFileSizeBytes64();
        uint64_t want = DataOffset + (uint64_t)startPosition * BytesPerFrame;
        File.Seek64(size < want ? size : want);
        // Only what the file holds can be continued.
        sPosition = (sampleposition_t)((File.Tell64() - DataOffset) / (BytesPerFrame ? BytesPerFrame : 1));
    }
}

void LRawFileDataSoundSinkBase::WriteData(const void* data, samplecount_t frames)
{
    if (frames <= 0)
        return;
    if (!File.IsValid() || BytesPerFrame == 0) {
        SetError();
        return;
    }
    // Checked: a short or failed write (a full disk) sets the error and is not counted, so the
    // header at close claims only what reached the disk.
    if (!File.Write(data, (size_t)(frames * BytesPerFrame))) {
        LDebug::Log("LRawFileDataSoundSink::Write write failed", true);
        SetError();
        return;
    }
    sPosition += frames;
}

void LRawFileDataSoundSinkBase::Seek(sampleposition_t position)
{
    if (position > sPosition)
        return;
    if (position < 0)
        position = 0;
    sPosition = position;
    if (!File.IsValid())
        return;
    File.Seek64(DataOffset + (uint64_t)position * BytesPerFrame);
    File.Truncate();
}

LRawFileDataSoundSinkBase::~LRawFileDataSoundSinkBase()
{
    LDebug::Log("LRawFileDataSoundSinkBase::~LRawFileDataSoundSinkBase", false);
    if (File.IsValid() && File.Seek64(0))
        pfnHeader(this, true);
    LFileCloseHandle(File.hFile);
}

template <class F>
LRawFileDataSoundSink<F>::LRawFileDataSoundSink(const char* path, samplerate_t sampleRate, chancount_t channels,
                                                sampleposition_t startPosition, LRawFileHeaderWriter header)
    : LRawFileDataSoundSinkBase(path, sampleRate, channels, startPosition, 1, header)
{
    pBuffer = (F*)calloc((size_t)nChans * LS_MAXAUDBUF, sizeof(F));
}

template <class F>
LRawFileDataSoundSink<F>::~LRawFileDataSoundSink()
{
    free(pBuffer);
}

template <class F>
void LRawFileDataSoundSink<F>::ConvertSamplesOutLocal(const sample_t* buffer, samplecount_t frames)
{
    ConvertSamplesOut<F>(pBuffer, buffer, frames * nChans);
}

template <class F>
void LRawFileDataSoundSink<F>::Write(const sample_t* buffer, samplecount_t frames)
{
    if (frames > LS_MAXAUDBUF) {
        LDebug::LogAssert("Samples <= LS_MAXAUDBUF", "LRawFileDataSoundSink::Write", __FILE__, __LINE__);
        frames = LS_MAXAUDBUF;
    }
    if (frames <= 0 || !pBuffer)
        return;
    ConvertSamplesOutLocal(buffer, frames);
    WriteData(pBuffer, frames);
}

namespace {

uint64_t WriteHeaderWaveG711(LRawFileDataSoundSinkBase* sink, uint16_t tag)
{
    LDebug::Log("WriteHeaderWaveG711", false);
    if (sink->File.IsValid()) {
        uint32_t frames = (uint32_t)sink->sPosition;
        uint32_t D = frames * (uint32_t)sink->BytesPerFrame;
        LWaveHeaderG711 h;
        LWaveSetId(h.riff, "RIFF");
        h.riffSize = D + 50;
        LWaveSetId(h.wave, "WAVE");
        LWaveSetId(h.fmt.id, "fmt ");
        h.fmt.size = 18;
        h.format.formatTag = tag;
        h.format.channels = sink->HeaderChannels;
        h.format.sampleRate = (uint32_t)sink->GetSampleRate();
        h.format.bytesPerSecond = (uint32_t)sink->GetSampleRate() * sink->HeaderChannels;
        h.format.blockAlign = sink->HeaderChannels;
        h.format.bitsPerSample = 8;
        h.format.extraSize = 0;
        LWaveSetId(h.fact.id, "fact");
        h.fact.size = 4;
        h.factSamples = frames;
        LWaveSetId(h.data.id, "data");
        h.data.size = D;
        if (!sink->File.Write(&h, sizeof h))
            LDebug::Log("WriteHeaderWaveG711 write failed", true);
    }
    return sizeof(LWaveHeaderG711);
}

} // namespace

uint64_t WriteHeaderWaveG711ALAW(LRawFileDataSoundSinkBase* sink, bool) { return WriteHeaderWaveG711(sink, 6); }
uint64_t WriteHeaderWaveG711MULAW(LRawFileDataSoundSinkBase* sink, bool) { return WriteHeaderWaveG711(sink, 7); }

template class LSNKPCMFile<LSFU8>;
template class LSNKPCMFile<LSF16>;
template class LSNKPCMFile<LSFLE24>;
template class LSNKPCMFile<LSF32>;
template class LSNKPCMFile<LSFF32>;
template class LRawFileDataSoundSink<LSFALAW>;
template class LRawFileDataSoundSink<LSFULAW>;

// ---- Dispatch

LSoundSink LWaveFile::OpenSinkPCM(const char* path, int32_t sampleRate, chancount_t channels, uint16_t bits,
                                  int64_t startPosition)
{
    if (bits < 9)
        return LSoundSink(new LSNKPCMFile<LSFU8>(path, sampleRate, channels, 1, startPosition));
    if (bits <= 16)
        return LSoundSink(new LSNKPCMFile<LSF16>(path, sampleRate, channels, 1, startPosition));
    if (bits <= 24)
        return LSoundSink(new LSNKPCMFile<LSFLE24>(path, sampleRate, channels, 1, startPosition));
    return LSoundSink(new LSNKPCMFile<LSF32>(path, sampleRate, channels, 1, startPosition));
}

LSoundSink LWaveFile::OpenSinkFloat(const char* path, int32_t sampleRate, chancount_t channels, int64_t startPosition)
{
    return LSoundSink(new LSNKPCMFile<LSFF32>(path, sampleRate, channels, 3, startPosition));
}

LSoundSink LWaveFile::OpenSinkG711(const char* path, int32_t sampleRate, chancount_t channels, uint16_t tag,
                                   int64_t startPosition)
{
    if (tag == 7)
        return LSoundSink(
            new LRawFileDataSoundSink<LSFULAW>(path, sampleRate, channels, startPosition, WriteHeaderWaveG711MULAW));
    if (tag == 6)
        return LSoundSink(
            new LRawFileDataSoundSink<LSFALAW>(path, sampleRate, channels, startPosition, WriteHeaderWaveG711ALAW));
    return LSoundSink(new LSoundSinkError(44100, 1));
}

LSoundSink LWaveFile::OpenSink(const char* path, const LWaveFileFormat& format)
{
    chancount_t channels = (chancount_t)(format.nChannels & 0xFF);
    int32_t rate = (int32_t)format.nSamplesPerSec;
    switch (format.wFormatTag) {
    case 1: return OpenSinkPCM(path, rate, channels, format.wBitsPerSample, 0);
    case 3:
        if (format.wBitsPerSample == 32)
            return OpenSinkFloat(path, rate, channels, 0);
        break;
    case 6:
    case 7: return OpenSinkG711(path, rate, channels, format.wFormatTag, 0);
    case 17: {
        LAudioToolBoxFileFormatInfo info;
        info.SetWavInfo(rate, channels, (uint8_t)format.wBitsPerSample, format.wFormatTag);
        return LAudioToolBoxFile::OpenSink(path, info);
    }
    case 49: return LSoundSink(new LGSMWaveSink(path, rate));
    }
    return LSoundSink(new LSoundSinkError(44100, 1));
}
