// The extended audio file service over libsndfile. Writing: the stored description picks
// libsndfile's major and sub format; frames arrive in the client format (32-bit signed integers,
// one buffer per channel) and are interleaved for libsndfile. There is no AAC encoder behind it,
// so the converter properties answer "not supported". Reading: libsndfile's format becomes the
// stored description; frames are read as left-justified 32-bit integers (or floats) and packed
// into the client format's width, byte order and sign.

#include "platform/audiotoolbox/extaudiofile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

// One open file, which is a reader or a writer for its whole life. The same pointer also serves as
// the AudioFileID of a reader and the AudioConverterRef of a writer, so those handles end with it.
struct OpaqueExtAudioFile {
    SNDFILE* file = nullptr;
    AudioStreamBasicDescription stored{};
    // Valid only once hasClient is set. Reading divides by its mBytesPerFrame, which is why a
    // format is stored only after it passed the checks in ExtAudioFileSetProperty.
    AudioStreamBasicDescription client{};
    bool hasClient = false;
    // Scratch space kept between calls: samples on their way to libsndfile when writing, integer
    // samples from it when reading.
    std::vector<int32_t> interleaved;
    // Reading only.
    bool reading = false;
    int64_t frames = 0;
    // The next frame to read. A seek may put it beyond frames, and reads there deliver nothing.
    int64_t position = 0;
    uint32_t bitRate = 0;
    std::vector<float> floats;
};

