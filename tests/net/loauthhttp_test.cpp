// The bearer-token requests against netpeer.py's HTTP server on 127.0.0.1 (plain and TLS, the
// test's CA trusted), and against scripted peers for the exact bytes of a request and the replies
// no real server sends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/net/lipsocket.h"
#include "kitbase/net/loauthhttp.h"
#include "support/netpeers.h"
#include "support/refusedport.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/scriptedhttppeer.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Every waiting slice lasts 10 ms instead of 200, so the 40 seconds of silence a read allows
// pass in two.
int QuickPoll(pollfd* records, nfds_t count, int timeoutMs)
{
    // Only shortens a wait: 200 becomes 10, 5 stays 5, and a negative timeout, which poll takes as
    // no limit, stays negative.
    return poll(records, count, std::min(timeoutMs, 10));
}

// Holds the blank line that ends a header block, bare line feeds and no final line end, so a
// reader that works by lines or stops at an empty one would lose or change bytes.
const std::string kCloseBody = "first line\r\n\r\n\r\nafter two blank lines\n\nlast";

// Keeps the reports in the order they came, so that tests can check both their values and their
// sequence. The level is put before the status text, as in "1 Cargando archivo...".
class ReportingInterface : public LProcessInterfaceVoid {
public:
    void SetProgress(double fraction) override { progress.push_back(fraction); }
    void SetStatus(const char* text, int level) override { statuses.push_back(std::to_string(level) + " " + text); }
    std::vector<double> progress;
    std::vector<std::string> statuses;
};

// Uses the stored length rather than the terminator, so a zero byte inside a reply shows up in a
// comparison instead of cutting it short.
std::string Text(const LCStringLong& s)
{
    return std::string(s.c_str(), s.GetLength());
}

class OAuthHTTP : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests use peer without
    // checking it. The CA is trusted before the first TLS request is made.
    void SetUp() override
    {
        ASSERT_TRUE(TestCertificates::Get().ok) << TestCertificates::Get().why;
        trust = std::make_unique<ScopedTrustedTestCA>();
        peer = std::make_unique<NetPeer>(NetPeer::kHTTP);
        ASSERT_TRUE(peer->Listening()) << peer->Why();
    }

    // Matches a whole line of the peer's log: scheme, method, then path with query, as in "https
    // GET /bytes/71". The scheme lets a test tell which way a request travelled.
    bool Requested(const std::string& line) const
    {
        std::vector<std::string> requests = peer->Requests();
        return std::find(requests.begin(), requests.end(), line) != requests.end();
    }

    std::string URL(bool tls, const std::string& path) const
    {
        return tls ? peer->TLSURL(path) : peer->PlainURL(path);
    }

    // Declared before peer and so destroyed after it: the trust lasts as long as the server does.
    std::unique_ptr<ScopedTrustedTestCA> trust;
    std::unique_ptr<NetPeer> peer;
};

