// The Internet preferences: the file in the user's configuration folder, read only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "kitbase/mac/linternetconfig.h"
#include "platform/coreservices/internetconfig.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

namespace {

const unsigned char kSMTPHost[] = "\x08SMTPHost";
const unsigned char kMailAccount[] = "\x0BMailAccount";
const unsigned char kWebPage[] = "\x07WWWHome";

TEST(LInternetConfig, ReadsTheMailPreferencesTheUserSet)
{
    const std::string path = cs::ICPreferencesPath();
    EXPECT_EQ(path, std::string(getenv("XDG_CONFIG_HOME")) + "/internet-preferences.conf");
    WriteWholeFile(path, "# mail\nSMTPHost = smtp.example.org\n\nMailAccount=ana@example.org\nWWWHome=" +
                             std::string(300, 'w') + "\nbroken line\n");
    LInternetConfig config;
    config.Open();
    ASSERT_TRUE(config.IsOpen());
    char value[LSTR] = "junk";
    EXPECT_TRUE(config.GetPreference(kSMTPHost, value));
    EXPECT_STREQ(value, "smtp.example.org");
    EXPECT_TRUE(config.GetPreference(kMailAccount, value));
    EXPECT_STREQ(value, "ana@example.org");
    // Too long for the preference buffer.
    TraceCapture trace;
    EXPECT_FALSE(config.GetPreference(kWebPage, value));
    EXPECT_STREQ(value, "");
    EXPECT_TRUE(trace.Contains("too long"));
}

TEST(LInternetConfig, AnswersFalseForWhatIsNotThere)
{
    unlink(cs::ICPreferencesPath().c_str());
    LInternetConfig config;
    config.Open();
    ASSERT_TRUE(config.IsOpen());
    char value[LSTR] = "junk";
    EXPECT_FALSE(config.GetPreference(kSMTPHost, value));
    EXPECT_STREQ(value, "");
    WriteWholeFile(cs::ICPreferencesPath(), "MailAccount=ana@example.org\n");
    // The preferences as they stood when it was opened, until it is opened again.
    EXPECT_FALSE(config.GetPreference(kMailAccount, value));
    config.Open();
    EXPECT_TRUE(config.GetPreference(kMailAccount, value));
    EXPECT_FALSE(config.GetPreference(kSMTPHost, value));
}

} // namespace
