// A URL of the scheme given to a later launch of the program (as the desktop's handler does: the
// URL as the one argument) reaches the first instance's handler and wakes the script waiting
// for it, whole however long it is; the token in it reaches neither trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "kitbase/halvex/lurischemehandler.h"
#include "kitbase/mac/lmainwindow.h"
#include "kitbase/unix/lnamedpipe.h"
#include "kitbase/unix/lunixapp.h"
#include "mac/lmainwindowtestsupport.h"
#include "support/childprocess.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/waithelpers.h"

using testing::HasSubstr;
using testing::Not;

namespace {

// The first instance listening, its socket there.
bool Listening(TestMainWindow& main)
{
    if (!main.InitApplication())
        return false;
    char path[LSTR];
    LNamedPipeRef::MakeFilePath(path, kMainWindowPipeName, nullptr);
    return Eventually([&] {
        struct stat st;
        return lstat(path, &st) == 0 && S_ISSOCK(st.st_mode);
    });
}

TEST_F(MainWindowTest, ALaterLaunchWithASchemeURLWakesTheRegisteredScript)
{
    Launch();
    ASSERT_TRUE(Listening(*main));

    LURISchemeHandlerScope scope("test");
    RunningProgram later({KELVARO_BINARY_DIR "/kelvaro/kelvaro", "halvex.kelvaro:test#access_token=x-SECRET"});
    ASSERT_TRUE(later.Started());
    ASSERT_TRUE(RunUntil([&] { return scope.signal.IsSignaled(); }, 60)) << later.StderrText() << trace.Text();
    ChildResult ended = later.Wait();
    EXPECT_EQ(ended.ExitCode(), 0) << ended.stderrText;

    LStringLongTemplate<char> received;
    scope.GetURIPath(received);
    EXPECT_STREQ(received.c_str(), "test#access_token=x-SECRET");
    // It went to the handler, not to the application's arguments.
    EXPECT_TRUE(main->runs.empty());
    EXPECT_TRUE(trace.Contains("LURISchemeHandler::Invoke URI: halvex.kelvaro:test#<redacted>")) << trace.Text();
    EXPECT_TRUE(trace.Contains("Invoked with URI path: test#<redacted>"));
    EXPECT_THAT(trace.Text(), Not(HasSubstr("SECRET")));
    EXPECT_THAT(ended.stderrText, Not(HasSubstr("SECRET")));
    main->listener.Stop();
}

TEST_F(MainWindowTest, ALongRedirectFromALaterLaunchArrivesWhole)
{
    Launch();
    ASSERT_TRUE(Listening(*main));
    // A token of 1,200 bytes with the sign-in's state after it, and an escape decoded once.
    std::string token = "sl.";
    for (int i = 0; token.size() < 1200; i++)
        token += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"[i % 64];
    const std::string fragment = "test#access_token=" + token + "%2541&token_type=bearer&state=5eb63bbbe01eeed0";

    LURISchemeHandlerScope scope("test");
    RunningProgram later({KELVARO_BINARY_DIR "/kelvaro/kelvaro", "halvex.kelvaro:" + fragment});
    ASSERT_TRUE(later.Started());
    ASSERT_TRUE(RunUntil([&] { return scope.signal.IsSignaled(); }, 60)) << later.StderrText() << trace.Text();
    EXPECT_EQ(later.Wait().ExitCode(), 0);
    LStringLongTemplate<char> received;
    scope.GetURIPath(received);
    EXPECT_EQ(std::string(received.c_str()),
              "test#access_token=" + token + "%41&token_type=bearer&state=5eb63bbbe01eeed0");
    EXPECT_FALSE(trace.Contains(token.substr(0, 40)));
    main->listener.Stop();
}

TEST_F(MainWindowTest, TheFirstLaunchsOwnLongRedirectArrivesWhole)
{
    const std::string path = "test#access_token=" + std::string(1200, 't') + "&state=5eb63bbbe01eeed0";
    std::string url = "halvex.kelvaro:" + path;
    char program[] = "kelvaro";
    char* argv[] = {program, url.data(), nullptr};
    ScopedOverride<int> count(gargc, 2);
    ScopedOverride<char**> arguments(gargv, argv);
    LURISchemeHandlerScope scope("test");
    main->MainWindowInitCommon();
    ui::RunPending();
    ASSERT_TRUE(scope.signal.IsSignaled());
    LStringLongTemplate<char> received;
    scope.GetURIPath(received);
    EXPECT_EQ(std::string(received.c_str()), path);
    EXPECT_TRUE(main->runs.empty());
}

// A block sent the way an older instance or a broken sender sends it: the slots as they stand,
// then the bytes given.
void SendBlock(const CopyData& block, const std::string& after)
{
    LNamedPipeRef pipe;
    ASSERT_TRUE(pipe._Open(kMainWindowPipeName, nullptr));
    LProcessInterfaceVoid p;
    ASSERT_EQ(ProcessSend(p, pipe, &block, sizeof block, 5000), LPROCESS_COMPLETE);
    // The listener may stop reading part-way (and close): what it left unread is no fault here.
    if (!after.empty())
        ProcessSend(p, pipe, after.data(), after.size(), 5000);
    pipe.Close();
}

std::string Framed(const std::string& text)
{
    const uint32_t length = (uint32_t)text.size();
    return std::string((const char*)&length, sizeof length) + text;
}

TEST_F(MainWindowTest, AnArgumentThatDoesNotArriveWholeKeepsItsCutText)
{
    Launch();
    ASSERT_TRUE(Listening(*main));
    const std::string first(300, 'a'), second(400, 'b');
    const char* argv[] = {"kelvaro", first.c_str(), "-x", second.c_str()};
    auto block = std::make_unique<CopyData>();
    block->Fill(4, argv);
    CopyDataWhole whole;
    whole.Take(*block, 4, argv);
    EXPECT_EQ(CopyDataWhole::Marked(*block), (std::vector<int>{1, 3}));
    struct Case {
        const char* what;
        std::string after;
        bool marked;
        std::vector<std::string> expected;
    } cases[] = {
        {"whole", whole.Encode(), true, {"kelvaro", first, "-x", second}},
        // An older sender: no marks, nothing after the block.
        {"older sender", "", false, {"kelvaro", first.substr(0, 259), "-x", second.substr(0, 259)}},
        // The second text is not what its slot begins with: it and all after it are cut.
        {"wrong text", Framed(first) + Framed(std::string(400, 'c')), true,
         {"kelvaro", first, "-x", second.substr(0, 259)}},
        {"too long", Framed(first) + Framed(std::string(CopyDataWhole::kMaxLength + 1, 'b')), true,
         {"kelvaro", first, "-x", second.substr(0, 259)}},
        {"closed early", Framed(first), true, {"kelvaro", first, "-x", second.substr(0, 259)}},
        {"nothing after a mark", "", true, {"kelvaro", first.substr(0, 259), "-x", second.substr(0, 259)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CopyData sent = *block;
        if (!c.marked)
            for (int i = 0; i < sent.count; i++)
                sent.argv[i][CopyData::kArgumentSize - 1] = 0;
        main->runs.clear();
        SendBlock(sent, c.after);
        ASSERT_TRUE(RunUntil([&] { return !main->runs.empty(); }, 30)) << trace.Text();
        EXPECT_EQ(main->runs[0], c.expected);
    }
    main->listener.Stop();
}

} // namespace