namespace {

// Returns 0 for a description with no counterpart, which cannot be mistaken for a real sub format
// because libsndfile has none with that value. 8-bit samples map to the unsigned kind, as WAV
// stores them so.
int SubFormat(const AudioStreamBasicDescription& d)
{
    switch (d.mFormatID) {
    case kAudioFormatLinearPCM:
        if (d.mFormatFlags & kAudioFormatFlagIsFloat)
            return d.mBitsPerChannel == 64 ? SF_FORMAT_DOUBLE : d.mBitsPerChannel == 32 ? SF_FORMAT_FLOAT : 0;
        switch (d.mBitsPerChannel) {
        case 8: return SF_FORMAT_PCM_U8;
        case 16: return SF_FORMAT_PCM_16;
        case 24: return SF_FORMAT_PCM_24;
        case 32: return SF_FORMAT_PCM_32;
        }
        return 0;
    case kAudioFormatALaw: return SF_FORMAT_ALAW;
    case kAudioFormatULaw: return SF_FORMAT_ULAW;
    case kAudioFormatDVIIntelIMA: return SF_FORMAT_IMA_ADPCM;
    }
    return 0;
}

// Copies a property's value when the caller's room is its size exactly (or larger).
OSStatus Answer(const void* value, uint32_t valueSize, uint32_t* size, void* data)
{
    // Too little room fails before anything is written, so the caller's size and data stay as they
    // were.
    if (*size < valueSize)
        return kExtAudioFileError_InvalidProperty;
    memcpy(data, value, valueSize);
    *size = valueSize;
    return 0;
}

// The client formats a reader delivers: linear PCM at the file's rate and channels, interleaved
// and packed, in 8, 16, 24 or 32-bit integers (8-bit ones signed or not, wider ones signed) or
// 32-bit floats, either byte order.
bool ReadableClientFormat(const AudioStreamBasicDescription& c, const AudioStreamBasicDescription& stored)
{
    // Nothing here converts rate or channel count, so both must equal the file's.
    if (c.mFormatID != kAudioFormatLinearPCM || c.mChannelsPerFrame != stored.mChannelsPerFrame ||
        c.mSampleRate != stored.mSampleRate || c.mFramesPerPacket != 1)
        return false;
    // Any other flag is refused, among them the non-interleaved one that a writer's client format
    // must have.
    if (c.mFormatFlags & ~(uint32_t)(kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian |
                                      kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked))
        return false;
    const bool isFloat = c.mFormatFlags & kAudioFormatFlagIsFloat;
    const bool isSigned = c.mFormatFlags & kAudioFormatFlagIsSignedInteger;
    if (isFloat ? (c.mBitsPerChannel != 32 || isSigned)
                : (c.mBitsPerChannel != 8 && c.mBitsPerChannel != 16 && c.mBitsPerChannel != 24 &&
                   c.mBitsPerChannel != 32) ||
                      (!isSigned && c.mBitsPerChannel != 8))
        return false;
    // Packed means no padding bytes: 24-bit stereo has 2 * (24 / 8) = 6 bytes a frame, not 8.
    const uint32_t frameBytes = c.mChannelsPerFrame * (c.mBitsPerChannel / 8);
    return c.mBytesPerFrame == frameBytes && c.mBytesPerPacket == frameBytes;
}

// True when the file is MPEG audio, as far as its first bytes tell: a frame sync after any
// ID3v2 tags, or a WAV file whose format is MPEG (tags 0x50 and 0x55, also inside an extensible
// format).
bool IsMpegAudio(const char* path)
{
    // A file that cannot be opened counts as not MPEG; ExtAudioFileOpenURL then gets its error
    // from sf_open.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // pread takes its own offset, so the checks can jump about in the file. A short read counts as
    // a failure, which also ends the loops below at the end of the file.
    auto readAt = [fd](uint8_t* into, size_t size, uint64_t at) {
        return pread(fd, into, size, (off_t)at) == (ssize_t)size;
    };
    bool mpeg = false;
    uint8_t b[12] = {};
    // A syncsafe size uses 7 bits of each byte: the size bytes 00 00 02 01 give 2 * 128 + 1 = 257,
    // and with the 10-byte header the next tag or frame is looked for 267 bytes on. The loop's
    // limit of 16 bounds the work on odd files.
    uint64_t at = 0;
    // Tags in a row, each 10 bytes and a syncsafe size.
    for (int tags = 0; tags < 16 && readAt(b, 10, at) && memcmp(b, "ID3", 3) == 0; tags++)
        at += 10 + ((uint64_t)(b[6] & 0x7F) << 21 | (uint64_t)(b[7] & 0x7F) << 14 | (uint64_t)(b[8] & 0x7F) << 7 |
                    (b[9] & 0x7F));
    // A frame sync is eleven set bits: the whole first byte and the top three of the second. FF FB
    // passes, as FB & E0 is E0.
    if (readAt(b, 2, at) && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0) {
        mpeg = true;
    } else if (readAt(b, 12, 0) && (memcmp(b, "RIFF", 4) == 0 || memcmp(b, "RF64", 4) == 0) &&
               memcmp(b + 8, "WAVE", 4) == 0) {
        // The chunks start after the 12-byte RIFF header, each with a 4-byte name and a 4-byte
        // little-endian size.
        at = 12;
        for (int chunks = 0; chunks < 64 && readAt(b, 8, at); chunks++) {
            const uint32_t size = (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24;
            if (memcmp(b, "fmt ", 4) == 0) {
                uint8_t fmt[26] = {};
                if (readAt(fmt, 2, at + 8)) {
                    unsigned tag = fmt[0] | fmt[1] << 8;
                    // An extensible format keeps its real tag in the first two bytes of the sub
                    // format identifier, at offset 24 of the chunk's data, so the chunk must hold
                    // at least 26 bytes.
                    if (tag == 0xFFFE && size >= 26 && readAt(fmt, 26, at + 8))
                        tag = fmt[24] | fmt[25] << 8;
                    mpeg = tag == 0x50 || tag == 0x55;
                }
                break;
            }
            // Chunks are padded to an even length: one with 7 bytes of data takes 8 + 7 + 1 = 16.
            at += 8 + (uint64_t)size + (size & 1);
        }
    }
    close(fd);
    return mpeg;
}

// libsndfile's format as the service's stored description.
AudioStreamBasicDescription StoredFormat(SNDFILE* f, const SF_INFO& info)
{
    AudioStreamBasicDescription d{};
    d.mSampleRate = info.samplerate;
    d.mChannelsPerFrame = (uint32_t)info.channels;
    d.mFramesPerPacket = 1;
    // libsndfile tells whether the data's byte order differs from the machine's, so on a
    // little-endian machine true means big-endian data.
    const bool bigEndian = sf_command(f, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
    // Stays 0 for everything but linear PCM, which sends the function on to the compressed formats
    // below.
    uint32_t bits = 0;
    uint32_t flags = kAudioFormatFlagIsPacked;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8: bits = 8; break;
    case SF_FORMAT_PCM_S8: bits = 8; flags |= kAudioFormatFlagIsSignedInteger; break;
    case SF_FORMAT_PCM_16: bits = 16; flags |= kAudioFormatFlagIsSignedInteger; break;
    case SF_FORMAT_PCM_24: bits = 24; flags |= kAudioFormatFlagIsSignedInteger; break;
    case SF_FORMAT_PCM_32: bits = 32; flags |= kAudioFormatFlagIsSignedInteger; break;
    case SF_FORMAT_FLOAT: bits = 32; flags |= kAudioFormatFlagIsFloat; break;
    case SF_FORMAT_DOUBLE: bits = 64; flags |= kAudioFormatFlagIsFloat; break;
    }
    if (bits) {
        d.mFormatID = kAudioFormatLinearPCM;
        d.mFormatFlags = flags | (bigEndian ? (uint32_t)kAudioFormatFlagIsBigEndian : 0u);
        d.mBitsPerChannel = bits;
        // One frame is one packet here: 16-bit stereo gives 2 * (16 / 8) = 4 bytes for both.
        d.mBytesPerFrame = d.mBytesPerPacket = d.mChannelsPerFrame * (bits / 8);
        return d;
    }
    // Compressed data: no fixed frame size.
    d.mFramesPerPacket = 0;
    // Unless a case sets them, the frame and packet sizes stay 0, meaning that they are not fixed.
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        // One byte a sample.
        d.mFormatID = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_ULAW ? kAudioFormatULaw : kAudioFormatALaw;
        d.mFramesPerPacket = 1;
        d.mBytesPerFrame = d.mBytesPerPacket = d.mChannelsPerFrame;
        break;
    case SF_FORMAT_IMA_ADPCM: d.mFormatID = kAudioFormatDVIIntelIMA; break;
    case SF_FORMAT_MS_ADPCM: d.mFormatID = 0x6D730002; break;
    case SF_FORMAT_GSM610: d.mFormatID = kAudioFormatMicrosoftGSM; break;
    case SF_FORMAT_FLAC: d.mFormatID = LFourCC("flac"); break;
    // An encoding without an identifier here still opens, since libsndfile decodes it whatever the
    // stored description says.
    default: d.mFormatID = LFourCC("????"); break;
    }
    return d;
}

// Bits per second: exact for sample formats of a fixed width, else the file's average.
uint32_t BitRate(const char* path, const AudioStreamBasicDescription& stored, int64_t frames)
{
    // 16-bit stereo at 44100 Hz gives 44100 * 4 * 8 = 1411200. ALaw and ULaw qualify too, as
    // StoredFormat gives them one byte per channel in a frame.
    if (stored.mFormatID == kAudioFormatLinearPCM || stored.mFormatID == kAudioFormatULaw ||
        stored.mFormatID == kAudioFormatALaw)
        return (uint32_t)((uint64_t)stored.mSampleRate * stored.mBytesPerFrame * 8u);
    struct stat st;
    // 0 stands for an unknown bit rate; the check also keeps the division below from dividing by
    // zero.
    if (frames <= 0 || stat(path, &st) != 0)
        return 0;
    // The size is that of the whole file, headers included. 1000000 bytes with 441000 frames at
    // 44100 Hz last 10 seconds and give 800000. Multiplying first keeps the fraction of a second
    // from being lost.
    return (uint32_t)((uint64_t)st.st_size * 8 * (uint64_t)stored.mSampleRate / (uint64_t)frames);
}

// count left-justified 32-bit samples into the client's width, byte order and sign.
void PackIntegers(uint8_t* out, const int32_t* in, size_t count, const AudioStreamBasicDescription& client)
{
    const bool bigEndian = client.mFormatFlags & kAudioFormatFlagIsBigEndian;
    const bool isSigned = client.mFormatFlags & kAudioFormatFlagIsSignedInteger;
    const int bytes = (int)client.mBitsPerChannel / 8;
    for (size_t i = 0; i < count; i++) {
        // Keeps the top bytes and drops the rest without rounding: for 16 bits 0x12345678 becomes
        // 0x1234, written as 34 12 in little-endian order and 12 34 in big-endian order.
        uint32_t v = (uint32_t)in[i] >> (32 - 8 * bytes);
        // Flipping the top bit moves signed samples to the unsigned range: silence goes from 0 to
        // 0x80, and the lowest value from 0x80 to 0.
        if (bytes == 1 && !isSigned)
            v ^= 0x80;
        for (int k = 0; k < bytes; k++) {
            const int shift = 8 * (bigEndian ? bytes - 1 - k : k);
            *out++ = (uint8_t)(v >> shift);
        }
    }
}

// The samples go through memcpy because the caller's buffer need not be aligned for floats. They
// are written in the machine's order, taken to be little-endian, unless a swap is asked for.
void PackFloats(uint8_t* out, const float* in, size_t count, bool bigEndian)
{
    for (size_t i = 0; i < count; i++) {
        uint32_t v;
        memcpy(&v, &in[i], 4);
        if (bigEndian)
            v = __builtin_bswap32(v);
        memcpy(out + 4 * i, &v, 4);
    }
}

} // namespace

