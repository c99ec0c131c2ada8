// Dropbox: upload (one request or a session), download, delete, metadata and the folder listing.
#include <cmath>
#include <strings.h>

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/ljsonvalue.h"
#include "kitbase/gen/ljsonvaluereader.h"
#include "kitbase/gen/ljsonwriter.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lsslsocket.h"
#include "kitbase/net/ldropbox.h"
#include "kitbase/net/lhttp.h"
#include "kitbase/net/lipsocket.h"
#include "kitbase/net/loauthhttp.h"
#include "kitbase/unix/lfileref.h"

namespace {

// The commit mode of an upload: "overwrite", the update of a revision, or "add".
void AddMode(LJSONWriter& json, bool overwrite, const char* revision)
{
    // The overwrite flag wins: a revision passed along with it is ignored. A null or empty
    // revision without overwrite falls through to "add".
    if (overwrite) {
        json.AddString("mode", "overwrite");
    } else if (revision && revision[0]) {
        // This mode carries a value, so it goes out as a tagged object, {"mode": {".tag":
        // "update", "update": "<revision>"}}, where the other two modes are plain strings.
        json.StartObject("mode");
        json.AddString(".tag", "update");
        json.AddString("update", revision);
        json.EndObject();
    } else {
        json.AddString("mode", "add");
    }
}

// The line carries no line end of its own. Whoever adds a further header line must put "\r\n" in
// front of it, as UploadFileLarge does after ArgumentHeaders.
void BearerHeader(LStringLongTemplate<char>& headers, const char* token)
{
    headers.sprintf("Authorization: Bearer %s", token);
}

// The bearer and argument header lines of a content call.
void ArgumentHeaders(LStringLongTemplate<char>& headers, const char* token, const char* json)
{
    // A content call's body is the file itself, so the JSON argument travels in a header line. It
    // must be plain ASCII there, hence the pass through HeaderArgumentASCII before it is joined to
    // the token.
    LStringLongTemplate<char> argument;
    LDropBox::HeaderArgumentASCII(argument, json);
    headers.sprintf("Authorization: Bearer %s\r\nDropbox-API-Arg: %s", token, argument.c_str());
}

// Reads text as JSON into root.
lprresult_t ReadJSON(LProcessInterface& p, const char* text, LCJSONValueNamed& root)
{
    LJSONValueReader reader;
    lprresult_t r = reader.Read(p, root, text);
    if (r != LPROCESS_COMPLETE)
        LDebug::Log("LJSONDocument::Read() failed", true);
    return r;
}

// A missing member, one of another type and an empty string all come back as "", so callers test
// the first character and need no null check. The pointer reaches into value and is good only
// while that JSON tree lives and stays unchanged.
const char* MemberString(const LJSONValue& value, const char* name)
{
    const LCJSONValueNamed* member = value.FindMember(name);
    return member && member->type == JSON_TYPE_STRING ? member->sString.c_str() : "";
}

// One JSON POST to the API host; reply (may be null) takes the body.
lprresult_t PostJSON(LProcessInterface& p, const char* token, const char* path, const char* json,
                     LStringLongTemplate<char>* reply)
{
    LStringLongTemplate<char> url;
    LDropBox::GetAPIURL(url, path);
    LStringLongTemplate<char> headers;
    BearerHeader(headers, token);
    const LStringLongTemplate<char> body(json);
    LStringLongTemplate<char> scratch;
    // The call is given a place for the body even when the caller wants none; scratch takes it
    // then and is dropped on return.
    lprresult_t r = LOAuthHTTPPutPostData(p, "POST", url.c_str(), "", headers, "", &body, reply ? reply : &scratch,
                                          "application/json");
    // Only a failure is logged. A stop by the user goes back to the caller unchanged, so that it
    // is not reported as an error.
    if (r == LPROCESS_FAILED)
        LDebug::Log("LOAuthHTTPPost() failed for ", url.c_str(), false);
    return r;
}

} // namespace

