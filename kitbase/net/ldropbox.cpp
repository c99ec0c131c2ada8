// Dropbox: the object, its token and where it is kept, the account test and the sign-in.
#include "kitbase/net/ldropbox.h"

#include <cstring>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/ltextencoders.h"
#include "kitbase/halvex/lurischemehandler.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lhttp.h"
#include "platform/security/random.h"

namespace {

void HostSetting(char* host, const char* item, const char* fallback)
{
    LUserSettingGetString(LDROPBOX_SECTION, item, fallback, host);
    if (!host[0])
        tstrlcpy(host, fallback, LSTR);
}

void HostURL(LStringLongTemplate<char>& url, const char* item, const char* fallback, const char* path)
{
    char host[LSTR];
    HostSetting(host, item, fallback);
    url.sprintf("https://%s%s", host, path);
}

// Whether text is whole UTF-8 (no stray continuation byte, no cut or over-long sequence).
bool IsUTF8(const char* text)
{
    const unsigned char* s = (const unsigned char*)text;
    while (*s) {
        unsigned char c = *s;
        int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (more < 0 || (more == 1 && c < 0xC2))
            return false;
        s++;
        for (int i = 0; i < more; i++, s++)
            if ((*s & 0xC0) != 0x80)
                return false;
    }
    return true;
}

// The value of name among the '&'-separated name=value pairs of text, as it stands: the scheme's
// handler has decoded the redirect once already, and a second decoding would change a token that
// holds a '%' or a '+'. False when the name is not there.
bool PairValue(const char* text, const char* name, LStringLongTemplate<char>& value)
{
    value.Clear();
    const size_t nameLength = strlen(name);
    const char* pair = text;
    while (pair && *pair) {
        const char* end = strchr(pair, '&');
        const size_t length = end ? (size_t)(end - pair) : strlen(pair);
        if (length > nameLength && strncmp(pair, name, nameLength) == 0 && pair[nameLength] == '=') {
            value.Append(pair + nameLength + 1, length - nameLength - 1);
            return true;
        }
        pair = end ? end + 1 : nullptr;
    }
    return false;
}

// A new sign-in's state: 128 random bits as hexadecimal.
bool MakeState(LStringLongTemplate<char>& state)
{
    unsigned char bytes[16];
    if (!sec::RandomBytes(bytes, sizeof bytes))
        return false;
    state.Clear();
    for (unsigned char b : bytes)
        state.tsprintfappend("%02x", b);
    return true;
}

} // namespace

LDropBox::LDropBox()
{
    LDebug::Log("LDropBox::LDropBox", false);
}

void LDropBox::SetAccessTokenFromRegistry()
{
    // Read whole: service tokens are longer than the fixed-size password buffers.
    LUserSettingGetPassword(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM, "", slAccessToken);
    LASSERTTEXT(IsUTF8(slAccessToken.c_str()), "LStringIsValidUTF8(szAccessToken)");
}

void LDropBox::GetAPIURL(LStringLongTemplate<char>& url, const char* path)
{
    HostURL(url, LDROPBOX_API_HOST_ITEM, LDROPBOX_API_HOST_DEFAULT, path);
}

void LDropBox::GetContentURL(LStringLongTemplate<char>& url, const char* path)
{
    HostURL(url, LDROPBOX_CONTENT_HOST_ITEM, LDROPBOX_CONTENT_HOST_DEFAULT, path);
}

void LDropBox::GetAuthorizeURL(LStringLongTemplate<char>& url, const char* state)
{
    char clientID[LSTR];
    HostSetting(clientID, LDROPBOX_CLIENT_ID_ITEM, LDROPBOX_CLIENT_ID_DEFAULT);
    char encodedID[LSTR];
    LURIEncode(encodedID, clientID);
    HostURL(url, LDROPBOX_WEB_HOST_ITEM, LDROPBOX_WEB_HOST_DEFAULT, "/oauth2/authorize");
    url.tsprintfappend("?response_type=token&client_id=%s&redirect_uri=" LURISCHEMEHANDLER_SCHEME
                       ":" LDROPBOX_AUTH_SCRIPT "&state=%s",
                       encodedID, state);
}

lprresult_t LDropBox::TestAuthorizationStatus(LProcessInterface& p, LCloudAuthResult& result, LCloudAuthScope)
{
    LStringLongTemplate<char> account;
    return GetAccountInfo(p, account, &result);
}

