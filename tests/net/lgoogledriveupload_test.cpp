// Google Drive's multipart upload against the stand-in Drive (googlepeer.py, TLS on 127.0.0.1),
// which parses the body against its Content-Length and stores what it found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kitbase/gen/lclock.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lsettingsrecord.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lgoogleauth.h"
#include "kitbase/net/lgoogledrive.h"
#include "support/componentserver.h"
#include "support/googlepeer.h"
#include "support/randombytes.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// Sends scratch files through LGoogleDrive::UploadFile and compares the peer's record of each
// request with what was on disk. A test first calls Start, which picks how the peer answers,
// stores a signed-in state and makes the scratch folder; peer and folder are not usable before
// that. UploadJob stands in for the caller's job: it collects the status lines and can ask the
// upload to stop. The peer logs id, title, parent, size and hash for a stored file, and metadata,
// content type and declared length on lines of their own.
const char* const kSection = LGOOGLEAUTH_CACHE_SECTION;
// Only its length, 37, enters the checks, as part of the expected Content-Length. It has to be as
// long as the boundary the uploader sends.
const char kBoundary[] = "VzjdxnJajhypEvxbsYvjttibuYMWKPU997099";

// Both arguments are pasted into the JSON as they are, so they must hold no quote or backslash.
// The default token is the one Start stores, so it is accepted.
std::string World(const std::string& upload, const std::string& token = "ya29.UP")
{
    return R"({"access_tokens": [")" + token + R"("], "upload": ")" + upload + R"(", "items": [
      {"id": "f-kel", "title": "Kelvaro", "folder": true, "parent": "root"}]})";
}

// A job that keeps its level-1 status lines and asks to stop once told to.
class UploadJob : public CapturingProcessInterface {
public:
    // Lines of other levels are left out, so the result holds the opening line followed by one
    // line for each piece sent.
    std::vector<std::string> Level1() const
    {
        std::vector<std::string> out;
        for (const StatusLine& line : statusLines)
            if (line.level == 1)
                out.push_back(line.text);
        return out;
    }
    // The opening line is counted too, hence the "more than": with stopAfterPieces at 2 the answer
    // turns true at the third line. With 0 it is true as soon as the request is announced.
    bool IsToStop() override
    {
        return stopAfterPieces >= 0 && Level1().size() > (size_t)stopAfterPieces;
    }
    // Asks to stop once this many pieces went out (after "Enviando solicitud..."); -1 never.
    int stopAfterPieces = -1;
};

class GoogleDriveUpload : public ::testing::Test {
protected:
    // The settings always get "ya29.UP"; accepted changes only what the peer takes. Passing
    // another token therefore makes the peer refuse a sign-in that looks valid on this side. A
    // second call replaces the peer, and its log starts empty.
    void Start(const std::string& upload, const std::string& accepted = "ya29.UP")
    {
        ASSERT_TRUE(TestCertificates::Get().ok) << TestCertificates::Get().why;
        peer = std::make_unique<GooglePeer>(World(upload, accepted));
        ASSERT_TRUE(peer->Listening()) << peer->Why();
        LCStringLong scope;
        LGoogleAuthScopeURL(LCLOUDAUTHSCOPE_APPFILES, scope);
        LUserSettingDeleteSection(kSection);
        LUserSettingSetPassword(kSection, "AccessToken", "ya29.UP");
        // Still valid for an hour, so no refresh precedes the upload unless a test overwrites this
        // value.
        LUserSettingSetString(kSection, "AccessTokenExpires", std::to_string(LClockWallTime().tv_sec + 3600).c_str());
        LUserSettingSetPassword(kSection, "RefreshToken", "1//R");
        LSharedSettingsRecord(cf::kPreferencesCurrentUser, kSection).SetString("Scopes", scope.c_str());
        folder = MakeScratchFolder("driveupload");
    }
    // Removes the tokens from the settings, which would otherwise last beyond the test.
    void TearDown() override { LUserSettingDeleteSection(kSection); }

    // Writes the bytes under the current scratch folder and returns the full path, so Start must
    // have run.
    std::string Local(const std::string& name, const std::string& bytes)
    {
        const std::string path = folder + "/" + name;
        WriteWholeFile(path, bytes);
        return path;
    }

    std::unique_ptr<GooglePeer> peer;
    std::string folder;
};

