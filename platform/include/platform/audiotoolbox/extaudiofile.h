#pragma once
// The extended audio file service as the class library calls it. Writing: create a file of a
// file type and stored format, set the client format in which frames are handed over, write,
// dispose. Reading: open a file, ask its stored format and length, set the client format in which
// frames are wanted (linear PCM of the file's rate and channels, interleaved, in any integer width,
// byte order and sign, or 32-bit floats), read, seek, tell, dispose.
// Backed by libsndfile. Results are status codes: 0 for success, otherwise a non-zero code.
//
// MPEG audio (MP3 files and WAV files of MP3 data) is refused with kExtAudioFileError_MPEGNotDecoded
// before libsndfile sees it: libsndfile would decode it through libmpg123, which the program does
// not use. The program reads those files with its own decoder.

#include <cstdint>

#include "platform/corefoundation/url.h"

typedef int32_t OSStatus;

constexpr uint32_t LFourCC(const char (&s)[5])
{
    return (uint32_t)(uint8_t)s[0] << 24 | (uint32_t)(uint8_t)s[1] << 16 | (uint32_t)(uint8_t)s[2] << 8 |
           (uint32_t)(uint8_t)s[3];
}

enum : uint32_t {
    kAudioFileWAVEType = LFourCC("WAVE"),
    kAudioFormatLinearPCM = LFourCC("lpcm"),
    kAudioFormatALaw = LFourCC("alaw"),
    kAudioFormatULaw = LFourCC("ulaw"),
    kAudioFormatAppleLossless = LFourCC("alac"),
    kAudioFormatMPEG4AAC = LFourCC("aac "),
    kAudioFormatMPEG4AAC_HE = LFourCC("aach"),
    kAudioFormatMPEG4AAC_LD = LFourCC("aacp"),
    // IMA ADPCM as WAV files store it (format tag 17).
    kAudioFormatDVIIntelIMA = 0x6D730011,
    kAudioFormatMicrosoftGSM = 0x6D730031,
    kAudioFormatMPEGLayer3 = LFourCC(".mp3"),

    kAudioFormatFlagIsFloat = 1,
    kAudioFormatFlagIsBigEndian = 2,
    kAudioFormatFlagIsSignedInteger = 4,
    kAudioFormatFlagIsPacked = 8,
    kAudioFormatFlagIsNonInterleaved = 32,

    kExtAudioFileProperty_ClientDataFormat = LFourCC("cfmt"),
    kExtAudioFileProperty_FileDataFormat = LFourCC("ffmt"),
    kExtAudioFileProperty_FileLengthFrames = LFourCC("#frm"),
    kExtAudioFileProperty_AudioFile = LFourCC("afil"),
    kAudioFilePropertyBitRate = LFourCC("brat"),
    kExtAudioFileProperty_AudioConverter = LFourCC("acnv"),
    kAudioCodecPropertyBitRateControlMode = LFourCC("acbf"),
    kAudioCodecPropertySoundQualityForVBR = LFourCC("vbrq"),
    kAudioConverterEncodeBitRate = LFourCC("brat"),
    kAudioConverterApplicableEncodeBitRates = LFourCC("brta"),

    kAudioFileFlags_EraseFile = 1,
};

// Status codes of this layer.
enum : OSStatus {
    kExtAudioFileError_InvalidProperty = -66561,
    kExtAudioFileError_InvalidDataFormat = -66566,
    kAudioFileUnsupportedDataFormatError = 0x666D743F, // 'fmt?'
    kAudioFilePermissionsError = -54,
    kAudioFileWriteError = -36,
    kAudioConverterErr_PropertyNotSupported = 0x70726F70, // 'prop'
    kAudio_ParamError = -50,
    kAudioFileFileNotFoundError = -43,
    kAudioFileReadError = -39,
    kAudioFileUnsupportedFileTypeError = 0x7479703F, // 'typ?'
    kAudioFileInvalidFileError = 0x6474613F,         // 'dta?'
    kAudioFileInvalidPacketOffsetError = -66680,
    kExtAudioFileError_MPEGNotDecoded = 0x6D70673F, // 'mpg?'
};

struct AudioStreamBasicDescription {
    double mSampleRate;
    uint32_t mFormatID;
    uint32_t mFormatFlags;
    uint32_t mBytesPerPacket;
    uint32_t mFramesPerPacket;
    uint32_t mBytesPerFrame;
    uint32_t mChannelsPerFrame;
    uint32_t mBitsPerChannel;
    uint32_t mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40, "the client description is 40 bytes");

struct AudioBuffer {
    uint32_t mNumberChannels;
    uint32_t mDataByteSize;
    void* mData;
};
struct AudioBufferList {
    uint32_t mNumberBuffers;
    AudioBuffer mBuffers[1]; // as many as mNumberBuffers
};

struct OpaqueExtAudioFile;
typedef OpaqueExtAudioFile* ExtAudioFileRef;
struct OpaqueAudioConverter;
typedef OpaqueAudioConverter* AudioConverterRef;
struct OpaqueAudioFileID;
typedef OpaqueAudioFileID* AudioFileID;

// path: the file's path (the service's file URL).
OSStatus ExtAudioFileCreateWithURL(const char* path, uint32_t fileType, const AudioStreamBasicDescription* stored,
                                   const void* channelLayout, uint32_t flags, ExtAudioFileRef* outFile);
OSStatus ExtAudioFileSetProperty(ExtAudioFileRef file, uint32_t property, uint32_t size, const void* data);
OSStatus ExtAudioFileGetProperty(ExtAudioFileRef file, uint32_t property, uint32_t* size, void* data);
OSStatus ExtAudioFileWrite(ExtAudioFileRef file, uint32_t frames, const AudioBufferList* data);
OSStatus ExtAudioFileDispose(ExtAudioFileRef file);

// Opens a file for reading; *outFile is null on failure.
OSStatus ExtAudioFileOpenURL(cf::URLRef url, ExtAudioFileRef* outFile);
// Up to *ioFrames frames in the client format into the one interleaved buffer of data (never more
// than its mDataByteSize holds); *ioFrames and the buffer's mDataByteSize become what was read,
// 0 at the end.
OSStatus ExtAudioFileRead(ExtAudioFileRef file, uint32_t* ioFrames, AudioBufferList* data);
// Moves to a frame; a frame past the end is taken (reads there give nothing).
OSStatus ExtAudioFileSeek(ExtAudioFileRef file, int64_t frame);
OSStatus ExtAudioFileTell(ExtAudioFileRef file, int64_t* frame);
// The file of an opened reader (property "afil"): its bit rate ("brat", 4 bytes, bits per second).
OSStatus AudioFileGetProperty(AudioFileID file, uint32_t property, uint32_t* size, void* data);

OSStatus AudioConverterSetProperty(AudioConverterRef converter, uint32_t property, uint32_t size, const void* data);
OSStatus AudioConverterGetPropertyInfo(AudioConverterRef converter, uint32_t property, uint32_t* size, bool* writable);
OSStatus AudioConverterGetProperty(AudioConverterRef converter, uint32_t property, uint32_t* size, void* data);
