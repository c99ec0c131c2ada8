// The Dropbox client's file operations against a stand-in of the service on 127.0.0.1: uploads
// in one request and through a session (the service checks every offset), download, delete,
// metadata, and the paged folder listing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/ljsonvaluereader.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/ldropbox.h"
#include "support/fakedropbox.h"
#include "support/netpeers.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

// Known to both sides: Control() puts it in the service's control object and SetUp() stores it as
// the user setting the client reads. A test that needs a refusal gives the service another token.
const char kToken[] = "sl.files-token";

// A file of size pattern bytes (PatternByte), written in large blocks; its SHA-256 in hex.
std::string WritePatternFile(const std::string& path, uint64_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return "";
    // Each full block starts again at PatternByte(0), so a large file is the first 1,028,096
    // pattern bytes repeated. Filling the block once keeps the files of 150 and 400 MiB cheap to
    // make.
    std::vector<unsigned char> block(251 * 4096);
    for (size_t i = 0; i < block.size(); i++)
        block[i] = PatternByte(i);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
    // The last pass writes what is left. 70000 bytes take one short pass; 400 MiB take 407 full
    // blocks and one of 995,328 bytes. A size of 0 leaves an empty file and the digest of no
    // bytes.
    for (uint64_t left = size; left > 0;) {
        const size_t n = left < block.size() ? (size_t)left : block.size();
        fwrite(block.data(), 1, n, f);
        // Hashed from the same memory that is written, so the file need not be read back. The
        // tests compare this digest with the one the service records for what it stored.
        EVP_DigestUpdate(md, block.data(), n);
        left -= n;
    }
    fclose(f);
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(md, digest, &length);
    EVP_MD_CTX_free(md);
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < length; i++) {
        // Two digits with a leading zero, so a byte of 5 gives "05" and the text has 64
        // characters; without the padding it could not equal the service's digest.
        snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// Keeps every fraction a job reports, in order, so a test can ask afterwards where the bar ended,
// whether it touched a given mark and whether it ever moved backwards. Nothing is reset between
// jobs: a second upload with the same object starts lower and sets wentBack, so the tests that
// check that flag make a new object for each upload.
class ProgressJob : public LProcessInterfaceVoid {
public:
    void SetProgress(double fraction) override
    {
        if (fraction > highest)
            highest = fraction;
        // The tolerance keeps rounding in the sums behind a fraction from counting as a step back.
        // Once set, the flag stays set.
        if (fraction < last - 1e-9)
            wentBack = true;
        last = fraction;
        values.push_back(fraction);
    }
    // Compares within 1e-9, because 1.0 / 3 in a test and the client's own arithmetic for the same
    // mark need not agree to the last bit.
    bool Reported(double fraction) const
    {
        for (double v : values)
            if (v > fraction - 1e-9 && v < fraction + 1e-9)
                return true;
        return false;
    }
    std::vector<double> values;
    double highest = 0;
    double last = 0;
    bool wentBack = false;
};

// Gives each test a service of its own and a client that took its token by way of the user
// settings. Tests steer the service with Control(), run one operation on box, then read the
// service's records of what arrived.
class DropboxFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here keeps the test body from running, but TearDown() still runs; it
        // touches only the setting and does not need the service.
        ASSERT_TRUE(TestCertificates::Get().ok) << TestCertificates::Get().why;
        service = std::make_unique<FakeDropbox>();
        ASSERT_TRUE(service->Listening()) << service->Why();
        // The setting has to be written before the next line, which loads the client's token from
        // it. TearDown() deletes it again so that it does not outlast the test.
        LUserSettingSetPassword(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM, kToken);
        box.SetAccessTokenFromRegistry();
        Control("");
    }
    void TearDown() override { LUserSettingDeleteItem(LDROPBOX_SECTION, LDROPBOX_TOKEN_ITEM); }

    // The control object with the token and the members given (JSON members, no braces).
    void Control(const std::string& members)
    {
        // The comma is written only when members follow. Control("") gives
        // {"token":"sl.files-token"}, and the delete test's call gives
        // {"token":"sl.files-token","delete_status":409}. The token goes into each object, so
        // tests that change something else stay authorised.
        service->SetControl(std::string("{\"token\":\"") + kToken + "\"" + (members.empty() ? "" : ",") + members +
                            "}");
    }
    // "<path> <arg header>" of each request so far.
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> calls;
        for (const auto& r : service->Records("request")) {
            std::string arg = RecordText(*r, "arg");
            std::string body = RecordText(*r, "body");
            // An empty argument or body adds no blank. Uploads, which carry their JSON in the
            // header, and deletes, which carry it in the body, therefore read alike: the path, one
            // blank, the JSON.
            calls.push_back(Unslashed(RecordText(*r, "path") + (arg.empty() ? "" : " " + arg) +
                                      (body.empty() ? "" : " " + body)));
        }
        return calls;
    }
    // The JSON writer escapes '/' as "\/", which JSON reads as '/': the expectations are written
    // without it.
    static std::string Unslashed(std::string text)
    {
        for (size_t at; (at = text.find("\\/")) != std::string::npos;)
            text.erase(at, 1);
        return text;
    }

    // Made in SetUp() and not with the fixture, so that the certificates are checked first.
    std::unique_ptr<FakeDropbox> service;
    LDropBox box;
};

