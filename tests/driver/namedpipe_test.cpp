// The driver's socket client and the functions that put whole frames on it.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "ke/lnamedpipe.h"
#include "support/framepeer.h"
#include "support/nulldriver.h"
#include "support/scratchfiles.h"

namespace {

// The sizes of the pieces of each gathered send, in order.
std::vector<std::vector<size_t>> gSends;

int RecordingSendv(kern::socket_t so, const kern::SockPiece* pieces, int count, size_t* sent)
{
    std::vector<size_t> sizes;
    for (int i = 0; i < count; i++)
        sizes.push_back(pieces[i].size);
    gSends.push_back(sizes);
    return kern::SockSendvSystem(so, pieces, count, sent);
}

// What the socket does with each gathered send in turn (recorded as RecordingSendv does): takes
// at most `take` bytes (0: all it can) or fails with err.
struct SendStep {
    size_t take;
    int err;
};
std::vector<SendStep> gSteps;
size_t gStep = 0;

int ScriptedSendv(kern::socket_t so, const kern::SockPiece* pieces, int count, size_t* sent)
{
    std::vector<size_t> sizes;
    for (int i = 0; i < count; i++)
        sizes.push_back(pieces[i].size);
    gSends.push_back(sizes);
    const SendStep step = gStep < gSteps.size() ? gSteps[gStep] : SendStep{0, 0};
    gStep++;
    *sent = 0;
    if (step.err != 0)
        return step.err;
    if (step.take == 0)
        return kern::SockSendvSystem(so, pieces, count, sent);
    // The pieces cut to the bytes the step takes.
    kern::SockPiece cut[kern::kSockSendvMaxPieces];
    int n = 0;
    size_t left = step.take;
    for (int i = 0; i < count && left > 0; i++, n++) {
        cut[n] = pieces[i];
        if (cut[n].size > left)
            cut[n].size = left;
        left -= cut[n].size;
    }
    return kern::SockSendvSystem(so, cut, n, sent);
}

class NeverStop : public kvad::LProcessInterface {
public:
    bool IsToStop() override { return false; }
};

} // namespace

TEST(DriverPipe, AFrameLeavesInOneSendOfItsHeaderAndPayload)
{
    FramePeer peer(NullDriver::SocketPath());
    ASSERT_TRUE(peer.Listening());
    kvad::LNamedPipe pipe;
    pipe._Open(peer.Path().c_str(), true);
    ASSERT_TRUE(pipe.IsConnected());
    ASSERT_TRUE(peer.Accept());

    const size_t payloads[] = {3528, 512, 513, 1, 0};
    ScopedOverride<kern::SockSendvFunction> record(kern::gpfnSockSendv, RecordingSendv);
    NeverStop never;
    for (size_t size : payloads) {
        gSends.clear();
        std::vector<uint8_t> payload(size);
        for (size_t i = 0; i < payload.size(); i++)
            payload[i] = uint8_t(i * 7);
        uint8_t header[8] = {2, 0, 9, 0, uint8_t(size), uint8_t(size >> 8), 0, 0};
        EXPECT_EQ(kvad::ProcessSendPackage(never, pipe, header, 8, payload.data(), payload.size()),
                  kvad::LPROCESS_COMPLETE);
        EXPECT_EQ(gSends, (std::vector<std::vector<size_t>>{{8, size}})) << size;
        std::vector<FramePeer::Frame> frames;
        ASSERT_TRUE(peer.Read(1, frames));
        EXPECT_EQ(frames[0].sequence, 9);
        EXPECT_EQ(frames[0].payload, payload) << size;
    }
}

