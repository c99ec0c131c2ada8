#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kitbase/mac/lfilterdriversource.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

namespace {

const char* kPipe = "KelvaroStreamTest";

// The driver's side: connects to the reader's socket and sends frames.
class Peer {
public:
    Peer()
    {
        Eventually([&] { return pipe._Open(kPipe, nullptr); });
    }
    ~Peer() { pipe.Close(); }
    bool IsOpen() const { return pipe.IsOpen(); }

    void Frame(uint16_t type, const void* payload, uint32_t length, uint32_t declared, uint16_t sequence = 0)
    {
        LVADFRAMEHEADER header = {type, sequence, declared};
        Send(&header, sizeof header);
        Send(payload, length);
    }
    void Frame(uint16_t type, const void* payload, uint32_t length) { Frame(type, payload, length, length); }
    void Init()
    {
        uint8_t init[8] = {2};
        Frame(LVADFRAMETYPE_INITIALIZE, init, 8);
    }
    void Format(uint32_t rate, uint8_t channels)
    {
        LVADAUDIOFORMAT f = {rate, channels, {0, 0, 0}};
        Frame(LVADFRAMETYPE_AUDIOFORMAT, &f, sizeof f);
    }
    void Audio(const std::vector<int16_t>& samples, uint16_t sequence = 0)
    {
        Frame(LVADFRAMETYPE_AUDIODATA, samples.data(), (uint32_t)(samples.size() * 2), (uint32_t)(samples.size() * 2),
              sequence);
    }
    void Send(const void* data, size_t n)
    {
        const char* p = (const char*)data;
        while (n > 0) {
            ssize_t sent = send(pipe.fd, p, n, MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
                usleep(1000);
                continue;
            }
            if (sent <= 0)
                return;
            p += sent;
            n -= (size_t)sent;
        }
    }
    // True once the reader has closed its end.
    bool ClosedByReader()
    {
        return Eventually([&] {
            char byte;
            ssize_t r = recv(pipe.fd, &byte, 1, MSG_DONTWAIT);
            return r == 0 || (r < 0 && errno != EAGAIN);
        });
    }

private:
    LNamedPipeRef pipe;
};

std::vector<int16_t> Ramp(size_t n, int16_t start = 0)
{
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (int16_t)(start + i);
    return v;
}

struct Receiver : LFilterDriverNotify {
    std::atomic<int> volume{1000};
    std::atomic<int> mutes{0};
    std::atomic<bool> muted{false};
    void fdntfVolumeChanged(LdB<signed char> v) override { volume = v.Get(); }
    void fdntfMuteChanged(bool m) override
    {
        muted = m;
        mutes++;
    }
};

// The thread that takes the reading over, as the capture engine's does: it pumps in waits of
// 20 ms while it is not held, and counts the waits that ended on audio.
class PumpThread : public LThread {
public:
    explicit PumpThread(LFilterDriver& r) : LThread("PumpThread"), reader(r) {}
    ~PumpThread() override { StopThreadNow(); }
    void ThreadFunction() override
    {
        reader.AttachPump();
        while (!IsToStop()) {
            if (held) {
                soStop.WaitSignal(5);
                continue;
            }
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (reader.Pump(*this, int64_t(now.tv_sec) * 1000000000 + now.tv_nsec + 20000000, LSignalObjectRef()))
                audio++;
        }
        reader.DetachPump();
    }
    LFilterDriver& reader;
    // Held: the thread does not pump, as an engine held up in its pass.
    std::atomic<bool> held{false};
    std::atomic<int> audio{0};
};

// Which thread read a volume frame.
struct ThreadReceiver : LFilterDriverNotify {
    std::atomic<pthread_t> volumeThread{0};
    std::atomic<int> volumes{0};
    void fdntfVolumeChanged(LdB<signed char>) override
    {
        volumeThread = pthread_self();
        volumes++;
    }
    void fdntfMuteChanged(bool) override {}
};

// A connected reader and peer, with the format already sent.
struct Stream {
    LFilterDriver reader;
    Peer* peer = nullptr;
    Stream(uint32_t rate = 44100, uint8_t channels = 2)
    {
        reader.Listen(kPipe);
        peer = new Peer;
        peer->Init();
        peer->Format(rate, channels);
        EXPECT_TRUE(reader.soFormatReceived.WaitSignal(20000));
    }
    ~Stream() { delete peer; }
    bool Holds(samplecount_t frames)
    {
        return Eventually([&] { return reader.GetSamplesReadAvailable() == frames; });
    }
};

} // namespace

