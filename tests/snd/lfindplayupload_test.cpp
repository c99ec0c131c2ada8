// The browser's upload sequence: sign-in only when needed, one folder dialog and one upload a
// recording, alerts for failures, the main window told only when all went up; and once through
// to the stand-in Drive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lsettingsrecord.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/ldropbox.h"
#include "kitbase/net/lgoogleauth.h"
#include "kitbase/net/lgoogledrive.h"
#include "kitbase/snd/lfindplayupload.h"
#include "support/componentserver.h"
#include "support/fakedropbox.h"
#include "support/googlepeer.h"
#include "support/scratchfiles.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// A service whose answers the test sets; it writes down every call.
class ScriptedCloud : public LCloud {
public:
    // The result and the return value agree: a stored authorisation gives AUTHORIZED with
    // COMPLETE, otherwise NOTAUTHORIZED with FAILED. The second pair is what sends the upload
    // sequence on to AuthorizeApplication.
    lprresult_t TestAuthorizationStatus(LProcessInterface&, LCloudAuthResult& result, LCloudAuthScope) override
    {
        calls.push_back("test");
        result = stored ? LCLOUDAUTH_AUTHORIZED : LCLOUDAUTH_NOTAUTHORIZED;
        return stored ? LPROCESS_COMPLETE : LPROCESS_FAILED;
    }
    lprresult_t AuthorizeApplication(LProcessInterface&, LCloudAuthScope) override
    {
        calls.push_back("signin");
        return signIn;
    }
    void DeAuthorizeApplication() override {}
    lprresult_t UploadFile(LProcessInterface&, const char* remotePath, const char* local, char* link, bool overwrite,
                           char* revision) override
    {
        // A link or revision buffer and the overwrite flag show up as words in the line, so an
        // expected line ending in "overwrite" also proves that both buffers were passed as null.
        calls.push_back(std::string("upload ") + remotePath + " " + local + (link ? " link" : "") +
                        (overwrite ? " overwrite" : "") + (revision ? " revision" : ""));
        // Looked up by local path; a file without an entry uploads successfully, so a test names
        // only the one that should go wrong.
        auto it = uploads.find(local);
        return it == uploads.end() ? LPROCESS_COMPLETE : it->second;
    }
    lprresult_t DownloadFile(LProcessInterface&, const char*, const char*, uint32_t, const char*) override
    {
        return LPROCESS_FAILED;
    }
    lprresult_t Delete(LProcessInterface&, const char*, uint32_t) override { return LPROCESS_FAILED; }
    lprresult_t TestFileExists(LProcessInterface&, const char*) override { return LPROCESS_FAILED; }
    lprresult_t GetFileList(LProcessInterface&, const char*, LList<LCloudFile>&) override { return LPROCESS_FAILED; }

    bool stored = true;
    lprresult_t signIn = LPROCESS_COMPLETE;
    std::map<std::string, lprresult_t> uploads;
    std::vector<std::string> calls;
};

// Windows that answer as told and write down what they were asked.
class ScriptedSteps : public LFindPlayUploadSteps {
public:
    // Runs the job at once on the calling thread and passes its result back unchanged, so the
    // order of entries in `shown` is the real order of steps.
    lprresult_t RunWithProgress(const char* caption,
                                const std::function<lprresult_t(LProcessInterface&)>& job) override
    {
        shown.push_back(std::string("progress ") + caption);
        LProcessInterfaceVoid p;
        return job(p);
    }
    bool AskRemotePath(LCloud&, const char* caption, const char* const* types, const char* defaultName,
                       char* remotePath) override
    {
        std::string line = std::string("dialog ") + caption + " [" + defaultName + "]";
        // The list of types ends at a null pointer; without it this loop would run past the array.
        for (const char* const* t = types; *t; t++)
            line += std::string(" ") + *t;
        // Requires the caller to hand in an empty path each time: a path left from the previous
        // recording would add "dirty" and break the expected line.
        line += remotePath[0] ? " dirty" : "";
        shown.push_back(line);
        // Dialogs count from 1, so cancelDialog = 2 cancels the second and 0 none. The line is
        // recorded first, so a cancelled dialog still counts as shown.
        if (cancelDialog == ++dialogs)
            return false;
        tstrlcpy(remotePath, ("/Rec/" + std::string(defaultName)).c_str(), LSTR);
        return true;
    }
    void ShowError(const char* text, const char* caption) override
    {
        shown.push_back(std::string("alert ") + caption + ": " + text);
    }
    void BringToFront() override { shown.push_back("front"); }
    void PostUploaded() override { shown.push_back("7891"); }

