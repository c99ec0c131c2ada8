/*
 * Checks how a format record becomes an output file. The record is filled by SetWavInfo or field
 * by field, then goes to OpenSink, which gives a sink, or to FillASBD, which gives a stream
 * description. Failure is read from the sink's Error() and not from an exception or a null result.
 * The last test writes a file and reads it back with libsndfile, an independent reader.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstring>
#include <string>
#include <vector>

#include "kitbase/mac/audiotoolboxfile.h"
#include "support/scratchfiles.h"

namespace {

TEST(AudioToolBoxFile, RateIsRaisedTo8000AndBadRecordsGiveErrorSinks)
{
    for (int32_t rate : {0, 7999}) {
        LAudioToolBoxFileFormatInfo info;
        info.SetWavInfo(rate, 1, 16, 1);
        std::string path = ScratchPath("atb-rate.wav");
        LSoundSink sink = LAudioToolBoxFile::OpenSink(path.c_str(), info);
        EXPECT_EQ(info.iSampleRate, 8000);
        EXPECT_FALSE(sink.Error());
        EXPECT_EQ(sink.GetSampleRate(), 8000);
    }
    LAudioToolBoxFileFormatInfo info;
    info.SetWavInfo(44100, 2, 16, 2);
    // Format tag 2 leaves FormatID at 0, and opening with such a record gives an error sink.
    EXPECT_EQ(info.FormatID, 0u);
    EXPECT_TRUE(LAudioToolBoxFile::OpenSink(ScratchPath("atb-bad.wav").c_str(), info).Error());
    LAudioToolBoxFileFormatInfo ok;
    ok.SetWavInfo(44100, 2, 16, 1);
    LSoundSink none = LAudioToolBoxFile::OpenSink("", ok);
    EXPECT_TRUE(none.Error());
    // The error sink for an empty path keeps the requested 44100 Hz but reports one channel,
    // although two were asked for.
    EXPECT_EQ(none.GetSampleRate(), 44100);
    EXPECT_EQ(none.GetChannels(), 1);
}

TEST(AudioToolBoxFile, FillsTheStoredDescriptions)
{
    struct Case {
        uint32_t format;
        uint8_t depth;
        bool isFloat, bigEndian;
        int channels;
        // PCM flags add up: float 1, big-endian 2, signed integer 4, packed 8, so 12 is signed and
        // packed, and 14 adds big-endian. Apple Lossless 24-bit integer input has flag 3; its
        // 8-bit and float cases expect 0.
        uint32_t flags, bytesPerFrame, framesPerPacket;
    } cases[] = {
        {kAudioFormatLinearPCM, 16, false, false, 2, 12, 4, 1}, {kAudioFormatLinearPCM, 16, false, true, 2, 14, 4, 1},
        {kAudioFormatLinearPCM, 32, true, false, 1, 9, 4, 1},   {kAudioFormatAppleLossless, 24, false, false, 2, 3, 0, 0},
        {kAudioFormatAppleLossless, 8, false, false, 2, 0, 0, 0}, {kAudioFormatAppleLossless, 24, true, false, 2, 0, 0, 0},
        {kAudioFormatMPEG4AAC, 16, false, false, 2, 0, 0, 1024},  {kAudioFormatMPEG4AAC_HE, 16, false, false, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        LAudioToolBoxFileFormatInfo info;
        info.iSampleRate = 44100;
        info.uChanCount = (uint8_t)c.channels;
        info.uBitDepth = c.depth;
        info.bFloat = c.isFloat;
        info.bBigEndian = c.bigEndian;
        info.FileType = kAudioFileWAVEType;
        info.FormatID = c.format;
        AudioStreamBasicDescription d;
        info.FillASBD(d);
        EXPECT_EQ(d.mFormatFlags, c.flags) << c.format << " " << (int)c.depth;
        EXPECT_EQ(d.mBytesPerFrame, c.bytesPerFrame);
        EXPECT_EQ(d.mFramesPerPacket, c.framesPerPacket);
    }
}

TEST(AudioToolBoxFile, BitRateWishWithoutRanges)
{
    EXPECT_EQ(LSoundSinkAudioToolBoxFile::GetSupportedBitRate(nullptr, 128, 2), 128000u);
    // 65 falls to 64000, and one channel gets 64000 where two get 128000.
    EXPECT_EQ(LSoundSinkAudioToolBoxFile::GetSupportedBitRate(nullptr, 65, 2), 64000u);
    EXPECT_EQ(LSoundSinkAudioToolBoxFile::GetSupportedBitRate(nullptr, 128, 1), 64000u);
}

// Samples reach the service shifted to the full 32-bit scale.
TEST(AudioToolBoxFile, WritesFullScaleThroughLibsndfile)
{
    std::string path = ScratchPath("atb-32.wav");
    {
        LAudioToolBoxFileFormatInfo info;
        info.SetWavInfo(44100, 2, 32, 1);
        LSoundSink sink = LAudioToolBoxFile::OpenSink(path.c_str(), info);
        sample_t s[6] = {0x7FFF0, -0x7FFF0, 0, 16, -16, 12345};
        // A write of zero frames must add nothing; the file holds 3 frames afterwards.
        sink.Write(s, 0);
        sink.Write(s, 3);
        EXPECT_FALSE(sink.Error());
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.frames, 3);
    int got[6];
    sf_read_int(f, got, 6);
    sf_close(f);
    // 0x7FFF0 shifted by 12 bits is 0x7FFF0000.
    EXPECT_EQ(got[0], 0x7FFF0 << 12);
    EXPECT_EQ(got[1], -(0x7FFF0 << 12));
    EXPECT_EQ(got[5], 12345 << 12);
}

} // namespace
