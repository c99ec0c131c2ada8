/*
 * Stores a sound source in the cache as samples in ".aud" and peak records in ".grf", then
 * completes the item with an ".audinfo" that holds rate and channel count. LSoundCacheItemAdd
 * checks the free space, runs the copy through an LSoundCacheSink and discards the files if it
 * fails. In the sink, Write cuts the input into pieces, TakeFrames copies and measures them, and
 * two buffers gather the output between writes. Finish has to run before the error state is
 * judged, because it writes what is still in memory. The destructor calls it too, and writes the
 * ".audinfo" if no error is set.
 */
#include "kitbase/snd/lsoundcachesink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lsdf.h"
#include "kitbase/snd/lsourcetosink.h"
#include "kitbase/unix/lfileref.h"
#include "kitbase/unix/lreadfilebuffered.h"
#include "platform/coreservices/volumes.h"

namespace {

const uint64_t kMiB = 1048576;
// Room kept free beside the item's audio.
const uint64_t kSpareBytes = 100 * kMiB;
// ".grf" records gathered before one write.
const size_t kGrfRecordsBuffered = 1024;
// Bytes of ".aud" gathered before one write. Measured on ext4 (Linux 6.18): 64 KiB writes fill
// the file cache fastest; larger ones get large cache folios and copy several times slower, and
// smaller ones pay more per call.
const size_t kAudBufferBytes = 65536;
// Samples taken side by side by the summary's loop (a multiple of 1, 2, 4 and 8 channels).
const size_t kLanes = 8;

// Drops the low 11 bits and caps the rest, so 262144 gives 128. From 524288 upwards the shift
// gives 256 or more, which would wrap in the cast without the cap.
inline uint8_t GrfByte(int32_t magnitude)
{
    int32_t v = magnitude >> 11;
    return (uint8_t)(v > 255 ? 255 : v);
}

// Four samples side by side; comparisons give -1 where true. Unaligned4 reads and writes them
// anywhere in a buffer of samples.
typedef int32_t Lanes4 __attribute__((vector_size(16)));
// Lanes4 itself demands 16-byte alignment, which a position in the middle of a sample buffer need
// not have.
typedef int32_t Unaligned4 __attribute__((vector_size(16), aligned(4), may_alias));

inline Lanes4 Load4(const sample_t* p) { return *(const Unaligned4*)p; }
inline void Store4(sample_t* p, Lanes4 v) { *(Unaligned4*)p = v; }

inline Lanes4 Max4(Lanes4 a, Lanes4 b)
{
    // The mask picks a where it is greater and b elsewhere, without a branch: for 5 and 9 it is 0,
    // so b's 9 comes through.
    const Lanes4 m = a > b;
    return (a & m) | (b & ~m);
}

inline Lanes4 Min4(Lanes4 a, Lanes4 b)
{
    const Lanes4 m = a < b;
    return (a & m) | (b & ~m);
}

// The peaks and troughs of samples, a multiple of kLanes of them: lane j takes every sample at j
// modulo kLanes. Copies them to out on the way when Copy is set.
template <bool Copy>
void TakeLanes(const sample_t* in, sample_t* out, size_t samples, int32_t* hi, int32_t* lo)
{
    // hi and lo carry the running values in and take the results back, so successive calls can
    // continue one measurement.
    Lanes4 h0 = Load4(hi), h1 = Load4(hi + 4), l0 = Load4(lo), l1 = Load4(lo + 4);
    for (size_t i = 0; i < samples; i += kLanes) {
        const Lanes4 a = Load4(in + i), b = Load4(in + i + 4);
        if (Copy) {
            Store4(out + i, a);
            Store4(out + i + 4, b);
        }
        h0 = Max4(h0, a);
        h1 = Max4(h1, b);
        l0 = Min4(l0, a);
        l1 = Min4(l1, b);
    }
    Store4(hi, h0);
    Store4(hi + 4, h1);
    Store4(lo, l0);
    Store4(lo + 4, l1);
}

} // namespace