// Brings a path to the form the service expects: the root is the empty string and everything else
// starts with '/'. Null, "" and "/" give "", "docs/a.txt" gives "/docs/a.txt", and "/docs" stays
// as it is. The out buffer must hold LSTR characters. Backslashes are asserted against but not
// converted.
void LDropBox::RemotePathSanitize(char* out, const char* path)
{
    if (!path)
        path = "";
    LASSERTTEXT(!strchr(path, '\\'), "!tstrchr(szPath, '\\\\')");
    if (!path[0] || strcmp(path, "/") == 0) {
        out[0] = 0;
    } else if (path[0] == '/') {
        tstrlcpy(out, path, LSTR);
    } else {
        // The slash has already used one place of out, so the copy may fill only LSTR - 1.
        out[0] = '/';
        tstrlcpy(out + 1, path, LSTR - 1);
    }
}

void LDropBox::HeaderArgumentASCII(LStringLongTemplate<char>& out, const char* json)
{
    out.Clear();
    const unsigned char* s = (const unsigned char*)(json ? json : "");
    auto unit = [&out](unsigned u) { out.tsprintfappend("\\u%04x", u); };
    while (*s) {
        unsigned char c = *s;
        if (c < 0x80) {
            out.Append((const char*)s, 1);
            s++;
            continue;
        }
        // The lead byte tells how many continuation bytes follow. A stray continuation byte (80 to
        // BF) or a byte from F8 up gives -1; the code computed from it on the next line is then
        // meaningless, but whole stays false and it is not used.
        int more = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        unsigned code = more == 1 ? (c & 0x1F) : more == 2 ? (c & 0x0F) : (c & 0x07);
        int i = 1;
        // The terminating zero is no continuation byte, so a sequence cut off by the end of the
        // text stops the loop there and nothing past the end is read. After a full run i is more +
        // 1, which is what whole tests.
        for (; more > 0 && i <= more; i++) {
            if ((s[i] & 0xC0) != 0x80)
                break;
            code = (code << 6) | (s[i] & 0x3F);
        }
        const bool whole = more > 0 && i == more + 1;
        // Over-long forms, surrogates and values past U+10FFFF are no characters.
        const unsigned least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
        if (!whole || code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            unit(0xFFFD);
            s++;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
        } else {
            unit(code);
        }
        s += more + 1;
    }
}

// Cleans the remote path once for both ways of uploading, then chooses by size: a file of exactly
// the limit still goes as one request, one byte more opens a session. The revision matters only
// when overwrite is false, see AddMode. The unnamed parameter is not used.
lprresult_t LDropBox::UploadFile(LProcessInterface& p, const char* remotePath, const char* szLocalFilePath, char*,
                                 bool overwrite, char* revision)
{
    LDebug::Log("LDropBox::UploadFile  ", remotePath ? remotePath : "", false);
    char path[LSTR];
    RemotePathSanitize(path, remotePath);
    p.SetStatus("Cargar archivo", 0);
    p.SetStatus("Preparando carga...", 1);
    p.SetProgress(0);
    lprresult_t r;
    if (LFile::GetFileSizeBytes64(szLocalFilePath) > LDROPBOX_UPLOAD_SIZELIMIT_BYTES)
        r = UploadFileLarge(p, path, szLocalFilePath, overwrite, revision);
    else
        r = UploadFileSmall(p, path, szLocalFilePath, overwrite, revision);
    // A stop falls through both branches: it is neither shown as completed nor logged as a
    // failure.
    if (r == LPROCESS_COMPLETE) {
        p.SetStatus("Carga completada", 1);
        p.SetProgress(1.0);
    } else if (r == LPROCESS_FAILED) {
        LDebug::Log("LDropBox::UploadFile Upload failed", true);
    }
    return r;
}

