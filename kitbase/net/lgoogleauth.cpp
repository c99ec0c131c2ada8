// Google sign-in: the browser's redirect, the code exchange, the refresh and the token cache.
#include "kitbase/net/lgoogleauth.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lhashtable.h"
#include "kitbase/gen/ljsonvaluereader.h"
#include "kitbase/gen/lsha2.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/ltextencoders.h"
#include "kitbase/halvex/lurischemehandler.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lsettingsrecord.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lbase64.h"
#include "kitbase/net/loauthhttp.h"

namespace {

// These item names are shared with lgoogledrive.cpp, which reads "AccessToken" and
// "AccessTokenExpires" by literal text. Renaming one here without the other would make the Drive
// code find no token or no expiry.
const char kScopesItem[] = "Scopes";
const char kAccessTokenItem[] = "AccessToken";
const char kAccessTokenExpiresItem[] = "AccessTokenExpires";
const char kRefreshTokenItem[] = "RefreshToken";
const char kParseError[] = "No se pudo analizar token de acceso desde la respuesta.";

// The scopes of a "+"-joined (or blank-separated) list, each cut to 259 characters; empty parts
// are left out.
std::vector<std::string> SplitScopes(const char* list, char separator)
{
    std::vector<std::string> scopes;
    std::string part;
    // The loop has no condition because the terminator is handled like a separator: it closes the
    // last part and then breaks. With '+', "a++b" gives "a" and "b"; a null or empty list gives no
    // parts.
    for (const char* c = list ? list : "";; c++) {
        if (*c == separator || *c == 0) {
            if (!part.empty())
                scopes.push_back(part.substr(0, LSTR - 1));
            part.clear();
            if (*c == 0)
                break;
        } else {
            part += *c;
        }
    }
    return scopes;
}

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    for (const std::string& s : list)
        if (s == item)
            return true;
    return false;
}

// Callers pass a buffer of LSTR characters. It comes back empty when no scopes are stored, which
// the callers take as "not signed in".
void ReadScopes(const char* section, char* scopes)
{
    LSharedSettingsRecord record(cf::kPreferencesCurrentUser, section);
    record.GetString(kScopesItem, "", scopes);
}

// A form value, percent-encoded.
void AppendEncoded(LCStringLong& out, const char* text)
{
    LStringLongTemplateAppender<char> writer(out);
    for (const char* c = text ? text : ""; *c; c++)
        LURIEncodeToWriterDirect(writer, *c);
}

// The text of a member of the reply's top object: a string as it is, a number as its integer
// digits; empty when missing or of another kind.
void MemberText(const LCJSONValueNamed& root, const char* name, LCStringLong& out)
{
    // Cleared first, so that a missing member leaves an empty text and not the value of an earlier
    // call. The callers use emptiness as their test for a missing member.
    out.Clear();
    const LCJSONValueNamed* member = root.type == JSON_TYPE_OBJECT ? root.FindMember(name) : nullptr;
    if (!member)
        return;
    if (member->type == JSON_TYPE_STRING)
        out.Append(member->sString.c_str(), member->sString.GetLength());
    else if (member->type == JSON_TYPE_NUMBER)
        out.sprintf("%lld", (long long)member->Value.dValue);
}

// Parses a token reply; a reply that is no JSON reads as an empty object (every member missing).
void ParseReply(const LCStringLong& reply, LCJSONValueNamed& root)
{
    // The parse runs on an interface of its own and not on the caller's, so a reply that is no
    // JSON puts no parser error in front of the user; the callers set their own texts.
    LProcessInterfaceVoid quiet;
    LJSONValueReader reader;
    if (reader.Read(quiet, root, reply.c_str()) != LPROCESS_COMPLETE) {
        root.Clear();
        root.type = JSON_TYPE_OBJECT;
    }
}

// The leading decimal number of the text as a 32-bit integer.
int32_t Seconds(const char* text)
{
    // Clamped at both ends instead of cut to 32 bits: "5000000000" becomes 2147483647, where a
    // plain cast would give an unrelated smaller number.
    int64_t value = LGoogleParseInt64(text);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return (int32_t)value;
}

