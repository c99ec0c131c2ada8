// Google Drive: the authorisation operations over the sign-in's cache, the mapping of paths to
// folder identifiers, and the file operations.
#include "kitbase/net/lgoogledrive.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ljsonvaluereader.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/ltextencoders.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lsslsocket.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lgoogleauth.h"
#include "kitbase/net/lhttpresponse.h"
#include "kitbase/net/loauthhttp.h"
#include "kitbase/unix/lfileref.h"

namespace {

const char kFilesPath[] = "/drive/v2/files";
const char kNotUnix[] = "Remote Path is not in Unix format. Change separator from '\\' to '/'";

// Reads the item that lgoogleauth.cpp writes, under the same section and name. An empty token
// means that there is no usable sign-in, and callers must test for it before they build a header.
void ReadAccessToken(LCStringLong& token)
{
    LUserSettingGetPassword(LGOOGLEAUTH_CACHE_SECTION, "AccessToken", "", token);
}

// The line has no line end of its own; the HTTP functions get it as their headers argument.
// UploadFile writes its request by hand and does not use it.
LCStringLong BearerHeader(const LCStringLong& token)
{
    LCStringLong header("Authorization: Bearer ");
    header.Append(token);
    return header;
}

void APIURL(LCStringLong& url, const char* path)
{
    char host[LSTR];
    LGoogleGetAPIHost(host);
    LGoogleMakeURL(url, host, path);
}

void AppendEncoded(LCStringLong& out, const char* text)
{
    LStringLongTemplateAppender<char> writer(out);
    for (const char* c = text ? text : ""; *c; c++)
        LURIEncodeToWriterDirect(writer, *c);
}

// A value for a query's single quotes: a backslash or a quote of its own would end it.
std::string Quoted(const char* text)
{
    std::string out;
    for (const char* c = text ? text : ""; *c; c++) {
        // "it's" becomes "it\'s". This is the query language's own escaping and comes before the
        // percent-encoding, which QueryAllPages applies to the finished filter.
        if (*c == '\\' || *c == '\'')
            out += '\\';
        out += *c;
    }
    return out;
}

// A member's text: a string as it is, a number as its integer digits; empty otherwise.
std::string MemberText(const LJSONValue& object, const char* name)
{
    const LCJSONValueNamed* member = object.type == JSON_TYPE_OBJECT ? object.FindMember(name) : nullptr;
    if (!member)
        return "";
    if (member->type == JSON_TYPE_STRING)
        return std::string(member->sString.c_str(), member->sString.GetLength());
    if (member->type == JSON_TYPE_NUMBER) {
        char digits[32];
        snprintf(digits, sizeof digits, "%lld", (long long)member->Value.dValue);
        return digits;
    }
    return "";
}

// The longest text that still fits a buffer of LSTR characters with its terminator. Identifiers
// and titles are cut here before they are compared or copied, so both sides of a comparison have
// the same limit.
std::string Cut(const std::string& text)
{
    return text.substr(0, LSTR - 1);
}

// A Drive title may contain '/', which in a path would look like another level: "a/b" is treated
// as "a_b". GetFolderID matches its folders in this form and GetFileList lists them in it, so a
// listed folder path can be looked up again.
std::string SlashesToUnderscores(std::string title)
{
    for (char& c : title)
        if (c == '/')
            c = '_';
    return title;
}

// Runs a query page by page (following nextPageToken) and hands each page's "items" array to
// page, which returns false to stop early. The failure texts are the caller's.
lprresult_t QueryAllPages(LProcessInterface& p, const char* caller, const char* failedText, const std::string& filter,
                          const char* fields, const LCStringLong& token,
                          const std::function<bool(const LJSONValue& items)>& page)
{
    LCStringLong url;
    APIURL(url, kFilesPath);
    const LCStringLong headers = BearerHeader(token);
    std::string pageToken;
    for (;;) {
        LCStringLong query("q=");
        AppendEncoded(query, filter.c_str());
        // The fields parameter limits what the reply contains, so nextPageToken has to be asked
        // for by name. Without it each query would end after its first page.
        query.Append("&fields=nextPageToken,");
        query.Append(fields);
        if (!pageToken.empty()) {
            query.Append("&pageToken=");
            AppendEncoded(query, pageToken.c_str());
        }
        LCStringLong response;
        int status = 0;
        lprresult_t result = LOAuthHTTPGetData(p, url.c_str(), query, headers, nullptr, &response, &status, false);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log(caller, failedText, false);
            return result;
        }
        LCJSONValueNamed root;
        LJSONValueReader reader;
        result = reader.Read(p, root, response.c_str());
        if (result != LPROCESS_COMPLETE) {
            LDebug::Log(caller, " Couldn't parse response JSON", false);
            // The parser works with p, so an unsuccessful read may be a stop and not bad JSON; the
            // two are told apart here.
            return p.IsToStop() ? LPROCESS_STOPPED : LPROCESS_FAILED;
        }
        const LCJSONValueNamed* items = root.type == JSON_TYPE_OBJECT ? root.FindMember("items") : nullptr;
        if (!items) {
            LDebug::Log(caller, " Couldn't find 'items' in response JSON", false);
            return LPROCESS_FAILED;
        }
        // Stopping early is a success: the caller has found what it wanted.
        if (!page(*items))
            return LPROCESS_COMPLETE;
        std::string next = MemberText(root, "nextPageToken");
        // No token means the last page. A token equal to the one just sent would fetch the same
        // page again without end, so it ends the query too.
        if (next.empty() || next == pageToken)
            return LPROCESS_COMPLETE;
        pageToken = next;
        if (p.IsToStop())
            return LPROCESS_STOPPED;
    }
}