// Sends the whole file as the body of one request, with path and commit mode in the argument
// header. The path must already have gone through RemotePathSanitize, since it is written into the
// JSON as it stands.
lprresult_t LDropBox::UploadFileSmall(LProcessInterface& p, const char* sanitizedPath, const char* szLocalFilePath,
                                      bool overwrite, const char* revision)
{
    LStringLongTemplate<char> json;
    {
        LJSONWriter w(json);
        w.StartObject(nullptr);
        w.AddString("path", sanitizedPath);
        AddMode(w, overwrite, revision);
        // With "add" or "update" a conflict must come back as an error; the service is told not to
        // settle it by storing the file under another name.
        if (!overwrite)
            w.AddBool("autorename", false);
        w.EndObject();
    }
    LStringLongTemplate<char> url;
    GetContentURL(url, "/2/files/upload");
    LStringLongTemplate<char> headers;
    ArgumentHeaders(headers, slAccessToken.c_str(), json.c_str());
    LStringLongTemplate<char> reply;
    lprresult_t r = LOAuthHTTPPutPostData(p, "POST", url.c_str(), "", headers, szLocalFilePath, nullptr, &reply,
                                          "application/octet-stream");
    if (r == LPROCESS_FAILED)
        LDebug::Log("LDropBox::UploadFileSmall LOAuthHTTPPostFile() failed for ", url.c_str(), false);
    return r;
}

