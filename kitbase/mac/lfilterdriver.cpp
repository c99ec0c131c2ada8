/*
 * Receives typed frames from a driver over a named pipe and keeps their 16-bit audio in a ring,
 * from which packets are read. NewConnection serves one connection at a time: ReadConnection
 * collects bytes in inBuffer, ParseHeld splits them into frames, and WriteAudio fills the ring.
 * While a pump is attached, its thread reads during its own waits and the listener steps in only
 * when the pump is late. loConnection guards the connection and the parser's state, lock guards
 * the ring with its format and the driver's counts; where both are held, loConnection is taken
 * first.
 */
#include "kitbase/mac/lfilterdriver.h"

#include "platform/corefoundation/clock.h"

#include <endian.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

// The value is scaled linearly to an amplitude and then taken to decibels, so 0 gives about
// 4.47e-07 and -127 dB, and 65535 gives about 2238721 and 127 dB. The middle is far from linear:
// 32768 gives 121 dB. The small addend keeps the logarithm away from zero.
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

namespace {

// Waits end in real time whatever clock the library reads.
int64_t SystemMonotonicNs()
{
    return (int64_t)cf::MonotonicNanoseconds();
}

// A wait of ns as poll's milliseconds, rounded up so it never ends before its time.
utimems_t WaitMs(int64_t ns)
{
    return ns <= 0 ? 0 : utimems_t((ns + 999999) / 1000000);
}

} // namespace

LFilterDriver::LFilterDriver()
    : ring(kRingSamples), scratch(new int16_t[kScratchSamples]), dropped(new int16_t[kScratchSamples]),
      inBuffer(new uint8_t[kInBytes])
{
    LDebug::Log("LFilterDriver::LFilterDriver", false);
}

LFilterDriver::~LFilterDriver()
{
    LDebug::Log("LFilterDriver::~LFilterDriver", false);
    // The thread must be gone before the buffers are: it parses out of inBuffer and copies through
    // scratch and dropped.
    StopThreadNow();
    delete[] scratch;
    delete[] dropped;
    delete[] inBuffer;
}

void LFilterDriver::Listen(const char* name)
{
    if (IsActive())
        return;
    StopThreadNow();
    LNamedPipeRef::MakeFilePath(szFilePath, name, nullptr);
    LThread::Start(LTHREAD_PRIORITY_NORMAL);
}