TEST(FilterDriver, VolumeToDecibels)
{
    struct Case {
        uint32_t v;
        int db;
    } cases[] = {{0, -127}, {1, 31}, {10, 51}, {100, 71}, {1000, 91}, {10000, 111}, {32767, 121}, {65535, 127}, {0xFFFFFFFF, 127}};
    for (const Case& c : cases)
        EXPECT_EQ(LFilterDriverVolumeToDB(c.v).Get(), c.db) << c.v;
}

TEST(FilterDriver, ConnectWaitsForTheFormatFrame)
{
    LFilterDriver reader;
    TraceCapture trace;
    EXPECT_FALSE(reader.Connect(kPipe)); // nobody sends a format within 2000 ms
    EXPECT_TRUE(trace.Contains("LFilterDriver::Connect timed out waiting for a connection from the driver."));
    EXPECT_TRUE(reader.IsActive());
    EXPECT_TRUE(reader.Connect(kPipe)); // running: at once
    EXPECT_TRUE(trace.Contains("LFilterDriver::Connect already connected"));
}

TEST(FilterDriver, EveryFrameTypeAndFunnyFormats)
{
    Stream s(5000, 0);
    EXPECT_EQ(s.reader.GetSampleRate(), 44100u);
    EXPECT_EQ(s.reader.GetChannels(), 1);
    Receiver receiver;
    s.reader.SetNotify(&receiver);
    uint32_t volume = 0;
    s.peer->Frame(LVADFRAMETYPE_VOLUMECHANGE, &volume, 4);
    uint8_t mute = 7;
    s.peer->Frame(LVADFRAMETYPE_MUTECHANGE, &mute, 1);
    s.peer->Frame(7, nullptr, 0); // a later type: skipped
    s.peer->Audio(Ramp(100));
    EXPECT_TRUE(s.Holds(100));
    EXPECT_TRUE(Eventually([&] { return receiver.mutes == 1; }));
    EXPECT_EQ(receiver.volume, -127);
    EXPECT_TRUE(receiver.muted);

    s.peer->Format(96000, 9);
    EXPECT_TRUE(Eventually([&] { return s.reader.GetSampleRate() == 96000; }));
    EXPECT_EQ(s.reader.GetChannels(), 2);
}

TEST(FilterDriver, MalformedLengthsEndTheConnectionNotTheListener)
{
    struct Case {
        uint16_t type;
        uint32_t declared;
        const char* line;
    } cases[] = {
        {LVADFRAMETYPE_INITIALIZE, 7, "hdr.uType is LVADFRAMETYPE_INITIALIZE, but uFrameLength is: 7"},
        {LVADFRAMETYPE_AUDIOFORMAT, 9, "hdr.uType is LVADFRAMETYPE_AUDIOFORMAT, but uFrameLength is: 9"},
        {LVADFRAMETYPE_VOLUMECHANGE, 2, "hdr.uType is LVADFRAMETYPE_VOLUMECHANGE, but uFrameLength is: 2"},
        {LVADFRAMETYPE_MUTECHANGE, 0, "hdr.uType is LVADFRAMETYPE_MUTECHANGE, but uFrameLength is 0"},
        {LVADFRAMETYPE_DATAPATH, 15, "hdr.uType is LVADFRAMETYPE_DATAPATH, but uFrameLength is: 15"},
        {LVADFRAMETYPE_AUDIOTIME, 4, "hdr.uType is LVADFRAMETYPE_AUDIOTIME, but uFrameLength is: 4"},
        // Not waited for: the listener would be held until four gigabytes came.
        {LVADFRAMETYPE_AUDIODATA, 0xFFFFFFFF, "audio frame too long, uFrameLength is: 4294967295"},
        {LVADFRAMETYPE_AUDIODATA, (1 << 20) + 2, "audio frame too long, uFrameLength is: 1048578"},
    };
    LFilterDriver reader;
    reader.Listen(kPipe);
    for (const Case& c : cases) {
        TraceCapture trace;
        Peer peer;
        ASSERT_TRUE(peer.IsOpen());
        uint8_t junk[16] = {};
        peer.Frame(c.type, junk, c.declared < 16 ? c.declared : 16, c.declared);
        EXPECT_TRUE(peer.ClosedByReader()) << c.line;
        EXPECT_TRUE(trace.Contains(c.line)) << c.line;
    }
    // Still listening: the next peer is served.
    Peer next;
    next.Init();
    next.Format(48000, 2);
    EXPECT_TRUE(Eventually([&] { return reader.GetSampleRate() == 48000; }));
}