// Sends the file through an upload session: start opens it with the first part, append adds middle
// parts, finish brings the last part and the commit. With a limit of L, a file of 2.5 L goes as
// start (L at offset 0), append (L at offset L) and finish (0.5 L at offset 2 L). UploadFile comes
// here only for files above the limit, so the first part is a full one.
lprresult_t LDropBox::UploadFileLarge(LProcessInterface& p, const char* sanitizedPath, const char* szLocalFilePath,
                                      bool overwrite, const char* revision)
{
    LReadFile file;
    if (!file.Open(szLocalFilePath, LFILESHARING_SHARED)) {
        LDebug::Log("LDropBox::UploadFileLarge LReadFile::Open() failed for:", szLocalFilePath, true);
        return LPROCESS_FAILED;
    }
    // The size is taken once, and all offsets and part lengths follow from it. Bytes added to the
    // file later are not sent; if the file shrinks, a read comes up short and the upload fails.
    const uint64_t size = file.GetFileSizeBytes64();
    uint64_t remaining = size;
    // One share of the bar per request: a count rounded to the nearest would run the bar past its
    // end when the last part is less than half a part.
    const uint64_t parts = (size + LDROPBOX_UPLOAD_SIZELIMIT_BYTES - 1) / LDROPBOX_UPLOAD_SIZELIMIT_BYTES;
    // A file of 2.5 parts makes three requests, so each gets a third of the bar. The test for zero
    // keeps an empty file from dividing by zero.
    const double step = 1.0 / (double)(parts ? parts : 1);
    double base = 0;
    enum { kStart, kAppend, kFinish } phase = kStart;
    LStringLongTemplate<char> sessionID;
    while (true) {
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        // The offset is the number of bytes the session has taken so far. It must agree with the
        // service's own count, so remaining is lowered only after a part has been accepted.
        const uint64_t offset = size - remaining;
        LStringLongTemplate<char> json;
        {
            LJSONWriter w(json);
            w.StartObject(nullptr);
            if (phase == kStart) {
                w.AddBool("close", false);
            } else {
                w.StartObject("cursor");
                w.AddString("session_id", sessionID.c_str());
                w.AddUInt("offset", offset);
                w.EndObject();
                if (phase == kAppend) {
                    w.AddBool("close", false);
                } else {
                    // The target path and mode are sent with the last request only. Until the
                    // finish succeeds nothing is stored at the path, so a stop or an error midway
                    // leaves the remote file as it was.
                    w.StartObject("commit");
                    w.AddString("path", sanitizedPath);
                    AddMode(w, overwrite, revision);
                    w.AddBool("autorename", false);
                    w.AddBool("mute", false);
                    w.EndObject();
                }
            }
            w.EndObject();
        }
        const char* endpoint = phase == kStart    ? "/2/files/upload_session/start"
                               : phase == kAppend ? "/2/files/upload_session/append_v2"
                                                  : "/2/files/upload_session/finish";
        LStringLongTemplate<char> url;
        GetContentURL(url, endpoint);
        LStringLongTemplate<char> headers;
        ArgumentHeaders(headers, slAccessToken.c_str(), json.c_str());
        // The content type is added by hand because ProcessHTTPSPostFilePart has no parameter for
        // it, unlike the LOAuthHTTPPutPostData call of the small upload.
        headers.Append("\r\nContent-Type: application/octet-stream");

        const uint64_t partLength = remaining < LDROPBOX_UPLOAD_SIZELIMIT_BYTES ? remaining
                                                                                : LDROPBOX_UPLOAD_SIZELIMIT_BYTES;
        int status = 0;
        LStringLongTemplate<char> reply;
        // The two levels map the request's own 0 to 1 onto this part's slice of the whole bar; the
        // transfer fills 95 percent of the slice, and the rest is added once the reply has been
        // checked.
        LProcessInterfaceSubProcess part(p, base, step);
        LProcessInterfaceSubProcess transfer(part, 0, 0.95);
        // The file stays open across the loop and each call reads on from where the last one
        // ended. A part cannot simply be sent again after a failure: the read position would first
        // have to go back to offset.
        lprresult_t r = ProcessHTTPSPostFilePart(transfer, url.c_str(), headers.c_str(), file, partLength, status,
                                                 reply, LDROPBOX_REQUEST_MS, LDROPBOX_REQUEST_MS);
        if (r == LPROCESS_STOPPED)
            return r;
        if (r != LPROCESS_COMPLETE) {
            LDebug::Log("LDropBox::UploadFileLarge ProcessHTTPSPostFilePart() failed", true);
            return LPROCESS_FAILED;
        }
        // A completed transfer says only that a response arrived; whether the service took the
        // part is in the status code.
        if (status < 200 || status > 299) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true,
                                       "ProcessHTTPSPostFilePart() returned error status code %d", status);
            return LPROCESS_FAILED;
        }
        if (phase == kStart) {
            LCJSONValueNamed root;
            r = ReadJSON(p, reply.c_str(), root);
            if (r != LPROCESS_COMPLETE)
                return r;
            // The parsed tree ends with this block, while every later request needs the ID, so it
            // is kept in sessionID.
            sessionID = MemberString(root, "session_id");
            if (sessionID.IsEmpty()) {
                LDebug::Log("Upload session ID not found in /files/upload_session/start response", true);
                return LPROCESS_FAILED;
            }
        }
        if (phase == kFinish)
            return LPROCESS_COMPLETE;
        remaining -= partLength;
        // The comparison includes equality so that a last part of full size goes out with the
        // finish. For a file of exactly two parts, one full part remains after the start and the
        // next phase is already kFinish; no empty request follows.
        phase = remaining <= LDROPBOX_UPLOAD_SIZELIMIT_BYTES ? kFinish : kAppend;
        base += step;
        p.SetProgress(base);
    }
}