    int cancelDialog = 0;
    int dialogs = 0;
    std::vector<std::string> shown;
};

// Two different extensions and none at all. The paths need not exist, because ScriptedCloud never
// opens a file.
const std::vector<std::string> kThree = {"/r/a.wav", "/r/b.mp3", "/r/c"};

TEST(FindPlayUpload, NothingSelectedDoesNothing)
{
    ScriptedCloud cloud;
    ScriptedSteps steps;
    // An empty selection returns false before even the authorisation is tested.
    EXPECT_FALSE(LFindPlayUploadToCloud(cloud, "Dropbox", {}, steps));
    EXPECT_THAT(cloud.calls, IsEmpty());
    EXPECT_THAT(steps.shown, IsEmpty());
}

TEST(FindPlayUpload, EveryRecordingGetsItsDialogAndUploadAndOnlyFullSuccessIsTold)
{
    ScriptedCloud cloud;
    ScriptedSteps steps;
    ASSERT_TRUE(LFindPlayUploadToCloud(cloud, "Dropbox", kThree, steps));
    // A stored authorisation that works: no sign-in.
    EXPECT_THAT(cloud.calls, ElementsAre("test", "upload /Rec/a.wav /r/a.wav overwrite",
                                         "upload /Rec/b.mp3 /r/b.mp3 overwrite", "upload /Rec/c /r/c overwrite"));
    // Each upload finishes before the next dialog opens. The file without an extension gets one
    // empty type, which is why its line ends in a space.
    EXPECT_THAT(steps.shown,
                ElementsAre("progress Autorizando con Dropbox", "front",
                            "dialog Dropbox: guardar archivo como [a.wav] .wav", "progress Cargando a Dropbox",
                            "dialog Dropbox: guardar archivo como [b.mp3] .mp3", "progress Cargando a Dropbox",
                            "dialog Dropbox: guardar archivo como [c] ", "progress Cargando a Dropbox", "7891"));
}