TEST(DropboxPaths, RemotePathsBeginWithOneSlashAndTheRootIsEmpty)
{
    // Both "/" and "" stand for the root and come out empty; a relative path gains its slash, and
    // a path that has one does not get a second.
    const std::pair<const char*, const char*> cases[] = {
        {"/", ""}, {"", ""}, {"/Kelvaro/a.wav", "/Kelvaro/a.wav"}, {"Kelvaro/a.wav", "/Kelvaro/a.wav"}, {"a", "/a"},
    };
    for (const auto& [in, out] : cases) {
        char sanitized[LSTR];
        LDropBox::RemotePathSanitize(sanitized, in);
        EXPECT_STREQ(sanitized, out) << in;
    }
    // A long relative path stays within the buffer, its slash included.
    std::string longPath(300, 'x');
    char sanitized[LSTR];
    LDropBox::RemotePathSanitize(sanitized, longPath.c_str());
    // The slash takes one place and the terminator another, so LSTR - 2 of the 300 letters remain.
    // The check holds only while LSTR is at most 302; with a larger buffer nothing would be cut.
    EXPECT_EQ(strlen(sanitized), (size_t)LSTR - 1);
    EXPECT_EQ(sanitized[0], '/');
}

TEST(DropboxPaths, TheArgumentHeaderIsASCIIWithUTF16Escapes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"{\"path\":\"/a.wav\"}", "{\"path\":\"/a.wav\"}"},
        {"{\"path\":\"/Grabación ñ.wav\"}", "{\"path\":\"/Grabaci\\u00f3n \\u00f1.wav\"}"},
        {"\xe2\x82\xac", "\\u20ac"},
        // Above U+FFFF: a surrogate pair.
        {"\xf0\x9f\x8e\xb5", "\\ud83c\\udfb5"},
        // Bytes that make no character.
        {"a\xff" "b\xc3", "a\\ufffdb\\ufffd"},
        {"\xc0\xaf", "\\ufffd\\ufffd"},
    };
    for (const auto& [in, out] : cases) {
        LStringLongTemplate<char> ascii;
        LDropBox::HeaderArgumentASCII(ascii, in);
        EXPECT_STREQ(ascii.c_str(), out) << in;
    }
}

