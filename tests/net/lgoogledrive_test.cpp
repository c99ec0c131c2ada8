// Google Drive storage against the stand-in Drive (googlepeer.py, TLS on 127.0.0.1, two items a
// page): paths to folders by title, folder creation, files found, listed, downloaded and trashed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/gen/lclock.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lsettingsrecord.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lgoogleauth.h"
#include "kitbase/net/lgoogledrive.h"
#include "support/googlepeer.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Exercises LGoogleDrive's folder, file, listing, download and delete calls against a peer loaded
// with the JSON below, and judges them twice: by what each call returns and by what the peer
// logged. The fixture gives every test a fresh peer and writes a signed-in state straight into the
// settings section, so no sign-in takes place. Paths go in as text, the class turns them into ids
// through queries, and the log shows which queries, creations and trashings that took. Since the
// log grows for as long as the peer lives, tests compare counts taken before and after a call.
const char* const kSection = LGOOGLEAUTH_CACHE_SECTION;
// Longer than any fixed buffer of the program: it must reach the stand-in whole.
const std::string kToken = "ya29." + std::string(1195, 'T');

// Folders in the order the stand-in lists them (two a page: "Deep" is on the third), then files.
const char kWorld[] = R"({
  "page_size": 2,
  "access_tokens": ["ya29.TOKEN"],
  "items": [
    {"id": "f-kel1", "title": "Kelvaro", "folder": true, "parent": "root"},
    {"id": "f-kel2", "title": "Kelvaro", "folder": true, "parent": "root"},
    {"id": "f-ab", "title": "a/b", "folder": true, "parent": "root"},
    {"id": "f-sub", "title": "Sub", "folder": true, "parent": "f-kel1"},
    {"id": "f-gone", "title": "Gone", "folder": true, "parent": "root", "trashed": true},
    {"id": "f-deep", "title": "Deep", "folder": true, "parent": "root"},
    {"id": "file-x", "title": "x.wav", "parent": "f-kel1", "size": "123", "content": "RIFF-x", "revision": "rev-x"},
    {"id": "file-nosize", "title": "nosize.wav", "parent": "f-kel1"},
    {"id": "file-quote", "title": "it's \\ q.wav", "parent": "f-kel1", "size": "5"},
    {"id": "file-big", "title": "big.wav", "parent": "f-kel1", "size": "5368709120"},
    {"id": "file-other", "title": "other.wav", "parent": "f-kel2", "size": "1"},
    {"id": "file-ab", "title": "inab.wav", "parent": "f-ab", "size": "2"}
  ]
})";

// Puts the long token where the JSON holds the ten characters "ya29.TOKEN". The placeholder must
// stay in kWorld exactly once and at that length: if find() missed it, replace() would throw
// out_of_range.
std::string World()
{
    std::string world = kWorld;
    world.replace(world.find("ya29.TOKEN"), 10, kToken);
    return world;
}

// Flattens a listing to one string a node, in list order, so that one matcher checks order and
// fields together. A file of 123 bytes reads "file x.wav /Kelvaro/x.wav 123".
std::vector<std::string> Entries(const LList<LCloudFile>& list)
{
    std::vector<std::string> entries;
    for (LCloudFile* f = list.pHead; f; f = LList<LCloudFile>::NextOf(f))
        entries.push_back(std::string(f->bFolder ? "folder " : "file ") + f->szName + " " + f->szPath + " " +
                          std::to_string(f->nSize));
    return entries;
}

class GoogleDrive : public ::testing::Test {
protected:
    // A fatal failure in here keeps the test body from running, so tests use peer without checking
    // it again.
    void SetUp() override
    {
        ASSERT_TRUE(TestCertificates::Get().ok) << TestCertificates::Get().why;
        peer = std::make_unique<GooglePeer>(World());
        ASSERT_TRUE(peer->Listening()) << peer->Why();
        LCStringLong scope;
        LGoogleAuthScopeURL(LCLOUDAUTHSCOPE_APPFILES, scope);
        // Cleared first, so that values left by an earlier run cannot mix with the ones written
        // next.
        LUserSettingDeleteSection(kSection);
        LUserSettingSetPassword(kSection, "AccessToken", kToken.c_str());
        // An hour ahead of the wall clock in seconds, so the access token counts as current and no
        // refresh comes before the first Drive request.
        LUserSettingSetString(kSection, "AccessTokenExpires", std::to_string(LClockWallTime().tv_sec + 3600).c_str());
        LUserSettingSetPassword(kSection, "RefreshToken", "1//R");
        LSharedSettingsRecord(cf::kPreferencesCurrentUser, kSection).SetString("Scopes", scope.c_str());
    }
    // The settings outlive the fixture object, so the tokens must be removed here or the next user
    // of the section would find itself signed in.
    void TearDown() override { LUserSettingDeleteSection(kSection); }