// The folder part and the file name of a remote path. Remote paths are '/'-separated; a
// backslash is a character of a Drive title like any other (a caller's Windows path is reported
// before), so a file whose title holds one can be reached.
void SplitPath(const char* path, std::string& folder, std::string& name)
{
    const char* last = strrchr(path, '/');
    // The root slash is kept as the folder: "/b.txt" gives "/" and "b.txt", "/a/b.txt" gives "/a"
    // and "b.txt", and "b.txt" gives an empty folder, which GetFolderID also takes as the root.
    // path must not be null.
    if (!last || last == path)
        folder = path[0] == '/' ? "/" : "";
    else
        folder.assign(path, (size_t)(last - path));
    name = last ? last + 1 : path;
    if (name.size() > LSTR - 2) {
        LDebug::Log("LFile::_GetFileFromPath szPath is too long", false);
        name.resize(LSTR - 2);
    }
}

// The start every file operation shares: the token refreshed when close to its expiry, then read.
lprresult_t CommonStart(const LGoogleDrive& drive, LProcessInterface& p, const char* operation, const char* path,
                        const char* status, LCStringLong& token)
{
    LDebug::Log(operation, path ? path : "", false);
    // GetFileList passes no status and so skips both the display and the backslash report. The
    // report does not end the operation; the path is used as given.
    if (status) {
        if (path && strchr(path, '\\'))
            LDebug::LogAssertFunction(operation, kNotUnix, __FILE__, __LINE__);
        p.SetStatus(status, 0);
    }
    // The two numbers are the start and the share of p's progress, here the first 2 percent. The
    // callers begin their own parts at 0.02 to match.
    LProcessInterfaceSubProcess refresh(p, 0, 0.02);
    lprresult_t result = drive.AccessTokenRefreshIfExpired(refresh, LCLOUDAUTHSCOPE_APPFILES);
    if (result != LPROCESS_COMPLETE)
        return result;
    // Read after the refresh, since the refresh may have replaced the token in the cache.
    ReadAccessToken(token);
    if (token.IsEmpty()) {
        LDebug::Log(operation, " Invalid access token", false);
        return LPROCESS_FAILED;
    }
    return LPROCESS_COMPLETE;
}

// The multipart upload's fixed values.
#define kUploadBoundary "VzjdxnJajhypEvxbsYvjttibuYMWKPU997099"
const utimems_t kUploadConnectMs = 20000;
const utimems_t kUploadHeadMs = 20000;
const utimems_t kUploadReplyMs = 60000;
const size_t kUploadPieceBytes = 32768;

} // namespace

const char* LGoogleDriveUploadContentType(const char* localPath)
{
    static const struct {
        const char* extension;
        const char* type;
    } kTypes[] = {
        {"zip", "application/zip"}, {"bkz", "application/zip"}, {"bmp", "image/bmp"}, {"gif", "image/gif"},
        {"jpg", "image/jpeg"},      {"png", "image/png"},       {"tiff", "image/tiff"},
    };
    const char* path = localPath ? localPath : "";
    const char* base = path;
    // The name starts after the last separator of either kind, so a dot in a folder is not taken
    // for an extension: "/a.zip/readme" has none and gets the general type.
    for (const char* c = path; *c; c++)
        if (*c == '/' || *c == '\\')
            base = c + 1;
    const char* dot = strrchr(base, '.');
    if (dot)
        for (const auto& t : kTypes)
            if (strcasecmp(dot + 1, t.extension) == 0)
                return t.type;
    return "application/octet-stream";
}

namespace {

} // namespace

LGoogleDriveResource::LGoogleDriveResource(const char* title, const char* parentID, const char* id)
{
    // The texts go through "%s" because a title may hold a percent sign, which must not be read as
    // a format. Null counts as empty.
    sTitle.sprintf("%s", title ? title : "");
    sParentID.sprintf("%s", parentID ? parentID : "");
    sID.sprintf("%s", id ? id : "");
}