// The provider sends a lifetime, but the cache keeps a moment in wall-clock seconds, so that it
// can be compared after a restart. At time 1000000 a lifetime of 3600 is stored as "1003600". The
// sum is made in 64 bits and cannot overflow for a lifetime near the 32-bit limit.
void StoreExpiry(const char* section, int32_t expiresIn)
{
    char text[32];
    snprintf(text, sizeof text, "%lld", (long long)LClockWallTime().tv_sec + expiresIn);
    LUserSettingSetString(section, kAccessTokenExpiresItem, text);
}

// Used for both the code exchange and the refresh. The reply matters after a failure too:
// LGoogleAuthRefresh looks in it for the provider's "error" member.
lprresult_t PostToken(LProcessInterface& p, const LCStringLong& form, LCStringLong& reply)
{
    char host[LSTR];
    LGoogleGetAccountsHost(host);
    LCStringLong url;
    LGoogleMakeURL(url, host, "/o/oauth2/token");
    return LOAuthHTTPPutPostData(p, "POST", url.c_str(), "", "", nullptr, &form, &reply,
                                 "application/x-www-form-urlencoded");
}

// base64url without padding.
void Base64URL(const void* bytes, size_t n, LCStringLong& out)
{
    // Standard base64 is made first and two of its characters are then replaced in place, since
    // '+' and '/' have meanings of their own in a URL. Padding and line breaks are left out for
    // the same reason. 32 bytes give 43 characters.
    LBase64Encode(bytes, n, out, BASE64_FLAG_NOPAD | BASE64_FLAG_NOCRLF);
    char* c = out.get();
    for (; c && *c; c++) {
        if (*c == '+')
            *c = '-';
        else if (*c == '/')
            *c = '_';
    }
}

void RandomText(LCStringLong& out)
{
    // Eight draws of four bytes fill the 32 bytes. The 43 characters that come out are just the
    // minimum length PKCE allows for a verifier, so the array must not be made smaller.
    std::random_device source;
    unsigned char bytes[32];
    for (size_t i = 0; i < sizeof bytes; i += 4) {
        const unsigned int word = source();
        memcpy(bytes + i, &word, 4);
    }
    Base64URL(bytes, sizeof bytes, out);
}

// The sign-in's wait: like LURISchemeHandlerWaitForRedirect, but a redirect whose state is not
// this sign-in's is traced and dropped while the wait goes on. A redirect that carries it (or
// whose form is broken) ends the wait with its path.
lprresult_t WaitForOwnRedirect(LProcessInterface& p, const char* url, const char* state, LCStringLong& path)
{
    path.Clear();
    lprresult_t result;
    bool noAnswer = false;
    {
        // The scope exists before the browser is opened, so that a quick redirect finds it in
        // place. It ends with the enclosing block, before the error text is set.
        LURISchemeHandlerScope scope(LGOOGLEAUTH_SCRIPT_NAME);
        if (gLDebugHooks.pfnOpenWebPage)
            gLDebugHooks.pfnOpenWebPage(url);
        p.SetProgressIndeterminateOn();
        p.SetStatus("Esperando la respuesta del navegador", 0);
        p.SetStatus("Oprima Cancelar si hay algún problema en el navegador.", 1);
        for (;;) {
            result = LURISchemeHandlerWaitForBrowser(p, scope, noAnswer);
            // A stop or a failure leaves the loop with path empty; the progress display is still
            // restored below because the loop is left by break and not by return.
            if (result != LPROCESS_COMPLETE)
                break;
            {
                // Taken and cleared together: a URL arriving meanwhile sets the signal again.
                LLockObjectScope hold(LURISchemeHandler::instance.lock);
                path = scope.sURIPath;
                scope.sURIPath.Clear();
                scope.signal.Reset();
            }
            const char* text = path.c_str();
            const size_t name = strlen(LGOOGLEAUTH_SCRIPT_NAME);
            // A redirect without a '?' right after the script name has no fields to look for a
            // state in. It ends the wait as complete, and LGoogleAuthLogin, which makes the same
            // test, reports it.
            if (path.GetLength() <= name || text[name] != '?')
                break;
            LHashTable fields;
            fields.LoadHTTPStringUTF8(text + name + 1);
            // The state is the random text this sign-in put in its own URL. A page left open from
            // an earlier attempt carries another one, and its code would not fit the present
            // verifier.
            if (strcmp(fields.GetParm("state", ""), state) == 0)
                break;
            LDebug::Log("LGoogleAuthLogin Redirect without this sign-in's state ignored", false);
            path.Clear();
        }
        p.SetProgressIndeterminateOff();
    }
    // A stop gets no error text. noAnswer separates a browser that did not answer from the other
    // failures.
    if (result == LPROCESS_FAILED)
        p.SetError(noAnswer ? kLURISchemeNoAnswerText : "No se pudo autorizar aplicación.");
    return result;
}

} // namespace

