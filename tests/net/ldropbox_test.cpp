// The Dropbox client against a stand-in of the service on 127.0.0.1: the sign-in through a
// browser that follows the authorisation page's redirect into the URL scheme, the account test,
// and the stored token.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/halvex/lurischemehandler.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/ldropbox.h"
#include "kitbase/net/lhttp.h"
#include "support/fakedropbox.h"
#include "support/refusedport.h"
#include "support/scopedoverride.h"
#include "support/tracecapture.h"

namespace {

// A job that keeps its error texts and can be stopped from another thread.
class SignInJob : public LProcessInterfaceVoid {
public:
    bool IsToStop() override { return stop; }
    // Waits in short slices, so a stop from another thread is noticed soon even during an endless
    // wait. The signal gives complete, a passed deadline failed and a stop stopped. The deadline
    // is looked at only after the signal, so even a wait of zero tests the signal once.
    lprresult_t ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms) override
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop) {
            if (signal.WaitSignal(20))
                return LPROCESS_COMPLETE;
            if (ms != LINFINITE && std::chrono::steady_clock::now() >= end)
                return LPROCESS_FAILED;
        }
        return LPROCESS_STOPPED;
    }
    // A null text is kept as an empty one, so the number of errors still counts every call.
    void SetError(const char* text) override { errors.push_back(text ? text : ""); }

    // Written by the browser thread while the sign-in reads it, hence atomic.
    std::atomic<bool> stop{false};
    std::vector<std::string> errors;
};

// The browser: what the program opens is fetched on a thread of its own; the 302's Location is
// handed to the URL scheme as the desktop hands it to the running program. Forged scheme URLs
// can be delivered first, as any page could.
struct Browser {
    static inline std::vector<std::string> forged;
    static inline bool follow = true;
    static inline SignInJob* stopAfterForged = nullptr;
    static inline std::vector<std::string> opened;
    // Has to be joined before the next page is opened: assigning to a std::thread that is still
    // joinable ends the program.
    static inline std::thread thread;

    // Returns at once, as a real browser launch does, so the sign-in can go on to its wait while
    // the thread answers. The address is copied into the thread because the caller's pointer need
    // not outlive this call.
    static void Open(const char* address)
    {
        opened.push_back(address);
        const std::string url = address;
        thread = std::thread([url] {
            for (const std::string& forgery : forged)
                LURISchemeHandler::Invoke(forgery.c_str());
            // The pause gives the sign-in time to deal with the forgeries before it is stopped.
            // The page is not fetched in this mode, so no genuine redirect can complete the
            // sign-in.
            if (stopAfterForged) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                stopAfterForged->stop = true;
                return;
            }
            if (!follow)
                return;
            LProcessInterfaceVoid p;
            std::vector<char> response(65536);
            if (ProcessHTTPGet(p, url.c_str(), response.data(), response.size(), 20000) != LPROCESS_COMPLETE)
                return;
            // The leading line end makes sure that a whole header name is matched and not the tail
            // of a longer one.
            const char* location = strstr(response.data(), "\r\nLocation: ");
            if (!location)
                return;
            // Skips the 12 characters just matched: CR LF, the nine of "Location:" and the space.
            // The value then runs to the next line end, with its fragment still attached.
            location += 12;
            LURISchemeHandler::Invoke(std::string(location, strcspn(location, "\r\n")).c_str());
        });
    }
    // Joins first, because the running thread reads the fields that are cleared here.
    static void Reset()
    {
        if (thread.joinable())
            thread.join();
        forged.clear();
        follow = true;
        stopAfterForged = nullptr;
        opened.clear();
    }
};

// Reads the store and not a client object, so tests can tell what was saved from what is merely
// held in memory.
std::string StoredToken()
{
    LStringLongTemplate<char> token;
    LUserSettingGetPassword(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM, "", token);
    return token.c_str();
}

class DropboxSignIn : public ::testing::Test {
protected:
    // A failed assertion here skips the test body. The store begins with a known token, so a test
    // can tell "left alone" from both "replaced" and "deleted".
    void SetUp() override
    {
        ASSERT_TRUE(TestCertificates::Get().ok) << TestCertificates::Get().why;
        service = std::make_unique<FakeDropbox>();
        ASSERT_TRUE(service->Listening()) << service->Why();
        Browser::Reset();
        LUserSettingSetPassword(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM, "stored-before");
    }
    // The browser thread is joined here, while the service it may be talking to still exists; the
    // fixture's members are destroyed only after this.
    void TearDown() override
    {
        Browser::Reset();
        LUserSettingDeleteItem(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM);
    }