// Uses the cached token while it has enough time left and otherwise asks for a new one, which
// LGoogleAuthRefresh writes to the cache. The token itself is not returned: callers read it from
// the cache afterwards.
lprresult_t LGoogleDrive::AccessTokenRefreshIfExpired(LProcessInterface& p, LCloudAuthScope scope) const
{
    LCStringLong token;
    ReadAccessToken(token);
    char expiresText[LSTR];
    LUserSettingGetString(LGOOGLEAUTH_CACHE_SECTION, "AccessTokenExpires", "", expiresText);
    const int64_t expires = LGoogleParseInt64(expiresText);
    const int64_t now = LClockWallTime().tv_sec;
    // A missing or unreadable expiry parses as 0 and counts as expired. The margin keeps a token
    // from running out in the middle of the operation that is about to start.
    if (expires > 0 && !token.IsEmpty() && (int32_t)(expires - now) >= LGOOGLEAUTH_REFRESH_AHEAD_SECONDS) {
        LDebug::Log("LGoogleDrive::AccessTokenRefreshIfExpired Access token from cache is OK", false);
        return LPROCESS_COMPLETE;
    }
    // Needed for the trace alone. If the time cannot be converted, when stays empty.
    char when[64] = "";
    const time_t t = (time_t)expires;
    struct tm parts;
    if (gmtime_r(&t, &parts))
        strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &parts);
    LDebug::Log("LGoogleDrive::AccessTokenRefreshIfExpired Access token expired (or expiring soon): ", when, false);
    LCStringLong scopes;
    if (!LGoogleAuthScopeURL(scope, scopes)) {
        LDebug::Log("LGoogleDrive::AccessTokenRefreshIfExpired LGoogleAuthRefresh() failed", false);
        return LPROCESS_FAILED;
    }
    LGoogleAuthRefreshFailure failure = LGoogleAuthRefreshFailure::kNone;
    lprresult_t result = LGoogleAuthRefresh(p, LGOOGLEAUTH_CACHE_SECTION, scopes.c_str(), &failure);
    // Completion and a stop both go straight back; neither may touch the cache.
    if (result != LPROCESS_FAILED)
        return result;
    LDebug::Log("LGoogleDrive::AccessTokenRefreshIfExpired LGoogleAuthRefresh() failed", false);
    // Only a cache that can no longer serve is forgotten; after an outage the next try may work.
    if (failure == LGoogleAuthRefreshFailure::kSignedOut)
        LGoogleAuthCacheDelete(LGOOGLEAUTH_CACHE_SECTION);
    return LPROCESS_FAILED;
}

lprresult_t LGoogleDrive::TestAuthorizationStatus(LProcessInterface& p, LCloudAuthResult& result,
                                                  LCloudAuthScope scope)
{
    LDebug::Log("LGoogleDrive::TestAuthorizationStatus", false);
    // Set before the outcome is known and changed only on failure. After a stop it still says
    // authorised, so a caller must look at the return value first.
    result = LCLOUDAUTH_AUTHORIZED;
    LCStringLong scopes;
    if (LGoogleAuthScopeURL(scope, scopes)) {
        // Asks the provider and does not rely on the cached expiry, since access withdrawn by the
        // user shows only there. A successful test therefore also leaves a fresh token in the
        // cache.
        lprresult_t refreshed = LGoogleAuthRefresh(p, LGOOGLEAUTH_CACHE_SECTION, scopes.c_str());
        if (refreshed != LPROCESS_FAILED)
            return refreshed;
    }
    LDebug::Log("LGoogleDrive::TestAuthorizationStatus Not authorised", false);
    result = LCLOUDAUTH_NOTAUTHORIZED;
    return LPROCESS_FAILED;
}

// Tries the stored sign-in first, so that the browser opens only when a silent refresh has failed.
// The test takes the first fifth of the progress and the login the rest.
lprresult_t LGoogleDrive::AuthorizeApplication(LProcessInterface& p, LCloudAuthScope scope)
{
    LDebug::Log("LGoogleDrive::AuthorizeApplication", false);
    p.SetStatus("Verificando el estado de la autorización", 0);
    LCloudAuthResult status = LCLOUDAUTH_AUTHORIZED;
    {
        LProcessInterfaceSubProcess test(p, 0, 0.2);
        lprresult_t result = TestAuthorizationStatus(test, status, scope);
        // Both a working sign-in and a stop end here. Only a failure goes on to the browser.
        if (result != LPROCESS_FAILED)
            return result;
    }
    p.SetStatus("Autorizando", 0);
    LCStringLong scopes;
    if (!LGoogleAuthScopeURL(scope, scopes))
        return LPROCESS_FAILED;
    LProcessInterfaceSubProcess login(p, 0.2, 0.8);
    return LGoogleAuthLogin(login, LGOOGLEAUTH_CACHE_SECTION, scopes.c_str());
}

// Works on the local cache and sends nothing to the provider.
void LGoogleDrive::DeAuthorizeApplication()
{
    LDebug::Log("LGoogleDrive::DeAuthorizeApplication", false);
    LGoogleAuthCacheDelete(LGOOGLEAUTH_CACHE_SECTION);
}

