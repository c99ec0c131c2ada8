// The URL-scheme handler: which script a URL reaches and with what, registrations coming and
// going with their scopes, a sign-in's wait for its redirect, and a trace without secrets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/halvex/lurischemehandler.h"
#include "support/scopedoverride.h"
#include "support/selftest.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Drives the one shared URL-scheme handler with made-up URLs and checks which registered function
// is called, with what path, and what the trace says. Plain registrations append their calls to
// this list, while a scope stores the path and raises its signal. The handler outlives each test,
// so a test must remove the names it adds; the fixture empties this list first and counts the
// registrations afterwards. The sign-in tests put a function in place of the browser and play the
// redirect or the cancel from a second thread.
std::vector<std::string> gCalls;

// Puts the registered value before the path, so one string comparison proves both: value 7 gives
// "7 googleauth?code=...".
void Record(const char* path, intptr_t value)
{
    gCalls.push_back(std::to_string(value) + " " + path);
}

// The "other" prefix tells which of two functions registered under one name was called.
void RecordOther(const char* path, intptr_t value)
{
    gCalls.push_back("other " + std::to_string(value) + " " + path);
}

// How many entries the handler holds.
int Registrations()
{
    // Held for the whole walk, so that code taking the same lock cannot change the list under the
    // count.
    LLockObjectScope hold(LURISchemeHandler::instance.lock);
    int n = 0;
    for (auto* node = LURISchemeHandler::instance.mapScripts.nodes.pHead; node;
         node = decltype(LURISchemeHandler::instance.mapScripts.nodes)::NextOf(node))
        n++;
    return n;
}

class URISchemeHandler : public ::testing::Test {
protected:
    void SetUp() override { gCalls.clear(); }
    // A name left behind would still be matched in the next test, so the test that leaves it fails
    // here.
    void TearDown() override { EXPECT_EQ(Registrations(), 0); }
};

