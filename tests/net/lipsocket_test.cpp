// The TCP calls against peers on loopback addresses: sockets this test listens on, and (for a
// name with several addresses) a hosts file read through nss_wrapper in a child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/net/lipsocket.h"
#include "support/childprocess.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

namespace {

// A listening socket on a loopback address with a port the system picks (or the one given).
class Listener {
public:
    explicit Listener(const char* address = "127.0.0.1", uint16_t wanted = 0, bool listening = true)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(wanted);
        inet_pton(AF_INET, address, &a.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listening && listen(fd, 8) != 0)) {
            close(fd);
            fd = -1;
            return;
        }
        socklen_t length = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~Listener()
    {
        if (fd >= 0)
            close(fd);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // The next connection (blocking); -1 on failure.
    int Accept() { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }

    int fd = -1;
    uint16_t port = 0;
};

// A connected pair: our socket and the peer's end.
struct Connection {
    Listener listener;
    LIPSocketTCP socket;
    int peer = -1;

    bool Connect()
    {
        LProcessInterfaceVoid p;
        if (ProcessConnect(p, socket, LIPAddressWithPort(LIPAddress(htonl(INADDR_LOOPBACK)), listener.port), 5000) !=
            LPROCESS_COMPLETE)
            return false;
        peer = listener.Accept();
        return peer >= 0;
    }
    void PeerSends(const std::string& bytes) { ASSERT_EQ(send(peer, bytes.data(), bytes.size(), 0), (ssize_t)bytes.size()); }
    void PeerCloses()
    {
        close(peer);
        peer = -1;
    }
    ~Connection()
    {
        if (peer >= 0)
            close(peer);
    }
};

// Counts the waiting slices in which nothing happened.
std::atomic<int> gSlices{0};
int CountingPoll(pollfd* records, nfds_t count, int timeoutMs)
{
    int ready = poll(records, count, timeoutMs);
    if (ready == 0 && timeoutMs == (int)LIPSOCKET_SLICE_MS)
        gSlices++;
    return ready;
}

// Asked whether to stop: says yes from the given question on (0: never).
class CountingInterface : public LProcessInterfaceVoid {
public:
    explicit CountingInterface(int stopFrom = 0) : from(stopFrom) {}
    bool IsToStop() override { return from && ++asked >= from; }

private:
    int from;
    int asked = 0;
};

uint16_t PeerPort(const LIPSocketTCP& socket, std::string* address = nullptr)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getpeername(socket.s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 0;
    if (address) {
        char text[INET_ADDRSTRLEN];
        *address = inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    }
    return ntohs(a.sin_port);
}

TEST(ProcessConnect, TakesThePortFromTheHostTextOrTheDefault)
{
    Listener listener;
    ASSERT_GT(listener.port, 0);
    const std::string port = std::to_string(listener.port);
    struct Case {
        std::string host;
        uint16_t defaultPort;
        lprresult_t result;
        std::string dialled;
    };
    const Case cases[] = {
        {"127.0.0.1:" + port, 80, LPROCESS_COMPLETE, "127.0.0.1:" + port},
        {"127.0.0.1", listener.port, LPROCESS_COMPLETE, "127.0.0.1:" + port},
        {"localhost:" + port, 80, LPROCESS_COMPLETE, "127.0.0.1:" + port},
        // A bare colon dials port 0, which nothing answers.
        {"127.0.0.1:", listener.port, LPROCESS_FAILED, "127.0.0.1:0"},
        {"no-such-host.invalid:" + port, 80, LPROCESS_FAILED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        TraceCapture trace;
        LProcessInterfaceVoid p;
        LIPSocketTCP socket;
        EXPECT_EQ(ProcessConnect(p, socket, c.host.c_str(), c.defaultPort, 5000), c.result);
        EXPECT_EQ(socket.IsOpen(), c.result == LPROCESS_COMPLETE);
        if (c.result == LPROCESS_COMPLETE) {
            EXPECT_EQ(PeerPort(socket), listener.port);
            int peer = listener.Accept();
            EXPECT_GE(peer, 0);
            close(peer);
        }
        // A dotted address (or a name with one address) is one attempt.
        EXPECT_EQ(trace.Count("trying "), c.dialled.empty() ? 0 : 1);
        if (!c.dialled.empty()) {
            EXPECT_TRUE(trace.Contains("trying " + c.dialled)) << trace.Text();
        }
    }
}

TEST(ProcessConnect, LeavesTheSocketNonBlockingCloseOnExecWithLargeBuffers)
{
    Connection c;
    ASSERT_TRUE(c.Connect());
    EXPECT_TRUE(fcntl(c.socket.s, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(c.socket.s, F_GETFD) & FD_CLOEXEC);
    // The system may double or cap the sizes asked for; they are never the small defaults.
    EXPECT_GE(c.socket.GetReceiveBufferSizeBytes(), 0x40000);
    EXPECT_GE(c.socket.GetSendBufferSizeBytes(), 0x20000);
    // A new connect closes the old descriptor first.
    const int old = c.socket.s;
    LProcessInterfaceVoid p;
    ASSERT_EQ(ProcessConnect(p, c.socket, LIPAddressWithPort(LIPAddress(htonl(INADDR_LOOPBACK)), c.listener.port),
                             5000),
              LPROCESS_COMPLETE);
    EXPECT_TRUE(fcntl(old, F_GETFD) == -1 || old == c.socket.s);
}

TEST(ProcessConnect, AStopRequestedBeforeHandIsAnsweredWithoutAConnect)
{
    Listener listener;
    CountingInterface stopped(1);
    LIPSocketTCP socket;
    EXPECT_EQ(ProcessConnect(stopped, socket, LIPAddressWithPort(LIPAddress(htonl(INADDR_LOOPBACK)), listener.port),
                             5000),
              LPROCESS_STOPPED);
    EXPECT_FALSE(socket.IsOpen());
    // No connection waits in the listener's queue.
    EXPECT_EQ(fcntl(listener.fd, F_SETFL, O_NONBLOCK), 0);
    EXPECT_EQ(listener.Accept(), -1);
}

// The budget counts slices: any time-out of 200 ms or less waits one slice, 201 ms two.
TEST(ProcessWaitForDataOrClose, ATimeOutIsABudgetOfWholeSlices)
{
    Connection c;
    ASSERT_TRUE(c.Connect());
    ScopedOverride<LIPSocketPollFunction> counting(gpfnLIPSocketPoll, CountingPoll);
    struct Case {
        utimems_t timeOutMs;
        int slices;
    };
    for (const Case& k : {Case{0, 1}, Case{200, 1}, Case{201, 2}, Case{1000, 5}}) {
        SCOPED_TRACE(k.timeOutMs);
        TraceCapture trace;
        gSlices = 0;
        LProcessInterfaceVoid p;
        EXPECT_EQ(ProcessWaitForDataOrClose(p, c.socket, k.timeOutMs), LPROCESS_FAILED);
        EXPECT_EQ(gSlices.load(), k.slices);
        EXPECT_TRUE(trace.Contains("Time-Out"));
    }
    // Data ends the wait; so does the peer's close.
    c.PeerSends("x");
    LProcessInterfaceVoid p;
    EXPECT_EQ(ProcessWaitForDataOrClose(p, c.socket, 0), LPROCESS_COMPLETE);
    Connection closing;
    ASSERT_TRUE(closing.Connect());
    closing.PeerCloses();
    EXPECT_EQ(ProcessWaitForDataOrClose(p, closing.socket, 60000), LPROCESS_COMPLETE);
}

// A stop is noticed after the slice in which it came, whatever the time-out left.
TEST(ProcessRecvReady, AStopIsNoticedWithinOneSlice)
{
    Connection c;
    ASSERT_TRUE(c.Connect());
    ScopedOverride<LIPSocketPollFunction> counting(gpfnLIPSocketPoll, CountingPoll);
    for (int question : {1, 2, 4}) {
        SCOPED_TRACE(question);
        gSlices = 0;
        CountingInterface p(question);
        char buffer[16];
        size_t received = 99;
        EXPECT_EQ(ProcessRecvReady(p, c.socket, buffer, sizeof buffer, received, 60000), LPROCESS_STOPPED);
        EXPECT_EQ(gSlices.load(), question - 1);
        EXPECT_EQ(received, 0u);
    }
    // From another thread, while the call waits.
    StoppableInterface p;
    std::thread stopper = p.StopSoon();
    char buffer[16];
    size_t received = 0;
    EXPECT_EQ(ProcessRecvReady(p, c.socket, buffer, sizeof buffer, received, 60000), LPROCESS_STOPPED);
    stopper.join();
}

TEST(ProcessRecvReady, ASizeOfZeroReturnsAtOnceAndLeavesTheSocketAlone)
{
    Connection c;
    ASSERT_TRUE(c.Connect());
    c.PeerSends("abc");
    ScopedOverride<LIPSocketPollFunction> counting(gpfnLIPSocketPoll, CountingPoll);
    gSlices = 0;
    LProcessInterfaceVoid p;
    char buffer[8];
    size_t received = 99;
    EXPECT_EQ(ProcessRecvReady(p, c.socket, buffer, 0, received, 5000), LPROCESS_COMPLETE);
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(gSlices.load(), 0);
    EXPECT_EQ(ProcessRecvBytes(p, c.socket, buffer, 3, received, 5000), LPROCESS_COMPLETE);
    EXPECT_EQ(std::string(buffer, received), "abc");
}

TEST(ProcessRecvBytes, APeerThatClosesEarlyLeavesWhatCame)
{
    Connection c;
    ASSERT_TRUE(c.Connect());
    std::thread peer([&] {
        c.PeerSends(std::string(400, 'a'));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.PeerSends(std::string(200, 'b'));
        c.PeerCloses();
    });
    LProcessInterfaceVoid p;
    std::vector<char> buffer(1000);
    size_t received = 0;
    EXPECT_EQ(ProcessRecvBytes(p, c.socket, buffer.data(), 1000, received, 5000), LPROCESS_FAILED);
    peer.join();
    EXPECT_EQ(received, 600u);
    EXPECT_EQ(std::string(buffer.data(), 600), std::string(400, 'a') + std::string(200, 'b'));
}

TEST(ProcessRecvToCharacter, TakesUpToTheTerminatorAndLeavesTheRest)
{
    Connection c;
    ASSERT_TRUE(c.Connect());
    c.PeerSends(std::string("AB\nCD", 5));
    LProcessInterfaceVoid p;
    char buffer[16];
    size_t received = 0;
    ASSERT_EQ(ProcessRecvToCharacter(p, c.socket, buffer, sizeof buffer, received, "\n", 5000), LPROCESS_COMPLETE);
    EXPECT_EQ(std::string(buffer, received), "AB\n");
    ASSERT_EQ(ProcessRecvReady(p, c.socket, buffer, sizeof buffer, received, 5000), LPROCESS_COMPLETE);
    EXPECT_EQ(std::string(buffer, received), "CD");

    // A zero byte is never a terminator; without one in reach, what fits is taken.
    c.PeerSends(std::string("x\0y;z", 5));
    ASSERT_TRUE(Eventually([&] {
        char peek[8];
        return recv(c.socket.s, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT) == 5;
    }));
    ASSERT_EQ(ProcessRecvToCharacter(p, c.socket, buffer, sizeof buffer, received, ";", 5000), LPROCESS_COMPLETE);
    EXPECT_EQ(std::string(buffer, received), std::string("x\0y;", 4));
    c.PeerSends("0123456789");
    ASSERT_EQ(ProcessRecvToCharacter(p, c.socket, buffer, 4, received, "\n", 5000), LPROCESS_COMPLETE);
    EXPECT_EQ(received, 4u);
}

TEST(ProcessRecvLine, CutsLinesAtLFWithoutTheirEnds)
{
    Connection c;
    ASSERT_TRUE(c.Connect());
    const std::string longLine(300, 'L');
    c.PeerSends("HTTP/1.0 200 OK\r\n\nbare CR\r in the middle\n" + longLine + "\nnext\n" + longLine + "\nhalf");
    c.PeerCloses();
    LProcessInterfaceVoid p;
    struct Expected {
        lprresult_t result;
        std::string line;
    };
    const Expected expected[] = {
        {LPROCESS_COMPLETE, "HTTP/1.0 200 OK"},
        {LPROCESS_COMPLETE, ""},
        {LPROCESS_COMPLETE, "bare CR\r in the middle"},
        {LPROCESS_COMPLETE, longLine.substr(0, 259)},
        {LPROCESS_COMPLETE, "next"},
    };
    for (const Expected& e : expected) {
        char line[LSTR];
        EXPECT_EQ(ProcessRecvLine(p, c.socket, line, 5000), e.result);
        EXPECT_EQ(line, e.line);
    }
    // Any length into a writer.
    LStringLongTemplate<char> text;
    {
        LStringLongTemplateWriter<char> writer(text);
        EXPECT_EQ(ProcessRecvLineToWriter(p, c.socket, writer, 5000), LPROCESS_COMPLETE);
    }
    EXPECT_EQ(std::string(text.c_str()), longLine);
    // Half a line and the close: the half, then nothing.
    char line[LSTR];
    EXPECT_EQ(ProcessRecvLine(p, c.socket, line, 5000), LPROCESS_COMPLETE);
    EXPECT_STREQ(line, "half");
    EXPECT_EQ(ProcessRecvLine(p, c.socket, line, 5000), LPROCESS_FAILED);
    EXPECT_STREQ(line, "");
}

TEST(ProcessSend, APeerThatWentAwayIsAnErrorNotASignal)
{
    // The default action of SIGPIPE would end this test program.
    struct sigaction dfl = {}, saved = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &saved);
    Connection c;
    ASSERT_TRUE(c.Connect());
    c.PeerCloses();
    LProcessInterfaceVoid p;
    std::vector<char> block(64 * 1024, 'x');
    lprresult_t result = LPROCESS_COMPLETE;
    for (int i = 0; i < 100 && result == LPROCESS_COMPLETE; i++)
        result = ProcessSend(p, c.socket, block.data(), block.size(), 5000);
    EXPECT_EQ(result, LPROCESS_FAILED);
    sigaction(SIGPIPE, &saved, nullptr);
}

TEST(ProcessSend, OnlySlicesThatMovedNothingCountAgainstTheTimeOut)
{
    Connection c;
    ASSERT_TRUE(c.Connect());
    ScopedOverride<LIPSocketPollFunction> counting(gpfnLIPSocketPoll, CountingPoll);
    // A reader that keeps taking, slowly: far more than the buffers hold goes through a time-out
    // of one slice.
    const size_t total = 16 * 1024 * 1024;
    std::atomic<size_t> taken{0};
    std::thread reader([&] {
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            ssize_t n = recv(c.peer, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            taken += size_t(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::vector<char> data(total, 'd');
    LProcessInterfaceVoid p;
    EXPECT_EQ(ProcessSend(p, c.socket, data.data(), data.size(), 200), LPROCESS_COMPLETE);
    c.socket.Close();
    reader.join();
    EXPECT_EQ(taken.load(), total);

    // A reader that takes nothing: the buffers fill and the budget runs out.
    Connection stuck;
    ASSERT_TRUE(stuck.Connect());
    gSlices = 0;
    TraceCapture trace;
    EXPECT_EQ(ProcessSend(p, stuck.socket, data.data(), data.size(), 400), LPROCESS_FAILED);
    EXPECT_EQ(gSlices.load(), 2);
    EXPECT_TRUE(trace.Contains("ProcessSend Time-Out"));
}

// The child's half of the test below: a name with three addresses from nss_wrapper's hosts file,
// the first two refusing.
TEST(ProcessConnectChild, DISABLED_ConnectsToTheThirdAddressOfAName)
{
    const char* port = getenv("KELVARO_TEST_PORT");
    ASSERT_NE(port, nullptr);
    LIPAddressMultiHomed addresses;
    addresses.Resolve("dxw-multi.test");
    ASSERT_EQ(addresses.GetCount(), 3);
    char text[16];
    EXPECT_STREQ(addresses.GetHost(0).GetText(text), "127.0.0.2");
    EXPECT_STREQ(addresses.GetHost(2).GetText(text), "127.0.0.4");
    TraceCapture trace;
    LProcessInterfaceVoid p;
    LIPSocketTCP socket;
    ASSERT_EQ(ProcessConnect(p, socket, (std::string("dxw-multi.test:") + port).c_str(), 80, 5000),
              LPROCESS_COMPLETE);
    std::string peer;
    EXPECT_EQ(PeerPort(socket, &peer), atoi(port));
    EXPECT_EQ(peer, "127.0.0.4");
    EXPECT_EQ(trace.Count("trying "), 3);
    EXPECT_EQ(trace.Count("refused"), 2) << trace.Text();
}

TEST(ProcessConnect, TriesEachAddressOfANameUntilOneAnswers)
{
    const char* wrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
    ASSERT_EQ(access(wrapper, R_OK), 0) << "libnss-wrapper is not installed (scripts/setup installs it)";
    // The third address listens; the first two hold the same port without listening, so a
    // connect to them is refused.
    Listener third("127.0.0.4");
    ASSERT_GT(third.port, 0);
    Listener first("127.0.0.2", third.port, false);
    Listener second("127.0.0.3", third.port, false);
    ASSERT_GE(first.fd, 0);
    ASSERT_GE(second.fd, 0);
    const std::string hosts = ScratchPath("hosts");
    WriteWholeFile(hosts, "127.0.0.2 dxw-multi.test\n127.0.0.3 dxw-multi.test\n127.0.0.4 dxw-multi.test\n");
    std::map<std::string, std::string> env = {{"LD_PRELOAD", wrapper},
                                              {"NSS_WRAPPER_HOSTS", hosts},
                                              {"KELVARO_TEST_PORT", std::to_string(third.port)}};
    // The address sanitizer wants to be loaded first; the wrapper comes before it here.
    const char* asan = getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    ChildResult child = RunTestInChild("ProcessConnectChild.DISABLED_ConnectsToTheThirdAddressOfAName", env);
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}

} // namespace
