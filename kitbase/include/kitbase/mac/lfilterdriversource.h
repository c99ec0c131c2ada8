#pragma once
// The stream reader's audio as a streaming sound source: 16-bit samples to sample_t, and a change
// of the stream's format reported to the capture engine through the reader's error (the read
// that meets it gives silence).

#include "kitbase/mac/lfilterdriver.h"
#include "kitbase/snd/lsoundsource.h"

class LFilterDriverSource : public LSoundSourceBase {
public:
    // Also (re)starts the reader's listener when it is not running, so reopening the source after
    // a format change keeps the stream coming.
    static LSoundSource OpenSource(int rate, unsigned char chans, LFilterDriver& reader);

    LFilterDriverSource(int rate, unsigned char chans, LFilterDriver& reader);
    // Stops the reader's listener when this is the reader's last source: closing the capture
    // source ends the reception, reopening it at a new format does not.
    ~LFilterDriverSource() override;

    void Read(sample_t* out, samplecount_t frames) override;
    sampleposition_t GetPositionSample() const override { return position; }
    sampleposition_t GetEndSample() const override { return position + reader.GetSamplesReadAvailable(); }
    bool IsStreaming() const override { return true; }

private:
    LFilterDriver& reader;
    sampleposition_t position = 0;
    uint16_t uFormatChangeCount = 0;
    // One packet for every read, made once: the engine's thread reads every pass.
    LUFAudioPacket* packet;
};