TEST_F(DropboxFiles, TheSmallUploadsModeFollowsTheOverwriteFlagAndTheRevision)
{
    const std::string local = ScratchPath("small.wav");
    const std::string digest = WritePatternFile(local, 70000);
    // The body field is the value for the control object's "body" member, so the same upload is
    // tried under several of the service's answer modes. The arg field is the whole argument
    // header expected, without the escaped slashes.
    struct Case {
        const char* remote;
        bool overwrite;
        const char* revision;
        const char* body;
        const char* arg;
    };
    // Writable arrays, since UploadFile() is handed the revision as a char*. The empty one shows
    // that an empty revision counts as none: its case expects the plain "add" mode, as the null
    // one does.
    char revision[] = "a1c10ce0dd78";
    char empty[] = "";
    const Case cases[] = {
        {"/Kelvaro/a.wav", true, nullptr, "length", "{\"path\":\"/Kelvaro/a.wav\",\"mode\":\"overwrite\"}"},
        {"Kelvaro/b.wav", false, nullptr, "chunked", "{\"path\":\"/Kelvaro/b.wav\",\"mode\":\"add\",\"autorename\":false}"},
        {"/c.wav", false, empty, "close", "{\"path\":\"/c.wav\",\"mode\":\"add\",\"autorename\":false}"},
        {"/d.wav", false, revision, "length",
         "{\"path\":\"/d.wav\",\"mode\":{\".tag\":\"update\",\"update\":\"a1c10ce0dd78\"},\"autorename\":false}"},
        // The overwrite flag wins over a revision.
        {"/e.wav", true, revision, "length", "{\"path\":\"/e.wav\",\"mode\":\"overwrite\"}"},
        // Accented names go up escaped.
        {"/Música/Grabación.wav", true, nullptr, "length",
         "{\"path\":\"/M\\u00fasica/Grabaci\\u00f3n.wav\",\"mode\":\"overwrite\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote);
        Control(std::string("\"body\":\"") + c.body + "\"");
        ProgressJob job;
        // The case holds const pointers, so they are matched by address, not by text, to get back
        // the writable array. A case with nullptr passes nullptr on.
        char* rev = c.revision == revision ? revision : c.revision == empty ? empty : nullptr;
        EXPECT_EQ(box.UploadFile(job, c.remote, local.c_str(), nullptr, c.overwrite, rev), LPROCESS_COMPLETE);
        EXPECT_EQ(job.last, 1.0);
        auto requests = service->Records("request");
        // Records pile up over the loop, so back() is the request of this case. The assertion
        // guards it, as back() on an empty list is undefined.
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(RecordText(*requests.back(), "path"), "/2/files/upload");
        EXPECT_EQ(Unslashed(RecordText(*requests.back(), "arg")), c.arg);
        EXPECT_EQ(RecordText(*requests.back(), "content_type"), "application/octet-stream");
        EXPECT_EQ(RecordText(*requests.back(), "authorization"), std::string("Bearer ") + kToken);
        auto stored = service->Records("stored");
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(RecordText(*stored.back(), "sha256"), digest);
        EXPECT_EQ(RecordText(*stored.back(), "size"), "70000");
    }
    // The service stored the accented name as it was meant.
    EXPECT_EQ(service->Field("stored", "path").back(), "/Música/Grabación.wav");
}

TEST_F(DropboxFiles, TheLimitGoesInOneRequestAndOneByteMoreMakesStartAndFinish)
{
    const std::string local = ScratchPath("limit.wav");
    // The limit is 157286400 bytes, 150 MiB. The first size must still fit one request; the second
    // leaves a single byte for the finish call.
    for (uint64_t size : {LDROPBOX_UPLOAD_SIZELIMIT_BYTES, LDROPBOX_UPLOAD_SIZELIMIT_BYTES + 1}) {
        SCOPED_TRACE(size);
        const std::string digest = WritePatternFile(local, size);
        // Taken before the upload so that the requests of the earlier size can be cut off below.
        // In the second pass it is 1, and of three calls only start and finish remain.
        const size_t before = service->Records("request").size();
        ProgressJob job;
        EXPECT_EQ(box.UploadFile(job, "/Kelvaro/limit.wav", local.c_str(), nullptr, true, nullptr), LPROCESS_COMPLETE);
        std::vector<std::string> calls = Calls();
        calls.erase(calls.begin(), calls.begin() + (long)before);
        if (size == LDROPBOX_UPLOAD_SIZELIMIT_BYTES) {
            EXPECT_THAT(calls,
                        ElementsAre("/2/files/upload {\"path\":\"/Kelvaro/limit.wav\",\"mode\":\"overwrite\"}"));
        } else {
            EXPECT_THAT(calls, ElementsAre("/2/files/upload_session/start {\"close\":false}",
                                           "/2/files/upload_session/finish {\"cursor\":{\"session_id\":\"session-1\","
                                           "\"offset\":157286400},\"commit\":{\"path\":\"/Kelvaro/limit.wav\",\"mode\":"
                                           "\"overwrite\",\"autorename\":false,\"mute\":false}}"));
            // Field() covers both passes: 157286400 from the single upload, 157286400 from start
            // and 1 from finish. That is why the match asks for a superset and not for an exact
            // list.
            EXPECT_THAT(service->Field("request", "length"), testing::IsSupersetOf({"157286400", "1"}));
        }
        EXPECT_EQ(service->Field("stored", "sha256").back(), digest);
        EXPECT_EQ(service->Field("stored", "size").back(), std::to_string(size));
        EXPECT_FALSE(job.wentBack);
    }
    unlink(local.c_str());
}

TEST_F(DropboxFiles, FourHundredMebibytesGoAsStartAppendAndFinishAtTheirOffsets)
{
    const std::string local = ScratchPath("big.wav");
    // 419430400 bytes make parts of 157286400, 157286400 and 104857600. The append therefore goes
    // at offset 157286400 and the finish at 314572800, the sum of what was sent before it.
    const uint64_t size = 400ull << 20;
    const std::string digest = WritePatternFile(local, size);
    ProgressJob job;
    char revision[] = "0123abcd";
    // The path without a slash and the revision both have to reach the commit in the finish call;
    // start and append carry neither.
    EXPECT_EQ(box.UploadFile(job, "big.wav", local.c_str(), nullptr, false, revision), LPROCESS_COMPLETE);
    unlink(local.c_str());
    EXPECT_THAT(Calls(), ElementsAre("/2/files/upload_session/start {\"close\":false}",
                                     "/2/files/upload_session/append_v2 {\"cursor\":{\"session_id\":\"session-1\","
                                     "\"offset\":157286400},\"close\":false}",
                                     "/2/files/upload_session/finish {\"cursor\":{\"session_id\":\"session-1\","
                                     "\"offset\":314572800},\"commit\":{\"path\":\"/big.wav\",\"mode\":{\".tag\":"
                                     "\"update\",\"update\":\"0123abcd\"},\"autorename\":false,\"mute\":false}}"));
    EXPECT_THAT(service->Field("request", "length"), ElementsAre("157286400", "157286400", "104857600"));
    EXPECT_THAT(service->Field("request", "status"), ElementsAre("200", "200", "200"));
    EXPECT_EQ(service->Field("stored", "sha256").back(), digest);
    // A third of the bar per part.
    EXPECT_TRUE(job.Reported(1.0 / 3));
    // The bar goes by parts, not bytes. The last part holds a quarter of the file but still fills
    // a third; counted by bytes the marks would be at 0.375 and 0.75.
    EXPECT_TRUE(job.Reported(2.0 / 3));
    EXPECT_FALSE(job.wentBack);
    EXPECT_EQ(job.highest, 1.0);
}

TEST_F(DropboxFiles, RefusedUploadsFail)
{
    const std::string local = ScratchPath("refused.wav");
    // Ten bytes over the limit send this file through a session, while the small one goes in one
    // request, so both ways of uploading meet the refusal.
    WritePatternFile(local, LDROPBOX_UPLOAD_SIZELIMIT_BYTES + 10);
    const std::string small = ScratchPath("refused-small.wav");
    WritePatternFile(small, 10);
    TraceCapture trace;
    // Set directly, because Control() would put the matching token in.
    service->SetControl("{\"token\":\"another\"}");
    ProgressJob job;
    EXPECT_EQ(box.UploadFile(job, "/a.wav", small.c_str(), nullptr, true, nullptr), LPROCESS_FAILED);
    EXPECT_EQ(box.UploadFile(job, "/a.wav", local.c_str(), nullptr, true, nullptr), LPROCESS_FAILED);
    // One line for each of the two refused uploads. It is counted before the missing file is
    // tried, so that attempt cannot change the number.
    EXPECT_EQ(trace.Count("Upload failed"), 2);
    EXPECT_TRUE(trace.Contains("returned error status code 401"));
    // A missing local file.
    EXPECT_EQ(box.UploadFile(job, "/a.wav", ScratchPath("none.wav").c_str(), nullptr, true, nullptr), LPROCESS_FAILED);
    unlink(local.c_str());
}

TEST_F(DropboxFiles, DownloadWritesTheRemoteFileOrLeavesTheLocalOneAlone)
{
    WriteWholeFile(service->Files() + "/song.wav", "RIFF the remote bytes");
    const std::string local = ScratchPath("download.wav");
    ProgressJob job;
    // Asked for without a slash; the request must name "/song.wav".
    EXPECT_EQ(box.DownloadFile(job, "song.wav", local.c_str(), 0, nullptr), LPROCESS_COMPLETE);
    EXPECT_EQ(ReadWholeFile(local), "RIFF the remote bytes");
    EXPECT_EQ(Unslashed(RecordText(*service->Records("request").back(), "arg")), "{\"path\":\"/song.wav\"}");
    EXPECT_EQ(job.last, 1.0);

    // Known content in the local file, so that a failed download which emptied or replaced it
    // would show in the reads below.
    WriteWholeFile(local, "kept");
    EXPECT_EQ(box.DownloadFile(job, "/missing.wav", local.c_str(), 0, nullptr), LPROCESS_FAILED);
    EXPECT_EQ(ReadWholeFile(local), "kept");
    EXPECT_EQ(box.DownloadFile(job, "/song.wav", local.c_str(), 0, "9f3a"), LPROCESS_FAILED);
    // A revision takes the place of the path in the argument. There is no slash in it, so the
    // record is compared as it is.
    EXPECT_EQ(RecordText(*service->Records("request").back(), "arg"), "{\"path\":\"rev:9f3a\"}");
    EXPECT_EQ(ReadWholeFile(local), "kept");
}

TEST_F(DropboxFiles, DeleteSendsThePathAndReportsTheAnswer)
{
    LProcessInterfaceVoid p;
    EXPECT_EQ(box.Delete(p, "Kelvaro/old.wav", 0), LPROCESS_COMPLETE);
    // From here on the service answers deletes with 409; the request still goes out in the same
    // form and only the result changes.
    Control("\"delete_status\":409");
    EXPECT_EQ(box.Delete(p, "/Kelvaro/gone.wav", 0), LPROCESS_FAILED);
    EXPECT_THAT(Calls(), ElementsAre("/2/files/delete {\"path\":\"/Kelvaro/old.wav\"}",
                                     "/2/files/delete {\"path\":\"/Kelvaro/gone.wav\"}"));
    EXPECT_THAT(service->Field("request", "content_type"), ElementsAre("application/json", "application/json"));
}

TEST_F(DropboxFiles, AnItemExistsUnlessTheServiceCallsItDeletedOrDoesNotKnowIt)
{
    // Three kinds of answer: a tagged file, an item whose tag is "Deleted" with a capital letter,
    // and one without a tag, which counts as existing.
    Control("\"metadata\":{\"/a.wav\":{\".tag\":\"file\",\"name\":\"a.wav\"},\"/b.wav\":{\".tag\":\"Deleted\"},"
            "\"/c\":{\"name\":\"c\"}},\"body\":\"chunked\"");
    const std::pair<const char*, lprresult_t> cases[] = {
        {"/a.wav", LPROCESS_COMPLETE}, {"b.wav", LPROCESS_FAILED}, {"/c", LPROCESS_COMPLETE},
        {"/missing", LPROCESS_FAILED},
    };
    for (const auto& [path, result] : cases) {
        LProcessInterfaceVoid p;
        EXPECT_EQ(box.TestFileExists(p, path), result) << path;
    }
    // With include_deleted the service also answers for deleted items, so the client has to tell
    // them by their tag and cannot rely on an error status.
    EXPECT_EQ(Calls().front(), "/2/files/get_metadata {\"path\":\"/a.wav\",\"include_deleted\":true}");
}

// One line per entry in list order, such as "folder Kelvaro /Kelvaro 0", so that a whole listing
// can be compared at once.
std::vector<std::string> Listed(const LList<LCloudFile>& list)
{
    std::vector<std::string> out;
    for (LCloudFile* f = list.pHead; f; f = LList<LCloudFile>::NextOf(f))
        out.push_back(std::string(f->bFolder ? "folder " : "file ") + f->szName + " " + f->szPath + " " +
                      std::to_string(f->nSize));
    return out;
}

TEST_F(DropboxFiles, TheListingFollowsItsPagesAndSkipsWhatItCannotUse)
{
    // The root has two pages. The size 5368709120 is 5 GiB and would not survive 32 bits. On the
    // second page six of seven entries each lack something or have a wrong type, and the good one
    // comes last, which shows that skipping does not end the page.
    Control(R"("body":"chunked","listing":{"":[
        [{".tag":"folder","name":"Kelvaro","path_display":"/Kelvaro"},
         {".tag":"file","name":"big.wav","path_display":"/big.wav","size":5368709120},
         {".tag":"deleted","name":"old.wav","path_display":"/old.wav"}],
        [{".tag":"file","name":"no-size.wav","path_display":"/no-size.wav"},
         {".tag":"file","name":"text-size.wav","path_display":"/text-size.wav","size":"12"},
         {".tag":"file","path_display":"/no-name.wav","size":1},
         {".tag":"file","name":"no-path.wav","size":1},
         {".tag":"symlink","name":"l","path_display":"/l"},
         {"name":"untagged","path_display":"/untagged"},
         {".tag":"file","name":"Grabación.wav","path_display":"/Grabación.wav","size":1023}]],
        "/empty":[[]]})");
    TraceCapture trace;
    ProgressJob job;
    LList<LCloudFile> list;
    // Must be gone after the call: a listing replaces what the list held.
    list.AddBottom(new LCloudFile("stale", "/stale", false, 1));
    EXPECT_EQ(box.GetFileList(job, "/", list), LPROCESS_COMPLETE);
    EXPECT_THAT(Listed(list), ElementsAre("folder Kelvaro /Kelvaro 0", "file big.wav /big.wav 5368709120",
                                          "file Grabación.wav /Grabación.wav 1023"));
    // The root is asked for as an empty path, and the second page by the cursor alone.
    EXPECT_THAT(Calls(), ElementsAre("/2/files/list_folder {\"path\":\"\"}",
                                     "/2/files/list_folder/continue {\"cursor\":\"c:1:\"}"));
    EXPECT_EQ(trace.Count("Skipping deleted entry"), 1);
    for (const char* skipped : {"Couldn't find file size", "File size isn't of type JSON_TYPE_NUMBER",
                                "Couldn't find entry name", "Couldn't find entry path", "Unrecognised entry type:symlink",
                                "Couldn't find entry type"})
        EXPECT_EQ(trace.Count(skipped), 1) << skipped;
    // Only the deleted entry's line is no error.
    EXPECT_EQ(trace.ErrorLines().size(), 6u);

    // A folder with nothing in it is a success, and the three entries of the listing before are
    // cleared.
    EXPECT_EQ(box.GetFileList(job, "empty", list), LPROCESS_COMPLETE);
    EXPECT_EQ(list.pHead, nullptr);
}

TEST_F(DropboxFiles, AListingWithoutItsNextCursorOrWithoutAnswerFails)
{
    // Whole pages given as objects, so that has_more and entries can contradict the rest: /a
    // promises more without a cursor, and /b has an object where the array belongs.
    Control(R"("listing":{"/a":[{"entries":[{".tag":"folder","name":"x","path_display":"/a/x"}],"has_more":true}],
        "/b":[{"entries":{"not":"an array"},"has_more":false}]})");
    LProcessInterfaceVoid p;
    LList<LCloudFile> list;
    TraceCapture trace;
    EXPECT_EQ(box.GetFileList(p, "/a", list), LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("Cursor not found when has_more == true"));
    EXPECT_EQ(box.GetFileList(p, "/b", list), LPROCESS_FAILED);
    EXPECT_TRUE(trace.Contains("Invalid JSON value type (expected JSON_TYPE_ARRAY): 6"));
    EXPECT_EQ(box.GetFileList(p, "/missing", list), LPROCESS_FAILED);
    // The folder x arrived with the page of /a, yet after the failures nothing is left in the
    // list.
    EXPECT_EQ(list.pHead, nullptr);
}

} // namespace
