// What the opening frames of an MP3 stream say: the first frame and the tag it may carry (Xing,
// Info, VBRI, or audio), the LAME extension of a Xing or Info tag, and a scan of the following
// headers for constant or variable bit rate.
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/snd/lmp3source.h"

namespace {

// Headers read after the first frame to tell constant from variable bit rate.
const int kScanHeaders = 50;

uint32_t BigEndian32(const uint8_t* b)
{
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
}

// A byte fit for a trace line.
char Printable(uint8_t c) { return c >= 0x20 && c < 0x7F ? (char)c : '.'; }

const char* BitrateMethodName(unsigned method)
{
    switch (method) {
    case 0: return "Unknown VBR method: ";
    case 1: return "Constant bitrate: ";
    case 2: return "ABR - restricted VBR targetting a given average bitrate: ";
    case 3: return "Full VBR method 1: ";
    case 4: return "Full VBR method 2: ";
    case 5: return "Full VBR method 3: ";
    case 6: return "Full VBR method 4: ";
    case 8: return "Constant bitrate 2 pass: ";
    case 9: return "ABR 2 pass: ";
    default: return "Undefined: ";
    }
}

} // namespace

size_t LMP3Source::ReadWithin(void* into, size_t size, mp3fileposition_t limit)
{
    mp3fileposition_t at = ReadFile.Tell();
    if (at >= limit)
        return 0;
    if (limit - at < size)
        size = (size_t)(limit - at);
    return ReadFile.Read(into, size);
}

bool LMP3Source::HeaderFollows(const LMP3Header& h, mp3fileposition_t frameStart)
{
    const mp3fileposition_t next = frameStart + (mp3fileposition_t)h.GetFrameLength();
    // The stream's only (or last) frame ends where the stream does.
    if (next == ReadFile.AudioEnd)
        return true;
    const mp3fileposition_t at = ReadFile.Tell();
    uint8_t b[4] = {};
    ReadFile.Seek(next);
    const size_t got = ReadFile.Read(b, 4);
    ReadFile.Seek(at);
    if (got < 4 || b[0] != 0xFF || b[1] < 0xE0 || (b[1] & 6) != 2)
        return false;
    const int versionBits = (b[1] >> 3) & 3;
    const int bitrateIndex = b[2] >> 4;
    return LMP3Header::VersionTable[versionBits] == h.GetVersion() && bitrateIndex != 0 && bitrateIndex != 15 &&
           ((b[2] >> 2) & 3) == h.GetSamplingFrequency() && ((b[3] >> 6) == 3) == (h.mode == 3);
}

bool LMP3Source::FrameCountPlausible(uint64_t count, mp3fileposition_t from) const
{
    // Between 360 kb/s and 8 kb/s over the stream's bytes after the tag (not over the file: a
    // tag at the end is no audio).
    const uint64_t rest = ReadFile.AudioEnd > from ? ReadFile.AudioEnd - from : 0;
    const uint64_t rate = (uint64_t)hdr.GetSampleRate();
    const uint64_t frameSamples = (uint64_t)hdr.GetFrameSamples();
    const uint64_t fewest = (rest / 45000) * rate / frameSamples;
    // Multiplied before it is divided: a stream of exactly 8 kb/s is at this bound, and the bytes
    // a division by 1,000 drops would put it past.
    const uint64_t most = rate * rest / 1000 / frameSamples;
    return count >= fewest && count <= most;
}

