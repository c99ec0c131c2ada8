// The browser's upload of recordings: sign-in, then one folder dialog and one upload a recording.
#include "kitbase/snd/lfindplayupload.h"

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gui/lcloudexplorer.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lprogressdialog.h"
#include "kitbase/net/ldropbox.h"
#include "kitbase/net/lgoogledrive.h"

namespace {

// Sign-in under its own window: the stored authorisation first, the browser only when it is
// missing or refused.
lprresult_t Authorise(LCloud& cloud, const char* name, LFindPlayUploadSteps& steps)
{
    // Both strings hold the service's name only for display, and caption stays alive here until
    // RunWithProgress has returned with the job's result.
    LCStringLong caption;
    caption.sprintf("Autorizando con %s", name);
    return steps.RunWithProgress(caption.c_str(), [&](LProcessInterface& p) {
        p.SetStatusF(0, "Conectando a %s", name);
        // Starts as authorised, so the login below runs only when the test itself reports
        // LCLOUDAUTH_NOTAUTHORIZED. A test that fails in some other way hands its own result to
        // the caller.
        LCloudAuthResult status = LCLOUDAUTH_AUTHORIZED;
        lprresult_t result;
        {
            // The test takes the first half of the progress bar and the login the second. The
            // inner block ends this half before the other one can begin.
            LProcessInterfaceSubProcess test(p, 0, 0.5);
            result = cloud.TestAuthorizationStatus(test, status, LCLOUDAUTHSCOPE_APPFILES);
        }
        // A stop pressed during the test wins over the status. Without that check a user who had
        // just cancelled would still be sent to the login.
        if (status == LCLOUDAUTH_NOTAUTHORIZED && result != LPROCESS_STOPPED) {
            LProcessInterfaceSubProcess login(p, 0.5, 0.5);
            // Overwrites the test's result: once a login has been tried, only its outcome decides
            // the sign-in.
            result = cloud.AuthorizeApplication(login, LCLOUDAUTHSCOPE_APPFILES);
        }
        if (result == LPROCESS_COMPLETE) {
            p.SetStatusF(0, "Conectando a %s", name);
            p.SetStatus("Conectado correctamente", 1);
        }
        return result;
    });
}

// The file name of a full path, and its extension with the dot ("" when none).
void NameAndType(const std::string& path, std::string& fileName, std::string& type)
{
    // "/a.b/take.1.wav" gives "take.1.wav" and ".wav". The dot is looked for in the file name
    // alone, so one in a folder name never counts as an extension. A path without a slash is taken
    // whole.
    const size_t slash = path.find_last_of('/');
    fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = fileName.find_last_of('.');
    type = dot == std::string::npos ? "" : fileName.substr(dot);
}

// One job of a progress window.
struct ProgressJob {
    // Borrowed, not copied: the job belongs to the caller of RunWithProgress, which has to keep it
    // until the dialog returns.
    const std::function<lprresult_t(LProcessInterface&)>* job;
};

// Unwraps the ProgressJob that RunWithProgress gives to ProcessRunAsDialog and passes the job's
// result on unchanged, so stopped, failed and complete stay distinct for the caller.
LProcessResult Process(LProcessInterface& p, ProgressJob& data)
{
    return (*data.job)(p);
}

} // namespace

lprresult_t LFindPlayUploadWindows::RunWithProgress(const char* caption,
                                                    const std::function<lprresult_t(LProcessInterface&)>& job)
{
    ProgressJob data{&job};
    return ProcessRunAsDialog(hwndBrowser, caption, data);
}

// The dialog gets plain pointers to the caller's strings and to the buffer for the chosen path, so
// all of them must stay valid until Open returns. A false return means there is no path to use.
bool LFindPlayUploadWindows::AskRemotePath(LCloud& cloud, const char* caption, const char* const* types,
                                           const char* defaultName, char* remotePath)
{
    LCloudExplorerUpload dialog(cloud, caption, "/");
    dialog.ppszFileTypes = types;
    dialog.szRemotePathOut = remotePath;
    dialog.szDefaultName = defaultName;
    return dialog.Open(hwndBrowser, "CloudExplorer");
}