// Posts the next partLength bytes of file, from its current read position, over a new TLS
// connection of its own. LPROCESS_COMPLETE means that a response was received, even one with an
// error status, so the caller must check status. On a failure or stop the file position is left
// wherever reading ended.
lprresult_t ProcessHTTPSPostFilePart(LProcessInterface& p, const char* url, const char* headerLines,
                                     LReadFileRef& file, uint64_t partLength, int& status,
                                     LStringLongTemplate<char>& reply, utimems_t sendTimeOutMs,
                                     utimems_t receiveTimeOutMs)
{
    // Both results are reset first, so that an early return does not leave the caller with the
    // values of an earlier request.
    status = 0;
    reply.Clear();
    char host[LSTR];
    LStringLongTemplate<char> path;
    if (!LHTTPGetHostAndPath(url, host, path, LHTTP_MAXPATH_REQUEST))
        return LPROCESS_FAILED;
    LSSLSocketTCP s;
    lprresult_t r = ProcessConnect(p, s, host, 443, LDROPBOX_CONNECT_MS);
    if (r != LPROCESS_COMPLETE) {
        if (r == LPROCESS_FAILED)
            LDebug::Log("ProcessHTTPSPostFilePart ProcessHTTPSConnect() failed", false);
        return r;
    }
    if (!s.ConvertSocketToSSL(&p)) {
        s.CloseSocket();
        // The conversion reports only true or false, so the process is asked whether the user's
        // stop was the cause.
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        LDebug::Log("ProcessHTTPSPostFilePart ProcessHTTPSConnect() failed", false);
        return LPROCESS_FAILED;
    }
    // The header lines carry the access token, so nothing may be sent unless the socket really is
    // encrypted.
    if (!s.IsSSLEnabled()) {
        LDebug::Log("ProcessHTTPSPostFilePart Socket could not be converted to SSL/TLS", false);
        s.CloseSocket();
        return LPROCESS_FAILED;
    }
    // The request announces partLength as the length of its body, so exactly that many bytes must
    // follow. A URL without a path asks for "/".
    r = ProcessHTTPSendRequestHeadersTemplated(p, s, "POST", host, path.IsEmpty() ? "/" : path.c_str(), partLength,
                                               headerLines, sendTimeOutMs);
    if (r != LPROCESS_COMPLETE) {
        if (r == LPROCESS_FAILED)
            LDebug::Log("ProcessHTTPSPostFilePart ProcessHTTPSendRequestHeadersTemplated() failed", false);
        s.CloseSocket();
        return r;
    }
    // The file is read, the stop tested and the progress reported block by block; the blocks go
    // to the socket a batch at a time, so that the connection carries full-sized records.
    unsigned char batch[LDROPBOX_PART_BLOCK_BYTES * LDROPBOX_PART_BLOCKS_PER_SEND];
    // held counts the bytes waiting in batch, read the bytes taken from the file for this part;
    // only held goes back to zero after a send.
    size_t held = 0;
    uint64_t read = 0;
    // A part of length zero skips the loop, which also keeps the progress division below from
    // dividing by zero.
    while (read < partLength) {
        if (p.IsToStop()) {
            s.CloseSocket();
            return LPROCESS_STOPPED;
        }
        const size_t want = partLength - read < LDROPBOX_PART_BLOCK_BYTES ? (size_t)(partLength - read)
                                                                          : LDROPBOX_PART_BLOCK_BYTES;
        // A short read cannot be made good, as the announced length would not be reached; the
        // connection is closed and the part given up.
        if (file.Read(batch + held, want) != want) {
            LDebug::Log("ProcessHTTPSPostFilePart LReadFile::Read() failed", true);
            s.CloseSocket();
            return LPROCESS_FAILED;
        }
        held += want;
        read += want;
        // The batch goes out when another full block would no longer fit, or when the part has
        // been read to its end, so that a partly filled last batch is not left behind.
        if (held + LDROPBOX_PART_BLOCK_BYTES > sizeof batch || read == partLength) {
            r = ProcessSend(p, s, batch, held, sendTimeOutMs);
            if (r != LPROCESS_COMPLETE) {
                if (r == LPROCESS_FAILED)
                    LDebug::Log("ProcessHTTPSPostFilePart ProcessSend() failed", false);
                s.CloseSocket();
                return r;
            }
            held = 0;
        }
        // Sending fills nine tenths of the bar; the last tenth waits for the response.
        p.SetProgress(0.9 * (double)read / (double)partLength);
    }
    LByteVector body;
    r = ProcessHTTPReceiveResponseTemplated(p, s, status, body, receiveTimeOutMs);
    // The socket is closed before the result is looked at, so success, failure and stop all pass
    // through the same close.
    s.CloseSocket();
    if (r != LPROCESS_COMPLETE) {
        if (r == LPROCESS_FAILED)
            LDebug::Log("ProcessHTTPSPostFilePart ProcessHTTPReceiveResponseTemplated() failed", false);
        return r;
    }
    // The body is handed over whatever the status, so the text of an error response reaches the
    // caller too.
    reply.Append((const char*)body.get(), body.Size);
    p.SetProgress(1.0);
    return LPROCESS_COMPLETE;
}

