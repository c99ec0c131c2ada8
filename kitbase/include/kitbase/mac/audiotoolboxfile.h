#pragma once
// A sound sink that writes an audio file through the system's extended audio file service, for
// stored formats the program does not encode itself. Samples are handed over as 32-bit signed
// integers, one buffer per channel; the service converts them into the file's stored format.

#include "kitbase/snd/lsoundsink.h"
#include "platform/audiotoolbox/extaudiofile.h"

class LAudioToolBoxFileFormatInfo {
public:
    LAudioToolBoxFileFormatInfo();

    int32_t iSampleRate;
    uint8_t uChanCount;
    uint8_t uBitDepth;
    bool bFloat;
    bool bBigEndian;
    uint32_t FileType;
    uint32_t FormatID;
    uint32_t uBitRate;    // kb/s counted for a pair of channels
    uint32_t uVBRQuality;
    uint32_t uBitRateControlMode; // 3: variable

    bool IsBitDepthValid() const { return uBitDepth == 8 || uBitDepth == 16 || uBitDepth == 24 || uBitDepth == 32; }
    // The mandatory fields, each checked when read.
    int32_t GetSampleRate() const;
    uint8_t GetChanCount() const;
    uint8_t GetBitDepth() const;
    uint32_t GetFileType() const;
    uint32_t GetFormatID() const;

    void FillASBD(AudioStreamBasicDescription& asbd) const;
    void SetWavInfo(samplerate_t sampleRate, chancount_t channels, uint8_t _uBitDepth, uint32_t tag);
};

class LSoundSinkAudioToolBoxFile : public LSoundSinkBase {
public:
    // path: the file (the service's file URL).
    LSoundSinkAudioToolBoxFile(const char* path, const LAudioToolBoxFileFormatInfo& info);
    ~LSoundSinkAudioToolBoxFile() override;

    void Write(const sample_t* buffer, samplecount_t frames) override;

    void ConfigConverterVariablePacket(const LAudioToolBoxFileFormatInfo& info);
    static uint32_t GetSupportedBitRate(AudioConverterRef converter, uint32_t bitRate, chancount_t channels);

private:
    ExtAudioFileRef File = nullptr;
    AudioBufferList* pBufferList = nullptr;
};

class LAudioToolBoxFile {
public:
    // Never a null handle; the record's rate is raised to 8000 when below.
    static LSoundSink OpenSink(const char* path, LAudioToolBoxFileFormatInfo& info);
};
