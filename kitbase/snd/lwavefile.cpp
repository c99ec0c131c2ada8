/*
 * Writes WAVE files from converted sample buffers, picks the sink that fits a format record, keeps
 * that record in a small codec file, and mends recordings whose writer never closed them. The
 * sinks here put a provisional header down on opening, append data while counting frames in
 * sPosition, and go back to the start on destruction to write the final header. PCM and float data
 * past the first chunk's limit continues in further data chunks, each behind its own 8-byte
 * header. A file lock held by the writer keeps repair away from a recording still in progress.
 */
#include "kitbase/snd/lwavefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Replaces the record with the one stored at path, but only when the name ends in exactly ".wff"
// (the comparison is case-sensitive) and the stored values pass a basic check. In every other case
// the current record stays as it is.
void LWaveFileFormat::LoadFromWavCodecFile(const char* path)
{
    char extension[LSTR] = "";
    const char* dot = nullptr;
    for (const char* p = path; *p; p++) {
        // A separator forgets any dot seen so far, so a dot in a folder name is not taken for an
        // extension: "/a.b/codec" has none, while "/a.b/codec.wff" gives ".wff".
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
        // The bytes are read into a copy, so a bad file cannot leave *this half overwritten. The
        // copy starts from the current values, which are therefore what gets checked below if the
        // open fails.
        LWaveFileFormat scratch = *this;
        int fd = LFile::_OpenRead(path, 100);
        if (fd != -1) {
            LReadFileRef file(fd);
            file._Read(&scratch, sizeof scratch);
            close(fd);
        }
        // The rate is tested as a signed number, so 0 and anything from 0x80000000 up are both
        // refused. The channel count is the low byte of nChannels, so a value of 0x100 counts as
        // no channels.
        if (scratch.wFormatTag != 0 && (int32_t)scratch.nSamplesPerSec > 0 && (scratch.nChannels & 0xFF) != 0)
            *this = scratch;
        else
            LDebug::Log("LWaveFileFormat::LoadFromWavCodecFile codec file was invalid, not loading: ", path, false);
    }
    LTRACEF("LWaveFileFormat::LoadFromWavCodecFile after first load channels: %d bits per sample: %d, sample rate: %d",
            nChannels & 0xFF, wBitsPerSample, (int)nSamplesPerSec);
}

// Stores the record as its raw bytes, which LoadFromWavCodecFile reads back the same way, so
// changing the struct's layout changes the file format. Nothing is validated here, and a file that
// can't be opened is passed over silently.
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
    // Shared locks do not exclude each other, but this one fails at once while RepairRecording
    // holds its exclusive lock, and while it is held a repair reports LWAVEREPAIR_INUSE.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        // close() may overwrite errno, and the callers report errno as the reason the open failed.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    // Truncation waits until the lock is held. With O_TRUNC in the open call, the file would be
    // emptied even when the lock is then refused.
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
        // A null path returns -1 before any system call has set errno, so EINVAL stands in for it.
        // The value is taken before logging, which could change errno.
        const int error = path ? errno : EINVAL;
        LDebug::Log("LSNKPCMFileBase::LSNKPCMFileBase unable to open file: ", path ? path : "!!! NULL !!!", false);
        SetError(error);
    }
    sPosition = startPosition > 0 ? startPosition : 0;
    sSizesPosition = sPosition;
    if (!WriteFile.IsValid())
        return;
    WriteRIFF(false);
    if (startPosition > 0) {
        uint64_t size = WriteFile.GetFileSizeBytes64();
        uint64_t want = DataByteOffset(BytesPerFrame * (uint64_t)startPosition);
        WriteFile.Seek64(size < want ? size : want);
    }
    // The file was opened without truncation, so old content may still lie past the write
    // position. With startPosition 0 that position is just behind the 46-byte header, and the cut
    // leaves nothing but the header.
    if (!WriteFile.Truncate())
        LFile::TraceWriteFailure("LSNKPCMFileBase::LSNKPCMFileBase truncate failed", errno);
}