TEST_F(OAuthHTTP, GetIntoMemoryCarriesTheQueryAndTheHeadersAndKeepsAnErrorsBody)
{
    ScopedOverride<LIPSocketPollFunction> quick(gpfnLIPSocketPoll, QuickPoll);
    for (bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "https" : "http");
        LProcessInterfaceVoid p;
        LCStringLong response("left over");
        int status = -1;
        // The query is passed apart from the URL and joined to it with a question mark, which the
        // request line checked below shows. The empty file path sends the body to response.
        ASSERT_EQ(LOAuthHTTPGetData(p, URL(tls, "/get").c_str(), "a=1&b=2", "Authorization: Bearer tok-1\r\nX-A: 1",
                                    "", &response, &status, false),
                  LPROCESS_COMPLETE);
        EXPECT_EQ(status, 200);
        // The Host header without the port.
        EXPECT_THAT(Text(response), HasSubstr("\"args\": {\"a\": \"1\", \"b\": \"2\"}"));
        EXPECT_THAT(Text(response), HasSubstr("\"host\": \"" + std::string(tls ? "localhost" : "127.0.0.1") + "\""));
        EXPECT_THAT(Text(response), HasSubstr("\"authorization\": \"Bearer tok-1\""));
        EXPECT_TRUE(Requested(std::string(tls ? "https" : "http") + " GET /get?a=1&b=2")) << peer->Log();

        struct Case {
            const char* path;
            lprresult_t result;
            int status;
            std::string body;
        };
        // A reply that breaks off after its status line fails yet still reports 200, so callers
        // must look at the result and not at the status alone.
        const Case cases[] = {
            {"/json404", LPROCESS_FAILED, 404, "{\"error\": {\".tag\": \"not_found\"}}"},
            // No length: to the close, byte for byte.
            {"/closebody", LPROCESS_COMPLETE, 200, kCloseBody},
            {"/zero", LPROCESS_COMPLETE, 200, ""},
            // Cut short: by the length, by silence (a reset is in the file cases: it may overtake
            // the status line).
            {"/cutshort/1000", LPROCESS_FAILED, 200, ""},
            {"/silent/100", LPROCESS_FAILED, 200, ""},
            {"/badlength", LPROCESS_FAILED, 200, ""},
        };
        // response is shared by the cases on purpose: /zero comes after /closebody, so its empty
        // body also proves that an earlier answer is cleared.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(LOAuthHTTPGetData(p, URL(tls, c.path).c_str(), "", "", "", &response, &status, false), c.result);
            EXPECT_EQ(status, c.status);
            // What response holds after a body was cut short under status 200 is left open here.
            // An error status such as 404 must deliver its body although the result is a failure.
            if (c.result == LPROCESS_COMPLETE || c.status != 200) {
                EXPECT_EQ(Text(response), c.body);
            }
        }
    }
}

TEST_F(OAuthHTTP, HTTPSMeansPort443AndTheSchemeDecidesInAnyCase)
{
    // Held, so nothing answers there while the test looks at where the calls went.
    RefusedPort secure("127.0.0.21", 443), plain("127.0.0.21", 80);
    // The exact ports matter, because the URLs name none and the traces are compared with 443 and
    // 80. If either could not be held, the test stops here.
    ASSERT_EQ(secure.port, 443);
    ASSERT_EQ(plain.port, 80);
    struct Case {
        const char* url;
        const char* dialled;
    };
    // The upper-case scheme is the telling case: a comparison that minded case would take it for
    // plain HTTP and dial port 80, with the token in clear.
    for (const Case& c : {Case{"https://127.0.0.21/2/files?x=1", "127.0.0.21:443 refused"},
                          Case{"HTTPS://127.0.0.21/2/files", "127.0.0.21:443 refused"},
                          Case{"http://127.0.0.21/2/files", "127.0.0.21:80 refused"}}) {
        SCOPED_TRACE(c.url);
        TraceCapture trace;
        LProcessInterfaceVoid p;
        LCStringLong response;
        const LCStringLong content("{}");
        EXPECT_EQ(LOAuthHTTPGetData(p, c.url, "", "", "", &response, nullptr, false), LPROCESS_FAILED);
        EXPECT_EQ(LOAuthHTTPPutPostData(p, "PUT", c.url, "", "", "", &content, &response, ""), LPROCESS_FAILED);
        // One GET and one PUT share this capture, so two is one dial for each call, with no retry
        // and no second attempt on another port.
        EXPECT_EQ(trace.Count(c.dialled), 2) << trace.Text();
        EXPECT_TRUE(trace.Contains("Connection failed, Host: 127.0.0.21"));
    }
    // A URL that would change the request itself is refused before any traffic.
    TraceCapture trace;
    LProcessInterfaceVoid p;
    LCStringLong response;
    // Put into the request line as it stands, this query would end the line early and add a header
    // of its own. No ProcessConnect in the trace means that not even a connection was tried.
    EXPECT_EQ(LOAuthHTTPGetData(p, URL(true, "/get?a=1").c_str(), "b=2 HTTP/1.0\r\nX: y", "", "", &response, nullptr,
                                false),
              LPROCESS_FAILED);
    EXPECT_FALSE(trace.Contains("ProcessConnect"));
}

