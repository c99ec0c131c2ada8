// The cut-list sink and the load job.

#include "kitbase/snd/lcutlistsink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lsdf.h"
#include "kitbase/unix/lfileref.h"
#include "kitbase/unix/lreadfilebuffered.h"

namespace {

// Streams samples into the files of a sound cache item and describes the result as a cut list of
// one segment. The sink opens the .aud and .grf files when built; Write puts samples in the first
// and gathers peaks, which WriteGrfFrame turns into records in the second. idxGrf counts the
// frames gathered towards the next record and has to agree with both file positions, so Seek moves
// all of them together. The destructor completes the item: last partial record, segment for the
// target list, then the info file if no error was set. Process fills a list from a whole source
// through LSoundCacheItemAdd, without the sink.
const unsigned kInfoLockTimeoutMs = 3000;
// 255 x 2048: the level that gives the summary byte 255.
const int32_t kGrfFullScale = 522240;

// Divides a peak by 2048: 2047 gives 0 and 4096 gives 2. Without the cap, 524288 would shift to
// 256 and wrap to 0 in the byte. The level must not be negative.
inline uint8_t GrfByte(int32_t level) { return level >= kGrfFullScale ? 255 : (uint8_t)(level >> 11); }

// An output stream over a descriptor opened elsewhere.
class InfoStream : public LOutputStreamFile {
public:
    // Sets the base class's handle directly, so the stream writes through a descriptor that is
    // already open.
    void Attach(int fd) { hFile = fd; }
};

} // namespace

void LAudioCutListSignalChange(unsigned int)
{
    LDebug::Log("void LAudioCutListSignalChange(uint32_t)", false);
}

// ---- LCutListAudioSink

LCutListAudioSink::LCutListAudioSink(LCutListAudio* target, int rate, unsigned char channels, const char*)
    : LSoundSinkBase(rate, channels, -1), pTarget(target), segment(new LCutListSegment()),
      iBytesPerFrame((int64_t)nChans * (int64_t)sizeof(sample_t))
{
    const sndcacheitemhandle_t n = segment->GetItem();
    int error = 0;
    // Numbers from LSOUND_CACHEITEM_INVALID up and external references are not opened for writing.
    if (n < LSOUND_CACHEITEM_INVALID && !gLSoundCache.IsExternalRef(n)) {
        char path[LSTR];
        gLSoundCache.GetFilePath(n, path, ".aud");
        if (path[0])
            audFile = LSoundCacheItemFileOpen(path, error);
        gLSoundCache.GetFilePath(n, path, ".grf");
        // The .grf file is not tried once the .aud file has failed, so error keeps the reason for
        // the first failure.
        if (path[0] && audFile != -1)
            grfFile = LSoundCacheItemFileOpen(path, error);
    }
    if (audFile == -1 || grfFile == -1) {
        LDebug::Log("LCutListAudioSink::LCutListAudioSink - could not open valid working files for the cut list. Maybe "
                    "readonly?",
                    true);
        SetError(error);
    }
    grfMax.SetArraySize(nChans);
    grfMin.SetArraySize(nChans);
}

LCutListAudioSink::~LCutListAudioSink()
{
    LDebug::Log("LCutListAudioSink::~LCutListAudioSink", false);
    if (idxGrf > LCLGRF_SAMPLESPERFRAME - 1)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "idxGrf < LCLGRF_SAMPLESPERFRAME", __FILE__, __LINE__);
    // Frames left over from the last full summary still need a record. This comes before the
    // Error() test below, because a failure here must also keep the info file from being written.
    if (idxGrf != 0)
        WriteGrfFrame();
    // SamplesWritten is a position, which Seek can set, so the length runs from sStart to where
    // the sink stands now.
    segment->sLength = SamplesWritten - segment->sStart;
    if (pTarget)
        pTarget->SetSingleCutListSegment(*segment, SampleRate, nChans);

    // Only an item whose every frame reached its files is described, and so taken for complete.
    if (!Error()) {
        char path[LSTR];
        gLSoundCache.GetInfoFilePath(segment->GetItem(), path);
        const int fd = path[0] ? LFile::_OpenWrite(path, kInfoLockTimeoutMs) : -1;
        if (fd == -1) {
            LDebug::Log("Failed to create sdf file for cutlist", true);
            SetError(errno);
        } else {
            InfoStream stream;
            stream.Attach(fd);
            LSDFWriter<LOutputStreamFile> writer;
            bool ok = writer.Open(stream, LSOUNDCACHE_INFO_FORMATID, LSOUNDCACHE_INFO_FORMATVERSION);
            if (ok && !writer.WriteInt(16, SampleRate)) {
                lsdf::FailedForChunk(__PRETTY_FUNCTION__, 16);
                ok = false;
            }
            if (ok && !writer.WriteInt(17, nChans)) {
                lsdf::FailedForChunk(__PRETTY_FUNCTION__, 17);
                ok = false;
            }
            // Close stands first in the expression so that it runs even after a failed chunk, and
            // it comes before stream.Close() while the descriptor is still open.
            ok = writer.Close() && ok;
            if (!ok)
                SetError();
            stream.Close();
        }
    }
    LAudioCutListSignalChange(LSOUNDCACHE_CHANGE_ITEMWRITTEN);
    LSoundCacheItemAnalyzerSignalChange(LSOUNDCACHE_CHANGE_ITEMWRITTEN);
    LFileCloseHandle(grfFile);
    LFileCloseHandle(audFile);
    delete segment;
}