// Turns a count of data bytes into a file offset: 46 header bytes, the data itself, and 8 bytes
// for each further chunk begun, rounded up. With F and N as the first and next chunk limits, b = F
// gives 46 + F, b = F + 1 gives 46 + F + 1 + 8, and b = F + N + 1 adds 16. A full chunk's
// successor is not counted until it holds a byte, so an offset at a chunk boundary is where the
// next header goes.
uint64_t LSNKPCMFileBase::DataByteOffset(uint64_t b)
{
    if (b <= LWAVE_FIRSTCHUNK_MAX)
        return 46 + b;
    uint64_t past = b - LWAVE_FIRSTCHUNK_MAX;
    return 46 + b + 8 * ((past + LWAVE_NEXTCHUNK_MAX - 1) / LWAVE_NEXTCHUNK_MAX);
}

// Writes the 46-byte header at the current file position, so that position must be 0 on each call.
// The final pass also fills in the sizes of the further chunks, which were written as 0 during
// recording. For 1000 frames of 16-bit stereo at 44100 Hz, D is 4000, the final RIFF size 4038 and
// bytesPerSecond 176400.
void LSNKPCMFileBase::WriteRIFF(bool final)
{
    LASSERTFUNC(!final || WriteFile.Tell64() == 0);
    LASSERTFUNC(sPosition >= 0);
    uint64_t D = BytesPerFrame * (uint64_t)(sPosition > 0 ? sPosition : 0);
    // Both header sizes are 32-bit fields and describe the first chunk alone, so they use the
    // capped D1 and not the full D.
    uint64_t D1 = D < LWAVE_FIRSTCHUNK_MAX ? D : LWAVE_FIRSTCHUNK_MAX;
    LWaveHeaderPCM h;
    LWaveSetId(h.riff, "RIFF");
    // While the file is open the RIFF size keeps its marker (our readers follow the file as it
    // grows) and the data size says what is written, so that a file whose writer dies reads as
    // what it held at the last update in every reader, never as a length of 0xFFFFFFD9 bytes.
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
    h.data.size = (uint32_t)D1;
    if (!WriteFile.Write(&h, sizeof h)) {
        const int error = errno;
        LFile::TraceWriteFailure("LSNKPCMFileBase::WriteRIFF write failed", error);
        SetError(error);
        return;
    }
    sSizesPosition = sPosition;
    // The position is now just behind the header, so moving on by D1 lands on the header of the
    // second data chunk.
    if (final && D > D1) {
        LTRACEF("LSNKPCMFileBase::WriteRIFF current file position: %lld", (long long)WriteFile.Tell64());
        WriteFile.SeekOffset64((int64_t)D1);
        LTRACEF("LSNKPCMFileBase::WriteRIFF after seek, file position: %lld", (long long)WriteFile.Tell64());
        WriteExtraDataChunkHeaders(D - D1);
        LTRACEF("LSNKPCMFileBase::WriteRIFF after WriteExtraDataChunkHeaders, file position: %lld",
                (long long)WriteFile.Tell64());
    }
}

// Rewrites the further chunk headers in place, skipping over the data between them. The file
// position must be at the first of them. With remaining = LWAVE_NEXTCHUNK_MAX + 100, it writes a
// full size, skips that chunk, writes 100 and returns.
void LSNKPCMFileBase::WriteExtraDataChunkHeaders(uint64_t remaining)
{
    LASSERT(remaining > 0, "uBytesRemaining > 0");
    while (true) {
        LWaveChunkHeader c;
        LWaveSetId(c.id, "data");
        c.size = (uint32_t)(remaining < LWAVE_NEXTCHUNK_MAX ? remaining : LWAVE_NEXTCHUNK_MAX);
        if (!WriteFile.Write(&c, sizeof c)) {
            const int error = errno;
            LFile::TraceWriteFailure("LSNKPCMFileBase::WriteExtraDataChunkHeaders write failed", error);
            SetError(error);
            return;
        }
        // Less than or equal, because a last chunk that is exactly full has no header after it;
        // going on would write one with size 0 past the end of the data.
        if (remaining <= LWAVE_NEXTCHUNK_MAX)
            return;
        WriteFile.SeekOffset64((int64_t)LWAVE_NEXTCHUNK_MAX);
        remaining -= LWAVE_NEXTCHUNK_MAX;
    }
}

