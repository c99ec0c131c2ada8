/*
 * Opens audio files through the ExtAudioFile service of macOS and hands out their samples as
 * sample_t. The open function builds a decoder, whose constructor does the whole opening, and
 * returns it only if that ended without error; MP3 data the service refuses goes to the program's
 * own reader instead, wrapped so that it answers the same control messages. Opening settles the
 * client format and picks one converter, and each read then pulls raw bytes into a private buffer
 * and runs them through that converter. Positions and lengths are counted in frames, converter
 * counts in samples.
 */
#include "kitbase/mac/coreaudiosoundsource.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/snd/lmp3source.h"
#include "kitbase/snd/lsampleformats.h"
#include "kitbase/snd/lwavefile.h"

namespace {

// An MP3 file behind the decoder's entry point: the program's own decoder, answering the
// decoder's control messages. Its samples are on the 16-bit scale of sample_t.
class LOpenCoreAudioMP3Source : public LSoundSourceBase {
public:
    // Rate, channels and peak come from the wrapped source, and the bit rate is worked out once
    // here, so later control messages only return a stored number.
    explicit LOpenCoreAudioMP3Source(const LSoundSource& mp3)
        : LSoundSourceBase(mp3.GetSampleRate(), mp3.GetChannels(), mp3.GetPeak()), Inner(mp3)
    {
        // Carries the state of the wrapped source over, so that an error there shows on this
        // object too.
        ErrorCode = mp3.GetErrorCode();
        const LMP3Source* source = dynamic_cast<const LMP3Source*>(mp3.get());
        // For a source of another type, or none, the cast gives null and the bit rate stays 0.
        if (!source)
            return;
        if (!source->bVBR) {
            uBitRate = (samplerate_t)source->hdr.GetBitRate();
        } else if (source->nFrames > 0 && source->sFrameSize > 0) {
            // The average over the stream, as a service reports it for variable bit rates.
            const uint64_t bytes = source->ReadFile.GetAudioLengthBytes();
            // One MPEG frame holds sFrameSize samples per channel, so this is the length in sample
            // frames; the test above keeps it from being a zero divisor. With 1000000 bytes, 3000
            // frames of 1152 and 44100 Hz, 1000000 * 8 * 44100 / 3456000 gives 102083 bits per
            // second. The product passes 32 bits, hence the 64-bit arithmetic.
            const uint64_t samples = (uint64_t)source->nFrames * (uint64_t)source->sFrameSize;
            uBitRate = (samplerate_t)(bytes * 8 * (uint64_t)source->GetSampleRate() / samples);
        }
    }

    void Read(sample_t* buffer, samplecount_t frames) override { Inner.Read(buffer, frames); }
    sampleposition_t GetPositionSample() const override { return Inner.GetPositionSample(); }
    sampleposition_t GetEndSample() const override { return Inner.GetEndSample(); }
    void Seek(sampleposition_t position) override { Inner.Seek(position); }
    bool ControlMessage(int message, intptr_t* data) override
    {
        // Just these two questions are answered here; other messages are refused and not passed on
        // to Inner.
        if (message != LSOUNDCONTROL_BITSPERSAMPLE && message != LSOUNDCONTROL_BITRATE)
            return false;
        // A null data pointer asks only whether the message is supported.
        if (data)
            *data = message == LSOUNDCONTROL_BITSPERSAMPLE ? 16 : uBitRate;
        return true;
    }

private:
    LSoundSource Inner;
    samplerate_t uBitRate = 0;
};

// Reads the byte buffer as an array of T, so T must have exactly the layout of one stored sample.
// The count is in samples, that is frames times channels.
template <class T>
void ConvertIn(sample_t* out, const uint8_t* in, samplecount_t count)
{
    ConvertSamplesIn<T>(out, (const T*)in, count);
}

} // namespace

// The result is a source object even on failure, so callers must test Error() before using it.
LSoundSource OpenCoreAudioSoundSource(const char* path)
{
    LOpenCoreAudioSoundSourceBase* decoder = new LOpenCoreAudioSoundSourceBase(path);
    // Open can fail after the file handle was obtained, so a handle alone does not prove success
    // and both conditions are tested.
    if (decoder->FileHandle && !decoder->Error())
        return LSoundSource(decoder);
    // The status has to be fetched before the decoder is deleted.
    const bool mpeg = decoder->GetOpenStatus() == kExtAudioFileError_MPEGNotDecoded;
    delete decoder;
    if (mpeg) {
        // A WAV file of MP3 data through the WAV reader, which hands its data to the MP3 source.
        LSoundSource mp3 = LWaveFile::OpenSource(path);
        // The cast fails when the WAV reader gave an error or a source that is not MP3; the path
        // is then opened as a plain MP3 file.
        if (!dynamic_cast<LMP3Source*>(mp3.get()))
            mp3 = LMP3File::OpenSource(path, true);
        if (!mp3.Error())
            return LSoundSource(new LOpenCoreAudioMP3Source(mp3));
    }
    return LSoundSource(new LSoundSourceError(11025, 1, 0x200000, LSOUNDSOURCE_ERROR_NOSOURCE));
}

