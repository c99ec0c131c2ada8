// The HTTP client against netpeer.py's HTTP server on 127.0.0.1, plain and wrapped in TLS (the
// same server on two ports), with the test's certificate authority trusted.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/net/lhttp.h"
#include "support/netpeers.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

namespace {

// Calls the HTTP client's get, download, request and post functions against a live local server
// and judges each from three sides: the result code, what landed in the buffer or file, and the
// request lines the server noted. The fixture builds the trusted authority and the server anew for
// each test, so a request found in the log was made by that same test. Most tests pick a server
// path that misbehaves in a known way and compare the outcome with a table or fixed values. The
// last tests stop a call midway, first against a listener that never answers, then during a large
// download.
constexpr utimems_t kTimeOutMs = 20000;

// Every waiting slice lasts 10 ms instead of 200: the downloads' minute of silence passes in
// three seconds (the budgets count slices).
int QuickPoll(pollfd* records, nfds_t count, int timeoutMs)
{
    // The smaller value wins, so 200 becomes 10 while 0 stays 0. A negative timeout, which poll
    // takes as no limit, also passes through unchanged.
    return poll(records, count, std::min(timeoutMs, 10));
}

// What a server that falls silent is given before the call gives up.
constexpr utimems_t kSilenceMs = 2000;

// Where the body starts in a raw response (its size when there is no empty line).
size_t BodyStart(const std::vector<char>& response)
{
    // The array holds five characters, the last being the terminating zero. Searching up to
    // separator + 4 leaves that zero out of the match.
    const char separator[] = "\r\n\r\n";
    auto at = std::search(response.begin(), response.end(), separator, separator + 4);
    // For "HTTP/1.0 200 OK\r\n\r\n" the separator is found at 15 and the body starts at 19.
    // Returning the full size when nothing is found lets the callers' range checks fail before
    // they read a body that is not there.
    return at == response.end() ? response.size() : size_t(at - response.begin()) + 4;
}

// Keeps every reported fraction in order, so a test can check afterwards that progress never went
// backwards and where it ended.
class ProgressInterface : public LProcessInterfaceVoid {
public:
    void SetProgress(double fraction) override { progress.push_back(fraction); }
    std::vector<double> progress;
};

// A port that accepts connections and never says a word.
class SilentListener {
public:
    // The zeroed address asks for port 0, so the system picks a free port and getsockname reads it
    // back. Nothing ever calls accept: the kernel completes connections from the listen queue by
    // itself, so a client connects and then waits for a TLS answer that does not come. If bind or
    // listen fails, port stays 0.
    SilentListener()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0)
            return;
        socklen_t length = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~SilentListener() { close(fd); }

    int fd = -1;
    uint16_t port = 0;
};

// Owns the trusted authority and the server for one test. googletest makes a new object for each
// test, so neither the request log nor a dropped trust carries over to the next.
class HTTPClient : public ::testing::Test {
protected:
    // The certificates are checked before anything that relies on them. A failed ASSERT here makes
    // googletest skip the test body, so the tests can use peer without checking it.
    void SetUp() override
    {
        ASSERT_TRUE(TestCertificates::Get().ok) << TestCertificates::Get().why;
        trust = std::make_unique<ScopedTrustedTestCA>();
        peer = std::make_unique<NetPeer>(NetPeer::kHTTP);
        ASSERT_TRUE(peer->Listening()) << peer->Why();
    }

    // Compares whole lines of the form "https GET /path", so a request made in clear does not
    // count as one made over TLS. The list is asked of the peer at each call and so includes the
    // latest requests.
    bool Requested(const std::string& line) const
    {
        std::vector<std::string> requests = peer->Requests();
        return std::find(requests.begin(), requests.end(), line) != requests.end();
    }

    // Held by pointer so that a test can withdraw the trust midway while the server keeps running.
    std::unique_ptr<ScopedTrustedTestCA> trust;
    std::unique_ptr<NetPeer> peer;
};