LSoundSink LSoundCacheSink::OpenSink(samplerate_t rate, chancount_t channels, const LSoundCacheItemHandle& item,
                                     sampleposition_t& length)
{
    return LSoundSink(new LSoundCacheSink(rate, channels, item, length));
}

// The address of length is kept and written in the destructor, so the caller's variable has to
// outlive the sink and gets its count when the sink goes.
LSoundCacheSink::LSoundCacheSink(samplerate_t rate, chancount_t channels, const LSoundCacheItemHandle& handle,
                                 sampleposition_t& length)
    : LSoundSinkBase(rate, channels, -1), item(handle), pLengthOut(&length)
{
    LDebug::Log("LSoundCacheSink::LSoundCacheSink(samplerate_t, chancount_t, LSoundCacheItemHandle, sampleposition_t &)",
                false);
    const sndcacheitemhandle_t n = item.Get();
    if (n >= LSOUND_CACHEITEM_INVALID || gLSoundCache.IsExternalRef(n)) {
        // Files bound from elsewhere are only ever read.
        LDebug::Log("LSoundCacheSink: the item cannot be written. Item: ", (int)n, true);
        SetError();
    } else {
        char path[LSTR];
        int error = 0;
        gLSoundCache.GetFilePath(n, path, ".aud");
        if (path[0])
            audFile = LSoundCacheItemFileOpen(path, error);
        gLSoundCache.GetFilePath(n, path, ".grf");
        // Tried only once the ".aud" is open, so that the error number of a first failure is not
        // replaced by a second.
        if (path[0] && audFile != -1)
            grfFile = LSoundCacheItemFileOpen(path, error);
        if (audFile == -1 || grfFile == -1) {
            if (path[0])
                LFile::TraceWriteFailure("Could not open valid aud/grf files for the sound cache. Maybe readonly?", error);
            else
                LDebug::Log("Could not open valid aud/grf files for the sound cache. Maybe readonly?", true);
            SetError(error);
        }
    }
    // Sized even when the files did not open, because Write goes on measuring peaks after an
    // error.
    grfMax.SetArraySize(nChans);
    grfMin.SetArraySize(nChans);
    grfBuffer.SetArraySize(kGrfRecordsBuffered * 2 * nChans);
    idxGrf = 0;
    if (nChans > 0 && audFile != -1 && !Error()) {
        // Counted in whole frames, so a flush ends at a frame: two channels of 4-byte samples give
        // 65536 / 8 = 8192 frames. The minimum of 1 below matters because Write gathers audio only
        // while this is above 0.
        audBufferFrames = (samplecount_t)(kAudBufferBytes / (nChans * sizeof(sample_t)));
        if (audBufferFrames < 1)
            audBufferFrames = 1;
        audBuffer.resize((size_t)audBufferFrames * nChans);
    }
}

LSoundCacheSink::~LSoundCacheSink()
{
    LDebug::Log("virtual LSoundCacheSink::~LSoundCacheSink()", false);
    // Comes before the error check below, so that a failure in the last flush also keeps the
    // ".audinfo" from being written.
    Finish();
    *pLengthOut = SamplesWritten;

    // An item whose audio is incomplete gets no ".audinfo": it is then invalid, and goes.
    if (!Error()) {
        char path[LSTR];
        gLSoundCache.GetInfoFilePath(item.Get(), path);
        LOutputStreamFile stream;
        if (!path[0]) {
            LDebug::Log("Failed to create sdf file for cutlist", true);
            SetError();
        } else if (!stream.Open(path)) {
            // Saved before the trace call, which may change errno.
            const int error = errno;
            LFile::TraceWriteFailure("Failed to create sdf file for cutlist", error);
            SetError(error);
        } else {
            LSDFWriter<LOutputStreamFile> writer;
            bool ok = writer.Open(stream, LSOUNDCACHE_INFO_FORMATID, LSOUNDCACHE_INFO_FORMATVERSION);
            ok = ok && writer.WriteInt(16, SampleRate);
            ok = ok && writer.WriteInt(17, nChans);
            // Close stands on the left of && so that it runs even after a failed write.
            ok = writer.Close() && ok;
            if (!ok)
                SetError();
            stream.Close();
        }
    }
    // The shared locks taken at opening last until these descriptors close, so they still cover
    // the writing of the ".audinfo".
    LFileCloseHandle(grfFile);
    LFileCloseHandle(audFile);
}