    // Counts the log lines that begin with the prefix since the peer started. To see what one call
    // caused, take the count before it and compare.
    size_t Count(const std::string& prefix) const { return peer->Lines(prefix).size(); }

    std::unique_ptr<GooglePeer> peer;
};

TEST_F(GoogleDrive, FolderPathsResolveByTitleAndFirstParentOverEveryPage)
{
    struct Case {
        const char* path;
        lprresult_t result;
        const char* id;
    };
    // A slash inside a title is matched as an underscore, so "a/b" answers to "/a_b", while "/a/b"
    // looks for a folder "a" and fails. A trailing slash changes nothing. An empty part ends the
    // path: "/Kelvaro//Sub" stops at Kelvaro. "Gone" is in the trash, and "Sub" lies under
    // Kelvaro, not at the top.
    const Case cases[] = {
        // Of two folders of one title the first listed wins.
        {"/Kelvaro", LPROCESS_COMPLETE, "f-kel1"},
        {"Kelvaro", LPROCESS_COMPLETE, "f-kel1"},
        {"/a_b", LPROCESS_COMPLETE, "f-ab"},
        {"/a/b", LPROCESS_FAILED, ""},
        {"/Kelvaro/Sub", LPROCESS_COMPLETE, "f-sub"},
        {"/Kelvaro/Sub/", LPROCESS_COMPLETE, "f-sub"},
        {"/Kelvaro//Sub", LPROCESS_COMPLETE, "f-kel1"},
        // Listed on the third page only.
        {"/Deep", LPROCESS_COMPLETE, "f-deep"},
        {"/Gone", LPROCESS_FAILED, ""},
        {"/Sub", LPROCESS_FAILED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The peer serves all the cases, so the queries of earlier ones have to be left out. Five
        // folders are not trashed; at two a page they take three requests (2 + 2 + 1), hence the 3
        // added below.
        const size_t queries = Count("query mimeType=");
        LProcessInterfaceVoid p;
        // Filled beforehand to prove that a failed lookup empties the id instead of leaving the
        // old text.
        char id[LSTR] = "stale";
        TraceCapture trace;
        EXPECT_EQ(LGoogleDrive::GetFolderID(p, c.path, id, false), c.result) << peer->Log();
        EXPECT_STREQ(id, c.id);
        // One query of all folders, read to its third page.
        EXPECT_EQ(Count("query mimeType='application/vnd.google-apps.folder' and trashed=false"), queries + 3);
        if (c.result == LPROCESS_FAILED) {
            EXPECT_TRUE(trace.Contains("Remote folder not found"));
        }
        // The token is mostly a run of T, so finding no "TTTT" shows that not even a part of it
        // reached the trace.
        EXPECT_EQ(trace.Text().find("TTTT"), std::string::npos);
    }

    // The top folder needs no request, whatever the token's state.
    LUserSettingSetString(kSection, "AccessTokenExpires", "0");
    const size_t requests = Count("request ");
    // The empty path and the single slash both give the fixed id "root", even with folder creation
    // off.
    for (const char* top : {"", "/"}) {
        LProcessInterfaceVoid p;
        char id[LSTR] = "stale";
        EXPECT_EQ(LGoogleDrive::GetFolderID(p, top, id, false), LPROCESS_COMPLETE);
        EXPECT_STREQ(id, "root");
    }
    EXPECT_EQ(Count("request "), requests);
}

// Follows the ids through creation: each new folder must be made under the id the peer returned
// for the one before it.
TEST_F(GoogleDrive, MissingFoldersAreCreatedOnFirstUseAndFoundNextTime)
{
    LProcessInterfaceVoid p;
    char id[LSTR];
    ASSERT_EQ(LGoogleDrive::GetFolderID(p, "/A/B", id, true), LPROCESS_COMPLETE) << peer->Log();
    const std::vector<std::string> created = peer->Lines("create ");
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0], "A root");
    EXPECT_THAT(created[1], testing::StartsWith("B folder-"));
    // The peer numbers what it creates. created[1] is "B folder-N", where N is A's number and
    // starts after nine characters; B was made next, so its id must be folder-N+1.
    EXPECT_EQ(std::string("B ") + id, "B folder-" + std::to_string(atoi(created[1].c_str() + 9) + 1))
        << "B's own id follows A's";

    // Creation is still allowed here, so an equal id shows that existing folders are looked up
    // before anything is made.
    char again[LSTR];
    ASSERT_EQ(LGoogleDrive::GetFolderID(p, "/A/B/", again, true), LPROCESS_COMPLETE);
    EXPECT_STREQ(again, id);
    // Below an existing folder only the missing one is made; a title with quotes goes as JSON.
    ASSERT_EQ(LGoogleDrive::GetFolderID(p, "/Kelvaro/It's \"new\"", id, true), LPROCESS_COMPLETE);
    ASSERT_EQ(LGoogleDrive::GetFolderID(p, "/Kelvaro/It's \"new\"", again, false), LPROCESS_COMPLETE);
    EXPECT_STREQ(again, id);
    // The complete log of creations, in order. Three entries for all the calls above mean that no
    // repeated path made a second folder of the same title.
    EXPECT_THAT(peer->Lines("create "), ElementsAre("A root", created[1], "It's \"new\" f-kel1"));
}