// The body of 4900 bytes cannot fit in 2048, so the call must stop at 2047 bytes of response, head
// included, and use the last byte for the terminating zero. Being cut by the buffer still counts
// as complete.
TEST_F(HTTPClient, GetFillsTheBufferUpToItsLastByte)
{
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        const std::string url = tls ? peer->TLSURL("/bytes/4900") : peer->PlainURL("/bytes/4900");
        LProcessInterfaceVoid p;
        // Filled with 'z' so that a zero found later must have been written by the call.
        std::vector<char> buffer(2048, 'z');
        ASSERT_EQ(ProcessHTTPGet(p, url.c_str(), buffer.data(), buffer.size(), kTimeOutMs), LPROCESS_COMPLETE);
        EXPECT_EQ(std::string(buffer.data(), 17), "HTTP/1.0 200 OK\r\n");
        const size_t body = BodyStart(buffer);
        // Keeps 2047 - body from wrapping round, as both are unsigned. It also proves the empty
        // line was found, since BodyStart would otherwise give 2048.
        ASSERT_LT(body, 2047u);
        EXPECT_TRUE(IsPattern(buffer.data() + body, 2047 - body));
        EXPECT_EQ(buffer[2047], 0);
        // The scheme decided the road.
        EXPECT_TRUE(Requested(std::string(tls ? "https" : "http") + " GET /bytes/4900"));
    }
}

TEST_F(HTTPClient, GetEndsAShortResponseOnlyAtTheServersClose)
{
    LProcessInterfaceVoid p;
    std::vector<char> buffer(8192, 'z');
    ASSERT_EQ(ProcessHTTPGet(p, peer->PlainURL("/nolength/100").c_str(), buffer.data(), buffer.size(), kTimeOutMs),
              LPROCESS_COMPLETE);
    const size_t body = BodyStart(buffer);
    ASSERT_LT(body + 101, buffer.size());
    EXPECT_TRUE(IsPattern(buffer.data() + body, 100));
    EXPECT_EQ(buffer[body + 100], 0);
    // The filler right after the terminator is untouched: the call writes one zero after the 100
    // bytes and does not clear the rest.
    EXPECT_EQ(buffer[body + 101], 'z');
    // A server that stops talking without closing gives no answer to go by.
    EXPECT_EQ(ProcessHTTPGet(p, peer->PlainURL("/silent/100").c_str(), buffer.data(), buffer.size(), kSilenceMs),
              LPROCESS_FAILED);
    // Shows that the request reached the server, so the failure above came from the wait for the
    // rest of the answer and not from connecting.
    EXPECT_TRUE(Requested("http GET /silent/100"));
}

TEST_F(HTTPClient, DownloadsTheBodyOrNothing)
{
    ScopedOverride<LIPSocketPollFunction> quick(gpfnLIPSocketPoll, QuickPoll);
    struct Case {
        const char* path;
        lprresult_t result;
        // The file's size when there is one.
        int size;
    };
    const Case cases[] = {
        {"/bytes/300000", LPROCESS_COMPLETE, 300000},
        {"/zero", LPROCESS_COMPLETE, 0},
        {"/nolength/50000", LPROCESS_COMPLETE, 50000},
        {"/status/404", LPROCESS_FAILED, -1},
        {"/status/500", LPROCESS_FAILED, -1},
        // Cut short: by the length, by silence, by a reset, in the head.
        {"/cutshort/10000", LPROCESS_FAILED, -1},
        {"/silent/5000", LPROCESS_FAILED, -1},
        {"/reset/5000", LPROCESS_FAILED, -1},
        {"/headcut", LPROCESS_FAILED, -1},
        {"/nothttp", LPROCESS_FAILED, -1},
        {"/badlength", LPROCESS_FAILED, -1},
    };
    for (bool tls : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(tls ? "https " : "http ") + k.path);
            const std::string url = tls ? peer->TLSURL(k.path) : peer->PlainURL(k.path);
            const std::string path = ScratchPath(std::string("download") + (tls ? "s" : ""));
            // Removes what an earlier case left, or its file would be taken for this one's. A
            // missing file makes unlink fail, which does not matter here.
            unlink(path.c_str());
            ProgressInterface p;
            EXPECT_EQ(tls ? ProcessHTTPSDownloadFile(p, url.c_str(), path.c_str(), true)
                          : ProcessHTTPDownloadFile(p, url.c_str(), path.c_str(), true),
                      k.result);
            // A size of -1 stands for no file at all, while 0 stands for a file that exists and is
            // empty, as for "/zero".
            EXPECT_EQ(PathExists(path), k.size >= 0);
            if (k.size < 0)
                continue;
            const std::string data = ReadWholeFile(path);
            EXPECT_EQ((int)data.size(), k.size);
            EXPECT_TRUE(IsPattern(data.data(), data.size()));
            // Progress is checked for the "/bytes" case alone. The list must be non-empty before
            // back() is read, and is_sorted accepts the same fraction reported twice.
            if (k.size > 0 && strncmp(k.path, "/bytes", 6) == 0) {
                ASSERT_FALSE(p.progress.empty());
                EXPECT_DOUBLE_EQ(p.progress.back(), 1.0);
                EXPECT_TRUE(std::is_sorted(p.progress.begin(), p.progress.end()));
            }
        }
    }
    // A file that cannot be made.
    {
        LProcessInterfaceVoid p;
        TraceCapture trace;
        const std::string path = ScratchPath("no-such-folder/file");
        EXPECT_EQ(ProcessHTTPDownloadFile(p, peer->PlainURL("/bytes/10").c_str(), path.c_str(), true),
                  LPROCESS_FAILED);
        EXPECT_TRUE(trace.Contains("unable to open output file: " + path)) << trace.Text();
    }
    // Whatever the file held stays when the download fails.
    const std::string path = ScratchPath("kept");
    // Written once before the loop, so damage done by any of the three failures would show in the
    // check that follows it.
    WriteWholeFile(path, "the file before");
    for (const char* failing : {"/status/404", "/reset/5000", "/cutshort/100"}) {
        LProcessInterfaceVoid p;
        EXPECT_EQ(ProcessHTTPDownloadFile(p, peer->PlainURL(failing).c_str(), path.c_str(), true), LPROCESS_FAILED);
        EXPECT_EQ(ReadWholeFile(path), "the file before") << failing;
    }
}