// Runs the whole multipart request over its own socket, so that the file can be streamed from
// disk. The order is: local file, token, target folder, connection, head, metadata, file bytes,
// closing line, reply. The last two parameters are not used.
lprresult_t LGoogleDrive::UploadFile(LProcessInterface& p, const char* remotePath, const char* szLocalFilePath,
                                     char* link, bool, char*)
{
    static const char kCaller[] = "LGoogleDrive::UploadFile ";
    const char* remote = remotePath ? remotePath : "";
    const char* local = szLocalFilePath ? szLocalFilePath : "";
    // Emptied at the start, so a caller that gets a failure does not find an old link. The buffer
    // must hold LSTR characters.
    if (link)
        link[0] = 0;
    LDebug::Log((std::string("Local: ") + local + "   Remote: " + remote).c_str(), false);
    if (strchr(remote, '\\'))
        LDebug::LogAssertFunction(kCaller, kNotUnix, __FILE__, __LINE__);
    p.SetStatus("Cargando archivo a Google Drive", 0);

    // Nothing goes out for a file that is not there.
    if (!local[0] || !LFile::TestFileExists(local)) {
        LDebug::Log("LGoogleDrive::UploadFile  Local file does not exist:  ", local, true);
        return LPROCESS_FAILED;
    }
    if (p.IsToStop())
        return LPROCESS_STOPPED;

    LCStringLong token;
    {
        LProcessInterfaceSubProcess refresh(p, 0, 0.02);
        lprresult_t result = AccessTokenRefreshIfExpired(refresh, LCLOUDAUTHSCOPE_APPFILES);
        if (result != LPROCESS_COMPLETE)
            return result;
    }
    // This has to follow the refresh, which may have stored a new token.
    ReadAccessToken(token);
    if (token.IsEmpty()) {
        LDebug::Log(kCaller, "Invalid access token", false);
        return LPROCESS_FAILED;
    }

    std::string folder, name;
    SplitPath(remote, folder, name);
    char folderID[LSTR];
    {
        LProcessInterfaceSubProcess sub(p, 0.02, 0.03);
        // Missing folders are created on the way, and this happens before the file is sent, so a
        // failed upload can leave new, empty folders behind.
        lprresult_t result = GetFolderID(sub, folder.c_str(), folderID, true);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("LGoogleDrive::UploadFile  could not find folder ", folder.c_str(), false);
            return result;
        }
    }

    char host[LSTR];
    LGoogleGetAPIHost(host);
    LSSLSocketTCP s;
    {
        LProcessInterfaceSubProcess sub(p, 0.05, 0.05);
        lprresult_t result = ProcessConnect(sub, s, host, 443, kUploadConnectMs);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("LGoogleDrive::UploadFile  Connection failed, Host: ", host, false);
            return result;
        }
        if (!s.ConvertSocketToSSL(&sub)) {
            // The conversion also fails when the user stops, and a stop must not be reported as a
            // failed connection.
            if (p.IsToStop())
                return LPROCESS_STOPPED;
            LDebug::Log("LGoogleDrive::UploadFile  Convert Socket to SSL failed", false);
            return LPROCESS_FAILED;
        }
    }

    // The file is opened before anything is sent, so that a file that cannot be read sends no
    // request that Drive would store short.
    int descriptor = LFile::_OpenRead(local, 0);
    // Closes the descriptor on the early returns below. It is declared before file, so file is
    // destroyed first and the descriptor stays open as long as file exists.
    struct Closer {
        int& fd;
        ~Closer() { LFileCloseHandle(fd); }
    } closer{descriptor};
    LReadFileRef file(descriptor);
    if (!file.IsValid()) {
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        LDebug::Log("LGoogleDrive::UploadFile  Read file from disk failed", false);
        return LPROCESS_FAILED;
    }
    // Taken once. The announced Content-Length, the piece loop and the progress all rest on this
    // number, so they agree even if the file changes during the upload.
    const unsigned long long size = file.GetFileSizeBytes64();

    LCStringLong prefix, suffix, head;
    {
        // The first part is JSON with the title and the parent folder, the second the file itself,
        // of which only the header is written here. Name and identifier are escaped, because a
        // quote in a file name would otherwise end the JSON string.
        LStringLongTemplateAppender<char> writer(prefix);
        writer.Add("--" kUploadBoundary "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n{\"title\":\"");
        LJSONEscapeStringToWriter(writer, name.c_str());
        writer.Add("\",\"parents\":[{\"id\":\"");
        LJSONEscapeStringToWriter(writer, folderID);
        writer.Add("\"}]}\r\n\r\n--" kUploadBoundary "\r\nContent-Type: ");
        writer.Add(LGoogleDriveUploadContentType(local));
        writer.Add("\r\n\r\n");
    }
    // The boundary with "--" after it closes the whole body, not just a part. The line break in
    // front belongs to the boundary, so it adds nothing to the stored file.
    suffix.Append("\r\n--" kUploadBoundary "--");
    head.sprintf("POST /upload/drive/v2/files?uploadType=multipart HTTP/1.1\r\nHost: %s\r\nAuthorization: Bearer ", host);
    head.Append(token);
    head.Append("\r\nContent-Type: multipart/related; boundary=\"" kUploadBoundary "\"\r\n");
    LCStringLong length;
    // The length covers the three pieces of the body exactly. A prefix of 300 bytes, a file of
    // 70000 and a suffix of 43 give 70343. Whoever changes prefix or suffix must do so before this
    // line.
    length.sprintf("Content-Length: %llu\r\nConnection: close\r\n\r\n",
                   (unsigned long long)prefix.GetLength() + size + suffix.GetLength());
    head.Append(length);

    p.SetStatus("Enviando solicitud...", 1);
    lprresult_t result;
    {
        // The progress of p is divided by hand: head from 0.1, prefix from 0.15, file from 0.2 to
        // 0.9, suffix up to 0.95. A new step needs a gap of its own.
        LProcessInterfaceSubProcess sub(p, 0.1, 0.05);
        result = ProcessSend(sub, s, head.c_str(), head.GetLength(), kUploadHeadMs);
    }
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("LGoogleDrive::UploadFile  Error sending data", false);
        return result;
    }
    {
        LProcessInterfaceSubProcess sub(p, 0.15, 0.05);
        result = ProcessSend(sub, s, prefix.c_str(), prefix.GetLength(), kUploadHeadMs);
    }
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("ProcessSend() failed for body prefix", false);
        return result;
    }

    // The file in pieces through one buffer: it is never held whole.
    {
        LProcessInterfaceSubProcess band(p, 0.2, 0.7);
        // An empty file gets no buffer, and the loop does not run for it; the suffix then follows
        // the prefix directly.
        std::unique_ptr<char[]> piece(size ? new char[kUploadPieceBytes] : nullptr);
        for (unsigned long long sent = 0; sent < size;) {
            if (p.IsToStop())
                return LPROCESS_STOPPED;
            // The last piece is what remains. 70000 bytes go out as 32768, 32768 and 4464. The
            // comparison is made in 64 bits, and the cast applies to a number below the piece
            // size.
            const size_t n = size - sent < kUploadPieceBytes ? (size_t)(size - sent) : kUploadPieceBytes;
            size_t read = 0;
            // One read may deliver less than asked, so reading goes on until the piece is full.
            // got starts at 1 only to let the loop begin; a read of 0 ends it.
            for (size_t got = 1; read < n && got > 0; read += got)
                got = file.Read(piece.get() + read, n - read);
            // The head has already promised the full size, so a file that has become shorter
            // cannot be sent to a proper end and the upload fails.
            if (read != n) {
                LDebug::Log("LGoogleDrive::UploadFile  Read file from disk failed", false);
                return LPROCESS_FAILED;
            }
            {
                LProcessInterfaceSubProcess share(band, double(sent) / double(size), double(n) / double(size));
                // The time allowed grows with the piece, one millisecond per byte on top of 15
                // seconds: 47768 ms for a full piece and 19464 ms for one of 4464 bytes.
                result = ProcessSend(share, s, piece.get(), n, 15000 + (utimems_t)n);
            }
            if (result != LPROCESS_COMPLETE) {
                if (result == LPROCESS_FAILED)
                    LDebug::Log("LGoogleDrive::UploadFile  Error uploading file", false);
                return result;
            }
            sent += n;
            band.SetProgress(double(sent) / double(size));
            // Counts are shown from above 64 KB and are rounded down: for 70000 bytes the first
            // piece shows 32 of 68 KB.
            if (size > 65536)
                p.SetStatusF(1, "Cargando archivo... [%llu de %llu KB]", sent / 1024, size / 1024);
            else
                p.SetStatus("Cargando archivo...", 1);
        }
    }
    // The file has been read to its end and is not needed while waiting for the server.
    LFileCloseHandle(descriptor);

    {
        LProcessInterfaceSubProcess sub(p, 0.9, 0.05);
        result = ProcessSend(sub, s, suffix.c_str(), suffix.GetLength(), kUploadHeadMs);
    }
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("ProcessSend() failed for body suffix", false);
        return result;
    }

    LHTTPResponseReader response(p, s, "LGoogleDrive::UploadFile");
    result = response.ReadStatusLine(kUploadHeadMs);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("LGoogleDrive::UploadFile  Read line error.  ", response.statusLine.c_str(), false);
        return result;
    }
    const int status = response.head.status;
    // Any 2xx status counts as stored.
    if (status < 200 || status > 299) {
        LDebug::Log("Failed uploading file.  ", response.statusLine.c_str(), true);
        // The answer's header lines go to the trace; its body is not waited for.
        response.ReadHeaders(kUploadReplyMs, true);
        return LPROCESS_FAILED;
    }

    // The whole reply, however it is framed: a reply cut short is no proof of the stored file.
    LCStringLong body;
    result = LOAuthHTTPReadResponseBody(response, body);
    if (result != LPROCESS_COMPLETE) {
        if (result == LPROCESS_FAILED)
            LDebug::Log("LGoogleDrive::UploadFile  ProcessRecvBytes Read header error", false);
        return result;
    }
    // Drive has stored the file: without a link asked for, the reply's content does not matter,
    // and failing here would have the person upload it a second time.
    if (link) {
        LCJSONValueNamed root;
        LJSONValueReader reader;
        if (reader.Read(p, root, body.c_str()) != LPROCESS_COMPLETE) {
            LDebug::Log("Failed to read response content", false);
            // A stop during the parse is told apart from a reply that is no JSON.
            return p.IsToStop() ? LPROCESS_STOPPED : LPROCESS_FAILED;
        }
        const LCJSONValueNamed* member = root.type == JSON_TYPE_OBJECT ? root.FindMember("alternateLink") : nullptr;
        if (!member || member->type != JSON_TYPE_STRING) {
            LDebug::Log("Failed to parse video link", false);
            return LPROCESS_FAILED;
        }
        // Cut to LSTR - 1 characters to fit the caller's buffer.
        tstrlcpy(link, member->sString.c_str(), LSTR);
    }
    s.CloseSocket();
    return LPROCESS_COMPLETE;
}