// A send the socket takes only part of goes on with the rest at once, from where it stopped (in
// the header, at its end, or in the payload); a failure or a stop request after a part ends it.
TEST(DriverPipe, ASendTakenInPartGoesOnWithTheRest)
{
    FramePeer peer(NullDriver::SocketPath());
    kvad::LNamedPipe pipe;
    pipe._Open(peer.Path().c_str(), true);
    ASSERT_TRUE(pipe.IsConnected());
    ASSERT_TRUE(peer.Accept());

    struct StopAfter : kvad::LProcessInterface {
        int asks = 0;
        int stopAt = -1; // the ask that answers yes (from 0); -1: never
        bool IsToStop() override { return asks++ == stopAt; }
    };
    struct Case {
        const char* name;
        std::vector<SendStep> steps;
        int stopAt;
        kvad::LProcessResult result;
        // The sizes of the pieces of each send.
        std::vector<std::vector<size_t>> sends;
        int remainders; // "continue sending remainder" lines
        const char* error;
        bool connected;
    };
    const Case cases[] = {
        {"in the header", {{3, 0}}, -1, kvad::LPROCESS_COMPLETE, {{8, 1000}, {5, 1000}}, 1, nullptr, true},
        {"at the header's end", {{8, 0}}, -1, kvad::LPROCESS_COMPLETE, {{8, 1000}, {1000}}, 1, nullptr, true},
        {"in the payload, twice", {{300, 0}, {300, 0}}, -1, kvad::LPROCESS_COMPLETE,
         {{8, 1000}, {708}, {408}}, 2, nullptr, true},
        {"then a full socket", {{300, 0}, {0, EAGAIN}}, -1, kvad::LPROCESS_FAILED, {{8, 1000}, {708}}, 1,
         "** ProcessSend [ERROR] sock_sendmbuf Failed. err = 11", true},
        {"then the peer gone", {{3, 0}, {0, EPIPE}}, -1, kvad::LPROCESS_FAILED, {{8, 1000}, {5, 1000}}, 1,
         "** ProcessSend [ERROR] Broken pipe", false},
        {"then a stop request", {{300, 0}}, 1, kvad::LPROCESS_STOPPED, {{8, 1000}}, 1, nullptr, true},
        {"a stop request before", {}, 0, kvad::LPROCESS_STOPPED, {}, 0, nullptr, true},
    };
    std::vector<uint8_t> payload(1000);
    for (size_t i = 0; i < payload.size(); i++)
        payload[i] = uint8_t(i * 13 + 1);
    for (const Case& c : cases) {
        if (!pipe.IsConnected()) {
            pipe._Open(peer.Path().c_str(), true);
            ASSERT_TRUE(peer.Accept());
        }
        gSteps = c.steps;
        gStep = 0;
        gSends.clear();
        DriverLog log;
        StopAfter process;
        process.stopAt = c.stopAt;
        uint8_t header[8] = {2, 0, 4, 0, 0xE8, 0x03, 0, 0};
        {
            ScopedOverride<kern::SockSendvFunction> scripted(kern::gpfnSockSendv, ScriptedSendv);
            EXPECT_EQ(kvad::ProcessSendPackage(process, pipe, header, 8, payload.data(), payload.size()), c.result)
                << c.name;
        }
        EXPECT_EQ(gSends, c.sends) << c.name;
        EXPECT_EQ(log.Count("ProcessSend continue sending remainder"), c.remainders) << c.name;
        EXPECT_EQ(log.Count("[ERROR]"), c.error ? 1 : 0) << c.name;
        if (c.error) {
            EXPECT_EQ(log.Count(c.error), 1) << c.name;
        }
        EXPECT_EQ(pipe.IsConnected(), c.connected) << c.name;
        if (c.result == kvad::LPROCESS_COMPLETE) {
            std::vector<FramePeer::Frame> frames;
            ASSERT_TRUE(peer.Read(1, frames)) << c.name;
            EXPECT_EQ(frames[0].sequence, 4) << c.name;
            EXPECT_EQ(frames[0].payload, payload) << c.name;
        }
        // What is left of a frame cut short is of no use to the next case.
        if (c.result != kvad::LPROCESS_COMPLETE) {
            pipe.Close();
            peer.Hangup();
        }
    }
}