// Blocks the caller until ParseHeld has taken in a format frame or kFormatWaitMs has passed. A
// timeout does not stop the listener, so a driver that comes later can still connect.
bool LFilterDriver::Connect(const char* name)
{
    LDebug::Log("LFilterDriver::Connect connecting to ", name, false);
    if (IsActive()) {
        LDebug::Log("LFilterDriver::Connect already connected", false);
        return true;
    }
    // Reset comes before Listen: a signal left from an earlier connection would end the wait below
    // before this driver had sent a format.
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
    // fetch_sub gives the count before the subtraction, so 1 means that this was the last source.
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

// Without the lock: the ring's positions are atomics, and the count is what they held at one
// moment, as any count of a ring others fill and empty is.
samplecount_t LFilterDriver::GetSamplesReadAvailable() const NO_THREAD_SAFETY_ANALYSIS
{
    // The ring counts single samples and the result is in frames: 1000 samples held in stereo are
    // 500 frames. A channel count of 0 gives 0 instead of a division by zero.
    uint8_t channels = GetChannels();
    return channels ? (samplecount_t)(ring.GetItemsReadAvailable() / channels) : 0;
}

// Fills the packet without waiting and returns the count asked for, even when the ring held less.
// With 600 samples held, a request for 480 stereo frames that fits the packet reads 600 and sets
// the other 360 to zero. With a channel count of 0 nothing is read.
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

void LFilterDriver::WriteAudio(const int16_t* samples, size_t take)
{
    const size_t channels = audioChannels;
    size_t lose = 0;
    {
        LLockObjectScope hold(lock);
        size_t free = ring.GetItemsWriteAvailable();
        // With 3 places free, 8 samples to write and 2 channels, 5 places are missing and lose is
        // rounded up to 6. Dropping just 5 would leave the ring starting on a second channel and
        // swap the two for the reader.
        if (free < take) {
            // A full ring never holds the driver up: the oldest samples make room, in whole
            // frames.
            lose = (take - free + channels - 1) / channels * channels;
            // This thread acts as the ring's reader here, which works because GetNextAudioPacket
            // and SetFormat read the ring under the same lock. The samples are copied out just to
            // move the read position.
            ring.Read(dropped, lose);
            uSamplesLost.fetch_add(lose, std::memory_order_relaxed);
        }
        ring.Write(samples, take);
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

void LFilterDriver::CheckSequence(uint16_t sequence, bool first)
{
    // The subtraction is cut to 16 bits, so it holds across the wrap: with 65535 expected and 2
    // received it gives 3, for the missing 65535, 0 and 1. The next expectation starts from the
    // received number, so one gap is counted once.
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

// Finds jumps in the stream's time by comparing a frame's start with the end of the last timed
// frame. The length comes from the rate: 480 frames at 48000 are 10,000,000 ns. A frame without a
// time leaves lastEndNs alone, and so does NewConnection, so a pause between two connections can
// count as a break.
void LFilterDriver::TimeAudioFrame(size_t frames)
{
    const uint64_t start = framePlayedNs;
    framePlayedNs = 0;
    const uint32_t rate = GetSampleRate();
    if (start == 0 || rate == 0)
        return;
    const uint64_t length = uint64_t(frames) * 1000000000u / rate;
    if (lastEndNs != 0 && start > lastEndNs + uint64_t(kBreakNs)) {
        const uint64_t gap = start - lastEndNs;
        uStreamBreakNs.fetch_add(gap, std::memory_order_relaxed);
        uStreamBreaks.fetch_add(1, std::memory_order_acq_rel);
        LDebug::Log("LFilterDriver::NewConnection the stream's time jumped by ms: ", (unsigned)(gap / 1000000), false);
        // One still settling is as good as it gets.
        if (bBreakSettling)
            uStreamBreaksSettled.fetch_add(1, std::memory_order_acq_rel);
        // The first frame gives only an estimate of the break, which later timed frames correct
        // until kBreakSettleNs of audio has followed. If the stream ended at 100 ms and resumes at
        // 350, the gap counts as 250. After 10 ms of audio a frame at 357 puts the break's end at
        // 347 and the gap at 247, so the total drops by 3.
        bBreakSettling = true;
        breakFromNs = lastEndNs;
        breakCountedNs = gap;
        breakSinceNs = 0;
    } else if (bBreakSettling) {
        // Where this frame's time puts the end of the break.
        const uint64_t end = start > breakSinceNs ? start - breakSinceNs : 0;
        const uint64_t gap = end > breakFromNs ? end - breakFromNs : 0;
        // Unsigned arithmetic wraps back to the right total.
        uStreamBreakNs.fetch_add(gap - breakCountedNs, std::memory_order_relaxed);
        breakCountedNs = gap;
    }
    if (bBreakSettling) {
        breakSinceNs += length;
        if (breakSinceNs >= uint64_t(kBreakSettleNs)) {
            bBreakSettling = false;
            uStreamBreaksSettled.fetch_add(1, std::memory_order_acq_rel);
            LDebug::Log("LFilterDriver::NewConnection the stream's time had jumped by ms: ",
                        (unsigned)(breakCountedNs / 1000000), false);
        }
    }
    lastEndNs = start + length;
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

// Called with loConnection held, on the listener's thread or the pump's, and the receiver is
// called under that lock too. A null text means that the caller has logged the reason already.
void LFilterDriver::EndConnection(const char* text, bool error)
{
    if (text)
        LDebug::Log(text, error);
    // The exchange takes the number out of connectionFd before it is closed, so the other thread
    // cannot load a descriptor that is gone, and a second call finds -1 and closes nothing.
    const int fd = connectionFd.exchange(-1);
    if (fd != -1)
        close(fd);
    bServing.store(false, std::memory_order_release);
    uConnectionsEnded.fetch_add(1, std::memory_order_acq_rel);
    // The listener may be asleep in its poll while the pump's thread ends the connection; this
    // wakes it to see the -1 and return.
    soListenerWake.Signal();
    if (!IsToStop())
        if (LFilterDriverNotify* receiver = pNotify.load(std::memory_order_acquire))
            receiver->fdntfConnectionEnded();
}

// Chooses the line from the stage where the bytes ran out. An end between frames or within a
// header is not logged as an error; one inside a payload or audio is.
void LFilterDriver::EndConnectionUnread()
{
    // The same lines as a receive of the frame's part that never came whole.
    LDebug::Log("ProcessRecvBytes(LNamedPipeRef) recv CLOSED or FAILED!", false);
    if (stage == ParseStage::kAudio)
        return EndConnection("LFilterDriver::NewConnection failed when reading audio data", true);
    if (stage == ParseStage::kHeader)
        return EndConnection("LFilterDriver::NewConnection failed to receive data from the pipe.", false);
    switch (frameHeader.uType) {
    case LVADFRAMETYPE_INITIALIZE: return EndConnection("LFilterDriver::NewConnection failed reading init", true);
    case LVADFRAMETYPE_AUDIOFORMAT: return EndConnection("LFilterDriver::NewConnection failed reading format", true);
    case LVADFRAMETYPE_DATAPATH:
        return EndConnection("LFilterDriver::NewConnection failed reading the data path counts", true);
    case LVADFRAMETYPE_AUDIOTIME:
        return EndConnection("LFilterDriver::NewConnection failed reading the audio frame's time", true);
    case LVADFRAMETYPE_VOLUMECHANGE:
        return EndConnection("LFilterDriver::NewConnection failed reading volume change", true);
    default: return EndConnection("LFilterDriver::NewConnection failed reading mute change", true);
    }
}

bool LFilterDriver::ReadConnection(int& audioFrames)
{
    const int fd = connectionFd.load();
    if (fd == -1)
        return false;
    for (;;) {
        // What is held moves to the front: a chunk and a header always fit behind it.
        if (inHead > 0) {
            memmove(inBuffer, inBuffer + inHead, inTail - inHead);
            inTail -= inHead;
            inHead = 0;
        }
        // With a room of 0, recv would return 0 and be taken for the end of the connection, so
        // inBuffer must be larger than the longest piece that ParseHeld can leave waiting.
        const size_t room = kInBytes - inTail;
        ssize_t got = recv(fd, inBuffer + inTail, room, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (got <= 0) {
            EndConnectionUnread();
            return false;
        }
        inTail += (size_t)got;
        if (!ParseHeld(audioFrames))
            return false;
        // Less than there was room for: the socket is empty for now, and poll says when it is not.
        if ((size_t)got < room)
            return true;
    }
}

// Resumes where the last bytes ran out: stage, frameHeader and the audio counters carry the
// position from call to call. True means that more bytes are needed and the incomplete piece is
// still in inBuffer; false means that EndConnection has run. A header leads to kPayload or kAudio,
// and both lead back to kHeader.
bool LFilterDriver::ParseHeld(int& audioFrames)
{
    // Lengths are checked at the header, before any payload is waited for. The payload stage
    // relies on this: it copies by the size of its structs without looking at the length again.
    auto wrongLength = [&](const char* text) REQUIRES(loConnection) {
        LDebug::Log(text, (unsigned)frameHeader.uFrameLength, true);
        EndConnection(nullptr, false);
        return false;
    };
    for (;;) {
        const size_t held = inTail - inHead;
        switch (stage) {
        case ParseStage::kHeader: {
            if (held < sizeof frameHeader)
                return true;
            memcpy(&frameHeader, inBuffer + inHead, sizeof frameHeader);
            inHead += sizeof frameHeader;
            const uint32_t length = frameHeader.uFrameLength;
            switch (frameHeader.uType) {
            case LVADFRAMETYPE_INITIALIZE:
                LDebug::Log("LFilterDriver::NewConnection LVADFRAMETYPE_INITIALIZE", false);
                if (length != LVADFRAME_INITIALIZE_LENGTH)
                    return wrongLength(
                        "LFilterDriver::NewConnection hdr.uType is LVADFRAMETYPE_INITIALIZE, but uFrameLength is: ");
                stage = ParseStage::kPayload;
                break;
            case LVADFRAMETYPE_AUDIOFORMAT:
                LDebug::Log("LFilterDriver::NewConnection LVADFRAMETYPE_AUDIOFORMAT", false);
                if (length != LVADFRAME_AUDIOFORMAT_LENGTH)
                    return wrongLength(
                        "LFilterDriver::NewConnection hdr.uType is LVADFRAMETYPE_AUDIOFORMAT, but uFrameLength is: ");
                stage = ParseStage::kPayload;
                break;
            case LVADFRAMETYPE_AUDIODATA: {
                if (length > kMaxAudioFrameBytes)
                    return wrongLength("LFilterDriver::NewConnection audio frame too long, uFrameLength is: ");
                CheckSequence(frameHeader.uSequence, !bSequenceSeen);
                bSequenceSeen = true;
                // The time sent right before it is this frame's.
                framePlayedNs = nextPlayedNs;
                // Cleared so that a frame sent without a time does not inherit this one's; 0 means
                // that no time is known.
                nextPlayedNs = 0;
                audioChannels = GetChannels() ? GetChannels() : 1;
                // Only whole frames reach the ring: a frame cut short would swap the channels of
                // every later one.
                audioKeep = size_t(length / 2) / audioChannels * audioChannels;
                // A stereo frame of 10 bytes holds 5 samples, so audioKeep is 4 and the last
                // sample is left out.
                if (audioKeep != length / 2)
                    LDebug::Log("LFilterDriver::NewConnection audio frame not of whole sample frames, samples left out: ",
                                (unsigned)(length / 2 - audioKeep), true);
                audioRemaining = length;
                stage = ParseStage::kAudio;
                break;
            }
            case LVADFRAMETYPE_AUDIOTIME:
                if (length != LVADFRAME_AUDIOTIME_LENGTH)
                    return wrongLength(
                        "LFilterDriver::NewConnection hdr.uType is LVADFRAMETYPE_AUDIOTIME, but uFrameLength is: ");
                stage = ParseStage::kPayload;
                break;
            case LVADFRAMETYPE_DATAPATH:
                if (length != LVADFRAME_DATAPATH_LENGTH)
                    return wrongLength(
                        "LFilterDriver::NewConnection hdr.uType is LVADFRAMETYPE_DATAPATH, but uFrameLength is: ");
                stage = ParseStage::kPayload;
                break;
            case LVADFRAMETYPE_VOLUMECHANGE:
                LDebug::Log("LFilterDriver::NewConnection LVADFRAMETYPE_VOLUMECHANGE", false);
                if (length != LVADFRAME_VOLUMECHANGE_LENGTH)
                    return wrongLength(
                        "LFilterDriver::NewConnection hdr.uType is LVADFRAMETYPE_VOLUMECHANGE, but uFrameLength is: ");
                stage = ParseStage::kPayload;
                break;
            case LVADFRAMETYPE_MUTECHANGE:
                LDebug::Log("LFilterDriver::NewConnection LVADFRAMETYPE_MUTECHANGE", false);
                if (length != LVADFRAME_MUTECHANGE_LENGTH)
                    return wrongLength(
                        "LFilterDriver::NewConnection hdr.uType is LVADFRAMETYPE_MUTECHANGE, but uFrameLength is ");
                stage = ParseStage::kPayload;
                break;
            default: break; // a later frame type: no payload is read
            }
            break;
        }
        case ParseStage::kPayload: {
            // The pointer stays good after inHead moves on, since the bytes are shifted only in
            // ReadConnection. Values are copied out with memcpy because a payload can start at any
            // offset, aligned or not.
            const uint8_t* payload = inBuffer + inHead;
            if (held < frameHeader.uFrameLength)
                return true;
            inHead += frameHeader.uFrameLength;
            stage = ParseStage::kHeader;
            switch (frameHeader.uType) {
            case LVADFRAMETYPE_AUDIOFORMAT: {
                LVADAUDIOFORMAT format;
                memcpy(&format, payload, sizeof format);
                uint32_t rate = format.uSampleRate;
                uint8_t channels = format.uChannels;
                // Values out of range are replaced and not refused: 0 channels become 1 and 6
                // become 2. The signal is still given, so a waiting Connect returns.
                if (rate < kMinSampleRate || rate > kMaxSampleRate) {
                    LDebug::Log("LFilterDriver::NewConnection got a funny samplerate: ", (unsigned)rate, true);
                    rate = 44100;
                }
                if (channels == 0 || channels > 2) {
                    LDebug::Log("LFilterDriver::NewConnection got a funny number of channels: ", (unsigned)channels,
                                true);
                    channels = channels == 0 ? 1 : 2;
                }
                SetFormat(rate, channels);
                soFormatReceived.Signal();
                break;
            }
            case LVADFRAMETYPE_AUDIOTIME: {
                uint64_t time;
                memcpy(&time, payload, sizeof time);
                nextPlayedNs = le64toh(time);
                break;
            }
            case LVADFRAMETYPE_DATAPATH: {
                LVADDATAPATH counts;
                memcpy(&counts, payload, sizeof counts);
                LLockObjectScope hold(lock);
                driverCounts = counts;
                break;
            }
            case LVADFRAMETYPE_VOLUMECHANGE: {
                uint32_t volume;
                memcpy(&volume, payload, sizeof volume);
                if (LFilterDriverNotify* receiver = pNotify.load(std::memory_order_acquire))
                    receiver->fdntfVolumeChanged(LFilterDriverVolumeToDB(volume));
                break;
            }
            case LVADFRAMETYPE_MUTECHANGE:
                if (LFilterDriverNotify* receiver = pNotify.load(std::memory_order_acquire))
                    receiver->fdntfMuteChanged(payload[0] != 0);
                break;
            default: break; // the initialisation: read and left alone
            }
            break;
        }
        case ParseStage::kAudio: {
            // Reached with 0 left when the frame is complete, or with 1 left after an odd length:
            // 7 bytes give 3 samples and a remainder of 1.
            if (audioRemaining < 2) {
                stage = ParseStage::kHeader;
                if (audioRemaining != 0) {
                    // An odd length leaves half a sample: the stream can no longer be trusted.
                    LDebug::Log("LFilterDriver::NewConnection audio frame of odd length: ",
                                (unsigned)frameHeader.uFrameLength, true);
                    EndConnection(nullptr, false);
                    return false;
                }
                audioFrames++;
                TimeAudioFrame(size_t(frameHeader.uFrameLength / 2) / audioChannels);
                break;
            }
            // A chunk is taken when it is all there, as one receive of it would take it.
            const size_t chunk = std::min<size_t>(audioChannels * LS_MAXAUDBUF, audioRemaining / 2);
            if (held < chunk * 2)
                return true;
            memcpy(scratch, inBuffer + inHead, chunk * 2);
            inHead += chunk * 2;
            audioRemaining -= (uint32_t)chunk * 2;
            const size_t take = std::min(chunk, audioKeep);
            audioKeep -= take;
            if (take > 0)
                WriteAudio(scratch, take);
            break;
        }
        }
    }
}

void LFilterDriver::AttachPump()
{
    // Stored before bPumped, so a listener that sees the pump attached measures its lateness from
    // now and not from an older time. The signal then makes the listener leave its poll of the
    // socket.
    pumpLeftNs.store(SystemMonotonicNs());
    bPumped.store(true);
    soListenerWake.Signal();
}

void LFilterDriver::DetachPump()
{
    bPumped.store(false);
    soListenerWake.Signal();
}

// Gives the time until the listener may read in the pump's place; 0 or less means now. A pump
// inside its wait is not late. Outside it has kPumpLateNs from when it left: if that were 20 ms, a
// pump that left at 100 ms would give 5 ms at 115 and -5 ms at 125.
int64_t LFilterDriver::PumpLateInNs(int64_t now) const
{
    if (bPumpWaiting.load())
        return std::max<int64_t>(pumpDeadlineNs.load() - now, 0) + kPumpLateNs;
    return pumpLeftNs.load() + kPumpLateNs - now;
}

// Reads the connection on the calling thread while waiting for deadlineNs. True means that at
// least one whole audio frame came in; the deadline, a stop, the wake signal or a failed poll give
// false. wake is not reset here.
bool LFilterDriver::Pump(LThread& waiter, int64_t deadlineNs, LSignalObjectRef wake)
{
    pumpDeadlineNs.store(deadlineNs);
    bPumpWaiting.store(true);
    bool audio = false;
    for (;;) {
        const int fd = connectionFd.load();
        struct pollfd records[4] = {{waiter.soStop.filedes[0], POLLIN, 0},
                                    {wake.filedes[0], POLLIN, 0},
                                    {soPumpWake.filedes[0], POLLIN, 0},
                                    {fd, POLLIN, 0}};
        const int ready = LSignalObjectPoll(records, fd != -1 ? 4 : 3, WaitMs(deadlineNs - SystemMonotonicNs()));
        if (ready <= 0 || (records[0].revents | records[1].revents))
            break;
        if (records[2].revents)
            soPumpWake.Reset(); // a new connection: polled from the next round on
        if (fd != -1 && records[3].revents) {
            int frames = 0;
            LLockObjectScope hold(loConnection);
            // The listener may have ended this connection between the poll and the lock, so the
            // number is compared again before it is read from.
            if (connectionFd.load() == fd)
                ReadConnection(frames);
            if (frames > 0) {
                audio = true;
                break;
            }
        }
    }
    // The time goes in before the flag drops: in the other order the listener could see the pump
    // as not waiting and judge it by the end of its previous wait.
    pumpLeftNs.store(SystemMonotonicNs());
    bPumpWaiting.store(false);
    return audio;
}

void LFilterDriver::NewConnection(LServerPipe& pipe)
{
    LDebug::Log("LFilterDriver::NewConnection", false);
    {
        LLockObjectScope hold(loConnection);
        // Sequence numbers are the driver's: a new connection may be a new driver.
        bSequenceSeen = false;
        nextPlayedNs = framePlayedNs = 0;
        stage = ParseStage::kHeader;
        inHead = inTail = 0;
        bServing.store(true, std::memory_order_release);
        connectionFd.store(pipe.fd);
        // From here on EndConnection closes the descriptor; left in the pipe as well, it would
        // have two owners.
        pipe.fd = -1;
    }
    // A pump already waiting has polled without this socket; the signal makes it build its list
    // again.
    soPumpWake.Signal();
    for (;;) {
        if (IsToStop()) {
            LLockObjectScope hold(loConnection);
            if (connectionFd.load() != -1)
                EndConnection("LFilterDriver::NewConnection stopped, returning.", false);
            return;
        }
        const int fd = connectionFd.load();
        if (fd == -1)
            return; // ended while the pump read it
        utimems_t waitMs = LINFINITE;
        bool readIt = true;
        if (bPumped.load()) {
            // The engine's thread reads in its waits; the listener only looks whether it is held up.
            const int64_t late = PumpLateInNs(SystemMonotonicNs());
            readIt = late <= 0;
            // The listener covers for a late pump for at most kPumpLateNs before it looks at the
            // pump's state again. Otherwise it sleeps until the pump would become late, with the
            // socket left out of the poll.
            waitMs = readIt ? WaitMs(kPumpLateNs) : WaitMs(late);
        }
        struct pollfd records[3] = {{soStop.filedes[0], POLLIN, 0}, {soListenerWake.filedes[0], POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = LSignalObjectPoll(records, readIt ? 3 : 2, waitMs);
        if (ready < 0) {
            LLockObjectScope hold(loConnection);
            if (connectionFd.load() != -1)
                EndConnection("LFilterDriver::NewConnection failed to receive data from the pipe.", false);
            return;
        }
        if (records[1].revents)
            soListenerWake.Reset();
        if (readIt && records[2].revents) {
            int frames = 0;
            LLockObjectScope hold(loConnection);
            if (connectionFd.load() == fd)
                ReadConnection(frames);
        }
    }
}