// Drive has no paths, just folders that name their parents. The folders are fetched in one query,
// and the path is then followed through that list from the root, one component at a time, creating
// what is missing if create is set. szID must hold LSTR characters and stays empty unless the call
// completes.
lprresult_t LGoogleDrive::GetFolderID(LProcessInterface& p, const char* szPath, char* szID, bool create)
{
    static const char kCaller[] = "LGoogleDrive::GetFolderID";
    const char* path = szPath ? szPath : "";
    LDebug::Log("LGoogleDrive::GetFolderID ", path, false);
    szID[0] = 0;
    LCStringLong token;
    // The token is taken as it is, without looking at its expiry. Callers refresh it beforehand.
    ReadAccessToken(token);
    if (token.IsEmpty()) {
        LDebug::Log("LGoogleDrive::GetFolderID No previous valid authentication to server.", true);
        return LPROCESS_FAILED;
    }
    // "root" is Drive's own alias for the top folder, so no query is needed.
    if (!path[0] || strcmp(path, "/") == 0) {
        tstrlcpy(szID, "root", LSTR);
        return LPROCESS_COMPLETE;
    }

    LList<LGoogleDriveResource> resources;
    {
        LProcessInterfaceSubProcess query(p, 0, 0.8);
        lprresult_t result = QueryAllPages(
            query, kCaller, " LOAuthHTTPGet() failed",
            "mimeType='" LGOOGLEDRIVE_FOLDER_MIME "' and trashed=false", "items(id,title,parents)", token,
            [&resources](const LJSONValue& items) {
                for (int i = 0; i < items.GetChildCount(); i++) {
                    const LJSONValue& item = items.GetChild(i);
                    std::string title = Cut(SlashesToUnderscores(MemberText(item, "title")));
                    std::string id = Cut(MemberText(item, "id"));
                    // The walk below starts at the alias "root", but Drive names the top folder by
                    // its real identifier. A folder whose first parent is marked isRoot, or that
                    // has no parent, therefore gets the alias; otherwise it would not be found
                    // from the start.
                    std::string parent = "root";
                    const LCJSONValueNamed* parents =
                        item.type == JSON_TYPE_OBJECT ? item.FindMember("parents") : nullptr;
                    if (parents && parents->type == JSON_TYPE_ARRAY && parents->GetChildCount() > 0) {
                        // Only the first parent counts, so a folder with several parents is
                        // reachable by one path.
                        const LJSONValue& first = parents->GetChild(0);
                        const LCJSONValueNamed* isRoot =
                            first.type == JSON_TYPE_OBJECT ? first.FindMember("isRoot") : nullptr;
                        if (!(isRoot && isRoot->type == JSON_TYPE_BOOL && isRoot->Value.bValue))
                            parent = Cut(MemberText(first, "id"));
                    }
                    resources.AddBottom(new LGoogleDriveResource(title.c_str(), parent.c_str(), id.c_str()));
                }
                return true;
            });
        if (result != LPROCESS_COMPLETE) {
            resources.Clear();
            return result;
        }
    }
    LProcessInterfaceSubProcess reading(p, 0.8, 0.1);
    reading.SetProgress(1.0);

    p.SetProgressIndeterminateOn();
    std::string parent = "root";
    const char* rest = path[0] == '/' ? path + 1 : path;
    lprresult_t result = LPROCESS_COMPLETE;
    for (;;) {
        // A length of 0 means that the path is used up. This also holds after a trailing slash, so
        // "/a/b/" ends at the same folder as "/a/b".
        const size_t length = strcspn(rest, "/");
        if (length == 0)
            break;
        const std::string component(rest, length);
        rest += length;
        if (*rest == '/')
            rest++;
        const LGoogleDriveResource* found = nullptr;
        for (LGoogleDriveResource* r = resources.pHead; r; r = LList<LGoogleDriveResource>::NextOf(r)) {
            // The title alone is not enough, since "b" may exist below several folders. For
            // "/a/b", "a" is sought below "root" and "b" below the identifier found for "a". Case
            // matters, and among equal folders the first in the list wins.
            if (parent == r->sParentID.c_str() && component == r->sTitle.c_str()) {
                found = r;
                break;
            }
        }
        if (found) {
            parent = found->sID.c_str();
            continue;
        }
        if (!create) {
            LDebug::Log("LGoogleDrive::GetFolderID Remote folder not found", false);
            result = LPROCESS_FAILED;
            // The loop is left by break and not by return, here and in the failures below, so that
            // the indeterminate progress is switched off and the list cleared.
            break;
        }
        LDebug::Log("LGoogleDrive::GetFolderID Creating sub-folder: ", component.c_str(), false);
        // The new folder is not added to the list. It need not be: the walk only goes down, and
        // whatever follows in the path is missing below a folder this new and is created in turn.
        LCStringLong body("{\"title\":\"");
        {
            LStringLongTemplateAppender<char> writer(body);
            LJSONEscapeStringToWriter(writer, component.c_str());
            writer.Add("\",\"parents\":[{\"id\":\"");
            LJSONEscapeStringToWriter(writer, parent.c_str());
            writer.Add("\"}],\"mimeType\":\"" LGOOGLEDRIVE_FOLDER_MIME "\"}");
        }
        LCStringLong url, response;
        APIURL(url, kFilesPath);
        result = LOAuthHTTPPutPostData(p, "POST", url.c_str(), "", BearerHeader(token), nullptr, &body, &response,
                                       "application/json");
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("LGoogleDrive::GetFolderID LOAuthHTTPPost() failed", false);
            break;
        }
        LCJSONValueNamed reply;
        LJSONValueReader reader;
        result = reader.Read(p, reply, response.c_str());
        if (result != LPROCESS_COMPLETE) {
            LDebug::Log("LGoogleDrive::GetFolderID Error parsing the response JSON", false);
            // The parse may have ended because of a stop, which must not come back as a failure.
            result = p.IsToStop() ? LPROCESS_STOPPED : LPROCESS_FAILED;
            break;
        }
        // The new folder becomes the parent for the next component, just as a found one does.
        parent = Cut(MemberText(reply, "id"));
        // Without an identifier the next folder would go nowhere known.
        if (parent.empty()) {
            LDebug::Log("LGoogleDrive::GetFolderID No id in the new folder's reply", false);
            result = LPROCESS_FAILED;
            break;
        }
    }
    p.SetProgressIndeterminateOff();
    resources.Clear();
    if (result != LPROCESS_COMPLETE)
        return result;
    p.SetProgress(1.0);
    tstrlcpy(szID, parent.c_str(), LSTR);
    return LPROCESS_COMPLETE;
}