    // Runs one sign-in and waits for the browser to finish.
    lprresult_t SignIn(SignInJob& job, LDropBox& box)
    {
        // The hook must be in place before the sign-in starts, or a real browser would open.
        // Joining the thread afterwards leaves the browser's state settled for the checks and its
        // thread free for another sign-in.
        ScopedOverride<void (*)(const char*)> browser(gLDebugHooks.pfnOpenWebPage, Browser::Open);
        lprresult_t r = box.AuthorizeApplication(job, LCLOUDAUTHSCOPE_APPFILES);
        if (Browser::thread.joinable())
            Browser::thread.join();
        return r;
    }

    std::unique_ptr<FakeDropbox> service;
};

TEST_F(DropboxSignIn, TheRedirectDecidesWhatIsStoredAndWhatTheUserIsTold)
{
    const char* kParseError = "No se pudo analizar token de acceso desde la respuesta.";
    // The token is written as it appears in the redirect, escapes included, while the stored one
    // is its decoded form. A null error means that the user must be told nothing.
    struct Case {
        const char* authorize;
        const char* redirectToken;
        lprresult_t result;
        const char* error;
        const char* stored;
    };
    // In the third case one pass turns "%2541" into "%41" and "%252B" into "%2B"; a second pass
    // would wrongly make them "A" and "+". In each case that does not complete, the earlier token
    // has to survive.
    const Case cases[] = {
        {"token", "sl.fresh-token_1", LPROCESS_COMPLETE, nullptr, "sl.fresh-token_1"},
        // Escapes in the fragment are undone before the token is kept.
        {"token", "sl.AB%2DCD%2Eef", LPROCESS_COMPLETE, nullptr, "sl.AB-CD.ef"},
        // Undone once: an escaped '%' or '+' is kept as that character.
        {"token", "sl.a%2541b%2Bc%252B", LPROCESS_COMPLETE, nullptr, "sl.a%41b+c%2B"},
        // The user refused: a quiet stop.
        {"denied", "", LPROCESS_STOPPED, nullptr, "stored-before"},
        // A query where the fragment belongs.
        {"query", "sl.in-the-query", LPROCESS_FAILED, kParseError, "stored-before"},
        {"notoken", "", LPROCESS_FAILED, kParseError, "stored-before"},
        // A decoded line end would add header lines to every request.
        {"token", "sl.x%0D%0AX-Other:%20y", LPROCESS_FAILED, kParseError, "stored-before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.authorize) + " " + c.redirectToken);
        // Put back for every case, since a completed sign-in overwrites it.
        LUserSettingSetPassword(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM, "stored-before");
        service->SetControl(std::string("{\"authorize\":\"") + c.authorize + "\",\"redirect_token\":\"" +
                            c.redirectToken + "\"}");
        LDropBox box;
        // Loads the old token into the object, so the last check can show that a failed or refused
        // sign-in leaves the memory copy alone too.
        box.SetAccessTokenFromRegistry();
        SignInJob job;
        EXPECT_EQ(SignIn(job, box), c.result);
        if (c.error) {
            ASSERT_EQ(job.errors.size(), 1u);
            EXPECT_EQ(job.errors[0], c.error);
        } else {
            EXPECT_TRUE(job.errors.empty());
        }
        EXPECT_EQ(StoredToken(), c.stored);
        // The object and the store must agree after every outcome.
        EXPECT_EQ(box.GetAccessToken(), std::string(c.result == LPROCESS_COMPLETE ? c.stored : "stored-before"));
    }
}

TEST_F(DropboxSignIn, TheAuthorisationPageIsAskedWithTheKeyTheSchemeAndAFreshStateEachTime)
{
    // Replaces the client id, so the expected query does not depend on the built-in one.
    ScopedHostSetting key(LDROPBOX_SECTION, LDROPBOX_CLIENT_ID_ITEM, "abc123key");
    std::vector<std::string> states;
    for (int i = 0; i < 2; i++) {
        LDropBox box;
        SignInJob job;
        ASSERT_EQ(SignIn(job, box), LPROCESS_COMPLETE);
    }
    std::vector<std::string> queries;
    // The service records every request, so only those for the authorisation page are kept.
    for (const auto& record : service->Records("request"))
        if (RecordText(*record, "path") == "/oauth2/authorize")
            queries.push_back(RecordText(*record, "query"));
    ASSERT_EQ(queries.size(), 2u);
    // Everything before the state is the same each time. Since the state comes last, the rest of
    // the query is the state alone.
    const std::string fixed = "response_type=token&client_id=abc123key&redirect_uri=halvex.kelvaro:dropboxauth&state=";
    for (const std::string& q : queries) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        ASSERT_EQ(q.rfind(fixed, 0), 0u) << q;
        const std::string state = q.substr(fixed.size());
        // 32 hexadecimal digits carry 128 bits. A fresh value for each sign-in is what lets a
        // redirect be tied to the attempt that asked for it.
        EXPECT_EQ(state.size(), 32u);
        EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos) << state;
        states.push_back(state);
    }
    EXPECT_NE(states[0], states[1]);
    // Without the setting the built-in key is sent.
    EXPECT_EQ(std::string(LDROPBOX_CLIENT_ID_DEFAULT).size(), 15u);
}