// Repeats until all bytes are out, since write may take fewer than asked: if 40000 of 65536 go,
// the next call offers the other 25536. An interrupted call is simply tried again.
bool LSoundCacheSink::WriteAll(int fd, const void* data, size_t size)
{
    const uint8_t* p = (const uint8_t*)data;
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // write gives 0 only when nothing more fits.
            SetError(n < 0 ? errno : ENOSPC);
            LTRACEUNIXERRORMSG("LSoundCacheSink::Write: ");
            return false;
        }
        p += n;
        size -= (size_t)n;
    }
    return true;
}

void LSoundCacheSink::Finish()
{
    if (finished)
        return;
    // Makes later calls do nothing, so LSoundCacheItemAdd can finish early and the destructor can
    // call again. Write refuses frames from here on.
    finished = true;
    FlushAud();
    if (idxGrf > LCLGRF_SAMPLESPERFRAME - 1)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "idxGrf < LCLGRF_SAMPLESPERFRAME", __FILE__, __LINE__);
    // A tail shorter than a graph frame still gets a record of its own.
    if (idxGrf != 0)
        WriteGrfFrame();
    // WriteGrfFrame takes a whole frame off idxGrf, which does not come to 0 after a partial one.
    idxGrf = 0;
    FlushGrf();
}

void LSoundCacheSink::FlushAud()
{
    if (audBuffered && audFile != -1 && !Error())
        WriteAll(audFile, audBuffer.data(), (size_t)audBuffered * nChans * sizeof(sample_t));
    // Emptied even when nothing was written, so that after an error Write still finds room and
    // does not stall.
    audBuffered = 0;
}

void LSoundCacheSink::FlushGrf()
{
    if (grfBuffered && grfFile != -1 && !Error())
        WriteAll(grfFile, grfBuffer.p, grfBuffered);
    grfBuffered = 0;
}

void LSoundCacheSink::WriteGrfFrame()
{
    if (idxGrf > LCLGRF_SAMPLESPERFRAME)
        LDebug::LogPrettyFunctionF("void LSoundCacheSink::WriteGrfFrame()", true, "idxGrf is at an unexpected index");
    // A record takes two bytes per channel. With two channels the buffer holds 1024 * 4 = 4096
    // bytes, and it is flushed when the next record would not fit.
    if (grfBuffered + 2 * (size_t)nChans > kGrfRecordsBuffered * 2 * (size_t)nChans)
        FlushGrf();
    uint8_t* record = grfBuffer.p + grfBuffered;
    for (chancount_t c = 0; c < nChans; c++) {
        // The peak comes first, then the trough turned positive. Both restart at 0, so a channel
        // that stayed above 0 for the whole frame gives a trough byte of 0.
        record[2 * c] = GrfByte(grfMax[c]);
        record[2 * c + 1] = GrfByte(-grfMin[c]);
        grfMax[c] = 0;
        grfMin[c] = 0;
    }
    grfBuffered += 2 * (size_t)nChans;
    idxGrf -= LCLGRF_SAMPLESPERFRAME;
}