bool LCutListAudioSink::WriteAll(int fd, const void* data, size_t size)
{
    // Errors are sticky: after one failed write to either file, later writes to both are refused,
    // so nothing is added after a gap.
    if (fd == -1 || Error())
        return false;
    if (!LWriteFileRef(fd).Write(data, size)) {
        SetError(errno);
        return false;
    }
    return true;
}

void LCutListAudioSink::Write(const sample_t* data, samplecount_t frames)
{
    if (frames <= 0)
        return;
    // Counted whether or not the write succeeds; the error set by WriteAll is what tells the
    // destructor that frames are missing.
    SamplesWritten += frames;
    WriteAll(audFile, data, (size_t)(frames * iBytesPerFrame));

    const sample_t* s = data;
    samplecount_t left = frames;
    while (left > 0) {
        // A piece never crosses a summary boundary. If the current record lacks 10 frames and 25
        // arrive, the first piece is 10 and its record is written before the rest is scanned.
        const samplecount_t piece = left < LCLGRF_SAMPLESPERFRAME - idxGrf ? left : LCLGRF_SAMPLESPERFRAME - idxGrf;
        for (chancount_t c = 0; c < nChans; c++) {
            int32_t hi = grfMax[c], lo = grfMin[c];
            for (samplecount_t i = 0; i < piece; i++) {
                const sample_t v = s[i * nChans + c];
                hi = v > hi ? v : hi;
                lo = v < lo ? v : lo;
            }
            grfMax[c] = hi;
            grfMin[c] = lo;
        }
        s += piece * nChans;
        left -= piece;
        idxGrf += piece;
        LASSERT(idxGrf <= LCLGRF_SAMPLESPERFRAME, "idxGrf <= LCLGRF_SAMPLESPERFRAME");
        if (idxGrf >= LCLGRF_SAMPLESPERFRAME)
            WriteGrfFrame();
    }
}

void LCutListAudioSink::WriteGrfFrame()
{
    if (idxGrf > LCLGRF_SAMPLESPERFRAME)
        LTRACEF("LCutListAudioSink::WriteGrfFrame we should only be summarising %d samples per GRF frame, but this one "
                "summarises %d",
                LCLGRF_SAMPLESPERFRAME, (int)idxGrf);
    // Two bytes per channel, maximum first; the channel count arrives as an unsigned char, so 255
    // channels is the most there can be.
    uint8_t record[2 * 255];
    for (chancount_t c = 0; c < nChans; c++) {
        record[2 * c] = GrfByte(grfMax[c]);
        // Minima restart from 0 and can only fall, so the negated value is not negative, as
        // GrfByte needs.
        record[2 * c + 1] = GrfByte(-grfMin[c]);
        grfMax[c] = 0;
        grfMin[c] = 0;
    }
    WriteAll(grfFile, record, 2 * (size_t)nChans);
    idxGrf -= LCLGRF_SAMPLESPERFRAME;
}

void LCutListAudioSink::Seek(sampleposition_t pos)
{
    if (pos < 0) {
        // Nothing lies before the first frame: the seek is not made.
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "sPosition >= 0", __FILE__, __LINE__);
        return;
    }
    SamplesWritten = pos;
    if (audFile != -1)
        LFileRef(audFile).Seek64((uint64_t)(pos * iBytesPerFrame));
    // Each record covers LCLGRF_SAMPLESPERFRAME frames, so the division picks the record that
    // contains pos. One frame past the start of the third record's range gives record index 2 and,
    // below, idxGrf 1.
    if (grfFile != -1)
        LFileRef(grfFile).Seek64((uint64_t)(pos / LCLGRF_SAMPLESPERFRAME) * nChans * 2);
    for (chancount_t c = 0; c < nChans; c++) {
        grfMax[c] = 0;
        grfMin[c] = 0;
    }
    idxGrf = pos % LCLGRF_SAMPLESPERFRAME;
}

// ---- The load job

LCutListAudioLoadSource::LCutListAudioLoadSource(const char* status, LCutListAudio* list, const LSoundSource& source)
    : szStatus(status), pCLA(list), lssSource(source)
{
    LDebug::Log("LCutListAudioLoadSource::LCutListAudioLoadSource", false);
}

lprresult_t Process(LProcessInterface& p, LCutListAudioLoadSource& data)
{
    LTRACEF("%s%d", "Process(LCutListAudioLoadSource) channels=", (int)data.lssSource.GetChannels());
    // The job's own reference; the list's segment takes one of its own.
    LSoundCacheItemHandle item;
    sampleposition_t frames = 0;
    // Any result but LPROCESS_COMPLETE is passed on as it is, and the list is left untouched.
    const lprresult_t result = LSoundCacheItemAdd(p, data.lssSource, item, frames);
    if (result != LPROCESS_COMPLETE)
        return result;
    // The segment spans the whole item: start 0, all frames, gain unchanged.
    LCutListSegment segment(item.Get(), frames, LSNDGAIN_UNITY, 0);
    data.pCLA->SetSingleCutListSegment(segment, data.lssSource.GetSampleRate(), data.lssSource.GetChannels());
    if (data.pCLA->GetSegmentCount() != 1)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "Data.pCLA->GetSegments().GetSize() == 1", __FILE__, __LINE__);
    if (!data.pCLA->GetSegments().pHead) {
        LDebug::Log("Cutlist segment is null. Shouldn't be possible.", true);
        return LPROCESS_FAILED;
    }
    LSoundCacheItemAnalyzerSignalChange(LSOUNDCACHE_CHANGE_ITEMWRITTEN);
    return LPROCESS_COMPLETE;
}
