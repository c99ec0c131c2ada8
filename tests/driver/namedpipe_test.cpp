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

std::vector<size_t> gPieces;

int RecordingSend(kern::socket_t so, const void* data, size_t size, size_t* sent)
{
    gPieces.push_back(size);
    return kern::SockSendSystem(so, data, size, sent);
}

class NeverStop : public kvad::LProcessInterface {
public:
    bool IsToStop() override { return false; }
};

} // namespace

TEST(DriverPipe, AFrameLeavesAsItsHeaderAndPayloadPiecesOf512Bytes)
{
    FramePeer peer(NullDriver::SocketPath());
    ASSERT_TRUE(peer.Listening());
    kvad::LNamedPipe pipe;
    pipe._Open(peer.Path().c_str(), true);
    ASSERT_TRUE(pipe.IsConnected());
    ASSERT_TRUE(peer.Accept());

    struct Case {
        size_t payload;
        std::vector<size_t> pieces;
    };
    const Case cases[] = {
        {3528, {8, 512, 512, 512, 512, 512, 512, 456}},
        {512, {8, 512}},
        {513, {8, 512, 1}},
        {1, {8, 1}},
        {0, {8}},
    };
    ScopedOverride<kern::SockSendFunction> record(kern::gpfnSockSend, RecordingSend);
    NeverStop never;
    for (const Case& c : cases) {
        gPieces.clear();
        std::vector<uint8_t> payload(c.payload);
        for (size_t i = 0; i < payload.size(); i++)
            payload[i] = uint8_t(i * 7);
        uint8_t header[8] = {2, 0, 9, 0, uint8_t(c.payload), uint8_t(c.payload >> 8), 0, 0};
        EXPECT_EQ(kvad::ProcessSendPackage(never, pipe, header, 8, payload.data(), payload.size()),
                  kvad::LPROCESS_COMPLETE);
        EXPECT_EQ(gPieces, c.pieces) << c.payload;
        std::vector<FramePeer::Frame> frames;
        ASSERT_TRUE(peer.Read(1, frames));
        EXPECT_EQ(frames[0].sequence, 9);
        EXPECT_EQ(frames[0].payload, payload) << c.payload;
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
