#pragma once
// The application's URL scheme, "halvex.kelvaro:". A URL of it reaches the running program as its
// one argument (from the desktop entry, or handed over by a later instance) and goes to
// LURISchemeHandler::Invoke, which calls the script registered under the URL's first word with
// the decoded rest. The cloud sign-ins wait for their browser redirect this way.
//
// What follows the name ('?' or '#' and on) carries access tokens and authorisation codes: it
// never reaches the trace.

#include <cstdint>

#include "kitbase/gen/lmap.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lsignalobject.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/lstringshort.h"
#include "kitbase/unix/llockobject.h"

#define LURISCHEMEHANDLER_SCHEME "halvex.kelvaro"
constexpr char kLURIScheme[] = LURISCHEMEHANDLER_SCHEME ":";

// A script: called with the decoded URI path (the name with its query or fragment) and the value
// it was registered with.
typedef void LURISchemeHandlerScript(const char* szURIPath, intptr_t value);

class LURISchemeHandler {
public:
    struct ScriptData {
        LURISchemeHandlerScript* pScript = nullptr;
        intptr_t value = 0;
    };

    // Registers szName (not empty, shorter than 260 characters); a name registered already is
    // reported and takes the new script.
    void ScriptAdd(const char* szName, LURISchemeHandlerScript* pScript, intptr_t value);
    // Removes szName; a name not registered is reported and nothing changes.
    void ScriptRemove(const char* szName);
    // Dispatches one URL of the scheme (on the main thread): the script of its first word (at most
    // 259 characters), if any, is called with the lock held and the whole path, decoded once.
    static void Invoke(const char* szURI);

    // Guards mapScripts and the paths the scopes receive; the scripts run under it. Taken before
    // no other lock.
    LLockObject lock;
    LMap<LMapStringKeyTemplate<char>, LMapPtrValue<ScriptData>> mapScripts GUARDED_BY(lock);

    // The one process-wide handler.
    static LURISchemeHandler instance;
};

// A registration that lives as long as the object: the URL it receives is kept and its signal
// set. Not copied.
class LURISchemeHandlerScope {
public:
    explicit LURISchemeHandlerScope(const char* szScriptName);
    ~LURISchemeHandlerScope();
    LURISchemeHandlerScope(const LURISchemeHandlerScope&) = delete;
    LURISchemeHandlerScope& operator=(const LURISchemeHandlerScope&) = delete;

    // The registered callback; pScope is the scope. Called by Invoke, under the handler's lock.
    static void Script(const char* szURIPath, intptr_t pScope) REQUIRES(LURISchemeHandler::instance.lock);
    // Keeps the path (replacing an earlier one) and sets the signal.
    void Script(const char* szURIPath) REQUIRES(LURISchemeHandler::instance.lock);

    // The path received last (empty while waiting), read under the handler's lock: a URL may
    // arrive on another thread while the waiter copies it.
    void GetURIPath(LStringLongTemplate<char>& out) const;

    LStringShortTemplate<char> sScriptName;
    LSignalObject signal;
    LStringLongTemplate<char> sURIPath GUARDED_BY(LURISchemeHandler::instance.lock);
};

// How long a sign-in waits for the browser's redirect. A browser that never answers (none is set
// up, nothing could be opened) is ordinary trouble: the sign-in ends with kLURISchemeNoAnswerText.
constexpr utimems_t kLURISchemeRedirectWaitMs = 5 * 60 * 1000;
extern const char kLURISchemeNoAnswerText[];

// Waits for the scope's redirect, at most kLURISchemeRedirectWaitMs: 0 when it came, 1 when the
// user cancelled, 2 when the wait failed; noAnswer is set when the time passed without one.
lprresult_t LURISchemeHandlerWaitForBrowser(LProcessInterface& p, LURISchemeHandlerScope& scope, bool& noAnswer);

// A sign-in's wait for its browser redirect: registers scriptName, opens authorizationURL in the
// browser (whose redirect address is "halvex.kelvaro:" and the name) and waits, as
// LURISchemeHandlerWaitForBrowser, until the URL arrives (0, its path in uriPath), the user
// cancels (1) or the wait fails (2, "No se pudo autorizar aplicación.", or kLURISchemeNoAnswerText
// when the browser never answered). The name is unregistered again in every case.
lprresult_t LURISchemeHandlerWaitForRedirect(LProcessInterface& p, const char* scriptName,
                                             const char* authorizationURL, LStringLongTemplate<char>& uriPath);

// The trace's text of a URI path: the part before '#' or '?', then that character and
// "<redacted>" (out is emptied first).
void LURISchemeHandlerRedactedPath(LStringLongTemplate<char>& out, const char* szURIPath);