// Rates outside 8,000 to 384,000 Hz are taken as 44,100 Hz with a line; the ones at the edges stand.
TEST(FilterDriver, FormatRatesOutsideTheRangeAreTakenAs44100)
{
    struct Case {
        uint32_t announced, taken;
    } cases[] = {{7999, 44100}, {8000, 8000}, {384000, 384000}, {384001, 44100}, {4000000000u, 44100}, {0, 44100}};
    for (const Case& c : cases) {
        TraceCapture trace;
        Stream s(c.announced, 2);
        EXPECT_EQ(s.reader.GetSampleRate(), c.taken) << c.announced;
        EXPECT_EQ(trace.Contains("got a funny samplerate"), c.taken != c.announced) << c.announced;
    }
}

// A format change drops what the ring holds of the old format: an odd mono remainder never
// shifts the channels of the stereo frames after it.
TEST(FilterDriver, AFormatChangeFlushesTheRingSoChannelsStayInPlace)
{
    Stream s(44100, 1);
    s.peer->Audio({1, 2, 3});
    ASSERT_TRUE(s.Holds(3));
    TraceCapture trace;
    s.peer->Format(44100, 2);
    s.peer->Audio({100, -100, 200, -200});
    ASSERT_TRUE(Eventually([&] { return s.reader.GetChannels() == 2; }));
    ASSERT_TRUE(s.Holds(2));
    EXPECT_EQ(s.reader.GetSamplesLost(), 3u);
    EXPECT_TRUE(trace.Contains("format changed, samples of the old format dropped: 3"));
    LUFAudioPacket* packet = new LUFAudioPacket;
    packet->sRequested = 2;
    s.reader.GetNextAudioPacket(packet);
    EXPECT_EQ(packet->data[0], 100);
    EXPECT_EQ(packet->data[1], -100);
    EXPECT_EQ(packet->data[2], 200);
    delete packet;
    // The same format again (a driver reconnecting) keeps what is held.
    s.peer->Format(44100, 2);
    s.peer->Audio({7, -7});
    EXPECT_TRUE(s.Holds(1));
    EXPECT_EQ(s.reader.GetSamplesLost(), 3u);
}

// Stereo frames of 3 samples: the whole frame is kept, the half frame left out.
TEST(FilterDriver, AudioOfPartFramesKeepsTheWholeFramesOnly)
{
    Stream s;
    TraceCapture trace;
    s.peer->Audio({1, -1, 2});
    s.peer->Audio({3, -3});
    ASSERT_TRUE(s.Holds(2));
    EXPECT_TRUE(trace.Contains("audio frame not of whole sample frames, samples left out: 1"));
    LUFAudioPacket* packet = new LUFAudioPacket;
    packet->sRequested = 2;
    s.reader.GetNextAudioPacket(packet);
    EXPECT_EQ(packet->data[2], 3);
    EXPECT_EQ(packet->data[3], -3);
    delete packet;
}