void LSoundCacheSink::TakeFrames(const sample_t* in, sample_t* out, samplecount_t frames)
{
    const size_t samples = (size_t)frames * nChans;
    int32_t* peak = grfMax.p;
    int32_t* trough = grfMin.p;
    size_t done = 0;
    // The lanes serve channel counts that divide 8. With two channels, lanes 0, 2, 4 and 6 belong
    // to channel 0 and the odd ones to channel 1.
    if (nChans > 0 && kLanes % nChans == 0) {
        // Lane j holds channel j % nChans: every piece begins at a frame.
        int32_t hi[kLanes], lo[kLanes];
        // Seeded with the peaks so far, because a graph frame may be made up of several pieces.
        for (size_t j = 0; j < kLanes; j++) {
            hi[j] = peak[j % nChans];
            lo[j] = trough[j % nChans];
        }
        // The lanes take whole groups of 8: 101 stereo frames are 202 samples, of which 200 go
        // here and 2 to the loop below.
        done = samples - samples % kLanes;
        if (out)
            TakeLanes<true>(in, out, done, hi, lo);
        else
            TakeLanes<false>(in, nullptr, done, hi, lo);
        for (size_t j = 0; j < kLanes; j++) {
            const size_t c = j % nChans;
            if (hi[j] > peak[c])
                peak[c] = hi[j];
            if (lo[j] < trough[c])
                trough[c] = lo[j];
        }
    }
    // Takes the remainder, or everything when the channel count does not divide 8, such as 3 or 6.
    // done is a multiple of the channel count, so i starts at channel 0.
    for (size_t i = done; i < samples; i += nChans) {
        for (size_t c = 0; c < (size_t)nChans; c++) {
            const sample_t v = in[i + c];
            if (out)
                out[i + c] = v;
            if (v > peak[c])
                peak[c] = v;
            if (v < trough[c])
                trough[c] = v;
        }
    }
}

void LSoundCacheSink::Write(const sample_t* buffer, samplecount_t frames)
{
    if (frames <= 0)
        return;
    if (finished) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "!finished", __FILE__, __LINE__);
        return;
    }
    // Counts frames received, whether or not they reach the disk.
    SamplesWritten += frames;

    const sample_t* s = buffer;
    samplecount_t left = frames;
    while (left > 0) {
        // A piece ends at the nearest of three limits: the graph frame, the input and the audio
        // buffer. If the graph frame lacks 56 frames, the buffer has room for 30 and 500 are left,
        // the pieces are 30, a flush, then 26 and a graph record.
        samplecount_t k = LCLGRF_SAMPLESPERFRAME - idxGrf;
        if (left < k)
            k = left;
        // Stays null when there is no file or an error is set; the piece is then measured but its
        // audio is not kept.
        sample_t* out = nullptr;
        if (audFile != -1 && !Error() && audBufferFrames > 0) {
            if (audBufferFrames - audBuffered < k)
                k = audBufferFrames - audBuffered;
            out = audBuffer.data() + (size_t)audBuffered * nChans;
        }
        TakeFrames(s, out, k);
        if (out) {
            audBuffered += k;
            if (audBuffered >= audBufferFrames)
                FlushAud();
        }
        s += k * nChans;
        left -= k;
        idxGrf += k;
        LASSERT(idxGrf <= LCLGRF_SAMPLESPERFRAME, "idxGrf <= LCLGRF_SAMPLESPERFRAME");
        if (idxGrf >= LCLGRF_SAMPLESPERFRAME)
            WriteGrfFrame();
    }
}