TEST_F(OAuthHTTP, GetIntoAFileKeepsOnlyAWholeBodyAndFollowsARedirectWhereItLeads)
{
    ScopedOverride<LIPSocketPollFunction> quick(gpfnLIPSocketPoll, QuickPoll);
    const std::string path = ScratchPath("download");
    struct Case {
        std::string url;
        bool follow;
        lprresult_t result;
        int size;
    };
    // A size of -1 means that no file may exist afterwards, which differs from an empty file. The
    // sizes 3000 and 3001, like 70 and 71, differ so that the peer's log can tell one redirect
    // target from another.
    const Case cases[] = {
        {peer->TLSURL("/bytes/300000"), false, LPROCESS_COMPLETE, 300000},
        {peer->PlainURL("/nolength/50000"), false, LPROCESS_COMPLETE, 50000},
        {peer->TLSURL("/status/404"), true, LPROCESS_FAILED, -1},
        {peer->PlainURL("/reset/5000"), false, LPROCESS_FAILED, -1},
        {peer->PlainURL("/silent/5000"), false, LPROCESS_FAILED, -1},
        // A redirect to https arrives over TLS; without following it is a failure.
        {peer->PlainURL("/redirect?to=" + peer->TLSURL("/bytes/3000")), true, LPROCESS_COMPLETE, 3000},
        {peer->PlainURL("/redirect?to=" + peer->TLSURL("/bytes/3000")), false, LPROCESS_FAILED, -1},
        {peer->PlainURL("/redirect?to=/bytes/70"), true, LPROCESS_COMPLETE, 70},
        // What was asked over TLS never goes on in clear, absolute or relative.
        {peer->TLSURL("/redirect?to=" + peer->PlainURL("/bytes/3001")), true, LPROCESS_FAILED, -1},
        {peer->TLSURL("/redirect?to=/bytes/71"), true, LPROCESS_COMPLETE, 71},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + (c.follow ? " following" : ""));
        // The cases share one path, so a file left by the case before would pass for this one's
        // download.
        unlink(path.c_str());
        ReportingInterface p;
        int status = 0;
        EXPECT_EQ(LOAuthHTTPGetData(p, c.url.c_str(), "", "Authorization: Bearer tok", path.c_str(), nullptr, &status,
                                    c.follow),
                  c.result);
        EXPECT_EQ(PathExists(path), c.size >= 0);
        if (c.size >= 0) {
            const std::string data = ReadWholeFile(path);
            EXPECT_EQ((int)data.size(), c.size);
            EXPECT_TRUE(IsPattern(data.data(), data.size()));
        }
        // Progress may stand still but never go back. Reading back() relies on at least one report
        // having come, even from a request that fails.
        EXPECT_TRUE(std::is_sorted(p.progress.begin(), p.progress.end()));
        EXPECT_LE(p.progress.back(), 1.0);
    }
    EXPECT_TRUE(Requested("https GET /bytes/3000")) << peer->Log();
    EXPECT_FALSE(Requested("http GET /bytes/3001")) << peer->Log();
    EXPECT_TRUE(Requested("https GET /bytes/71")) << peer->Log();
    // A failure leaves what the file held.
    WriteWholeFile(path, "the file before");
    LProcessInterfaceVoid p;
    // The peer announces more than it sends, so the failure comes after the body has begun. The
    // old content must survive that, which rules out emptying the target before the body is whole.
    EXPECT_EQ(LOAuthHTTPGetData(p, peer->PlainURL("/cutshort/100").c_str(), "", "", path.c_str(), nullptr, nullptr,
                                true),
              LPROCESS_FAILED);
    EXPECT_EQ(ReadWholeFile(path), "the file before");
}