// Breaks in the audio frames' sequence numbers are counted with the frames they left out; each
// connection starts its own sequence.
TEST(FilterDriver, SequenceGapsAreCountedAndTraced)
{
    LFilterDriver reader;
    reader.Listen(kPipe);
    {
        Peer first;
        first.Init();
        first.Format(44100, 2);
        TraceCapture trace;
        for (uint16_t sequence : {65534, 65535, 0, 3, 4})
            first.Audio(Ramp(2), sequence);
        EXPECT_TRUE(Eventually([&] { return reader.GetSamplesReadAvailable() == 5; }));
        EXPECT_EQ(reader.GetSequenceGaps(), 1u);
        EXPECT_EQ(reader.GetFramesMissing(), 2u);
        EXPECT_TRUE(trace.Contains("audio frames missing before sequence number 3: 2"));
    }
    Peer second;
    second.Init();
    second.Format(44100, 2);
    second.Audio(Ramp(2), 100);
    second.Audio(Ramp(2), 101);
    EXPECT_TRUE(Eventually([&] { return reader.GetSamplesReadAvailable() == 7; }));
    EXPECT_EQ(reader.GetSequenceGaps(), 1u);
}

TEST(FilterDriver, TheDriversDataPathCountsAreKept)
{
    Stream s;
    LVADDATAPATH counts = {12, 882, 5, 1};
    s.peer->Frame(LVADFRAMETYPE_DATAPATH, &counts, sizeof counts);
    s.peer->Audio(Ramp(2));
    ASSERT_TRUE(s.Holds(1));
    LVADDATAPATH kept = s.reader.GetDriverCounts();
    EXPECT_EQ(kept.uLateTicks, 12u);
    EXPECT_EQ(kept.uSilenceFrames, 882u);
    EXPECT_EQ(kept.uDroppedFrames, 5u);
    EXPECT_EQ(kept.uFailedSends, 1u);
}

// The driver says when each audio frame was played into the device: the time a stream leaves out
// (a driver killed and a new one connected) is the first new frame's time less the end of the
// last old one, whatever the frames' arrival. The ordinary unevenness of the times is no break.
TEST(FilterDriver, TheFramesTimesTellWhatTheStreamLeftOutAlsoAcrossConnections)
{
    constexpr uint64_t kMs = 1000000;
    constexpr uint64_t kStart = 5000 * kMs;
    auto timed = [](Peer& peer, uint64_t ns) {
        peer.Frame(LVADFRAMETYPE_AUDIOTIME, &ns, sizeof ns);
        peer.Audio(Ramp(882 * 2));
    };
    LFilterDriver reader;
    reader.Listen(kPipe);
    {
        Peer first;
        first.Init();
        first.Format(44100, 2);
        timed(first, kStart);
        timed(first, kStart + 20 * kMs);
        // 30 ms late: the server's unevenness, not a break.
        timed(first, kStart + 70 * kMs);
        // Without a time: not placed.
        first.Audio(Ramp(882 * 2));
        EXPECT_TRUE(Eventually([&] { return reader.GetSamplesReadAvailable() == 4 * 882; }));
        EXPECT_EQ(reader.GetStreamBreaks(), 0u);
    }
    Peer second;
    second.Init();
    second.Format(44100, 2);
    // The last timed frame ended at 90 ms; by the first new time 2.58 s are missing.
    timed(second, kStart + 2670 * kMs);
    EXPECT_TRUE(Eventually([&] { return reader.GetSamplesReadAvailable() == 5 * 882; }));
    EXPECT_EQ(reader.GetStreamBreaks(), 1u);
    EXPECT_EQ(reader.GetStreamBreakNs(), 2580 * kMs);
    EXPECT_EQ(reader.GetStreamBreaksSettled(), 0u);
    // The times that follow, once the server's timing has settled, put that first frame 30 ms
    // later: the break is 2.61 s, settled after a second of sound.
    for (uint64_t k = 1; k <= 50; k++)
        timed(second, kStart + (2700 + 20 * k) * kMs);
    EXPECT_TRUE(Eventually([&] { return reader.GetStreamBreaksSettled() == 1u; }));
    EXPECT_EQ(reader.GetStreamBreaks(), 1u);
    EXPECT_EQ(reader.GetStreamBreakNs(), 2610 * kMs);
}