TEST_F(GoogleDriveUpload, BodyIsFramedAroundTheStreamedFileWithProgressBySize)
{
    Start("length");
    struct Case {
        size_t size;
        std::vector<std::string> progress;
    };
    // Pieces are 32768 bytes. Up to 65536 bytes the lines carry no amounts; one byte more and they
    // do. Amounts are whole KB rounded down: 65537 bytes go out as 32768 + 32768 + 1 and total 64
    // KB, so the last line repeats "64 de 64". Likewise 98309 bytes end with a 5-byte piece at "96
    // de 96". An empty file sends no piece at all.
    const Case cases[] = {
        {0, {"Enviando solicitud..."}},
        {65536, {"Enviando solicitud...", "Cargando archivo...", "Cargando archivo..."}},
        {65537,
         {"Enviando solicitud...", "Cargando archivo... [32 de 64 KB]", "Cargando archivo... [64 de 64 KB]",
          "Cargando archivo... [64 de 64 KB]"}},
        {3 * 32768 + 5,
         {"Enviando solicitud...", "Cargando archivo... [32 de 96 KB]", "Cargando archivo... [64 de 96 KB]",
          "Cargando archivo... [96 de 96 KB]", "Cargando archivo... [96 de 96 KB]"}},
    };
    // The fixed seed gives the same sequence on each run, so a failing size can be repeated.
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string bytes = RandomBytes<std::string>(rng, c.size);
        // Quotes and a backslash in the name test both opening the local file and escaping the
        // title.
        const std::string path = Local("take \"" + std::to_string(c.size) + "\"\\.wav", bytes);
        const std::string title = "take \"" + std::to_string(c.size) + "\"\\.wav";
        // One peer serves all four sizes, so the new upload is recognised by the log growing by
        // one.
        const size_t before = peer->Lines("upload ").size();
        UploadJob job;
        char link[LSTR] = "stale";
        LGoogleDrive drive;
        ASSERT_EQ(drive.UploadFile(job, ("/Kelvaro/" + title).c_str(), path.c_str(), link, false, nullptr),
                  LPROCESS_COMPLETE)
            << peer->Log();
        EXPECT_EQ(job.Level1(), c.progress);
        const std::vector<std::string> uploads = peer->Lines("upload ");
        ASSERT_EQ(uploads.size(), before + 1);
        // The peer chooses the id, so it is read from the first word of the log line and then
        // expected again in the link.
        const std::string id = uploads.back().substr(0, uploads.back().find(' '));
        // The hash proves that the content arrived whole and in order, which the size alone would
        // not.
        EXPECT_EQ(uploads.back(),
                  id + " " + title + " f-kel " + std::to_string(c.size) + " " + Sha256Hex(bytes));
        EXPECT_EQ(std::string(link), "https://drive.example/file/d/" + id + "/view");
        // The metadata without blanks, its strings escaped; the declared length is the whole body.
        const std::string meta = R"({"title":"take \")" + std::to_string(c.size) +
                                 R"(\"\\.wav","parents":[{"id":"f-kel"}]})";
        EXPECT_EQ(peer->Lines("uploadmeta ").back(), meta);
        EXPECT_EQ(peer->Lines("uploadtype ").back(), "application/octet-stream");
        // Adds up all that precedes the file's bytes: boundary line, JSON header, metadata, second
        // boundary line and file header, with their line ends. That is 177 bytes plus the
        // metadata.
        const size_t prefix = 2 + strlen(kBoundary) + 2 + strlen("Content-Type: application/json; charset=UTF-8") +
                              4 + meta.size() + 4 + 2 + strlen(kBoundary) + 2 +
                              strlen("Content-Type: application/octet-stream") + 4;
        // The closing boundary takes 37 + 6 = 43 bytes. For the empty file the metadata is 55
        // bytes long, so the declared length is 177 + 55 + 0 + 43 = 275.
        const size_t suffix = strlen(kBoundary) + 6;
        EXPECT_EQ(peer->Lines("uploadhead ").back(), std::to_string(prefix + c.size + suffix) + " close");
    }
}

