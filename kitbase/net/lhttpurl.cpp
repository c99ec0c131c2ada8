// The URL utilities of the HTTP client.
#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/net/lhttp.h"

namespace {

// Copies at most LSTR - 1 characters of n.
void CopyCut(char* out, const char* text, size_t n)
{
    if (n > LSTR - 1)
        n = LSTR - 1;
    // The length is given by n, so the text needs no terminator there and may be a piece of a
    // longer URL.
    memcpy(out, text, n);
    out[n] = 0;
}

bool ChangesTheRequest(unsigned char c)
{
    // A blank would split the request line, and a line break would end it and start a header. The
    // character is unsigned so that bytes above 0x7F do not count as negative and pass.
    return c <= ' ' || c == 0x7F;
}

// The parent of url (see LHTTPGetURLParent), any length.
bool ParentOf(const std::string& url, std::string& parent)
{
    parent.clear();
    if (url.size() >= 2 && url.compare(url.size() - 2, 2, "//") == 0) {
        LDEBUGPF("URL ends in \"//\": %s", url.c_str());
        return false;
    }
    std::string text = url;
    if (!text.empty() && text.back() == '/')
        text.pop_back();
    size_t slash = text.rfind('/');
    // Nothing but the scheme and host is above it.
    if (slash == std::string::npos || (slash > 0 && text[slash - 1] == '/'))
        return true;
    parent = text.substr(0, slash);
    return true;
}

} // namespace

bool LHTTPGetHostAndPath(const char* url, char* host, LStringLongTemplate<char>& path, size_t maxPath)
{
    host[0] = 0;
    path.Clear();
    if (!url)
        url = "";
    size_t hostLength = 0;
    const char* at = url;
    for (; *at; at++) {
        if (*at == '/') {
            if (at[1] != '/')
                break;
            // "//": what came before was the scheme.
            at++;
            hostLength = 0;
            continue;
        }
        if (ChangesTheRequest((unsigned char)*at)) {
            LDebug::Log("LHTTPGetHostAndPath blank or control character in the host of ", url, false);
            return false;
        }
        // One place is kept for the terminator. A host that is too long is refused and not cut,
        // since a cut name would be another host.
        if (hostLength >= LSTR - 1) {
            LDebug::Log("LHTTPGetHostAndPath host too long in ", url, false);
            return false;
        }
        host[hostLength++] = *at;
    }
    host[hostLength] = 0;
    const size_t pathLength = strlen(at);
    // A path of exactly maxPath characters still passes.
    if (pathLength > maxPath) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "path longer than %zu characters", maxPath);
        return false;
    }
    for (const char* c = at; *c; c++)
        if (ChangesTheRequest((unsigned char)*c)) {
            LDebug::Log("LHTTPGetHostAndPath blank or control character in the path of ", url, false);
            return false;
        }
    path.Append(at, pathLength);
    return true;
}

void ProcessHTTPSplitURL(const char* url, char* protocol, char* host, char* relativeURL, char* port)
{
    protocol[0] = host[0] = relativeURL[0] = port[0] = 0;
    if (!url)
        url = "";
    const char* separator = strstr(url, "://");
    if (!separator) {
        CopyCut(protocol, url, strlen(url));
        if (!protocol[0])
            LDebug::Log("ProcessHTTPSplitURL - Supplied URL does not contain a protocol. You must supply the full URL.",
                        false);
        return;
    }
    CopyCut(protocol, url, size_t(separator - url));
    if (!protocol[0])
        LDebug::Log("ProcessHTTPSplitURL - Supplied URL does not contain a protocol. You must supply the full URL.",
                    false);
    const char* at = separator + 3;
    size_t n = strcspn(at, "/:");
    CopyCut(host, at, n);
    at += n;
    if (*at == ':') {
        at++;
        n = strcspn(at, "/");
        CopyCut(port, at, n);
        at += n;
    }
    if (*at == '/')
        at++;
    CopyCut(relativeURL, at, strlen(at));
}

// The output is emptied before the URL is read, so the two must not share a buffer. True with an
// empty result means that there is no parent.
bool LHTTPGetURLParent(char* out, const char* url)
{
    out[0] = 0;
    char copy[LSTR];
    CopyCut(copy, url ? url : "", strlen(url ? url : ""));
    std::string parent;
    if (!ParentOf(copy, parent))
        return false;
    // The parent is a beginning of the copy, which already fits, so nothing is lost here.
    CopyCut(out, parent.c_str(), parent.size());
    return true;
}

// The output is cleared first, so it must not be the string that requested or location points
// into. On false it stays empty.
bool LHTTPResolveRedirection(LStringLongTemplate<char>& out, const char* requested, const char* location)
{
    out.Clear();
    if (!requested)
        requested = "";
    if (!location)
        location = "";
    std::string result;
    if (strstr(location, "://")) {
        result = location;
    } else if (!location[0]) {
        result = std::string(requested) + "/";
    } else if (location[0] == '/') {
        // Up to the scheme and host.
        std::string base = requested;
        for (;;) {
            std::string parent;
            if (!ParentOf(base, parent))
                return false;
            // Each pass shortens the base, so the loop ends, at the latest when there is no parent
            // left.
            if (parent.empty())
                break;
            base = parent;
        }
        result = base + location;
    } else {
        // The requested URL is the folder the location is relative to.
        std::string base = requested;
        const char* rest = location;
        for (;;) {
            if (strncmp(rest, "../", 3) == 0) {
                std::string parent;
                if (!ParentOf(base, parent))
                    return false;
                // Never above the scheme and host.
                if (!parent.empty())
                    base = parent;
                rest += 3;
            } else if (strncmp(rest, "./", 2) == 0) {
                rest += 2;
            } else {
                break;
            }
        }
        result = base + (!base.empty() && base.back() == '/' ? "" : "/") + rest;
    }
    out.Append(result.c_str(), result.size());
    LDebug::Log("LHTTPResolveRedirection ", out.c_str(), false);
    return true;
}