// Fetches a file into szLocalFilePath, either the current one at remotePath or one given revision.
// The unnamed parameter is not used.
lprresult_t LDropBox::DownloadFile(LProcessInterface& p, const char* remotePath, const char* szLocalFilePath,
                                   uint32_t, const char* revision)
{
    LDebug::Log("LDropBox::DownloadFile  ", remotePath ? remotePath : "", false);
    p.SetStatus("Descargar archivo", 0);
    p.SetStatus("Preparando solicitud...", 1);
    p.SetProgress(0);
    char path[LSTR];
    RemotePathSanitize(path, remotePath);
    LStringLongTemplate<char> json;
    {
        LJSONWriter w(json);
        w.StartObject(nullptr);
        // A revision identifies the file by itself: it takes the place of the path in the
        // argument, as "rev:" and the revision, and remotePath then serves only for the log.
        if (revision && revision[0]) {
            LStringLongTemplate<char> rev;
            rev.sprintf("rev:%s", revision);
            w.AddString("path", rev.c_str());
        } else {
            w.AddString("path", path);
        }
        w.EndObject();
    }
    LStringLongTemplate<char> url;
    GetContentURL(url, "/2/files/download");
    LStringLongTemplate<char> headers;
    ArgumentHeaders(headers, slAccessToken.c_str(), json.c_str());
    lprresult_t r = LOAuthHTTPGetData(p, url.c_str(), "", headers, szLocalFilePath, nullptr, nullptr, false);
    if (r == LPROCESS_COMPLETE) {
        p.SetStatus("Descarga completada", 1);
        p.SetProgress(1.0);
    } else if (r == LPROCESS_FAILED) {
        LDebug::Log("LDropBox::DownloadFile LOAuthHTTPGetFile() failed for ", url.c_str(), false);
    }
    return r;
}

lprresult_t LDropBox::Delete(LProcessInterface& p, const char* remotePath, uint32_t)
{
    LDebug::Log("LDropBox::Delete  ", remotePath ? remotePath : "", false);
    p.SetStatus("Eliminar archivo", 0);
    p.SetStatus("Preparando solicitud...", 1);
    p.SetProgress(0);
    char path[LSTR];
    RemotePathSanitize(path, remotePath);
    LStringLongTemplate<char> json;
    {
        LJSONWriter w(json);
        w.StartObject(nullptr);
        w.AddString("path", path);
        w.EndObject();
    }
    // The reply's body is not wanted; with null PostJSON drops it, and the result alone tells how
    // the deletion went.
    lprresult_t r = PostJSON(p, slAccessToken.c_str(), "/2/files/delete", json.c_str(), nullptr);
    if (r == LPROCESS_COMPLETE) {
        p.SetStatus("Solicitud completada", 1);
        p.SetProgress(1.0);
    }
    return r;
}

