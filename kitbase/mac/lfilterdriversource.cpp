/*
 * Turns the driver's packets into a sound source with a fixed rate and channel count. Opening
 * starts the shared reader listening, and each source is counted in and out of it. Read pulls a
 * packet through the source's own buffer and gives silence while the driver's format differs from
 * the source's.
 */
#include "kitbase/mac/lfilterdriversource.h"

#include <cstring>

LSoundSource LFilterDriverSource::OpenSource(int rate, unsigned char chans, LFilterDriver& reader)
{
    LDebug::Log("LFilterDriverSource::OpenSource", false);
    reader.Listen(LVAD_PIPE_NAME);
    return LSoundSource(new LFilterDriverSource(rate, chans, reader));
}

LFilterDriverSource::LFilterDriverSource(int rate, unsigned char chans, LFilterDriver& driver)
    : LSoundSourceBase(rate, chans, 0x200000), reader(driver), packet(new LUFAudioPacket)
{
    LDebug::Log("LFilterDriverSource::LFilterDriverSource", false);
    reader.AddSource();
}

LFilterDriverSource::~LFilterDriverSource()
{
    // A source reopened at a new format replaces this one: only the last source ends reception.
    reader.RemoveSource();
    delete packet;
}

void LFilterDriverSource::Read(sample_t* out, samplecount_t frames)
{
    if (frames <= 0)
        return;
    packet->sRequested = frames;
    reader.GetNextAudioPacket(packet);
    if (packet->uChannels != nChans || (samplerate_t)packet->uSampleRate != SampleRate) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s",
                                   (samplerate_t)packet->uSampleRate != SampleRate ? "Sample rate changed"
                                                                                    : "Number of channels changed");
        // The first mismatch only sets the error. If it stays set, the next 20 reads are counted,
        // and from the 22nd on each one logs that the change was not handled.
        if (reader.GetError() == LFDERROR_RATE_CHAN_CHANGE) {
            if (uFormatChangeCount > 19)
                LDebug::Log("You did not handle a rate or channel change in the filter source", true);
            else
                uFormatChangeCount++;
        }
        reader.SetError(LFDERROR_RATE_CHAN_CHANGE);
        ClearAudioBuffer(out, frames, nChans);
        return;
    }
    uFormatChangeCount = 0;
    // Samples are scaled by 16, so 32767 becomes 524272.
    const samplecount_t n = frames * nChans;
    for (samplecount_t i = 0; i < n; i++)
        out[i] = (sample_t)packet->data[i] * 16;
    position += frames;
}