// Opens a file for reading. The caller's handle stays null on every error after the first check.
// The new reader has no client format yet, and ExtAudioFileRead refuses to work until
// ExtAudioFileSetProperty has set one.
OSStatus ExtAudioFileOpenURL(cf::URLRef url, ExtAudioFileRef* outFile)
{
    if (!outFile)
        return kAudio_ParamError;
    *outFile = nullptr;
    if (!url || url->path.empty())
        return kAudio_ParamError;
    const char* path = url->path.c_str();
    // Tested first so that a missing file gets an error of its own; sf_open would report it as a
    // general system error.
    if (access(path, F_OK) != 0)
        return kAudioFileFileNotFoundError;
    // Asked before libsndfile, whose own answer depends on whether it was built with MPEG support.
    // This way the caller gets the same error on either build.
    if (IsMpegAudio(path))
        return kExtAudioFileError_MPEGNotDecoded;
    SF_INFO info{};
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (!f) {
        // With no handle to ask, a null one gives the error of the last failed open.
        switch (sf_error(nullptr)) {
        case SF_ERR_UNRECOGNISED_FORMAT: return kAudioFileUnsupportedFileTypeError;
        case SF_ERR_UNSUPPORTED_ENCODING: return kAudioFileUnsupportedDataFormatError;
        case SF_ERR_MALFORMED_FILE: return kAudioFileInvalidFileError;
        }
        // What remains, such as a system error on opening, is reported as a matter of permissions.
        return kAudioFilePermissionsError;
    }
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int sub = info.format & SF_FORMAT_SUBMASK;
    // Catches MPEG data that the look at the first bytes missed but libsndfile recognised.
    if (major == SF_FORMAT_MPEG || sub == SF_FORMAT_MPEG_LAYER_I || sub == SF_FORMAT_MPEG_LAYER_II ||
        sub == SF_FORMAT_MPEG_LAYER_III) {
        sf_close(f);
        return kExtAudioFileError_MPEGNotDecoded;
    }
    // With no channels the frame size would be 0, and ExtAudioFileRead divides by it.
    if (info.channels <= 0 || info.frames < 0) {
        sf_close(f);
        return kAudioFileInvalidFileError;
    }
    auto* file = new OpaqueExtAudioFile;
    file->file = f;
    file->reading = true;
    file->frames = info.frames;
    file->stored = StoredFormat(f, info);
    file->bitRate = BitRate(path, file->stored, info.frames);
    *outFile = file;
    return 0;
}

