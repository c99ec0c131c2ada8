// The cloud storage interface: listing entries' ids and order, and an implementation's calling
// pattern (a stand-in until the Dropbox client exists: no token means no traffic).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "kitbase/net/lcloud.h"
#include "kitbase/net/lipsocket.h"
#include "kitbase/net/loauthhttp.h"
#include "support/scopedoverride.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

// Puts the kind before each path, so that one comparison checks both the grouping of folders and
// the order of paths.
std::vector<std::string> Paths(const LList<LCloudFile>& list)
{
    std::vector<std::string> paths;
    for (LCloudFile* f = list.pHead; f; f = LList<LCloudFile>::NextOf(f))
        paths.push_back(std::string(f->bFolder ? "folder " : "file ") + f->szPath);
    return paths;
}

// The first list is gone before the second is filled, so the ids must come from a counter that
// outlives the lists. They have to rise across both listings, and zero is never given out.
TEST(CloudFile, IdsOfTwoListingsNeverRepeat)
{
    std::set<uint32_t> ids;
    uint32_t last = 0;
    for (int listing = 0; listing < 2; listing++) {
        LList<LCloudFile> list;
        // Only "c" has its terminator at index 1, which makes it the folder among the three.
        for (const char* name : {"a.wav", "b.wav", "c"})
            list.AddBottom(new LCloudFile(name, (std::string("/Kelvaro/") + name).c_str(), name[1] == 0, 10));
        for (LCloudFile* f = list.pHead; f; f = LList<LCloudFile>::NextOf(f)) {
            EXPECT_TRUE(ids.insert(f->uID).second) << f->uID;
            EXPECT_GT(f->uID, last);
            last = f->uID;
        }
    }
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_GE(*ids.begin(), 1u);
}

TEST(CloudFile, OrdersFoldersFirstThenByPathBytesKeepingEqualOnesInTurn)
{
    LList<LCloudFile> list;
    struct Entry {
        const char* path;
        bool folder;
    };
    // Paths are compared as unsigned bytes: 'B' (0x42) comes before 'a' (0x61), and the first
    // UTF-8 byte of 'Á' (0xC3) comes after 'z' (0x7A). The size of 5 is passed for folders too, to
    // show that they drop it.
    for (const Entry& e : {Entry{"/b.wav", false}, Entry{"/z", true}, Entry{"/a.wav", false}, Entry{"/a", true},
                           Entry{"/B.wav", false}, Entry{"/a.wav", false}, Entry{"/Á", true}})
        list.AddOrdered(new LCloudFile(e.path + 1, e.path, e.folder, 5));
    EXPECT_THAT(Paths(list), ElementsAre("folder /a", "folder /z", "folder /Á", "file /B.wav", "file /a.wav",
                                         "file /a.wav", "file /b.wav"));
    // The two equal entries in the order they came.
    LCloudFile* first = LList<LCloudFile>::NextOf(LList<LCloudFile>::NextOf(LList<LCloudFile>::NextOf(
        LList<LCloudFile>::NextOf(list.pHead))));
    // Four steps from the head pass three folders and "/B.wav" and reach the first "/a.wav". Ids
    // rise with creation, so the smaller one must stand first if equal entries keep their turn.
    EXPECT_LT(first->uID, LList<LCloudFile>::NextOf(first)->uID);
    // A folder has no size.
    EXPECT_EQ(list.pHead->nSize, 0);
}

// Atomic, so the count holds even if polling happens on another thread.
std::atomic<int> gPolls{0};

// Counts and then passes the call on, so sockets behave as usual while they are watched.
int CountingPoll(pollfd* records, nfds_t count, int timeoutMs)
{
    gPolls++;
    return poll(records, count, timeoutMs);
}

// Stands in for the Dropbox client: credentials from construction, checked with one request.
class StandInDropBox : public LCloud {
public:
    explicit StandInDropBox(const char* storedToken) : token(storedToken) {}

    // The result is set to authorised before anything is sent, and only an empty token changes it.
    // The return value tells separately whether the request went through; the response is not
    // examined, so callers need both values.
    lprresult_t TestAuthorizationStatus(LProcessInterface& p, LCloudAuthResult& result, LCloudAuthScope) override
    {
        result = LCLOUDAUTH_AUTHORIZED;
        if (token.empty()) {
            result = LCLOUDAUTH_NOTAUTHORIZED;
            return LPROCESS_FAILED;
        }
        LCStringLong response;
        const LCStringLong headers(("Authorization: Bearer " + token).c_str());
        return LOAuthHTTPPutPostData(p, "POST", "https://127.0.0.1:9/2/users/get_current_account", "", headers, "",
                                     nullptr, &response, "");
    }
    // Operations the tests do not need report failure at once, without touching the network.
    lprresult_t AuthorizeApplication(LProcessInterface&, LCloudAuthScope) override { return LPROCESS_FAILED; }
    // An empty token is the signed-out state, so the next status test answers without a request.
    void DeAuthorizeApplication() override { token.clear(); }
    lprresult_t UploadFile(LProcessInterface&, const char*, const char*, char*, bool, char*) override
    {
        return LPROCESS_FAILED;
    }
    lprresult_t DownloadFile(LProcessInterface&, const char*, const char*, uint32_t, const char*) override
    {
        return LPROCESS_FAILED;
    }
    lprresult_t Delete(LProcessInterface&, const char*, uint32_t) override { return LPROCESS_FAILED; }
    lprresult_t TestFileExists(LProcessInterface&, const char*) override { return LPROCESS_FAILED; }
    // Drops whatever the caller's list held, so a completed listing never mixes with an older one.
    lprresult_t GetFileList(LProcessInterface&, const char*, LList<LCloudFile>& list) override
    {
        list.Clear();
        return LPROCESS_COMPLETE;
    }

private:
    std::string token;
};

TEST(Cloud, WithoutAStoredTokenTheStatusIsNotAuthorisedWithoutTraffic)
{
    // The hook is replaced before the client exists, so a poll made during construction would be
    // counted too.
    ScopedOverride<LIPSocketPollFunction> counting(gpfnLIPSocketPoll, CountingPoll);
    gPolls = 0;
    // The capture starts before the client is built, and the inner block destroys the client
    // before the counts are read. Both the constructor's and the destructor's trace lines are
    // therefore seen.
    TraceCapture trace;
    {
        StandInDropBox cloud("");
        // Calls go through the base class, as a caller that knows only the interface would make
        // them.
        LCloud& storage = cloud;
        LProcessInterfaceVoid p;
        // Starts at -1 so that a result left unwritten shows up.
        LCloudAuthResult result = -1;
        EXPECT_EQ(storage.TestAuthorizationStatus(p, result, LCLOUDAUTHSCOPE_APPFILES), LPROCESS_FAILED);
        EXPECT_EQ(result, LCLOUDAUTH_NOTAUTHORIZED);
        LList<LCloudFile> list;
        // One entry is put in beforehand; an empty list afterwards proves that the listing cleared
        // it.
        list.AddBottom(new LCloudFile("x", "/x", false, 1));
        EXPECT_EQ(storage.GetFileList(p, "/", list), LPROCESS_COMPLETE);
        EXPECT_EQ(list.pHead, nullptr);
    }
    EXPECT_EQ(gPolls.load(), 0);
    EXPECT_EQ(trace.Count("LCloud::LCloud"), 1);
    EXPECT_EQ(trace.Count("LCloud::~LCloud"), 1);
}

} // namespace
