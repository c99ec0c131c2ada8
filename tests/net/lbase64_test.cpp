/*
 * Checks the Base64 encoder and decoder against a second implementation, OpenSSL, and against
 * small texts worked out by hand. The helpers turn library buffers into standard strings and
 * vectors, so the tests compare whole values. Encoded text is compared unbroken, unpadded and
 * broken into lines, then decoded back to the starting bytes. Further tests cover the edges:
 * characters outside the alphabet, lengths beyond the text, output that does not fit, empty input
 * and counts too large for an int. The tests share no state, so they can run in any order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "kitbase/net/lbase64.h"
#include "support/randombytes.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

using ::testing::IsEmpty;

namespace {

std::vector<unsigned char> Decode(const std::string& text)
{
    LSizedArray<unsigned char> out;
    LBase64Decode(text.c_str(), text.size(), out);
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i < out.Size; i++)
        bytes.push_back(out[i]);
    return bytes;
}

std::string Encode(const std::vector<unsigned char>& bytes, uint32_t flags)
{
    LStringLongTemplate<char> out;
    LBase64Encode(bytes.data(), bytes.size(), out, flags);
    return out.c_str();
}

// The size rounds up to whole groups of four characters, plus one for the NUL that EVP_EncodeBlock
// writes but leaves out of its return value. For 4 bytes that is 4 * 2 + 1 = 9, and the resize
// then trims the string to 8.
std::string OpenSslEncode(const std::vector<unsigned char>& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock((unsigned char*)out.data(), bytes.data(), (int)bytes.size());
    out.resize(n);
    return out;
}

// The unbroken text of n bytes with CR LF after every line of 19 whole triples (76 characters);
// the characters of the last, partial triple never complete a line.
std::string WithLineBreaks(const std::string& text, size_t n)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i += 76) {
        out += text.substr(i, 76);
        // The integer division counts only whole triples. With n = 57 the limit is 76, so the
        // first line gets its break. With n = 56 the padded text is also 76 characters long, but
        // the limit is 72 and no break follows.
        if (i + 76 <= n / 3 * 4)
            out += "\r\n";
    }
    return out;
}

} // namespace

TEST(Base64, SelfTestPasses)
{
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestBase64"), IsEmpty());
}

TEST(Base64, MatchesOpenSslOnRandomBuffersInEveryForm)
{
    // A fixed seed gives the same bytes on every run, so a failing size can be reproduced.
    std::mt19937 rng(20240611);
    std::vector<size_t> sizes;
    // The run from 0 to 200 meets each remainder of a division by three many times and crosses the
    // line ends at 57, 114 and 171 bytes.
    for (size_t n = 0; n <= 200; n++)
        sizes.push_back(n);
    for (size_t n : {1000u, 4095u, 65536u, 100001u})
        sizes.push_back(n);
    for (size_t n : sizes) {
        std::vector<unsigned char> bytes = RandomBytes(rng, n);
        std::string peer = OpenSslEncode(bytes);
        ASSERT_EQ(Encode(bytes, BASE64_FLAG_NOCRLF), peer) << n;
        // Without padding find gives npos, and substr then keeps the whole text.
        std::string unpadded = peer.substr(0, peer.find('='));
        ASSERT_EQ(Encode(bytes, BASE64_FLAG_NOCRLF | BASE64_FLAG_NOPAD), unpadded) << n;
        std::string lines = Encode(bytes, BASE64_FLAG_NONE);
        ASSERT_EQ(lines, WithLineBreaks(peer, n)) << n;
        // The required length is checked as an upper bound only: a caller who allocates that much
        // has room for the text.
        ASSERT_LE(lines.size(), (size_t)Base64EncodeGetRequiredLength((int)n, BASE64_FLAG_NONE)) << n;
        ASSERT_LE(unpadded.size(), (size_t)Base64EncodeGetRequiredLength((int)n, BASE64_FLAG_NOCRLF | BASE64_FLAG_NOPAD));
        // Every form decodes back, line breaks and padding or not.
        ASSERT_EQ(Decode(lines), bytes) << n;
        ASSERT_EQ(Decode(unpadded), bytes) << n;
    }
}

TEST(Base64, LineBreaksFollowEveryCompleteLineOnly)
{
    // 57 bytes are 19 triples: 76 characters and CR LF make 78. The 58th byte starts a new line
    // with a padded group of four, so 76 + 2 + 4 = 82.
    std::vector<unsigned char> bytes57(57, 0xAB), bytes58(58, 0xAB);
    std::string text57 = Encode(bytes57, BASE64_FLAG_NONE);
    ASSERT_EQ(text57.size(), 78u);
    EXPECT_EQ(text57.substr(76), "\r\n");
    std::string text58 = Encode(bytes58, BASE64_FLAG_NONE);
    ASSERT_EQ(text58.size(), 82u);
    EXPECT_EQ(text58.substr(76, 2), "\r\n");
    EXPECT_EQ(text58.substr(80), "==");
}

TEST(Base64, DecodingSkipsWhatIsOutsideTheAlphabet)
{
    struct Case {
        std::string text;
        std::vector<unsigned char> bytes;
    };
    // Bits are gathered six at a time and a byte comes out for every eight; leftover bits are
    // dropped, so "Q" yields nothing and "QQ" one byte. Padding is skipped like any foreign
    // character and does not end the text: "QQ==QUJD" is read as QQQUJD, whose 36 bits give 41 04
    // 14 24 and leave four over.
    const std::vector<Case> cases = {
        {"QQ", {0x41}},
        {"Q", {}},
        {"", {}},
        {"QUJD\r\nREVG", {'A', 'B', 'C', 'D', 'E', 'F'}},
        {"QQ==QUJD", {0x41, 0x04, 0x14, 0x24}},
        {" Q U J D ", {'A', 'B', 'C'}},
        {"QUI", {'A', 'B'}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, DecodingStopsAtTheLengthOrANul)
{
    LSizedArray<unsigned char> out;
    LBase64Decode("QUJDREVG", 4, out);
    EXPECT_EQ(out.Size, 3u);
    // The array's size less its own terminator is 9, so the length covers both halves and only the
    // NUL at index 4 can end the decoding. The output is reused between calls, which also shows
    // that each call replaces the earlier result.
    const char withNul[] = "QUJD\0REVG";
    LBase64Decode(withNul, sizeof(withNul) - 1, out);
    EXPECT_EQ(out.Size, 3u);
    LBase64Decode(nullptr, 10, out);
    EXPECT_EQ(out.Size, 0u);
}

// A text placed at the very end of a readable page, followed by an unreadable one: any read
// past its NUL faults, with or without a sanitizer.
class TextBeforeAGuardPage {
public:
    // The text must fit in one page with its NUL. When the mapping fails, the pointer to the text
    // stays null, and the test has to check that before using it.
    explicit TextBeforeAGuardPage(const char* text)
    {
        page = (size_t)sysconf(_SC_PAGESIZE);
        void* p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        base = (char*)p;
        mprotect(base + page, page, PROT_NONE);
        size_t size = strlen(text) + 1;
        // Puts the terminator on the last readable byte: a text of 2 characters starts 3 bytes
        // before the unreadable page.
        char* start = base + page - size;
        memcpy(start, text, size);
        at = start;
    }
    ~TextBeforeAGuardPage()
    {
        if (base)
            munmap(base, 2 * page);
    }
    const char* at = nullptr;

private:
    char* base = nullptr;
    size_t page = 0;
};

TEST(Base64, ALengthBeyondTheTextReadsNothingPastItsNul)
{
    // The length is an upper limit and the NUL ends the text sooner. SIZE_MAX also catches
    // arithmetic on the length that would wrap around.
    struct Case {
        const char* text;
        size_t length;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"QQ", 10, {'A'}},
        {"QUI", 6, {'A', 'B'}},
        {"QUJDRA", 9, {'A', 'B', 'C', 'D'}},
        {"QUJD", SIZE_MAX, {'A', 'B', 'C'}},
        {"", SIZE_MAX, {}},
    };
    for (const Case& c : cases) {
        TextBeforeAGuardPage guarded(c.text);
        ASSERT_NE(guarded.at, nullptr);
        LSizedArray<unsigned char> out;
        LBase64Decode(guarded.at, c.length, out);
        EXPECT_EQ(std::vector<unsigned char>(out.get(), out.get() + out.Size), c.bytes) << c.text;
    }
}

TEST(Base64, FixedBufferKeepsTheFirst259CharactersAndSaysSo)
{
    // 225 bytes are 75 triples and so 300 characters, more than the fixed buffer takes. The text
    // is cut and terminated, and the failed check is left in the trace.
    std::vector<unsigned char> bytes(225, 0x5A);
    std::string whole = Encode(bytes, BASE64_FLAG_NOCRLF);
    ASSERT_EQ(whole.size(), 300u);
    char szOut[LSTR];
    TraceCapture trace;
    LBase64Encode(bytes.data(), bytes.size(), szOut, BASE64_FLAG_NOCRLF);
    EXPECT_EQ(std::string(szOut), whole.substr(0, 259));
    EXPECT_TRUE(trace.Contains("nRequiredBytes < LSTR"));
}

TEST(Base64, WritersAppend)
{
    const unsigned char bytes[] = {'A', 'B', 'C'};
    LStringLongTemplate<char> s("x=");
    {
        // The inner block ends the appender before the string is read.
        LStringLongTemplateAppender<char> appender(s);
        LBase64Encode(bytes, sizeof(bytes), appender, BASE64_FLAG_NONE);
    }
    EXPECT_STREQ(s.c_str(), "x=QUJD");

    // Six bytes hold "::", three characters and the NUL, so the final D of "QUJD" is dropped
    // without overrunning the buffer.
    char buffer[6];
    LFixedLengthStringWriterTemplate<char> fixed(buffer, sizeof(buffer));
    fixed.Add("::");
    LBase64Encode(bytes, sizeof(bytes), fixed, BASE64_FLAG_NONE);
    fixed.TerminateString();
    EXPECT_STREQ(buffer, "::QUJ");
}

TEST(Base64, EncodingNothingGivesTheEmptyText)
{
    // Both a null pointer with a length and a valid pointer with length zero must clear what the
    // output held before.
    LStringLongTemplate<char> s("stale");
    LBase64Encode(nullptr, 5, s, BASE64_FLAG_NONE);
    EXPECT_STREQ(s.c_str(), "");
    char szOut[LSTR] = "stale";
    LBase64Encode("abc", 0, szOut, BASE64_FLAG_NONE);
    EXPECT_STREQ(szOut, "");
}

TEST(Base64, CharacterValues)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Goes through all 256 byte values, so those above 127, negative where char is signed, must
    // also give -1 and not index outside a table.
    for (int c = 0; c < 256; c++) {
        size_t at = alphabet.find((char)c);
        int expected = c != 0 && at != std::string::npos ? (int)at : -1;
        EXPECT_EQ(DecodeBase64Char((char)c), expected) << c;
    }
}

TEST(Base64, RequiredLengthOfHugeCountsIsReportedAndCapped)
{
    TraceCapture trace;
    // 0x7FFFFFFF bytes need 715827883 groups, or 2863311532 characters, which no int can hold; the
    // result stays at the largest int. The small count after it shows the exact value, with no
    // room added for a terminator.
    EXPECT_EQ(Base64EncodeGetRequiredLength(0x7FFFFFFF, BASE64_FLAG_NONE), 0x7FFFFFFF);
    EXPECT_TRUE(trace.Contains("iSrcLen4 <= INT_MAX"));
    EXPECT_EQ(Base64EncodeGetRequiredLength(3, BASE64_FLAG_NOCRLF), 4);
}
