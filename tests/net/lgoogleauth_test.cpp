// Google sign-in against the stand-in Google (googlepeer.py, TLS on 127.0.0.1): the browser's
// redirect with its state, the code exchange with PKCE, the refresh and what each failure does to
// the token cache, and the cache's scope list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/lhashtable.h"
#include "kitbase/halvex/lurischemehandler.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lsettingsrecord.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lgoogleauth.h"
#include "kitbase/net/lgoogledrive.h"
#include "support/googlepeer.h"
#include "support/makerpeer.h"
#include "support/refusedport.h"
#include "support/scopedoverride.h"
#include "support/selftest.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

// The one settings section that the helpers seed and read and that the code under test uses as its
// token cache. Since all the tests share it, the fixture empties it before and after each of them.
const char* const kSection = LGOOGLEAUTH_CACHE_SECTION;

std::string ScopeURL(LCloudAuthScope scope)
{
    LCStringLong url;
    LGoogleAuthScopeURL(scope, url);
    return url.c_str();
}

// Whole seconds from the kitbase clock rather than from time(), so a StandingWallClock that is
// installed also holds this value still.
int64_t Now()
{
    return LClockWallTime().tv_sec;
}

// The time of day stands still while the object lives; the time since the machine's start runs on
// (the sockets' waits measure it).
class StandingWallClock : public LClockSource {
public:
    // The order matters: the initializer reads Now() from the clock still in place, and only then
    // does the body install this object. Installed first, it would answer Now() from its own unset
    // field.
    StandingWallClock() : seconds(Now()) { before = LClockInstall(this); }
    // Puts back the source that was installed before, so two such clocks must end in the reverse
    // order of their start.
    ~StandingWallClock() override { LClockInstall(before); }
    int64_t MonotonicNs() override
    {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        // The cast comes before the multiplication so that the nanoseconds are computed in 64 bits
        // whatever the width of time_t.
        return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
    }
    struct timeval WallTime() override { return {(time_t)seconds, 0}; }

private:
    int64_t seconds;
    LClockSource* before;
};

// Replaces the whole cache. An empty argument leaves its item absent instead of storing an empty
// text, so Seed("", "", "", "A+B") gives a cache with scopes and no tokens. The tokens go through
// the password calls, the expiry through the plain ones and the scopes through the shared record;
// the three readers below use the same ways.
void Seed(const std::string& access, const std::string& expires, const std::string& refresh,
          const std::string& scopes)
{
    // Tests that loop over cases seed repeatedly; without this an item from the case before would
    // survive where the new argument is empty.
    LUserSettingDeleteSection(kSection);
    if (!access.empty())
        LUserSettingSetPassword(kSection, "AccessToken", access.c_str());
    if (!expires.empty())
        LUserSettingSetString(kSection, "AccessTokenExpires", expires.c_str());
    if (!refresh.empty())
        LUserSettingSetPassword(kSection, "RefreshToken", refresh.c_str());
    if (!scopes.empty())
        LSharedSettingsRecord(cf::kPreferencesCurrentUser, kSection).SetString("Scopes", scopes.c_str());
}

// The default is "", so a missing item and an empty one look alike to the tests; "" is what they
// expect after a deletion.
std::string Password(const char* item)
{
    LCStringLong value;
    LUserSettingGetPassword(kSection, item, "", value);
    return value.c_str();
}

std::string Plain(const char* item)
{
    char value[LSTR] = "";
    LUserSettingGetString(kSection, item, "", value);
    return value;
}

std::string CachedScopes()
{
    char value[LSTR] = "";
    LSharedSettingsRecord(cf::kPreferencesCurrentUser, kSection).GetString("Scopes", value);
    return value;
}

// Takes one field from the part after the first '?': for "x:y?code=1&state=abc" and "state" it
// gives "abc". An address without '?' is parsed as an empty text, so each field comes back as "".
std::string Field(const std::string& url, const std::string& name)
{
    LHashTable fields;
    const size_t query = url.find('?');
    fields.LoadHTTPStringUTF8(query == std::string::npos ? "" : url.c_str() + query + 1);
    return fields.GetParm(name.c_str(), "");
}

