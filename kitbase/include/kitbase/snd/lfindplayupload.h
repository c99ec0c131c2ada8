#pragma once
// The recordings browser's upload to a cloud service: the stored authorisation is tested (and the
// browser sign-in run only when there is none or it is refused), then for each recording the
// person picks folder and name and the file goes up under a progress window. A failed upload is
// told and the next recording tried; a cancelled dialog or upload ends the whole command, what
// went up staying up. The windows are the caller's (LFindPlayUploadSteps), so the sequence is the
// same whatever shows it. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/net/lcloud.h"

// The inter-window message the main window gets when every recording went up (both parameters 0).
#define LFINDPLAY_MSG_UPLOADED 7891

// The services the browser offers.
typedef int LFindPlayDlgCloudType;
#define LFINDPLAY_CLOUD_DROPBOX 0
#define LFINDPLAY_CLOUD_GOOGLEDRIVE 3

class LFindPlayUploadSteps {
public:
    // Runs the job under a modal progress window with the caption; the job's result.
    virtual lprresult_t RunWithProgress(const char* caption,
                                        const std::function<lprresult_t(LProcessInterface&)>& job) = 0;
    // The cloud folder browser as a save-as dialog (start path "/"): remotePath (LSTR, empty on
    // entry) receives the chosen remote path. False when the person cancelled.
    virtual bool AskRemotePath(LCloud& cloud, const char* caption, const char* const* types,
                               const char* defaultName, char* remotePath) = 0;
    // An error alert.
    virtual void ShowError(const char* text, const char* caption) = 0;
    // The browser window to the front (the web browser of a sign-in may have taken the focus).
    virtual void BringToFront() = 0;
    // Posts LFINDPLAY_MSG_UPLOADED to the main window.
    virtual void PostUploaded() = 0;

protected:
    ~LFindPlayUploadSteps() = default;
};

// Uploads the recordings (full paths, in the list's order) to the service named name. True when
// every one went up; false also for none, a sign-in that failed or was cancelled, and a cancelled
// dialog or upload.
bool LFindPlayUploadToCloud(LCloud& cloud, const char* name, const std::vector<std::string>& paths,
                            LFindPlayUploadSteps& steps);

// The browser's windows for the sequence: progress windows and alerts over the browser, the cloud
// folder browser for each recording (its size kept as "CloudExplorer"), and the message to the
// browser's parent, the main window.
class LFindPlayUploadWindows : public LFindPlayUploadSteps {
public:
    explicit LFindPlayUploadWindows(LWindowHandle browser) : hwndBrowser(browser) {}
    virtual ~LFindPlayUploadWindows() = default;

    lprresult_t RunWithProgress(const char* caption,
                                const std::function<lprresult_t(LProcessInterface&)>& job) override;
    bool AskRemotePath(LCloud& cloud, const char* caption, const char* const* types, const char* defaultName,
                       char* remotePath) override;
    void ShowError(const char* text, const char* caption) override;
    void BringToFront() override;
    void PostUploaded() override;

    LWindowHandle hwndBrowser;
};

// The service of the type built on the stack for this one sequence: LFINDPLAY_CLOUD_DROPBOX
// ("Dropbox", its stored token loaded) or LFINDPLAY_CLOUD_GOOGLEDRIVE ("Google Drive"); any other
// type is traced as invalid and gives false.
bool LFindPlayUploadToCloud(LFindPlayDlgCloudType type, const std::vector<std::string>& paths,
                            LFindPlayUploadSteps& steps);
