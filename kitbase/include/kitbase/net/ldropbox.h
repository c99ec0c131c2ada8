#pragma once
// Dropbox behind the cloud storage interface, over its HTTP programming interface version 2:
// the access token and where it is kept, the sign-in through the browser (the token comes back
// in the redirect's fragment), the account test, and the file operations (upload in one request
// up to LDROPBOX_UPLOAD_SIZELIMIT_BYTES and through an upload session above, download, delete,
// metadata, existence and the folder listing with its pages).
//
// The token is kept enciphered in the password store ("DropboxV2"/"Token") at its full length
// and never reaches the trace. The application key and the service's three hosts are settings of
// the same section with built-in defaults; the hosts are "name" or "name:port", spoken to over
// TLS.

#include <cstdint>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/net/lcloud.h"

template <class T>
class LJSONValueTemplate;

#define LDROPBOX_SECTION "DropboxV2"
// The access token (a password item).
#define LDROPBOX_TOKEN_ITEM "Token"
// The application key the service issued for the program.
#define LDROPBOX_CLIENT_ID_ITEM "ClientID"
#define LDROPBOX_CLIENT_ID_DEFAULT "pqrmn7vbcx2ah0d"
// The web site (the authorisation page), the API host and the content host.
#define LDROPBOX_WEB_HOST_ITEM "WebHost"
#define LDROPBOX_WEB_HOST_DEFAULT "www.dropbox.com"
#define LDROPBOX_API_HOST_ITEM "APIHost"
#define LDROPBOX_API_HOST_DEFAULT "api.dropboxapi.com"
#define LDROPBOX_CONTENT_HOST_ITEM "ContentHost"
#define LDROPBOX_CONTENT_HOST_DEFAULT "content.dropboxapi.com"

// The script name of the redirect "halvex.kelvaro:dropboxauth#...".
#define LDROPBOX_AUTH_SCRIPT "dropboxauth"

// Files up to this size go up in one request; larger ones through a session in parts of it.
#define LDROPBOX_UPLOAD_SIZELIMIT_BYTES 157286400ull
// The blocks a session part is read in (a stop test and a progress step each), and how many
// of them go to the socket at once.
#define LDROPBOX_PART_BLOCK_BYTES 4096
#define LDROPBOX_PART_BLOCKS_PER_SEND 16
#define LDROPBOX_REQUEST_MS 40000u
#define LDROPBOX_CONNECT_MS 60000u

class LDropBox : public LCloud {
public:
    LDropBox();
    ~LDropBox() override = default;

    // The stored token, whole (an empty text when there is none).
    void SetAccessTokenFromRegistry();
    const char* GetAccessToken() const { return slAccessToken.c_str(); }

    lprresult_t TestAuthorizationStatus(LProcessInterface& p, LCloudAuthResult& result, LCloudAuthScope scope) override;
    lprresult_t AuthorizeApplication(LProcessInterface& p, LCloudAuthScope scope) override;
    void DeAuthorizeApplication() override;
    lprresult_t UploadFile(LProcessInterface& p, const char* remotePath, const char* szLocalFilePath, char* link,
                           bool overwrite, char* revision) override;
    lprresult_t DownloadFile(LProcessInterface& p, const char* remotePath, const char* szLocalFilePath, uint32_t flags,
                             const char* revision) override;
    lprresult_t Delete(LProcessInterface& p, const char* remotePath, uint32_t flags) override;
    lprresult_t TestFileExists(LProcessInterface& p, const char* remotePath) override;
    lprresult_t GetFileList(LProcessInterface& p, const char* folderPath, LList<LCloudFile>& list) override;

    // The account's description (the server's JSON reply) into account; result (may be null)
    // as TestAuthorizationStatus reports it.
    lprresult_t GetAccountInfo(LProcessInterface& p, LStringLongTemplate<char>& account, LCloudAuthResult* result);
    // The metadata reply of the item (deleted items included) into reply.
    lprresult_t GetMetadata(LProcessInterface& p, const char* remotePath, LStringLongTemplate<char>& reply);

    // The service's form of a remote path (LSTR): "/" and "" become "" (the root), any other path
    // begins with one '/'.
    static void RemotePathSanitize(char* out, const char* path);
    // The "entries" array of one listing reply appended to list; entries that cannot be used are
    // skipped (and traced), never failing the listing.
    static lprresult_t FileEntriesRead(LProcessInterface& p, const LJSONValueTemplate<char>& entries,
                                       LList<LCloudFile>& list);
    // JSON text as the service's argument header takes it: every byte from 0x80 up, as part of
    // its UTF-8 character, written as \uXXXX (UTF-16, surrogate pairs above U+FFFF); a byte that
    // is no part of a whole character becomes U+FFFD.
    static void HeaderArgumentASCII(LStringLongTemplate<char>& out, const char* json);

    // Each "https://" + the host setting (or its default) + path.
    static void GetAPIURL(LStringLongTemplate<char>& url, const char* path);
    static void GetContentURL(LStringLongTemplate<char>& url, const char* path);
    // The authorisation page's address with the state given.
    static void GetAuthorizeURL(LStringLongTemplate<char>& url, const char* state);

    lprresult_t UploadFileSmall(LProcessInterface& p, const char* sanitizedPath, const char* szLocalFilePath,
                                bool overwrite, const char* revision);
    lprresult_t UploadFileLarge(LProcessInterface& p, const char* sanitizedPath, const char* szLocalFilePath,
                                bool overwrite, const char* revision);

private:
    // The token, UTF-8, empty when the object holds none. Never traced.
    LStringLongTemplate<char> slAccessToken;
};

// One POST of the next partLength bytes of the open file (from its current position) to url, in
// LDROPBOX_PART_BLOCK_BYTES blocks, with the header lines given; status and reply out.
class LReadFileRef;
lprresult_t ProcessHTTPSPostFilePart(LProcessInterface& p, const char* url, const char* headerLines,
                                     LReadFileRef& file, uint64_t partLength, int& status,
                                     LStringLongTemplate<char>& reply, utimems_t sendTimeOutMs,
                                     utimems_t receiveTimeOutMs);
