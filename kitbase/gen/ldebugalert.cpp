// The program-error alert: armed by an error line on any thread, shown by the next trace call on
// the main thread.

#include "kitbase/gen/ldebugalert.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lmutex.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/gen/ltextencoders.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/unix/lfileref.h"
#include "kitbase/unix/lthreadidentity.h"

LDebugReportAssertData gDebugReportAssertData;
bool gAppIsRunningAsProcess = false;
thread_local bool tlsLDebugAlertHeld = false;
bool (*pfnLDebugAlertHold)() = nullptr;

namespace {

constexpr int64_t kTailBytes = 16384;
constexpr size_t kAlertTextSize = 1024;
constexpr uint32_t kDontShowAgainMs = 30000;
constexpr size_t kSummarySize = LSTR;
const char* const kTitle = "Program Error";
const char* const kOpenTraceFile = "Open Trace File";
const char* const kIgnore = "Ignore";
const char* const kReportBug = "Report Bug in Halvex Tracker";
const char* const kDontShowAgain = "Don't show this again";
// The bug tracker is reached over HTTPS only: the report carries trace text.
const char* const kBugTrackerAddress = "https://tracker.halvexsoftware.com/track";
const char* const kReportQuery = "type=bug&product=" LPRODUCT_NAME
                                 "&platform=mac&lang=es&bps=50&bpsimmediate=no&version=" LPRODUCT_VERSION
                                 "&summary=%s&description=%s";
const char* const kHidden = "[hidden]";

// Set while the arming step runs on this thread: a line it writes itself (a missing trace file,
// a refused open) must not arm again, or it would recurse without end.
thread_local bool tlsArming = false;

// Guards gDebugReportAssertData between the threads that arm the alert (any thread writing an
// error line) and the main thread that shows it. Never held while the alert is up; taken alone.
LMutex gAlertDataLock;
// The alert's data, read and written here only under the lock (AlertData).
LDebugReportAssertData& AlertData() REQUIRES(gAlertDataLock)
{
    return gDebugReportAssertData;
}
// Set with bPending (under the lock), cleared under the lock when the show step finds it clear:
// a clear value read without the lock means that nothing is armed.
std::atomic<bool> gMaybeArmed{false};

bool AlertsDisabled()
{
    const char* value = getenv("LDEBUGALERTDISABLED");
    return value && value[0];
}

// ---- Hiding secrets

bool IsNameChar(char c)
{
    return isalnum((unsigned char)c) || c == '_' || c == '-';
}

bool StartsWithNoCase(const std::string& text, size_t at, const char* word)
{
    size_t n = strlen(word);
    return text.size() - at >= n && strncasecmp(text.c_str() + at, word, n) == 0;
}

// Where the value ends: a blank, a separator of addresses or lists, a quote or the line's end.
size_t ValueEnd(const std::string& text, size_t at)
{
    while (at < text.size() && !strchr(" \t\r\n&;,\"'<>", text[at]))
        at++;
    return at;
}

// Names whose value is a secret ("client_secret", "szPassword", "refresh_token" ...).
const char* const kSecretNames[] = {"password", "passwd", "pwd",        "secret",     "token",
                                    "apikey",   "api_key", "api-key",   "access_key", "authorization",
                                    "cookie",   "credential"};

// After a secret name: its separator ('=' or ':', not "::") and the start of the value, else npos.
size_t ValueAfterName(const std::string& text, size_t at)
{
    while (at < text.size() && IsNameChar(text[at]))
        at++;
    while (at < text.size() && (text[at] == ' ' || text[at] == '"' || text[at] == '\''))
        at++;
    if (at >= text.size())
        return std::string::npos;
    if (text[at] == ':') {
        if (at + 1 < text.size() && text[at + 1] == ':')
            return std::string::npos;
    } else if (text[at] != '=') {
        return std::string::npos;
    }
    at++;
    while (at < text.size() && (text[at] == ' ' || text[at] == '"' || text[at] == '\''))
        at++;
    // "Authorization: Bearer <token>": the scheme stays, the credential goes.
    for (const char* scheme : {"bearer ", "basic ", "digest "})
        if (StartsWithNoCase(text, at, scheme))
            at += strlen(scheme);
    return at;
}

bool HoldsSecretName(const std::string& text, size_t start, size_t end)
{
    for (size_t p = start; p < end; p++)
        for (const char* name : kSecretNames)
            if (p + strlen(name) <= end && StartsWithNoCase(text, p, name))
                return true;
    return false;
}

void HideSecretValues(std::string& text)
{
    size_t at = 0;
    while (at < text.size()) {
        if (!IsNameChar(text[at])) {
            at++;
            continue;
        }
        size_t end = at;
        while (end < text.size() && IsNameChar(text[end]))
            end++;
        size_t value = HoldsSecretName(text, at, end) ? ValueAfterName(text, end) : std::string::npos;
        if (value == std::string::npos) {
            at = end;
            continue;
        }
        size_t valueEnd = ValueEnd(text, value);
        if (valueEnd > value) {
            text.replace(value, valueEnd - value, kHidden);
            valueEnd = value + strlen(kHidden);
        }
        at = valueEnd > end ? valueEnd : end;
    }
}

// "scheme://user:password@host": the password goes.
void HideAddressPasswords(std::string& text)
{
    size_t at = 0;
    while ((at = text.find("://", at)) != std::string::npos) {
        at += 3;
        size_t end = at;
        while (end < text.size() && !strchr("/@ \t\r\n\"'", text[end]))
            end++;
        if (end >= text.size() || text[end] != '@')
            continue;
        size_t colon = text.find(':', at);
        if (colon == std::string::npos || colon >= end || colon + 1 == end)
            continue;
        text.replace(colon + 1, end - colon - 1, kHidden);
        at = colon + 1 + strlen(kHidden);
    }
}

void URIEncodeAppend(LStringLongTemplate<char>& out, const std::string& text)
{
    LStringLongTemplateAppender<char> writer(out);
    for (char c : text)
        LURIEncodeToWriterDirect(writer, c);
}

// ---- Showing

void OpenDebugFile()
{
    LDebugOpenDebugFile();
}

void ReportBug(const char* alertText)
{
    LStringLongTemplate<char> url;
    LDebugMakeBugReportURL(alertText, url);
    if (!url.IsEmpty() && gLDebugHooks.pfnOpenWebPage)
        gLDebugHooks.pfnOpenWebPage(url.c_str());
}

// Reads the tail of the trace up to the size at arming; false when there is nothing to show.
bool ReadTail(char* alertText, size_t size, int64_t end)
{
    int64_t start = end - kTailBytes;
    if (start < 0)
        start = 0;
    size_t count = (size_t)(end - start);
    if (count == 0 || !szDebugFilePath || !szDebugFilePath[0])
        return false;
    LReadFile file(szDebugFilePath, LFILESHARING_NONE);
    if (!file.IsOpen() || !file.Seek64((uint64_t)start))
        return false;
    static char tail[kTailBytes + 1];
    if (file.Read(tail, count) != count)
        return false;
    tail[count] = 0;
    // The last error line, from its start to the end of what was read.
    const char* last = nullptr;
    for (const char* p = tail; (p = (const char*)memmem(p, count - (size_t)(p - tail), "**", 2)) != nullptr; p++)
        last = p;
    if (!last)
        return false;
    const char* lineStart = last;
    while (lineStart > tail && lineStart[-1] != '\r' && lineStart[-1] != '\n')
        lineStart--;
    // Cut on a character boundary, so that a cut never makes the text invalid.
    char text[kAlertTextSize + 1];
    int prefix = snprintf(text, sizeof(text), "Program Error:\r\n");
    utf8strlcpy(text + prefix, lineStart, sizeof(text) - 1 - (size_t)prefix);
    if (!LIsValidUTF8(text))
        LDebug::LogAssert("LIsValidUTF8(szBuffer)", "", __FILE__, __LINE__);
    snprintf(alertText, size, "%s", text);
    return true;
}

void ShowAlert(int64_t traceSizeAtArming)
{
    char text[kAlertTextSize + 1];
    if (!ReadTail(text, sizeof(text), traceSizeAtArming))
        return;
    int32_t shown;
    bool dontShowAgain;
    {
        LMutexLocker hold(gAlertDataLock);
        LDebugReportAssertData& data = AlertData();
        shown = ++data.nAlertsShown;
        dontShowAgain = data.bDontShowAgain;
    }
    if (!gLDebugHooks.pfnShowAlert)
        return;
    int result;
    if (shown <= 2) {
        result = gLDebugHooks.pfnShowAlert(text, kTitle, nullptr, nullptr, kOpenTraceFile, kReportBug, kIgnore);
    } else {
        // The box is answered while other threads may arm: its state is stored when it closes.
        result = gLDebugHooks.pfnShowAlert(text, kTitle, kDontShowAgain, &dontShowAgain, kOpenTraceFile, kReportBug,
                                           kIgnore);
        LMutexLocker hold(gAlertDataLock);
        AlertData().bDontShowAgain = dontShowAgain;
    }
    if (result == 1)
        OpenDebugFile();
    else if (result == 3)
        ReportBug(text);
}

} // namespace