TEST(FilterDriver, OddAudioLengthDeliversWholeSamplesThenCloses)
{
    Stream s;
    std::vector<int16_t> samples = Ramp(1764);
    TraceCapture trace;
    s.peer->Frame(LVADFRAMETYPE_AUDIODATA, samples.data(), 3527);
    EXPECT_TRUE(s.peer->ClosedByReader());
    EXPECT_EQ(s.reader.GetSamplesReadAvailable(), 881); // 1763 samples held
    EXPECT_TRUE(trace.Contains("audio frame of odd length"));
}

TEST(FilterDriver, AFullRingDropsTheOldestAndCountsThem)
{
    Stream s(44100, 2);
    const size_t capacity = LFilterDriver::kRingSamples;
    // Fill to 1212 samples short of full, then send 1764.
    std::vector<int16_t> big = Ramp(16384);
    size_t sent = 0;
    while (sent + big.size() <= capacity - 1212) {
        s.peer->Audio(big);
        sent += big.size();
    }
    s.peer->Audio(Ramp(capacity - 1212 - sent));
    ASSERT_TRUE(s.Holds((capacity - 1212) / 2));
    TraceCapture trace;
    s.peer->Audio(Ramp(1764, 1000));
    EXPECT_TRUE(s.Holds(capacity / 2));
    EXPECT_TRUE(Eventually([&] { return s.reader.GetSamplesLost() == 552; }));
    EXPECT_TRUE(trace.Contains("Samples lost: 552"));
    s.peer->Audio(Ramp(1764));
    EXPECT_TRUE(Eventually([&] { return s.reader.GetSamplesLost() == 552 + 1764; }));

    // The newest samples are the last ones sent, in order: read the ring out a packet at a time.
    LUFAudioPacket* packet = new LUFAudioPacket;
    size_t left = capacity;
    while (left > 65536) {
        packet->sRequested = 32768;
        s.reader.GetNextAudioPacket(packet);
        left -= 65536;
    }
    packet->sRequested = (samplecount_t)left / 2;
    s.reader.GetNextAudioPacket(packet);
    EXPECT_EQ(packet->data[left - 1], 1763);
    EXPECT_EQ(packet->data[left - 1764 - 1], 1000 + 1763);
    EXPECT_EQ(s.reader.GetSamplesReadAvailable(), 0);
    delete packet;
}

TEST(FilterDriver, ReconnectsAfterThePeerDrops)
{
    LFilterDriver reader;
    reader.Listen(kPipe);
    {
        Peer first;
        first.Init();
        first.Format(44100, 2);
        first.Audio(Ramp(882 * 2));
        EXPECT_TRUE(Eventually([&] { return reader.GetSamplesReadAvailable() == 882; }));
    }
    Peer second;
    second.Init();
    second.Format(44100, 2);
    second.Audio(Ramp(882 * 2));
    EXPECT_TRUE(Eventually([&] { return reader.GetSamplesReadAvailable() == 2 * 882; }));
}

TEST(FilterDriver, APeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    LFilterDriver reader;
    reader.Listen(kPipe);
    ASSERT_TRUE(Eventually([&] { return reader.IsActive(); }));
    Peer own; // makes sure the socket exists
    ASSERT_TRUE(own.IsOpen());
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        LNamedPipeRef pipe;
        if (!pipe._Open(kPipe, nullptr))
            _exit(0); // refused at the socket file
        LVADFRAMEHEADER header = {LVADFRAMETYPE_AUDIOFORMAT, 0, 8};
        LVADAUDIOFORMAT format = {48000, 2, {0, 0, 0}};
        send(pipe.fd, &header, 8, MSG_NOSIGNAL);
        send(pipe.fd, &format, 8, MSG_NOSIGNAL);
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3);
    usleep(100000);
    EXPECT_EQ(reader.GetSampleRate(), 44100u); // nothing from the stranger was taken
}