// The rate of 44100 and the single channel are provisional: Open replaces them once the file's
// format is known, and they remain if it fails earlier.
LOpenCoreAudioSoundSourceBase::LOpenCoreAudioSoundSourceBase(const char* path) : LSoundSourceBase(44100, 1, 0x200000)
{
    Open(path);
}

void LOpenCoreAudioSoundSourceBase::Open(const char* path)
{
    if (!path || !LFile::IsFile(path)) {
        LDEBUGF("LOpenCoreAudioSoundSourceBase:: file does not exist: [%s]", path ? path : "");
        ErrorCode = LSOUNDSOURCE_ERROR_FILE;
        return;
    }
    // Failure is assumed from here on, so each early return below leaves the error set; only the
    // last line of this method clears it.
    ErrorCode = LSOUNDSOURCE_ERROR_FILE;
    LCFURL url;
    url.CreateFromFilePath(path);
    if (!url.IsValid()) {
        LDEBUGF("LOpenCoreAudioSoundSourceBase:: CFURLCreateFromFileSystemRepresentation() FAILED, path: [%s]", path);
        return;
    }
    OSStatus status = ExtAudioFileOpenURL(url.Get(), &FileHandle);
    // Kept apart from ErrorCode because OpenCoreAudioSoundSource needs the service's own code to
    // tell undecoded MPEG data from other failures.
    OpenStatus = status;
    if (status != 0 || !FileHandle) {
        LDEBUGF("LOpenCoreAudioSoundSourceBase:: ExtAudioFileOpenURL() FAILED, status=0x%x, path=[%s]",
                (unsigned)status, path);
        // The other methods and the destructor take a non-null handle as an open file, so none may
        // be left behind after a failed open. Returns further down keep the handle, and the
        // destructor disposes of it.
        FileHandle = nullptr;
        return;
    }

    uint32_t size = sizeof FileFormat;
    status = ExtAudioFileGetProperty(FileHandle, kExtAudioFileProperty_FileDataFormat, &size, &FileFormat);
    if (status != 0) {
        LDEBUGF("LOpenCoreAudioSoundSourceBase:: ExtAudioFileGetProperty() FAILED, status=0x%x, path=[%s]",
                (unsigned)status, path);
        return;
    }
    // Corrected in FileFormat itself, because the client format is copied from it below. Zero
    // channels would make the frame size in Read zero.
    if (FileFormat.mChannelsPerFrame == 0)
        FileFormat.mChannelsPerFrame = 1;
    // Written as a negated comparison so that NaN is caught along with zero and negative rates.
    if (!(FileFormat.mSampleRate > 0))
        FileFormat.mSampleRate = 8000;
    nChans = (chancount_t)(FileFormat.mChannelsPerFrame > 255 ? 255 : FileFormat.mChannelsPerFrame);
    // Converting a double beyond the integer range is undefined, so such a rate becomes 0 first
    // and then falls to 44100 below. A rate of 0.5 also ends there, since it truncates to 0, while
    // 48000 passes unchanged.
    const double rate = FileFormat.mSampleRate < 2147483647.0 ? FileFormat.mSampleRate : 0;
    SampleRate = (samplerate_t)rate;
    if (SampleRate < 1) {
        LDebug::Log("LSoundSourceBase::SetSampleRate SampleRate <= 0 ERROR", true);
        SampleRate = 44100;
    }

    size = sizeof sLength;
    int64_t frames = 0;
    status = ExtAudioFileGetProperty(FileHandle, kExtAudioFileProperty_FileLengthFrames, &size, &frames);
    if (status != 0) {
        LDEBUGF("LOpenCoreAudioSoundSourceBase:: AudioFileGetProperty() FAILED (2), status=0x%x, path=[%s]",
                (unsigned)status, path);
        return;
    }
    sLength = frames;

    // Linear PCM keeps the file's own layout as client format, so the service passes the samples
    // on as stored and the converter chosen below does the work.
    AudioStreamBasicDescription ClientFormat = FileFormat;
    if (FileFormat.mFormatID == kAudioFormatLinearPCM) {
        uBitsPerSample = FileFormat.mBitsPerChannel;
    } else {
        // Decoded by the service as 16-bit signed integers.
        ClientFormat.mFormatID = kAudioFormatLinearPCM;
        ClientFormat.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
        ClientFormat.mBitsPerChannel = 16;
        ClientFormat.mFramesPerPacket = 1;
        // The size fields must agree with each other: with 2 channels of 16 bits, a frame is 4
        // bytes, and a packet of one frame is 4 bytes too.
        ClientFormat.mBytesPerFrame = ClientFormat.mBytesPerPacket = ClientFormat.mChannelsPerFrame * 2;
        uBitsPerSample = 16;
    }

    // The flags are read from the client format, not the file's, because they must describe the
    // bytes that Read receives. For decoded formats no big-endian flag is set, which leads to
    // CSFLE16.
    const bool bigEndian = ClientFormat.mFormatFlags & kAudioFormatFlagIsBigEndian;
    const bool isSigned = ClientFormat.mFormatFlags & kAudioFormatFlagIsSignedInteger;
    const bool isFloat = ClientFormat.mFormatFlags & kAudioFormatFlagIsFloat;
    // Signedness matters only for 8 bits and the float flag only for 32. An 8-bit file without the
    // signed and big-endian flags gets CSFU8, and 16-bit big-endian data gets CSFBE16. Other
    // widths, such as 12 or 64, end the opening with the error still set.
    switch (uBitsPerSample) {
    case 8: pConverter = bigEndian ? CSFBE8 : isSigned ? CSFS8 : CSFU8; break;
    case 16: pConverter = bigEndian ? CSFBE16 : CSFLE16; break;
    case 24: pConverter = bigEndian ? CSFBE24 : CSFLE24; break;
    case 32:
        if (isFloat)
            pConverter = bigEndian ? CSFBEF32 : CSFF32;
        else
            pConverter = bigEndian ? CSFBE32 : CSFLE32;
        break;
    default:
        LDEBUGF("LOpenCoreAudioSoundSourceBase::Read: unknown SampleSizeBits value: [%i]", (int)uBitsPerSample);
        return;
    }

    status = ExtAudioFileSetProperty(FileHandle, kExtAudioFileProperty_ClientDataFormat, sizeof ClientFormat,
                                     &ClientFormat);
    if (status != 0) {
        LDEBUGF("LOpenCoreAudioSoundSourceBase:: ExtAudioFileSetProperty() FAILED, status=0x%x, path=[%s]",
                (unsigned)status, path);
        return;
    }
    // Reads the client format back to assert that the service took it unchanged; a different
    // layout would make the converter misread the bytes.
    AudioStreamBasicDescription CheckFormat{};
    size = sizeof CheckFormat;
    status = ExtAudioFileGetProperty(FileHandle, kExtAudioFileProperty_ClientDataFormat, &size, &CheckFormat);
    LASSERTTEXT(status == 0, "status == noErr");
    LASSERTTEXT(CheckFormat.mFormatID == ClientFormat.mFormatID, "CheckFormat.mFormatID == ClientFormat.mFormatID");
    LASSERTTEXT(CheckFormat.mFormatFlags == ClientFormat.mFormatFlags,
                "CheckFormat.mFormatFlags == ClientFormat.mFormatFlags");
    LASSERTTEXT(CheckFormat.mBytesPerPacket == ClientFormat.mBytesPerPacket,
                "CheckFormat.mBytesPerPacket == ClientFormat.mBytesPerPacket");
    LASSERTTEXT(CheckFormat.mFramesPerPacket == ClientFormat.mFramesPerPacket,
                "CheckFormat.mFramesPerPacket == ClientFormat.mFramesPerPacket");
    LASSERTTEXT(CheckFormat.mBytesPerFrame == ClientFormat.mBytesPerFrame,
                "CheckFormat.mBytesPerFrame == ClientFormat.mBytesPerFrame");
    LASSERTTEXT(CheckFormat.mBitsPerChannel == ClientFormat.mBitsPerChannel,
                "CheckFormat.mBitsPerChannel == ClientFormat.mBitsPerChannel");
    ErrorCode = LSOUNDSOURCE_OK;
}