TEST_F(DropboxSignIn, ARedirectWithoutThisSignInsStateIsIgnoredAndTheWaitGoesOn)
{
    // One capture spans both sign-ins, so the checks at the end cover forged and genuine tokens
    // alike.
    TraceCapture trace;
    service->SetControl("{\"redirect_token\":\"sl.the-users-own\"}");
    // Another page's token: without a state, and with one of its own.
    Browser::forged = {std::string(kLURIScheme) + "dropboxauth#access_token=sl.someone-else",
                       std::string(kLURIScheme) + "dropboxauth#access_token=sl.someone-else&state=0123456789abcdef"};
    {
        // Both forgeries arrive before the genuine redirect. Completing with the user's own token
        // shows that they neither ended the wait nor counted as an error.
        LDropBox box;
        SignInJob job;
        EXPECT_EQ(SignIn(job, box), LPROCESS_COMPLETE);
        EXPECT_EQ(StoredToken(), "sl.the-users-own");
    }
    // Only forgeries arrive: the sign-in still waits until the user stops it.
    Browser::Reset();
    // The sign-in above replaced the stored token, so it is set back before the second half.
    LUserSettingSetPassword(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM, "stored-before");
    Browser::forged = {std::string(kLURIScheme) + "dropboxauth#access_token=sl.someone-else&state=00"};
    LDropBox box;
    SignInJob job;
    // The job must exist before the browser is told to stop it. It also outlives the browser
    // thread, which is joined before the sign-in helper returns.
    Browser::stopAfterForged = &job;
    EXPECT_EQ(SignIn(job, box), LPROCESS_STOPPED);
    EXPECT_EQ(StoredToken(), "stored-before");
    EXPECT_TRUE(job.errors.empty());
    // The refusal leaves a trace line, but the line must not quote the token.
    EXPECT_GE(trace.Count("without this sign-in's state: ignored"), 1);
    // The token never reaches the trace.
    EXPECT_FALSE(trace.Contains("someone-else"));
    EXPECT_FALSE(trace.Contains("the-users-own"));
}

// Clearing only the object would bring the token back at the next start, so a second object that
// loads from the store must find nothing as well.
TEST_F(DropboxSignIn, SigningOutForgetsTheTokenHereAndInTheStore)
{
    LDropBox box;
    box.SetAccessTokenFromRegistry();
    EXPECT_STREQ(box.GetAccessToken(), "stored-before");
    box.DeAuthorizeApplication();
    EXPECT_STREQ(box.GetAccessToken(), "");
    EXPECT_EQ(StoredToken(), "");
    LDropBox again;
    again.SetAccessTokenFromRegistry();
    EXPECT_STREQ(again.GetAccessToken(), "");
}

// Uses the same service and stored token, under a test name of its own.
class DropboxAccount : public DropboxSignIn {};

TEST_F(DropboxAccount, TheServicesAnswerDecidesTheAuthorisationResult)
{
    // The return value tells whether the request succeeded and the other result what is known of
    // the authorisation. 401 and 403 settle it as refused, while 500 says nothing about the token
    // and leaves it undecided.
    struct Case {
        int status;
        lprresult_t result;
        LCloudAuthResult auth;
    };
    const Case cases[] = {
        {200, LPROCESS_COMPLETE, LCLOUDAUTH_AUTHORIZED},
        {401, LPROCESS_FAILED, LCLOUDAUTH_NOTAUTHORIZED},
        {403, LPROCESS_FAILED, LCLOUDAUTH_NOTAUTHORIZED},
        {500, LPROCESS_FAILED, LCLOUDAUTH_UNDECIDED},
    };
    // Four statuses under three ways of sending the body make twelve combinations, and the outcome
    // must depend on the status alone.
    for (const char* body : {"length", "chunked", "close"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(body) + " " + std::to_string(c.status));
            // The service is given the same token as the store holds, so the status set here
            // decides the answer.
            service->SetControl("{\"token\":\"stored-before\",\"account_status\":" + std::to_string(c.status) +
                                ",\"body\":\"" + body + "\"}");
            LDropBox box;
            box.SetAccessTokenFromRegistry();
            LProcessInterfaceVoid p;
            LCloudAuthResult auth = -1;
            EXPECT_EQ(box.TestAuthorizationStatus(p, auth, LCLOUDAUTHSCOPE_APPFILES), c.result);
            EXPECT_EQ(auth, c.auth);
            LStringLongTemplate<char> account;
            // The body is handed over even when the status is an error, so the account text is
            // checked in every case.
            EXPECT_EQ(box.GetAccountInfo(p, account, nullptr), c.result);
            EXPECT_NE(strstr(account.c_str(), "\"display_name\": \"Prueba\""), nullptr) << account.c_str();
        }
    }
}