// The setting allows another host to be used; the default applies when it is not set. host must
// hold LSTR characters, as it does at the callers here.
void LGoogleGetAccountsHost(char* host)
{
    LUserSettingGetString(LGOOGLE_SETTINGS_SECTION, LGOOGLE_ACCOUNTS_HOST_ITEM, LGOOGLE_ACCOUNTS_HOST_DEFAULT, host);
}

void LGoogleGetAPIHost(char* host)
{
    LUserSettingGetString(LGOOGLE_SETTINGS_SECTION, LGOOGLE_API_HOST_ITEM, LGOOGLE_API_HOST_DEFAULT, host);
}

void LGoogleGetClientID(char* id)
{
    LUserSettingGetString(LGOOGLE_SETTINGS_SECTION, LGOOGLE_CLIENT_ID_ITEM, LGOOGLE_CLIENT_ID_DEFAULT, id);
}

void LGoogleMakeURL(LCStringLong& url, const char* host, const char* path)
{
    url = "https://";
    url.Append(host);
    if (!strchr(host, ':'))
        url.Append(":443");
    url.Append(path);
}

bool LGoogleAuthScopeURL(LCloudAuthScope scope, LCStringLong& url)
{
    // Indexed by the scope's value, so the order of the paths must follow the enumeration, and a
    // new scope needs both an entry here and a wider range test below.
    static const char* const kPaths[] = {"/auth/drive.file", "/auth/drive.readonly", "/auth/drive"};
    url.Clear();
    if (scope < LCLOUDAUTHSCOPE_APPFILES || scope > LCLOUDAUTHSCOPE_FULL)
        return false;
    char host[LSTR];
    LGoogleGetAPIHost(host);
    // No port is added here as LGoogleMakeURL would do. A scope is an identifier that is compared
    // character by character with the cached list and with the scopes the provider grants, so its
    // form must not change.
    url = "https://";
    url.Append(host);
    url.Append(kPaths[scope]);
    return true;
}