TEST(FilterDriverSource, PacketsAndFormatChanges)
{
    Stream s;
    LSoundSource source = LFilterDriverSource::OpenSource(44100, 2, s.reader);
    EXPECT_TRUE(source.IsStreaming());
    s.peer->Audio(Ramp(1764, -882));
    ASSERT_TRUE(s.Holds(882));
    EXPECT_EQ(source.GetEndSample() - source.GetPositionSample(), 882);
    std::vector<sample_t> out(1764);
    source.Read(out.data(), 882);
    EXPECT_EQ(out[0], -882 * 16);
    EXPECT_EQ(out[1763], 881 * 16);
    EXPECT_EQ(source.GetPositionSample(), 882);

    s.peer->Format(48000, 2);
    s.peer->Audio(Ramp(1764, 5));
    ASSERT_TRUE(s.Holds(882));
    ASSERT_EQ(s.reader.GetSampleRate(), 48000u);
    TraceCapture trace;
    source.Read(out.data(), 882);
    EXPECT_EQ(out, std::vector<sample_t>(1764, 0));
    EXPECT_EQ(s.reader.GetError(), LFDERROR_RATE_CHAN_CHANGE);
    EXPECT_EQ(source.GetPositionSample(), 882);
    EXPECT_TRUE(trace.Contains("Sample rate changed"));
    for (int i = 0; i < 20; i++)
        source.Read(out.data(), 0 + 1);
    EXPECT_FALSE(trace.Contains("You did not handle a rate or channel change in the filter source"));
    source.Read(out.data(), 1);
    EXPECT_TRUE(trace.Contains("You did not handle a rate or channel change in the filter source"));

    // The engine reopens at the new format: the listener keeps (or starts) listening.
    s.reader.SetError(0);
    source = LFilterDriverSource::OpenSource(48000, 2, s.reader);
    EXPECT_TRUE(s.reader.IsActive());
    source.Close();
    EXPECT_FALSE(s.reader.IsActive()); // closing the capture source ends the reception
}

// An attached pump reads the connection in its own waits: the frames' receivers run on it, its
// waits end on whole audio frames, and the listener reads nothing while the pump keeps up.
TEST(FilterDriverPump, ThePumpingThreadReadsTheConnection)
{
    Stream s;
    ThreadReceiver receiver;
    s.reader.SetNotify(&receiver);
    PumpThread pump(s.reader);
    ASSERT_TRUE(pump.Start(LTHREAD_PRIORITY_NORMAL));
    for (int i = 0; i < 5; i++)
        s.peer->Audio(Ramp(1764), (uint16_t)i);
    uint32_t volume = 65535;
    s.peer->Frame(LVADFRAMETYPE_VOLUMECHANGE, &volume, 4);
    EXPECT_TRUE(s.Holds(5 * 882));
    ASSERT_TRUE(Eventually([&] { return receiver.volumes == 1; }));
    // On a loaded machine the listener may read for a pump it found late; the frames come to
    // the pump as soon as it keeps up.
    Eventually([&] { return pump.audio >= 1; });
    for (uint16_t i = 5; i < 55 && pump.audio < 1; i++) {
        const samplecount_t before = s.reader.GetSamplesReadAvailable();
        s.peer->Audio(Ramp(1764), i);
        ASSERT_TRUE(s.Holds(before + 882));
        Eventually([&] { return pump.audio >= 1; }, 200);
    }
    EXPECT_GE(pump.audio, 1);
    EXPECT_EQ(s.reader.GetSequenceGaps(), 0u);
    bool pumped = pthread_equal(receiver.volumeThread, pump.GetThreadHandle());
    for (int i = 0; i < 50 && !pumped; i++) {
        const int before = receiver.volumes;
        s.peer->Frame(LVADFRAMETYPE_VOLUMECHANGE, &volume, 4);
        ASSERT_TRUE(Eventually([&] { return receiver.volumes == before + 1; }));
        pumped = pthread_equal(receiver.volumeThread, pump.GetThreadHandle());
    }
    EXPECT_TRUE(pumped);

    // Handed back when the pump stops: the listener reads again.
    pump.StopThreadNow();
    const int before = receiver.volumes;
    s.peer->Frame(LVADFRAMETYPE_VOLUMECHANGE, &volume, 4);
    ASSERT_TRUE(Eventually([&] { return receiver.volumes == before + 1; }));
    EXPECT_TRUE(pthread_equal(receiver.volumeThread, s.reader.GetThreadHandle()));
}