LOpenCoreAudioSoundSourceBase::~LOpenCoreAudioSoundSourceBase()
{
    if (FileHandle)
        ExtAudioFileDispose(FileHandle);
    // The buffer grows through realloc in Read, so it is released with free.
    free(pBuffer);
}

// Fills Buffer with the given number of frames, nChans samples each, padding with silence where
// the file ends or a read fails. The early returns leave Buffer and the position untouched.
void LOpenCoreAudioSoundSourceBase::Read(sample_t* Buffer, samplecount_t frames)
{
    if (!FileHandle) {
        LASSERTTEXT(FileHandle != nullptr, "FileHandle != nullptr");
        return;
    }
    if (!Buffer) {
        LASSERTTEXT(Buffer != nullptr, "Buffer != nullptr");
        return;
    }
    if (frames <= 0)
        return;
    // Example: stereo at 16 bits takes 4 bytes per frame, so 1000 frames need 4000 bytes.
    const size_t frameBytes = (size_t)nChans * (uBitsPerSample / 8);
    const size_t needed = frameBytes * (size_t)frames;
    // The buffer only grows and is kept between calls. The result of realloc goes to a separate
    // variable, since on failure the old block is still valid and still owned by pBuffer.
    if (uBufferSize < needed) {
        uint8_t* grown = (uint8_t*)realloc(pBuffer, needed);
        if (!grown) {
            LDEBUGF("LOpenCoreAudioSoundSourceBase::Read: buffer of %zu bytes not available", needed);
            return;
        }
        pBuffer = grown;
        uBufferSize = needed;
    }

    sample_t* out = Buffer;
    uint8_t* in = pBuffer;
    size_t bytesLeft = needed;
    samplecount_t FramesToRead = frames;
    // The service may deliver fewer frames than asked, so this repeats until all are there. If 600
    // of 1000 stereo 16-bit frames arrive, out moves by 1200 samples, in by 2400 bytes, and 1600
    // bytes and 400 frames remain.
    while (FramesToRead > 0) {
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = nChans;
        list.mBuffers[0].mDataByteSize = (uint32_t)bytesLeft;
        list.mBuffers[0].mData = in;
        uint32_t got = (uint32_t)FramesToRead;
        OSStatus status = ExtAudioFileRead(FileHandle, &got, &list);
        if (status != 0) {
            LDEBUGF("LOpenCoreAudioSoundSourceBase::Read: ExtAudioFileRead() FAILED, status=0x%x", (unsigned)status);
            break;
        }
        // Zero frames with a good status means the end of the file; without this exit the loop
        // would not finish.
        if (got == 0)
            break;
        // Keeps the unsigned bytesLeft from wrapping below zero and the output from running past
        // Buffer.
        if ((samplecount_t)got > FramesToRead)
            got = (uint32_t)FramesToRead;
        pConverter(out, in, (samplecount_t)got * nChans);
        out += (size_t)got * nChans;
        in += (size_t)got * frameBytes;
        bytesLeft -= (size_t)got * frameBytes;
        FramesToRead -= got;
    }
    if (FramesToRead > 0) {
        LTRACEF("LOpenCoreAudioSoundSourceBase::Read: clearing buffer, FramesToRead=[%i]", (int)FramesToRead);
        // Covers both the end of the file and a failed read, so the caller doesn't get stale
        // samples.
        memset(out, 0, (size_t)FramesToRead * nChans * sizeof(sample_t));
    }
    // Advances by the frames asked for, padding included, so a loop that reads until the end
    // position finishes even if decoding fails.
    sPosition += frames;
}

