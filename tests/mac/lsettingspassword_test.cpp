/*
 * Checks that passwords put in the user settings are enciphered, keep their stored form, read back
 * unchanged and stay out of the trace. The enciphered text lies under the item's name with two
 * underscores in front, and the tests read it straight from the preferences, past the settings
 * functions. Both string kinds are covered: the growing one and the fixed buffer of LSTR
 * characters. Every test starts by removing the preferences file, since a stored key or password
 * would change the result of the next one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "kitbase/gen/lblowfish.h"
#include "kitbase/mac/lsettingspassword.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lbase64.h"
#include "support/tracecapture.h"

using cf::kPreferencesCurrentUser;
using cf::Preferences;
using ::testing::IsEmpty;

namespace {

// The key every earlier version enciphered with.
const char kBuiltInKey[] = "kelvaropasswrd731";

class PasswordTest : public testing::Test {
protected:
    // A missing file makes unlink fail, which does not matter here: the aim is that no file is
    // left.
    void SetUp() override { unlink(Preferences::PathForDomain(LSETTINGS_DOMAIN).c_str()); }

    // Takes the full "section/item" key. The "<missing>" text tells an absent item from one stored
    // as an empty string.
    static std::string Stored(const std::string& key)
    {
        std::string value;
        return Preferences::CopyValue(LSETTINGS_DOMAIN, kPreferencesCurrentUser, key, value) ? value : "<missing>";
    }
};

// A password of n bytes that uses every position (multi-byte characters included).
std::string Password(size_t n)
{
    std::string text;
    const char* parts[] = {"a", "Z", "9", "ñ", "%", "€"};
    for (size_t i = 0; text.size() < n; i++) {
        std::string part = parts[i % 6];
        // A part that would overshoot is replaced by a single byte, so the length comes out exact.
        // For n = 7, "a", "Z", "9", the two-byte "ñ" and "%" make 6 bytes; the three-byte "€" does
        // not fit, and "x" fills the seventh.
        if (text.size() + part.size() > n)
            part = "x";
        text += part;
    }
    return text;
}

} // namespace

TEST_F(PasswordTest, PasswordsOfEveryLengthRoundTrip)
{
    // The lengths lie below, on and above multiples of the cipher's 8-byte block, where the
    // padding changes, and run past the fixed buffer as well.
    for (size_t n : {0u, 1u, 7u, 8u, 16u, 56u, 60u, 183u, 184u, 259u, 300u, 2000u}) {
        std::string password = Password(n);
        ASSERT_EQ(password.size(), n);
        TraceCapture trace;
        EXPECT_TRUE(LUserSettingSetPassword("Email", "Password", password.c_str())) << n;
        LStringLongTemplate<char> slRead;
        EXPECT_EQ(LUserSettingGetPassword("Email", "Password", "", slRead), true) << n;
        EXPECT_EQ(std::string(slRead.c_str()), password) << n;
        // Longer passwords do not fit the fixed buffer with their terminator; a later test covers
        // that case.
        if (n < LSTR) {
            char szRead[LSTR];
            LUserSettingGetPassword("Email", "Password", "", szRead);
            EXPECT_EQ(std::string(szRead), password) << n;
        }
        EXPECT_THAT(trace.ErrorLines(), IsEmpty()) << n;
        // The plain item is never written.
        EXPECT_EQ(Stored("Email/Password"), "<missing>");
    }
}

// The sizes follow from the password plus a terminating zero, padded to whole 8-byte blocks and
// written as Base64. 7 bytes fill one block and give 12 characters, while 8 need a second block
// and give 24. 60 bytes become 64, which is 88 characters plus one line break, so 90. 183 bytes
// become 184, which is 248 characters plus three breaks, so 254.
TEST_F(PasswordTest, StoredFormKeepsItsLayout)
{
    struct Case {
        size_t length;
        size_t characters; // line breaks included
        const char* ending;
    };
    const Case cases[] = {
        {7, 12, "="}, {8, 24, "=="}, {16, 32, ""}, {60, 90, "=="}, {183, 254, "=="},
    };
    for (const Case& c : cases) {
        std::string password = Password(c.length);
        LUserSettingSetPassword("Email", "Password", password.c_str());
        std::string stored = Stored("Email/__Password");
        EXPECT_EQ(stored.size(), c.characters) << c.length;
        EXPECT_EQ(stored.substr(stored.size() - strlen(c.ending)), c.ending) << c.length;
        // The character before the ending must not be another '=', or the padding would be longer
        // than expected.
        EXPECT_NE(stored[stored.size() - strlen(c.ending) - 1], '=') << c.length;
        // Lines break after 76 characters, so the first break fills positions 76 and 77.
        if (stored.size() > 78) {
            EXPECT_EQ(stored.substr(76, 2), "\r\n");
        }
    }
}

// Values stored by earlier versions (built-in key, MIME lines) still read.
TEST_F(PasswordTest, TheBuiltInKeyStillReadsEarlierValues)
{
    std::string password = Password(60);
    // 64 is the next whole number of blocks after 60, and the zeros behind the password end it
    // when it is read back.
    std::vector<unsigned char> block(64, 0);
    memcpy(block.data(), password.data(), password.size());
    LBlowFish bf;
    bf.SetKey(kBuiltInKey);
    bf.Encode(block.data(), block.size());
    LStringLongTemplate<char> earlier;
    LBase64Encode(block.data(), block.size(), earlier, BASE64_FLAG_NONE);
    // Written as a plain string under the underscored name, so the enciphering code under test has
    // no part in making the value.
    ASSERT_TRUE(LUserSettingSetString("Email", "__Password", earlier.c_str()));

    char szRead[LSTR];
    EXPECT_TRUE(LUserSettingGetPassword("Email", "Password", "", szRead));
    EXPECT_EQ(std::string(szRead), password);
    // And this version writes exactly that form.
    LStringLongTemplate<char> now;
    LSettingEncrypt(now, password.c_str());
    EXPECT_STREQ(now.c_str(), earlier.c_str());
}

TEST_F(PasswordTest, TheKeyComesFromItsSetting)
{
    LUserSettingSetPassword("Email", "Password", "before");
    std::string storedBefore = Stored("Email/__Password");
    ASSERT_TRUE(LUserSettingSetString(LSETTING_PASSWORD_KEY_SECTION, LSETTING_PASSWORD_KEY_ITEM, "site key 2024"));
    LStringLongTemplate<char> slRead;
    LUserSettingGetPassword("Email", "Password", "", slRead);
    // The stored value is not enciphered again when the key changes, so reading it with the new
    // key gives different text.
    EXPECT_STRNE(slRead.c_str(), "before");

    EXPECT_TRUE(LUserSettingSetPassword("Email", "Password", "after"));
    EXPECT_NE(Stored("Email/__Password"), storedBefore);
    LUserSettingGetPassword("Email", "Password", "", slRead);
    EXPECT_STREQ(slRead.c_str(), "after");

    // An empty key setting falls back to the built-in key.
    ASSERT_TRUE(LUserSettingSetString(LSETTING_PASSWORD_KEY_SECTION, LSETTING_PASSWORD_KEY_ITEM, ""));
    // The assignment yields slRead itself, which is then deciphered in place. The value from the
    // start of the test is readable again, so the first key is back in use.
    LSettingDecrypt(slRead = storedBefore.c_str());
    EXPECT_STREQ(slRead.c_str(), "before");
}

TEST_F(PasswordTest, TheEmptyPasswordIsAnEmptyValue)
{
    EXPECT_TRUE(LUserSettingSetPassword("Email", "Password", ""));
    // No block is written for an empty password, although its terminating zero alone would fill
    // one under the padding rule.
    EXPECT_EQ(Stored("Email/__Password"), "");
    // Old text in the buffer shows that an empty result is really written.
    char szRead[LSTR] = "stale";
    EXPECT_TRUE(LUserSettingGetPassword("Email", "Password", "", szRead));
    EXPECT_STREQ(szRead, "");
    LStringLongTemplate<char> empty("stale");
    // A null password is treated like an empty one.
    LSettingEncrypt(empty, nullptr);
    EXPECT_STREQ(empty.c_str(), "");
}

TEST_F(PasswordTest, AMissingPasswordReadsEmpty)
{
    char szRead[LSTR] = "stale";
    // The result is false, unlike for an empty password that was stored, and the default passed in
    // is not handed back.
    EXPECT_FALSE(LUserSettingGetPassword("Email", "Password", "ignored", szRead));
    EXPECT_STREQ(szRead, "");
}

TEST_F(PasswordTest, TextThatIsNoCipherTextGivesSomeTextAndNoError)
{
    LUserSettingSetString("Email", "__Password", "this is not base64 cipher text!");
    TraceCapture trace;
    char szRead[LSTR];
    // True means that the item exists, not that its text could be deciphered.
    EXPECT_TRUE(LUserSettingGetPassword("Email", "Password", "", szRead));
    EXPECT_STRNE(szRead, "this is not base64 cipher text!");
    EXPECT_THAT(trace.ErrorLines(), IsEmpty());

    // One Base64 character carries 6 bits, too few for a single byte, so nothing is left to
    // decipher.
    char szText[LSTR] = "Q";
    LSettingDecrypt(szText);
    EXPECT_STREQ(szText, "");
    szText[0] = 0;
    LSettingDecrypt(szText);
    EXPECT_STREQ(szText, "");
}

TEST_F(PasswordTest, AFixedBufferTooSmallForTheTokenIsReported)
{
    std::string token = Password(300);
    LUserSettingSetPassword("Cloud", "Token", token.c_str());
    char szRead[LSTR];
    TraceCapture trace;
    LUserSettingGetPassword("Cloud", "Token", "", szRead);
    // What fits must be an unchanged beginning of the token, whatever its exact length.
    EXPECT_EQ(std::string(szRead), token.substr(0, strlen(szRead)));
    EXPECT_LE(strlen(szRead), 259u);
    EXPECT_TRUE(trace.Contains("LUserSettingGetPassword the password is longer than the buffer"));
    // The message about the short buffer must not quote the token.
    EXPECT_EQ(trace.Text().find(token.substr(0, 20)), std::string::npos);
}

TEST_F(PasswordTest, DeletingTheItemTakesBothKeys)
{
    // Both forms are stored side by side, so one delete has to remove two keys.
    LUserSettingSetString("Email", "Password", "plain");
    LUserSettingSetPassword("Email", "Password", "secret");
    LUserSettingDeleteItem("Email", "Password");
    EXPECT_EQ(Stored("Email/Password"), "<missing>");
    EXPECT_EQ(Stored("Email/__Password"), "<missing>");
}

TEST_F(PasswordTest, SecretsNeverReachTheTrace)
{
    // A distinctive beginning makes the search reliable, and at 224 bytes the password still fits
    // the fixed buffer.
    const std::string password = "Tr4ce-Must-Not-See-This-" + std::string(200, 'q');
    TraceCapture trace;
    LUserSettingSetPassword("Email", "Password", password.c_str());
    LStringLongTemplate<char> slRead;
    LUserSettingGetPassword("Email", "Password", "", slRead);
    char szRead[LSTR];
    LUserSettingGetPassword("Email", "Password", "", szRead);
    LUserSettingDeleteItem("Email", "Password");
    // A write that fails reports the key, not the value.
    std::string path = Preferences::PathForDomain(LSETTINGS_DOMAIN);
    unlink(path.c_str());
    // A directory in the place of the preferences file makes the next write fail.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    LUserSettingSetPassword("Email", "Password", password.c_str());
    // Needed for the tests that follow: the unlink in SetUp cannot remove a directory.
    rmdir(path.c_str());

    std::string text = trace.Text();
    // Proves that the failed write was reported; without a report, the searches below would say
    // nothing about that path.
    EXPECT_FALSE(trace.ErrorLines().empty());
    EXPECT_EQ(text.find("Tr4ce-Must-Not-See-This"), std::string::npos);
    EXPECT_EQ(text.find(kBuiltInKey), std::string::npos);
}