lprresult_t LSoundCacheItemAdd(LProcessInterface& p, LSoundSource& source, const LSoundCacheItemHandle& item,
                               sampleposition_t& length)
{
    LDebug::Log("lprresult_t LSoundCacheItemAdd(LProcessInterface &, LSoundSource &, LSoundCacheItemHandle, "
                "sampleposition_t &)",
                false);
    sampleposition_t end = source.GetEndSample();
    if (end < 0) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "lss.GetEndSample() >= 0", __FILE__, __LINE__);
        end = 0;
    }
    const char* folder = gLSoundCache.WorkingFolderGet();
    const uint64_t free = gpfnLSoundCacheDriveFreeSpace(folder);
    // The cast comes first so that the product is formed in 64 bits. A million stereo frames of
    // 4-byte samples need 8000000 + 104857600 = 112857600 bytes.
    const uint64_t need = (uint64_t)end * source.GetChannels() * sizeof(sample_t) + kSpareBytes;
    if (free < need) {
        char drive[LSTR];
        LFile::GetHumanReadableDriveFromPath(drive, folder);
        p.SetErrorF("Espacio insuficiente en el disco duro para almacenar audio. Kelvaro necesita %.2fMB de espacio libre "
                    "en su \"%s\" para cargar el archivo (%.2fMB disponibles).",
                    (double)need / kMiB, drive, (double)free / kMiB);
        LTRACEF("%lld of free space is required to store the audio, however working folder \"%s\" only has %lld available.",
                (long long)need, folder, (long long)free);
        return LPROCESS_FAILED;
    }

    lprresult_t result;
    int writeError = 0;
    {
        LPRSourceToSink job;
        job.lssSource = source;
        // The plain pointer is there to call Finish; the handle in job owns the sink, so it must
        // not be used after this block.
        LSoundCacheSink* sink = new LSoundCacheSink(source.GetSampleRate(), source.GetChannels(), item, length);
        job.lsnkSink = LSoundSink(sink);
        if (job.lsnkSink.Error()) {
            LDebug::Log("Sink did not open correctly.", true);
            job.lsnkSink.Close();
            gLSoundCache.ItemFilesDiscard(item.Get());
            return LPROCESS_FAILED;
        }
        result = Process(p, job);
        // What is still gathered goes out now, so that a full disk shows in the error below.
        sink->Finish();
        // Has to be read inside the block, while the job still holds the sink.
        writeError = job.lsnkSink.GetErrorNumber();
        // The last handle goes with the job: the sink finishes the item's files.
    }
    // Checked after the block, because the ".audinfo" is written when the sink is destroyed, and
    // that can fail after the copy itself went well.
    if (result == LPROCESS_COMPLETE && !LSoundCacheItemIsValid(item.Get()))
        result = LPROCESS_FAILED;
    if (result == LPROCESS_FAILED) {
        // Half an item is no item: its files go, the number stays the caller's.
        gLSoundCache.ItemFilesDiscard(item.Get());
        // Only a full disk gets this message. The free space is measured again, after the discard,
        // while need is the figure from the start.
        if (writeError && cs::ClassifyWriteFailure(writeError) == cs::kWriteFailureFull) {
            char drive[LSTR];
            LFile::GetHumanReadableDriveFromPath(drive, folder);
            const uint64_t now = gpfnLSoundCacheDriveFreeSpace(folder);
            p.SetErrorF("Espacio insuficiente en el disco duro para almacenar audio. Kelvaro necesita %.2fMB de espacio "
                        "libre en su \"%s\" para cargar el archivo (%.2fMB disponibles).",
                        (double)need / kMiB, drive, (double)now / kMiB);
        }
        return LPROCESS_FAILED;
    }
    if (result != LPROCESS_COMPLETE)
        return result;
    // Sent after the validity check, so that listeners are told of an item whose files are
    // complete.
    LSoundCacheItemAnalyzerSignalChange(LSOUNDCACHE_CHANGE_ITEMWRITTEN);
    return LPROCESS_COMPLETE;
}

// An empty file is not truncated: on ext4 a truncation to 0 makes the close start writing the
// whole file out at once, and the system's own write-back does that later anyway.
int LSoundCacheItemFileOpen(const char* path, int& error)
{
    // Opened without O_TRUNC, because the file may be emptied only once the lock below is held.
    // error is left untouched on success.
    int fd;
    do
        fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        error = errno;
        return -1;
    }
    struct stat st;
    // The order counts: a file that someone else has locked exclusively fails at flock and keeps
    // its contents. LOCK_NB makes that failure immediate instead of waiting.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0 || fstat(fd, &st) != 0 || (st.st_size != 0 && ftruncate(fd, 0) != 0)) {
        // Saved before close, which may set errno itself.
        error = errno;
        close(fd);
        return -1;
    }
    return fd;
}
