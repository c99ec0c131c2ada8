// Calling a script's handler by name: the handler in lower case and each parameter as one
// argument, success by exit status, the script's error text, and a path that names no script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "kitbase/mac/lcocoaapplescript.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

using testing::HasSubstr;

namespace {

// An executable script of the text in a scratch folder.
std::string Script(const std::string& text)
{
    const std::string path = MakeScratchFolder("script") + "/emailattach.scpt";
    WriteWholeFile(path, "#!/bin/sh\n" + text);
    chmod(path.c_str(), 0755);
    return path;
}

} // namespace

TEST(AppleScript, TheHandlerInLowerCaseAndEachParameterAsOneArgument)
{
    const std::string marker = ScratchPath("applescript-marker");
    const std::string out = ScratchPath("applescript-args");
    const std::string path = Script("for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + out + "'\n");
    const std::vector<std::string> parameters = {"a@example.com, b@example.org", "",
                                                 "\"; touch " + marker + "; \"$(id)", "two\nlines"};
    LCocoaAppleScript script;
    ASSERT_TRUE(script.initWithContentsOfURL(path.c_str()));
    EXPECT_TRUE(script.run("Send_EMAIL_Attach", parameters));
    EXPECT_EQ(ReadWholeFile(out), "[send_email_attach][a@example.com, b@example.org][][\"; touch " + marker +
                                      "; \"$(id)][two\nlines]");
    EXPECT_FALSE(PathExists(marker));
}

TEST(AppleScript, AFailingHandlerIsNoWithItsErrorInTheTrace)
{
    const std::string path = Script("echo \"no handler $1\" >&2\nexit 2\n");
    LCocoaAppleScript script;
    ASSERT_TRUE(script.initWithContentsOfURL(path.c_str()));
    TraceCapture trace;
    EXPECT_FALSE(script.run("missing_handler", {"x"}));
    EXPECT_EQ(script.ErrorText(), "{exit status = 2; message = \"no handler missing_handler\"}");
    ASSERT_EQ(trace.ErrorLines().size(), 1u);
    EXPECT_THAT(trace.ErrorLines()[0], HasSubstr("executeAppleEvent FAILED, error ={exit status = 2; message = "
                                                 "\"no handler missing_handler\"}"));
}

TEST(AppleScript, APathThatNamesNoScriptLoadsNothing)
{
    const std::string folder = MakeScratchFolder("noscript");
    const std::string plain = folder + "/plain.scpt";
    WriteWholeFile(plain, "#!/bin/sh\nexit 0\n");
    chmod(plain.c_str(), 0644);
    for (const std::string& path : {folder + "/missing.scpt", folder, plain, std::string()}) {
        SCOPED_TRACE(path);
        LCocoaAppleScript script;
        EXPECT_FALSE(script.initWithContentsOfURL(path.c_str()));
        EXPECT_FALSE(script.run("create_email", {}));
    }
}

TEST(AppleScript, AScriptTextAndAHandlersResult)
{
    LCocoaAppleScript script;
    ASSERT_TRUE(script.initWithSource("case \"$1\" in greet) printf 'hola %s' \"$2\";; answer) echo 42;; "
                                      "*) exit 1;; esac"));
    EXPECT_TRUE(script.run("GREET", {"$HOME"}));
    std::string result;
    EXPECT_TRUE(script.runWithEventDescriptorReturn("Answer", result));
    EXPECT_EQ(result, "42\n");
    TraceCapture trace;
    EXPECT_FALSE(script.runWithEventDescriptorReturn("other", result));
    EXPECT_EQ(result, "");
    EXPECT_TRUE(trace.ErrorLines().empty());
}