// On return ioFrames and the buffer's mDataByteSize hold what was delivered, so the caller must
// set both again before the next call. Success with 0 frames means the end of the file, or that no
// whole frame was asked for or had room.
OSStatus ExtAudioFileRead(ExtAudioFileRef file, uint32_t* ioFrames, AudioBufferList* data)
{
    if (!file || !file->reading || !file->hasClient || !ioFrames || !data || data->mNumberBuffers != 1 ||
        (*ioFrames && !data->mBuffers[0].mData))
        return kExtAudioFileError_InvalidDataFormat;
    const AudioStreamBasicDescription& c = file->client;
    // Only whole frames count: 4098 bytes at 4 bytes a frame have room for 1024.
    const int64_t room = data->mBuffers[0].mDataByteSize / c.mBytesPerFrame;
    int64_t want = *ioFrames;
    if (want > room)
        want = room;
    // After a seek beyond the end this is negative, which the check below treats as the end of the
    // file.
    if (want > file->frames - file->position)
        want = file->frames - file->position;
    *ioFrames = 0;
    // Cleared before reading, so a failed read reports no data.
    data->mBuffers[0].mDataByteSize = 0;
    if (want <= 0)
        return 0;
    const size_t samples = (size_t)want * c.mChannelsPerFrame;
    uint8_t* out = (uint8_t*)data->mBuffers[0].mData;
    sf_count_t got;
    if (c.mFormatFlags & kAudioFormatFlagIsFloat) {
        file->floats.resize(samples);
        got = sf_readf_float(file->file, file->floats.data(), want);
        if (got > 0)
            PackFloats(out, file->floats.data(), (size_t)got * c.mChannelsPerFrame,
                       c.mFormatFlags & kAudioFormatFlagIsBigEndian);
    } else {
        file->interleaved.resize(samples);
        // libsndfile scales integer samples to the full 32 bits whatever their stored width, which
        // is what PackIntegers expects.
        got = sf_readf_int(file->file, file->interleaved.data(), want);
        if (got > 0)
            PackIntegers(out, file->interleaved.data(), (size_t)got * c.mChannelsPerFrame, c);
    }
    if (got < 0)
        return kAudioFileReadError;
    // Advances by what was really read, so the position stays in step with libsndfile after a
    // short read.
    file->position += got;
    *ioFrames = (uint32_t)got;
    data->mBuffers[0].mDataByteSize = (uint32_t)got * c.mBytesPerFrame;
    return 0;
}

