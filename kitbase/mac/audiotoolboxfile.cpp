/*
 * Writes PCM samples to an audio file through Apple's ExtAudioFile service. A format info
 * describes the stored file, OpenSink turns it into a sink, and FillASBD translates it into the
 * stream description the file is created with. The sink's Write splits interleaved samples into
 * separate 32-bit channel buffers, and the service converts them to the stored format. A failed
 * creation or write is logged and marks the sink through SetError.
 */
#include "kitbase/mac/audiotoolboxfile.h"

#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldebug.h"

#define LATBASSERT(cond, message)                                                                 \
    do {                                                                                          \
        if (!(cond))                                                                              \
            LDebug::LogAssert(#cond, message, __FILE__, __LINE__);                                \
    } while (0)

LAudioToolBoxFileFormatInfo::LAudioToolBoxFileFormatInfo()
    : iSampleRate(0), uChanCount(0), uBitDepth(0), bFloat(false), bBigEndian(false), FileType(0), FormatID(0),
      uBitRate(0), uVBRQuality(0), uBitRateControlMode(0)
{
    LDebug::Log("LAudioToolBoxFileFormatInfo::LAudioToolBoxFileFormatInfo()", false);
}

// Zero is the unset value from the constructor. It is reported but still returned, so OpenSink can
// go on to raise it; the other getters follow the same pattern.
int32_t LAudioToolBoxFileFormatInfo::GetSampleRate() const
{
    if (!(iSampleRate != 0))
        LDebug::LogAssert("(iSampleRate != 0)", "Filling SampleRate is mandatory", __FILE__, __LINE__);
    return iSampleRate;
}
uint8_t LAudioToolBoxFileFormatInfo::GetChanCount() const
{
    if (!(uChanCount != 0))
        LDebug::LogAssert("(uChanCount != 0)", "Filling Channels is mandatory", __FILE__, __LINE__);
    return uChanCount;
}
uint8_t LAudioToolBoxFileFormatInfo::GetBitDepth() const
{
    LATBASSERT(IsBitDepthValid(), "Filling BitDepth is mandatory");
    return uBitDepth;
}
uint32_t LAudioToolBoxFileFormatInfo::GetFileType() const
{
    if (!(FileType != 0))
        LDebug::LogAssert("(FileType != 0)", "Filling FileType is mandatory", __FILE__, __LINE__);
    return FileType;
}
uint32_t LAudioToolBoxFileFormatInfo::GetFormatID() const
{
    if (!(FormatID != 0))
        LDebug::LogAssert("(FormatID != 0)", "Filling FormatID is mandatory", __FILE__, __LINE__);
    return FormatID;
}

// Fields that a format does not set stay zero from the memset. The bit depth is asked for just in
// the PCM and lossless cases, so other formats may leave it unset.
void LAudioToolBoxFileFormatInfo::FillASBD(AudioStreamBasicDescription& asbd) const
{
    LTRACEPF("%s", "");
    memset(&asbd, 0, sizeof asbd);
    asbd.mFormatID = GetFormatID();
    asbd.mSampleRate = (double)GetSampleRate();
    asbd.mChannelsPerFrame = GetChanCount();
    if (asbd.mFormatID == kAudioFormatLinearPCM) {
        asbd.mFormatFlags = bFloat ? (kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked)
                                   : (kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
        if (bBigEndian)
            asbd.mFormatFlags |= kAudioFormatFlagIsBigEndian;
        uint8_t depth = GetBitDepth();
        // Samples are packed, and one PCM packet is one frame: 24-bit stereo gives 2 * (24 / 8) =
        // 6 bytes.
        asbd.mBytesPerPacket = asbd.mBytesPerFrame = asbd.mChannelsPerFrame * (depth / 8);
        asbd.mFramesPerPacket = 1;
        asbd.mBitsPerChannel = depth;
    } else if (asbd.mFormatID == kAudioFormatAppleLossless && !bFloat) {
        // For lossless the flags tell the depth of the source, not a sample layout. A depth
        // outside this list leaves them zero.
        switch (GetBitDepth()) {
        case 16: asbd.mFormatFlags = 1; break;
        case 20: asbd.mFormatFlags = 2; break;
        case 24: asbd.mFormatFlags = 3; break;
        case 32: asbd.mFormatFlags = 4; break;
        }
    } else if (asbd.mFormatID == kAudioFormatMPEG4AAC) {
        // An AAC packet holds 1024 frames; its size in bytes varies, so the byte fields stay zero.
        asbd.mFramesPerPacket = 1024;
    }
}

// The tag is the format tag of a WAV header. An unsupported one is logged and leaves FormatID as
// it was; on a fresh info that is 0, which GetFormatID later reports.
void LAudioToolBoxFileFormatInfo::SetWavInfo(samplerate_t sampleRate, chancount_t channels, uint8_t _uBitDepth,
                                             uint32_t tag)
{
    LTRACEPF("%s", "");
    iSampleRate = sampleRate;
    uChanCount = channels;
    uBitDepth = _uBitDepth;
    FileType = kAudioFileWAVEType;
    bBigEndian = false;
    switch (tag) {
    case 1: FormatID = kAudioFormatLinearPCM; break;
    case 3:
        FormatID = kAudioFormatLinearPCM;
        bFloat = true;
        LATBASSERT(_uBitDepth == 32, "LAudioToolBoxFileFormatInfo::SetWavInfo");
        break;
    case 6: FormatID = kAudioFormatALaw; break;
    case 7: FormatID = kAudioFormatULaw; break;
    // IMA ADPCM as WAV files store it; the service encodes it.
    case 17: FormatID = kAudioFormatDVIIntelIMA; break;
    default: LDEBUGPF("Unsupported AIFC Format = %u", tag); break;
    }
}

// An empty path gives an error sink instead of null. The caller's info is changed when its rate is
// below 8000: both 0 and 4000 become 8000.
LSoundSink LAudioToolBoxFile::OpenSink(const char* path, LAudioToolBoxFileFormatInfo& info)
{
    LTRACEPF("%s", "");
    if (!path || !*path) {
        LDEBUGPF("Invalid file %s", path ? path : "");
        return LSoundSink(new LSoundSinkError(44100, 1));
    }
    if (info.GetSampleRate() < 8000)
        info.iSampleRate = 8000;
    return LSoundSink(new LSoundSinkAudioToolBoxFile(path, info));
}

// A failure to create the file or set the client format marks the error and returns before the
// buffers exist, and Write then does nothing.
LSoundSinkAudioToolBoxFile::LSoundSinkAudioToolBoxFile(const char* path, const LAudioToolBoxFileFormatInfo& info)
    : LSoundSinkBase(info.GetSampleRate(), info.GetChanCount(), -1)
{
    LTRACEPF("%s", "");
    LATBASSERT(path && *path, "urlFile.IsValid()");
    AudioStreamBasicDescription stored;
    info.FillASBD(stored);
    OSStatus err = ExtAudioFileCreateWithURL(path, info.GetFileType(), &stored, nullptr, kAudioFileFlags_EraseFile, &File);
    if (err != 0) {
        LDEBUGPF("ExtAudioFileCreateWithURL err = %d", (int)err);
        File = nullptr;
        SetError();
        return;
    }
    // This is what Write delivers, whatever the stored format: signed 32-bit integers, one buffer
    // per channel. With non-interleaved data the byte sizes count one channel, so they stay 4 for
    // stereo as well.
    AudioStreamBasicDescription client{};
    client.mSampleRate = stored.mSampleRate;
    client.mFormatID = kAudioFormatLinearPCM;
    client.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    client.mBytesPerPacket = 4;
    client.mFramesPerPacket = 1;
    client.mBytesPerFrame = 4;
    client.mChannelsPerFrame = stored.mChannelsPerFrame;
    client.mBitsPerChannel = 32;
    // Must come before ConfigConverterVariablePacket, because the service has a converter to
    // configure only after the client format is set.
    err = ExtAudioFileSetProperty(File, kExtAudioFileProperty_ClientDataFormat, sizeof client, &client);
    if (err != 0) {
        LDEBUGPF("Unable to set property kExtAudioFileProperty_ClientDataFormat err = %d", (int)err);
        SetError();
        return;
    }
    if (stored.mFormatID == kAudioFormatMPEG4AAC || stored.mFormatID == kAudioFormatMPEG4AAC_HE ||
        stored.mFormatID == kAudioFormatMPEG4AAC_LD)
        ConfigConverterVariablePacket(info);

    // AudioBufferList already contains one AudioBuffer, so just the further channels add to the
    // size: one more for stereo, none for mono.
    size_t listBytes = sizeof(AudioBufferList) + (size_t)(nChans > 1 ? nChans - 1 : 0) * sizeof(AudioBuffer);
    pBufferList = (AudioBufferList*)calloc(1, listBytes);
    pBufferList->mNumberBuffers = nChans;
    for (unsigned c = 0; c < nChans; c++) {
        pBufferList->mBuffers[c].mNumberChannels = 1;
        pBufferList->mBuffers[c].mDataByteSize = LS_MAXAUDBUF * 4;
        pBufferList->mBuffers[c].mData = calloc(LS_MAXAUDBUF, 4);
    }
}

LSoundSinkAudioToolBoxFile::~LSoundSinkAudioToolBoxFile()
{
    LDebug::Log("virtual LSoundSinkAudioToolBoxFile::~LSoundSinkAudioToolBoxFile()", false);
    if (File) {
        // Disposing also closes the file, so the recording is complete only once the sink has been
        // destroyed.
        OSStatus err = ExtAudioFileDispose(File);
        if (err != 0)
            LDEBUGPF("ExtAudioFileDispose err = %d", (int)err);
    }
    if (pBufferList) {
        for (unsigned c = 0; c < pBufferList->mNumberBuffers; c++)
            free(pBufferList->mBuffers[c].mData);
        free(pBufferList);
    }
}

// Takes interleaved samples, nChans per frame. Frames beyond LS_MAXAUDBUF are dropped, as each
// channel buffer holds that many; a negative count is treated as 0.
void LSoundSinkAudioToolBoxFile::Write(const sample_t* buffer, samplecount_t frames)
{
    if (!pBufferList)
        return;
    if (frames > LS_MAXAUDBUF) {
        LDebug::LogAssert("Samples <= LS_MAXAUDBUF", "LSoundSinkAudioToolBoxFile::Write", __FILE__, __LINE__);
        frames = LS_MAXAUDBUF;
    }
    samplecount_t n = frames > 0 ? frames : 0;
    for (unsigned c = 0; c < nChans; c++) {
        int32_t* out = (int32_t*)pBufferList->mBuffers[c].mData;
        // In stereo, frame 5 of the second channel is buffer[5 * 2 + 1] = buffer[11]. The shift
        // scales samples to 32 bits: 1 becomes 4096 and -1 becomes -4096. Going through uint32_t
        // avoids shifting a negative number.
        for (samplecount_t i = 0; i < n; i++)
            out[i] = (int32_t)((uint32_t)buffer[i * nChans + c] << 12);
        pBufferList->mBuffers[c].mDataByteSize = (uint32_t)(n * 4);
    }
    SamplesWritten += n;
    OSStatus err = ExtAudioFileWrite(File, (uint32_t)n, pBufferList);
    if (err != 0) {
        // A recording that stops reaching the disk must not look as if it went on.
        LDEBUGPF("ExtAudioFileWrite err = %d", (int)err);
        SetError();
    }
}

// Sets the rate control of the AAC encoder. A step that fails is logged but does not mark the sink
// as failed, so the recording still goes ahead.
void LSoundSinkAudioToolBoxFile::ConfigConverterVariablePacket(const LAudioToolBoxFileFormatInfo& info)
{
    LTRACEPF("%s", "");
    if (!File) {
        LDEBUGPF("Invalid AudioFileRef");
        return;
    }
    AudioConverterRef converter = nullptr;
    uint32_t size = sizeof converter;
    OSStatus err = ExtAudioFileGetProperty(File, kExtAudioFileProperty_AudioConverter, &size, &converter);
    if (err != 0) {
        LDEBUGPF("ExtAudioFileGetProperty kExtAudioFileProperty_AudioConverter err = %d", (int)err);
        return;
    }
    uint32_t mode = info.uBitRateControlMode;
    err = AudioConverterSetProperty(converter, kAudioCodecPropertyBitRateControlMode, 4, &mode);
    if (err != 0) {
        LDEBUGPF("AudioConverterSetProperty kAudioCodecPropertyBitRateControlMode err = %d", (int)err);
        return;
    }
    // Mode 3 is steered by a quality value, the other modes by a bit rate that must be one the
    // encoder supports.
    if (mode == 3) {
        uint32_t q = info.uVBRQuality;
        err = AudioConverterSetProperty(converter, kAudioCodecPropertySoundQualityForVBR, 4, &q);
        if (err != 0)
            LDEBUGPF("AudioConverterSetProperty kAudioCodecPropertySoundQualityForVBR err = %d", (int)err);
    } else {
        uint32_t rate = GetSupportedBitRate(converter, info.uBitRate, info.uChanCount);
        err = AudioConverterSetProperty(converter, kAudioConverterEncodeBitRate, 4, &rate);
        if (err != 0)
            LDEBUGPF("AudioConverterSetProperty kAudioCodecPropertyCurrentTargetBitRate err = %d", (int)err);
    }
}

// Fits the wished rate to the ranges the converter offers. If the list cannot be sized or is
// empty, the wish is returned as it is.
uint32_t LSoundSinkAudioToolBoxFile::GetSupportedBitRate(AudioConverterRef converter, uint32_t bitRate,
                                                         chancount_t channels)
{
    LTRACEPF("%s", "");
    // The formula takes bitRate as the kilobits of two channels: 128 gives 64 * 2 * 1000 = 128000
    // for stereo and 64000 for mono.
    uint32_t wish = (bitRate / 2) * channels * 1000;
    uint32_t size = 0;
    OSStatus err = AudioConverterGetPropertyInfo(converter, kAudioConverterApplicableEncodeBitRates, &size, nullptr);
    if (err != 0) {
        LDEBUGPF("AudioConverterGetPropertyInfo kAudioConverterApplicableEncodeBitRates err = %d", (int)err);
        size = 0;
    }
    if (size == 0)
        return wish;
    size_t count = size / 16;
    double* ranges = (double*)calloc(count ? count * 2 : 2, sizeof(double));
    uint32_t got = size;
    AudioConverterGetProperty(converter, kAudioConverterApplicableEncodeBitRates, &got, ranges);
    double choice = wish;
    for (size_t i = 0; i < count; i++) {
        double lo = ranges[2 * i], hi = ranges[2 * i + 1];
        if (wish >= lo && wish <= hi) {
            choice = wish;
            break;
        }
        // Each range is a pair of doubles, minimum and maximum, and the search expects them in
        // rising order. With 64000 and 96000 on offer as single rates, a wish of 80000 passes the
        // first, lies below the second and becomes 96000; a wish of 200000 also ends at 96000.
        if (wish < lo) {
            choice = lo;
            break;
        }
        choice = hi; // past the last range: its maximum
    }
    free(ranges);
    uint32_t result = (uint32_t)choice;
    if (result != wish)
        LTRACEPF("Bitrate %u is not supported. Using bitrate %u", wish, result);
    return result;
}