void LFindPlayUploadWindows::ShowError(const char* text, const char* caption)
{
    LAlert::DisplayOkError(hwndBrowser, text, caption);
}

void LFindPlayUploadWindows::BringToFront()
{
    LMacWindow::SetForegroundWindow(hwndBrowser);
}

// The message goes to the parent of the browser window, not to the browser itself, and carries no
// data in its two arguments.
void LFindPlayUploadWindows::PostUploaded()
{
    LCocoaWindow::PostInterWinMessage(LCocoaWindow::GetParentHandle(hwndBrowser), LFINDPLAY_MSG_UPLOADED, 0, 0);
}

// Picks the service and keeps its cloud object on the stack for the whole sign-in and upload. An
// unknown type is logged and gives false before any window opens.
bool LFindPlayUploadToCloud(LFindPlayDlgCloudType type, const std::vector<std::string>& paths,
                            LFindPlayUploadSteps& steps)
{
    LDebug::Log("LFindPlayUploadToCloud type ", type, false);
    if (type == LFINDPLAY_CLOUD_GOOGLEDRIVE) {
        LGoogleDrive cloud;
        return LFindPlayUploadToCloud(cloud, "Google Drive", paths, steps);
    }
    if (type == LFINDPLAY_CLOUD_DROPBOX) {
        LDropBox cloud;
        // Has to come before the sign-in, whose first step tests the stored authorisation.
        cloud.SetAccessTokenFromRegistry();
        return LFindPlayUploadToCloud(cloud, "Dropbox", paths, steps);
    }
    LDebug::Log("Invalid cloud type.", true);
    return false;
}

// True means that every recording was uploaded; an empty list gives false. If the second of three
// uploads fails, its error is shown, the third is still offered, and the result is false with no
// message posted.
bool LFindPlayUploadToCloud(LCloud& cloud, const char* name, const std::vector<std::string>& paths,
                            LFindPlayUploadSteps& steps)
{
    if (paths.empty())
        return false;
    const lprresult_t signedIn = Authorise(cloud, name, steps);
    if (signedIn == LPROCESS_STOPPED)
        return false;
    if (signedIn != LPROCESS_COMPLETE) {
        LDebug::Log("Cannot authorise with ", name, false);
        return false;
    }
    // The sign-in may have left a web browser in front, and the folder dialogs that follow belong
    // to our own window.
    steps.BringToFront();

    LCStringLong caption, uploading, failed;
    caption.sprintf("%s: guardar archivo como", name);
    uploading.sprintf("Cargando a %s", name);
    failed.sprintf("La carga a %s no completó correctamente.", name);
    bool all = true;
    for (const std::string& path : paths) {
        std::string fileName, type;
        NameAndType(path, fileName, type);
        // The list ends with a null pointer. It points into this round's type string, so it is
        // good only for the dialog of this recording.
        const char* types[] = {type.c_str(), nullptr};
        char remote[LSTR];
        remote[0] = 0;
        // Closing one folder dialog ends the whole run: later recordings are not offered, and
        // those already uploaded stay in the cloud.
        if (!steps.AskRemotePath(cloud, caption.c_str(), types, fileName.c_str(), remote)) {
            LDebug::Log("Save process was not completed.", false);
            return false;
        }
        const lprresult_t result = steps.RunWithProgress(uploading.c_str(), [&](LProcessInterface& p) {
            return cloud.UploadFile(p, remote, path.c_str(), nullptr, true, nullptr);
        });
        // A stop ends the run without an error box, whereas a failure below reports itself and
        // goes on with the next recording.
        if (result == LPROCESS_STOPPED)
            return false;
        if (result != LPROCESS_COMPLETE) {
            steps.ShowError(failed.c_str(), "Error en la carga");
            all = false;
        }
    }
    if (all)
        steps.PostUploaded();
    return all;
}
