#include "kitbase/snd/lmp3source.h"

#include <cmath>
#include <cstring>

#include "kitbase/gen/ldebug.h"

LSoundSource LMP3File::OpenSource(const char* path, bool bPreCache)
{
    LDebug::Log("LMP3File::OpenSource ", path ? path : "!!! NULL !!!", false);
    return LSoundSource(new LMP3Source(path, bPreCache, true));
}

void LMP3File::ReadLength(const char* path, sampleposition_t& endSample, samplerate_t& sampleRate)
{
    LDebug::Log("LMP3File::ReadLength ", path ? path : "!!! NULL !!!", false);
    // One line a file: the analysis and the walk write a score of lines for every file, which a
    // list of many recordings would pay for in writes. Their errors are still written.
    LDebugQuietInformation quiet;
    // On the stack (some 55 KB): a source a file, made and freed on the heap, has its pages
    // handed back and faulted in again each time.
    const LMP3Source shape(path, false, true, false);
    endSample = shape.GetEndSample();
    sampleRate = shape.GetSampleRate();
}

LMP3Source::LMP3Source(const char* path, bool bPreCache, bool trimEncoderDelay, bool decodeAudio)
    : LSoundSourceBase(44100, 1, 0x200000), pTables(&GetMp3LookUpTable()), bTrimEncoderDelay(trimEncoderDelay),
      bDecodeAudio(decodeAudio), ReadFile(path)
{
    Init(bPreCache);
}

LMP3Source::LMP3Source(LReadFile& file, bool bPreCache, bool trimEncoderDelay, uint64_t streamBytes)
    : LSoundSourceBase(44100, 1, 0x200000), pTables(&GetMp3LookUpTable()), bTrimEncoderDelay(trimEncoderDelay),
      ReadFile(file, streamBytes)
{
    Init(bPreCache);
}

LMP3Source::~LMP3Source() = default;

void LMP3Source::Init(bool bPreCache)
{
    LameInfo = LMP3LameInfo();
    GetMp3LookUpTable();
    if (!DecodeInitialHeader()) {
        LDebug::Log("LMP3Source::LMP3Source DecodeInitialHeader FAILED so SetError", false);
        ErrorCode = ReadFile.IsValid() ? LSOUNDSOURCE_ERROR_FORMAT : LSOUNDSOURCE_ERROR_FILE;
        return;
    }
    LDebug::Log(bVBR ? "LMP3Source::LMP3Source VBR file" : "LMP3Source::LMP3Source CBR file", false);
    bStereo = hdr.mode != 3;
    SampleRate = hdr.GetSampleRate();
    nChans = bStereo ? 2 : 1;
    sFrameSize = hdr.GetFrameSamples();

    if (!bVBR) {
        dBytesPerFrame = (double)hdr.GetBitRate() * (hdr.GetVersion() == 0 ? 144 : 72) / SampleRate;
        LTRACEF("dBytesPerFrame: %e", dBytesPerFrame);
        // Without padded frames every frame has the same whole length.
        if (!bPaddedFramesSeen)
            dBytesPerFrame = std::floor(dBytesPerFrame);
        const mp3framecount_t fromBytes =
            dBytesPerFrame > 0 ? (mp3framecount_t)std::llround((double)ReadFile.GetAudioLengthBytes() / dBytesPerFrame)
                               : -1;
        // An Info tag's count is exact where the bytes are not (junk at the end), unless the
        // file was cut short of it (by more than the rounding of an average frame).
        if (!bExactFrameCount || fromBytes + 1 < nFrames)
            nFrames = fromBytes;
    }
    iNextEstimateFrame = nFrames / 50;
    LTRACEF("LMP3Source::LMP3Source version: %d Audio start: %lld Audio finish: %lld Audio length: %lld sampling "
            "frequency: %d %s nFrames: %lld, sEnd: %lld",
            (int)hdr.GetVersion(), (long long)ReadFile.AudioStart, (long long)ReadFile.AudioEnd,
            (long long)ReadFile.GetAudioLengthBytes(), (int)SampleRate, bStereo ? "stereo" : "mono", (long long)nFrames,
            (long long)GetEndSample());

    memset(Overlap, 0, sizeof(Overlap));
    if (hdr.GetVersion() > 2 || hdr.GetSamplingFrequency() > 2) {
        // The reserved version code: nothing says how to decode it.
        ErrorCode = LSOUNDSOURCE_ERROR_FORMAT;
        return;
    }
    if (bVBR) {
        // Room for twice an estimated length: the estimate may be short.
        const sampleposition_t expected = (nFrames - iLeadingEmptyFrames) * sFrameSize;
        FrameCache.Init(bExactFrameCount ? expected : 2 * expected, sFrameSize);
    }
    iBandRow = hdr.GetVersion() * 3 + hdr.GetSamplingFrequency();
    if (bDecodeAudio)
        BuildReorderMaps();
    pSharedData = std::make_unique<LMP3SharedData>();

    if (bVBR && bPreCache) {
        // Every frame's header is read: every frame is cached and the count becomes exact. The
        // frames a stream cut out of a longer one cannot decode are only known once its first
        // frame is decoded; the scan counts from them, so that each frame is cached under the
        // index a seek asks for.
        SeekTo(0, true);
        ResetDecoder();
        ReadFile.Seek(ReadFile.AudioStart);
        iFrameCurrent = -iLeadingEmptyFrames;
        while (SkipFrame()) {
        }
    }

    SeekTo(0, true);
    LASSERTFUNC(GetPositionSample() == 0);
    Seek(22 * sFrameSize);
    Seek(0);
}