TEST_F(HTTPClient, FollowsOneRedirectWhereItLeads)
{
    const std::string tlsTarget = peer->TLSURL("/bytes/3000");
    struct Case {
        std::string path;
        bool follow;
        lprresult_t result;
        // The request the redirect led to.
        std::string then;
    };
    // In the third row %3F and %3D are the encoded '?' and '=', which keeps the inner redirect
    // inside the value of the outer one. The server is then asked for "/redirect?to=/bytes/10",
    // answers with another redirect, and the call fails there.
    const Case cases[] = {
        // Relative: the scheme and host of the request.
        {"/redirect?to=/files/x.zip", true, LPROCESS_COMPLETE, "http GET /files/x.zip"},
        {"/redirect?to=/files/x.zip", false, LPROCESS_FAILED, ""},
        // Never a second one.
        {"/redirect?to=/redirect%3Fto%3D/bytes/10", true, LPROCESS_FAILED, "http GET /redirect?to=/bytes/10"},
        // To https: over TLS.
        {"/redirect?to=" + tlsTarget, true, LPROCESS_COMPLETE, "https GET /bytes/3000"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path + (k.follow ? " following" : ""));
        const std::string path = ScratchPath("redirected");
        unlink(path.c_str());
        LProcessInterfaceVoid p;
        EXPECT_EQ(ProcessHTTPDownloadFile(p, peer->PlainURL(k.path).c_str(), path.c_str(), k.follow), k.result);
        EXPECT_EQ(PathExists(path), k.result == LPROCESS_COMPLETE);
        // An empty text means that no second request is expected, and nothing is looked up in the
        // log.
        if (!k.then.empty()) {
            EXPECT_TRUE(Requested(k.then)) << peer->Log();
        }
    }
    // What was asked over TLS is never fetched in clear, whichever call was given it; the
    // plain target is not even asked.
    const std::string clear = peer->PlainURL("/bytes/3001");
    const std::string secure = peer->TLSURL("/redirect?to=" + clear);
    for (auto download : {ProcessHTTPDownloadFile, ProcessHTTPSDownloadFile}) {
        const std::string path = ScratchPath("downgraded");
        unlink(path.c_str());
        LProcessInterfaceVoid p;
        EXPECT_EQ(download(p, secure.c_str(), path.c_str(), true), LPROCESS_FAILED);
        EXPECT_FALSE(PathExists(path));
    }
    // The number 3001 is used nowhere else in this test, so one look after the loop covers both
    // calls. A failed result alone would not show that the plain server was left unasked.
    EXPECT_FALSE(Requested("http GET /bytes/3001")) << peer->Log();
    // An https URL handed to the plain download goes over TLS too.
    const std::string path = ScratchPath("secure");
    LProcessInterfaceVoid p;
    EXPECT_EQ(ProcessHTTPDownloadFile(p, peer->TLSURL("/bytes/77").c_str(), path.c_str(), false), LPROCESS_COMPLETE);
    EXPECT_TRUE(Requested("https GET /bytes/77"));
    EXPECT_EQ(ReadWholeFile(path).size(), 77u);
}