TEST_F(OAuthHTTP, PostAndPutReadLengthChunkedAndCloseDelimitedReplies)
{
    for (bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "https" : "http");
        LProcessInterfaceVoid p;
        LCStringLong response;
        // Already encoded, so it must go out untouched: the server decodes %2F to a slash and the
        // plus to a space, giving "4/0A x". Encoding it again would turn %2F into %252F and the
        // reply would show "4%2F0A+x".
        const LCStringLong form("grant_type=authorization_code&code=4%2F0A+x");
        EXPECT_EQ(LOAuthHTTPPutPostData(p, "POST", URL(tls, "/post").c_str(), "", "", "", &form, &response,
                                        "application/x-www-form-urlencoded"),
                  LPROCESS_COMPLETE);
        EXPECT_THAT(Text(response), HasSubstr("\"grant_type\": \"authorization_code\", \"code\": \"4/0A x\""));
        // Both methods share the reply reader's rules: chunks are joined without their size lines,
        // and a body without a length runs to the server's close.
        for (const char* method : {"POST", "PUT"}) {
            EXPECT_EQ(LOAuthHTTPPutPostData(p, method, URL(tls, "/chunked").c_str(), "", "", "", &form, &response, ""),
                      LPROCESS_COMPLETE);
            EXPECT_EQ(Text(response), "hello") << method;
            EXPECT_EQ(LOAuthHTTPPutPostData(p, method, URL(tls, "/closebody").c_str(), "", "", "", &form, &response,
                                            ""),
                      LPROCESS_COMPLETE);
            EXPECT_EQ(Text(response), kCloseBody) << method;
        }
    }
}

TEST_F(OAuthHTTP, AFileGoesUpIn32KiBPiecesWithItsSizeInKilobytes)
{
    // A piece of 32768 bytes is 8 more than a multiple of 26, so the four pieces begin with a, i,
    // q and y. A piece lost, repeated or out of place therefore changes the data.
    std::string data(100000, 'x');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = char('a' + i % 26);
    const std::string path = ScratchPath("upload.wav");
    WriteWholeFile(path, data);
    ReportingInterface p;
    LCStringLong response;
    ASSERT_EQ(LOAuthHTTPPutPostData(p, "PUT", peer->TLSURL("/echo").c_str(), "", "Authorization: Bearer t", path.c_str(),
                                    nullptr, &response, "audio/wav"),
              LPROCESS_COMPLETE);
    // Kilobytes are cut, not rounded: 100000 / 1024 is 97.66 and shows as 97. Three full pieces
    // reach 32, 64 and 96, and the last 1696 bytes complete the file.
    EXPECT_THAT(p.statuses, ElementsAre("1 Cargando archivo... [32 de 97 KB]", "1 Cargando archivo... [64 de 97 KB]",
                                        "1 Cargando archivo... [96 de 97 KB]", "1 Cargando archivo... [97 de 97 KB]"));
    // 0, 0.05, 0.1, then one step for each of the four pieces.
    ASSERT_EQ(p.progress.size(), 7u);
    // The divisor is 3.05 pieces plus one, so each step is about 0.21. Four steps from 0.1 end
    // near 0.94, which keeps the upload below 1 however the size divides.
    EXPECT_NEAR(p.progress[3] - p.progress[2], 0.85 / (100000.0 / 32768 + 1), 1e-9);
    const std::string seen = Text(response);
    EXPECT_THAT(seen, HasSubstr("Content-Length: 100000\n"));
    // A PUT sends no Content-Type.
    EXPECT_THAT(seen, testing::Not(HasSubstr("Content-Type")));
    // The peer echoes the request, so the end of its reply is the uploaded body and must equal the
    // file byte for byte.
    EXPECT_EQ(seen.substr(seen.size() - data.size()), data);

    // A small file only says that it goes; a missing one sends nothing.
    WriteWholeFile(path, "small");
    // The interface collects across calls, so the large file's four lines must go before the small
    // file's are checked.
    p.statuses.clear();
    EXPECT_EQ(LOAuthHTTPPutPostData(p, "PUT", peer->TLSURL("/echo").c_str(), "", "", path.c_str(), nullptr, nullptr, ""),
              LPROCESS_COMPLETE);
    EXPECT_THAT(p.statuses, ElementsAre("1 Cargando archivo..."));
    TraceCapture trace;
    // Compared with the count after the call, this shows that a missing file is noticed before a
    // request goes out.
    const size_t before = peer->Requests().size();
    EXPECT_EQ(LOAuthHTTPPutPostData(p, "PUT", peer->TLSURL("/echo").c_str(), "", "", ScratchPath("none").c_str(),
                                    nullptr, nullptr, ""),
              LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("Local file does not exist:  " + ScratchPath("none")));
    EXPECT_EQ(peer->Requests().size(), before);
}