// Finds the folder first and then asks for the title inside it. Both buffers must hold LSTR
// characters, may not be null, and stay empty unless a file is found. As in GetFolderID, the token
// must have been refreshed before.
lprresult_t LGoogleDrive::GetFileID(LProcessInterface& p, const char* szPath, char* szID, char* szRevision)
{
    static const char kCaller[] = "LGoogleDrive::GetFileID";
    const char* path = szPath ? szPath : "";
    LDebug::Log("LGoogleDrive::GetFileID ", path, false);
    szID[0] = 0;
    szRevision[0] = 0;
    LCStringLong token;
    ReadAccessToken(token);
    if (token.IsEmpty()) {
        LDebug::Log("LGoogleDrive::GetFileID Access token not found", false);
        return LPROCESS_FAILED;
    }
    std::string folder, name;
    SplitPath(path, folder, name);
    char folderID[LSTR];
    {
        LProcessInterfaceSubProcess sub(p, 0, 0.45);
        // A lookup must not create folders; a missing one means that the file is missing too.
        lprresult_t result = GetFolderID(sub, folder.c_str(), folderID, false);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("LGoogleDrive::GetFileID Folder not found", false);
            return result;
        }
    }
    // The conditions leave out folders of the same title and files in the trash. Both values are
    // quoted, so a title such as "it's" does not end the string early.
    const std::string filter = "'" + Quoted(folderID) + "' in parents and title='" + Quoted(name.c_str()) +
                               "' and mimeType!='" LGOOGLEDRIVE_FOLDER_MIME "' and trashed=false";
    std::string id, revision;
    bool found = false;
    LProcessInterfaceSubProcess query(p, 0.45, 0.45);
    lprresult_t result = QueryAllPages(query, kCaller, " HTTP GET failed", filter, "items(id,headRevisionId)", token,
                                       [&](const LJSONValue& items) {
                                           // An empty page is no proof of absence, because more
                                           // pages may follow; the query goes on until there is no
                                           // further token.
                                           if (items.GetChildCount() == 0)
                                               return true;
                                           const LJSONValue& first = items.GetChild(0);
                                           id = Cut(MemberText(first, "id"));
                                           revision = Cut(MemberText(first, "headRevisionId"));
                                           found = true;
                                           // Drive allows several files of one title in a folder.
                                           // The first one reported is taken, and false ends the
                                           // query there.
                                           return false;
                                       });
    if (result != LPROCESS_COMPLETE)
        return result;
    if (!found) {
        LDebug::Log("LGoogleDrive::GetFileID File not found in response JSON", false);
        return LPROCESS_FAILED;
    }
    tstrlcpy(szID, id.c_str(), LSTR);
    tstrlcpy(szRevision, revision.c_str(), LSTR);
    return LPROCESS_COMPLETE;
}