lprresult_t LDropBox::GetAccountInfo(LProcessInterface& p, LStringLongTemplate<char>& account,
                                     LCloudAuthResult* result)
{
    LDebug::Log("LDropBox::GetAccountInfo", false);
    account.Clear();
    if (result)
        *result = LCLOUDAUTH_AUTHORIZED;
    p.SetStatus("Solicitar información de cuenta", 0);
    p.SetStatus("Preparando solicitud...", 1);
    p.SetProgress(0);
    if (slAccessToken.IsEmpty()) {
        LDebug::Log("LDropBox::GetAccountInfo  Application was not authorized yet", false);
        if (result)
            *result = LCLOUDAUTH_NOTAUTHORIZED;
        return LPROCESS_FAILED;
    }
    LStringLongTemplate<char> url;
    GetAPIURL(url, "/2/users/get_current_account");
    LStringLongTemplate<char> header;
    header.sprintf("Authorization: Bearer %s", slAccessToken.c_str());
    int status = 0;
    LByteVector reply;
    lprresult_t r = ProcessHTTPSRequest(p, "POST", url.c_str(), header.c_str(), nullptr, 0, status, reply,
                                        LDROPBOX_REQUEST_MS, LDROPBOX_REQUEST_MS);
    if (r == LPROCESS_STOPPED)
        return r;
    if (r != LPROCESS_COMPLETE) {
        LDebug::Log("LDropBox::GetAccountInfo ProcessHTTPSPost() failed for ", url.c_str(), false);
        return LPROCESS_FAILED;
    }
    account.Append((const char*)reply.get(), reply.Size);
    if (status >= 200 && status <= 299) {
        p.SetStatus("Solicitud completada", 1);
        p.SetProgress(1.0);
        return LPROCESS_COMPLETE;
    }
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "status %d", status);
    if (result)
        *result = status == 401 || status == 403 ? LCLOUDAUTH_NOTAUTHORIZED : LCLOUDAUTH_UNDECIDED;
    return LPROCESS_FAILED;
}

lprresult_t LDropBox::AuthorizeApplication(LProcessInterface& p, LCloudAuthScope)
{
    LDebug::Log("LDropBox::AuthorizeApplication", false);
    // Each sign-in sends its own state and takes only the redirect that brings it back: any page
    // can open the scheme, and a token it slipped in would send the uploads to its account.
    LStringLongTemplate<char> state;
    if (!MakeState(state)) {
        LDebug::Log("LDropBox::AuthorizeApplication no random state could be made", true);
        p.SetError("No se pudo autorizar aplicación.");
        return LPROCESS_FAILED;
    }
    LStringLongTemplate<char> url;
    GetAuthorizeURL(url, state.c_str());

    LStringLongTemplate<char> path;
    lprresult_t result;
    bool noAnswer = false;
    {
        LURISchemeHandlerScope scope(LDROPBOX_AUTH_SCRIPT);
        if (gLDebugHooks.pfnOpenWebPage)
            gLDebugHooks.pfnOpenWebPage(url.c_str());
        p.SetProgressIndeterminateOn();
        p.SetStatus("Esperando la respuesta del navegador", 0);
        p.SetStatus("Oprima Cancelar si hay algún problema en el navegador.", 1);
        while (true) {
            result = LURISchemeHandlerWaitForBrowser(p, scope, noAnswer);
            if (result != LPROCESS_COMPLETE)
                break;
            scope.signal.Reset();
            scope.GetURIPath(path);
            // The state sits among the pairs after the name, whichever of '#' or '?' starts them.
            const char* pairs = path.c_str() + strcspn(path.c_str(), "#?");
            LStringLongTemplate<char> returned;
            if (*pairs && PairValue(pairs + 1, "state", returned) && strcmp(returned.c_str(), state.c_str()) == 0)
                break;
            LDebug::Log("LDropBox::AuthorizeApplication a redirect without this sign-in's state: ignored", true);
        }
        p.SetProgressIndeterminateOff();
    }
    if (result == LPROCESS_STOPPED)
        return result;
    if (result != LPROCESS_COMPLETE) {
        p.SetError(noAnswer ? kLURISchemeNoAnswerText : "No se pudo autorizar aplicación.");
        return LPROCESS_FAILED;
    }

    if (path.GetLength() <= 11 || path.c_str()[11] != '#') {
        LDebug::Log("LDropBox::AuthorizeApplication Fragment not found in URL path", true);
        p.SetError("No se pudo analizar token de acceso desde la respuesta.");
        return LPROCESS_FAILED;
    }
    if (strstr(path.c_str(), "access_denied")) {
        LDebug::Log("LDropBox::AuthorizeApplication Resource owner or authorization server did not give your app "
                    "access to Dropbox account",
                    false);
        return LPROCESS_STOPPED;
    }
    LStringLongTemplate<char> token;
    // The token goes into a header line: one holding a blank or a control character (a decoded
    // line end would add header lines of its own) is no token.
    const bool found = PairValue(path.c_str() + 12, "access_token", token);
    bool headerSafe = true;
    for (const unsigned char* c = (const unsigned char*)token.c_str(); *c; c++)
        headerSafe = headerSafe && *c > ' ' && *c != 0x7F;
    if (!found || token.IsEmpty() || !headerSafe) {
        LDebug::Log("LDropBox::AuthorizeApplication access_token not found in fragment", true);
        p.SetError("No se pudo analizar token de acceso desde la respuesta.");
        return LPROCESS_FAILED;
    }
    slAccessToken = token;
    if (!LUserSettingSetPassword(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM, slAccessToken.c_str()))
        LDebug::Log("LDropBox::AuthorizeApplication the token could not be stored", true);
    return LPROCESS_COMPLETE;
}

void LDropBox::DeAuthorizeApplication()
{
    LDebug::Log("LDropBox::DeAuthorizeApplication", false);
    slAccessToken.Clear();
    LUserSettingDeleteItem(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM);
}