TEST_F(OAuthHTTP, AStopDuringADownloadLeavesNoFile)
{
    // Once raised, the stop stays raised, whatever fraction is reported later. It comes from the
    // progress reports themselves, so the moment does not depend on a clock.
    class StopAtProgress : public LProcessInterfaceVoid {
    public:
        bool IsToStop() override { return stop; }
        void SetProgress(double fraction) override { stop = stop || fraction > 0.15; }
        bool stop = false;
    } p;
    const std::string path = ScratchPath("partial");
    // Twenty million bytes leave plenty of body to come when the stop is raised. The result must
    // be LPROCESS_STOPPED and not a failure, so a caller can tell the two apart.
    EXPECT_EQ(LOAuthHTTPGetData(p, peer->PlainURL("/bytes/20000000").c_str(), "", "", path.c_str(), nullptr, nullptr,
                                false),
              LPROCESS_STOPPED);
    EXPECT_FALSE(PathExists(path));
}

TEST(OAuthHTTPRequest, TheHeadCarriesTheHeadersTypeAndLengthAndTheTextAfterItUncounted)
{
    struct Case {
        const char* method;
        const char* textAfterHead;
        std::string expected;
    };
    // Content-Length counts the content alone: with "--b" after the head, 8 bytes follow the blank
    // line but the header still says 3. A caller that uses this text has to allow for that.
    const Case cases[] = {
        {"POST", "", "POST /2/files/upload?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer T\r\nX-A: 1\r\n"
                     "Content-Type: text/plain\r\nContent-Length: 3\r\n\r\nabc"},
        {"POST", "--b", "POST /2/files/upload?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer T\r\nX-A: 1\r\n"
                        "Content-Type: text/plain\r\nContent-Length: 3\r\n\r\n--b\r\nabc"},
        {"PUT", "", "PUT /2/files/upload?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer T\r\nX-A: 1\r\n"
                    "Content-Length: 3\r\n\r\nabc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.textAfterHead);
        // Tells the peer how many bytes lie beyond Content-Length: 3 for "--b" and 2 for its line
        // end make 5, or 0 without the text.
        ScriptedHTTPPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", ScriptedHTTPPeer::kClose,
                              c.textAfterHead[0] ? strlen(c.textAfterHead) + 2 : 0);
        ASSERT_TRUE(peer.Listening());
        LProcessInterfaceVoid p;
        const LCStringLong content("abc");
        LCStringLong response;
        TraceCapture trace;
        // Header text that wrongly ends in a line end still leaves one.
        EXPECT_EQ(LOAuthHTTPPutPostData(p, c.method, peer.URL("/2/files/upload?x=1").c_str(), c.textAfterHead,
                                        "Authorization: Bearer T\r\nX-A: 1\r\n", "", &content, &response,
                                        "text/plain"),
                  LPROCESS_COMPLETE);
        EXPECT_EQ(Text(response), "ok");
        // The peer records requests in its own time, so wait for the first before indexing the
        // list, which would be out of range while empty.
        ASSERT_TRUE(peer.WaitForRequests(1));
        EXPECT_EQ(peer.Requests()[0], c.expected);
        // The token never reaches the trace.
        EXPECT_FALSE(trace.Contains("Bearer T"));
    }
}