// The last two parameters are not used. The progress runs from the shared start to 0.02, through
// the lookup to 0.15, and the transfer has the rest.
lprresult_t LGoogleDrive::DownloadFile(LProcessInterface& p, const char* remotePath, const char* szLocalFilePath,
                                       uint32_t, const char*)
{
    LCStringLong token;
    lprresult_t result = CommonStart(*this, p, "LGoogleDrive::DownloadFile ", remotePath,
                                     "Descargando archivo desde Google Drive", token);
    if (result != LPROCESS_COMPLETE)
        return result;
    p.SetStatus("Descargando archivo...", 1);
    char id[LSTR], revision[LSTR];
    {
        LProcessInterfaceSubProcess sub(p, 0.02, 0.13);
        result = GetFileID(sub, remotePath, id, revision);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("LGoogleDrive::DownloadFile GetFileID() failed", false);
            return result;
        }
    }
    LCStringLong url;
    APIURL(url, kFilesPath);
    url.Append("/");
    AppendEncoded(url, id);
    // The identifier goes into the address and the revision into the query. alt=media asks for the
    // file's content; without it the answer would be its description in JSON.
    LCStringLong query("revisionID=");
    AppendEncoded(query, revision);
    query.Append("&alt=media");
    LProcessInterfaceSubProcess sub(p, 0.15, 0.85);
    // The local path is handed to the HTTP call in place of a response text, so the content goes
    // to that file and not into a string here.
    result = LOAuthHTTPGetData(sub, url.c_str(), query, BearerHeader(token), szLocalFilePath, nullptr, nullptr, true);
    if (result == LPROCESS_FAILED)
        LDebug::Log("LGoogleDrive::DownloadFile LOAuthHTTPGetFile() failed", false);
    return result;
}