// The browser: sends the forged redirects first (each after the sign-in dropped the one before),
// then either the stand-in Google's own redirect for the page opened or, with a template, that
// text with "{state}" replaced by the sign-in's state.
struct Browser {
    std::vector<std::string> forged;
    std::string redirect;
    // Must be set whenever forged has entries, because the browser thread counts trace lines
    // through it; without forged redirects it isn't touched.
    TraceCapture* trace = nullptr;
    std::string opened;
    // Started by OpenInBrowser and joined by SignIn. It works on this object by reference, so the
    // object must outlive it, and destroying a std::thread that is still joinable ends the
    // program.
    std::thread thread;
};
// The debug hook is a plain function pointer and can't carry a context, so SignIn leaves the
// browser in use here for the length of one sign-in.
Browser* gBrowser = nullptr;

// Called by the sign-in in place of opening a web page. The answer comes from a thread of its own,
// so this call returns at once and the sign-in can go on to wait for the redirect.
void OpenInBrowser(const char* address)
{
    Browser& b = *gBrowser;
    // Copied before the thread starts: the thread reads it after this call has returned, and the
    // tests read it after the join.
    b.opened = address;
    b.thread = std::thread([&b] {
        for (const std::string& forged : b.forged) {
            // The count is taken before sending, so the wait below looks for exactly one more
            // line, whatever earlier redirects left in the trace.
            const int before = b.trace->Count("Redirect without this sign-in's state ignored");
            LURISchemeHandler::Invoke(forged.c_str());
            EXPECT_TRUE(Eventually([&] {
                return b.trace->Count("Redirect without this sign-in's state ignored") == before + 1;
            }));
        }
        std::string location;
        if (b.redirect.empty()) {
            location = GooglePeer::Browse(b.opened);
            // A browser that got nowhere still ends the wait (with a redirect of no use).
            if (location.empty()) {
                ADD_FAILURE() << "no redirect for " << b.opened;
                location = "halvex.kelvaro:googleauth";
            }
        } else {
            location = b.redirect;
            const size_t at = location.find("{state}");
            if (at != std::string::npos)
                location.replace(at, 7, Field(b.opened, "state"));
        }
        LURISchemeHandler::Invoke(location.c_str());
    });
}

class GoogleAuth : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test's body, so without certificates
        // no test gets as far as starting a TLS peer.
        ASSERT_TRUE(TestCertificates::Get().ok) << TestCertificates::Get().why;
        LUserSettingDeleteSection(kSection);
    }
    void TearDown() override { LUserSettingDeleteSection(kSection); }

    // Signs in through AuthorizeApplication with the browser given.
    lprresult_t SignIn(Browser& browser, LCloudAuthScope scope, CapturingProcessInterface& p)
    {
        gBrowser = &browser;
        ScopedOverride<void (*)(const char*)> hook(gLDebugHooks.pfnOpenWebPage, OpenInBrowser);
        LGoogleDrive drive;
        lprresult_t result = drive.AuthorizeApplication(p, scope);
        // The thread exists only if the sign-in opened a page, hence the test for joinable. The
        // join has to come before gBrowser is cleared and before the caller's Browser and trace go
        // away.
        if (browser.thread.joinable())
            browser.thread.join();
        gBrowser = nullptr;
        return result;
    }
};

// Scopes are compared as whole entries between the '+' signs and in any order: "AB" is not found
// in "A+B", while "B+A" is. An empty request is included in any list, as it asks for nothing.
TEST_F(GoogleAuth, TheCacheIncludesAListWhenItHoldsEveryScopeOfIt)
{
    struct Case {
        const char* cached;
        const char* asked;
        bool included;
    };
    const Case cases[] = {
        {"A+B", "B", true}, {"A+B", "B+A", true}, {"A+B", "A+B", true}, {"A+B", "A+C", false},
        {"A+B", "AB", false}, {"", "A", false}, {"A", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cached) + " / " + c.asked);
        Seed("", "", "", c.cached);
        EXPECT_EQ(LGoogleAuthCacheScopesDoesInclude(kSection, c.asked), c.included);
    }

    // Added in turn, each once.
    Seed("", "", "", "");
    LGoogleAuthCacheScopesAdd(kSection, "A");
    EXPECT_EQ(CachedScopes(), "A");
    // Merged entry by entry into "A": B is appended, A is skipped as already there, C is appended,
    // which gives "A+B+C".
    LGoogleAuthCacheScopesAdd(kSection, "B+A+C");
    EXPECT_EQ(CachedScopes(), "A+B+C");
    LGoogleAuthCacheScopesAdd(kSection, "C");
    EXPECT_EQ(CachedScopes(), "A+B+C");

    TraceCapture trace;
    LGoogleAuthCacheDelete(kSection);
    EXPECT_EQ(CachedScopes(), "");
    EXPECT_TRUE(trace.Contains("LGoogleAuthCacheDelete " LGOOGLEAUTH_CACHE_SECTION));
}

