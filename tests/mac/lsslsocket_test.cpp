// The TLS socket against real servers on 127.0.0.1: openssl s_server for the certificates, the
// server name and the protocol versions, netpeer.py for the data paths and STARTTLS. The test's
// own certificate authority is trusted through the extra-CA setting where a case says so.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/mac/lsslsocket.h"
#include "platform/security/tls.h"
#include "support/netpeers.h"
#include "support/randombytes.h"
#include "support/scopedoverride.h"
#include "support/testclock.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

namespace {

// Drives the TLS socket through plain connect, conversion, transfer and close, giving each helper
// call this limit in milliseconds so that a hung peer fails the test instead of blocking it. A
// case that must run into the time-out passes 400 instead, or steps a test clock through the poll
// hook, and the large sends pass longer limits. The poll hook and the counters behind it are
// globals, so a test that uses them sets them up itself and puts them back before it ends.
constexpr utimems_t kTimeOutMs = 20000;

// A port that accepts connections and never says a word.
class SilentListener {
public:
    // Nothing here calls accept: the kernel completes connections from the listen backlog, so a
    // client connects normally and then waits for a handshake answer that does not come. If bind
    // or listen fails, port stays 0.
    SilentListener()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port was zeroed with the rest of the structure, so bind picks a free one and
        // getsockname has to read it back below.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0)
            return;
        socklen_t length = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~SilentListener() { close(fd); }
    std::string Host() const { return "localhost:" + std::to_string(port); }

