/*
 * Checks the two URL helpers on tables of literal URLs, without any network. One table pins how
 * the scheme is copied into a caller's fixed buffer, including the cut of an overlong one. The
 * other pins which URLs are accepted, and its loop also ties each verdict to the trace.
 */
#include <gtest/gtest.h>

#include <string>

#include "kitbase/gen/ltypes.h"
#include "kitbase/net/lurl.h"
#include "support/tracecapture.h"

namespace {

TEST(LURLGetProtocol, IsTheTextBeforeTheSchemeSeparatorOrTheWholeURL)
{
    struct Case {
        std::string url;
        std::string protocol;
    };
    // 300 characters come back as 259, with or without a separator after them, which leaves room
    // for the terminator. A URL that starts with the separator gives an empty scheme, not the
    // whole URL.
    const Case cases[] = {
        {"https://example.org/a", "https"},
        {"ftp://h", "ftp"},
        {"://h/x", ""},
        {"no-separator", "no-separator"},
        {std::string(300, 'x'), std::string(259, 'x')},
        {std::string(300, 'y') + "://h", std::string(259, 'y')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 40));
        // Filled beforehand, so the empty scheme has to be written and cannot pass by leaving the
        // buffer alone.
        char protocol[LSTR] = "untouched";
        LURLGetProtocol(protocol, c.url.c_str());
        EXPECT_EQ(protocol, c.protocol);
    }
}

TEST(LURLIsValid, ChecksSchemeHostPortAndPathCharacters)
{
    struct Case {
        std::string url;
        bool valid;
    };
    // Many refused URLs differ from an accepted one in a single detail, such as the final # in the
    // first pair on port 8443. A colon after the host demands at least one digit.
    const Case cases[] = {
        {"http://example.org", true},
        {"http://example.org/", true},
        {"https://example.org:8443/a/b?c=d&e=f%20g#", false},
        {"https://example.org:8443/a/b?c=d&e=f%20g", true},
        {"http://h/!$&()*+,-./09:;=?@AZ_az", true},
        {"http://h/with space", false},
        {"http://h:80a/", false},
        {"http://h:/", false},
        {"http://h:", false},
        {"http:///path", false},
        {"http://", false},
        {"example.org/path", false},
        {"://example.org", false},
        {"", false},
        {"http://h/\"", false},
        {"http://h/a#b", false},
        {"http://h/a'b", false},
        {"http://h/<>", false},
        {"http://h/[x]", false},
        {"http://h/a\\b", false},
        {"http://h/^", false},
        {"http://h/`", false},
        {"http://h/{}", false},
        {"http://h/a|b", false},
        {"http://h/~user", false},
        {"http://h/a\tb", false},
        {"http://h/caf\xc3\xa9", false},
        // The host itself is not checked character by character, the port only for digits.
        {"http://h:8080", true},
        {"http://h:8080/x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // A new capture for each URL, since an earlier refusal's line would count against the next
        // valid one.
        TraceCapture trace;
        EXPECT_EQ(LURLIsValid(c.url.c_str()), c.valid);
        // Every refusal is traced.
        EXPECT_EQ(trace.Contains("LURLIsValid"), !c.valid);
    }
}

} // namespace