// Moves the reader to a frame counted from the start. A failed seek leaves the recorded position
// as it was.
OSStatus ExtAudioFileSeek(ExtAudioFileRef file, int64_t frame)
{
    if (!file || !file->reading)
        return kExtAudioFileError_InvalidProperty;
    if (frame < 0)
        return kAudioFileInvalidPacketOffsetError;
    // A target beyond the end is only remembered and libsndfile is not moved; reads there return
    // no frames until a seek goes back inside the file.
    if (frame <= file->frames && sf_seek(file->file, frame, SEEK_SET) != frame)
        return kAudioFileInvalidPacketOffsetError;
    file->position = frame;
    return 0;
}

OSStatus ExtAudioFileTell(ExtAudioFileRef file, int64_t* frame)
{
    if (!file || !file->reading || !frame)
        return kExtAudioFileError_InvalidProperty;
    *frame = file->position;
    return 0;
}

// Takes the handle that ExtAudioFileGetProperty gives out for kExtAudioFileProperty_AudioFile,
// which is the reader itself under another type.
OSStatus AudioFileGetProperty(AudioFileID audioFile, uint32_t property, uint32_t* size, void* data)
{
    ExtAudioFileRef file = (ExtAudioFileRef)audioFile;
    if (!file || !file->reading || !size || !data || property != kAudioFilePropertyBitRate)
        return kExtAudioFileError_InvalidProperty;
    return Answer(&file->bitRate, sizeof file->bitRate, size, data);
}

