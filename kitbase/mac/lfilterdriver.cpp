#include "kitbase/mac/lfilterdriver.h"

#include <cmath>
#include <cstdio>
#include <cstring>

LdB<signed char> LFilterDriverVolumeToDB(uint32_t v)
{
    double x = (v / 65535.0) * 2238721.1385678914 + 4.466835921509635e-07;
    if (x <= 0)
        return LdB<signed char>(-127);
    double d = 20.0 * std::log10(x);
    int32_t rounded = (int32_t)(d < 0 ? std::ceil(d - 0.5) : std::floor(d + 0.5));
    if (rounded >= 128)
        rounded = 127;
    if (rounded <= -127)
        rounded = -127;
    return LdB<signed char>((signed char)rounded);
}

LFilterDriver::LFilterDriver()
    : ring(kRingSamples), scratch(new int16_t[kScratchSamples]), dropped(new int16_t[kScratchSamples])
{
    LDebug::Log("LFilterDriver::LFilterDriver", false);
}

LFilterDriver::~LFilterDriver()
{
    LDebug::Log("LFilterDriver::~LFilterDriver", false);
    StopThreadNow();
    delete[] scratch;
    delete[] dropped;
}

void LFilterDriver::Listen(const char* name)
{
    if (IsActive())
        return;
    StopThreadNow();
    LNamedPipeRef::MakeFilePath(szFilePath, name, nullptr);
    LThread::Start(LTHREAD_PRIORITY_NORMAL);
}

bool LFilterDriver::Connect(const char* name)
{
    LDebug::Log("LFilterDriver::Connect connecting to ", name, false);
    if (IsActive()) {
        LDebug::Log("LFilterDriver::Connect already connected", false);
        return true;
    }
    soFormatReceived.Reset();
    Listen(name);
    if (soFormatReceived.WaitSignal(kFormatWaitMs))
        return IsActive();
    LDebug::Log("LFilterDriver::Connect timed out waiting for a connection from the driver.", true);
    return false;
}

void LFilterDriver::AddSource()
{
    nSources.fetch_add(1);
}

void LFilterDriver::RemoveSource()
{
    if (nSources.fetch_sub(1) == 1) {
        LDebug::Log("LPipeListener::Stop", false);
        StopThreadNow();
    }
}

LVADDATAPATH LFilterDriver::GetDriverCounts()
{
    LLockObjectScope hold(lock);
    return driverCounts;
}

samplecount_t LFilterDriver::GetSamplesReadAvailable() const
{
    uint8_t channels = GetChannels();
    return channels ? (samplecount_t)(ring.GetItemsReadAvailable() / channels) : 0;
}

samplecount_t LFilterDriver::GetNextAudioPacket(LUFAudioPacket* packet)
{
    const size_t room = sizeof packet->data / sizeof packet->data[0];
    bool tooMany = false;
    {
        LLockObjectScope hold(lock);
        packet->uSampleRate = GetSampleRate();
        packet->uChannels = GetChannels();
        packet->uBitsPerSample = 16;
        packet->iFormat = 1;
        size_t samples = packet->sRequested > 0 ? (size_t)packet->sRequested * packet->uChannels : 0;
        if (samples > room) {
            tooMany = true;
            samples = room;
        }
        size_t got = ring.Read(packet->data, samples);
        // Asked for more than was there (a caller's mistake): the rest is silence, never stale data.
        memset(packet->data + got, 0, (samples - got) * sizeof packet->data[0]);
    }
    if (tooMany)
        LDEBUGPF("%lld frames do not fit a packet", (long long)packet->sRequested);
    return packet->sRequested;
}

bool LFilterDriver::ReceiveExact(LNamedPipeRef pipe, void* buffer, size_t n)
{
    return ProcessRecvBytes(*this, pipe, buffer, n, kReceiveSliceMs) == LPROCESS_COMPLETE;
}