sampleposition_t LMP3Source::GetPositionSample() const
{
    if (Error())
        return 0;
    return GetPositionSampleInternal() - LMP3_DECODER_DELAY - (bTrimEncoderDelay ? sEncoderDelay : 0);
}

sampleposition_t LMP3Source::GetEndSample() const
{
    if (Error())
        return 0;
    return GetEndSampleInternal() - (bTrimEncoderDelay ? sEncoderDelay + sEncoderPadding : 0);
}

void LMP3Source::SetPositionInternal(sampleposition_t position)
{
    mp3framecount_t frame = position / sFrameSize;
    if (frame != iFrameCurrent) {
        sSamplesBuffered = 0;
        iSilentFrames = 0;
    }
    iFrameCurrent = frame;
    sFramePos = position - frame * sFrameSize;
}

bool LMP3Source::DecodeHeader(LMP3SharedData* pShared)
{
    const mp3fileposition_t firstSearch = ReadFile.Tell();
    int rejected = 0;
    while (rejected <= 10) {
        mp3fileposition_t searchStart = ReadFile.Tell();
        if (!pShared->hdr.ReadHeader(ReadFile)) {
            LDebug::Log("LMP3Source::DecodeHeader() returned false because ReadHeader did", false);
            return false;
        }
        const LMP3Header& h = pShared->hdr;
        const mp3fileposition_t frameStart = searchStart + (mp3fileposition_t)h.iBytesSkipped;
        const char* why = nullptr;
        if (h.GetVersion() != hdr.GetVersion())
            why = "LMP3Source::DecodeHeader() Header rejected because version does not match";
        else if (h.GetSamplingFrequency() != hdr.GetSamplingFrequency())
            why = "LMP3Source::DecodeHeader() Header rejected because sampling frequency does not match";
        else if ((h.mode != 3) != bStereo)
            why = "LMP3Source::DecodeHeader() Header rejected because channels do not match";
        if (why) {
            // The search goes on from where the rejected header ended.
            LDebug::Log(why, false);
            rejected++;
            continue;
        }
        if (h.iBytesSkipped > 0 && !HeaderFollows(h, frameStart)) {
            // Found after bytes that were no frame: a sync word among them, unless the stream
            // goes on after it. The search goes on from the byte after it, as far as the
            // search of one header may.
            if (frameStart - firstSearch >= LMP3_MAX_FRAME_GAP) {
                LDebug::Log("LMP3Source::DecodeHeader() no frame follows the bytes passed over", false);
                return false;
            }
            ReadFile.Seek(frameStart + 1);
            continue;
        }
        pShared->uFrameStart = frameStart;
        pShared->uFrameEnd = pShared->uFrameStart + (mp3fileposition_t)h.GetFrameLength();
        return true;
    }
    return false;
}

bool LMP3Source::BufferAudio(mp3output_t* buffer)
{
    // Without audio a frame is read exactly as for decoding (the same frames are passed over and
    // the stream ends at the same frame), only its spectra and samples are not made.
    if (!DecodeFrame(bDecodeAudio ? buffer : nullptr)) {
        nFrames = iFrameCurrent + iLeadingEmptyFrames;
        bEndFound = true;
        LTRACEF("DecodeFrame failed at %lld so we have %lld frames. sEnd is now %lld", (long long)iFrameCurrent,
                (long long)nFrames, (long long)GetEndSample());
        return false;
    }
    int32_t passed = pSharedData->iHeadersDecoded - 1;
    if (passed > 0) {
        if (GetPositionSampleInternal() < 530) {
            // The stream's first frames refer to reservoir data from before the file: they are
            // taken off the timeline, which does not move.
            LTRACEF("There were %d empty frames at the start of the file, providing a reservoir for the first frame",
                    (int)passed);
            iLeadingEmptyFrames = passed;
        } else {
            LTRACEF("Skipped over %d frames to build up enough reservoir", (int)passed);
            iFrameCurrent += passed;
        }
    }
    if (bVBR)
        ReportFramePosition();
    sSamplesBuffered = buffer == FrameBuffer ? sFrameSize : 0;
    return true;
}