namespace {

// One size field in place, the file position left alone.
bool WriteSizeAt(int fd, uint64_t offset, uint32_t size)
{
    // The bytes are laid out low byte first whatever the host's order, as WAVE fields require:
    // 0x12345678 becomes 78 56 34 12.
    uint8_t le[4] = {(uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16), (uint8_t)(size >> 24)};
    while (true) {
        ssize_t n = pwrite(fd, le, sizeof le, (off_t)offset);
        if (n == (ssize_t)sizeof le)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        // A short write does not set errno, so EIO is supplied for callers that report it.
        if (n >= 0)
            errno = EIO;
        return false;
    }
}

} // namespace

// Brings the data size in the header up to date while recording goes on. It writes in place
// through WriteSizeAt, so the next append still lands at the end of the file.
void LSNKPCMFileBase::WriteSizes()
{
    if (!WriteFile.IsValid() || BytesPerFrame == 0)
        return;
    const uint64_t D = BytesPerFrame * (uint64_t)(sPosition > 0 ? sPosition : 0);
    uint64_t before = BytesPerFrame * (uint64_t)(sSizesPosition > 0 ? sSizesPosition : 0);
    // Once an earlier update already lay past the first chunk, its size field is at the limit and
    // needs no more writes. Capping at D makes sure the field is written again if the position has
    // since moved back into the first chunk.
    if (before > D)
        before = D;
    const uint64_t D1 = D < LWAVE_FIRSTCHUNK_MAX ? D : LWAVE_FIRSTCHUNK_MAX;
    // The first chunk's size only: past it the further chunks keep size 0 until the close (or
    // the repair after a crash) gives them theirs.
    if (before <= LWAVE_FIRSTCHUNK_MAX && !WriteSizeAt(WriteFile.hFile, 42, (uint32_t)D1)) {
        const int error = errno;
        LTRACEUNIXERRORMSG("LSNKPCMFileBase::WriteSizes write failed: ");
        SetError(error);
        return;
    }
    sSizesPosition = sPosition;
}

// Appends frames that are already in file format, splitting the buffer where a data chunk fills
// up. Bytes up to the limit go into the current chunk, then a new header, then the rest. The
// limits are in bytes and not frames, so one frame may lie on both sides of a header.
void LSNKPCMFileBase::WriteConverted(const void* data, samplecount_t frames)
{
    // After a failed write nothing more goes in: what follows would not join what came before.
    if (bWriteFailed)
        return;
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
    // Bytes still free in the current chunk. If B equals LWAVE_FIRSTCHUNK_MAX, room is 0, nothing
    // goes in front, and the whole buffer follows a new chunk header.
    uint64_t room = B <= LWAVE_FIRSTCHUNK_MAX ? LWAVE_FIRSTCHUNK_MAX - B
                                              : LWAVE_NEXTCHUNK_MAX - ((B - 0xFFFFFFD9ull) % LWAVE_NEXTCHUNK_MAX) - 1;
    uint64_t first = N < room ? N : room;
    // The position counts only what reached the disk: a short write is cut back to the last
    // whole write, so the sizes at close never claim lost data.
    if (first > 0 && !WriteFile.Write(data, (size_t)first)) {
        const int error = errno;
        LFile::TraceWriteFailure("LSNKPCMFile::Write  Write failed", error);
        bWriteFailed = true;
        SetError(error);
        return;
    }
    if (first == N) {
        sPosition += frames;
        // Once a second of audio, so that a file cut off reads as nearly all it holds.
        if (sPosition - sSizesPosition >= (SampleRate > 0 ? SampleRate : 1))
            WriteSizes();
        return;
    }
    LWaveChunkHeader c;
    LWaveSetId(c.id, "data");
    // The final length is not known yet; WriteRIFF(true) or RepairRecording fills it in.
    c.size = 0;
    if (!WriteFile.Write(&c, sizeof c) || !WriteFile.Write((const uint8_t*)data + first, (size_t)(N - first))) {
        const int error = errno;
        LFile::TraceWriteFailure("LSNKPCMFile::Write write failed after writing daisy-chained header!", error);
        bWriteFailed = true;
        SetError(error);
        // Back to the end of the chunk that is full; a header without data is cut off again.
        sPosition = (sampleposition_t)((B + first) / BytesPerFrame);
        WriteFile.Seek64(DataByteOffset(BytesPerFrame * (uint64_t)sPosition));
        WriteFile.Truncate();
        return;
    }
    sPosition += frames;
}