sampleposition_t LOpenCoreAudioSoundSourceBase::GetPositionSample() const { return sPosition; }

sampleposition_t LOpenCoreAudioSoundSourceBase::GetEndSample() const
{
    if (!FileHandle) {
        LASSERTTEXT(FileHandle != nullptr, "FileHandle != nullptr");
        return 0;
    }
    return sLength;
}

void LOpenCoreAudioSoundSourceBase::Seek(sampleposition_t position)
{
    if (!FileHandle) {
        LASSERTTEXT(FileHandle != nullptr, "FileHandle != nullptr");
        return;
    }
    // A failed seek is only logged; the position is then asked from the service, so sPosition
    // follows where the file really stands and not where the caller wanted it.
    OSStatus status = ExtAudioFileSeek(FileHandle, position);
    if (status != 0)
        LDEBUGF("LOpenCoreAudioSoundSourceBase::GetPositionSample: ExtAudioFileSeek() FAILED, status=0x%x, position=%i",
                (unsigned)status, (int)position);
    int64_t now = 0;
    status = ExtAudioFileTell(FileHandle, &now);
    if (status != 0) {
        LDEBUGF("LOpenCoreAudioSoundSourceBase::GetPositionSample: ExtAudioFileTell() FAILED, status=0x%x",
                (unsigned)status);
        now = 0;
    }
    sPosition = now;
}