// The socket itself with a small send buffer the reader leaves full, and frames larger than half
// of it (which the system takes in more than one packet, so the last may be taken in part): the
// frames before the one that fails arrive whole and in order, and the failure leaves the
// connection to the caller.
TEST(DriverPipe, FramesIntoASmallSendBufferGoWholeUntilOneFails)
{
    FramePeer peer(NullDriver::SocketPath());
    kvad::LNamedPipe pipe;
    pipe._Open(peer.Path().c_str(), true);
    ASSERT_TRUE(pipe.IsConnected());
    ASSERT_TRUE(peer.Accept());
    ASSERT_EQ(pipe.SetSendBuffer(8192), 0);
    int bufferSize = 0;
    ASSERT_EQ(kern::sock_get_send_buffer(pipe.so, &bufferSize), 0);
    EXPECT_EQ(pipe.sendBufferBytes, bufferSize) << "the size is taken again as the buffer is set";
    ASSERT_LT(bufferSize, 1 << 16);
    std::vector<uint8_t> payload(size_t(bufferSize) * 3 / 4);
    for (size_t i = 0; i < payload.size(); i++)
        payload[i] = uint8_t(i * 3);
    NeverStop never;
    DriverLog log;
    int sent = 0;
    kvad::LProcessResult r = kvad::LPROCESS_COMPLETE;
    for (; sent < 100; sent++) {
        const size_t n = payload.size();
        uint8_t header[8] = {2, 0, uint8_t(sent), 0, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), 0};
        r = kvad::ProcessSendPackage(never, pipe, header, 8, payload.data(), payload.size());
        if (r != kvad::LPROCESS_COMPLETE)
            break;
    }
    ASSERT_EQ(r, kvad::LPROCESS_FAILED);
    ASSERT_GT(sent, 0);
    EXPECT_EQ(log.Count("** ProcessSend [ERROR] sock_sendmbuf Failed. err = " + std::to_string(EAGAIN)), 1);
    EXPECT_LE(log.Count("ProcessSend continue sending remainder"), 1);
    EXPECT_TRUE(pipe.IsConnected());
    std::vector<FramePeer::Frame> frames;
    ASSERT_TRUE(peer.Read(size_t(sent), frames));
    for (int b = 0; b < sent; b++) {
        EXPECT_EQ(frames[b].sequence, b);
        EXPECT_EQ(frames[b].payload, payload) << b;
    }
}

TEST(DriverPipe, AFrameLargerThanTheSendBufferIsNotSentAtAll)
{
    FramePeer peer(NullDriver::SocketPath());
    kvad::LNamedPipe pipe;
    pipe._Open(peer.Path().c_str(), true);
    ASSERT_TRUE(pipe.IsConnected());
    ASSERT_TRUE(peer.Accept());
    int bufferSize = 0;
    ASSERT_EQ(kern::sock_get_send_buffer(pipe.so, &bufferSize), 0);
    std::vector<uint8_t> payload(size_t(bufferSize) - 7);
    uint8_t header[8] = {};
    NeverStop never;
    EXPECT_EQ(kvad::ProcessSendPackage(never, pipe, header, 8, payload.data(), payload.size()),
              kvad::LPROCESS_FAILED);
    EXPECT_TRUE(peer.Drain().empty());
    EXPECT_TRUE(pipe.IsConnected()) << "the caller decides what becomes of the connection";
}

// The application's reader is an ordinary thread: on a busy machine it can be away for half a
// second and more while the tick goes on sending. What comes meanwhile waits in the socket; a
// full socket would fail the frame and cost the connection.
TEST(DriverPipe, FramesSentWhileTheReaderIsAwayForHalfASecondAllArrive)
{
    FramePeer peer(NullDriver::SocketPath());
    kvad::LNamedPipe pipe;
    pipe._Open(peer.Path().c_str(), true);
    ASSERT_TRUE(pipe.IsConnected());
    ASSERT_TRUE(peer.Accept());
    // Half a second of the stream in 20 ms blocks of 16-bit stereo at 44.1 kHz.
    const size_t blocks = 25;
    std::vector<uint8_t> payload(3528);
    NeverStop never;
    for (size_t b = 0; b < blocks; b++) {
        for (size_t i = 0; i < payload.size(); i++)
            payload[i] = uint8_t(i + b);
        uint8_t header[8] = {2, 0, uint8_t(b), 0, 0xC8, 0x0D, 0, 0};
        ASSERT_EQ(kvad::ProcessSendPackage(never, pipe, header, 8, payload.data(), payload.size()),
                  kvad::LPROCESS_COMPLETE)
            << "block " << b;
    }
    std::vector<FramePeer::Frame> frames;
    ASSERT_TRUE(peer.Read(blocks, frames));
    for (size_t b = 0; b < blocks; b++) {
        EXPECT_EQ(frames[b].sequence, b);
        ASSERT_EQ(frames[b].payload.size(), payload.size());
        EXPECT_EQ(frames[b].payload[5], uint8_t(5 + b));
    }
}