TEST_F(GoogleDriveUpload, ContentTypeFollowsTheExtensionInAnyCase)
{
    // What counts is the text after the last dot of the last path part, with either slash as
    // separator: "/r.jpg/noext" has no extension and "a.jpg.wav" is a wav. Extensions without a
    // type of their own, "tif" among them, fall back to application/octet-stream.
    const std::pair<const char*, const char*> cases[] = {
        {"/r/a.MP3", "application/octet-stream"},
        {"/r/a.wav", "application/octet-stream"},
        {"/r/a.JPG", "image/jpeg"},
        {"/r/a.Png", "image/png"},
        {"/r/a.gif", "image/gif"},
        {"/r/a.bmp", "image/bmp"},
        {"/r/a.tiff", "image/tiff"},
        {"/r/a.tif", "application/octet-stream"},
        {"/r/a.zip", "application/zip"},
        {"/r/a.BKZ", "application/zip"},
        {"/r/noext", "application/octet-stream"},
        {"/r.jpg/noext", "application/octet-stream"},
        {"C:\\r.png\\noext", "application/octet-stream"},
        {"/r/a.jpg.wav", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(LGoogleDriveUploadContentType(c.first), c.second) << c.first;

    // And on the wire.
    Start("length");
    // The content is no real picture; the type has to come from the name.
    const std::string path = Local("cover.JPG", "\xff\xd8jpeg");
    UploadJob job;
    LGoogleDrive drive;
    // A null link pointer means that no link is wanted. The path has no folder part, so the parent
    // sent is the fixed id "root".
    ASSERT_EQ(drive.UploadFile(job, "/cover.JPG", path.c_str(), nullptr, true, nullptr), LPROCESS_COMPLETE)
        << peer->Log();
    EXPECT_THAT(peer->Lines("uploadtype "), ElementsAre("image/jpeg"));
    EXPECT_THAT(peer->Lines("uploadmeta "), ElementsAre(R"({"title":"cover.JPG","parents":[{"id":"root"}]})"));
}

// Varies how the peer delimits its answer and whether the answer has a link. The outcome may
// depend on the link, but the file is stored once in each case.
TEST_F(GoogleDriveUpload, EveryFramingOfTheReplyEndsTheUploadAndStoresOneFile)
{
    struct Case {
        const char* upload;
        bool wantLink;
        lprresult_t result;
    };
    const Case cases[] = {
        {"length", true, LPROCESS_COMPLETE},   {"chunked", true, LPROCESS_COMPLETE},
        {"close", true, LPROCESS_COMPLETE},    {"chunked", false, LPROCESS_COMPLETE},
        {"nolink", false, LPROCESS_COMPLETE},
        // A link asked for and not given: the caller cannot have what it asked for.
        {"nolink", true, LPROCESS_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.upload) + (c.wantLink ? " link" : ""));
        // A new peer for each case, so the log holds this upload alone.
        Start(c.upload);
        const std::string path = Local("r.wav", "RIFFdata");
        UploadJob job;
        char link[LSTR] = "stale";
        LGoogleDrive drive;
        EXPECT_EQ(drive.UploadFile(job, "/Kelvaro/r.wav", path.c_str(), c.wantLink ? link : nullptr, true, nullptr),
                  c.result)
            << peer->Log();
        const std::vector<std::string> uploads = peer->Lines("upload ");
        // Holds for the failing case as well: the file is already stored when the missing link
        // turns the result into a failure.
        ASSERT_EQ(uploads.size(), 1u) << peer->Log();
        if (c.wantLink && c.result == LPROCESS_COMPLETE) {
            EXPECT_EQ(std::string(link), "https://drive.example/file/d/" + uploads[0].substr(0, uploads[0].find(' ')) +
                                             "/view");
        } else if (c.wantLink) {
            // On failure the caller's buffer is emptied, so the "stale" text cannot pass for a
            // link.
            EXPECT_STREQ(link, "");
        }
        peer.reset();
    }
}

TEST_F(GoogleDriveUpload, RefusalsAndCutConnectionsFail)
{
    struct Case {
        const char* upload;
        const char* accepted;
        const char* remote;
        const char* trace;
        size_t stored;
    };
    // The last column is the number of files the peer kept, which can be 1 although the upload
    // fails. An empty trace text means that no message is checked for that case.
    const Case cases[] = {
        // The token is refused (in the top folder no query comes first): 401, whose body is not
        // waited for.
        {"length", "ya29.OTHER", "/r.wav", "Failed uploading file.  HTTP/1.0 401", 0},
        // Drive stored it but the answer never came: nothing tells the caller it did.
        {"cut", "ya29.UP", "/Kelvaro/r.wav", "Read line error.", 1},
        {"cutmid", "ya29.UP", "/Kelvaro/r.wav", "", 0},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upload);
        Start(c.upload, c.accepted);
        // 200000 bytes make seven pieces, six full ones and a rest of 3392, so a connection cut
        // midway finds data still to be sent.
        const std::string path = Local("r.wav", RandomBytes<std::string>(rng, 200000));
        UploadJob job;
        LGoogleDrive drive;
        TraceCapture trace;
        EXPECT_EQ(drive.UploadFile(job, c.remote, path.c_str(), nullptr, true, nullptr), LPROCESS_FAILED)
            << peer->Log();
        // Log lines starting "upload cut" also match the prefix "upload " but are no stored files,
        // so they are taken off for "cutmid".
        EXPECT_EQ(peer->Lines("upload ").size() - (c.upload == std::string("cutmid") ? peer->Lines("upload cut").size() : 0),
                  c.stored);
        if (c.trace[0]) {
            EXPECT_TRUE(trace.Contains(c.trace)) << trace.Text();
        }
        EXPECT_EQ(trace.Text().find("ya29.UP"), std::string::npos);
        // The cached token is this operation's to read, not to change.
        LCStringLong token;
        // Read back after each failure, the refused token included: a 401 must not clear or
        // replace the stored one.
        LUserSettingGetPassword(kSection, "AccessToken", "", token);
        EXPECT_STREQ(token.c_str(), "ya29.UP");
        peer.reset();
    }
}

