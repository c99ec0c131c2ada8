#pragma once
// The one interface behind which every cloud storage service sits. Every operation is a long job:
// it takes the caller's job interface, blocks, reports status and progress, stops when asked and
// returns 0 complete, 1 stopped or 2 failed. The caller builds an implementation on its own stack
// (it loads any stored credentials), calls TestAuthorizationStatus, then AuthorizeApplication when
// that reports LCLOUDAUTH_NOTAUTHORIZED, then file operations, and destroys it. One thread uses an
// object at a time.
//
// Remote paths use '/' and begin at the service's root "/"; local paths are full paths. Texts are
// UTF-8.

#include <atomic>
#include <cstdint>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/ltypes.h"

// What TestAuthorizationStatus found.
typedef int32_t LCloudAuthResult;
// The stored credentials were accepted.
#define LCLOUDAUTH_AUTHORIZED 0
// The service answered with another error (a request that failed altogether leaves
// LCLOUDAUTH_AUTHORIZED, with the result 2).
#define LCLOUDAUTH_UNDECIDED 1
// No stored credentials, or the service refused them: the caller signs in.
#define LCLOUDAUTH_NOTAUTHORIZED 2

// The access asked for (Google Drive: the OAuth scope; Dropbox ignores it).
typedef int32_t LCloudAuthScope;
// Files the application created or opened.
#define LCLOUDAUTHSCOPE_APPFILES 0
#define LCLOUDAUTHSCOPE_READONLY 1
#define LCLOUDAUTHSCOPE_FULL 2

// One entry of a folder listing, owned by the caller's list.
class LCloudFile : public LListable {
public:
    LCloudFile(const char* name, const char* path, bool folder, int64_t size);

    // Folders before files; entries of the same kind by path in byte order.
    bool operator<(const LCloudFile& other) const;

    // The display name (the last path component) and the full remote path.
    char szName[LSTR];
    char szPath[LSTR];
    bool bFolder;
    // Bytes; 0 for a folder.
    int64_t nSize;
    // Unique within the process: windows find an entry again by it, never by a pointer.
    uint32_t uID;

    // The next id to give, from 1.
    static std::atomic<uint32_t> uNextID;
};

class LCloud {
public:
    LCloud();
    virtual ~LCloud() = 0;
    LCloud(const LCloud&) = delete;
    LCloud& operator=(const LCloud&) = delete;

    // Sets result to LCLOUDAUTH_AUTHORIZED first, then checks the stored credentials with one
    // cheap request: 0 when they work, 2 with LCLOUDAUTH_NOTAUTHORIZED when there are none (no
    // request made) or they are refused, 2 with the result left or LCLOUDAUTH_UNDECIDED for any
    // other failure, 1 when stopped.
    virtual lprresult_t TestAuthorizationStatus(LProcessInterface& p, LCloudAuthResult& result,
                                                LCloudAuthScope scope) = 0;
    // The interactive sign-in through the browser and the URL scheme; the new credentials are
    // stored and kept. 1 also when the user refused access; on 2 the user was told (SetError).
    virtual lprresult_t AuthorizeApplication(LProcessInterface& p, LCloudAuthScope scope) = 0;
    // Forgets the credentials, here and in the settings.
    virtual void DeAuthorizeApplication() = 0;
    // Stores the local file at remotePath. link (LSTR bytes, may be null) receives a web link
    // where the service gives one; overwrite replaces a file of that name; revision (may be null
    // or empty) names the revision to replace when overwrite is false.
    virtual lprresult_t UploadFile(LProcessInterface& p, const char* remotePath, const char* szLocalFilePath,
                                   char* link, bool overwrite, char* revision) = 0;
    // Writes the remote file (or the given revision of it) to the local path.
    virtual lprresult_t DownloadFile(LProcessInterface& p, const char* remotePath, const char* szLocalFilePath,
                                     uint32_t flags, const char* revision) = 0;
    virtual lprresult_t Delete(LProcessInterface& p, const char* remotePath, uint32_t flags) = 0;
    // 0 when the item exists; 2 when it does not or the test failed.
    virtual lprresult_t TestFileExists(LProcessInterface& p, const char* remotePath) = 0;
    // Empties the list, then adds the folder's direct entries in the implementation's order. On
    // failure the list may be partly filled.
    virtual lprresult_t GetFileList(LProcessInterface& p, const char* folderPath, LList<LCloudFile>& list) = 0;
};
