#pragma once
// Google Drive behind the cloud interface, over version 2 of Drive's programming interface. Drive
// knows items by identifiers; remote paths ("/"-separated, from the top folder "root") are mapped
// onto its folders by title and first parent, a "/" inside a title read as "_". Every listing is
// read to its last page. Names and identifiers put into a query are escaped ('\' and '\'') before
// the query is encoded. The object holds no state: each operation reads the access token from the
// sign-in's cache (lgoogleauth.h) and refreshes it first when it is close to its expiry.

#include "kitbase/gen/llist.h"
#include "kitbase/gen/lstringshort.h"
#include "kitbase/net/lcloud.h"

// Drive's folder type.
#define LGOOGLEDRIVE_FOLDER_MIME "application/vnd.google-apps.folder"

// One folder of the all-folders query.
class LGoogleDriveResource : public LListable {
public:
    LGoogleDriveResource(const char* title, const char* parentID, const char* id);

    LStringShortTemplate<char> sTitle;
    LStringShortTemplate<char> sParentID;
    LStringShortTemplate<char> sID;
};

// The content type of an upload's file part by the local path's extension (any letter case).
const char* LGoogleDriveUploadContentType(const char* localPath);

class LGoogleDrive : public LCloud {
public:
    LGoogleDrive() {}
    ~LGoogleDrive() override {}

    // Refreshes the access token (always) for the scope: 0, or 2 with result
    // LCLOUDAUTH_NOTAUTHORIZED (the cache stays as it is), 1 when stopped.
    lprresult_t TestAuthorizationStatus(LProcessInterface& p, LCloudAuthResult& result,
                                        LCloudAuthScope scope) override;
    // The status test, then the browser sign-in when it says not authorised.
    lprresult_t AuthorizeApplication(LProcessInterface& p, LCloudAuthScope scope) override;
    // Forgets the whole cache; nothing is sent.
    void DeAuthorizeApplication() override;
    // Creates the missing folders of the path, then sends the file in one multipart request over
    // its own connection, streamed from disk in 32 KiB pieces; every call creates a new Drive file
    // (overwrite and revision are ignored). link (LSTR, may be null) gets the reply's
    // "alternateLink", which must then be there; without it any whole 2xx reply is success. A
    // missing local file gives 2 before anything is sent.
    lprresult_t UploadFile(LProcessInterface& p, const char* remotePath, const char* szLocalFilePath, char* link,
                           bool overwrite, char* revision) override;
    // The head revision of the file into the local path.
    lprresult_t DownloadFile(LProcessInterface& p, const char* remotePath, const char* szLocalFilePath,
                             uint32_t flags, const char* revision) override;
    // Moves the file to Drive's trash.
    lprresult_t Delete(LProcessInterface& p, const char* remotePath, uint32_t flags) override;
    // 0 when a file (never a folder) of that path exists.
    lprresult_t TestFileExists(LProcessInterface& p, const char* remotePath) override;
    // Empties the list, then adds the folder's entries: folders first, then by path.
    lprresult_t GetFileList(LProcessInterface& p, const char* folderPath, LList<LCloudFile>& list) override;

    // 0 when the access token has at least LGOOGLEAUTH_REFRESH_AHEAD_SECONDS left or was
    // refreshed; 1 stopped; 2 failed. The cache is deleted only when it can no longer serve (the
    // provider refused the refresh token, or the scopes are missing); an outage keeps it.
    lprresult_t AccessTokenRefreshIfExpired(LProcessInterface& p, LCloudAuthScope scope) const;

    // szID (LSTR) = the identifier of the folder at the path ("root" for "" and "/", with no
    // request); missing folders are created when create is true.
    static lprresult_t GetFolderID(LProcessInterface& p, const char* szPath, char* szID, bool create);
    // szID and szRevision (LSTR) = the file's identifier and head revision; both empty unless 0.
    static lprresult_t GetFileID(LProcessInterface& p, const char* szPath, char* szID, char* szRevision);
};