// The file is moved to the trash and not erased. The queries in this class ask for trashed=false,
// so it is no longer found by path afterwards.
lprresult_t LGoogleDrive::Delete(LProcessInterface& p, const char* remotePath, uint32_t)
{
    LCStringLong token;
    lprresult_t result = CommonStart(*this, p, "LGoogleDrive::Delete ", remotePath,
                                     "Moviendo archivo de Google Drive a la papelera", token);
    if (result != LPROCESS_COMPLETE)
        return result;
    char id[LSTR], revision[LSTR];
    {
        LProcessInterfaceSubProcess sub(p, 0.02, 0.48);
        result = GetFileID(sub, remotePath, id, revision);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("LGoogleDrive::Delete GetFileID() failed", false);
            return result;
        }
    }
    LCStringLong url;
    APIURL(url, kFilesPath);
    url.Append("/");
    AppendEncoded(url, id);
    url.Append("/trash");
    // The request has no content, but a body is passed all the same, as this is a POST.
    const LCStringLong empty;
    LProcessInterfaceSubProcess sub(p, 0.5, 0.5);
    result = LOAuthHTTPPutPostData(sub, "POST", url.c_str(), "", BearerHeader(token), nullptr, &empty, nullptr,
                                   "application/x-www-form-urlencoded");
    if (result == LPROCESS_FAILED)
        LDebug::Log("LGoogleDrive::Delete LOAuthHTTPPost() failed", false);
    return result;
}

// LPROCESS_COMPLETE means that the file exists. LPROCESS_FAILED covers a missing file as well as a
// failed sign-in or query, so it is no proof of absence. The identifier and revision are dropped.
// Folders do not count as files here.
lprresult_t LGoogleDrive::TestFileExists(LProcessInterface& p, const char* remotePath)
{
    LCStringLong token;
    lprresult_t result = CommonStart(*this, p, "LGoogleDrive::TestFileExists ", remotePath,
                                     "Buscando archivo en Google Drive", token);
    if (result != LPROCESS_COMPLETE)
        return result;
    char id[LSTR], revision[LSTR];
    LProcessInterfaceSubProcess sub(p, 0.02, 0.98);
    return GetFileID(sub, remotePath, id, revision);
}

// The list is emptied at the start and filled page by page. If a later page fails, the entries of
// earlier pages are still in it, so the list is complete only when the call returns
// LPROCESS_COMPLETE.
lprresult_t LGoogleDrive::GetFileList(LProcessInterface& p, const char* folderPath, LList<LCloudFile>& list)
{
    list.Clear();
    LCStringLong token;
    lprresult_t result = CommonStart(*this, p, "LGoogleDrive::GetFileList ", folderPath, nullptr, token);
    if (result != LPROCESS_COMPLETE)
        return result;
    std::string folder = folderPath ? folderPath : "";
    char folderID[LSTR];
    // Saves the call for the root; an empty path goes to GetFolderID, which answers "root" as
    // well.
    if (folder == "/") {
        tstrlcpy(folderID, "root", LSTR);
    } else {
        LProcessInterfaceSubProcess sub(p, 0.02, 0.08);
        result = GetFolderID(sub, folder.c_str(), folderID, false);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("LGoogleDrive::GetFileList GetFolderID() failed", false);
            return result;
        }
    }
    // Entries' paths hang below the folder's own, without a doubled "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // "/a/" has become "/a" and gives the prefix "/a/", so its entry "x" has the path "/a/x". Both
    // "/" and an empty folder give "/".
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    LProcessInterfaceSubProcess query(p, 0.1, 0.8);
    result = QueryAllPages(query, "LGoogleDrive::GetFileList", " LOAuthHTTPGet() failed",
                           "'" + Quoted(folderID) + "' in parents and trashed=false", "items(mimeType,title,fileSize)",
                           token, [&](const LJSONValue& items) {
                               for (int i = 0; i < items.GetChildCount(); i++) {
                                   const LJSONValue& item = items.GetChild(i);
                                   const std::string name = Cut(SlashesToUnderscores(MemberText(item, "title")));
                                   const std::string path = Cut(prefix + name);
                                   const bool isFolder = MemberText(item, "mimeType") == LGOOGLEDRIVE_FOLDER_MIME;
                                   // An entry without a fileSize, such as a folder, has an empty
                                   // text here and gets size 0.
                                   const int64_t size = LGoogleParseInt64(MemberText(item, "fileSize").c_str());
                                   // Inserted in the list's own order, so the order in which Drive
                                   // sends the entries does not matter to the caller.
                                   list.AddOrdered(new LCloudFile(name.c_str(), path.c_str(), isFolder, size));
                               }
                               return true;
                           });
    if (result != LPROCESS_COMPLETE)
        return result;
    LProcessInterfaceSubProcess reading(p, 0.9, 0.1);
    reading.SetProgress(1.0);
    return LPROCESS_COMPLETE;
}