TEST_F(HTTPClient, RequestSendsItsHeadAndBodyAndReadsTheResponse)
{
    struct Case {
        const char* extraHeaders;
        const char* path;
    };
    // Extra header text that (wrongly) ends in a line end still leaves the body whole.
    for (const Case& k : {Case{"X-One: 1\r\nX-Two: 2", "/echo"}, Case{"X-One: 1\r\nX-Two: 2\r\n", "/echo"},
                          Case{"X-One: 1\r\nX-Two: 2", "/echo-nolength"}}) {
        SCOPED_TRACE(std::string(k.path) + " " + k.extraHeaders);
        LProcessInterfaceVoid p;
        int status = 0;
        LByteVector response;
        const char body[] = "hello";
        // ASSERT and not EXPECT, because the checks below cut the last seven characters off the
        // text and would throw on a shorter one.
        ASSERT_EQ(ProcessHTTPSRequest(p, "PUT", peer->TLSURL(k.path).c_str(), k.extraHeaders, body, 5, status,
                                      response, kTimeOutMs, kTimeOutMs),
                  LPROCESS_COMPLETE);
        EXPECT_EQ(status, 201);
        const std::string seen(reinterpret_cast<const char*>(response.get()), response.Size);
        // rfind with position 0 can match at the very start and nowhere else, which makes it a
        // test for a prefix.
        EXPECT_EQ(seen.rfind(std::string("PUT ") + k.path + " HTTP/1.0\n", 0), 0u) << seen;
        EXPECT_NE(seen.find("Host: localhost:" + std::to_string(peer->TLSPort()) + "\n"), std::string::npos) << seen;
        // The single empty line before "hello" is the point. With one line end too many the head
        // would end early, and the five bytes counted as the body would be CR, LF and "hel".
        EXPECT_NE(seen.find("Content-Length: 5\nX-One: 1\nX-Two: 2\n\nhello"), std::string::npos) << seen;
        EXPECT_EQ(seen.substr(seen.size() - 7), "\n\nhello");
        // A body of known length reads as a string too.
        if (strcmp(k.path, "/echo") == 0) {
            EXPECT_EQ(response.get()[response.Size], 0);
        }
    }
    // No body: Content-Length 0 all the same; a lower-case length is a length like any other.
    LProcessInterfaceVoid p;
    int status = 0;
    LByteVector response;
    ASSERT_EQ(ProcessHTTPSRequest(p, "GET", peer->TLSURL("/lowerlength/50").c_str(), "", nullptr, 0, status,
                                  response, kTimeOutMs, kTimeOutMs),
              LPROCESS_COMPLETE);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(response.Size, 5u);
    // A 404 is a complete exchange for this call, which leaves the status to its caller. The
    // downloads treat the same answer as a failure.
    ASSERT_EQ(ProcessHTTPSRequest(p, "GET", peer->TLSURL("/status/404").c_str(), "", nullptr, 0, status, response,
                                  kTimeOutMs, kTimeOutMs),
              LPROCESS_COMPLETE);
    EXPECT_EQ(status, 404);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(response.get()), response.Size), "status 404\n");
}

