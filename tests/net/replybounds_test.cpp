// Every reply the HTTP clients read has a bound: a peer that never ends a status or header line,
// announces a body too large to hold, or sends a body (or chunks) without end, fails the request
// once the bound is passed; the client hangs up long before the peer's own cap of 256 MiB and its
// memory stays near where it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kitbase/net/lhttp.h"
#include "kitbase/net/lipsocketlines.h"
#include "kitbase/net/loauthhttp.h"
#include "support/netpeers.h"
#include "support/sanitizer.h"
#include "support/scratchfiles.h"
#include "support/scriptedhttppeer.h"
#include "support/tracecapture.h"

using testing::HasSubstr;
using testing::Not;

namespace {

// The peak resident size of this process so far, in KiB.
long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One way into the clients: it asks url and returns the result.
struct EntryPoint {
    const char* name;
    std::function<lprresult_t(const std::string& url)> call;
};

std::vector<EntryPoint> EntryPoints()
{
    return {
        {"general https request",
         [](const std::string& url) {
             LProcessInterfaceVoid p;
             int status = 0;
             LByteVector response;
             return ProcessHTTPSRequest(p, "POST", url.c_str(), "", nullptr, 0, status, response, 20000, 20000);
         }},
        {"https form post",
         [](const std::string& url) {
             LProcessInterfaceVoid p;
             LStringLongTemplate<char> response;
             return ProcessHTTPSPost(p, url.c_str(), "a=b", response, 20000, "application/x-www-form-urlencoded",
                                     nullptr);
         }},
        {"download",
         [](const std::string& url) {
             LProcessInterfaceVoid p;
             const std::string path = ScratchPath("bounded");
             unlink(path.c_str());
             const lprresult_t result = ProcessHTTPDownloadFile(p, url.c_str(), path.c_str(), false);
             EXPECT_FALSE(PathExists(path));
             return result;
         }},
        {"bearer GET into memory",
         [](const std::string& url) {
             LProcessInterfaceVoid p;
             LCStringLong response;
             int status = 0;
             return LOAuthHTTPGetData(p, url.c_str(), "", "Authorization: Bearer t", nullptr, &response, &status,
                                      false);
         }},
        {"bearer POST with a reply",
         [](const std::string& url) {
             LProcessInterfaceVoid p;
             LCStringLong content("{}");
             LCStringLong response;
             return LOAuthHTTPPutPostData(p, "POST", url.c_str(), "", "Authorization: Bearer t", nullptr, &content,
                                          &response, "application/json");
         }},
    };
}

class ReplyBounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestCertificates::Get().ok) << TestCertificates::Get().why;
        trust = std::make_unique<ScopedTrustedTestCA>();
        peer = std::make_unique<NetPeer>(NetPeer::kHTTP);
        ASSERT_TRUE(peer->Listening()) << peer->Why();
        // TLS and the clients set up once before memory is measured.
        LProcessInterfaceVoid p;
        LCStringLong response;
        ASSERT_EQ(LOAuthHTTPGetData(p, peer->TLSURL("/bytes/10").c_str(), "", "", nullptr, &response, nullptr, false),
                  LPROCESS_COMPLETE);
    }

    // Runs every entry point (over TLS and, where it speaks it, plain HTTP) against each endless
    // reply of kinds: each fails, and the peer saw the client go before its cap.
    void RunEndless(const std::vector<std::string>& kinds, const std::vector<std::string>& skip = {})
    {
        int tag = 0;
        for (const EntryPoint& entry : EntryPoints()) {
            const bool tlsOnly = std::string(entry.name).find("https") != std::string::npos;
            for (const std::string& kind : kinds) {
                if (std::find(skip.begin(), skip.end(), std::string(entry.name) + " " + kind) != skip.end())
                    continue;
                for (bool tls : {true, false}) {
                    if (!tls && tlsOnly)
                        continue;
                    const std::string name = kind + "/" + std::to_string(++tag);
                    const std::string path = "/endless/" + name;
                    SCOPED_TRACE(std::string(entry.name) + " " + (tls ? "TLS " : "plain ") + path);
                    TraceCapture trace;
                    EXPECT_EQ(entry.call(tls ? peer->TLSURL(path) : peer->PlainURL(path)), LPROCESS_FAILED);
                    EXPECT_TRUE(peer->WaitForText("endless " + name + " gone")) << peer->Log();
                    EXPECT_THAT(peer->Log(), Not(HasSubstr("endless " + name + " cap")));
                    // Ordinary trouble from outside: plain trace lines, no error line.
                    EXPECT_THAT(trace.Text(), Not(HasSubstr("**")));
                }
            }
        }
    }

    std::unique_ptr<ScopedTrustedTestCA> trust;
    std::unique_ptr<NetPeer> peer;
};

TEST_F(ReplyBounds, AnEndlessStatusOrHeaderLineFailsWithinAFewMegabytes)
{
    const long before = PeakKiB();
    RunEndless({"status", "header"});
    EXPECT_LT(PeakKiB() - before, 8 * 1024);
}

TEST_F(ReplyBounds, ABodyHeldInMemoryThatWouldPassItsBoundFails)
{
    const long before = PeakKiB();
    // The download writes its body to a file, not to memory.
    RunEndless({"length", "body", "chunk", "chunks"},
               {"download length", "download body", "download chunk", "download chunks"});
    // A few times the bound (the body, its copy into the answer, their growth), far from the
    // 256 MiB the peer would have sent. A sanitizer's shadow of every byte touched counts in the
    // resident size too, so the figure is only meaningful in a plain build.
    if (!KELVARO_SANITIZER_BUILD) {
        EXPECT_LT(PeakKiB() - before, 6 * long(LHTTP_MEMORY_BODY_MAX_BYTES / 1024));
    }
}

TEST(ReplyBoundEdges, ALineOfExactlyTheBoundIsReadAndOneByteMoreFails)
{
    for (size_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        const std::string header = "X-Long: " + std::string(LIPSOCKET_LINE_MAX_BYTES - 8 + extra, 'h');
        ScriptedHTTPPeer server("HTTP/1.0 200 OK\r\n" + header + "\r\nContent-Length: 5\r\n\r\nhello");
        ASSERT_TRUE(server.Listening());
        LProcessInterfaceVoid p;
        LCStringLong response;
        EXPECT_EQ(LOAuthHTTPGetData(p, server.URL("/x").c_str(), "", "", nullptr, &response, nullptr, false),
                  extra ? LPROCESS_FAILED : LPROCESS_COMPLETE);
        EXPECT_EQ(std::string(response.c_str()), extra ? "" : "hello");
    }
}

} // namespace