    int fd = -1;
    uint16_t port = 0;
};

// The certificates are made by the openssl command: a test without them cannot say anything.
#define REQUIRE_CERTIFICATES()                                                                    \
    do {                                                                                          \
        const TestCertificates& certificates_ = TestCertificates::Get();                          \
        ASSERT_TRUE(certificates_.ok) << certificates_.why;                                       \
    } while (0)

// The hosts given here carry their own port, as in "localhost:40001", and that one is used; 443 is
// just the value for a host without a port.
lprresult_t Connect(LSSLSocketTCP& s, const std::string& host)
{
    LProcessInterfaceVoid p;
    return ProcessConnect(p, s, host.c_str(), 443, kTimeOutMs);
}

// One line sent, one line back (s_server -rev answers each line reversed).
std::string Exchange(LSSLSocketTCP& s, const std::string& line)
{
    // Failures come back as text instead of an assertion, so the caller's comparison fails and
    // shows which half of the exchange broke.
    LProcessInterfaceVoid p;
    if (ProcessSend(p, s, line.data(), line.size(), kTimeOutMs) != LPROCESS_COMPLETE)
        return "<send failed>";
    char answer[LSTR];
    if (ProcessRecvLine(p, s, answer, kTimeOutMs) != LPROCESS_COMPLETE)
        return "<receive failed>";
    return answer;
}

// Lower-case hex, two digits a byte, because the result is compared as text with the digest in the
// peer's GOT line.
std::string MD5Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    std::string text;
    for (unsigned int i = 0; i < length; i++) {
        // Two digits and the terminating zero.
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

// Counts the waiting slices that were polled at all.
std::atomic<int> gPolls{0};
// Takes the place of the socket code's poll through gpfnLIPSocketPoll and still does the real
// wait, so behaviour is unchanged and a count of 0 proves that the call never had to wait.
int CountingPoll(pollfd* records, nfds_t count, int timeoutMs)
{
    gPolls++;
    return poll(records, count, timeoutMs);
}

// Each slice that finds nothing moves the test clock on by a slice at once.
TestClock* gSliceClock = nullptr;
// Polls without blocking and charges the requested wait to the test clock, so a long time-out
// passes in almost no real time. A ready socket or a poll error leaves the clock alone.
int SteppingPoll(pollfd* records, nfds_t count, int timeoutMs)
{
    int ready = poll(records, count, 0);
    if (ready == 0 && gSliceClock)
        gSliceClock->AdvanceMs(timeoutMs);
    return ready;
}

TEST(LSSLSocketTCP, ChecksTheCertificateChainAndTheHostNameByDefault)
{
    REQUIRE_CERTIFICATES();
    const TestCertificates& c = TestCertificates::Get();
    struct Case {
        const char* name;
        std::string cert;
        bool trustTestCA;
        bool byAddress;
        bool converts;
        // Text the trace must hold: the negotiated version when the conversion succeeds, the
        // reason for the refusal when it does not. Checking the reason keeps a case from passing
        // because of some other failure.
        const char* traced;
    };
    // The first three cases share one certificate: it has to be valid for both the name and the
    // address, and the third differs from the first only in the missing trust.
    const Case cases[] = {
        {"trusted, by name", c.goodCert, true, false, true, "TLSv1.3"},
        {"trusted, by address", c.goodCert, true, true, true, "TLSv1.3"},
        // Nothing turns the check off: a CA the system does not know is not trusted.
        {"CA not trusted", c.goodCert, false, false, false, "unable to get local issuer certificate"},
        {"expired", c.expiredCert, true, false, false, "certificate has expired"},
        {"another host's", c.wrongHostCert, true, false, false, "hostname mismatch"},
        {"self-signed", c.selfSignedCert, true, false, false, "self-signed certificate"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OpenSSLServer server(k.cert, c.key);
        ASSERT_TRUE(server.Listening()) << server.Why();
        // Lives for one round of the loop, so the trust set for one case is gone before the next
        // one starts.
        std::unique_ptr<ScopedTrustedTestCA> trust;
        if (k.trustTestCA)
            trust = std::make_unique<ScopedTrustedTestCA>();
        TraceCapture trace;
        LSSLSocketTCP s;
        ASSERT_EQ(Connect(s, k.byAddress ? "127.0.0.1:" + std::to_string(server.Port()) : server.Host()),
                  LPROCESS_COMPLETE);
        EXPECT_STREQ(s.GetHostName(), k.byAddress ? "127.0.0.1" : "localhost");
        // The TCP connection succeeded in every case, so a false here comes from the handshake and
        // its checks.
        EXPECT_EQ(s.ConvertSocketToSSL(), k.converts);
        EXPECT_TRUE(trace.Contains(k.traced)) << trace.Text();
        if (k.converts) {
            EXPECT_EQ(Exchange(s, "secure\n"), "eruces");
        } else {
            // The context stays until the socket is closed; nothing passes through it.
            EXPECT_TRUE(s.IsSSLEnabled());
            LProcessInterfaceVoid p;
            // The send must fail rather than fall back to the bare socket, where the data would
            // leave unencrypted.
            EXPECT_EQ(ProcessSend(p, s, "x\n", 2, kTimeOutMs), LPROCESS_FAILED);
            // Closing is what resets the socket: the context, the descriptor and the host name all
            // go together.
            s.CloseSocket();
            EXPECT_FALSE(s.IsSSLEnabled());
            EXPECT_FALSE(s.IsOpen());
            EXPECT_STREQ(s.GetHostName(), "");
        }
    }
}

TEST(LSSLSocketTCP, SendsTheHostNameForTheServerToChooseItsCertificate)
{
    REQUIRE_CERTIFICATES();
    const TestCertificates& c = TestCertificates::Get();
    ScopedTrustedTestCA trust;
    // Without the name the server shows another host's certificate.
    OpenSSLServer server(c.wrongHostCert, c.key,
                         {"-servername", "localhost", "-cert2", c.goodCert, "-key2", c.key, "-servername_fatal"});
    ASSERT_TRUE(server.Listening()) << server.Why();
    LSSLSocketTCP s;
    ASSERT_EQ(Connect(s, server.Host()), LPROCESS_COMPLETE);
    // The chain and host name checks are on, so success means that the server picked the second
    // certificate, which it does only for the name it was sent.
    ASSERT_TRUE(s.ConvertSocketToSSL());
    EXPECT_EQ(Exchange(s, "named\n"), "deman");
}

TEST(LSSLSocketTCP, ASocketWithoutAHostNameIsNeverConverted)
{
    REQUIRE_CERTIFICATES();
    const TestCertificates& c = TestCertificates::Get();
    ScopedTrustedTestCA trust;
    OpenSSLServer server(c.goodCert, c.key);
    ASSERT_TRUE(server.Listening()) << server.Why();
    LSSLSocketTCP s;
    LProcessInterfaceVoid p;
    // The address is passed separately and the name left empty, which gives an open socket whose
    // host name is unknown.
    ASSERT_EQ(ProcessConnect(p, s, "", LIPAddressWithPort(LIPAddress(htonl(INADDR_LOOPBACK)), server.Port()),
                             kTimeOutMs),
              LPROCESS_COMPLETE);
    TraceCapture trace;
    // Server, certificate and trust are all good here, so the missing name is the only thing left
    // to refuse. Both forms of the conversion must do so before they create a context.
    EXPECT_FALSE(s.ConvertSocketToSSL());
    EXPECT_FALSE(s.ConvertSocketToSSLTimeOut());
    EXPECT_FALSE(s.IsSSLEnabled());
    EXPECT_TRUE(trace.Contains("Invalid host name")) << trace.Text();

    // The name is set only on a closed socket, without its port.
    EXPECT_FALSE(s.SetHostName("localhost"));
    EXPECT_STREQ(s.GetHostName(), "");
    s.CloseSocket();
    // Only the name is kept, since certificates are matched against names without ports:
    // "files.example.org:8443" becomes "files.example.org".
    EXPECT_TRUE(s.SetHostName("files.example.org:8443"));
    EXPECT_STREQ(s.GetHostName(), "files.example.org");
}

TEST(LSSLSocketTCP, NegotiatesTLS12OrLaterOnly)
{
    REQUIRE_CERTIFICATES();
    const TestCertificates& c = TestCertificates::Get();
    ScopedTrustedTestCA trust;
    struct Case {
        std::vector<std::string> options;
        bool converts;
        const char* traced;
    };
    // The last case lowers the server's own security level, because recent OpenSSL releases do not
    // speak TLS 1.1 at the default one; the server would then be what fails, and the case would
    // say nothing about the client.
    const Case cases[] = {
        {{}, true, "TLSv1.3"},
        {{"-tls1_2"}, true, "TLSv1.2"},
        // A server that would go as low as TLS 1.1 (and only that) is refused.
        {{"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, false, "FAILED"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.traced);
        OpenSSLServer server(c.goodCert, c.key, k.options);
        ASSERT_TRUE(server.Listening()) << server.Why();
        TraceCapture trace;
        LSSLSocketTCP s;
        ASSERT_EQ(Connect(s, server.Host()), LPROCESS_COMPLETE);
        EXPECT_EQ(s.ConvertSocketToSSL(), k.converts);
        EXPECT_TRUE(trace.Contains(k.traced)) << trace.Text();
    }
}

TEST(LSSLSocketTCP, ConvertsAfterAPlainStart)
{
    REQUIRE_CERTIFICATES();
    ScopedTrustedTestCA trust;
    NetPeer peer(NetPeer::kSocket);
    ASSERT_TRUE(peer.Listening()) << peer.Why();
    LSSLSocketTCP s;
    ASSERT_EQ(Connect(s, "localhost:" + std::to_string(peer.PlainPort())), LPROCESS_COMPLETE);
    LProcessInterfaceVoid p;
    char line[LSTR];
    // The greeting and the reply to STARTTLS are each read to the end of the line before the
    // handshake, so no plain text is left in the stream where TLS records are expected.
    ASSERT_EQ(ProcessRecvLine(p, s, line, kTimeOutMs), LPROCESS_COMPLETE);
    EXPECT_STREQ(line, "220 ready");
    ASSERT_EQ(ProcessSend(p, s, "STARTTLS\r\n", 10, kTimeOutMs), LPROCESS_COMPLETE);
    ASSERT_EQ(ProcessRecvLine(p, s, line, kTimeOutMs), LPROCESS_COMPLETE);
    EXPECT_STREQ(line, "220 go ahead");
    // The STARTTLS dialogue is ordinary text to the socket; only the explicit conversion below
    // switches it over.
    EXPECT_FALSE(s.IsSSLEnabled());
    ASSERT_TRUE(s.ConvertSocketToSSLTimeOut());
    EXPECT_TRUE(s.IsSSLEnabled());
    // The peer reports the protocol it sees on its side, which shows that the data really travels
    // through TLS in both directions.
    ASSERT_EQ(ProcessSend(p, s, "PROTO\n", 6, kTimeOutMs), LPROCESS_COMPLETE);
    ASSERT_EQ(ProcessRecvLine(p, s, line, kTimeOutMs), LPROCESS_COMPLETE);
    EXPECT_STREQ(line, "PROTO TLSv1.3");
    // Closing says so to the peer.
    s.CloseSocket();
    EXPECT_TRUE(peer.WaitForText("end starttls in order")) << peer.Log();
}

TEST(LSSLSocketTCP, AShortReadLeavesTheRestForTheNextWithoutWaiting)
{
    REQUIRE_CERTIFICATES();
    ScopedTrustedTestCA trust;
    NetPeer peer(NetPeer::kSocket);
    ASSERT_TRUE(peer.Listening()) << peer.Why();
    LSSLSocketTCP s;
    ASSERT_EQ(Connect(s, "localhost:" + std::to_string(peer.TLSPort())), LPROCESS_COMPLETE);
    ASSERT_TRUE(s.ConvertSocketToSSL());
    LProcessInterfaceVoid p;
    // The peer answers with 5000 bytes of a known pattern, which fits in one TLS record, as a
    // record holds up to 16384 bytes.
    ASSERT_EQ(ProcessSend(p, s, "SEND 5000\n", 10, kTimeOutMs), LPROCESS_COMPLETE);
    std::vector<char> buffer(5000);
    size_t received = 0;
    // Asks for 10 bytes, but TLS decrypts a record as a whole, so the other 4990 now sit in the
    // context and no longer in the kernel's buffer. A poll on the descriptor would not see them.
    ASSERT_EQ(ProcessRecvReady(p, s, buffer.data(), 10, received, kTimeOutMs), LPROCESS_COMPLETE);
    EXPECT_EQ(received, 10u);
    EXPECT_TRUE(IsPattern(buffer.data(), 10));
    // The one record of 5000 bytes is decrypted: the rest comes without a wait.
    EXPECT_EQ(s.GetBytesReady(), 4990u);
    // Installed only after the first read, which may well have had to wait; the count covers the
    // second read alone.
    ScopedOverride<LIPSocketPollFunction> counting(gpfnLIPSocketPoll, CountingPoll);
    gPolls = 0;
    ASSERT_EQ(ProcessRecvReady(p, s, buffer.data() + 10, 4990, received, kTimeOutMs), LPROCESS_COMPLETE);
    EXPECT_EQ(received, 4990u);
    EXPECT_EQ(gPolls.load(), 0);
    // Checks both reads as one run, so a byte lost or repeated where they join would show.
    EXPECT_TRUE(IsPattern(buffer.data(), 5000));
}

TEST(LSSLSocketTCP, ReceivesEverythingUntilThePeerClosesInOrder)
{
    REQUIRE_CERTIFICATES();
    ScopedTrustedTestCA trust;
    NetPeer peer(NetPeer::kSocket);
    ASSERT_TRUE(peer.Listening()) << peer.Why();
    LProcessInterfaceVoid p;
    {
        LSSLSocketTCP s;
        ASSERT_EQ(Connect(s, "localhost:" + std::to_string(peer.TLSPort())), LPROCESS_COMPLETE);
        ASSERT_TRUE(s.ConvertSocketToSSL());
        ASSERT_EQ(ProcessSend(p, s, "SENDCLOSE 102400\n", 17, kTimeOutMs), LPROCESS_COMPLETE);
        LByteVector all;
        // Completes only because the peer ends the TLS stream properly after its data; the end of
        // the stream is the sole sign that everything has arrived.
        EXPECT_EQ(ProcessRecvAll(p, s, all, kTimeOutMs), LPROCESS_COMPLETE);
        ASSERT_EQ(all.Size, 102400u);
        EXPECT_TRUE(IsPattern(all.get(), all.Size));
        EXPECT_TRUE(s.HasPeerClosed());
        // Once closed, a read fails at once.
        char byte;
        size_t received = 0;
        // A finished stream must be reported as a failure, not as a successful read of 0 bytes, or
        // a caller reading in a loop would never end.
        EXPECT_EQ(ProcessRecvReady(p, s, &byte, 1, received, kTimeOutMs), LPROCESS_FAILED);
    }
    // A peer that falls silent, or breaks the connection, never gives "everything".
    for (const char* ending : {"", "RESET\n"}) {
        SCOPED_TRACE(ending);
        LSSLSocketTCP s;
        ASSERT_EQ(Connect(s, "localhost:" + std::to_string(peer.TLSPort())), LPROCESS_COMPLETE);
        ASSERT_TRUE(s.ConvertSocketToSSL());
        // With the empty ending the peer sends its 1000 bytes and keeps the connection open; with
        // RESET it breaks it off without the closing message.
        const std::string commands = std::string("SEND 1000\n") + ending;
        ASSERT_EQ(ProcessSend(p, s, commands.data(), commands.size(), kTimeOutMs), LPROCESS_COMPLETE);
        LByteVector all;
        // A short limit, since the silent peer can only be left by time-out.
        EXPECT_EQ(ProcessRecvAll(p, s, all, 400), LPROCESS_FAILED);
        EXPECT_FALSE(s.HasPeerClosed());
        // An upper bound only: a reset can throw away bytes that had arrived but were not yet
        // read.
        EXPECT_LE(all.Size, 1000u);
    }
}

TEST(LSSLSocketTCP, SendsEveryByteThroughTheContext)
{
    REQUIRE_CERTIFICATES();
    ScopedTrustedTestCA trust;
    NetPeer peer(NetPeer::kSocket);
    ASSERT_TRUE(peer.Listening()) << peer.Why();
    LSSLSocketTCP s;
    ASSERT_EQ(Connect(s, "localhost:" + std::to_string(peer.TLSPort())), LPROCESS_COMPLETE);
    ASSERT_TRUE(s.ConvertSocketToSSL());
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(20);
    // 3145745 bytes, which is 192 full TLS records of 16384 and 17 bytes over, so the send has to
    // go round many times and finish with a short piece.
    const std::string data = RandomBytes<std::string>(rng, 3 * 1024 * 1024 + 17);
    // The peer is told the length first, so it knows where the data ends and can answer on the
    // same connection.
    const std::string command = "READ " + std::to_string(data.size()) + "\n";
    LProcessInterfaceVoid p;
    ASSERT_EQ(ProcessSend(p, s, command.data(), command.size(), kTimeOutMs), LPROCESS_COMPLETE);
    ASSERT_EQ(ProcessSend(p, s, data.data(), data.size(), 120000), LPROCESS_COMPLETE);
    char line[LSTR];
    ASSERT_EQ(ProcessRecvLine(p, s, line, kTimeOutMs), LPROCESS_COMPLETE);
    // The count catches lost or doubled bytes, the digest also changed or reordered ones.
    EXPECT_EQ(std::string(line), "GOT " + std::to_string(data.size()) + " " + MD5Hex(data));
}

TEST(LSSLSocketTCP, AStopEndsTheHandshakeAndASendThatWaits)
{
    REQUIRE_CERTIFICATES();
    ScopedTrustedTestCA trust;
    {
        SilentListener silent;
        LSSLSocketTCP s;
        ASSERT_EQ(Connect(s, silent.Host()), LPROCESS_COMPLETE);
        StoppableInterface p;
        std::thread stopper = p.StopSoon();
        TraceCapture trace;
        // The listener never answers, so the handshake is still waiting when the other thread asks
        // for the stop, and the trace must name the stop as the reason.
        EXPECT_FALSE(s.ConvertSocketToSSL(&p));
        // The thread works on p, so it has to be joined before p goes out of scope.
        stopper.join();
        EXPECT_TRUE(trace.Contains("stopped")) << trace.Text();
    }
    NetPeer peer(NetPeer::kSocket);
    ASSERT_TRUE(peer.Listening()) << peer.Why();
    LSSLSocketTCP s;
    ASSERT_EQ(Connect(s, "localhost:" + std::to_string(peer.TLSPort())), LPROCESS_COMPLETE);
    ASSERT_TRUE(s.ConvertSocketToSSL());
    LProcessInterfaceVoid plain;
    ASSERT_EQ(ProcessSend(plain, s, "SINK\n", 5, kTimeOutMs), LPROCESS_COMPLETE);
    // Waits until the peer has logged the command, so that it has already turned to not reading
    // when the flood starts.
    ASSERT_TRUE(peer.WaitForText("command tls SINK"));
    // Far more than the buffers hold, to a peer that reads no more.
    const std::string data(64 * 1024 * 1024, 'x');
    StoppableInterface p;
    std::thread stopper = p.StopSoon();
    // Ten minutes is far beyond the stop, so only the stop can end this send, and the result must
    // be told apart from a failure.
    EXPECT_EQ(ProcessSend(p, s, data.data(), data.size(), 600000), LPROCESS_STOPPED);
    stopper.join();
    // The time-out limits the whole send.
    LSSLSocketTCP second;
    // A fresh connection, because the stopped send left the first one in the middle of its data.
    ASSERT_EQ(Connect(second, "localhost:" + std::to_string(peer.TLSPort())), LPROCESS_COMPLETE);
    ASSERT_TRUE(second.ConvertSocketToSSL());
    ASSERT_EQ(ProcessSend(plain, second, "SINK\n", 5, kTimeOutMs), LPROCESS_COMPLETE);
    TraceCapture trace;
    // The same blocked send without a stop ends as failed, not stopped.
    EXPECT_EQ(ProcessSend(plain, second, data.data(), data.size(), 400), LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("(LSSLSocketTCPRef) Time-Out")) << trace.Text();
}

TEST(LSSLSocketTCP, TheTimedConversionGivesUpOnASilentServer)
{
    SilentListener silent;
    LSSLSocketTCP s;
    // Connects before the stepping poll is installed, so this part still waits in real time. No
    // certificate is needed, since the handshake never gets as far as one.
    ASSERT_EQ(Connect(s, silent.Host()), LPROCESS_COMPLETE);
    TestClock clock;
    gSliceClock = &clock;
    // Replaces the poll only after gSliceClock is set, so each empty slice of the conversion moves
    // the clock and the time-out is reached by the clock alone.
    ScopedOverride<LIPSocketPollFunction> stepping(gpfnLIPSocketPoll, SteppingPoll);
    TraceCapture trace;
    EXPECT_FALSE(s.ConvertSocketToSSLTimeOut());
    // The clock is a local, so the global pointer is cleared before it is destroyed; SteppingPoll
    // copes with null should it still be called.
    gSliceClock = nullptr;
    EXPECT_TRUE(trace.Contains("Timed out")) << trace.Text();
}

} // namespace