// Hands back the raw JSON reply and leaves its reading to the caller, as TestFileExists does.
lprresult_t LDropBox::GetMetadata(LProcessInterface& p, const char* remotePath, LStringLongTemplate<char>& reply)
{
    LDebug::Log("LDropBox::GetMetadata  ", remotePath ? remotePath : "", false);
    reply.Clear();
    p.SetStatus("Solicitar información de archivo/directorio", 0);
    p.SetStatus("Preparando solicitud...", 1);
    p.SetProgress(0);
    char path[LSTR];
    RemotePathSanitize(path, remotePath);
    LStringLongTemplate<char> json;
    {
        LJSONWriter w(json);
        w.StartObject(nullptr);
        w.AddString("path", path);
        // A deleted item is then answered with an entry tagged "deleted" and not with an error.
        // TestFileExists relies on this and tests for that tag.
        w.AddBool("include_deleted", true);
        w.EndObject();
    }
    lprresult_t r = PostJSON(p, slAccessToken.c_str(), "/2/files/get_metadata", json.c_str(), &reply);
    if (r == LPROCESS_COMPLETE) {
        p.SetStatus("Solicitud completada", 1);
        p.SetProgress(1.0);
    }
    return r;
}

// LPROCESS_COMPLETE means that something is there, be it a file or a folder. LPROCESS_FAILED
// stands both for a deleted item and for a request or reply that failed, so it is no proof of
// absence. The request gets nine tenths of the bar and the reading of the reply the rest.
lprresult_t LDropBox::TestFileExists(LProcessInterface& p, const char* remotePath)
{
    LDebug::Log("LDropBox::TestFileExists  ", remotePath ? remotePath : "", false);
    LStringLongTemplate<char> reply;
    lprresult_t r;
    {
        LProcessInterfaceSubProcess request(p, 0, 0.9);
        r = GetMetadata(request, remotePath, reply);
    }
    if (r != LPROCESS_COMPLETE)
        return r;
    LProcessInterfaceSubProcess reading(p, 0.9, 0.1);
    LCJSONValueNamed root;
    r = ReadJSON(reading, reply.c_str(), root);
    if (r != LPROCESS_COMPLETE)
        return LPROCESS_FAILED;
    return strcasecmp(MemberString(root, ".tag"), "deleted") == 0 ? LPROCESS_FAILED : LPROCESS_COMPLETE;
}

// Asks for the first page of the folder and then follows the cursor until no more pages are
// announced. The caller's list is emptied at once and filled only when all pages have been read,
// so after a failure or stop it is empty and never holds half a listing.
lprresult_t LDropBox::GetFileList(LProcessInterface& p, const char* folderPath, LList<LCloudFile>& list)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", folderPath ? folderPath : "");
    // The number of pages is not known beforehand, so the bar runs without a measure. The
    // destructor switches that off on every way out, the early returns included.
    struct Indeterminate {
        LProcessInterface& job;
        explicit Indeterminate(LProcessInterface& j) : job(j) { job.SetProgressIndeterminateOn(); }
        ~Indeterminate() { job.SetProgressIndeterminateOff(); }
    } indeterminate(p);
    list.Clear();
    char path[LSTR];
    RemotePathSanitize(path, folderPath);
    LStringLongTemplate<char> json;
    {
        LJSONWriter w(json);
        w.StartObject(nullptr);
        w.AddString("path", path);
        w.EndObject();
    }
    LStringLongTemplate<char> reply;
    lprresult_t r = PostJSON(p, slAccessToken.c_str(), "/2/files/list_folder", json.c_str(), &reply);
    if (r != LPROCESS_COMPLETE)
        return r;
    LList<LCloudFile> gathered;
    while (true) {
        LCJSONValueNamed root;
        r = ReadJSON(p, reply.c_str(), root);
        if (r != LPROCESS_COMPLETE)
            return r;
        // A page without an "entries" member is passed over without an error; it may still
        // announce further pages.
        if (const LCJSONValueNamed* entries = root.FindMember("entries")) {
            r = FileEntriesRead(p, *entries, gathered);
            if (r != LPROCESS_COMPLETE) {
                LDebug::Log("LDropBox::GetFileList FileEntriesRead() failed", false);
                return r;
            }
        }
        // Anything but a true boolean ends the listing, so a missing or mistyped member cannot
        // keep the loop running.
        const LCJSONValueNamed* more = root.FindMember("has_more");
        if (!more || more->type != JSON_TYPE_BOOL || !more->Value.bValue)
            break;
        const char* cursor = MemberString(root, "cursor");
        // More pages are promised but cannot be asked for. The listing fails here, as a shortened
        // one would look complete to the caller.
        if (!cursor[0]) {
            LDebug::Log("Cursor not found when has_more == true", true);
            return LPROCESS_FAILED;
        }
        json.Clear();
        {
            LJSONWriter w(json);
            w.StartObject(nullptr);
            // The cursor stands in for the path and is the whole argument of the follow-up call.
            // It points into root, which lives until the end of this pass, so it is still good
            // here.
            w.AddString("cursor", cursor);
            w.EndObject();
        }
        r = PostJSON(p, slAccessToken.c_str(), "/2/files/list_folder/continue", json.c_str(), &reply);
        if (r != LPROCESS_COMPLETE)
            return r;
    }
    // The caller's list was emptied above: the entries are handed over whole.
    list.pHead = gathered.pHead;
    // Both lists now share one chain of entries; gathered must let go of it, or its end would take
    // the entries away from the caller's list.
    gathered.pHead = nullptr;
    return LPROCESS_COMPLETE;
}