// A pump held up longer than the driver's socket can hold is read for by the listener, so the
// driver never finds its socket full; the pump takes over again when it is back.
TEST(FilterDriverPump, TheListenerReadsForAHeldUpPump)
{
    Stream s;
    ThreadReceiver receiver;
    s.reader.SetNotify(&receiver);
    PumpThread pump(s.reader);
    pump.held = true;
    ASSERT_TRUE(pump.Start(LTHREAD_PRIORITY_NORMAL));
    // Two seconds of the stream: several times what the socket holds.
    for (int i = 0; i < 100; i++)
        s.peer->Audio(Ramp(1764), (uint16_t)i);
    uint32_t volume = 100;
    s.peer->Frame(LVADFRAMETYPE_VOLUMECHANGE, &volume, 4);
    EXPECT_TRUE(s.Holds(100 * 882));
    ASSERT_TRUE(Eventually([&] { return receiver.volumes == 1; }));
    EXPECT_TRUE(pthread_equal(receiver.volumeThread, s.reader.GetThreadHandle()));
    EXPECT_EQ(s.reader.GetSamplesLost(), 0u);

    // Back: the frames come to the pump again (the listener may still take one it was waiting
    // for when the pump came back).
    pump.held = false;
    bool pumped = false;
    for (int i = 0; i < 50 && !pumped; i++) {
        const int before = receiver.volumes;
        s.peer->Frame(LVADFRAMETYPE_VOLUMECHANGE, &volume, 4);
        ASSERT_TRUE(Eventually([&] { return receiver.volumes == before + 1; }));
        pumped = pthread_equal(receiver.volumeThread, pump.GetThreadHandle());
        usleep(20000);
    }
    EXPECT_TRUE(pumped);
}

// A connection that ends while pumped ends as it would with the listener reading (its line, the
// count, the receiver told), and the next driver's connection is pumped in turn.
TEST(FilterDriverPump, AConnectionEndedWhilePumpedMakesWayForTheNext)
{
    LFilterDriver reader;
    reader.Listen(kPipe);
    PumpThread pump(reader);
    ASSERT_TRUE(pump.Start(LTHREAD_PRIORITY_NORMAL));
    TraceCapture trace;
    {
        Peer first;
        first.Init();
        first.Format(44100, 2);
        first.Audio(Ramp(882 * 2));
        EXPECT_TRUE(Eventually([&] { return reader.GetSamplesReadAvailable() == 882; }));
        // Half a header, then the driver goes.
        first.Send("\x02\x00", 2);
    }
    EXPECT_TRUE(Eventually([&] { return reader.GetConnectionsEnded() == 1; }));
    EXPECT_TRUE(trace.Contains("LFilterDriver::NewConnection failed to receive data from the pipe."));
    Peer second;
    second.Init();
    second.Format(44100, 2);
    second.Audio(Ramp(882 * 2));
    EXPECT_TRUE(Eventually([&] { return reader.GetSamplesReadAvailable() == 2 * 882; }));
    EXPECT_TRUE(reader.IsServing());
}

// The pump's wait ends at once on its wake signal and on the waiter's stop, connection or not.
TEST(FilterDriverPump, AWaitEndsOnWakeAndOnStop)
{
    LFilterDriver reader;
    PumpThread waiter(reader);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t inAMinute = int64_t(now.tv_sec + 60) * 1000000000;
    LSignalObject wake;
    wake.Signal();
    EXPECT_FALSE(reader.Pump(waiter, inAMinute, wake));
    waiter.soStop.Signal();
    EXPECT_FALSE(reader.Pump(waiter, inAMinute, LSignalObjectRef()));
    // A deadline already past: no wait at all.
    EXPECT_FALSE(reader.Pump(waiter, 0, LSignalObjectRef()));
}