// Leading blanks and a sign are accepted, reading stops at the first character that is no digit,
// text without digits gives 0, and values out of range stop at the nearest int64_t limit. So "
// \t+42abc" gives 42.
TEST_F(GoogleAuth, NumbersOfTheCacheReadLikeTheStoreWroteThem)
{
    struct Case {
        const char* text;
        int64_t value;
    };
    const Case cases[] = {
        {"1700000000", 1700000000},  {"  \t+42abc", 42}, {"-7", -7}, {"", 0}, {"soon", 0},
        {"99999999999999999999", INT64_MAX}, {"-99999999999999999999", INT64_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LGoogleParseInt64(c.text), c.value) << c.text;
}

// Pins the limit at 1,200 seconds: with 1200 left the cached token is used, with 1199 it is
// refreshed. A time already past and a text that is no number count as expired too.
TEST_F(GoogleAuth, ATokenWithTwentyMinutesLeftIsUsedAndOneSecondLessIsRefreshed)
{
    GooglePeer peer("{\"refresh_tokens\": {\"1//R\": \"https://{host}/auth/drive.file\"}}");
    ASSERT_TRUE(peer.Listening()) << peer.Why();
    // "1,200 s ahead" stays exactly that while the cases run.
    StandingWallClock clock;
    struct Case {
        std::string expires;
        bool refreshed;
    };
    const Case cases[] = {
        {std::to_string(Now() + 3600), false},
        {std::to_string(Now() + 1200), false},
        {std::to_string(Now() + 1199), true},
        {std::to_string(Now() - 5), true},
        {"no number", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expires);
        Seed("ya29.cached", c.expires, "1//R", ScopeURL(0));
        // One peer serves all the cases and its log keeps growing, so each case compares against
        // the count at its own start.
        const size_t grantsBefore = peer.Lines("grant refresh ").size();
        LGoogleDrive drive;
        LProcessInterfaceVoid p;
        ASSERT_EQ(drive.AccessTokenRefreshIfExpired(p, LCLOUDAUTHSCOPE_APPFILES), LPROCESS_COMPLETE) << peer.Log();
        EXPECT_EQ(peer.Lines("grant refresh ").size(), grantsBefore + (c.refreshed ? 1 : 0));
        if (c.refreshed) {
            EXPECT_THAT(Password("AccessToken"), StartsWith("ya29.access-"));
            // What is stored is the absolute time of expiry, not a lifetime. The exact comparison
            // holds only because the clock stands still; a running one could move on by a second
            // between the store and this line.
            EXPECT_EQ(Plain("AccessTokenExpires"), std::to_string(Now() + 3599));
            EXPECT_EQ(Password("RefreshToken"), "1//R");
        } else {
            EXPECT_EQ(Password("AccessToken"), "ya29.cached");
            EXPECT_EQ(Plain("AccessTokenExpires"), c.expires);
        }
    }
    // The refresh token went out encoded ('/' is no form character).
    EXPECT_THAT(peer.Lines("form "), Contains(HasSubstr("refresh_token=1%2F%2FR&client_id=")));
}

// Separates a refusal from a mere failure. invalid_grant and a grant lacking the scope wipe the
// cache, so the user has to sign in again; a server error, a refused connection or a stop leaves
// it whole for another try.
TEST_F(GoogleAuth, ARefreshEndsTheSignInOnlyWhenTheProviderRefusesIt)
{
    struct Case {
        const char* name;
        std::string refresh;  // the stand-in's scenario; "refused connection", "stop"
        lprresult_t result;
        bool cacheKept;
    };
    const Case cases[] = {
        {"granted", "ok", LPROCESS_COMPLETE, true},
        {"invalid_grant", "invalid_grant", LPROCESS_FAILED, false},
        {"granted without the scope", "noscope", LPROCESS_FAILED, false},
        {"the provider's own failure", "error500", LPROCESS_FAILED, true},
        {"refused connection", "ok", LPROCESS_FAILED, true},
        {"stop while waiting for the reply", "slow", LPROCESS_STOPPED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GooglePeer peer("{\"refresh\": \"" + c.refresh + "\", \"refresh_tokens\": {\"1//R\": \"https://{host}/auth/drive.file\"}}");
        ASSERT_TRUE(peer.Listening()) << peer.Why();
        RefusedPort refused;
        // Declared after the peer and the refused port, so it is destroyed before them: the
        // accounts host is put back while both still exist, and the next case starts from the
        // usual setting.
        std::unique_ptr<ScopedHostSetting> away;
        if (std::string(c.name) == "refused connection")
            away = std::make_unique<ScopedHostSetting>(LGOOGLE_SETTINGS_SECTION, LGOOGLE_ACCOUNTS_HOST_ITEM,
                                                       "127.0.0.1:" + std::to_string(refused.port));
        // Ten seconds are left, well under the 1,200 limit, so each case really attempts a
        // refresh.
        Seed("ya29.old", std::to_string(Now() + 10), "1//R", ScopeURL(0));
        StoppableInterface p;
        std::thread stopper;
        if (c.refresh == "slow")
            stopper = std::thread([&] {
                // The stop is sent only once the peer reports that it holds the request, so it
                // lands during the wait for the reply and not before the connection. It is sent
                // even if this expectation fails, so the refresh isn't left waiting for it.
                EXPECT_TRUE(peer.WaitForText("grant refresh held"));
                p.stop.Signal();
            });
        LGoogleDrive drive;
        TraceCapture trace;
        EXPECT_EQ(drive.AccessTokenRefreshIfExpired(p, LCLOUDAUTHSCOPE_APPFILES), c.result) << peer.Log();
        if (stopper.joinable())
            stopper.join();
        if (c.cacheKept) {
            EXPECT_EQ(Password("RefreshToken"), "1//R");
            EXPECT_EQ(CachedScopes(), ScopeURL(0));
            // Compares two truths: the old access token must still be there exactly when the
            // refresh did not complete. For "granted" both sides are false, for "error500" both
            // are true.
            EXPECT_EQ(Password("AccessToken") == "ya29.old", c.result != LPROCESS_COMPLETE);
        } else {
            EXPECT_EQ(Password("RefreshToken"), "");
            EXPECT_EQ(Password("AccessToken"), "");
            EXPECT_EQ(CachedScopes(), "");
        }
        // The tokens never reach the trace.
        EXPECT_EQ(trace.Text().find("1//R"), std::string::npos);
        EXPECT_EQ(trace.Text().find("ya29."), std::string::npos);
    }
}

// The same invalid_grant that wipes the cache during a refresh must leave it alone here: asking
// for the status is only a question. The token has an hour left, yet the answer is still "not
// authorised", so the expiry alone doesn't decide.
TEST_F(GoogleAuth, TheStatusTestRefusedLeavesTheCacheAndSaysNotAuthorised)
{
    GooglePeer peer("{\"refresh\": \"invalid_grant\"}");
    ASSERT_TRUE(peer.Listening()) << peer.Why();
    Seed("ya29.old", std::to_string(Now() + 3600), "1//R", ScopeURL(0));
    LGoogleDrive drive;
    LProcessInterfaceVoid p;
    // Starts at a value other than the expected one, so a call that leaves the status unset is
    // noticed.
    LCloudAuthResult status = -1;
    EXPECT_EQ(drive.TestAuthorizationStatus(p, status, LCLOUDAUTHSCOPE_APPFILES), LPROCESS_FAILED);
    EXPECT_EQ(status, LCLOUDAUTH_NOTAUTHORIZED);
    EXPECT_EQ(Password("RefreshToken"), "1//R");
    // A scope beyond the table: no request at all.
    const size_t before = peer.Lines("request ").size();
    EXPECT_EQ(drive.TestAuthorizationStatus(p, status, 3), LPROCESS_FAILED);
    EXPECT_EQ(status, LCLOUDAUTH_NOTAUTHORIZED);
    EXPECT_EQ(peer.Lines("request ").size(), before);
}

TEST_F(GoogleAuth, WithoutScopesTheRefreshFailsAndTheBrowserSignsInWithStateAndVerifier)
{
    GooglePeer peer;
    ASSERT_TRUE(peer.Listening()) << peer.Why();
    // Tokens without a scope list: the refresh is not even tried.
    Seed("ya29.old", std::to_string(Now() + 3600), "1//R", "");
    Browser browser;
    TraceCapture trace;
    browser.trace = &trace;
    CapturingProcessInterface p;
    ASSERT_EQ(SignIn(browser, LCLOUDAUTHSCOPE_APPFILES, p), LPROCESS_COMPLETE) << peer.Log() << trace.Text();
    EXPECT_TRUE(trace.Contains("Requested scopes not found"));
    EXPECT_THAT(peer.Lines("grant "), ElementsAre("code ok"));

    // The page: the fixed fields, a state and an S256 challenge.
    EXPECT_THAT(browser.opened, StartsWith("https://" + peer.host + "/o/oauth2/auth?client_id="));
    EXPECT_EQ(Field(browser.opened, "redirect_uri"), "halvex.kelvaro:googleauth");
    EXPECT_EQ(Field(browser.opened, "code_challenge_method"), "S256");
    EXPECT_EQ(Field(browser.opened, "state").size(), 43u);
    // An S256 challenge is a SHA-256 digest of 32 bytes in base64url without padding: 256 bits at
    // 6 per character need 43 characters.
    EXPECT_EQ(Field(browser.opened, "code_challenge").size(), 43u);
    // The exchange's form: every value encoded, the verifier with it (the stand-in checked it
    // against the challenge).
    const std::vector<std::string> forms = peer.Lines("form ");
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_THAT(forms[0], StartsWith("code=4%2Fcode-"));
    EXPECT_THAT(forms[0], HasSubstr("&redirect_uri=halvex.kelvaro%3Agoogleauth&grant_type=authorization_code"
                                    "&code_verifier="));

    EXPECT_THAT(Password("AccessToken"), StartsWith("ya29.access-"));
    EXPECT_THAT(Password("RefreshToken"), StartsWith("1//refresh-"));
    EXPECT_EQ(CachedScopes(), ScopeURL(0));
    const int64_t expires = LGoogleParseInt64(Plain("AccessTokenExpires").c_str());
    // The clock runs in this test, so the expiry is checked as a range: up to nine seconds may
    // pass between the exchange and this line.
    EXPECT_GE(expires, Now() + 3590);
    EXPECT_LE(expires, Now() + 3599);
    EXPECT_THAT(p.errors, IsEmpty());

    // A second sign-in for another scope keeps both, in order.
    Browser again;
    again.trace = &trace;
    LUserSettingSetString(kSection, "AccessTokenExpires", "0");
    ASSERT_EQ(SignIn(again, LCLOUDAUTHSCOPE_READONLY, p), LPROCESS_COMPLETE) << peer.Log();
    // The new scope is appended after the old one, joined by '+'; a sign-in that replaced the list
    // would lose the first scope.
    EXPECT_EQ(CachedScopes(), ScopeURL(0) + "+" + ScopeURL(1));
    EXPECT_EQ(trace.Text().find("code="), std::string::npos);
}

TEST_F(GoogleAuth, ARedirectWithAnotherStateIsIgnoredAndTheWaitGoesOn)
{
    GooglePeer peer;
    ASSERT_TRUE(peer.Listening()) << peer.Why();
    Browser browser;
    TraceCapture trace;
    browser.trace = &trace;
    // The three ways to lack the right state: a wrong one, none at all and an empty one. After
    // them the browser sends the peer's genuine redirect, which must still complete the same
    // sign-in.
    browser.forged = {
        "halvex.kelvaro:googleauth?code=4/EVIL&state=wrong",
        "halvex.kelvaro:googleauth?code=4/EVIL",
        "halvex.kelvaro:googleauth?code=4/EVIL&state=",
    };
    CapturingProcessInterface p;
    ASSERT_EQ(SignIn(browser, LCLOUDAUTHSCOPE_APPFILES, p), LPROCESS_COMPLETE) << peer.Log();
    EXPECT_EQ(trace.Count("Redirect without this sign-in's state ignored"), 3);
    // Only the real code was exchanged.
    const std::vector<std::string> forms = peer.Lines("form ");
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].find("EVIL"), std::string::npos);
    EXPECT_THAT(Password("AccessToken"), StartsWith("ya29.access-"));
}

