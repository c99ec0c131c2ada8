#pragma once
// Google sign-in: OAuth 2 for an installed program. The consent page opens in the browser, the
// provider sends the browser back to "halvex.kelvaro:googleauth?code=...", and the code is
// exchanged for an access token and a refresh token, which live with the scopes granted so far in
// a settings section (the tokens as password items, at full length). Every sign-in sends a new
// random state, which the redirect must carry back (a redirect of anyone else is ignored), and a
// PKCE challenge (S256) whose verifier goes with the exchange. Every form value is
// percent-encoded. Tokens never reach the trace.
//
// The hosts and the client identifier are settings (section LGOOGLE_SETTINGS_SECTION) with the
// provider's values as defaults. Every call that uses the network is a long job: 0 complete,
// 1 stopped, 2 failed.

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/net/lcloud.h"

// The section of the sign-in's cache in this program.
#define LGOOGLEAUTH_CACHE_SECTION "GoogleDriveAuthCache"
// The script name of the redirect ("halvex.kelvaro:googleauth").
#define LGOOGLEAUTH_SCRIPT_NAME "googleauth"

// Configuration: "name" or "name:port" hosts and the client identifier.
#define LGOOGLE_SETTINGS_SECTION "GoogleDrive"
#define LGOOGLE_ACCOUNTS_HOST_ITEM "AccountsHost"
#define LGOOGLE_API_HOST_ITEM "APIHost"
#define LGOOGLE_CLIENT_ID_ITEM "ClientID"
#define LGOOGLE_ACCOUNTS_HOST_DEFAULT "accounts.google.com"
#define LGOOGLE_API_HOST_DEFAULT "www.googleapis.com"
#define LGOOGLE_CLIENT_ID_DEFAULT "503916284150-k2mzq4wnd8xrt6pfa0vjc9hs1ylbe3go.apps.googleusercontent.com"

// An access token with less than this left is refreshed before a Drive operation.
#define LGOOGLEAUTH_REFRESH_AHEAD_SECONDS 1200

// Each into host (LSTR).
void LGoogleGetAccountsHost(char* host);
void LGoogleGetAPIHost(char* host);
void LGoogleGetClientID(char* id);
// "https://" + host, with ":443" when the host names no port of its own, then path.
void LGoogleMakeURL(LCStringLong& url, const char* host, const char* path);
// The scope URL of an access level ("https://" + API host + "/auth/drive.file" ...); empty (and
// false) for a value above LCLOUDAUTHSCOPE_FULL.
bool LGoogleAuthScopeURL(LCloudAuthScope scope, LCStringLong& url);

// Waits for the redirect, checks its state and exchanges its code; on success the scopes are added
// to the cache. A wrong or missing state is traced and the wait goes on.
lprresult_t LGoogleAuthLogin(LProcessInterface& p, const char* szSection, const char* szScopes);
// Exchanges the code (with the sign-in's PKCE verifier; null or empty sends none) and stores both
// tokens and the expiry.
lprresult_t LGoogleAuthCodeExchange(LProcessInterface& p, const char* szCode, const char* szSection,
                                    const char* szVerifier = nullptr);

// Why a refresh failed.
enum class LGoogleAuthRefreshFailure {
    kNone,
    // The cache cannot serve the request: the scopes are not in it, it holds no refresh token, the
    // provider refused the refresh token (invalid_grant) or granted fewer scopes. Signing in again
    // is the only way on.
    kSignedOut,
    // Anything else: the connection, the provider's other errors, a reply without a token.
    kOther,
};
// Asks for a new access token with the refresh token; stores it and its expiry. 1 when stopped
// (nothing stored), 2 failed with the reason in failure (when given).
lprresult_t LGoogleAuthRefresh(LProcessInterface& p, const char* szSection, const char* szScopes,
                               LGoogleAuthRefreshFailure* failure = nullptr);

// Adds the scopes of the "+"-joined list that the cache's "Scopes" lacks.
void LGoogleAuthCacheScopesAdd(const char* szSection, const char* szScopes);
// Whether every scope of the list is in the cache (an empty cache includes nothing).
bool LGoogleAuthCacheScopesDoesInclude(const char* szSection, const char* szScopes);
// Deletes the whole section.
void LGoogleAuthCacheDelete(const char* szSection);

// A signed 64-bit decimal: leading characters below '!' skipped, one sign, digits to the first
// other character; overflow gives the largest value (or the smallest), no digits 0.
int64_t LGoogleParseInt64(const char* text);

// PKCE: a verifier of 43 characters from 32 random bytes (base64url), and its S256 challenge.
void LGoogleAuthMakeVerifier(LCStringLong& verifier);
void LGoogleAuthChallengeOf(const char* verifier, LCStringLong& challenge);