bool LFilterDriver::ReceiveAudio(LNamedPipeRef pipe, uint32_t length)
{
    const size_t channels = GetChannels() ? GetChannels() : 1;
    // Only whole frames reach the ring: a frame cut short would swap the channels of every
    // later one.
    size_t keep = size_t(length / 2) / channels * channels;
    if (keep != length / 2)
        LDebug::Log("LFilterDriver::NewConnection audio frame not of whole sample frames, samples left out: ",
                    (unsigned)(length / 2 - keep), true);
    uint32_t remaining = length;
    while (!IsToStop() && remaining >= 2) {
        const size_t chunk = std::min<size_t>(channels * LS_MAXAUDBUF, remaining / 2);
        // The bytes first: the lock is never held while the socket is waited on.
        if (!ReceiveExact(pipe, scratch, chunk * 2)) {
            LDebug::Log("LFilterDriver::NewConnection failed when reading audio data", true);
            return false;
        }
        remaining -= (uint32_t)chunk * 2;
        const size_t take = std::min(chunk, keep);
        keep -= take;
        if (take == 0)
            continue;
        size_t lose = 0;
        {
            LLockObjectScope hold(lock);
            size_t free = ring.GetItemsWriteAvailable();
            if (free < take) {
                // A full ring never holds the driver up: the oldest samples make room, in whole
                // frames.
                lose = (take - free + channels - 1) / channels * channels;
                ring.Read(dropped, lose);
                uSamplesLost.fetch_add(lose, std::memory_order_relaxed);
            }
            ring.Write(scratch, take);
            uSamplesReceived.fetch_add(take, std::memory_order_release);
        }
        if (lose > 0) {
            char line[160];
            snprintf(line, sizeof line,
                     "LFilterDriver::NewConnection no space available for writing to the buffer, so reading samples "
                     "from it. Samples lost: %zu",
                     lose);
            LDebug::Log(line, true);
        }
    }
    if (IsToStop())
        return true;
    if (remaining != 0) {
        // An odd length leaves half a sample: the stream can no longer be trusted.
        LDebug::Log("LFilterDriver::NewConnection audio frame of odd length: ", (unsigned)length, true);
        return false;
    }
    return true;
}

void LFilterDriver::CheckSequence(uint16_t sequence, bool first)
{
    if (!first && sequence != uExpectedSequence) {
        const uint16_t missing = uint16_t(sequence - uExpectedSequence);
        uSequenceGaps.fetch_add(1, std::memory_order_relaxed);
        uFramesMissing.fetch_add(missing, std::memory_order_relaxed);
        char line[160];
        snprintf(line, sizeof line, "LFilterDriver::NewConnection audio frames missing before sequence number %u: %u",
                 (unsigned)sequence, (unsigned)missing);
        LDebug::Log(line, true);
    }
    uExpectedSequence = uint16_t(sequence + 1);
}

void LFilterDriver::SetFormat(uint32_t rate, uint8_t channels)
{
    // Under the lock, so a packet never pairs one format with the other's samples; what the ring
    // holds of the old format goes, or it would be read as the new one.
    size_t held = 0;
    {
        LLockObjectScope hold(lock);
        if (rate != GetSampleRate() || channels != GetChannels()) {
            held = ring.GetItemsReadAvailable();
            if (held > 0) {
                ring.Read(dropped, held);
                uSamplesLost.fetch_add(held, std::memory_order_relaxed);
            }
        }
        uChannels.store(channels, std::memory_order_release);
        uSampleRate.store(rate, std::memory_order_release);
    }
    if (held > 0)
        LDebug::Log("LFilterDriver::NewConnection format changed, samples of the old format dropped: ", (unsigned)held,
                    true);
}

