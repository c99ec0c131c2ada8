// Google Drive: the authorisation operations over the sign-in's cache, the mapping of paths to
// folder identifiers, and the file operations.
#include "kitbase/net/lgoogledrive.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ljsonvaluereader.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/ltextencoders.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lgoogleauth.h"
#include "kitbase/net/loauthhttp.h"

namespace {

const char kFilesPath[] = "/drive/v2/files";
const char kNotUnix[] = "Remote Path is not in Unix format. Change separator from '\\' to '/'";

void ReadAccessToken(LCStringLong& token)
{
    LUserSettingGetPassword(LGOOGLEAUTH_CACHE_SECTION, "AccessToken", "", token);
}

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

std::string Cut(const std::string& text)
{
    return text.substr(0, LSTR - 1);
}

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
            return p.IsToStop() ? LPROCESS_STOPPED : LPROCESS_FAILED;
        }
        const LCJSONValueNamed* items = root.type == JSON_TYPE_OBJECT ? root.FindMember("items") : nullptr;
        if (!items) {
            LDebug::Log(caller, " Couldn't find 'items' in response JSON", false);
            return LPROCESS_FAILED;
        }
        if (!page(*items))
            return LPROCESS_COMPLETE;
        std::string next = MemberText(root, "nextPageToken");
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
    if (status) {
        if (path && strchr(path, '\\'))
            LDebug::LogAssertFunction(operation, kNotUnix, __FILE__, __LINE__);
        p.SetStatus(status, 0);
    }
    LProcessInterfaceSubProcess refresh(p, 0, 0.02);
    lprresult_t result = drive.AccessTokenRefreshIfExpired(refresh, LCLOUDAUTHSCOPE_APPFILES);
    if (result != LPROCESS_COMPLETE)
        return result;
    ReadAccessToken(token);
    if (token.IsEmpty()) {
        LDebug::Log(operation, " Invalid access token", false);
        return LPROCESS_FAILED;
    }
    return LPROCESS_COMPLETE;
}

} // namespace

LGoogleDriveResource::LGoogleDriveResource(const char* title, const char* parentID, const char* id)
{
    sTitle.sprintf("%s", title ? title : "");
    sParentID.sprintf("%s", parentID ? parentID : "");
    sID.sprintf("%s", id ? id : "");
}

lprresult_t LGoogleDrive::AccessTokenRefreshIfExpired(LProcessInterface& p, LCloudAuthScope scope) const
{
    LCStringLong token;
    ReadAccessToken(token);
    char expiresText[LSTR];
    LUserSettingGetString(LGOOGLEAUTH_CACHE_SECTION, "AccessTokenExpires", "", expiresText);
    const int64_t expires = LGoogleParseInt64(expiresText);
    const int64_t now = LClockWallTime().tv_sec;
    if (expires > 0 && !token.IsEmpty() && (int32_t)(expires - now) >= LGOOGLEAUTH_REFRESH_AHEAD_SECONDS) {
        LDebug::Log("LGoogleDrive::AccessTokenRefreshIfExpired Access token from cache is OK", false);
        return LPROCESS_COMPLETE;
    }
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
    result = LCLOUDAUTH_AUTHORIZED;
    LCStringLong scopes;
    if (LGoogleAuthScopeURL(scope, scopes)) {
        lprresult_t refreshed = LGoogleAuthRefresh(p, LGOOGLEAUTH_CACHE_SECTION, scopes.c_str());
        if (refreshed != LPROCESS_FAILED)
            return refreshed;
    }
    LDebug::Log("LGoogleDrive::TestAuthorizationStatus Not authorised", false);
    result = LCLOUDAUTH_NOTAUTHORIZED;
    return LPROCESS_FAILED;
}

