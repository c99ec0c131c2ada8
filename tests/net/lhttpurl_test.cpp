// The HTTP client's URL utilities.
#include <gtest/gtest.h>

#include <string>

#include "kitbase/net/lhttp.h"
#include "support/tracecapture.h"

namespace {

TEST(ProcessHTTPSplitURL, SplitsProtocolHostPortAndTheRest)
{
    struct Case {
        const char* url;
        const char* protocol;
        const char* host;
        const char* relative;
        const char* port;
    };
    const Case cases[] = {
        {"http://www.example.org:99/foo/bar/", "http", "www.example.org", "foo/bar/", "99"},
        {"http://www.example.org/index.html?foo=1&bar=2#baz", "http", "www.example.org", "index.html?foo=1&bar=2#baz",
         ""},
        {"https://www.example.org", "https", "www.example.org", "", ""},
        {"https://www.example.org:8443", "https", "www.example.org", "", "8443"},
        {"ftp://h/", "ftp", "h", "", ""},
        // Without "://" everything is the protocol.
        {"www.example.org/x", "www.example.org/x", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The buffers start uninitialised, so the comparisons need the call to terminate all four
        // strings, also those of absent parts.
        char protocol[LSTR], host[LSTR], relative[LSTR], port[LSTR];
        ProcessHTTPSplitURL(c.url, protocol, host, relative, port);
        EXPECT_STREQ(protocol, c.protocol);
        EXPECT_STREQ(host, c.host);
        EXPECT_STREQ(relative, c.relative);
        EXPECT_STREQ(port, c.port);
    }
    TraceCapture trace;
    char protocol[LSTR], host[LSTR], relative[LSTR], port[LSTR];
    // An empty protocol is traced, yet the split goes on and still finds the host "h".
    ProcessHTTPSplitURL("://h/x", protocol, host, relative, port);
    EXPECT_TRUE(trace.Contains("does not contain a protocol"));
    EXPECT_STREQ(host, "h");
}

TEST(LHTTPGetURLParent, CutsTheLastFolderButNeverTheHost)
{
    struct Case {
        const char* url;
        bool ok;
        const char* parent;
    };
    const Case cases[] = {
        {"http://h/x/y", true, "http://h/x"},
        {"http://h/x/y/", true, "http://h/x"},
        {"http://h/x", true, "http://h"},
        {"http://h:8080/", true, ""},
        {"http://h", true, ""},
        {"no-slash", true, ""},
        {"http://h/x//", false, ""},
        {"http://", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The old content must be gone in every case: a refused URL also leaves an empty string,
        // not "junk".
        char parent[LSTR] = "junk";
        EXPECT_EQ(LHTTPGetURLParent(parent, c.url), c.ok);
        EXPECT_STREQ(parent, c.parent);
    }
}

TEST(LHTTPResolveRedirection, ResolvesAgainstTheRequestedURL)
{
    struct Case {
        const char* requested;
        const char* location;
        bool ok;
        const char* resolved;
    };
    const Case cases[] = {
        {"http://h/a/b.zip", "https://other.example/c.zip", true, "https://other.example/c.zip"},
        {"http://h:81/a/b/c.zip", "/files/x.zip", true, "http://h:81/files/x.zip"},
        {"http://h", "/files/x.zip", true, "http://h/files/x.zip"},
        {"https://h/x/y", "../b", true, "https://h/x/b"},
        {"https://h/x/y", "../../b", true, "https://h/b"},
        // Never above the host.
        {"https://h/x", "../../../b", true, "https://h/b"},
        {"http://h/x/y", "./b", true, "http://h/x/y/b"},
        // The requested URL is the folder of a plain relative location.
        {"http://h/x/y", "b", true, "http://h/x/y/b"},
        {"http://h/x/", "b", true, "http://h/x/b"},
        {"http://h/x", "", true, "http://h/x/"},
        {"http://h/x//", "../b", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.requested) + " + " + c.location);
        LStringLongTemplate<char> out;
        EXPECT_EQ(LHTTPResolveRedirection(out, c.requested, c.location), c.ok);
        if (c.ok) {
            EXPECT_STREQ(out.c_str(), c.resolved);
        }
    }
}

// The host keeps its port, the path its leading slash and query, and a missing path stays empty. A
// blank or line break is refused because it would end the target in the request line, and a line
// break could start a header of its own.
TEST(LHTTPGetHostAndPath, DropsTheSchemeAndRefusesWhatWouldChangeTheRequest)
{
    struct Case {
        std::string url;
        bool ok;
        const char* host;
        const char* path;
    };
    // The long rows are refused, not cut. The slash plus LHTTP_MAXPATH_GET letters is one
    // character over the limit.
    const Case cases[] = {
        {"http://h.example:8080/a/b?c=d", true, "h.example:8080", "/a/b?c=d"},
        {"https://h.example", true, "h.example", ""},
        {"h.example/x", true, "h.example", "/x"},
        {"http://h/a\r\nX-Injected: 1", false, "", ""},
        {"http://h/a b", false, "", ""},
        {"http://h\n/a", false, "", ""},
        {"http://h/" + std::string(LHTTP_MAXPATH_GET, 'p'), false, "", ""},
        {"http://" + std::string(300, 'h') + "/x", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 40));
        char host[LSTR];
        LStringLongTemplate<char> path;
        EXPECT_EQ(LHTTPGetHostAndPath(c.url.c_str(), host, path, LHTTP_MAXPATH_GET), c.ok);
        if (c.ok) {
            EXPECT_STREQ(host, c.host);
            EXPECT_STREQ(path.c_str(), c.path);
        }
    }
}

// Blanks may stand before the colon and around the number, but a sign, trailing letters or a lack
// of digits refuse the line. 18446744073709551615 is the largest uint64_t; a bigger value is
// refused, not wrapped.
TEST(LHTTPParseContentLength, TakesTheHeaderInAnyCaseWithAWellFormedNumber)
{
    struct Case {
        const char* line;
        bool ok;
        uint64_t length;
    };
    const Case cases[] = {
        {"Content-Length: 1234", true, 1234},
        {"Content-Length:0", true, 0},
        {"Content-Length: \t 5000000000 ", true, 5000000000ull},
        {"content-length: 5", true, 5},
        {"CONTENT-LENGTH \t: 5", true, 5},
        {"Content-Length: 18446744073709551615", true, 18446744073709551615ull},
        {"Content-Length: ", false, 0},
        {"Content-Length: -5", false, 0},
        {"Content-Length: 12abc", false, 0},
        {"Content-Length: 99999999999999999999999", false, 0},
        {"Content-Type: text/plain", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // No row expects 77, so this shows that length is written in each case, with 0 when the
        // line is refused.
        uint64_t length = 77;
        EXPECT_EQ(LHTTPParseContentLength(c.line, length), c.ok);
        EXPECT_EQ(length, c.length);
    }
}

} // namespace
