// The URL-scheme handler: the map of scripts and the dispatch of one URL.
#include "kitbase/halvex/lurischemehandler.h"

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/ltextencoders.h"

LURISchemeHandler LURISchemeHandler::instance;

// Makes a path fit for the trace: the text up to the first '#' or '?' stays, with that character,
// and the rest is replaced. "name?code=abc" becomes "name?<redacted>"; a path with neither
// character is copied whole.
void LURISchemeHandlerRedactedPath(LStringLongTemplate<char>& out, const char* szURIPath)
{
    out.Clear();
    if (!szURIPath)
        return;
    const size_t name = strcspn(szURIPath, "#?");
    out.Append(szURIPath, name);
    if (szURIPath[name]) {
        out.Append(szURIPath + name, 1);
        out.Append("<redacted>");
    }
}

// The value is handed back to the script on each call, which lets a scope pass its own address. A
// null or empty name registers nothing.
void LURISchemeHandler::ScriptAdd(const char* szName, LURISchemeHandlerScript* pScript, intptr_t value)
{
    LASSERTTEXT((szName != nullptr) && (szName[0] != 0) && (strlen(szName) < LSTR),
                "(szName != nullptr) && (szName[0] != 0) && (tstrlen(szName) < LSTR)");
    LASSERTTEXT(pScript != nullptr, "pScript != nullptr");
    if (!szName || !szName[0])
        return;
    LDebug::Log("LURISchemeHandler::ScriptAdd szName: ", szName, false);
    LLockObjectScope hold(lock);
    LASSERTTEXT(!mapScripts.DoesExist(szName), "!mapScripts.DoesExist(szName)");
    ScriptData* data = new ScriptData;
    data->pScript = pScript;
    data->value = value;
    // A name already there keeps its entry, which takes the new script (its old data freed).
    mapScripts.SetValue(szName, data);
}

void LURISchemeHandler::ScriptRemove(const char* szName)
{
    LASSERTTEXT((szName != nullptr) && (szName[0] != 0) && (strlen(szName) < LSTR),
                "(szName != nullptr) && (szName[0] != 0) && (tstrlen(szName) < LSTR)");
    if (!szName || !szName[0])
        return;
    LLockObjectScope hold(lock);
    if (!mapScripts.DoesExist(szName)) {
        LASSERTTEXT(false, "mapScripts.DoesExist(szName)");
        return;
    }
    mapScripts.Delete(szName);
}

void LURISchemeHandler::Invoke(const char* szURI)
{
    if (!szURI || strncmp(szURI, kLURIScheme, strlen(kLURIScheme)) != 0) {
        LASSERTTEXT(false, "LStringStartsWith(szURI, LURISCHEMEHANDLER_SCHEME TEXT(\":\"))");
        // Nothing of another scheme's URL is dispatched (nor traced: it may hold anything).
        return;
    }
    // The two slashes are optional, so the name may follow the scheme directly or after "//".
    const char* rest = szURI + strlen(kLURIScheme);
    if (rest[0] == '/' && rest[1] == '/')
        rest += 2;

    // Decoded before the name is cut, so an escaped '?' ends the name too; decoded whole, since
    // a sign-in's redirect carries a token far longer than a name (and the state after it).
    LStringLongTemplate<char> decoded;
    {
        LStringLongTemplateWriter<char> writer(decoded);
        LURIDecodeToWriterDirect(writer, rest);
    }
    const char* path = decoded.c_str();
    LStringLongTemplate<char> shown;
    LURISchemeHandlerRedactedPath(shown, path);
    LDebug::Log("LURISchemeHandler::Invoke URI: " LURISCHEMEHANDLER_SCHEME ":", shown.c_str(), false);

    char name[LSTR];
    size_t length = strcspn(path, "#?");
    // A longer name is cut to fit the buffer; the script still receives the whole decoded path.
    if (length > LSTR - 1)
        length = LSTR - 1;
    memcpy(name, path, length);
    name[length] = 0;
    if (length == 0 || strcmp(name, "/") == 0) {
        LDebug::Log("LURISchemeHandler::Invoke No script found in URI", false);
        return;
    }
    // One closing slash is dropped for the lookup, so "name/?code=1" finds the script "name". The
    // path handed to the script keeps it.
    if (name[length - 1] == '/')
        name[length - 1] = 0;

    // Held until the script returns. ScriptRemove on another thread has to wait for it, so a scope
    // cannot be destroyed while its script is running.
    LLockObjectScope hold(instance.lock);
    auto* node = instance.mapScripts.Find(name);
    ScriptData* data = node ? node->value.get() : nullptr;
    if (!data || !data->pScript) {
        LDebug::Log("LURISchemeHandler::Invoke No matching script found: ", name, false);
        return;
    }
    data->pScript(path, data->value);
}