TEST_F(GoogleAuth, RedirectsWithoutACodeFailWithTheParseError)
{
    GooglePeer peer;
    ASSERT_TRUE(peer.Listening()) << peer.Why();
    // A stray '/' before the query although code and state are good, an error in place of a code,
    // and no query at all. The last carries no state either, yet it ends the wait with the parse
    // error instead of being ignored.
    const char* const redirects[] = {
        "halvex.kelvaro:googleauth/?code=4/x&state={state}",
        "halvex.kelvaro:googleauth?error=access_denied&state={state}",
        "halvex.kelvaro:googleauth",
    };
    for (const char* redirect : redirects) {
        SCOPED_TRACE(redirect);
        Browser browser;
        TraceCapture trace;
        browser.trace = &trace;
        browser.redirect = redirect;
        CapturingProcessInterface p;
        EXPECT_EQ(SignIn(browser, LCLOUDAUTHSCOPE_APPFILES, p), LPROCESS_FAILED);
        EXPECT_THAT(p.errors, ElementsAre("No se pudo analizar token de acceso desde la respuesta."));
    }
    // Checked once after all the redirects: none of them led to a request for tokens.
    EXPECT_THAT(peer.Lines("form "), IsEmpty());
    EXPECT_EQ(Password("AccessToken"), "");
}