LMP3Source::FrameResult LMP3Source::BufferFrameForRead(mp3output_t* buffer)
{
    const mp3framecount_t frame = iFrameCurrent;
    if (!BufferAudio(buffer))
        return kFrameFailed;
    const mp3framecount_t passed = iFrameCurrent - frame;
    if (passed <= 0)
        return kFrameDecoded;
    // Frames in the middle of the stream were passed over (damaged, or their reservoir lost):
    // the decoded frame belongs that many frames on, and the frames before it read as silence,
    // so that the audio keeps its place and the position moves by what is read.
    if (buffer != FrameBuffer)
        memcpy(FrameBuffer, buffer, (size_t)(sFrameSize * nChans) * sizeof(mp3output_t));
    iFrameCurrent = frame;
    iSilentFrames = passed;
    sSamplesBuffered = 0;
    return kFrameSilent;
}

void LMP3Source::Read(mp3output_t* buffer, samplecount_t frames)
{
    if (frames <= 0)
        return;
    if (Error() || !pSharedData || !bDecodeAudio) {
        ClearAudioBuffer(buffer, frames, nChans);
        return;
    }
    const sampleposition_t sExpectedEndPosition = GetPositionSampleInternal() + frames;
    const sampleposition_t sExpectedEndPositionExt = GetPositionSample() + frames;
    mp3output_t* out = buffer;
    samplecount_t wanted = frames;

    // Silence before position 0.
    if (GetPositionSample() < 0) {
        samplecount_t n = -GetPositionSample() < wanted ? -GetPositionSample() : wanted;
        ClearAudioBuffer(out, n, nChans);
        out += n * nChans;
        wanted -= n;
        SetPositionInternal(GetPositionSampleInternal() + n);
        // From a seek before the start the file stands at the first frame, which need not be the
        // frame that holds position 0 now: a seek there makes the two agree.
        if (wanted > 0 && sSamplesBuffered == 0)
            SeekTo(GetPositionSample(), true);
    }

    if (wanted > 0 && iFrameCurrent >= 0 && iFrameCurrent < nFrames - iLeadingEmptyFrames && sSamplesBuffered == 0 &&
        iSilentFrames == 0)
        BufferFrameForRead(FrameBuffer);

    while (wanted > 0) {
        // Decoded audio ends at the stream's end and, when the padding is shorter than the
        // decoder's delay, before it.
        sampleposition_t left = GetEndSampleInternal() - GetPositionSampleInternal();
        sampleposition_t leftExt = GetEndSample() - GetPositionSample();
        if (leftExt < left)
            left = leftExt;
        if (left <= 0)
            break;
        samplecount_t n = wanted < left ? wanted : left;
        if (iSilentFrames > 0) {
            // A frame the decoder had to pass over: silence in its place.
            samplecount_t m = sFrameSize - sFramePos < n ? sFrameSize - sFramePos : n;
            ClearAudioBuffer(out, m, nChans);
            out += m * nChans;
            wanted -= m;
            sFramePos += m;
            if (sFramePos >= sFrameSize) {
                sFramePos = 0;
                iFrameCurrent++;
                if (--iSilentFrames == 0)
                    sSamplesBuffered = sFrameSize;
            }
        } else if (sSamplesBuffered > sFramePos) {
            samplecount_t m = sSamplesBuffered - sFramePos < n ? sSamplesBuffered - sFramePos : n;
            std::copy(FrameBuffer + sFramePos * nChans, FrameBuffer + (sFramePos + m) * nChans, out);
            out += m * nChans;
            wanted -= m;
            sFramePos += m;
            if (sFramePos >= sFrameSize) {
                sSamplesBuffered = 0;
                sFramePos = 0;
                iFrameCurrent++;
            }
        } else if (n < sFrameSize) {
            if (BufferFrameForRead(FrameBuffer) == kFrameFailed)
                break;
        } else {
            FrameResult r = BufferFrameForRead(out);
            if (r == kFrameFailed)
                break;
            if (r == kFrameDecoded) {
                out += sFrameSize * nChans;
                wanted -= sFrameSize;
                iFrameCurrent++;
            }
        }
    }

    // Silence at and after the end; the position moves on all the same.
    if (wanted > 0) {
        ClearAudioBuffer(out, wanted, nChans);
        SetPositionInternal(GetPositionSampleInternal() + wanted);
    }
    LASSERTFUNC(GetPositionSampleInternal() == sExpectedEndPosition);
    LASSERTFUNC(GetPositionSample() == sExpectedEndPositionExt);
}
