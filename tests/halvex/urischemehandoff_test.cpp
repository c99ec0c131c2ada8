// A URL of the scheme given to a later launch of the program (as the desktop's handler does: the
// URL as the one argument) reaches the first instance's handler and wakes the script waiting
// for it; the token in it reaches neither trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "kitbase/halvex/lurischemehandler.h"
#include "kitbase/unix/lnamedpipe.h"
#include "mac/lmainwindowtestsupport.h"
#include "support/childprocess.h"
#include "support/scratchfiles.h"
#include "support/waithelpers.h"

using testing::HasSubstr;
using testing::Not;

namespace {

TEST_F(MainWindowTest, ALaterLaunchWithASchemeURLWakesTheRegisteredScript)
{
    Launch();
    ASSERT_TRUE(main->InitApplication());
    char path[LSTR];
    LNamedPipeRef::MakeFilePath(path, kMainWindowPipeName, nullptr);
    ASSERT_TRUE(Eventually([&] {
        struct stat st;
        return lstat(path, &st) == 0 && S_ISSOCK(st.st_mode);
    }));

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

} // namespace