void LDebugHideSecrets(LStringLongTemplate<char>& text)
{
    std::string s = text.c_str();
    HideAddressPasswords(s);
    HideSecretValues(s);
    text = s.c_str();
}

void LDebugMakeBugReportURL(const char* alertText, LStringLongTemplate<char>& url)
{
    url.Clear();
    const char* star = alertText ? strstr(alertText, "**") : nullptr;
    if (!star)
        return;
    size_t summaryLength = strcspn(star, "\r\n");
    if (summaryLength > kSummarySize - 1)
        summaryLength = kSummarySize - 1;
    LStringLongTemplate<char> summary;
    summary.Append(star, summaryLength);
    LStringLongTemplate<char> description(alertText);
    LDebugHideSecrets(summary);
    LDebugHideSecrets(description);

    // The query's two fields are filled by hand: their encoded form may be longer than any
    // formatting buffer.
    std::string query = kReportQuery;
    size_t summaryAt = query.find("%s");
    size_t descriptionAt = query.find("%s", summaryAt + 2);
    url = kBugTrackerAddress;
    url.Append("?");
    url.Append(query.substr(0, summaryAt).c_str());
    URIEncodeAppend(url, summary.c_str());
    url.Append(query.substr(summaryAt + 2, descriptionAt - summaryAt - 2).c_str());
    URIEncodeAppend(url, description.c_str());

    // Cut to the longest address the browser is given, never inside an escape.
    if (url.GetLength() > LURL_LENGTH_MAX) {
        size_t length = LURL_LENGTH_MAX;
        const char* s = url.c_str();
        if (s[length - 1] == '%')
            length -= 1;
        else if (s[length - 2] == '%')
            length -= 2;
        LStringLongTemplate<char> cut;
        cut.Append(s, length);
        url = cut.c_str();
    }
}