TEST_F(GoogleDrive, FilesAreFoundInTheirFolderByTitleNeverFolders)
{
    struct Case {
        const char* path;
        lprresult_t result;
    };
    // A folder is not accepted as a file, so "/Kelvaro/Sub" fails. In the last path, a quote
    // passed on unescaped would end the title, and the rest would become a condition that other
    // files meet; the lookup must fail as for any unknown title.
    const Case cases[] = {
        {"/Kelvaro/x.wav", LPROCESS_COMPLETE},
        // A quote and a backslash of the title stay inside the query's quotes.
        {"/Kelvaro/it's \\ q.wav", LPROCESS_COMPLETE},
        {"/a_b/inab.wav", LPROCESS_COMPLETE},
        {"/Kelvaro/Sub", LPROCESS_FAILED},
        // In the second folder of that title, which the path never reaches.
        {"/Kelvaro/other.wav", LPROCESS_FAILED},
        {"/Kelvaro/missing.wav", LPROCESS_FAILED},
        {"/Nope/x.wav", LPROCESS_FAILED},
        {"/x' or title!='", LPROCESS_FAILED},
    };
    LGoogleDrive drive;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CapturingProcessInterface p;
        EXPECT_EQ(drive.TestFileExists(p, c.path), c.result) << peer->Log();
        // Fatal, because the next line indexes the first entry. The status line is expected for
        // failed lookups too, as it is reported before the outcome is known.
        ASSERT_FALSE(p.statusLines.empty());
        EXPECT_EQ(p.statusLines[0].text, "Buscando archivo en Google Drive");
    }
    EXPECT_THAT(peer->Lines("badquery "), IsEmpty());
    // Lines() drops the prefix, so what remains starts at the title's opening quote. Inside it the
    // quote gains a backslash and the backslash is doubled.
    EXPECT_THAT(peer->Lines("query 'f-kel1' in parents and title="),
                testing::Contains("'it\\'s \\\\ q.wav' and mimeType!='application/vnd.google-apps.folder' and "
                                  "trashed=false"));

    LProcessInterfaceVoid p;
    char id[LSTR], revision[LSTR];
    // One lookup yields both the id and the revision; the download test below shows the revision
    // in use.
    ASSERT_EQ(LGoogleDrive::GetFileID(p, "/Kelvaro/x.wav", id, revision), LPROCESS_COMPLETE);
    EXPECT_STREQ(id, "file-x");
    EXPECT_STREQ(revision, "rev-x");

    // A Windows path is reported and still looked up as it stands.
    TraceCapture trace;
    EXPECT_EQ(drive.TestFileExists(p, "\\Kelvaro\\x.wav"), LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("Remote Path is not in Unix format. Change separator from '\\' to '/'"));
}

TEST_F(GoogleDrive, AListingEmptiesTheListAndPutsFoldersFirst)
{
    LGoogleDrive drive;
    LProcessInterfaceVoid p;
    LList<LCloudFile> list;
    // An entry that belongs to no folder of the peer: a listing that only appended would still
    // show it.
    list.AddBottom(new LCloudFile("stale.wav", "/Elsewhere/stale.wav", false, 9));
    ASSERT_EQ(drive.GetFileList(p, "/Kelvaro", list), LPROCESS_COMPLETE) << peer->Log();
    // The peer lists x, nosize, the quoted title and big in that order, so this order comes from
    // sorting by title. A file without a size counts as 0, and 5368709120 does not fit in 32 bits.
    EXPECT_THAT(Entries(list), ElementsAre("folder Sub /Kelvaro/Sub 0", "file big.wav /Kelvaro/big.wav 5368709120",
                                           "file it's \\ q.wav /Kelvaro/it's \\ q.wav 5",
                                           "file nosize.wav /Kelvaro/nosize.wav 0", "file x.wav /Kelvaro/x.wav 123"));

    ASSERT_EQ(drive.GetFileList(p, "/", list), LPROCESS_COMPLETE);
    // Capitals sort before small letters, so "a_b" comes last. Both Kelvaro folders are listed
    // although a path reaches just the first, and "a/b" appears in the form that paths accept.
    EXPECT_THAT(Entries(list), ElementsAre("folder Deep /Deep 0", "folder Kelvaro /Kelvaro 0", "folder Kelvaro /Kelvaro 0",
                                           "folder a_b /a_b 0"));
    // The trailing slash must not be doubled in the entries' paths.
    ASSERT_EQ(drive.GetFileList(p, "/a_b/", list), LPROCESS_COMPLETE);
    EXPECT_THAT(Entries(list), ElementsAre("file inab.wav /a_b/inab.wav 2"));
    // An empty folder is a success, unlike a missing one, and the entry from the previous listing
    // is gone.
    ASSERT_EQ(drive.GetFileList(p, "/Deep", list), LPROCESS_COMPLETE);
    EXPECT_THAT(Entries(list), IsEmpty());

    TraceCapture trace;
    EXPECT_EQ(drive.GetFileList(p, "/Nope", list), LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("Remote folder not found"));
    EXPECT_TRUE(trace.Contains("GetFolderID() failed"));
}