// Turns one page's array into LCloudFile objects at the bottom of list, keeping what earlier pages
// put there. An entry that lacks something needed is logged and skipped, so one odd entry does not
// spoil the listing; only a value that is no array fails. After a stop the entries read so far
// remain in list.
lprresult_t LDropBox::FileEntriesRead(LProcessInterface& p, const LJSONValue& entries, LList<LCloudFile>& list)
{
    if (entries.type != JSON_TYPE_ARRAY) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid JSON value type (expected JSON_TYPE_ARRAY): %d",
                                   entries.type);
        return LPROCESS_FAILED;
    }
    for (int i = 0; i < entries.GetChildCount(); i++) {
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        const LJSONValue& entry = entries.GetChild(i);
        const char* tag = MemberString(entry, ".tag");
        bool folder;
        if (strcmp(tag, "file") == 0) {
            folder = false;
        } else if (strcmp(tag, "folder") == 0) {
            folder = true;
        } else if (strcmp(tag, "deleted") == 0) {
            LDebug::Log("Skipping deleted entry", false);
            continue;
        } else if (tag[0]) {
            // A kind of entry not known here is left out of the listing and logged with its tag.
            LDebug::Log("Unrecognised entry type:", tag, true);
            continue;
        } else {
            LDebug::Log("Couldn't find entry type", true);
            continue;
        }
        const char* name = MemberString(entry, "name");
        if (!name[0]) {
            LDebug::Log("Couldn't find entry name", true);
            continue;
        }
        const char* path = MemberString(entry, "path_display");
        if (!path[0]) {
            LDebug::Log("Couldn't find entry path", true);
            continue;
        }
        // Folders keep size 0 and are not searched for a "size" member; for a file a missing or
        // unusable size drops the entry.
        int64_t size = 0;
        if (!folder) {
            const LCJSONValueNamed* number = entry.FindMember("size");
            if (!number) {
                LDebug::Log("Couldn't find file size", true);
                continue;
            }
            if (number->type != JSON_TYPE_NUMBER) {
                LDebug::Log("File size isn't of type JSON_TYPE_NUMBER", true);
                continue;
            }
            // Sizes of 4 GiB and more are common: the whole 64 bits.
            const double bytes = number->Value.dValue;
            // Written as a negated range so that NaN, which fails every comparison, is refused
            // too. The bound lies just under 2^63 (about 9.223e18), so the cast to int64_t below
            // cannot overflow.
            if (!(bytes >= 0 && bytes < 9.2e18)) {
                LDebug::Log("File size out of range", true);
                continue;
            }
            size = (int64_t)bytes;
        }
        // The list takes over the new object. Its constructor copies name and path into its own
        // buffers, so the JSON tree may go afterwards.
        list.AddBottom(new LCloudFile(name, path, folder, size));
    }
    return LPROCESS_COMPLETE;
}