// Creates a WAV file for writing. As with a reader, a client format must be set before the first
// ExtAudioFileWrite.
OSStatus ExtAudioFileCreateWithURL(const char* path, uint32_t fileType, const AudioStreamBasicDescription* stored,
                                   const void*, uint32_t, ExtAudioFileRef* outFile)
{
    *outFile = nullptr;
    if (!path || !*path || !stored)
        return kAudioFilePermissionsError;
    if (fileType != kAudioFileWAVEType)
        return kAudioFileUnsupportedDataFormatError;
    int sub = SubFormat(*stored);
    if (!sub || stored->mChannelsPerFrame == 0 || stored->mSampleRate <= 0)
        return kAudioFileUnsupportedDataFormatError;
    SF_INFO info{};
    info.samplerate = (int)stored->mSampleRate;
    info.channels = (int)stored->mChannelsPerFrame;
    info.format = SF_FORMAT_WAV | sub;
    // Asked before sf_open, so that an impossible mix of rate, channels and encoding is reported
    // as a format error and leaves no file behind.
    if (!sf_format_check(&info))
        return kAudioFileUnsupportedDataFormatError;
    SNDFILE* f = sf_open(path, SFM_WRITE, &info);
    if (!f)
        return kAudioFilePermissionsError;
    auto* file = new OpaqueExtAudioFile;
    file->file = f;
    file->stored = *stored;
    *outFile = file;
    return 0;
}

// Only the client format can be set. A refused format leaves the one set before in force.
OSStatus ExtAudioFileSetProperty(ExtAudioFileRef file, uint32_t property, uint32_t size, const void* data)
{
    if (!file || !data || property != kExtAudioFileProperty_ClientDataFormat ||
        size != sizeof(AudioStreamBasicDescription))
        return kExtAudioFileError_InvalidProperty;
    AudioStreamBasicDescription c;
    // Copied into a local first: the caller's bytes need not be aligned, and nothing is stored
    // until the checks have passed.
    memcpy(&c, data, sizeof c);
    if (file->reading) {
        if (!ReadableClientFormat(c, file->stored))
            return kExtAudioFileError_InvalidDataFormat;
        file->client = c;
        file->hasClient = true;
        return 0;
    }
    // The one client format this layer converts from.
    const uint32_t wanted = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    // The flags must be equal, not merely include the wanted ones, so an additional big-endian
    // flag is refused.
    if (c.mFormatID != kAudioFormatLinearPCM || c.mFormatFlags != wanted || c.mBitsPerChannel != 32 ||
        c.mChannelsPerFrame != file->stored.mChannelsPerFrame || c.mSampleRate != file->stored.mSampleRate)
        return kExtAudioFileError_InvalidDataFormat;
    file->client = c;
    file->hasClient = true;
    return 0;
}