TEST_F(GoogleDrive, AFileIsDownloadedAndMovedToTheTrash)
{
    LGoogleDrive drive;
    CapturingProcessInterface p;
    const std::string local = MakeScratchFolder("drive") + "/x.wav";
    ASSERT_EQ(drive.DownloadFile(p, "/Kelvaro/x.wav", local.c_str(), 0, nullptr), LPROCESS_COMPLETE) << peer->Log();
    EXPECT_EQ(ReadWholeFile(local), "RIFF-x");
    // The revision found by the lookup travels with the download request.
    EXPECT_THAT(peer->Lines("request GET /drive/v2/files/"),
                testing::Contains("file-x?revisionID=rev-x&alt=media"));

    ASSERT_EQ(drive.Delete(p, "/Kelvaro/x.wav", 0), LPROCESS_COMPLETE) << peer->Log();
    EXPECT_THAT(peer->Lines("trash "), ElementsAre("file-x"));
    // The file queries ask for trashed=false, so a trashed file can no longer be found by its
    // path.
    EXPECT_EQ(drive.TestFileExists(p, "/Kelvaro/x.wav"), LPROCESS_FAILED);
    // Nothing to trash: no trash request.
    EXPECT_EQ(drive.Delete(p, "/Kelvaro/missing.wav", 0), LPROCESS_FAILED);
    EXPECT_THAT(peer->Lines("trash "), ElementsAre("file-x"));

    // Signed out: no request to Drive.
    LUserSettingDeleteSection(kSection);
    // nosize.wav exists and would be found when signed in, so the failure below comes from the
    // missing tokens alone.
    const size_t requests = Count("request ");
    EXPECT_EQ(drive.TestFileExists(p, "/Kelvaro/nosize.wav"), LPROCESS_FAILED);
    EXPECT_EQ(Count("request "), requests);
}

// Keeps the fractions in the order reported, so a test can check single values, the last one and
// the range.
class ProgressRecorder : public LProcessInterfaceVoid {
public:
    void SetProgress(double fraction) override { progress.push_back(fraction); }
    // Compares with a tolerance of 1e-9, because the fractions are products of shares and need not
    // match a literal to the last bit.
    bool Reported(double value) const
    {
        for (double p : progress)
            if (p > value - 1e-9 && p < value + 1e-9)
                return true;
        return false;
    }
    std::vector<double> progress;
};

TEST_F(GoogleDrive, EachStepReportsIntoItsShareOfTheBar)
{
    LGoogleDrive drive;
    {
        ProgressRecorder p;
        LList<LCloudFile> list;
        ASSERT_EQ(drive.GetFileList(p, "/Kelvaro", list), LPROCESS_COMPLETE);
        // The folder's query read (0.02 + 0.08 x 0.9), the folder found (0.1), the listing read (1).
        EXPECT_TRUE(p.Reported(0.092)) << testing::PrintToString(p.progress);
        EXPECT_TRUE(p.Reported(0.1)) << testing::PrintToString(p.progress);
        ASSERT_FALSE(p.progress.empty());
        EXPECT_DOUBLE_EQ(p.progress.back(), 1.0);
        // Nothing may fall below the opening 0.02 or pass the end of the bar.
        for (double v : p.progress)
            EXPECT_TRUE(v >= 0.02 && v <= 1.0) << v;
    }
    {
        ProgressRecorder p;
        ASSERT_EQ(drive.TestFileExists(p, "/Kelvaro/x.wav"), LPROCESS_COMPLETE);
        // The folder found: 0.02 + 0.98 x 0.45; the file query ends within its share.
        EXPECT_TRUE(p.Reported(0.02 + 0.98 * 0.45)) << testing::PrintToString(p.progress);
        // The upper bound is 0.02 + 0.98 x 0.9 = 0.902: the folder step ends at 0.461 and the file
        // query may use what lies between. The 1e-9 absorbs rounding.
        for (double v : p.progress)
            EXPECT_TRUE(v >= 0.02 && v <= 0.02 + 0.98 * 0.9 + 1e-9) << v;
    }
}

} // namespace
