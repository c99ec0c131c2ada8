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

// Created (or emptied) for reading and writing, close-on-exec, with a shared lock taken without
// waiting: a file someone else has locked fails to open and is left as it was. An empty file is
// not truncated: on ext4 a truncation to 0 makes the close start writing the whole file out at
// once, and the system's own write-back does that later anyway.
int OpenItemFile(const char* path, int& error)
{
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd == -1) {
        error = errno;
        return -1;
    }
    struct stat st;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0 || fstat(fd, &st) != 0 || (st.st_size != 0 && ftruncate(fd, 0) != 0)) {
        error = errno;
        close(fd);
        return -1;
    }
    return fd;
}

inline uint8_t GrfByte(int32_t magnitude)
{
    int32_t v = magnitude >> 11;
    return (uint8_t)(v > 255 ? 255 : v);
}

} // namespace

LSoundSink LSoundCacheSink::OpenSink(samplerate_t rate, chancount_t channels, const LSoundCacheItemHandle& item,
                                     sampleposition_t& length)
{
    return LSoundSink(new LSoundCacheSink(rate, channels, item, length));
}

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
            audFile = OpenItemFile(path, error);
        gLSoundCache.GetFilePath(n, path, ".grf");
        if (path[0] && audFile != -1)
            grfFile = OpenItemFile(path, error);
        if (audFile == -1 || grfFile == -1) {
            LDebug::Log("Could not open valid aud/grf files for the sound cache. Maybe readonly?", true);
            SetError(error);
        }
    }
    grfMax.SetArraySize(nChans);
    grfMin.SetArraySize(nChans);
    grfBuffer.SetArraySize(kGrfRecordsBuffered * 2 * nChans);
    idxGrf = 0;
}

LSoundCacheSink::~LSoundCacheSink()
{
    LDebug::Log("virtual LSoundCacheSink::~LSoundCacheSink()", false);
    if (idxGrf > LCLGRF_SAMPLESPERFRAME - 1)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "idxGrf < LCLGRF_SAMPLESPERFRAME", __FILE__, __LINE__);
    if (idxGrf != 0)
        WriteGrfFrame();
    idxGrf = 0;
    FlushGrf();
    *pLengthOut = SamplesWritten;

    // An item whose audio is incomplete gets no ".audinfo": it is then invalid, and goes.
    if (!Error()) {
        char path[LSTR];
        gLSoundCache.GetInfoFilePath(item.Get(), path);
        LOutputStreamFile stream;
        if (!path[0] || !stream.Open(path)) {
            LDebug::Log("Failed to create sdf file for cutlist", true);
            SetError();
        } else {
            LSDFWriter<LOutputStreamFile> writer;
            bool ok = writer.Open(stream, LSOUNDCACHE_INFO_FORMATID, LSOUNDCACHE_INFO_FORMATVERSION);
            ok = ok && writer.WriteInt(16, SampleRate);
            ok = ok && writer.WriteInt(17, nChans);
            ok = writer.Close() && ok;
            if (!ok)
                SetError();
            stream.Close();
        }
    }
    LFileCloseHandle(grfFile);
    LFileCloseHandle(audFile);
}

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
    if (grfBuffered + 2 * (size_t)nChans > kGrfRecordsBuffered * 2 * (size_t)nChans)
        FlushGrf();
    uint8_t* record = grfBuffer.p + grfBuffered;
    for (chancount_t c = 0; c < nChans; c++) {
        record[2 * c] = GrfByte(grfMax[c]);
        record[2 * c + 1] = GrfByte(-grfMin[c]);
        grfMax[c] = 0;
        grfMin[c] = 0;
    }
    grfBuffered += 2 * (size_t)nChans;
    idxGrf -= LCLGRF_SAMPLESPERFRAME;
}

void LSoundCacheSink::Write(const sample_t* buffer, samplecount_t frames)
{
    if (frames <= 0)
        return;
    SamplesWritten += frames;
    if (audFile != -1 && !Error())
        WriteAll(audFile, buffer, (size_t)frames * nChans * sizeof(sample_t));

    const sample_t* s = buffer;
    samplecount_t left = frames;
    while (left > 0) {
        const samplecount_t room = LCLGRF_SAMPLESPERFRAME - idxGrf;
        const samplecount_t k = left < room ? left : room;
        if (nChans == 1) {
            int32_t hi = grfMax[0], lo = grfMin[0];
            for (samplecount_t i = 0; i < k; i++) {
                hi = s[i] > hi ? s[i] : hi;
                lo = s[i] < lo ? s[i] : lo;
            }
            grfMax[0] = hi;
            grfMin[0] = lo;
        } else if (nChans == 2) {
            int32_t hi0 = grfMax[0], lo0 = grfMin[0], hi1 = grfMax[1], lo1 = grfMin[1];
            for (samplecount_t i = 0; i < k; i++) {
                const sample_t a = s[2 * i], b = s[2 * i + 1];
                hi0 = a > hi0 ? a : hi0;
                lo0 = a < lo0 ? a : lo0;
                hi1 = b > hi1 ? b : hi1;
                lo1 = b < lo1 ? b : lo1;
            }
            grfMax[0] = hi0;
            grfMin[0] = lo0;
            grfMax[1] = hi1;
            grfMin[1] = lo1;
        } else {
            for (samplecount_t i = 0; i < k; i++) {
                for (chancount_t c = 0; c < nChans; c++) {
                    const sample_t v = s[i * nChans + c];
                    if (v > grfMax[c])
                        grfMax[c] = v;
                    if (v < grfMin[c])
                        grfMin[c] = v;
                }
            }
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
        job.lsnkSink = LSoundCacheSink::OpenSink(source.GetSampleRate(), source.GetChannels(), item, length);
        if (job.lsnkSink.Error()) {
            LDebug::Log("Sink did not open correctly.", true);
            job.lsnkSink.Close();
            gLSoundCache.ItemFilesDiscard(item.Get());
            return LPROCESS_FAILED;
        }
        result = Process(p, job);
        writeError = job.lsnkSink.GetErrorNumber();
        // The last handle goes with the job: the sink finishes the item's files.
    }
    if (result == LPROCESS_COMPLETE && !LSoundCacheItemIsValid(item.Get()))
        result = LPROCESS_FAILED;
    if (result == LPROCESS_FAILED) {
        // Half an item is no item: its files go, the number stays the caller's.
        gLSoundCache.ItemFilesDiscard(item.Get());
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
    LSoundCacheItemAnalyzerSignalChange(LSOUNDCACHE_CHANGE_ITEMWRITTEN);
    return LPROCESS_COMPLETE;
}