TEST(FindPlayUpload, FailuresCancelsAndSignInDecideWhatHappensNext)
{
    // One row for each way through the sequence; `calls` is compared in full, while dialogs,
    // alerts and the success message are compared by count.
    struct Case {
        const char* what;
        bool stored;
        lprresult_t signIn;
        lprresult_t secondUpload;
        int cancelDialog;
        bool result;
        std::vector<std::string> calls;
        int dialogs;
        int alerts;
        bool told;
    };
    const std::string a = "upload /Rec/a.wav /r/a.wav overwrite", b = "upload /Rec/b.mp3 /r/b.mp3 overwrite",
                      c = "upload /Rec/c /r/c overwrite";
    // A failed upload gives one alert but the remaining files still go up, whereas cancelling a
    // dialog or an upload ends the sequence at once without an alert. All of these return false. A
    // refused or failed sign-in stops before any dialog and also shows no alert. The 0 for signIn
    // in the first three rows is not read, since their authorisation is stored.
    const Case cases[] = {
        {"second fails", true, 0, LPROCESS_FAILED, 0, false, {"test", a, b, c}, 3, 1, false},
        {"second dialog cancelled", true, 0, 0, 2, false, {"test", a}, 2, 0, false},
        {"second upload cancelled", true, 0, LPROCESS_STOPPED, 0, false, {"test", a, b}, 2, 0, false},
        {"signed in", false, LPROCESS_COMPLETE, 0, 0, true, {"test", "signin", a, b, c}, 3, 0, true},
        {"sign-in refused", false, LPROCESS_STOPPED, 0, 0, false, {"test", "signin"}, 0, 0, false},
        {"sign-in failed", false, LPROCESS_FAILED, 0, 0, false, {"test", "signin"}, 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScriptedCloud cloud;
        cloud.stored = k.stored;
        cloud.signIn = k.signIn;
        cloud.uploads["/r/b.mp3"] = k.secondUpload;
        ScriptedSteps steps;
        steps.cancelDialog = k.cancelDialog;
        EXPECT_EQ(LFindPlayUploadToCloud(cloud, "Dropbox", kThree, steps), k.result);
        EXPECT_EQ(cloud.calls, k.calls);
        int dialogs = 0, alerts = 0, told = 0;
        for (const std::string& line : steps.shown) {
            dialogs += line.rfind("dialog ", 0) == 0;
            told += line == "7891";
            if (line.rfind("alert ", 0) == 0) {
                alerts++;
                EXPECT_EQ(line, "alert Error en la carga: La carga a Dropbox no completó correctamente.");
            }
        }
        EXPECT_EQ(dialogs, k.dialogs);
        EXPECT_EQ(alerts, k.alerts);
        EXPECT_EQ(told, k.told ? 1 : 0);
    }
}

TEST(FindPlayUpload, RecordingGoesUpToTheStandInDriveWithAStoredToken)
{
    ASSERT_TRUE(TestCertificates::Get().ok) << TestCertificates::Get().why;
    // There is no access token on the peer, only a refresh token, so the upload has to go through
    // a refresh. The Rec folder exists already under the id that the upload must name as its
    // parent.
    GooglePeer peer(R"({"access_tokens": [], "refresh_tokens": {"1//R": "https://{host}/auth/drive.file"}, "items": [
      {"id": "f-rec", "title": "Rec", "folder": true, "parent": "root"}]})");
    ASSERT_TRUE(peer.Listening()) << peer.Why();
    LCStringLong scope;
    LGoogleAuthScopeURL(LCLOUDAUTHSCOPE_APPFILES, scope);
    const char* section = LGOOGLEAUTH_CACHE_SECTION;
    // Clears the section first so that leftovers of another run cannot satisfy the authorisation;
    // the token and its scopes are then stored separately, the token through the password call.
    LUserSettingDeleteSection(section);
    LUserSettingSetPassword(section, "RefreshToken", "1//R");
    LSharedSettingsRecord(cf::kPreferencesCurrentUser, section).SetString("Scopes", scope.c_str());

    const std::string path = MakeScratchFolder("findplayupload") + "/take.wav";
    // 70007 bytes with distinct ends, so a lost start or tail changes the size and the hash.
    const std::string bytes = "RIFF" + std::string(70000, '\x5a') + "end";
    WriteWholeFile(path, bytes);
    ScriptedSteps steps;
    EXPECT_TRUE(LFindPlayUploadToCloud(LFINDPLAY_CLOUD_GOOGLEDRIVE, {path}, steps)) << peer.Log();
    EXPECT_EQ(steps.shown[0], "progress Autorizando con Google Drive");
    EXPECT_THAT(steps.shown.back(), "7891");
    // The stored authorisation served: the refresh, no browser sign-in.
    EXPECT_THAT(peer.Lines("grant "), ElementsAre("refresh ok"));
    // File name, parent folder id, size and hash stand at the end of the line: f-rec shows that
    // /Rec/ was resolved to the existing folder.
    EXPECT_THAT(peer.Lines("upload "),
                ElementsAre(testing::EndsWith(" take.wav f-rec " + std::to_string(bytes.size()) + " " + Sha256Hex(bytes))));
    LUserSettingDeleteSection(section);
}

TEST(FindPlayUpload, DropboxPlugsInWithItsStoredToken)
{
    ASSERT_TRUE(TestCertificates::Get().ok) << TestCertificates::Get().why;
    FakeDropbox service;
    ASSERT_TRUE(service.Listening()) << service.Why();
    service.SetControl(R"({"token": "sl.STORED"})");
    // The stored token equals the one the service is told to accept, so no sign-in is needed.
    LUserSettingSetPassword(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM, "sl.STORED");
    const std::string path = MakeScratchFolder("findplayupload") + "/take.mp3";
    const std::string bytes = "ID3" + std::string(50000, '\x33');
    WriteWholeFile(path, bytes);
    ScriptedSteps steps;
    EXPECT_TRUE(LFindPlayUploadToCloud(LFINDPLAY_CLOUD_DROPBOX, {path}, steps));
    EXPECT_THAT(steps.shown, ElementsAre("progress Autorizando con Dropbox", "front",
                                         "dialog Dropbox: guardar archivo como [take.mp3] .mp3",
                                         "progress Cargando a Dropbox", "7891"));
    EXPECT_THAT(service.Field("stored", "sha256"), ElementsAre(Sha256Hex(bytes)));
    EXPECT_THAT(service.Field("stored", "path"), ElementsAre("/Rec/take.mp3"));
    // Removes the token again, so it does not stay in the user settings for later tests.
    LUserSettingDeleteItem(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM);
}

TEST(FindPlayUpload, AnotherCloudTypeIsRefused)
{
    for (LFindPlayDlgCloudType type : {1, 2, 4, -1}) {
        ScriptedSteps steps;
        EXPECT_FALSE(LFindPlayUploadToCloud(type, {"/r/a.wav"}, steps)) << type;
        // Refused without a progress window, dialog or alert.
        EXPECT_THAT(steps.shown, IsEmpty());
    }
}

} // namespace
