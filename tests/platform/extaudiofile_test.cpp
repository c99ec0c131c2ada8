// The read side of the audio file service stand-in (libsndfile): stored formats, client formats,
// reads into the caller's room, seeks, the bit rate, and MPEG audio refused before libsndfile
// (which would decode it through libmpg123) sees it.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/audiotoolbox/extaudiofile.h"
#include "support/audiofiles.h"
#include "support/mp3frames.h"
#include "support/scratchfiles.h"

namespace {

std::string Path(const std::string& name) { return ScratchPath("eaf-" + name); }

// Owns an opened reader.
struct Reader {
    explicit Reader(const std::string& path)
    {
        // The URL is needed only for the open and is released at once, whether the open worked or
        // not. The tests read the outcome from status.
        cf::URLRef url = cf::URLCreateWithFileSystemPath(path.c_str(), false);
        status = ExtAudioFileOpenURL(url, &file);
        cf::Release(url);
    }
    ~Reader()
    {
        if (file)
            ExtAudioFileDispose(file);
    }
    AudioStreamBasicDescription Stored() const
    {
        AudioStreamBasicDescription d{};
        // The size goes in as the room offered for the property.
        uint32_t size = sizeof d;
        EXPECT_EQ(ExtAudioFileGetProperty(file, kExtAudioFileProperty_FileDataFormat, &size, &d), 0);
        return d;
    }
    OSStatus SetClient(uint32_t flags, uint32_t bits)
    {
        // Starts from the stored description, so that rate and channels agree with the file and
        // only the sample layout is changed.
        AudioStreamBasicDescription c = Stored();
        c.mFormatID = kAudioFormatLinearPCM;
        c.mFormatFlags = flags;
        c.mBitsPerChannel = bits;
        c.mFramesPerPacket = 1;
        // One packet is one frame, so both sizes are the same: a mono 24-bit frame takes 1 * 24 /
        // 8 = 3 bytes.
        c.mBytesPerFrame = c.mBytesPerPacket = c.mChannelsPerFrame * bits / 8;
        // Read uses this to check its byte count, so SetClient has to come before Read.
        frameBytes = c.mBytesPerFrame;
        return ExtAudioFileSetProperty(file, kExtAudioFileProperty_ClientDataFormat, sizeof c, &c);
    }
    // Reads frames into room bytes; the bytes read.
    std::vector<uint8_t> Read(uint32_t frames, uint32_t room, uint32_t* got = nullptr)
    {
        // The 16 extra bytes hold a marker value that shows any write beyond the room.
        std::vector<uint8_t> bytes(room + 16, 0xEE);
        AudioBufferList list;
        list.mNumberBuffers = 1;
        list.mBuffers[0].mNumberChannels = 1;
        list.mBuffers[0].mDataByteSize = room;
        list.mBuffers[0].mData = bytes.data();
        // Goes in as the frames wanted and comes out as the frames read.
        uint32_t n = frames;
        EXPECT_EQ(ExtAudioFileRead(file, &n, &list), 0);
        if (got)
            *got = n;
        // Nothing past the room is touched.
        for (size_t i = room; i < bytes.size(); i++)
            EXPECT_EQ(bytes[i], 0xEE) << i;
        // The read also sets the buffer's byte size to what it filled: 10 frames of 2 bytes leave
        // 20 there, even if the room was 21.
        EXPECT_EQ(list.mBuffers[0].mDataByteSize, n * frameBytes);
        bytes.resize(list.mBuffers[0].mDataByteSize);
        return bytes;
    }

