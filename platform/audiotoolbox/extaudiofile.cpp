// The extended audio file service over libsndfile: the stored description picks libsndfile's
// major and sub format; frames arrive in the client format (32-bit signed integers, one buffer
// per channel) and are interleaved for libsndfile. There is no AAC encoder behind it, so the
// converter properties answer "not supported".

#include "platform/audiotoolbox/extaudiofile.h"

#include <sndfile.h>

#include <cstring>
#include <vector>

struct OpaqueExtAudioFile {
    SNDFILE* file = nullptr;
    AudioStreamBasicDescription stored{};
    AudioStreamBasicDescription client{};
    bool hasClient = false;
    std::vector<int32_t> interleaved;
};

namespace {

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

} // namespace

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

OSStatus ExtAudioFileSetProperty(ExtAudioFileRef file, uint32_t property, uint32_t size, const void* data)
{
    if (!file || property != kExtAudioFileProperty_ClientDataFormat || size != sizeof(AudioStreamBasicDescription))
        return kExtAudioFileError_InvalidProperty;
    AudioStreamBasicDescription c;
    memcpy(&c, data, sizeof c);
    // The one client format this layer converts from.
    const uint32_t wanted = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    if (c.mFormatID != kAudioFormatLinearPCM || c.mFormatFlags != wanted || c.mBitsPerChannel != 32 ||
        c.mChannelsPerFrame != file->stored.mChannelsPerFrame || c.mSampleRate != file->stored.mSampleRate)
        return kExtAudioFileError_InvalidDataFormat;
    file->client = c;
    file->hasClient = true;
    return 0;
}

OSStatus ExtAudioFileGetProperty(ExtAudioFileRef file, uint32_t property, uint32_t* size, void* data)
{
    if (!file || property != kExtAudioFileProperty_AudioConverter || !size || *size < sizeof(AudioConverterRef))
        return kExtAudioFileError_InvalidProperty;
    // The file converts itself; its converter has no settable properties here.
    AudioConverterRef converter = (AudioConverterRef)file;
    memcpy(data, &converter, sizeof converter);
    *size = sizeof converter;
    return 0;
}

OSStatus ExtAudioFileWrite(ExtAudioFileRef file, uint32_t frames, const AudioBufferList* data)
{
    if (!file || !file->hasClient || !data)
        return kExtAudioFileError_InvalidDataFormat;
    uint32_t channels = file->client.mChannelsPerFrame;
    if (data->mNumberBuffers != channels)
        return kExtAudioFileError_InvalidDataFormat;
    for (uint32_t c = 0; c < channels; c++)
        if (data->mBuffers[c].mDataByteSize < frames * 4u)
            return kExtAudioFileError_InvalidDataFormat;
    if (frames == 0)
        return 0;
    file->interleaved.resize((size_t)frames * channels);
    for (uint32_t c = 0; c < channels; c++) {
        const int32_t* in = (const int32_t*)data->mBuffers[c].mData;
        for (uint32_t i = 0; i < frames; i++)
            file->interleaved[(size_t)i * channels + c] = in[i];
    }
    sf_count_t written = sf_writef_int(file->file, file->interleaved.data(), frames);
    return written == (sf_count_t)frames ? 0 : kAudioFileWriteError;
}

OSStatus ExtAudioFileDispose(ExtAudioFileRef file)
{
    if (!file)
        return kExtAudioFileError_InvalidProperty;
    int rc = sf_close(file->file);
    delete file;
    return rc == 0 ? 0 : kAudioFileWriteError;
}

OSStatus AudioConverterSetProperty(AudioConverterRef, uint32_t, uint32_t, const void*)
{
    return kAudioConverterErr_PropertyNotSupported;
}

OSStatus AudioConverterGetPropertyInfo(AudioConverterRef, uint32_t, uint32_t* size, bool*)
{
    if (size)
        *size = 0;
    return kAudioConverterErr_PropertyNotSupported;
}

OSStatus AudioConverterGetProperty(AudioConverterRef, uint32_t, uint32_t*, void*)
{
    return kAudioConverterErr_PropertyNotSupported;
}
