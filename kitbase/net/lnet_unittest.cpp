// The network layer's self tests: URL checks and splitting (no network), and HTTP and HTTPS
// against test servers. The servers are configuration, never built in: the settings of section
// "UnitTest" (or, when a setting is empty, the environment variable beside it) name them as
// "host[:port]". A step whose server is not named is skipped with a status line saying so.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/mac/lsslsocket.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lhttp.h"
#include "kitbase/net/lurl.h"

namespace {

// An HTTP echo service: GET "/get?a=1&b=2" answers JSON holding "a": "1" and "b": "2"; POST
// "/post" takes a form. Plain (port 80 unless given) and TLS (443 unless given).
const char kPlainHost[] = "HTTPTestHost";
const char kTLSHost[] = "HTTPSTestHost";
// Servers whose certificate has expired, names another host, and is signed by itself.
const char kExpiredHost[] = "HTTPSExpiredHost";
const char kWrongHost[] = "HTTPSWrongHost";
const char kSelfSignedHost[] = "HTTPSSelfSignedHost";

const char kEchoPath[] = "/get?a=1&b=2";
const char kPostPath[] = "/post";

// The setting, else the environment variable KELVARO_UNITTEST_<key in capitals>.
std::string TestServer(const char* key)
{
    char value[LSTR] = "";
    LUserSettingGetString(LUNITTEST_DATA_SECTION, key, "", value);
    if (value[0])
        return value;
    std::string variable = "KELVARO_UNITTEST_";
    for (const char* c = key; *c; c++)
        variable += (char)toupper((unsigned char)*c);
    const char* env = getenv(variable.c_str());
    return env ? env : "";
}

// The status line of a skipped step (the test runner counts a run that says it as skipped).
void Skipped(LUTInterface& p, const char* key)
{
    p.SetStatusF(1, "Test servers not set: UnitTest/%s", key);
}

// The echo GET on a connected socket and its checks.
void CheckEcho(LUTInterface& p, LSSLSocketTCP& s, const char* host)
{
    char buffer[1024];
    const lprresult_t result = ProcessHTTPGetTemplated(p, s, host, kEchoPath, buffer, sizeof buffer, 120000);
    LUTCHECK(p, result == LPROCESS_COMPLETE);
    LUTCHECK(p, strstr(buffer, "\"a\": \"1\"") != nullptr);
    LUTCHECK(p, strstr(buffer, "\"b\": \"2\"") != nullptr);
}

} // namespace

class LUnitTestNetBase : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestNetBase"; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestNetBase", 0);
        const char* const valid[] = {
            "http://www.example.com/files/index.html",
            "http://localhost",
            "http://localhost:22",
            "http://localhost:22/",
            "http://localhost:22/files/index.html",
            "https://www.example.com/search?q=record+what+plays&hl=es&num=10&start=0",
            "http://www.example.com/redirect?to=http://www.example.org/page.html?a=1",
            "http://www.example.com/%C4%80",
            "http://www.example.com/%01",
            "http://www.example.com/%1F",
        };
        for (const char* url : valid)
            if (!LURLIsValid(url))
                p.SetErrorF("URL validation failed for URL \"%s\"", url);
        const char* const invalid[] = {
            "",
            "http://",
            "http://www.example.com/\x01",
            "http://www.example.com/\x1F",
        };
        for (const char* url : invalid)
            if (LURLIsValid(url))
                p.SetErrorF("URL validation incorrectly passed URL \"%s\"", url);
    }
} gLUnitTestNetBase;

class LUnitTestHTTPAddress : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestHTTPAddress"; }
    int GetTestSpeed() const override { return 0; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestHTTPAddress", 0);
        const struct {
            const char* url;
            const char* protocol;
            const char* relativeURL;
            const char* port;
        } cases[] = {
            {"http://www.example.com", "http", "", ""},
            {"https://www.example.com", "https", "", ""},
            {"http://www.example.com:99", "http", "", "99"},
            {"http://www.example.com:99/foo/bar/", "http", "foo/bar/", "99"},
            {"http://www.example.com/foo/bar/index.html", "http", "foo/bar/index.html", ""},
            {"http://www.example.com/index.html?foo=1&bar=2#baz", "http", "index.html?foo=1&bar=2#baz", ""},
        };
        for (const auto& c : cases) {
            p.SetStatusF(1, "Testing ProcessHTTPSplitURL(char) on: %s", c.url);
            char sProtocol[LSTR], sHost[LSTR], sRelativeURL[LSTR], sPort[LSTR];
            ProcessHTTPSplitURL(c.url, sProtocol, sHost, sRelativeURL, sPort);
            LUTCHECK(p, strcmp(sProtocol, c.protocol) == 0);
            LUTCHECK(p, strcmp(sHost, "www.example.com") == 0);
            LUTCHECK(p, strcmp(sRelativeURL, c.relativeURL) == 0);
            LUTCHECK(p, strcmp(sPort, c.port) == 0);
        }
    }
} gLUnitTestHTTPAddress;