void LFilterDriver::NewConnection(LServerPipe& pipe)
{
    LDebug::Log("LFilterDriver::NewConnection", false);
    LNamedPipeRef connection(pipe.fd);
    bServing.store(true, std::memory_order_release);
    auto closeWith = [&](const char* text, bool error) {
        if (text)
            LDebug::Log(text, error);
        connection.Close();
        pipe.fd = -1;
        bServing.store(false, std::memory_order_release);
        uConnectionsEnded.fetch_add(1, std::memory_order_acq_rel);
        if (!IsToStop())
            if (LFilterDriverNotify* receiver = pNotify.load(std::memory_order_acquire))
                receiver->fdntfConnectionEnded();
    };
    auto wrongLength = [&](const char* text, uint32_t length) {
        LDebug::Log(text, (unsigned)length, true);
        closeWith(nullptr, false);
    };
    // Sequence numbers are the driver's: a new connection may be a new driver.
    bSequenceSeen = false;
    for (;;) {
        if (IsToStop())
            return closeWith("LFilterDriver::NewConnection stopped, returning.", false);
        LVADFRAMEHEADER header;
        if (!ReceiveExact(connection, &header, sizeof header))
            return closeWith("LFilterDriver::NewConnection failed to receive data from the pipe.", false);
        switch (header.uType) {
        case LVADFRAMETYPE_INITIALIZE: {
            LDebug::Log("LFilterDriver::NewConnection LVADFRAMETYPE_INITIALIZE", false);
            if (header.uFrameLength != LVADFRAME_INITIALIZE_LENGTH)
                return wrongLength("LFilterDriver::NewConnection hdr.uType is LVADFRAMETYPE_INITIALIZE, but uFrameLength is: ",
                                   header.uFrameLength);
            uint8_t init[LVADFRAME_INITIALIZE_LENGTH];
            if (!ReceiveExact(connection, init, sizeof init))
                return closeWith("LFilterDriver::NewConnection failed reading init", true);
            break;
        }
        case LVADFRAMETYPE_AUDIOFORMAT: {
            LDebug::Log("LFilterDriver::NewConnection LVADFRAMETYPE_AUDIOFORMAT", false);
            if (header.uFrameLength != LVADFRAME_AUDIOFORMAT_LENGTH)
                return wrongLength("LFilterDriver::NewConnection hdr.uType is LVADFRAMETYPE_AUDIOFORMAT, but uFrameLength is: ",
                                   header.uFrameLength);
            LVADAUDIOFORMAT format;
            if (!ReceiveExact(connection, &format, sizeof format))
                return closeWith("LFilterDriver::NewConnection failed reading format", true);
            uint32_t rate = format.uSampleRate;
            uint8_t channels = format.uChannels;
            if (rate < kMinSampleRate || rate > kMaxSampleRate) {
                LDebug::Log("LFilterDriver::NewConnection got a funny samplerate: ", (unsigned)rate, true);
                rate = 44100;
            }
            if (channels == 0 || channels > 2) {
                LDebug::Log("LFilterDriver::NewConnection got a funny number of channels: ", (unsigned)channels, true);
                channels = channels == 0 ? 1 : 2;
            }
            SetFormat(rate, channels);
            soFormatReceived.Signal();
            break;
        }
        case LVADFRAMETYPE_AUDIODATA:
            if (header.uFrameLength > kMaxAudioFrameBytes)
                return wrongLength("LFilterDriver::NewConnection audio frame too long, uFrameLength is: ",
                                   header.uFrameLength);
            CheckSequence(header.uSequence, !bSequenceSeen);
            bSequenceSeen = true;
            if (!ReceiveAudio(connection, header.uFrameLength))
                return closeWith(nullptr, false);
            break;
        case LVADFRAMETYPE_DATAPATH: {
            if (header.uFrameLength != LVADFRAME_DATAPATH_LENGTH)
                return wrongLength("LFilterDriver::NewConnection hdr.uType is LVADFRAMETYPE_DATAPATH, but uFrameLength is: ",
                                   header.uFrameLength);
            LVADDATAPATH counts;
            if (!ReceiveExact(connection, &counts, sizeof counts))
                return closeWith("LFilterDriver::NewConnection failed reading the data path counts", true);
            LLockObjectScope hold(lock);
            driverCounts = counts;
            break;
        }
        case LVADFRAMETYPE_VOLUMECHANGE: {
            LDebug::Log("LFilterDriver::NewConnection LVADFRAMETYPE_VOLUMECHANGE", false);
            if (header.uFrameLength != LVADFRAME_VOLUMECHANGE_LENGTH)
                return wrongLength("LFilterDriver::NewConnection hdr.uType is LVADFRAMETYPE_VOLUMECHANGE, but uFrameLength is: ",
                                   header.uFrameLength);
            uint32_t volume;
            if (!ReceiveExact(connection, &volume, sizeof volume))
                return closeWith("LFilterDriver::NewConnection failed reading volume change", true);
            if (LFilterDriverNotify* receiver = pNotify.load(std::memory_order_acquire))
                receiver->fdntfVolumeChanged(LFilterDriverVolumeToDB(volume));
            break;
        }
        case LVADFRAMETYPE_MUTECHANGE: {
            LDebug::Log("LFilterDriver::NewConnection LVADFRAMETYPE_MUTECHANGE", false);
            if (header.uFrameLength != LVADFRAME_MUTECHANGE_LENGTH)
                return wrongLength("LFilterDriver::NewConnection hdr.uType is LVADFRAMETYPE_MUTECHANGE, but uFrameLength is ",
                                   header.uFrameLength);
            uint8_t muted;
            if (!ReceiveExact(connection, &muted, 1))
                return closeWith("LFilterDriver::NewConnection failed reading mute change", true);
            if (LFilterDriverNotify* receiver = pNotify.load(std::memory_order_acquire))
                receiver->fdntfMuteChanged(muted != 0);
            break;
        }
        default: break; // a later frame type: no payload is read
        }
    }
}