TEST(DriverPipe, SendingToAClosedPeerClosesTheSocket)
{
    FramePeer peer(NullDriver::SocketPath());
    kvad::LNamedPipe pipe;
    pipe._Open(peer.Path().c_str(), true);
    ASSERT_TRUE(peer.Accept());
    peer.Hangup();
    DriverLog log;
    NeverStop never;
    uint8_t data[8] = {};
    EXPECT_EQ(kvad::ProcessSend(never, pipe, data, 8), kvad::LPROCESS_FAILED);
    EXPECT_FALSE(pipe.IsConnected());
    EXPECT_EQ(log.Count("** ProcessSend [ERROR] Broken pipe"), 1);
    // Not connected any more: nothing is tried.
    EXPECT_EQ(kvad::ProcessSend(never, pipe, data, 8), kvad::LPROCESS_FAILED);
}

// The driver sends what the system plays; only a socket in the user's own folders gets it.
TEST(DriverPipe, OnlyASocketInTheUsersOwnFoldersIsConnected)
{
    const std::string cache = getenv("XDG_CACHE_HOME");
    const std::string home = getenv("HOME");
    const std::string runtime = getenv("XDG_RUNTIME_DIR");
    const std::string elsewhere = MakeScratchFolder("elsewhere");
    struct Case {
        std::string path;
        bool connects;
    };
    const Case cases[] = {
        {cache + "/.spipe.A", true},
        {home + "/b.sock", true},
        {runtime + "/c.sock", true},
        {elsewhere + "/d.sock", false},
        {cache + "/../tmp/" + elsewhere.substr(elsewhere.find_last_of('/') + 1) + "/e.sock", false},
    };
    // The last case climbs out of the caches folder into a folder beside it.
    ASSERT_EQ(elsewhere.substr(0, elsewhere.find_last_of('/')), cache.substr(0, cache.find_last_of('/')) + "/tmp");
    for (const Case& c : cases) {
        std::string real = c.path;
        if (c.path.find("/../") != std::string::npos)
            real = elsewhere + "/e.sock";
        FramePeer peer(real);
        ASSERT_TRUE(peer.Listening()) << real;
        DriverLog log;
        kvad::LNamedPipe pipe;
        pipe._Open(c.path.c_str(), true);
        EXPECT_EQ(pipe.IsConnected(), c.connects) << c.path;
        EXPECT_EQ(peer.Connected(), c.connects) << c.path;
        EXPECT_EQ(log.Count("not in the user's own folders"), c.connects ? 0 : 1) << c.path;
    }
    kvad::LNamedPipe pipe;
    pipe._Open("relative.sock", true);
    EXPECT_FALSE(pipe.IsConnected());
}

TEST(DriverPipe, AMissingSocketFileIsLoggedAndLeavesNoSocket)
{
    DriverLog log;
    kvad::LNamedPipe pipe;
    std::string path = NullDriver::SocketPath();
    unlink(path.c_str());
    pipe._Open(path.c_str(), true);
    EXPECT_FALSE(pipe.IsConnected());
    EXPECT_EQ(log.Count("** LNamedPipe::_Open sock_connect return ENOENT, the socket doesn't exist: " + path), 1);
    // An empty path is not tried at all.
    log.Clear();
    pipe._Open("", true);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"LNamedPipe::_Open: "});
}