    ExtAudioFileRef file = nullptr;
    OSStatus status = -1;
    uint32_t frameBytes = 0;
};

// Samples are given at the full 32-bit scale whatever the file's format, so 1 << 16 becomes 1 in a
// 16-bit file. False means the file could not be opened, written in full or closed.
bool WriteInts(const std::string& path, int format, int rate, int channels, const std::vector<int>& samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    // Samples are interleaved, so 2000 of them in stereo are 1000 frames.
    const sf_count_t frames = (sf_count_t)samples.size() / channels;
    const bool ok = sf_writef_int(f, samples.data(), frames) == frames;
    // sf_close stands first in the condition so that the file is closed even after a short write.
    return sf_close(f) == 0 && ok;
}

// A WAV file whose format chunk names the tag (and, for 0xFFFE, the sub-format's first two bytes).
std::string WaveOfTag(uint16_t tag, uint16_t subFormat)
{
    // These fields make the plain 16-byte format chunk. The extensible form adds a length of 22,
    // which counts the bytes after it: 2 + 4 + 2 + 14.
    std::string fmt = Le16(tag) + Le16(2) + Le32(44100) + Le32(16000) + Le16(1) + Le16(0);
    if (tag == 0xFFFE)
        fmt += Le16(22) + Le16(16) + Le32(3) + Le16(subFormat) + std::string(14, '\x01');
    std::string data = ChunkLe("fmt ", fmt) + ChunkLe("data", Mp3SilentFrames(Mp3FrameFields(), 20));
    // The RIFF size leaves out its own 8 bytes of header but counts the 4 letters of WAVE.
    return "RIFF" + Le32((uint32_t)(4 + data.size())) + "WAVE" + data;
}

} // namespace