TEST_F(HTTPClient, RequestFailsWhenTheResponseIsCutShortOrUntrusted)
{
    struct Case {
        const char* path;
        // What the reader got to: the status, and how much of the body.
        int status;
        size_t body;
    };
    // A failed call still hands over what it had read: for "/cutshort/1000" that is status 200 and
    // 500 bytes. The status is 0 where no valid status line was read, as for "/nothttp".
    const Case cases[] = {
        {"/silent/100", 200, 100}, {"/reset/100", 0, 0},    {"/cutshort/1000", 200, 500},
        {"/headcut", 200, 0},      {"/nothttp", 0, 0},      {"/badlength", 200, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        LProcessInterfaceVoid p;
        int status = 0;
        LByteVector response;
        EXPECT_EQ(ProcessHTTPSRequest(p, "GET", peer->TLSURL(k.path).c_str(), "", nullptr, 0, status, response,
                                      kTimeOutMs, kSilenceMs),
                  LPROCESS_FAILED);
        // A reset may overtake what was sent ahead of it.
        if (strcmp(k.path, "/reset/100") == 0)
            continue;
        EXPECT_EQ(status, k.status);
        EXPECT_EQ(response.Size, k.body);
    }
    // Without the test's CA the server is a stranger.
    trust.reset();
    LProcessInterfaceVoid p;
    int status = 0;
    LByteVector response;
    EXPECT_EQ(ProcessHTTPSRequest(p, "GET", peer->TLSURL("/bytes/10").c_str(), "", nullptr, 0, status, response,
                                  kTimeOutMs, kTimeOutMs),
              LPROCESS_FAILED);
    // The request line must not have been sent: the certificate is refused during the handshake,
    // before any HTTP goes out.
    EXPECT_FALSE(Requested("https GET /bytes/10"));
}

TEST_F(HTTPClient, PostSendsTheFormAndReadsTheBodyToTheClose)
{
    LProcessInterfaceVoid p;
    LStringLongTemplate<char> response;
    ASSERT_EQ(ProcessHTTPSPost(p, peer->TLSURL("/echo-nolength").c_str(), "a=1&b=two", response, kTimeOutMs,
                               "application/x-www-form-urlencoded", "X-Test: yes"),
              LPROCESS_COMPLETE);
    const std::string seen = response.c_str();
    EXPECT_EQ(seen.rfind("POST /echo-nolength HTTP/1.0\n", 0), 0u) << seen;
    // The form "a=1&b=two" is nine bytes long, hence the length. The extra header comes after it,
    // and one empty line separates the head from the form.
    EXPECT_NE(seen.find("Content-Type: application/x-www-form-urlencoded\nContent-Length: 9\nX-Test: yes\n\na=1&b=two"),
              std::string::npos)
        << seen;
    EXPECT_EQ(ProcessHTTPSPost(p, peer->TLSURL("/silent/10").c_str(), "x", response, kSilenceMs, "text/plain", nullptr),
              LPROCESS_FAILED);
    EXPECT_TRUE(Requested("https POST /silent/10"));
    // The failed post leaves the part it received in response, in place of the first post's text.
    EXPECT_EQ(std::string(response.c_str()).rfind("POST /silent/10 HTTP/1.0\n", 0), 0u) << response.c_str();
}

// The post traces the answer's header lines, never a secret among them.
TEST_F(HTTPClient, PostTracesTheAnswersHeaderLinesWithTheirSecretsHidden)
{
    LProcessInterfaceVoid p;
    LStringLongTemplate<char> response;
    TraceCapture trace;
    ASSERT_EQ(ProcessHTTPSPost(p, peer->TLSURL("/echo-cookie").c_str(), "a=1", response, kTimeOutMs, "text/plain",
                               nullptr),
              LPROCESS_COMPLETE);
    // Both checks are needed. This one proves the header line was traced by name, since an empty
    // trace would pass the next one; that one searches the whole trace for the value, not just
    // this line.
    EXPECT_NE(trace.Text().find("ProcessHTTPSPost Set-Cookie: [hidden]"), std::string::npos) << trace.Text();
    EXPECT_EQ(trace.Text().find("s3cr3t"), std::string::npos) << trace.Text();
}

// The listener completes the TCP connection but sends nothing, so the stop arrives while the
// client waits for the server's part of the handshake. The result must be "stopped" and not the
// "failed" of a timeout.
TEST_F(HTTPClient, AStopDuringTheHandshakeGivesStopped)
{
    SilentListener silent;
    const std::string url = "https://localhost:" + std::to_string(silent.port) + "/x";
    {
        StoppableInterface p;
        std::thread stopper = p.StopSoon();
        int status = 0;
        LByteVector response;
        EXPECT_EQ(ProcessHTTPSRequest(p, "GET", url.c_str(), "", nullptr, 0, status, response, kTimeOutMs,
                                      kTimeOutMs),
                  LPROCESS_STOPPED);
        // A std::thread destroyed before it is joined ends the program. That is why the check
        // above is an EXPECT, which does not return early and skip the join.
        stopper.join();
    }
    StoppableInterface p;
    std::thread stopper = p.StopSoon();
    const std::string path = ScratchPath("stopped");
    EXPECT_EQ(ProcessHTTPSDownloadFile(p, url.c_str(), path.c_str(), true), LPROCESS_STOPPED);
    stopper.join();
    EXPECT_FALSE(PathExists(path));
}

TEST_F(HTTPClient, AStopDuringTheBodyLeavesNoFile)
{
    // Asks for a stop at the first fraction strictly between 0 and 1 and keeps asking from then
    // on: 0 leaves stop false, 0.25 sets it, and a later 1.0 does not clear it. The large body
    // leaves room for such a fraction before the end.
    class StopAtProgress : public LProcessInterfaceVoid {
    public:
        bool IsToStop() override { return stop; }
        void SetProgress(double fraction) override { stop = stop || (fraction > 0 && fraction < 1); }
        bool stop = false;
    } p;
    const std::string path = ScratchPath("partial");
    EXPECT_EQ(ProcessHTTPDownloadFile(p, peer->PlainURL("/bytes/20000000").c_str(), path.c_str(), true),
              LPROCESS_STOPPED);
    EXPECT_FALSE(PathExists(path));
}

} // namespace
