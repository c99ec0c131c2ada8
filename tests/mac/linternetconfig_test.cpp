// The Internet preferences: the file in the user's configuration folder, read only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "kitbase/mac/linternetconfig.h"
#include "kitbase/net/lemaildefaults.h"
#include "platform/coreservices/internetconfig.h"
#include "support/scopedenv.h"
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

// What the desktop has on Linux: the address in $EMAIL (also as "Name <address>"), unless the
// preferences name one; nothing that is no address, and never a server.
TEST(LInternetConfig, TheMailAccountIsTheDesktopsEMAILUnlessThePreferencesSayOtherwise)
{
    struct Case {
        const char* email;
        const char* file;
        const char* address;
    } const cases[] = {
        {"ana@example.org", nullptr, "ana@example.org"},
        {"  Ana P\xC3\xA9rez <ana@example.org> ", nullptr, "ana@example.org"},
        {"not an address", nullptr, ""},
        {nullptr, nullptr, ""},
        {"ana@example.org", "MailAccount=luis@example.net\n", "luis@example.net"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email ? c.email : "(no EMAIL)");
        ScopedEnv email("EMAIL", c.email);
        unlink(cs::ICPreferencesPath().c_str());
        if (c.file)
            WriteWholeFile(cs::ICPreferencesPath(), c.file);
        char host[LSTR] = "junk";
        char address[LSTR] = "junk";
        EXPECT_TRUE(LEmailGetDefaultSettings(host, address));
        EXPECT_STREQ(address, c.address);
        EXPECT_STREQ(host, "");
    }
}

} // namespace
