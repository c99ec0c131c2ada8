// The one response reader, shown through every road that reads an HTTP answer: each response of
// the table is sent by a scripted peer on 127.0.0.1, plain and TLS, and every road either delivers
// the whole body or fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kitbase/gen/lclock.h"
#include "kitbase/halvex/lcomponentinstall.h"
#include "kitbase/halvex/lprocesscheckforversionupdates.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lsettingsrecord.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lgoogleauth.h"
#include "kitbase/net/lgoogledrive.h"
#include "kitbase/net/lhttp.h"
#include "kitbase/net/lhttpresponse.h"
#include "kitbase/net/lipsocket.h"
#include "kitbase/net/loauthhttp.h"
#include "support/componentserver.h"
#include "support/makerpeer.h"
#include "support/netpeers.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/scriptedhttppeer.h"
#include "support/tracecapture.h"

namespace {

// Every waiting slice lasts 10 ms instead of 200: a reader that waits where it should not gives
// up in seconds, not minutes.
int QuickPoll(pollfd* records, nfds_t count, int timeoutMs)
{
    return poll(records, count, std::min(timeoutMs, 10));
}

constexpr utimems_t kTimeOutMs = 20000;

// The body every response carries: a version file, so that the roads that read one take it too.
const std::string kBody = "version=6.2&info=Mejoras&download=https://h/d\n";

std::string Length(size_t n)
{
    return std::to_string(n);
}

// The body in chunks with extensions, then the last chunk and two trailer lines.
std::string Chunked(const std::string& body)
{
    char size[16];
    std::string text;
    for (size_t at = 0; at < body.size(); at += 20) {
        const std::string piece = body.substr(at, 20);
        snprintf(size, sizeof size, "%zx", piece.size());
        text += std::string(size) + (at == 0 ? ";name=value" : " ; x") + "\r\n" + piece + "\r\n";
    }
    return text + "0\r\nX-Trailer: 1\r\nX-Other: two\r\n\r\n";
}

// What one road did with a response.
struct Outcome {
    lprresult_t result = LPROCESS_FAILED;
    // What the road gives of the body (see Road::Shown).
    std::string got;
    // The status where the road tells it, else 0.
    int status = 0;
};

struct Road {
    const char* name;
    bool plain;
    // Whether it follows a redirect.
    bool follows;
    // url: where to ask (the roads that ask a configured host find the peer in the settings).
    std::function<Outcome(const std::string& url)> call;
    // What the road gives of a whole body.
    std::function<std::string(const std::string& body)> shown = [](const std::string& body) { return body; };
};

// The settings that point the configured roads at the peer, and a fresh Drive token.
class ConfiguredHosts {
public:
    explicit ConfiguredHosts(const std::string& host)
        : version(LCOMPONENT_HOST_SECTION, LCOMPONENT_VERSION_HOST_ITEM, host),
          api(LGOOGLE_SETTINGS_SECTION, LGOOGLE_API_HOST_ITEM, host)
    {
        LCStringLong scope;
        LGoogleAuthScopeURL(LCLOUDAUTHSCOPE_APPFILES, scope);
        LUserSettingDeleteSection(LGOOGLEAUTH_CACHE_SECTION);
        LUserSettingSetPassword(LGOOGLEAUTH_CACHE_SECTION, "AccessToken", "ya29.UP");
        LUserSettingSetString(LGOOGLEAUTH_CACHE_SECTION, "AccessTokenExpires",
                              std::to_string(LClockWallTime().tv_sec + 3600).c_str());
        LUserSettingSetPassword(LGOOGLEAUTH_CACHE_SECTION, "RefreshToken", "1//R");
        LSharedSettingsRecord(cf::kPreferencesCurrentUser, LGOOGLEAUTH_CACHE_SECTION).SetString("Scopes", scope.c_str());
    }
    ~ConfiguredHosts() { LUserSettingDeleteSection(LGOOGLEAUTH_CACHE_SECTION); }

private:
    ScopedHostSetting version;
    ScopedHostSetting api;
};

std::string FileOrNothing(const std::string& path)
{
    return PathExists(path) ? ReadWholeFile(path) : "";
}

Outcome BearerSend(const char* method, const std::string& url)
{
    LProcessInterfaceVoid p;
    const LCStringLong content("{}");
    LCStringLong response;
    Outcome o;
    o.result = LOAuthHTTPPutPostData(p, method, url.c_str(), "", "", "", &content, &response, "application/json");
    o.got.assign(response.c_str(), response.GetLength());
    return o;
}

std::vector<Road> Roads()
{
    const std::string file = ScratchPath("road-file");
    return {
        {"download", true, true,
         [file](const std::string& url) {
             unlink(file.c_str());
             LProcessInterfaceVoid p;
             const bool tls = url.rfind("https:", 0) == 0;
             Outcome o;
             o.result = tls ? ProcessHTTPSDownloadFile(p, url.c_str(), file.c_str(), true)
                            : ProcessHTTPDownloadFile(p, url.c_str(), file.c_str(), true);
             o.got = FileOrNothing(file);
             return o;
         }},
        {"bearer GET into memory", true, false,
         [](const std::string& url) {
             LProcessInterfaceVoid p;
             LCStringLong response;
             Outcome o;
             o.result = LOAuthHTTPGetData(p, url.c_str(), "", "Authorization: Bearer t", "", &response, &o.status,
                                          false);
             o.got.assign(response.c_str(), response.GetLength());
             return o;
         }},
        {"bearer GET into a file", true, true,
         [file](const std::string& url) {
             unlink(file.c_str());
             LProcessInterfaceVoid p;
             Outcome o;
             o.result = LOAuthHTTPGetData(p, url.c_str(), "", "Authorization: Bearer t", file.c_str(), nullptr,
                                          &o.status, true);
             o.got = FileOrNothing(file);
             return o;
         }},
        {"bearer POST", true, false, [](const std::string& url) { return BearerSend("POST", url); }},
        {"bearer PUT", true, false, [](const std::string& url) { return BearerSend("PUT", url); }},
        {"GET into a buffer", true, false,
         [](const std::string& url) {
             LProcessInterfaceVoid p;
             std::vector<char> buffer(4096, 'z');
             size_t bodyAt = 0;
             Outcome o;
             o.result = ProcessHTTPGet(p, url.c_str(), buffer.data(), buffer.size(), kTimeOutMs, &o.status, &bodyAt);
             o.got = buffer.data() + bodyAt;
             return o;
         }},
        {"general HTTPS request", false, false,
         [](const std::string& url) {
             LProcessInterfaceVoid p;
             LByteVector response;
             Outcome o;
             o.result = ProcessHTTPSRequest(p, "GET", url.c_str(), "", nullptr, 0, o.status, response, kTimeOutMs,
                                            kTimeOutMs);
             o.got.assign(reinterpret_cast<const char*>(response.get()), response.Size);
             return o;
         }},
        {"HTTPS form post", false, false,
         [](const std::string& url) {
             LProcessInterfaceVoid p;
             LStringLongTemplate<char> response;
             Outcome o;
             o.result = ProcessHTTPSPost(p, url.c_str(), "a=1", response, kTimeOutMs,
                                         "application/x-www-form-urlencoded", nullptr);
             o.got.assign(response.c_str(), response.GetLength());
             return o;
         }},
        // The configured roads ask the version or API host, which the settings point at the peer.
        {"Drive upload", false, false,
         [](const std::string&) {
             const std::string local = ScratchPath("upload.wav");
             WriteWholeFile(local, "RIFF");
             LProcessInterfaceVoid p;
             LGoogleDrive drive;
             Outcome o;
             o.result = drive.UploadFile(p, "/r.wav", local.c_str(), nullptr, true, nullptr);
             return o;
         },
         [](const std::string&) { return std::string(); }},
        // The component's zip: the digest given is the body's, so only a whole body passes it and
        // goes on to be unzipped (which then fails, a version file being no zip). The trace line
        // of that step tells a whole download from one that failed.
        {"component download", false, true,
         [](const std::string& url) {
             const std::string host = url.substr(8, url.find('/', 8) - 8);
             TraceCapture trace;
             LProcessInterfaceVoid p;
             ProcessDownloadComponent(p, host.c_str(), "mp3codecx64", ScratchPath("component").c_str(),
                                      Sha256Hex(kBody).c_str());
             const bool whole = trace.Contains("szLocalZip=");
             Outcome o;
             o.result = whole ? LPROCESS_COMPLETE : LPROCESS_FAILED;
             o.got = whole ? kBody : "";
             return o;
         }},
        {"component version check", false, false,
         [](const std::string&) {
             LProcessInterfaceVoid p;
             LProcessCheckForComponentUpdate check;
             check.szComponent = "mp3codecx64";
             Outcome o;
             o.result = Process(p, check);
             o.got = std::to_string(check.dVersion);
             return o;
         },
         [](const std::string&) { return std::to_string(6.2); }},
        {"program version check", false, false,
         [](const std::string&) {
             LProcessInterfaceVoid p;
             LProcessCheckForVersionUpdates check;
             Outcome o;
             o.result = Process(p, check);
             o.got = std::to_string(check.dNewestVersion) + " " + check.szInfo + " " + check.szDownloadLink;
             return o;
         },
         [](const std::string&) { return std::to_string(6.2) + " Mejoras https://h/d"; }},
    };
}

struct Case {
    const char* name;
    std::string reply;
    ScriptedHTTPPeer::Ending ending;
    // Whether every road delivers kBody (a redirect: every road that follows one).
    bool whole;
    bool redirect = false;
};

std::vector<Case> Cases()
{
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const size_t n = kBody.size();
    // Held open after the reply: a reader that does not stop at the length waits in vain.
    return {
        {"Content-Length in capitals", ok + "CONTENT-LENGTH: " + Length(n) + "\r\n\r\n" + kBody,
         ScriptedHTTPPeer::kHold, true},
        {"content-length without a blank", ok + "content-length:" + Length(n) + "\r\n\r\n" + kBody,
         ScriptedHTTPPeer::kHold, true},
        {"blanks around the length and before the colon",
         ok + "Content-Length \t: \t " + Length(n) + " \t\r\n\r\n" + kBody, ScriptedHTTPPeer::kHold, true},
        {"the same length twice",
         ok + "Content-Length: " + Length(n) + "\r\ncontent-length: " + Length(n) + "\r\n\r\n" + kBody,
         ScriptedHTTPPeer::kHold, true},
        {"two different lengths",
         ok + "Content-Length: " + Length(n) + "\r\nContent-Length: " + Length(n + 5) + "\r\n\r\n" + kBody,
         ScriptedHTTPPeer::kClose, false},
        {"chunked with extensions and trailers", ok + "transfer-encoding: Chunked\r\n\r\n" + Chunked(kBody),
         ScriptedHTTPPeer::kHold, true},
        {"chunked wins over a length",
         ok + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(kBody), ScriptedHTTPPeer::kHold,
         true},
        {"close-delimited", ok + "X-Note: none\r\n\r\n" + kBody, ScriptedHTTPPeer::kClose, true},
        {"close-delimited, then reset", ok + "\r\n" + kBody, ScriptedHTTPPeer::kReset, false},
        {"cut short by its length", ok + "Content-Length: " + Length(n + 10) + "\r\n\r\n" + kBody,
         ScriptedHTTPPeer::kClose, false},
        {"cut short by a lower-case length", ok + "content-length: " + Length(n + 10) + "\r\n\r\n" + kBody,
         ScriptedHTTPPeer::kClose, false},
        {"a chunk cut short", ok + "Transfer-Encoding: chunked\r\n\r\n40\r\n" + kBody, ScriptedHTTPPeer::kClose,
         false},
        {"chunks without the last one",
         ok + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(kBody).substr(0, Chunked(kBody).find("0\r\nX-")),
         ScriptedHTTPPeer::kClose, false},
        {"a head cut short", ok + "Content-Length: " + Length(n), ScriptedHTTPPeer::kClose, false},
        // Filled in with the target's address.
        {"redirect", "HTTP/1.1 302 Found\r\nlocation:  TARGET \r\nContent-Length: 0\r\n\r\n",
         ScriptedHTTPPeer::kClose, true, true},
    };
}

TEST(HTTPResponseReader, EveryRoadReadsEveryResponseWholeOrFails)
{
    ASSERT_TRUE(TestCertificates::Get().ok) << TestCertificates::Get().why;
    ScopedTrustedTestCA trust;
    ScopedOverride<LIPSocketPollFunction> quick(gpfnLIPSocketPoll, QuickPoll);
    const std::vector<Road> roads = Roads();
    for (bool tls : {false, true}) {
        for (const Case& c : Cases()) {
            // A redirect leads to a peer of its own, of the same kind, that sends the body by length.
            std::unique_ptr<ScriptedHTTPPeer> target;
            std::string reply = c.reply;
            if (c.redirect) {
                target = std::make_unique<ScriptedHTTPPeer>(
                    "HTTP/1.0 200 OK\r\nContent-Length: " + Length(kBody.size()) + "\r\n\r\n" + kBody,
                    ScriptedHTTPPeer::kClose, 0, tls);
                ASSERT_TRUE(target->Listening());
                reply.replace(reply.find("TARGET"), 6, target->URL("/files/v.txt"));
            }
            ScriptedHTTPPeer peer(reply, c.ending, 0, tls);
            ASSERT_TRUE(peer.Listening());
            ConfiguredHosts hosts(peer.Host());
            size_t following = 0;
            for (const Road& road : roads) {
                if (!tls && !road.plain)
                    continue;
                following += road.follows ? 1 : 0;
                SCOPED_TRACE(std::string(tls ? "TLS, " : "plain, ") + c.name + ", " + road.name);
                const Outcome o = road.call(peer.URL("/v/file.txt"));
                const bool wanted = c.whole && (!c.redirect || road.follows);
                if (wanted) {
                    EXPECT_EQ(o.result, LPROCESS_COMPLETE);
                    EXPECT_EQ(o.got, road.shown(kBody));
                    // A road that followed a redirect tells the status that sent it on.
                    EXPECT_EQ(o.status, o.status == 0 ? 0 : c.redirect ? 302 : 200);
                } else if (!c.whole) {
                    EXPECT_EQ(o.result, LPROCESS_FAILED) << o.got;
                } else {
                    // A redirect not followed is no success, whatever the road makes of it.
                    EXPECT_FALSE(o.result == LPROCESS_COMPLETE && o.got == road.shown(kBody) && o.status != 302);
                }
            }
            if (target) {
                EXPECT_EQ(target->Requests().size(), following) << "one for each road that follows";
            }
        }
    }
}

TEST(HTTPResponseReader, StatusLinesAndLengthsAreReadByOneRule)
{
    struct StatusCase {
        const char* line;
        bool ok;
        int status;
    } const statusCases[] = {
        {"HTTP/1.1 200 OK", true, 200},   {"HTTP/1.0 404", true, 404},       {"http/1.1 301 Moved", true, 301},
        {"HTTP/2.0 204 ", true, 204},     {"HTTP/1.1 99 Low", false, 0},     {"HTTP/1.1 2000 Big", false, 0},
        {"HTTP/1.1  200 OK", false, 0},   {"HTTP/1 200 OK", false, 0},       {"HELLO there", false, 0},
        {"HTTP/1.1 20x OK", false, 0},    {"", false, 0},
    };
    for (const StatusCase& c : statusCases) {
        SCOPED_TRACE(c.line);
        int status = -1;
        EXPECT_EQ(LHTTPParseStatusLine(c.line, status), c.ok);
        EXPECT_EQ(status, c.status);
    }
    struct HeadCase {
        std::vector<const char*> lines;
        bool ok;
        bool hasLength;
        uint64_t length;
        bool chunked;
        const char* location;
    } const headCases[] = {
        {{"Content-Length: 5000000000"}, true, true, 5000000000ull, false, ""},
        {{"content-LENGTH:7", "Content-Length: 7 "}, true, true, 7, false, ""},
        {{"Content-Length: 7", "Content-Length: 8"}, false, true, 7, false, ""},
        {{"Content-Length: 18446744073709551616"}, false, false, 0, false, ""},
        {{"Content-Length: +5"}, false, false, 0, false, ""},
        {{"Transfer-Encoding: gzip, chunked", "Content-Length: 5"}, true, true, 5, true, ""},
        {{"Transfer-Encoding: chunked, gzip"}, true, false, 0, false, ""},
        {{"LOCATION:  /a b  ", "Location: /second"}, true, false, 0, false, "/a b"},
        {{"X-Content-Length: 5", "no colon here"}, true, false, 0, false, ""},
    };
    for (const HeadCase& c : headCases) {
        SCOPED_TRACE(c.lines[0]);
        LHTTPResponseHead head;
        bool ok = true;
        for (const char* line : c.lines)
            ok = ok && head.TakeHeaderLine(line, "test");
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(head.hasLength, c.hasLength);
        EXPECT_EQ(head.length, c.length);
        EXPECT_EQ(head.chunked, c.chunked);
        EXPECT_STREQ(head.location.c_str(), c.location);
    }
}

} // namespace