TEST(ExtAudioFileRead, MpegAudioIsRefusedBeforeLibsndfileSeesIt)
{
    // The same frames are used bare, behind two ID3v2 tags in a row, and inside WAV files, so the
    // refusal cannot rest on the file's name or its first bytes alone.
    const std::string frames = Mp3SilentFrames(Mp3FrameFields(), 40);
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"plain.mp3", frames},
        {"tagged.mp3", Id3v2Tag(300) + Id3v2Tag(20) + frames},
        {"mpeg3.wav", WaveOfTag(0x55, 0)},
        {"mpeg.wav", WaveOfTag(0x50, 0)},
        {"extensible.wav", WaveOfTag(0xFFFE, 0x55)},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        WriteWholeFile(Path(f.name), f.bytes);
        Reader r(Path(f.name));
        // The refusal has an error code of its own, which tells MPEG audio apart from a file that
        // is no audio, and it leaves no open file behind.
        EXPECT_EQ(r.status, kExtAudioFileError_MPEGNotDecoded);
        EXPECT_EQ(r.file, nullptr);
    }
    // Not audio at all, missing, and no path.
    WriteWholeFile(Path("text.txt"), "plain text, not audio");
    // The temporary Reader lasts until the end of the statement and would dispose of the file if
    // it had opened.
    EXPECT_EQ(Reader(Path("text.txt")).status, kAudioFileUnsupportedFileTypeError);
    EXPECT_EQ(Reader(Path("missing.wav")).status, kAudioFileFileNotFoundError);
    ExtAudioFileRef none = nullptr;
    EXPECT_EQ(ExtAudioFileOpenURL(nullptr, &none), kAudio_ParamError);
    // An extensible WAV of PCM opens.
    ASSERT_TRUE(WriteInts(Path("pcm8.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 8, std::vector<int>(80, 1 << 16)));
    EXPECT_EQ(Reader(Path("pcm8.wav")).status, 0);
}

TEST(ExtAudioFileRead, StoredFormatLengthAndBitRate)
{
    const struct {
        const char* name;
        int format;
        int channels;
        // The flags are sums of the Core Audio bits: float 1, big-endian 2, signed integer 4,
        // packed 8. So 12 is signed and packed, and 14 is the same in big-endian order. The bit
        // rate is rate times channels times stored bits, 8000 * 2 * 16 for 16-bit stereo. For
        // mu-law the bits per channel are 0, yet its rate counts the 8 bits stored.
        uint32_t id, flags, bits, bitRate;
    } cases[] = {
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, kAudioFormatLinearPCM, 8, 8, 8000 * 8},
        {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kAudioFormatLinearPCM, 12, 16, 8000 * 32},
        {"s16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, kAudioFormatLinearPCM, 14, 16, 8000 * 32},
        {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, kAudioFormatLinearPCM, 12, 24, 8000 * 24},
        {"f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kAudioFormatLinearPCM, 9, 32, 8000 * 32},
        {"f64.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, kAudioFormatLinearPCM, 9, 64, 8000 * 64},
        {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, kAudioFormatULaw, 0, 0, 8000 * 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scaled by the channels, so every file has 1000 frames.
        ASSERT_TRUE(WriteInts(Path(c.name), c.format, 8000, c.channels, std::vector<int>(1000 * c.channels, 1 << 24)));
        Reader r(Path(c.name));
        ASSERT_EQ(r.status, 0);
        const AudioStreamBasicDescription d = r.Stored();
        EXPECT_EQ(d.mSampleRate, 8000);
        EXPECT_EQ(d.mChannelsPerFrame, (uint32_t)c.channels);
        EXPECT_EQ(d.mFormatID, c.id);
        EXPECT_EQ(d.mFormatFlags, c.flags);
        EXPECT_EQ(d.mBitsPerChannel, c.bits);
        int64_t frames = 0;
        uint32_t size = sizeof frames;
        EXPECT_EQ(ExtAudioFileGetProperty(r.file, kExtAudioFileProperty_FileLengthFrames, &size, &frames), 0);
        EXPECT_EQ(frames, 1000);
        // The bit rate is a property of the underlying audio file, so its handle is fetched from
        // the reader first.
        AudioFileID audioFile = nullptr;
        size = sizeof audioFile;
        ASSERT_EQ(ExtAudioFileGetProperty(r.file, kExtAudioFileProperty_AudioFile, &size, &audioFile), 0);
        uint32_t bitRate = 0;
        size = sizeof bitRate;
        EXPECT_EQ(AudioFileGetProperty(audioFile, kAudioFilePropertyBitRate, &size, &bitRate), 0);
        EXPECT_EQ(bitRate, c.bitRate);
        // Too little room for a property is refused.
        size = 4;
        EXPECT_NE(ExtAudioFileGetProperty(r.file, kExtAudioFileProperty_FileLengthFrames, &size, &frames), 0);
    }
}

// Client formats: linear PCM of the file's rate and channels, interleaved, in any integer width,
// byte order and sign, or 32-bit floats; every other is refused. Reads pack the samples so.
TEST(ExtAudioFileRead, ClientFormatsAndTheirPacking)
{
    // In 24 bits these samples are stored as 0x123456 and -1.
    ASSERT_TRUE(WriteInts(Path("pack.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 8000, 1, {0x12345600, -0x100}));
    const struct {
        uint32_t flags, bits;
        // Narrower widths drop the low bytes, so 16 bits keep 0x1234. Wider ones add a zero byte
        // at the low end, so -1 becomes FF FF FF 00 in big-endian order. Unsigned 8-bit is shifted
        // by 0x80: 0x12 gives 0x92, and 0xFF gives 0x7F.
        std::vector<uint8_t> bytes;
    } packs[] = {
        {kAudioFormatFlagIsPacked, 8, {0x92, 0x7F}},
        {kAudioFormatFlagIsPacked | kAudioFormatFlagIsSignedInteger, 8, {0x12, 0xFF}},
        {kAudioFormatFlagIsPacked | kAudioFormatFlagIsSignedInteger, 16, {0x34, 0x12, 0xFF, 0xFF}},
        {kAudioFormatFlagIsPacked | kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian, 16,
         {0x12, 0x34, 0xFF, 0xFF}},
        {kAudioFormatFlagIsPacked | kAudioFormatFlagIsSignedInteger, 24, {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF}},
        {kAudioFormatFlagIsPacked | kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian, 32,
         {0x12, 0x34, 0x56, 0x00, 0xFF, 0xFF, 0xFF, 0x00}},
    };
    for (const auto& p : packs) {
        SCOPED_TRACE(testing::Message() << p.flags << " " << p.bits);
        // A new reader for each format, so that every read starts at the first frame.
        Reader r(Path("pack.wav"));
        ASSERT_EQ(r.SetClient(p.flags, p.bits), 0);
        EXPECT_EQ(r.Read(2, 2 * p.bits / 8), p.bytes);
    }
    Reader r(Path("pack.wav"));
    const uint32_t signedPacked = kAudioFormatFlagIsPacked | kAudioFormatFlagIsSignedInteger;
    // Unsigned samples are accepted at 8 bits, as above, but not at 16.
    EXPECT_EQ(r.SetClient(kAudioFormatFlagIsPacked, 16), kExtAudioFileError_InvalidDataFormat);
    EXPECT_EQ(r.SetClient(signedPacked | kAudioFormatFlagIsNonInterleaved, 16), kExtAudioFileError_InvalidDataFormat);
    EXPECT_EQ(r.SetClient(kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked, 64),
              kExtAudioFileError_InvalidDataFormat);
    // Twelve bits do not fill whole bytes.
    EXPECT_EQ(r.SetClient(signedPacked, 12), kExtAudioFileError_InvalidDataFormat);
    AudioStreamBasicDescription c = r.Stored();
    // The file is mono, and a client format may not change the number of channels.
    c.mChannelsPerFrame = 2;
    EXPECT_EQ(ExtAudioFileSetProperty(r.file, kExtAudioFileProperty_ClientDataFormat, sizeof c, &c),
              kExtAudioFileError_InvalidDataFormat);
    // Without a client format nothing is read.
    uint32_t n = 1;
    uint8_t b[8];
    AudioBufferList list{1, {{1, sizeof b, b}}};
    EXPECT_NE(ExtAudioFileRead(r.file, &n, &list), 0);
    // A reader is not written.
    EXPECT_NE(ExtAudioFileWrite(r.file, 1, &list), 0);
}

// A read takes no more frames than the room holds; seeks go anywhere from 0 on, past the end too.
TEST(ExtAudioFileRead, ReadsStayInTheirRoomAndSeeksFollow)
{
    std::vector<int> samples;
    // Each sample stores its own index in the 16-bit file, so the bytes read tell which frame they
    // came from.
    for (int i = 0; i < 1000; i++)
        samples.push_back(i << 16);
    ASSERT_TRUE(WriteInts(Path("count.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, samples));
    Reader r(Path("count.wav"));
    ASSERT_EQ(r.SetClient(kAudioFormatFlagIsPacked | kAudioFormatFlagIsSignedInteger, 16), 0);
    uint32_t got = 0;
    // Asks for 100 frames with room for ten and a half. Only whole frames are delivered, so the
    // odd byte stays untouched.
    std::vector<uint8_t> bytes = r.Read(100, 21, &got);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(bytes.size(), 20u);
    int64_t at = -1;
    EXPECT_EQ(ExtAudioFileTell(r.file, &at), 0);
    // The position counts the frames delivered, not the 100 asked for.
    EXPECT_EQ(at, 10);
    EXPECT_EQ(ExtAudioFileSeek(r.file, 995), 0);
    bytes = r.Read(100, 200, &got);
    // Frames 995 to 999 are left, fewer than were asked for and fewer than fit.
    EXPECT_EQ(got, 5u);
    // The client format is little-endian, so the low byte comes first: 995 & 0xFF is 227.
    EXPECT_EQ(bytes[0], 995 & 0xFF);
    // At the end a read still succeeds and reports zero frames, which is how the end is
    // recognised.
    EXPECT_EQ(r.Read(100, 200, &got).size(), 0u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(ExtAudioFileSeek(r.file, 5000), 0);
    EXPECT_EQ(ExtAudioFileTell(r.file, &at), 0);
    EXPECT_EQ(at, 5000);
    // Reading from beyond the end behaves like reading at the end: no error and no frames.
    EXPECT_EQ(r.Read(10, 20, &got).size(), 0u);
    // A refused seek leaves the position where it was, here 5000.
    EXPECT_NE(ExtAudioFileSeek(r.file, -1), 0);
    EXPECT_EQ(ExtAudioFileTell(r.file, &at), 0);
    EXPECT_EQ(at, 5000);
    // After having been past the end, the reader can go back and deliver the right frame.
    EXPECT_EQ(ExtAudioFileSeek(r.file, 3), 0);
    bytes = r.Read(1, 2);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{3, 0}));
}