lprresult_t LGoogleDrive::AuthorizeApplication(LProcessInterface& p, LCloudAuthScope scope)
{
    LDebug::Log("LGoogleDrive::AuthorizeApplication", false);
    p.SetStatus("Verificando el estado de la autorización", 0);
    LCloudAuthResult status = LCLOUDAUTH_AUTHORIZED;
    {
        LProcessInterfaceSubProcess test(p, 0, 0.2);
        lprresult_t result = TestAuthorizationStatus(test, status, scope);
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

void LGoogleDrive::DeAuthorizeApplication()
{
    LDebug::Log("LGoogleDrive::DeAuthorizeApplication", false);
    LGoogleAuthCacheDelete(LGOOGLEAUTH_CACHE_SECTION);
}

lprresult_t LGoogleDrive::UploadFile(LProcessInterface&, const char* remotePath, const char*, char* link, bool,
                                     char*)
{
    LDebug::Log("LGoogleDrive::UploadFile Not available yet: ", remotePath ? remotePath : "", true);
    if (link)
        link[0] = 0;
    return LPROCESS_FAILED;
}

lprresult_t LGoogleDrive::GetFolderID(LProcessInterface& p, const char* szPath, char* szID, bool create)
{
    static const char kCaller[] = "LGoogleDrive::GetFolderID";
    const char* path = szPath ? szPath : "";
    LDebug::Log("LGoogleDrive::GetFolderID ", path, false);
    szID[0] = 0;
    LCStringLong token;
    ReadAccessToken(token);
    if (token.IsEmpty()) {
        LDebug::Log("LGoogleDrive::GetFolderID No previous valid authentication to server.", true);
        return LPROCESS_FAILED;
    }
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
                    std::string parent = "root";
                    const LCJSONValueNamed* parents =
                        item.type == JSON_TYPE_OBJECT ? item.FindMember("parents") : nullptr;
                    if (parents && parents->type == JSON_TYPE_ARRAY && parents->GetChildCount() > 0) {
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
        const size_t length = strcspn(rest, "/");
        if (length == 0)
            break;
        const std::string component(rest, length);
        rest += length;
        if (*rest == '/')
            rest++;
        const LGoogleDriveResource* found = nullptr;
        for (LGoogleDriveResource* r = resources.pHead; r; r = LList<LGoogleDriveResource>::NextOf(r)) {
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
            break;
        }
        LDebug::Log("LGoogleDrive::GetFolderID Creating sub-folder: ", component.c_str(), false);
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
            result = p.IsToStop() ? LPROCESS_STOPPED : LPROCESS_FAILED;
            break;
        }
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
        lprresult_t result = GetFolderID(sub, folder.c_str(), folderID, false);
        if (result != LPROCESS_COMPLETE) {
            if (result == LPROCESS_FAILED)
                LDebug::Log("LGoogleDrive::GetFileID Folder not found", false);
            return result;
        }
    }
    const std::string filter = "'" + Quoted(folderID) + "' in parents and title='" + Quoted(name.c_str()) +
                               "' and mimeType!='" LGOOGLEDRIVE_FOLDER_MIME "' and trashed=false";
    std::string id, revision;
    bool found = false;
    LProcessInterfaceSubProcess query(p, 0.45, 0.45);
    lprresult_t result = QueryAllPages(query, kCaller, " HTTP GET failed", filter, "items(id,headRevisionId)", token,
                                       [&](const LJSONValue& items) {
                                           if (items.GetChildCount() == 0)
                                               return true;
                                           const LJSONValue& first = items.GetChild(0);
                                           id = Cut(MemberText(first, "id"));
                                           revision = Cut(MemberText(first, "headRevisionId"));
                                           found = true;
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
    LCStringLong query("revisionID=");
    AppendEncoded(query, revision);
    query.Append("&alt=media");
    LProcessInterfaceSubProcess sub(p, 0.15, 0.85);
    result = LOAuthHTTPGetData(sub, url.c_str(), query, BearerHeader(token), szLocalFilePath, nullptr, nullptr, true);
    if (result == LPROCESS_FAILED)
        LDebug::Log("LGoogleDrive::DownloadFile LOAuthHTTPGetFile() failed", false);
    return result;
}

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
    const LCStringLong empty;
    LProcessInterfaceSubProcess sub(p, 0.5, 0.5);
    result = LOAuthHTTPPutPostData(sub, "POST", url.c_str(), "", BearerHeader(token), nullptr, &empty, nullptr,
                                   "application/x-www-form-urlencoded");
    if (result == LPROCESS_FAILED)
        LDebug::Log("LGoogleDrive::Delete LOAuthHTTPPost() failed", false);
    return result;
}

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

lprresult_t LGoogleDrive::GetFileList(LProcessInterface& p, const char* folderPath, LList<LCloudFile>& list)
{
    list.Clear();
    LCStringLong token;
    lprresult_t result = CommonStart(*this, p, "LGoogleDrive::GetFileList ", folderPath, nullptr, token);
    if (result != LPROCESS_COMPLETE)
        return result;
    std::string folder = folderPath ? folderPath : "";
    char folderID[LSTR];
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
                                   const int64_t size = LGoogleParseInt64(MemberText(item, "fileSize").c_str());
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