void LDebugAlertArm(const char* /*message*/)
{
    if (tlsArming)
        return;
    tlsArming = true;
    LMutexLocker hold(gAlertDataLock);
    LDebugReportAssertData& data = AlertData();
    uint32_t now = LDebug::TickCount();
    bool suppressed = AlertsDisabled() || (data.bDontShowAgain && (uint32_t)(now - data.dwTimeOfArming) <= kDontShowAgainMs);
    if (suppressed) {
        // The first such error of a run opens the trace instead.
        if (!LDebug::bError) {
            LDebug::bError = true;
            OpenDebugFile();
        }
    } else {
        data.dwTimeOfArming = now;
        if (!szDebugFilePath)
            LDebugBuildFilePath();
        // The size first: a line written while it is taken must not find the alert armed.
        data.nTraceSizeAtArming = (int64_t)LFile::GetFileSizeBytes64(szDebugFilePath);
        data.bPending = true;
        gMaybeArmed.store(true, std::memory_order_release);
    }
    tlsArming = false;
}

void LDebugAlertShowPending()
{
    // Only the main thread shows it: the others never look at the data. Nor does a line the
    // arming step writes itself (it holds the lock). Most lines find nothing armed, without the
    // lock.
    if (!gMaybeArmed.load(std::memory_order_acquire) || !LIsMainThread() || tlsLDebugAlertHeld || tlsArming)
        return;
    // A line written while a window draws (a paint that measures its text): the alert's loop
    // would run inside the paint and draw into the surface the paint holds.
    if (pfnLDebugAlertHold && pfnLDebugAlertHold())
        return;
    int64_t traceSizeAtArming;
    {
        LMutexLocker hold(gAlertDataLock);
        LDebugReportAssertData& data = AlertData();
        if (!data.bPending)
            gMaybeArmed.store(false, std::memory_order_relaxed);
        if (!data.bPending || AlertsDisabled() || gAppIsRunningAsProcess)
            return;
        data.bPending = false;
        if (data.bShowing)
            return;
        data.bShowing = true;
        traceSizeAtArming = data.nTraceSizeAtArming;
    }
    ShowAlert(traceSizeAtArming);
    LMutexLocker hold(gAlertDataLock);
    AlertData().bShowing = false;
}