// Moves the end of the recording back and drops everything after it; it can't skip forward, since
// there is no data there. The cut goes through DataByteOffset, so stepping back over a chunk
// boundary removes the later chunk's header too.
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
    // The sizes never claim what the cut took away.
    if (sSizesPosition > position)
        sSizesPosition = position;
    WriteSizes();
}

// Closes the recording: the header is rewritten from the start with the final sizes, then the pad
// byte is added, then the file is closed. The derived class has already freed its buffer by then,
// so nothing here may use it.
LSNKPCMFileBase::~LSNKPCMFileBase()
{
    if (WriteFile.IsValid()) {
        if (WriteFile.Seek64(0))
            WriteRIFF(true);
        uint64_t D = BytesPerFrame * (uint64_t)sPosition;
        // RIFF chunks start on even offsets, so odd data gets one zero byte that the data size
        // does not count. 1001 frames of 8-bit mono keep a data size of 1001. The seek to the end
        // is needed because WriteRIFF leaves the position at the headers.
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
    // pBuffer holds LS_MAXAUDBUF frames, so a longer request is cut to that length and the frames
    // beyond it are not written. Callers must split longer runs themselves.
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
    // Taken straight after the open, because the log call below could change errno. It is put back
    // before the error macro, which reports from errno.
    const int openError = path ? errno : EINVAL;
    LDebug::Log("LRawFileDataSoundSinkBase::LRawFileDataSoundSinkBase szFilePath: ", path ? path : "!!! NULL !!!", false);
    if (!File.IsValid()) {
        errno = openError;
        LTRACEUNIXERRORMSG("LRawFileDataSoundSinkBase::LRawFileDataSoundSinkBase File Open Error: ");
        SetError(openError);
    }
    LDebug::Log("LRawFileDataSoundSinkBase::LRawFileDataSoundSinkBase", false);
    BytesPerFrame = (uint64_t)channels * bytesPerSample;
    // The header callback runs twice. Here it reserves the space and returns where the data
    // starts; in the destructor it overwrites the same bytes with the final counts. Its header
    // must therefore have the same length both times.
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
        const int error = errno;
        LFile::TraceWriteFailure("LRawFileDataSoundSink::Write write failed", error);
        SetError(error);
        return;
    }
    sPosition += frames;
}

// Cuts the recording back to position, so the header written at close counts only what is kept. A
// position past the end is ignored without a message, and a negative one means the start.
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

// Writes the 58-byte header from the sink's current frame count and returns its length even if the
// file is not open. One byte holds one sample, so 8000 stereo frames give D = 16000, a RIFF size
// of D + 50 = 16050, and 8000 in the fact chunk, which counts frames and not bytes.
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
            LFile::TraceWriteFailure("WriteHeaderWaveG711 write failed", errno);
    }
    return sizeof(LWaveHeaderG711);
}

} // namespace

// Both passes write the same layout and differ only in the sink's frame count, so the final flag
// is not used.
uint64_t WriteHeaderWaveG711ALAW(LRawFileDataSoundSinkBase* sink, bool) { return WriteHeaderWaveG711(sink, 6); }
uint64_t WriteHeaderWaveG711MULAW(LRawFileDataSoundSinkBase* sink, bool) { return WriteHeaderWaveG711(sink, 7); }

// The template bodies are in this source file, so other files can link only against the sample
// types instantiated here. A new type needs its own line.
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
    // Odd depths go up to the next container: 12 bits use LSF16 and 20 bits use LSFLE24. The
    // header then gives the width of the container, because the sink takes its sample size from
    // sizeof(F).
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

