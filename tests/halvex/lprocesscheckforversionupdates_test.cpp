// The version file: read from the body only, value by value, fetched over HTTPS from the maker's
// version host; the maker's addresses that a downloaded link may open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "kitbase/halvex/lcomponentinstall.h"
#include "kitbase/halvex/lmakerhosts.h"
#include "kitbase/halvex/lprocesscheckforversionupdates.h"
#include "support/makerpeer.h"
#include "support/netpeers.h"
#include "support/refusedport.h"
#include "support/scopedlocale.h"
#include "support/scopedoverride.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

const char kVersionFile[] = "kelvaro_mac_es.txt";
// Ends with the empty line that separates headers from body, so a case appends its body directly.
const char kHead[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

} // namespace

TEST(VersionFile, ValuesComeFromTheBodyInTheirOrder)
{
    // The fields that were read before a failure keep their values, which is why a case with ok
    // false can still expect a version. missing is the first key the search fails on, or null when
    // all three are found.
    struct Case {
        const char* name;
        std::string response;
        bool ok;
        double version;
        const char* info;
        const char* download;
        const char* missing;
    };
    // The search goes forward from the value found last. In "download=x&info=y&version=6.20" it
    // finds the version at the end, then no "info=" after it, so it fails with 6.20 kept and both
    // texts empty. Text that is no number is not a failure: "version=nueva" parses as 0 and the
    // result is still true.
    const Case cases[] = {
        {"all three", std::string(kHead) + "version=6.20&info=Mejoras&download=https://h/d.html", true, 6.20, "Mejoras",
         "https://h/d.html", nullptr},
        {"a line end closes the last value", std::string(kHead) + "version=7&info=&download=https://h/d\r\n", true, 7.0,
         "", "https://h/d", nullptr},
        {"no download", std::string(kHead) + "version=6.20&info=Mejoras", false, 6.20, "Mejoras", "", "download="},
        {"values out of order", std::string(kHead) + "download=x&info=y&version=6.20", false, 6.20, "", "",
         "info="},
        // A header's value is never the version.
        {"version in a header only", "HTTP/1.0 200 OK\r\nX-Note: version=9.99&info=a&download=b\r\n\r\nnothing", false,
         0, "", "", "version="},
        {"a header before the body's values",
         "HTTP/1.0 200 OK\r\nX-Note: version=9.99\r\n\r\nversion=6.21&info=i&download=https://h/", true, 6.21, "i",
         "https://h/", nullptr},
        {"line feeds alone", "HTTP/1.0 200 OK\nX: version=9\n\nversion=6.3&info=i&download=d", true, 6.3, "i", "d",
         nullptr},
        {"no body at all", "HTTP/1.0 200 OK\r\nX-Note: version=9.99&info=a&download=b", false, 0, "", "", "version="},
        {"a version that is no number", std::string(kHead) + "version=nueva&info=i&download=d", true, 0, "i", "d",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, because values left by the case before would hide a field
        // that the parser did not set.
        LProcessCheckForVersionUpdates data;
        TraceCapture trace;
        EXPECT_EQ(LVersionFileParse(c.response.c_str(), data), c.ok);
        EXPECT_DOUBLE_EQ(data.dNewestVersion, c.version);
        EXPECT_STREQ(data.szInfo, c.info);
        EXPECT_STREQ(data.szDownloadLink, c.download);
        if (c.missing) {
            EXPECT_TRUE(trace.Contains(std::string("Process(LProcessCheckForVersionUpdates) could not find ") + c.missing));
        }
    }
}

TEST(VersionFile, AVersionReadsWithAPointInAnyLocale)
{
    // Under a decimal comma, strtod would stop at the point and read "6.20" as 6. The parser has
    // to ignore the locale, so "6,20" is the text that ends at 6, and " 7.5x" still gives 7.5 past
    // the blank and before the letter.
    ScopedLocale comma(KELVARO_TEST_COMMA_LOCALE);
    EXPECT_DOUBLE_EQ(LVersionParseNumber("6.20"), 6.2);
    EXPECT_DOUBLE_EQ(LVersionParseNumber(" 7.5x"), 7.5);
    EXPECT_DOUBLE_EQ(LVersionParseNumber("6,20"), 6.0);
    EXPECT_DOUBLE_EQ(LVersionParseNumber(""), 0.0);
    // strtod accepts "nan" and "inf" and turns "-1e400" into minus infinity. A version must be
    // finite to be compared, so these count as 0.
    EXPECT_DOUBLE_EQ(LVersionParseNumber("nan"), 0.0);
    EXPECT_DOUBLE_EQ(LVersionParseNumber("inf"), 0.0);
    EXPECT_DOUBLE_EQ(LVersionParseNumber("-1e400"), 0.0);
}

TEST(VersionFile, TheJobFetchesTheFileOverHTTPSFromTheVersionHost)
{
    MakerPeer peer;
    ASSERT_TRUE(peer.Listening()) << peer.Why();
    // The job refuses the peer's certificate unless the test's authority is trusted, so this has
    // to be in place before Process runs.
    ScopedTrustedTestCA trusted;
    peer.SetVersionFile(kVersionFile, "version=6.20&info=Nuevo&download=https://www.main.test/kelvaro/get.html",
                        {"X-Note: version=9.99"});
    LProcessInterfaceVoid p;
    LProcessCheckForVersionUpdates data;
    EXPECT_EQ(Process(p, data), LPROCESS_COMPLETE);
    EXPECT_DOUBLE_EQ(data.dNewestVersion, 6.2);
    EXPECT_STREQ(data.szInfo, "Nuevo");
    EXPECT_STREQ(data.szDownloadLink, "https://www.main.test/kelvaro/get.html");
    // Exactly one request, over HTTPS. This check comes before the second fetch, which would add
    // another entry.
    EXPECT_THAT(peer.Requests(), ElementsAre("https GET /versions/kelvaro_mac_es.txt"));

    // A file without its download link fails.
    peer.SetVersionFile(kVersionFile, "version=6.20&info=Nuevo");
    LProcessCheckForVersionUpdates second;
    TraceCapture trace;
    EXPECT_EQ(Process(p, second), LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("could not find download="));
}

TEST(VersionFile, AServerThatCannotBeReachedOrTrustedFails)
{
    MakerPeer peer;
    ASSERT_TRUE(peer.Listening()) << peer.Why();
    peer.SetVersionFile(kVersionFile, "version=6.20&info=i&download=d");
    LProcessInterfaceVoid p;
    LProcessCheckForVersionUpdates data;
    // The test's authority is not trusted here: the certificate is refused.
    EXPECT_EQ(Process(p, data), LPROCESS_FAILED);
    // A fetch that fails leaves the version at 0, so it can't pass for a newer one.
    EXPECT_DOUBLE_EQ(data.dNewestVersion, 0.0);

    // The authority is trusted in this half, so the failure comes from the closed port and not
    // from the certificate.
    RefusedPort refused;
    ScopedHostSetting down(LCOMPONENT_HOST_SECTION, LCOMPONENT_VERSION_HOST_ITEM,
                           "localhost:" + std::to_string(refused.port));
    ScopedTrustedTestCA trusted;
    EXPECT_EQ(Process(p, data), LPROCESS_FAILED);
}

TEST(MakerAddress, OnlyHTTPSPagesOfTheMakersHosts)
{
    ScopedHostSetting version(LCOMPONENT_HOST_SECTION, LCOMPONENT_VERSION_HOST_ITEM, "versions.test:8443");
    ScopedHostSetting help(LMAKER_HOST_SECTION, LMAKER_HELP_HOST_ITEM, "help.test");
    ScopedHostSetting mainSite(LMAKER_HOST_SECTION, LMAKER_MAIN_SITE_ITEM, "www.main.test");
    ScopedHostSetting secondSite(LMAKER_HOST_SECTION, LMAKER_SECOND_SITE_ITEM, "www.second.test");
    struct Case {
        const char* url;
        bool maker;
    };
    const Case cases[] = {
        {"https://www.main.test/kelvaro/get.html", true},
        {"https://WWW.Second.Test", true},
        {"https://www.second.test?x=1", true},
        {"https://versions.test:8443/x", true},
        {"http://www.main.test/kelvaro/get.html", false},
        {"ftp://www.main.test/x", false},
        {"https://www.main.test.evil.test/x", false},
        {"https://www.main.test@evil.test/x", false},
        {"https://evil.test/www.main.test", false},
        {"https://www.main.test:444/x", false},
        {"https://versions.test/x", false},
        {"https://www.main.test/x y", false},
        {"https://www.main.test\\@evil.test/", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LMakerHostsIsMakerAddress(c.url), c.maker) << c.url;
}