TEST_F(GoogleDriveUpload, MissingLocalFileFailsBeforeAnyTraffic)
{
    Start("length");
    // An expired token would be refreshed first by any operation that goes ahead.
    LUserSettingSetString(kSection, "AccessTokenExpires", "1");
    UploadJob job;
    LGoogleDrive drive;
    TraceCapture trace;
    EXPECT_EQ(drive.UploadFile(job, "/Kelvaro/r.wav", (folder + "/absent.wav").c_str(), nullptr, true, nullptr),
              LPROCESS_FAILED);
    // No request of any kind: the local file is checked before the token is refreshed and before
    // the folder is looked up.
    EXPECT_THAT(peer->Lines("request "), IsEmpty());
    EXPECT_TRUE(trace.Contains("Local file does not exist:  " + folder + "/absent.wav"));
}

TEST_F(GoogleDriveUpload, StopEndsTheRequestUnfinishedAndStoresNothing)
{
    Start("length");
    std::mt19937 rng(5);
    // Exactly five pieces, so a stop after two leaves three unsent.
    const std::string path = Local("r.wav", RandomBytes<std::string>(rng, 5 * 32768));
    UploadJob job;
    job.stopAfterPieces = 2;
    LGoogleDrive drive;
    // A stop has its own result, distinct from LPROCESS_FAILED, so a caller can tell it from an
    // error.
    EXPECT_EQ(drive.UploadFile(job, "/Kelvaro/r.wav", path.c_str(), nullptr, true, nullptr), LPROCESS_STOPPED);
    // The opening line and two pieces; no third piece went out once the stop was asked for.
    EXPECT_EQ(job.Level1().size(), 3u);
    // The connection ends short of the declared length, so nothing is stored.
    EXPECT_TRUE(peer->WaitForText("badupload short body")) << peer->Log();
    // Checked only after the wait above. Before the peer has dealt with the broken body, an empty
    // log would prove nothing.
    EXPECT_THAT(peer->Lines("upload "), IsEmpty());
}

TEST_F(GoogleDriveUpload, MissingFoldersAreCreatedOnceAndEveryUploadAddsAFile)
{
    Start("length");
    const std::string path = Local("r.wav", "RIFF");
    // The job and the drive object are new each time, so the second upload has to find the folders
    // on the peer and cannot rely on ids kept in the object.
    for (int i = 0; i < 2; i++) {
        UploadJob job;
        LGoogleDrive drive;
        ASSERT_EQ(drive.UploadFile(job, "/A/B/r.wav", path.c_str(), nullptr, true, nullptr), LPROCESS_COMPLETE)
            << peer->Log();
    }
    const std::vector<std::string> created = peer->Lines("create ");
    ASSERT_EQ(created.size(), 2u) << peer->Log();
    EXPECT_EQ(created[0], "A root");
    // The peer is new and numbers its folders from 1, so the ids are known in advance: A is
    // folder-1 and B is folder-2.
    const std::string a = "folder-1", b = "folder-2";
    EXPECT_EQ(created[1], "B " + a);
    const std::vector<std::string> uploads = peer->Lines("upload ");
    ASSERT_EQ(uploads.size(), 2u);
    // Both files must lie in the same folder B; the 4 is the size of "RIFF".
    for (const std::string& line : uploads)
        EXPECT_NE(line.find(" r.wav " + b + " 4 "), std::string::npos) << line;
    // Different ids show that the second upload did not overwrite the file of the same name.
    EXPECT_NE(uploads[0].substr(0, uploads[0].find(' ')), uploads[1].substr(0, uploads[1].find(' ')));
}

} // namespace