bool LMP3Source::DecodeInitialHeader()
{
    const mp3fileposition_t S = ReadFile.Tell();
    if (!hdr.ReadHeader(ReadFile)) {
        LDebug::Log("LMP3Source::DecodeInitialHeader - couldn't find starting header.", false);
        return false;
    }
    // A sync word inside junk or audio bytes looks like a header too: the first header is one
    // only when a header of the same stream follows at its frame length. A free-format stream
    // has none that is accepted, and is refused.
    mp3fileposition_t frameStart = S + (mp3fileposition_t)hdr.iBytesSkipped;
    const mp3fileposition_t firstCandidate = frameStart;
    while (!HeaderFollows(hdr, frameStart)) {
        LTRACEF("LMP3Source::DecodeInitialHeader - no header follows the one at %llu, searching on",
                (unsigned long long)frameStart);
        ReadFile.Seek(frameStart + 1);
        const mp3fileposition_t searchFrom = frameStart + 1;
        if (frameStart - firstCandidate >= LMP3_MAX_FRAME_GAP || !hdr.ReadHeader(ReadFile)) {
            LDebug::Log("LMP3Source::DecodeInitialHeader - couldn't find starting header.", false);
            return false;
        }
        frameStart = searchFrom + (mp3fileposition_t)hdr.iBytesSkipped;
    }
    uMinBitrate = (uint16_t)(hdr.GetBitRate() / 1000);
    bPaddedFramesSeen = false;
    const mp3fileposition_t frameEnd = frameStart + (mp3fileposition_t)hdr.GetFrameLength();
    // Tags are read inside the first frame only: a short frame does not hold them, and what
    // follows it is the next frame.
    uInitialFrameEnd = frameEnd;

    // The side information, less the CRC word's length when there is one, so that the tag lies
    // at the frame start + 4 + the side information's length either way.
    uint8_t si[32] = {};
    size_t siLength = (size_t)hdr.GetSideInfoLength() - (hdr.HasCRC() ? 2 : 0);
    LASSERTTEXT(siLength <= sizeof(si), "siLength <= sizeof(si)");
    if (siLength > sizeof(si))
        siLength = sizeof(si);
    size_t siRead = ReadWithin(si, siLength, frameEnd);
    bool bInitialFrameHasAudio = false;
    for (size_t i = 0; i < siRead; i++)
        bInitialFrameHasAudio = bInitialFrameHasAudio || si[i] != 0;

    uint8_t tag[4];
    if (ReadWithin(tag, 4, frameEnd) == 4) {
        if (memcmp(tag, "VBRI", 4) == 0) {
            LDebug::Log("LMP3Source::DecodeInitialHeader - VBRI header found", false);
            uint8_t count[4];
            ReadFile.SeekOffset(10);
            if (ReadWithin(count, 4, frameEnd) == 4) {
                const uint32_t frames = BigEndian32(count);
                LTRACEF("LMP3Source::DecodeInitialHeader - VBRI header says there are %u frames.", frames);
                if (FrameCountPlausible(frames, frameEnd)) {
                    nFrames = frames;
                    bVBR = true;
                    bExactFrameCount = true;
                    ReadFile.Seek(frameEnd);
                    ReadFile.AudioStart = frameEnd;
                    return true;
                }
                // Measured like a stream without a tag; the tag's frame holds no audio.
                LDebug::Log("VBRI header appears to be invalid.", false);
            }
        } else if (memcmp(tag, "Xing", 4) == 0) {
            LDebug::Log("LMP3Source::DecodeInitialHeader - XING header found", false);
            uint8_t fields[8];
            if (ReadWithin(fields, 8, frameEnd) == 8) {
                uint32_t flags = BigEndian32(fields);
                if (!(flags & 1)) {
                    LDebug::Log("LMP3Source::DecodeInitialHeader - XING found but does not contain nFrames", false);
                    ReadFile.uLameHeaderStart = ReadFile.Tell() + 108;
                    DecodeLameTag();
                } else {
                    uint32_t count = BigEndian32(fields + 4);
                    LTRACEF("LMP3Source::DecodeInitialHeader - XING header says there are %d frames.", (int)count);
                    if (!FrameCountPlausible(count, ReadFile.Tell())) {
                        LDebug::Log("XING header appears to be invalid.", false);
                    } else {
                        nFrames = count;
                        bVBR = true;
                        bExactFrameCount = true;
                        // A writer's odd frame, not a fault of ours.
                        if (bInitialFrameHasAudio)
                            LDebug::Log("Assumption invalid: that a XING header frame does not have audio.", false);
                        ReadFile.AudioStart = frameEnd;
                        ReadFile.uLameHeaderStart = ReadFile.Tell() + 108;
                        DecodeLameTag();
                        ReadFile.Seek(ReadFile.AudioStart);
                        return true;
                    }
                }
            }
        } else if (memcmp(tag, "Info", 4) == 0) {
            LDebug::Log("Info header", false);
            ReadFile.uLameHeaderStart = ReadFile.Tell() + 116;
            // A constant-rate stream's tag has the Xing layout: its count is the stream's frames,
            // exact where the bytes are not (a tag or junk at the end).
            uint8_t fields[8];
            if (ReadWithin(fields, 8, frameEnd) == 8 && (BigEndian32(fields) & 1)) {
                const uint32_t count = BigEndian32(fields + 4);
                LTRACEF("LMP3Source::DecodeInitialHeader - Info header says there are %u frames.", count);
                if (FrameCountPlausible(count, ReadFile.Tell())) {
                    nFrames = count;
                    bExactFrameCount = true;
                } else {
                    LDebug::Log("Info header's frame count appears to be invalid.", false);
                }
            }
            DecodeLameTag();
        }
    }

    ReadFile.Seek(frameEnd);
    ReadFile.AudioStart = bInitialFrameHasAudio ? frameStart : frameEnd;
    LTRACEF("Initial header does%s have audio, so set audio start position to %d", bInitialFrameHasAudio ? "" : " not",
            (int)ReadFile.AudioStart);

    // The following headers: constant or variable bit rate, and the average frame.
    int64_t sum = 0;
    int count = 0;
    int32_t previous = 0;
    int32_t firstAudioBitrate = 0;
    for (int i = 0; i < kScanHeaders; i++) {
        const mp3fileposition_t Q = ReadFile.Tell();
        LMP3Header h;
        if (!h.ReadHeader(ReadFile)) {
            if (i == 0) {
                LDebug::Log("LMP3Source::DecodeInitialHeader - couldn't find starting header.", false);
                return false;
            }
            break;
        }
        ReadFile.Seek(Q + (mp3fileposition_t)h.iBytesSkipped + (mp3fileposition_t)h.GetFrameLength());
        // Encoders may settle on their rate over the first few frames.
        if (i >= 4 && h.GetBitRate() != previous)
            bVBR = true;
        if (h.padding_bit)
            bPaddedFramesSeen = true;
        sum += h.GetBitRate();
        count++;
        previous = h.GetBitRate();
        if (i == 0)
            firstAudioBitrate = h.GetBitRate();
    }
    // A first frame without audio is a tag's, whose bit rate need not be the stream's: a
    // constant-rate stream is measured by its first audio frame.
    if (!bVBR && !bInitialFrameHasAudio && firstAudioBitrate > 0)
        hdr.bitrate = firstAudioBitrate;
    if (bVBR) {
        bPaddedFramesSeen = false;
        hdr.bitrate = (int32_t)(sum / count);
        dBytesPerFrame = (double)hdr.GetBitRate() * (hdr.GetVersion() == 0 ? 144 : 72) / hdr.GetSampleRate();
        if (!bExactFrameCount)
            nFrames = dBytesPerFrame > 0 ? (mp3framecount_t)((double)ReadFile.GetAudioLengthBytes() / dBytesPerFrame) : -1;
        LTRACEF("LMP3Source::DecodeInitialHeader dBytesPerFrame: %e", dBytesPerFrame);
    }
    ReadFile.Seek(ReadFile.AudioStart);
    LASSERTFUNC(GetPositionSampleInternal() == 0);
    return true;
}