// Chooses a sink from the format tag and starts a new recording at frame 0. The caller gets a sink
// object in every case: an unsupported tag, or a float format that is not 32-bit, yields an
// LSoundSinkError with a fixed rate and channel count, whatever was asked for.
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

// ---- Repair of a recording whose writer died

namespace {

uint32_t Le32At(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Data bytes a file of the writer's layout holds: the first chunk, then each further chunk after
// its 8-byte header. False when a further chunk's header is not one of ours.
bool DataBytesOnDisk(int fd, uint64_t fileSize, uint64_t& bytes)
{
    uint64_t rest = fileSize > 46 ? fileSize - 46 : 0;
    bytes = rest < LWAVE_FIRSTCHUNK_MAX ? rest : LWAVE_FIRSTCHUNK_MAX;
    rest -= bytes;
    uint64_t at = 46 + LWAVE_FIRSTCHUNK_MAX;
    // Walks the further chunks by position and not by their size fields, which stay 0 until the
    // close. Each chunk before the last must be full, so the next header is expected exactly one
    // full chunk on. A file of 46 + 1000 bytes never enters the loop and yields 1000.
    while (rest >= 8) {
        char id[4];
        if (pread(fd, id, 4, (off_t)at) != 4 || memcmp(id, "data", 4) != 0)
            return false;
        rest -= 8;
        const uint64_t piece = rest < LWAVE_NEXTCHUNK_MAX ? rest : LWAVE_NEXTCHUNK_MAX;
        bytes += piece;
        rest -= piece;
        at += 8 + piece;
    }
    // Less than a chunk header past the last chunk: cut off with it.
    return true;
}

// Data bytes the size fields claim; false while they carry the markers of unknown length.
bool DataBytesClaimed(int fd, uint32_t firstSize, uint64_t fileSize, uint64_t& bytes)
{
    if (firstSize >= LWAVE_SIZE_UNSPECIFIED)
        return false;
    bytes = firstSize;
    uint64_t at = 46 + LWAVE_FIRSTCHUNK_MAX;
    uint32_t size = firstSize;
    uint64_t full = LWAVE_FIRSTCHUNK_MAX;
    // Another chunk can follow only a full one, so the walk ends at the first size below the
    // limit. During recording the second chunk's size is still 0, so the claim then stops at the
    // first chunk's bytes.
    while (size == full && at + 8 <= fileSize) {
        uint8_t header[8];
        if (pread(fd, header, 8, (off_t)at) != 8 || memcmp(header, "data", 4) != 0)
            break;
        size = Le32At(header + 4);
        bytes += size;
        full = LWAVE_NEXTCHUNK_MAX;
        at += 8 + LWAVE_NEXTCHUNK_MAX;
    }
    return true;
}

} // namespace

// Compares what the header claims with what the file holds and, for a recording left open,
// rewrites the sizes to match the data. The order matters: the lock and the format checks come
// before the first change, so a file that is in use, finished or of another layout is left
// untouched.
LWaveRepair LWaveFile::RepairRecording(const char* path, LWaveRepairResult* result)
{
    LWaveRepairResult ignored;
    LWaveRepairResult& r = result ? *result : ignored;
    // Cleared before any return, so a caller that reuses a result object does not see values from
    // an earlier file.
    r = LWaveRepairResult();
    if (!path)
        return LWAVEREPAIR_NOTOURS;
    // O_NOFOLLOW makes the open fail if path itself is a symbolic link, so the repair changes only
    // a file named directly.
    int fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1) {
        r.Error = errno;
        return LWAVEREPAIR_FAILED;
    }
    LReadWriteFile file;
    file.hFile = fd;
    // The writer holds a shared lock while the file is open.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        r.Error = errno;
        return errno == EWOULDBLOCK ? LWAVEREPAIR_INUSE : LWAVEREPAIR_FAILED;
    }
    struct stat st;
    uint8_t h[46];
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.Error = errno;
        return LWAVEREPAIR_NOTOURS;
    }
    if (pread(fd, h, sizeof h, 0) != (ssize_t)sizeof h)
        return LWAVEREPAIR_NOTOURS;
    LWaveHeaderPCM header;
    memcpy(&header, h, sizeof header);
    const uint16_t bits = header.format.bitsPerSample;
    const bool integer = header.format.formatTag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floats = header.format.formatTag == 3 && bits == 32;
    // The repair writes to fixed offsets, so the header must match the 46-byte layout of WriteRIFF
    // exactly, including a block size that fits: 24-bit stereo needs 6. G.711 recordings use tags
    // 6 and 7 and a longer header, and are turned away here.
    if (memcmp(header.riff, "RIFF", 4) != 0 || memcmp(header.wave, "WAVE", 4) != 0 ||
        memcmp(header.fmt.id, "fmt ", 4) != 0 || header.fmt.size != 18 || header.format.extraSize != 0 ||
        memcmp(header.data.id, "data", 4) != 0 || (!integer && !floats) || header.format.channels == 0 ||
        header.format.blockAlign != header.format.channels * (bits / 8) || header.format.sampleRate == 0)
        return LWAVEREPAIR_NOTOURS;

    const uint64_t frameBytes = header.format.blockAlign;
    const uint64_t fileSize = (uint64_t)st.st_size;
    r.SampleRate = (samplerate_t)header.format.sampleRate;
    uint64_t onDisk = 0;
    if (!DataBytesOnDisk(fd, fileSize, onDisk))
        return LWAVEREPAIR_NOTOURS;
    // Drops a frame that was only partly written: with 4-byte frames, 1003 bytes become 1000, or
    // 250 frames.
    onDisk -= onDisk % frameBytes;
    r.FramesAfter = (int64_t)(onDisk / frameBytes);
    uint64_t claimed = 0;
    if (DataBytesClaimed(fd, header.data.size, fileSize, claimed)) {
        r.FramesBefore = (int64_t)(claimed / frameBytes);
        // Only a file the writer left open (the RIFF size's marker) is repaired: what follows the
        // data of a finished one (a pad byte, a chunk another program added) is no sample.
        if (header.riffSize != 0xFFFFFFFFu) {
            r.FramesAfter = r.FramesBefore;
            return LWAVEREPAIR_WHOLE;
        }
    }

    // Cut off what is not a whole frame (and a chunk header without data), then the sizes, then
    // the pad byte of an odd size.
    const uint64_t D = onDisk;
    // The writer's own offset formula, so the cut falls where its last whole frame ended.
    const uint64_t end = LSNKPCMFileBase::DataByteOffset(D);
    bool done = ftruncate(fd, (off_t)end) == 0;
    const uint64_t D1 = D < LWAVE_FIRSTCHUNK_MAX ? D : LWAVE_FIRSTCHUNK_MAX;
    // Offsets 4 and 42 are the RIFF size and the first data size. Each step runs only if the one
    // before it worked, so errno below still belongs to the step that failed.
    done = done && WriteSizeAt(fd, 4, (uint32_t)(D1 + 38)) && WriteSizeAt(fd, 42, (uint32_t)D1);
    // k counts the further chunks, and their size fields lie 4 bytes into each header. If D is one
    // full next chunk plus 100 bytes past the first, k = 0 writes LWAVE_NEXTCHUNK_MAX, k = 1
    // writes 100, and the loop ends.
    for (uint64_t k = 0; done && D > LWAVE_FIRSTCHUNK_MAX && LWAVE_FIRSTCHUNK_MAX + k * LWAVE_NEXTCHUNK_MAX < D; k++) {
        const uint64_t rest = D - LWAVE_FIRSTCHUNK_MAX - k * LWAVE_NEXTCHUNK_MAX;
        done = WriteSizeAt(fd, 46 + LWAVE_FIRSTCHUNK_MAX + k * (8 + LWAVE_NEXTCHUNK_MAX) + 4,
                           (uint32_t)(rest < LWAVE_NEXTCHUNK_MAX ? rest : LWAVE_NEXTCHUNK_MAX));
    }
    if (done && (D & 1)) {
        const uint8_t zero = 0;
        done = pwrite(fd, &zero, 1, (off_t)end) == 1;
    }
    if (!done) {
        r.Error = errno;
        return LWAVEREPAIR_FAILED;
    }
    return LWAVEREPAIR_REPAIRED;
}
