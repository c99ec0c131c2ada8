// Addresses and header words: the self test's tables, the encoder's parameter form and the
// iterator's edges.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/net/lemail.h"
#include "support/selftest.h"

using testing::IsEmpty;

TEST(EmailSelfTest, TablesPassWithoutAServer)
{
    // The helper's result is empty when the self test has no failure to report, so a failing table
    // shows its own messages here.
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestEmail"), IsEmpty());
}

TEST(RFC2047, HeaderTextIsEncodedOnlyWithBytesAboveASCII)
{
    // One byte above ASCII puts the whole text into a single encoded word, and then blanks, '?',
    // '_' and '=' are written as =XX too, since they have meanings of their own inside it. Without
    // such a byte the text passes unchanged.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"\x01\x1F\xC4\x80 END", "=?utf-8?q?=01=1F=C4=80=20END?="},
        {"Recording of today 10:15", "Recording of today 10:15"},
        {"a?b_c=d \xC3\xA9", "=?utf-8?q?a=3Fb=5Fc=3Dd=20=C3=A9?="},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[3 * LSTR];
        LRFC2047Encode(out, c.in, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    // Cut at the buffer, always terminated.
    char small[12];
    // The opening "=?utf-8?q?" takes 10 of the 12 places and the terminator one, which leaves room
    // for the first '=' only.
    LRFC2047Encode(small, "\xC3\xA9\xC3\xA9\xC3\xA9", sizeof small);
    EXPECT_STREQ(small, "=?utf-8?q?=");
}

TEST(RFC2047, AttachmentNamesWithQuotesLineEndsOrAccentsBecomeOneWord)
{
    // A quote or backslash would break the quoted parameter, so either forces encoding. Line ends
    // and tabs are dropped, so the name cannot start a header line of its own.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"recording 1.mp3", "recording 1.mp3"},
        {"caf\xC3\xA9.wav", "=?utf-8?q?caf=C3=A9.wav?="},
        {"a\"b.wav", "=?utf-8?q?a=22b.wav?="},
        {"a\\b.wav", "=?utf-8?q?a=5Cb.wav?="},
        {"a\r\nContent-Type: x.wav", "=?utf-8?q?aContent-Type:=20x.wav?="},
        {"tab\there.wav", "=?utf-8?q?tabhere.wav?="},
    };
    for (const Case& c : cases) {
        char out[3 * LSTR + 16];
        LRFC2047EncodeParameter(out, c.in, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST(EmailAddressListIterator, WalksInOrderAndStopsAtTheEnd)
{
    struct Case {
        const char* list;
        std::vector<std::string> addresses;
    } cases[] = {
        {"a@x.com", {"a@x.com"}},
        {"a@x.com , b@y.org,\tc@z.net", {"a@x.com", "b@y.org", "c@z.net"}},
        // An invalid list is walked as far as its commas go.
        {"a@x.com; b@y.org", {"a@x.com;"}},
        {"a@x.com,", {"a@x.com"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (LEmailAddressListIterator it(c.list); it.IsValid(); it.Next())
            got.push_back(*it);
        EXPECT_EQ(got, c.addresses) << c.list;
    }
    // Past the end the iterator stays usable: it reads as an empty string, and a further Next()
    // returns false again.
    LEmailAddressListIterator it("a@x.com");
    EXPECT_FALSE(it.Next());
    EXPECT_STREQ(*it, "");
    EXPECT_FALSE(it.Next());
}

TEST(EmailAddress, LimitsOfLengths)
{
    const std::string local64(64, 'a'), local65(65, 'a');
    EXPECT_TRUE(LEmail::ValidateAddressSingle((local64 + "@x.com").c_str()));
    EXPECT_FALSE(LEmail::ValidateAddressSingle((local65 + "@x.com").c_str()));
    std::string domain;
    // Stops at 29 labels of nine characters, 261, and "com" makes 264. Each label is short, so
    // only the total length can be the reason for the refusal.
    while (domain.size() < 260)
        domain += "abcdefgh.";
    domain += "com";
    EXPECT_FALSE(LEmail::ValidateAddressSingle(("a@" + domain).c_str()));
    EXPECT_FALSE(LEmail::ValidateAddress(("a@" + domain).c_str()));
}