// The peer grants the code, but its reply lacks the refresh token. The sign-in then fails as a
// whole: neither the access token that did arrive nor its expiry or scopes may be stored.
TEST_F(GoogleAuth, AnExchangeWithoutARefreshTokenStoresNothing)
{
    GooglePeer peer("{\"exchange\": \"norefresh\"}");
    ASSERT_TRUE(peer.Listening()) << peer.Why();
    Browser browser;
    TraceCapture trace;
    browser.trace = &trace;
    CapturingProcessInterface p;
    EXPECT_EQ(SignIn(browser, LCLOUDAUTHSCOPE_APPFILES, p), LPROCESS_FAILED);
    EXPECT_THAT(p.errors, ElementsAre("Tokens inválidos"));
    EXPECT_THAT(peer.Lines("grant "), ElementsAre("code ok"));
    EXPECT_EQ(Password("AccessToken"), "");
    EXPECT_EQ(Plain("AccessTokenExpires"), "");
    EXPECT_EQ(CachedScopes(), "");
}

TEST_F(GoogleAuth, AWorkingCacheNeedsNoBrowserAndSigningOutForgetsItWithoutAWord)
{
    GooglePeer peer("{\"refresh_tokens\": {\"1//R\": \"https://{host}/auth/drive.file\"}}");
    ASSERT_TRUE(peer.Listening()) << peer.Why();
    Seed("ya29.old", std::to_string(Now() + 3600), "1//R", ScopeURL(0));
    // Turns any attempt to open a page into a test failure; without a capture the lambda converts
    // to the plain function pointer that the hook takes.
    ScopedOverride<void (*)(const char*)> hook(gLDebugHooks.pfnOpenWebPage,
                                               [](const char*) { ADD_FAILURE() << "the browser was opened"; });
    LGoogleDrive drive;
    LProcessInterfaceVoid p;
    // The status test refreshes whatever the expiry says.
    EXPECT_EQ(drive.AuthorizeApplication(p, LCLOUDAUTHSCOPE_APPFILES), LPROCESS_COMPLETE) << peer.Log();
    EXPECT_THAT(peer.Lines("grant "), ElementsAre("refresh ok"));
    EXPECT_THAT(Password("AccessToken"), StartsWith("ya29.access-"));

    // Counted before signing out and compared afterwards: signing out clears the local cache and
    // sends the provider no request.
    const size_t requests = peer.Lines("request ").size();
    drive.DeAuthorizeApplication();
    for (const char* item : {"AccessToken", "RefreshToken"})
        EXPECT_EQ(Password(item), "") << item;
    EXPECT_EQ(Plain("AccessTokenExpires"), "");
    EXPECT_EQ(CachedScopes(), "");
    EXPECT_EQ(peer.Lines("request ").size(), requests);
}

// The hook opens nothing, so no redirect will ever arrive and only the stop can end the wait.
// LGoogleAuthLogin is called directly, without the status test that AuthorizeApplication makes
// first, so no peer is needed.
TEST_F(GoogleAuth, CancellingTheWaitStoresNothing)
{
    ScopedOverride<void (*)(const char*)> hook(gLDebugHooks.pfnOpenWebPage, [](const char*) {});
    StoppableInterface p;
    std::thread stopper = p.StopSoon();
    EXPECT_EQ(LGoogleAuthLogin(p, kSection, ScopeURL(0).c_str()), LPROCESS_STOPPED);
    stopper.join();
    EXPECT_EQ(CachedScopes(), "");
}

} // namespace