TEST(OAuthHTTPRequest, RepliesEndWhereTheyShouldAndFailuresSayWhy)
{
    ScopedOverride<LIPSocketPollFunction> quick(gpfnLIPSocketPoll, QuickPoll);
    struct Case {
        std::string reply;
        ScriptedHTTPPeer::Ending ending;
        lprresult_t result;
        std::string response;
        const char* traced;
    };
    // kHold leaves the connection open, so a reply that completes under it was ended by its own
    // framing. Chunk sizes are hexadecimal, and extensions and trailers are dropped: "6;ext=1"
    // takes "hello " and 5 takes "world". A size of 10 asks for 16 bytes, of which only "short"
    // arrives.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ScriptedHTTPPeer::kHold, LPROCESS_COMPLETE, "", nullptr},
        {"HTTP/1.1 200 OK\r\ntransfer-encoding: CHUNKED\r\n\r\n6;ext=1\r\nhello \r\n5\r\nworld\r\n0\r\nX-T: 1\r\n\r\n",
         ScriptedHTTPPeer::kHold, LPROCESS_COMPLETE, "hello world", nullptr},
        // An answer that has no body, with the connection kept.
        {"HTTP/1.1 204 No Content\r\n\r\n", ScriptedHTTPPeer::kHold, LPROCESS_COMPLETE, "", nullptr},
        {"HTTP/1.1 409 Conflict\r\nContent-Length: 9\r\n\r\n{\"e\": 1}\n", ScriptedHTTPPeer::kClose, LPROCESS_FAILED,
         "{\"e\": 1}\n", nullptr},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", ScriptedHTTPPeer::kClose, LPROCESS_FAILED, "",
         "Couldn't parse body chunk size"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nshort", ScriptedHTTPPeer::kClose, LPROCESS_FAILED,
         "", "Error reading body chunk"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello", ScriptedHTTPPeer::kClose, LPROCESS_FAILED,
         "", "Error reading body chunk CRLF"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", ScriptedHTTPPeer::kClose, LPROCESS_FAILED, "",
         "Error reading body chunk size"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", ScriptedHTTPPeer::kClose, LPROCESS_FAILED, "",
         "Error reading response content bytes"},
        {"HTTP/1.1 200 OK\r\n\r\nno end", ScriptedHTTPPeer::kHold, LPROCESS_FAILED, "",
         "did not end with the server's close"},
        {"HTTP/1.1 200 OK\r\n\r\nno end", ScriptedHTTPPeer::kReset, LPROCESS_FAILED, "",
         "did not end with the server's close"},
        {"HTTP/1.1 200 OK\r\nContent-Len", ScriptedHTTPPeer::kClose, LPROCESS_FAILED, "",
         "Error reading response headers"},
        {"", ScriptedHTTPPeer::kClose, LPROCESS_FAILED, "", "failed waiting for response line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ScriptedHTTPPeer peer(c.reply, c.ending);
        ASSERT_TRUE(peer.Listening());
        LProcessInterfaceVoid p;
        const LCStringLong content("{}");
        LCStringLong response;
        TraceCapture trace;
        EXPECT_EQ(LOAuthHTTPPutPostData(p, "POST", peer.URL("/x").c_str(), "", "", "", &content, &response,
                                        "application/json"),
                  c.result);
        // A failed read under status 200 hands over nothing, not even "half" or the chunk that did
        // arrive, while the 409 keeps its 9 bytes for the caller.
        EXPECT_EQ(Text(response), c.response);
        // A null text means that the case makes no claim about the trace.
        if (c.traced) {
            EXPECT_TRUE(trace.Contains(c.traced)) << trace.Text();
        }
    }
    // Without a response string only the status counts.
    for (const auto& [reply, result] : {std::pair<std::string, lprresult_t>{"HTTP/1.1 201 Created\r\n\r\n", 0},
                                        std::pair<std::string, lprresult_t>{"HTTP/1.1 403 Forbidden\r\n\r\n", 2}}) {
        // Neither reply gives a length and the connection is held, so waiting for a body would end
        // as the "no end" case above does. Success for 201 shows that passing no response string
        // skips the body.
        ScriptedHTTPPeer peer(reply, ScriptedHTTPPeer::kHold);
        LProcessInterfaceVoid p;
        const LCStringLong content("{}");
        EXPECT_EQ(LOAuthHTTPPutPostData(p, "POST", peer.URL("/x").c_str(), "", "", "", &content, nullptr, ""), result)
            << reply;
    }
}

} // namespace