class LUnitTestHTTP : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestHTTP"; }
    int GetTestSpeed() const override { return 1; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestHTTP", 0);
        const std::string plain = TestServer(kPlainHost);
        const std::string secure = TestServer(kTLSHost);

        p.SetStatus("Testing insecure HTTP", 1);
        if (plain.empty()) {
            Skipped(p, kPlainHost);
        } else {
            LSSLSocketTCP s;
            const lprresult_t connected = ProcessConnect(p, s, plain.c_str(), 80, 12000);
            LUTCHECK(p, connected == LPROCESS_COMPLETE);
            if (connected == LPROCESS_COMPLETE)
                CheckEcho(p, s, s.GetHostName());
        }

        p.SetStatus("Testing ConvertSocketToSSLTimeOut()", 1);
        if (secure.empty()) {
            Skipped(p, kTLSHost);
        } else {
            LSSLSocketTCP s;
            const lprresult_t connected = ProcessConnect(p, s, secure.c_str(), 443, 12000);
            LUTCHECK(p, connected == LPROCESS_COMPLETE);
            if (connected == LPROCESS_COMPLETE) {
                if (s.ConvertSocketToSSLTimeOut(&p) && s.IsSSLEnabled())
                    CheckEcho(p, s, s.GetHostName());
                else
                    p.SetError("Socket could not be converted to SSL/TLS");
            }
        }

        p.SetStatus("Testing ProcessHTTPSGet()", 1);
        if (secure.empty()) {
            Skipped(p, kTLSHost);
        } else {
            LSSLSocketTCP s;
            const lprresult_t connected = ProcessConnect(p, s, secure.c_str(), 443, 12000);
            LUTCHECK(p, connected == LPROCESS_COMPLETE);
            const bool converted = connected == LPROCESS_COMPLETE && s.ConvertSocketToSSL(&p);
            LUTCHECK(p, converted);
            if (converted)
                CheckEcho(p, s, s.GetHostName());
        }

        p.SetStatus("Testing ProcessHTTPSPostForm()", 1);
        if (secure.empty()) {
            Skipped(p, kTLSHost);
        } else {
            const std::string url = "https://" + secure + kPostPath;
            LStringLongTemplate<char> response;
            const lprresult_t result =
                ProcessHTTPSPost(p, url.c_str(), "first=one+two&second=caf%C3%A9&third=a%26b", response, 120000,
                                 "application/x-www-form-urlencoded", nullptr);
            LUTCHECK(p, result == LPROCESS_COMPLETE);
        }

        // A server with a bad certificate is never taken for the one asked for.
        const struct {
            const char* status;
            const char* key;
        } bad[] = {
            {"Testing SEC_ERROR_EXPIRED_CERTIFICATE", kExpiredHost},
            {"Testing SSL_ERROR_BAD_CERT_DOMAIN", kWrongHost},
            {"Testing SEC_ERROR_UNKNOWN_ISSUER", kSelfSignedHost},
        };
        for (const auto& b : bad) {
            p.SetStatus(b.status, 1);
            const std::string host = TestServer(b.key);
            if (host.empty()) {
                Skipped(p, b.key);
                continue;
            }
            LSSLSocketTCP s;
            const lprresult_t connected = ProcessConnect(p, s, host.c_str(), 443, 12000);
            if (connected != LPROCESS_COMPLETE) {
                p.SetError("ProcessHTTPSConnect() failed");
                continue;
            }
            if (s.ConvertSocketToSSL(&p))
                p.SetError("Socket says SSL is enabled even though certificate is invalid");
        }
    }
} gLUnitTestHTTP;

class LUnitTestHTTPSLong : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestHTTPSLong"; }
    int GetTestSpeed() const override { return 2; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestHTTPSLong", 0);
        const std::string secure = TestServer(kTLSHost);
        if (secure.empty()) {
            Skipped(p, kTLSHost);
            return;
        }
        // 100,000 fields, one after another without a separator.
        LStringLongTemplate<char> form;
        for (int i = 0; i < 100000; i++)
            tsprintfappend(form, "Name%d=The+quick+brown+fox", i);
        const std::string url = "https://" + secure + kPostPath;
        LStringLongTemplate<char> response;
        const lprresult_t result = ProcessHTTPSPost(p, url.c_str(), form.c_str(), response, 2515000,
                                                    "application/x-www-form-urlencoded", nullptr);
        LUTCHECK(p, result == LPROCESS_COMPLETE);
    }
} gLUnitTestHTTPSLong;