void LMP3Source::DecodeLameTag()
{
    const mp3fileposition_t at = ReadFile.uLameHeaderStart;
    const mp3fileposition_t limit = uInitialFrameEnd;
    LDebug::Log("Looking for a LAME tag at file position ", (unsigned long)at, false);
    if (at < 120) {
        LTRACEF("LMP3Source::DecodeLameTag uLameHeaderStart = %d, but it should be at least 120 bytes into the file, "
                "after the start of the XING header.",
                (int)at);
        return;
    }
    uint8_t id[4] = {};
    ReadFile.Seek(at);
    size_t got = ReadWithin(id, 4, limit);
    if (got < 4) {
        LTRACEF("LMP3Source::DecodeLameTag read only read %d bytes, expected 4", (int)got);
        return;
    }
    // ffmpeg's encoders write the same tag signed with their own names.
    if (memcmp(id, "LAME", 4) != 0 && memcmp(id, "Lavc", 4) != 0 && memcmp(id, "Lavf", 4) != 0) {
        LTRACEF("LMP3Source::DecodeLameTag LAME tag not present. Bytes were: %x%x%x%x (%c%c%c%c)", id[0], id[1], id[2],
                id[3], Printable(id[0]), Printable(id[1]), Printable(id[2]), Printable(id[3]));
        return;
    }

    // The last byte of the Xing tag's quality field.
    uint8_t q;
    ReadFile.Seek(at - 1);
    if (ReadWithin(&q, 1, limit) < 1) {
        LDebug::Log("LMP3Source::DecodeLameTag unable to read the VBR quality setting", false);
        return;
    }
    if (q == 0 || q > 100) {
        LDebug::Log("Original quality value in LAME tags is out of range, set it to its default.", false);
        q = 67;
    }
    LameInfo.uVBRQuality = (uint8_t)((100 - q) / 10);
    LameInfo.uQuality = (uint8_t)((100 - q) % 10);
    LTRACEF("VBR_q: %d, Quality: %d", LameInfo.uVBRQuality, LameInfo.uQuality);

    uint8_t version[9];
    ReadFile.Seek(at);
    if (ReadWithin(version, 9, limit) < 9) {
        LDebug::Log("Unalbe to read LAME version", false);
        return;
    }
    for (int i = 0; i < 9; i++)
        LameInfo.szVersion[i] = Printable(version[i]);
    LameInfo.szVersion[9] = 0;
    LTRACEF("LAME version: %s", LameInfo.szVersion);

    uint8_t b;
    if (ReadWithin(&b, 1, limit) < 1) {
        LDebug::Log("Unable to read LAME revision and bitrate control method", false);
        return;
    }
    LameInfo.uRevision = b >> 4;
    LameInfo.uBitrateMethod = b & 15;
    LDebug::Log("LAME tag revision: ", (unsigned)LameInfo.uRevision, false);
    LDebug::Log(BitrateMethodName(LameInfo.uBitrateMethod), (unsigned)LameInfo.uBitrateMethod, false);
    if (ReadWithin(&b, 1, limit) < 1) {
        LDebug::Log("Unable to read lowpass value", false);
        return;
    }
    LameInfo.uLowpass = b;
    LTRACEF("Lowpass filter value: %.1f", b / 10.0);

    ReadFile.Seek(at + 20);
    if (ReadWithin(&b, 1, limit) < 1) {
        LDebug::Log("LMP3Source::DecodeLameTag unable to read the bitrate", false);
        return;
    }
    if (b >= 1 && b <= 254) {
        uMinBitrate = b;
        LameInfo.uBitrate = b;
    } else {
        LameInfo.uBitrate = (uint8_t)(uMinBitrate < 255 ? uMinBitrate : 255);
    }
    LTRACEF("(min) bitrate: %d base header bitrate: %d", (int)LameInfo.uBitrate, (int)(hdr.GetBitRate() / 1000));
    // What a writer put in its tag, traced and not relied on.
    if (!bVBR && uMinBitrate != hdr.GetBitRate() / 1000)
        LTRACEF("LMP3Source::DecodeLameTag the tag's bitrate %d is not the header's %d", (int)uMinBitrate,
                (int)(hdr.GetBitRate() / 1000));

    uint8_t preset[2];
    ReadFile.Seek(at + 26);
    if (ReadWithin(preset, 2, limit) < 2) {
        LDebug::Log("LMP3Source::DecodeLameTag unable to read surround encoding and preset info", false);
        return;
    }
    LameInfo.uPreset = (uint16_t)(((preset[0] & 7) << 8) | preset[1]);
    // The presets V9 to V0 are 410 to 500 in steps of 10.
    if (LameInfo.uPreset >= 410 && LameInfo.uPreset <= 500 && LameInfo.uPreset % 10 == 0)
        LTRACEF("LMP3Source::DecodeLameTag uPreset: %d means quality %d", (int)LameInfo.uPreset,
                (500 - LameInfo.uPreset) / 10);
    else
        LDebug::Log("VBR quality preset not present or not recognised: ", (unsigned)LameInfo.uPreset, false);

    uint8_t delays[3];
    ReadFile.Seek(at + 21);
    if (ReadWithin(delays, 3, limit) < 3) {
        LDebug::Log("LMP3Source::DecodeLameTag unable to read encoder delays", false);
        return;
    }
    sEncoderDelay = ((samplecount_t)delays[0] << 4) | (delays[1] >> 4);
    sEncoderPadding = ((samplecount_t)(delays[1] & 15) << 8) | delays[2];
    if (ReadWithin(&b, 1, limit) < 1) {
        LDebug::Log("Unable to read encoding misc field", false);
        return;
    }
    LameInfo.uStereoMode = (b >> 2) & 7;
    LTRACEF("LMP3Source::DecodeLameTag encoder delay: %d lag: %d", (int)sEncoderDelay, (int)sEncoderPadding);
}