TEST_F(URISchemeHandler, AURLReachesTheScriptOfItsFirstWordDecoded)
{
    // Exactly the longest name allowed. The URL with 300 letters reaches it too, because its name
    // is cut to 259 before the lookup.
    const std::string a259(259, 'a');
    LURISchemeHandler::instance.ScriptAdd("googleauth", Record, 7);
    LURISchemeHandler::instance.ScriptAdd(a259.c_str(), Record, 9);
    struct Case {
        std::string url;
        // The call made ("" for none), or the line traced instead.
        std::string call;
        const char* traced;
    };
    // A case has either a call or a traced line, and the loop chooses its checks by whether the
    // call is empty. The rows fix the order of work: the scheme and up to two slashes go, the rest
    // is decoded ('+' becomes a space), the name ends at the first '?' or '#', and one trailing
    // slash is dropped from it. Names are compared with case, so GoogleAuth finds nothing. In the
    // long row the last of the 1,200 S's and "ECRET" spell the word searched for in the trace.
    const Case cases[] = {
        {"halvex.kelvaro:", "", "No script found in URI"},
        {"halvex.kelvaro://", "", "No script found in URI"},
        {"halvex.kelvaro:/", "", "No script found in URI"},
        {"halvex.kelvaro:?code=SECRET", "", "No script found in URI"},
        {"halvex.kelvaro:#access_token=SECRET", "", "No script found in URI"},
        // Two slashes go, a third stays part of the name.
        {"halvex.kelvaro:///googleauth?code=SECRET", "", "No matching script found: /googleauth"},
        {"halvex.kelvaro:GoogleAuth?code=SECRET", "", "No matching script found: GoogleAuth"},
        {"halvex.kelvaro:googleauth?code=SECRET", "7 googleauth?code=SECRET", nullptr},
        {"halvex.kelvaro://googleauth?code=4%2F0A+SECRET", "7 googleauth?code=4/0A SECRET", nullptr},
        {"halvex.kelvaro:googleauth", "7 googleauth", nullptr},
        // The trailing slash leaves the name only.
        {"halvex.kelvaro:googleauth/?code=SECRET", "7 googleauth/?code=SECRET", nullptr},
        {"halvex.kelvaro:googleauth//?code=SECRET", "", "No matching script found: googleauth/"},
        // Decoded before the name is cut.
        {"halvex.kelvaro:google%61uth#access_token=SECRET", "7 googleauth#access_token=SECRET", nullptr},
        {"halvex.kelvaro:googleauth%3Fcode=SECRET", "7 googleauth?code=SECRET", nullptr},
        // An escape cut by the end ends the decoding.
        {"halvex.kelvaro:googleauth%6", "7 googleauth", nullptr},
        // The name is at most 259 characters; the path goes to the script whole.
        {"halvex.kelvaro:" + a259 + "?code=SECRET", "9 " + a259 + "?code=SECRET", nullptr},
        {"halvex.kelvaro:" + std::string(300, 'a'), "9 " + std::string(300, 'a'), nullptr},
        {"halvex.kelvaro:googleauth?code=" + std::string(1200, 'S') + "ECRET&state=1",
         "7 googleauth?code=" + std::string(1200, 'S') + "ECRET&state=1", nullptr},
        // Decoded once: an escaped '%' stays a '%'.
        {"halvex.kelvaro:googleauth?code=SECRET%2541%252B", "7 googleauth?code=SECRET%41%2B", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        gCalls.clear();
        // A new capture for each case, so a line traced for an earlier URL cannot satisfy this
        // one.
        TraceCapture trace;
        LURISchemeHandler::Invoke(c.url.c_str());
        if (c.call.empty()) {
            EXPECT_THAT(gCalls, IsEmpty());
            EXPECT_TRUE(trace.Contains(std::string("LURISchemeHandler::Invoke ") + c.traced)) << trace.Text();
        } else {
            EXPECT_THAT(gCalls, ElementsAre(c.call));
        }
        // Checked on both paths: a URL that finds no script must not leave its code in the trace
        // either.
        EXPECT_EQ(trace.Text().find("SECRET"), std::string::npos) << trace.Text();
    }
    LURISchemeHandler::instance.ScriptRemove("googleauth");
    LURISchemeHandler::instance.ScriptRemove(a259.c_str());
}

TEST_F(URISchemeHandler, TheTraceShowsTheNameAndHidesTheRest)
{
    LURISchemeHandlerScope scope("dropboxauth");
    TraceCapture trace;
    LURISchemeHandler::Invoke("halvex.kelvaro:dropboxauth#access_token=sl.SECRET&token_type=bearer");
    EXPECT_TRUE(trace.Contains("LURISchemeHandler::Invoke URI: halvex.kelvaro:dropboxauth#<redacted>"))
        << trace.Text();
    EXPECT_TRUE(trace.Contains("Invoked with URI path: dropboxauth#<redacted>")) << trace.Text();
    EXPECT_EQ(trace.Text().find("SECRET"), std::string::npos) << trace.Text();
    // Only the trace is redacted; the script waiting for the URL gets the token unchanged.
    LStringLongTemplate<char> path;
    scope.GetURIPath(path);
    EXPECT_STREQ(path.c_str(), "dropboxauth#access_token=sl.SECRET&token_type=bearer");
}

TEST_F(URISchemeHandler, ANameRegisteredTwiceKeepsOneEntryWithTheLaterScript)
{
    TraceCapture trace;
    LURISchemeHandler::instance.ScriptAdd("twice", Record, 1);
    EXPECT_EQ(trace.Count("ASSERTION FAILED"), 0);
    // The failed assertion is traced and the call goes on, replacing both the function and the
    // value of the first registration.
    LURISchemeHandler::instance.ScriptAdd("twice", RecordOther, 2);
    EXPECT_TRUE(trace.Contains("!mapScripts.DoesExist(szName)")) << trace.Text();
    EXPECT_EQ(Registrations(), 1);
    LURISchemeHandler::Invoke("halvex.kelvaro:twice?x=1");
    EXPECT_THAT(gCalls, ElementsAre("other 2 twice?x=1"));

    LURISchemeHandler::instance.ScriptRemove("twice");
    EXPECT_EQ(Registrations(), 0);
    // This text is also part of the "!mapScripts.DoesExist(szName)" line from the second
    // ScriptAdd, which is the one counted here. The first removal adds none, and the second,
    // finding no entry, brings the count to 2.
    EXPECT_EQ(trace.Count("mapScripts.DoesExist(szName)"), 1);
    LURISchemeHandler::instance.ScriptRemove("twice");
    EXPECT_EQ(trace.Count("mapScripts.DoesExist(szName)"), 2);
    // Names the callers never pass are reported: an empty one is not registered, a long one is
    // cut to 259 characters.
    LURISchemeHandler::instance.ScriptAdd("", Record, 3);
    const std::string longName(260, 'b');
    LURISchemeHandler::instance.ScriptAdd(longName.c_str(), Record, 3);
    // One report for the empty name and one for the 260 letters; only the latter leaves an entry.
    EXPECT_EQ(trace.Count("(szName != nullptr) && (szName[0] != 0) && (tstrlen(szName) < LSTR)"), 2);
    EXPECT_EQ(Registrations(), 1);
    LURISchemeHandler::Invoke(("halvex.kelvaro:" + longName.substr(0, 259)).c_str());
    EXPECT_THAT(gCalls.back(), testing::StartsWith("3 bbb"));
    // The entry is held under its cut name, so that is the name to remove.
    LURISchemeHandler::instance.ScriptRemove(longName.substr(0, 259).c_str());
    EXPECT_EQ(Registrations(), 0);
    // A URL of another scheme is reported and goes nowhere.
    LURISchemeHandler::Invoke("https://example.com/twice?code=SECRET");
    EXPECT_TRUE(trace.Contains("LStringStartsWith(szURI"));
    EXPECT_EQ(trace.Text().find("SECRET"), std::string::npos);
}

TEST_F(URISchemeHandler, AScopeKeepsTheLatestURLWhileItLives)
{
    {
        // The scope registers its name when built and removes it when destroyed, so no
        // ScriptRemove is needed.
        LURISchemeHandlerScope scope("testauth");
        EXPECT_EQ(Registrations(), 1);
        EXPECT_FALSE(scope.signal.IsSignaled());
        LURISchemeHandler::Invoke("halvex.kelvaro:testauth?code=1");
        LURISchemeHandler::Invoke("halvex.kelvaro:testauth?code=2");
        EXPECT_TRUE(scope.signal.IsSignaled());
        // Nothing is queued: the second URL has replaced the first, and the signal stays raised.
        LStringLongTemplate<char> path;
        scope.GetURIPath(path);
        EXPECT_STREQ(path.c_str(), "testauth?code=2");
    }
    TraceCapture trace;
    LURISchemeHandler::Invoke("halvex.kelvaro:testauth?code=3");
    EXPECT_TRUE(trace.Contains("No matching script found: testauth"));
}

// What the browser stand-in was asked to open.
std::atomic<bool> gOpened{false};
std::string gOpenedURL;
std::mutex gOpenedLock;

void OpenInTest(const char* url)
{
    std::lock_guard<std::mutex> hold(gOpenedLock);
    gOpenedURL = url;
    // Set after the URL is stored, so a thread that sees true can rely on gOpenedURL being filled.
    gOpened = true;
}

// Keeps what the wait reports to its user. Progress switches and status texts share one list, so a
// test can check their order as well; each text has its level in front.
class WaitingInterface : public StoppableInterface {
public:
    void SetError(const char* text) override { errors.push_back(text); }
    void SetStatus(const char* text, int level) override
    {
        statuses.push_back(std::to_string(level) + " " + text);
    }
    void SetProgressIndeterminateOn() override { statuses.push_back("indeterminate on"); }
    void SetProgressIndeterminateOff() override { statuses.push_back("indeterminate off"); }
    std::vector<std::string> errors;
    std::vector<std::string> statuses;
};

TEST_F(URISchemeHandler, ASignInWaitsForItsRedirect)
{
    // The cancel test also sets this flag. Left true, it would let the thread below send its URL
    // before the name is registered, and the wait would never see it.
    gOpened = false;
    ScopedOverride<void (*)(const char*)> browser(gLDebugHooks.pfnOpenWebPage, OpenInTest);
    // The browser comes back (on another thread: the signal is a pipe).
    std::thread redirect([] {
        // The opened page is the cue that the wait has begun: the name must be registered before
        // the browser is called, or this URL would find no script.
        ASSERT_TRUE(Eventually([] { return gOpened.load(); }));
        LURISchemeHandler::Invoke("halvex.kelvaro:testauth?code=4%2F0A&scope=x");
    });
    WaitingInterface p;
    LStringLongTemplate<char> path;
    EXPECT_EQ(LURISchemeHandlerWaitForRedirect(p, "testauth", "https://accounts.test/auth?redirect_uri=x", path),
              LPROCESS_COMPLETE);
    redirect.join();
    EXPECT_STREQ(path.c_str(), "testauth?code=4/0A&scope=x");
    EXPECT_EQ(gOpenedURL, "https://accounts.test/auth?redirect_uri=x");
    // The indeterminate progress must be switched off again once the redirect has come.
    EXPECT_THAT(p.statuses, ElementsAre("indeterminate on", "0 Esperando la respuesta del navegador",
                                        "1 Oprima Cancelar si hay algún problema en el navegador.",
                                        "indeterminate off"));
    EXPECT_THAT(p.errors, IsEmpty());
}

TEST_F(URISchemeHandler, ACancelledWaitLeavesNoRegistration)
{
    ScopedOverride<void (*)(const char*)> browser(gLDebugHooks.pfnOpenWebPage, OpenInTest);
    WaitingInterface p;
    std::thread stopper = p.StopSoon();
    // Filled beforehand to show that a stopped wait empties the path instead of leaving the old
    // text in it.
    LStringLongTemplate<char> path("left over");
    EXPECT_EQ(LURISchemeHandlerWaitForRedirect(p, "testauth", "https://accounts.test/auth", path), LPROCESS_STOPPED);
    stopper.join();
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_THAT(p.errors, IsEmpty());
    EXPECT_EQ(Registrations(), 0);
    TraceCapture trace;
    // A redirect that comes after the cancel finds no script, so nothing is called for it.
    LURISchemeHandler::Invoke("halvex.kelvaro:testauth?code=late");
    EXPECT_TRUE(trace.Contains("No matching script found: testauth"));
}

TEST_F(URISchemeHandler, SelfTestPasses)
{
    // The self-test is looked up by its registered name; an empty result is a pass.
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestURISchemeHandler"), IsEmpty());
}

} // namespace