// Registers its own address under the name, so the scope must stay where it is until its
// destructor removes the entry.
LURISchemeHandlerScope::LURISchemeHandlerScope(const char* szScriptName)
{
    sScriptName.sprintf("%s", szScriptName ? szScriptName : "");
    LURISchemeHandler::instance.ScriptAdd(sScriptName.c_str(), LURISchemeHandlerScope::Script, (intptr_t)this);
}

// The entry goes before the members are destroyed, so no later URL can reach a dead scope.
LURISchemeHandlerScope::~LURISchemeHandlerScope()
{
    LURISchemeHandler::instance.ScriptRemove(sScriptName.c_str());
}

// The plain function that the map can store; it turns the registered value back into the scope and
// passes the path on.
void LURISchemeHandlerScope::Script(const char* szURIPath, intptr_t pScope)
{
    LASSERTTEXT(pScope != 0, "pScope != nullptr");
    if (pScope)
        reinterpret_cast<LURISchemeHandlerScope*>(pScope)->Script(szURIPath);
}

void LURISchemeHandlerScope::Script(const char* szURIPath)
{
    LStringLongTemplate<char> shown;
    LURISchemeHandlerRedactedPath(shown, szURIPath);
    LDebug::Log("LURISchemeHandlerScope::Script Invoked with URI path: ", shown.c_str(), false);
    LASSERTTEXT(szURIPath && strncmp(szURIPath, sScriptName.c_str(), sScriptName.GetLength()) == 0,
                "LStringStartsWith(szURIPath, sScriptName.c_str())");
    // Runs under the handler's lock (Invoke holds it), as GetURIPath reads.
    sURIPath = szURIPath ? szURIPath : "";
    // Signalled after the path is stored, so a thread woken by it finds the new path.
    signal.Signal();
}

// Copies under the handler's lock, because Invoke may be replacing the path on another thread.
void LURISchemeHandlerScope::GetURIPath(LStringLongTemplate<char>& out) const
{
    LLockObjectScope hold(LURISchemeHandler::instance.lock);
    out = sURIPath;
}

const char kLURISchemeNoAnswerText[] =
    "El navegador no respondió en 5 minutos y se canceló el inicio de sesión. Compruebe que tiene un navegador "
    "predeterminado, termine allí la autorización y vuelva a intentarlo.";

// Both a signal that was not made and a wait that fails return LPROCESS_FAILED; noAnswer tells
// them apart, being true just for the failed wait. A wait the user cancels leaves it false.
lprresult_t LURISchemeHandlerWaitForBrowser(LProcessInterface& p, LURISchemeHandlerScope& scope, bool& noAnswer)
{
    noAnswer = false;
    // A scope without its pipe could never be woken: that wait fails at once.
    if (!scope.signal.IsMade())
        return LPROCESS_FAILED;
    const lprresult_t result = p.ProcessWaitSignal(scope.signal, kLURISchemeRedirectWaitMs);
    if (result == LPROCESS_FAILED) {
        noAnswer = true;
        LDebug::Log("LURISchemeHandlerWaitForBrowser no redirect from the browser in time: ", scope.sScriptName.c_str(),
                    false);
    }
    return result;
}

// Runs one browser authorization from start to end. uriPath is filled when the redirect arrived
// and stays empty on any other result.
lprresult_t LURISchemeHandlerWaitForRedirect(LProcessInterface& p, const char* scriptName,
                                             const char* authorizationURL, LStringLongTemplate<char>& uriPath)
{
    uriPath.Clear();
    lprresult_t result;
    bool noAnswer = false;
    {
        // Registered before the page is opened, so that even an immediate redirect finds its
        // script. The inner block removes the name again before any error is reported.
        LURISchemeHandlerScope scope(scriptName);
        if (gLDebugHooks.pfnOpenWebPage)
            gLDebugHooks.pfnOpenWebPage(authorizationURL);
        p.SetProgressIndeterminateOn();
        p.SetStatus("Esperando la respuesta del navegador", 0);
        p.SetStatus("Oprima Cancelar si hay algún problema en el navegador.", 1);
        result = LURISchemeHandlerWaitForBrowser(p, scope, noAnswer);
        p.SetProgressIndeterminateOff();
        // Read while the scope still lives, since the path is stored in it.
        if (result == LPROCESS_COMPLETE)
            scope.GetURIPath(uriPath);
    }
    // An error text is set for a failure alone; a cancelled wait returns its result without one.
    if (result == LPROCESS_FAILED)
        p.SetError(noAnswer ? kLURISchemeNoAnswerText : "No se pudo autorizar aplicación.");
    return result;
}