// Returns whether the message is known. A null data pointer makes it a pure query, and a bit rate
// that cannot be found is written as 0 with the result still true.
bool LOpenCoreAudioSoundSourceBase::ControlMessage(int message, intptr_t* data)
{
    if (!FileHandle) {
        LASSERTTEXT(FileHandle != nullptr, "FileHandle != nullptr");
        return false;
    }
    switch (message) {
    case LSOUNDCONTROL_BITSPERSAMPLE:
        if (data)
            *data = (intptr_t)uBitsPerSample;
        return true;
    case LSOUNDCONTROL_BITRATE:
        if (data)
            *data = (intptr_t)GetBitRate();
        return true;
    }
    return false;
}

samplerate_t LOpenCoreAudioSoundSourceBase::GetBitRate() const
{
    // The bit rate is a property of the underlying AudioFile object, not of the ExtAudioFile. That
    // object stays owned by FileHandle and must not be closed here.
    AudioFileID audioFile = nullptr;
    uint32_t size = sizeof audioFile;
    OSStatus status = ExtAudioFileGetProperty(FileHandle, kExtAudioFileProperty_AudioFile, &size, &audioFile);
    if (status != 0 || !audioFile) {
        LDEBUGF("LOpenCoreAudioSoundSourceBase::GetBitRate: ExtAudioFileGetProperty() FAILED, status=0x%x",
                (unsigned)status);
        return 0;
    }
    uint32_t bitRate = 0;
    size = sizeof bitRate;
    status = AudioFileGetProperty(audioFile, kAudioFilePropertyBitRate, &size, &bitRate);
    if (status != 0) {
        LDEBUGF("LOpenCoreAudioSoundSourceBase::GetBitRate: AudioFileGetProperty() FAILED, status=0x%x",
                (unsigned)status);
        return 0;
    }
    return (samplerate_t)bitRate;
}

// ---- Converters

void LOpenCoreAudioSoundSourceBase::CSFVoid(sample_t* out, const uint8_t*, samplecount_t count)
{
    LASSERTTEXT(false, "false");
    // Silence, so that the caller doesn't get whatever the output held before.
    memset(out, 0, (size_t)count * sizeof(sample_t));
}

void LOpenCoreAudioSoundSourceBase::CSFBE8(sample_t* out, const uint8_t* in, samplecount_t count)
{
    ConvertIn<LSFBE8>(out, in, count);
}

// Signed and unsigned 8-bit data differ in their zero point: the byte 0x80 is the lowest value
// here and the middle one in CSFU8.
void LOpenCoreAudioSoundSourceBase::CSFS8(sample_t* out, const uint8_t* in, samplecount_t count)
{
    ConvertIn<LSFS8>(out, in, count);
}

void LOpenCoreAudioSoundSourceBase::CSFU8(sample_t* out, const uint8_t* in, samplecount_t count)
{
    ConvertIn<LSFU8>(out, in, count);
}

// Byte order decides the value: the bytes 01 00 are 256 in big-endian order and 1 in little-endian
// order.
void LOpenCoreAudioSoundSourceBase::CSFBE16(sample_t* out, const uint8_t* in, samplecount_t count)
{
    ConvertIn<LSFBE16>(out, in, count);
}

void LOpenCoreAudioSoundSourceBase::CSFLE16(sample_t* out, const uint8_t* in, samplecount_t count)
{
    ConvertIn<LSF16>(out, in, count);
}

// Samples are packed in 3 bytes without padding, matching the frame size in Read: 6 bytes for a
// stereo frame.
void LOpenCoreAudioSoundSourceBase::CSFBE24(sample_t* out, const uint8_t* in, samplecount_t count)
{
    ConvertIn<LSFBE24>(out, in, count);
}

void LOpenCoreAudioSoundSourceBase::CSFLE24(sample_t* out, const uint8_t* in, samplecount_t count)
{
    ConvertIn<LSFLE24>(out, in, count);
}

void LOpenCoreAudioSoundSourceBase::CSFBE32(sample_t* out, const uint8_t* in, samplecount_t count)
{
    ConvertIn<LSFBE32>(out, in, count);
}

void LOpenCoreAudioSoundSourceBase::CSFLE32(sample_t* out, const uint8_t* in, samplecount_t count)
{
    ConvertIn<LSF32>(out, in, count);
}

// Integer and float samples are both 4 bytes wide, so a wrong choice in Open would not show in the
// sizes, only in the sound.
void LOpenCoreAudioSoundSourceBase::CSFF32(sample_t* out, const uint8_t* in, samplecount_t count)
{
    ConvertIn<LSFF32>(out, in, count);
}

void LOpenCoreAudioSoundSourceBase::CSFBEF32(sample_t* out, const uint8_t* in, samplecount_t count)
{
    ConvertIn<LSFFRE32>(out, in, count);
}