// The length and the audio file exist only for a reader, the converter only for a writer. The
// client format can be asked for only after it was set.
OSStatus ExtAudioFileGetProperty(ExtAudioFileRef file, uint32_t property, uint32_t* size, void* data)
{
    if (!file || !size || !data)
        return kExtAudioFileError_InvalidProperty;
    switch (property) {
    case kExtAudioFileProperty_FileDataFormat:
        return Answer(&file->stored, sizeof file->stored, size, data);
    case kExtAudioFileProperty_ClientDataFormat:
        if (!file->hasClient)
            return kExtAudioFileError_InvalidProperty;
        return Answer(&file->client, sizeof file->client, size, data);
    case kExtAudioFileProperty_FileLengthFrames:
        if (!file->reading)
            return kExtAudioFileError_InvalidProperty;
        return Answer(&file->frames, sizeof file->frames, size, data);
    case kExtAudioFileProperty_AudioFile: {
        if (!file->reading)
            return kExtAudioFileError_InvalidProperty;
        // The reader is its own audio file.
        AudioFileID audioFile = (AudioFileID)file;
        return Answer(&audioFile, sizeof audioFile, size, data);
    }
    }
    // Reached by properties the switch does not handle.
    if (file->reading || property != kExtAudioFileProperty_AudioConverter || *size < sizeof(AudioConverterRef))
        return kExtAudioFileError_InvalidProperty;
    // The file converts itself; its converter has no settable properties here.
    AudioConverterRef converter = (AudioConverterRef)file;
    memcpy(data, &converter, sizeof converter);
    *size = sizeof converter;
    return 0;
}

OSStatus ExtAudioFileWrite(ExtAudioFileRef file, uint32_t frames, const AudioBufferList* data)
{
    if (!file || file->reading || !file->hasClient || !data)
        return kExtAudioFileError_InvalidDataFormat;
    uint32_t channels = file->client.mChannelsPerFrame;
    // The client format is not interleaved, so each channel has a buffer of its own.
    if (data->mNumberBuffers != channels)
        return kExtAudioFileError_InvalidDataFormat;
    // All buffers are checked before any is read; each must hold 4 bytes for every frame.
    for (uint32_t c = 0; c < channels; c++)
        if (data->mBuffers[c].mDataByteSize < frames * 4u)
            return kExtAudioFileError_InvalidDataFormat;
    if (frames == 0)
        return 0;
    file->interleaved.resize((size_t)frames * channels);
    for (uint32_t c = 0; c < channels; c++) {
        const int32_t* in = (const int32_t*)data->mBuffers[c].mData;
        // Sample i of channel c goes to i * channels + c: in stereo, frame 3 of the second channel
        // lands at 3 * 2 + 1 = 7.
        for (uint32_t i = 0; i < frames; i++)
            file->interleaved[(size_t)i * channels + c] = in[i];
    }
    sf_count_t written = sf_writef_int(file->file, file->interleaved.data(), frames);
    // A short count is an error even though some of the frames may already be in the file.
    return written == (sf_count_t)frames ? 0 : kAudioFileWriteError;
}

// Frees the handle whatever it returns, so it must not be used or disposed of again after an
// error.
OSStatus ExtAudioFileDispose(ExtAudioFileRef file)
{
    if (!file)
        return kExtAudioFileError_InvalidProperty;
    const bool reading = file->reading;
    int rc = sf_close(file->file);
    delete file;
    // Closing a writer completes the WAV header, so a failure there means a damaged file and is
    // reported. A reader has nothing left to lose.
    return rc == 0 || reading ? 0 : kAudioFileWriteError;
}

OSStatus AudioConverterSetProperty(AudioConverterRef, uint32_t, uint32_t, const void*)
{
    return kAudioConverterErr_PropertyNotSupported;
}

OSStatus AudioConverterGetPropertyInfo(AudioConverterRef, uint32_t, uint32_t* size, bool*)
{
    // A caller that looks only at the size finds nothing to fetch.
    if (size)
        *size = 0;
    return kAudioConverterErr_PropertyNotSupported;
}

OSStatus AudioConverterGetProperty(AudioConverterRef, uint32_t, uint32_t*, void*)
{
    return kAudioConverterErr_PropertyNotSupported;
}