TEST_F(DropboxAccount, ALongTokenIsStoredAndSentWhole)
{
    // Three characters of prefix and 1197 from a cycle of 64 make 1200. All of them may stand
    // unescaped in a URL, so the token looks the same in the redirect, in the store and in the
    // header.
    std::string token = "sl.";
    for (int i = 0; token.size() < 1200; i++)
        token += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"[i % 64];
    // It comes back in the redirect, the sign-in's state after it.
    service->SetControl("{\"redirect_token\":\"" + token + "\"}");
    {
        LDropBox box;
        SignInJob job;
        ASSERT_EQ(SignIn(job, box), LPROCESS_COMPLETE);
        EXPECT_EQ(box.GetAccessToken(), token);
    }
    EXPECT_EQ(StoredToken(), token);
    // The stored form is enciphered.
    LStringLongTemplate<char> raw;
    // Reads the item as plain text, past the password functions, to see what is really written.
    // The token's opening characters must not be found there.
    LUserSettingGetString(LDROPBOX_SECTION, "__" LDROPBOX_TOKEN_ITEM, "", raw);
    EXPECT_EQ(strstr(raw.c_str(), "sl.ABC"), nullptr);
    service->SetControl("{\"token\":\"" + token + "\"}");
    TraceCapture trace;
    // A new object has to take the token from the store, so this covers reading it back and not
    // just the copy kept from the sign-in.
    LDropBox box;
    box.SetAccessTokenFromRegistry();
    EXPECT_EQ(box.GetAccessToken(), token);
    LProcessInterfaceVoid p;
    LCloudAuthResult auth = -1;
    EXPECT_EQ(box.TestAuthorizationStatus(p, auth, LCLOUDAUTHSCOPE_APPFILES), LPROCESS_COMPLETE);
    EXPECT_EQ(auth, LCLOUDAUTH_AUTHORIZED);
    // The last recorded request is the account test; a token cut short anywhere on its way would
    // differ here.
    EXPECT_EQ(service->Field("request", "authorization").back(), "Bearer " + token);
    // Looking for the first 40 characters also catches a trace that holds only part of the token.
    EXPECT_FALSE(trace.Contains(token.substr(0, 40)));
}

TEST_F(DropboxAccount, WithoutATokenNothingIsAskedAndAFailedRequestDecidesNothing)
{
    LUserSettingDeleteItem(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM);
    LDropBox box;
    box.SetAccessTokenFromRegistry();
    LProcessInterfaceVoid p;
    // Reset to -1 before each call, so a result left over from an earlier one cannot pass.
    LCloudAuthResult auth = -1;
    EXPECT_EQ(box.TestAuthorizationStatus(p, auth, LCLOUDAUTHSCOPE_APPFILES), LPROCESS_FAILED);
    EXPECT_EQ(auth, LCLOUDAUTH_NOTAUTHORIZED);
    EXPECT_TRUE(service->Records("request").empty());

    RefusedPort refused;
    // Points the client at a port that refuses connections, so the request fails before any status
    // arrives.
    ScopedHostSetting api(LDROPBOX_SECTION, LDROPBOX_API_HOST_ITEM, "127.0.0.1:" + std::to_string(refused.port));
    LUserSettingSetPassword(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM, "stored-before");
    // The object still holds the empty token from before, and without loading again the test would
    // stop short of sending.
    box.SetAccessTokenFromRegistry();
    auth = -1;
    EXPECT_EQ(box.TestAuthorizationStatus(p, auth, LCLOUDAUTHSCOPE_APPFILES), LPROCESS_FAILED);
    // With a token but no answer, the call fails and the result still says authorised. Being
    // offline therefore does not look like being signed out, and a caller has to read the two
    // values together.
    EXPECT_EQ(auth, LCLOUDAUTH_AUTHORIZED);
}

} // namespace