int64_t LGoogleParseInt64(const char* text)
{
    if (!text)
        return 0;
    // Blanks and control characters are skipped. The cast keeps bytes above 127 from counting as
    // negative and being skipped as well.
    while (*text && (unsigned char)*text < '!')
        text++;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    uint64_t value = 0;
    bool overflow = false;
    for (; *text >= '0' && *text <= '9'; text++) {
        const unsigned digit = (unsigned)(*text - '0');
        // The test is made before the multiplication, so value stays within INT64_MAX. With value
        // 922337203685477580, a 7 still fits; an 8 lowers the limit to 922337203685477579 and sets
        // overflow. The flag stays set whatever digits follow.
        if (value > (uint64_t(INT64_MAX) - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
    }
    // The result is held at the limit of its sign. "-9223372036854775808" also comes this way, and
    // INT64_MIN is its exact value.
    if (overflow)
        return negative ? INT64_MIN : INT64_MAX;
    // Text without leading digits gives 0, so a missing setting and a stored "0" look the same to
    // callers. "12abc" gives 12.
    return negative ? -(int64_t)value : (int64_t)value;
}

void LGoogleAuthMakeVerifier(LCStringLong& verifier)
{
    RandomText(verifier);
}

void LGoogleAuthChallengeOf(const char* verifier, LCStringLong& challenge)
{
    LSha256 context;
    char hex[LSTR];
    LSHACreateDigest(context, verifier, strlen(verifier), hex);
    // The digest arrives as 64 hexadecimal characters, but an S256 challenge is made from the 32
    // raw bytes. Pairs are turned back into bytes, "a3" into 0xA3; encoding the hexadecimal text
    // itself would give a challenge the provider rejects.
    unsigned char digest[32];
    for (size_t i = 0; i < sizeof digest; i++) {
        char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
        digest[i] = (unsigned char)strtoul(pair, nullptr, 16);
    }
    Base64URL(digest, sizeof digest, challenge);
}

// Merges newly granted scopes into the stored list and keeps those already there. With "a+b"
// stored, adding "b+c" gives "a+b+c". An empty cache takes the new list as it stands.
void LGoogleAuthCacheScopesAdd(const char* szSection, const char* szScopes)
{
    char cached[LSTR];
    ReadScopes(szSection, cached);
    LSharedSettingsRecord record(cf::kPreferencesCurrentUser, szSection);
    if (!cached[0]) {
        record.SetString(kScopesItem, szScopes ? szScopes : "");
        return;
    }
    const std::vector<std::string> have = SplitScopes(cached, '+');
    std::string result = cached;
    for (const std::string& scope : SplitScopes(szScopes, '+'))
        if (!Contains(have, scope))
            result += "+" + scope;
    record.SetString(kScopesItem, result.c_str());
}

// The question is whether the stored list covers the requested one, in whatever order: "a+b"
// covers "b" and "b+a", but not "a+c". An empty cache covers nothing, even an empty request, since
// it means that no sign-in was completed.
bool LGoogleAuthCacheScopesDoesInclude(const char* szSection, const char* szScopes)
{
    char cached[LSTR];
    ReadScopes(szSection, cached);
    if (!cached[0])
        return false;
    // Equal lists need no splitting; this is a shortcut and the loop below would agree.
    if (szScopes && strcmp(cached, szScopes) == 0)
        return true;
    const std::vector<std::string> have = SplitScopes(cached, '+');
    for (const std::string& scope : SplitScopes(szScopes, '+'))
        if (!Contains(have, scope))
            return false;
    return true;
}

// Serves both the explicit sign-out and the case where a refresh reports that the sign-in can no
// longer be used.
void LGoogleAuthCacheDelete(const char* szSection)
{
    LDebug::Log("LGoogleAuthCacheDelete ", szSection ? szSection : "", false);
    LUserSettingDeleteSection(szSection);
}

// The steps depend on one another: state and verifier are made first, the URL carries the state
// and the verifier's challenge, the wait accepts the redirect with that state, and the exchange
// proves possession of the verifier. Both values live only in this call, so an interrupted sign-in
// starts over with new ones.
lprresult_t LGoogleAuthLogin(LProcessInterface& p, const char* szSection, const char* szScopes)
{
    LCStringLong state, verifier, challenge;
    RandomText(state);
    LGoogleAuthMakeVerifier(verifier);
    LGoogleAuthChallengeOf(verifier.c_str(), challenge);

    char host[LSTR], clientID[LSTR];
    LGoogleGetAccountsHost(host);
    LGoogleGetClientID(clientID);
    LCStringLong url;
    LGoogleMakeURL(url, host, "/o/oauth2/auth?client_id=");
    AppendEncoded(url, clientID);
    url.Append("&redirect_uri=" LURISCHEMEHANDLER_SCHEME ":" LGOOGLEAUTH_SCRIPT_NAME
               "&response_type=code&include_granted_scopes=true&scope=");
    // Added without encoding on purpose of its form: the scopes are joined by '+', which a query
    // reads as a blank, and the provider expects a blank-separated list. Encoded, the '+' would
    // become part of a scope's name.
    url.Append(szScopes ? szScopes : "");
    url.Append("&state=");
    url.Append(state);
    url.Append("&code_challenge=");
    url.Append(challenge);
    url.Append("&code_challenge_method=S256");

    LCStringLong path;
    lprresult_t result = WaitForOwnRedirect(p, url.c_str(), state.c_str(), path);
    if (result != LPROCESS_COMPLETE)
        return result;

    const size_t name = strlen(LGOOGLEAUTH_SCRIPT_NAME);
    // The wait also returns a redirect of broken form, so the '?' has to be tested again before
    // the fields are read from behind it.
    if (path.GetLength() <= name || path.c_str()[name] != '?') {
        LDebug::Log("LGoogleAuthLogin Arguments not found in URL path", false);
        p.SetError(kParseError);
        return LPROCESS_FAILED;
    }
    LHashTable fields;
    fields.LoadHTTPStringUTF8(path.c_str() + name + 1);
    LCStringLong code(fields.GetParm("code", ""));
    // A redirect can carry the right state and still no code, for instance when the user declines
    // in the browser. It ends here with the parse error.
    if (code.IsEmpty()) {
        LDebug::Log("LGoogleAuthLogin code not found in arguments", false);
        p.SetError(kParseError);
        return LPROCESS_FAILED;
    }
    result = LGoogleAuthCodeExchange(p, code.c_str(), szSection, verifier.c_str());
    if (result != LPROCESS_COMPLETE)
        return result;
    // The scopes are recorded only after the tokens are stored. In the other order a failed
    // exchange would leave a cache that claims scopes without having tokens for them.
    LGoogleAuthCacheScopesAdd(szSection, szScopes);
    LDebug::Log("LGoogleAuthLogin Success", false);
    return LPROCESS_COMPLETE;
}

lprresult_t LGoogleAuthCodeExchange(LProcessInterface& p, const char* szCode, const char* szSection,
                                    const char* szVerifier)
{
    if (p.IsToStop())
        return LPROCESS_STOPPED;
    p.SetStatus("Solicitando token de acceso", 0);
    char clientID[LSTR];
    LGoogleGetClientID(clientID);
    LCStringLong form("code=");
    AppendEncoded(form, szCode);
    form.Append("&client_id=");
    AppendEncoded(form, clientID);
    form.Append("&redirect_uri=");
    // This must be the same redirect address that LGoogleAuthLogin put in the browser's URL,
    // because the provider compares the two.
    AppendEncoded(form, LURISCHEMEHANDLER_SCHEME ":" LGOOGLEAUTH_SCRIPT_NAME);
    form.Append("&grant_type=authorization_code");
    // A caller without a verifier may pass null or an empty text, and the field is then left out.
    if (szVerifier && szVerifier[0]) {
        form.Append("&code_verifier=");
        AppendEncoded(form, szVerifier);
    }

    LCStringLong reply;
    lprresult_t result = PostToken(p, form, reply);
    if (result == LPROCESS_STOPPED)
        return LPROCESS_STOPPED;
    if (result != LPROCESS_COMPLETE) {
        LDebug::Log("LGoogleAuthCodeExchange LOAuthHTTPPost() failed", false);
        p.SetError("No se pudo registrar la solicitud de autorización.");
        return LPROCESS_FAILED;
    }
    LCJSONValueNamed root;
    ParseReply(reply, root);
    LCStringLong accessToken, expiresIn, refreshToken;
    MemberText(root, "access_token", accessToken);
    MemberText(root, "expires_in", expiresIn);
    MemberText(root, "refresh_token", refreshToken);
    // All three are required. Without a refresh token the sign-in would end with its first access
    // token, so such a reply is refused and nothing is stored.
    if (accessToken.IsEmpty() || expiresIn.IsEmpty() || refreshToken.IsEmpty()) {
        LDebug::Log("LGoogleAuthCodeExchange Invalid Access or Refresh Token", false);
        p.SetError("Tokens inválidos");
        return LPROCESS_FAILED;
    }
    // The last chance to stop before the cache changes; from here on the three items are written
    // together.
    if (p.IsToStop())
        return LPROCESS_STOPPED;
    LUserSettingSetPassword(szSection, kAccessTokenItem, accessToken.c_str());
    StoreExpiry(szSection, Seconds(expiresIn.c_str()));
    LUserSettingSetPassword(szSection, kRefreshTokenItem, refreshToken.c_str());
    LDebug::Log("LGoogleAuthCodeExchange Success", false);
    return LPROCESS_COMPLETE;
}

lprresult_t LGoogleAuthRefresh(LProcessInterface& p, const char* szSection, const char* szScopes,
                               LGoogleAuthRefreshFailure* failure)
{
    LGoogleAuthRefreshFailure ignored;
    // Callers that do not care about the reason pass null, and the reference then goes to a local,
    // so the code below can set why without testing.
    LGoogleAuthRefreshFailure& why = failure ? *failure : ignored;
    why = LGoogleAuthRefreshFailure::kNone;
    // Tested before the network is used: scopes that were not granted cannot be had by a refresh,
    // only by a new sign-in.
    if (!LGoogleAuthCacheScopesDoesInclude(szSection, szScopes)) {
        LDebug::Log("LGoogleAuthRefresh Requested scopes not found", false);
        why = LGoogleAuthRefreshFailure::kSignedOut;
        return LPROCESS_FAILED;
    }
    LCStringLong refreshToken;
    LUserSettingGetPassword(szSection, kRefreshTokenItem, "", refreshToken);
    if (refreshToken.IsEmpty()) {
        LDebug::Log("LGoogleAuthRefresh No refresh token found", false);
        why = LGoogleAuthRefreshFailure::kSignedOut;
        return LPROCESS_FAILED;
    }
    char clientID[LSTR];
    LGoogleGetClientID(clientID);
    LCStringLong form("refresh_token=");
    AppendEncoded(form, refreshToken.c_str());
    form.Append("&client_id=");
    AppendEncoded(form, clientID);
    form.Append("&grant_type=refresh_token");
    p.SetStatus("Recuperando el token de acceso...", 0);

    LCStringLong reply;
    lprresult_t result = PostToken(p, form, reply);
    // A stop is a stop: the sign-in stays as it was.
    if (result == LPROCESS_STOPPED || (result != LPROCESS_COMPLETE && p.IsToStop()))
        return LPROCESS_STOPPED;
    LCJSONValueNamed root;
    // Parsed before the result is tested, because a refusal comes as a failed request whose body
    // names the error. A body that is no JSON gives an empty error and so kOther.
    ParseReply(reply, root);
    if (result != LPROCESS_COMPLETE) {
        LCStringLong error;
        MemberText(root, "error", error);
        LDebug::Log("LGoogleAuthRefresh Error posting OAuth request", false);
        // Only the provider's refusal of the refresh token ends the sign-in; an outage does not.
        if (error.Equals("invalid_grant")) {
            LDebug::Log("LGoogleAuthRefresh The refresh token was refused", false);
            why = LGoogleAuthRefreshFailure::kSignedOut;
        } else {
            why = LGoogleAuthRefreshFailure::kOther;
        }
        return LPROCESS_FAILED;
    }
    if (p.IsToStop())
        return LPROCESS_STOPPED;
    LCStringLong accessToken, expiresIn, granted;
    MemberText(root, "access_token", accessToken);
    MemberText(root, "expires_in", expiresIn);
    if (accessToken.IsEmpty() || expiresIn.IsEmpty()) {
        LDebug::Log("LGoogleAuthRefresh Access token not found!", true);
        why = LGoogleAuthRefreshFailure::kOther;
        return LPROCESS_FAILED;
    }
    MemberText(root, "scope", granted);
    // The provider separates the granted scopes by blanks while the request joins them by '+',
    // hence the two separators. The user may have withdrawn a scope since the sign-in, and then a
    // new one is needed.
    const std::vector<std::string> grantedScopes = SplitScopes(granted.c_str(), ' ');
    for (const std::string& scope : SplitScopes(szScopes, '+')) {
        if (!Contains(grantedScopes, scope)) {
            LDebug::Log("LGoogleAuthRefresh Scope not found. Need to authenticate", false);
            why = LGoogleAuthRefreshFailure::kSignedOut;
            return LPROCESS_FAILED;
        }
    }
    // Written after the scope test, so a token that lacks a requested scope does not replace the
    // cached one. The refresh token in the cache is left as it is.
    LUserSettingSetPassword(szSection, kAccessTokenItem, accessToken.c_str());
    StoreExpiry(szSection, Seconds(expiresIn.c_str()));
    return LPROCESS_COMPLETE;
}
