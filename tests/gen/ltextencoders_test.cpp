/*
 * Checks the HTML, JSON and URI encoders and the URI decoder against fixed cases and against
 * random bytes. ToLong runs an encoder over a writer and returns the text it made, and Html, Json,
 * UriEncode and UriDecode are thin forms of it. For the random texts no output is listed; the
 * tests check properties instead, such as decoding giving the input back or no raw markup
 * character being left. HostileTexts leaves out the zero byte, since its texts are passed on as
 * terminated strings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/ltextencoders.h"
#include "support/tracecapture.h"

namespace {

template <class F>
std::string ToLong(F encode)
{
    LStringLong s((size_t)260);
    {
        // The writer lives in a block of its own, so it is gone before the string is read.
        LStringLongTemplateWriter<char> writer(s);
        encode(writer);
    }
    // Built from the length and not up to the terminator, so a zero byte in the output would show;
    // DecodingHostileInputStaysInsideTheText looks for one.
    return std::string(s.c_str(), s.length);
}

std::string Html(const char* text)
{
    return ToLong([&](auto& w) { LHTMLEncodeToWriter(w, text); });
}

std::string Json(const std::string& text)
{
    return ToLong([&](auto& w) { LJSONEscapeStringToWriter(w, text.c_str()); });
}

std::string UriEncode(const std::string& text)
{
    return ToLong([&](auto& w) {
        // The encoder takes one byte at a time, so a multi-byte character gives one escape for
        // each of its bytes.
        for (char c : text)
            LURIEncodeToWriterDirect(w, c);
    });
}

std::string UriDecode(const std::string& text, size_t* stopped = nullptr)
{
    return ToLong([&](auto& w) {
        // The result counts input characters read, not characters written: a+b%41%4a gives 9
        // although 5 are written.
        size_t i = LURIDecodeToWriterDirect(w, text.c_str());
        if (stopped)
            *stopped = i;
    });
}

// Every byte from 1 to 255, then random texts of such bytes with a fixed seed.
std::vector<std::string> HostileTexts()
{
    std::vector<std::string> texts;
    std::string all;
    for (int b = 1; b < 256; b++)
        all.push_back((char)b);
    texts.push_back(all);
    texts.push_back("%");
    texts.push_back("%%%+++");
    texts.push_back("\r\n\r\n\n\r");
    std::mt19937 random(12345);
    // The distribution runs over int because the standard does not allow it over char types; the
    // value is cast when it is appended.
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> length(0, 300);
    for (int i = 0; i < 200; i++) {
        std::string text;
        int n = length(random);
        for (int j = 0; j < n; j++)
            text.push_back((char)byte(random));
        texts.push_back(text);
    }
    return texts;
}

// Reverses the JSON escapes the encoder writes.
std::string JsonUnescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // Steps onto the character after the backslash. After a lone backslash at the end this
        // reads the string's terminator and appends a zero byte, so the comparison with the
        // original text fails.
        char c = text[++i];
        switch (c) {
        case 'b': out.push_back('\b'); break;
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'f': out.push_back('\f'); break;
        case 'r': out.push_back('\r'); break;
        case 'u': out.push_back((char)std::stoi(text.substr(i + 1, 4), nullptr, 16)); i += 4; break;
        // The quote, the backslash and the slash stand for themselves.
        default: out.push_back(c);
        }
    }
    return out;
}

} // namespace

TEST(TextEncoders, HtmlWithLineBreakMarkup)
{
    // A carriage return with its line feed counts as one break. In a run of breaks the last two
    // become <p> and each earlier one <br>, so four breaks give <br><br><p> and a single one gives
    // <br>.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a\nb", "a<br>b"},
        {"a\r\nb", "a<br>b"},
        {"a\rb", "a<br>b"},
        {"a\n\nb", "a<p>b"},
        {"a\r\n\r\nb", "a<p>b"},
        {"a\n\n\nb", "a<br><p>b"},
        {"a\n\n\n\nb", "a<br><br><p>b"},
        {"a\n", "a<br>"},
        {"a\n\n", "a<p>"},
        {"\nb", "<br>b"},
        {"<a & b>'s", "&lt;a &amp; b&gt;&#39;s"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Html(c.text), c.expected) << c.text;
}

TEST(TextEncoders, HtmlSimple)
{
    // The simple form leaves the apostrophe and the line break as they are and still escapes the
    // angle brackets, the ampersand and the double quote.
    std::string out = ToLong([](auto& w) { LHTMLEncodeToWriterSimple(w, "it's <a>\n \"&\""); });
    EXPECT_EQ(out, "it's &lt;a&gt;\n &quot;&amp;&quot;");
}

TEST(TextEncoders, HtmlOutputHoldsNoMarkupCharactersOfTheInput)
{
    for (const std::string& text : HostileTexts()) {
        std::string out = Html(text.c_str());
        // Every '<' and '>' left is one of the break tags the encoder wrote.
        std::string stripped = out;
        for (const char* tag : {"<br>", "<p>"}) {
            for (size_t at; (at = stripped.find(tag)) != std::string::npos;)
                stripped.erase(at, strlen(tag));
        }
        // Raw carriage returns and line feeds are looked for too, because each break has to have
        // become a tag.
        EXPECT_EQ(stripped.find_first_of("<>\"'\r\n"), std::string::npos);
        // Every '&' starts an entity.
        for (size_t at = stripped.find('&'); at != std::string::npos; at = stripped.find('&', at + 1)) {
            std::string rest = stripped.substr(at);
            // With position 0, rfind can match only at the very start, so each call is a test for
            // a prefix.
            EXPECT_TRUE(rest.rfind("&amp;", 0) == 0 || rest.rfind("&lt;", 0) == 0 || rest.rfind("&gt;", 0) == 0 ||
                        rest.rfind("&quot;", 0) == 0 || rest.rfind("&#39;", 0) == 0);
        }
    }
}

TEST(TextEncoders, JsonEscaping)
{
    struct Case {
        std::string text;
        const char* expected;
    } cases[] = {
        {"a/b", "a\\/b"},
        {"\t", "\\t"},
        {"\x0B", "\\u000B"},
        {"\x08\x0C\n\r", "\\b\\f\\n\\r"},
        {"\x01\x1F", "\\u0001\\u001F"},
        {"\"\\", "\\\"\\\\"},
        {"\xC3\xA9\x7F", "\xC3\xA9\x7F"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Json(c.text), c.expected) << c.text;
}

TEST(TextEncoders, JsonRoundTripsHostileInputAndLeavesNoControlBytes)
{
    for (const std::string& text : HostileTexts()) {
        std::string out = Json(text);
        for (size_t i = 0; i < out.size(); i++) {
            ASSERT_GE((unsigned char)out[i], 0x20u);
            // A quote is always escaped, so it cannot end the JSON string early.
            if (out[i] == '"') {
                // An odd number of backslashes before the quote means that the last one escapes
                // it. With two, the first escapes the second and the quote would stand bare and
                // end the string.
                size_t backslashes = 0;
                for (size_t j = i; j > 0 && out[j - 1] == '\\'; j--)
                    backslashes++;
                ASSERT_EQ(backslashes % 2, 1u);
            }
        }
        EXPECT_EQ(JsonUnescape(out), text);
    }
}

TEST(TextEncoders, UriEncodeOfOneByte)
{
    EXPECT_EQ(UriEncode("AZaz09!-._~"), "AZaz09!-._~");
    // The asterisk, the apostrophe and the parentheses are escaped, while the exclamation mark in
    // the line above is not.
    EXPECT_EQ(UriEncode(" +/%?&=#*'()"), "%20%2B%2F%25%3F%26%3D%23%2A%27%28%29");
    // The last byte is no valid UTF-8, but it is escaped like the others, since the encoder does
    // not look at whole characters.
    EXPECT_EQ(UriEncode("\xE6\x97\xA5\xFF"), "%E6%97%A5%FF");
}

TEST(TextEncoders, UriEncodeIntoAFixedBuffer)
{
    char out[LSTR];
    LURIEncode(out, "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_STREQ(out, "%E6%97%A5%E6%9C%AC");

    // Becomes 65 letters, each followed by a space: 130 characters. A space grows to %20, so they
    // encode to 65 times 4, or 260. The extra a's in front shift the place where the 259-character
    // cut falls.
    std::string letters;
    for (int round = 0; round < 2; round++) {
        for (char c = 'a'; c <= 'z'; c++)
            letters += std::string(1, c) + " ";
    }
    for (char c = 'a'; c <= 'm'; c++)
        letters += std::string(1, c) + " ";
    std::string text132 = "aa" + letters;   // "aaa b c ..." (132 characters)
    std::string text133 = "aaa" + letters;  // "aaaa b c ..." (133 characters)
    ASSERT_EQ(text132.size(), 132u);
    ASSERT_EQ(text133.size(), 133u);

    // Both fixed-buffer forms must cut alike. The first text encodes to 262 characters and loses
    // its closing %20, so it ends on the letter m; the second encodes to 263 and loses m%20, so it
    // ends on a whole escape.
    for (auto encode : {LURIEncode, LURIEncodeDirect}) {
        encode(out, text132.c_str());
        EXPECT_EQ(strlen(out), 259u);
        EXPECT_EQ(std::string(out).substr(259 - 8), "%20l%20m");
        encode(out, text133.c_str());
        EXPECT_EQ(strlen(out), 259u);
        EXPECT_EQ(std::string(out).substr(259 - 7), "%20l%20");
    }
    // The writer form is not cut.
    EXPECT_EQ(UriEncode(text132).size(), 262u);
    EXPECT_EQ(UriEncode(text133).size(), 263u);
    EXPECT_EQ(UriEncode(text133).substr(263 - 7), "%20m%20");
    EXPECT_EQ(UriEncode(letters).size(), 260u);       // "a b c" (130 characters)
    EXPECT_EQ(UriEncode("a" + letters).size(), 261u); // "aa b c" (131 characters)

    // A cut may leave part of an escape at the end.
    LURIEncode(out, (std::string(258, 'x') + " ").c_str());
    // After 258 x's only one character of %20 still fits, and after 257 only two, so the y behind
    // it is lost as well.
    EXPECT_EQ(std::string(out).substr(258), "%");
    LURIEncode(out, (std::string(257, 'x') + " y").c_str());
    EXPECT_EQ(std::string(out).substr(257), "%2");
    LURIEncode(out, "");
    EXPECT_STREQ(out, "");
}

TEST(TextEncoders, UriEncodingIsRequired)
{
    EXPECT_TRUE(LURIEncodingIsRequired("ab\xC3\xA7 123"));
    EXPECT_TRUE(LURIEncodingIsRequired("a b"));
    EXPECT_FALSE(LURIEncodingIsRequired("Az09!-._~"));
    EXPECT_FALSE(LURIEncodingIsRequired(""));
    // The capture starts only here, so the one error line counted below belongs to the null call.
    TraceCapture capture;
    EXPECT_FALSE(LURIEncodingIsRequired(nullptr));
    EXPECT_TRUE(capture.Contains("Invalid string"));
    EXPECT_EQ(capture.ErrorLines().size(), 1u);
}

TEST(TextEncoders, UriDecode)
{
    size_t stopped = 0;
    EXPECT_EQ(UriDecode("a+b%41%4a", &stopped), "a bAJ");
    EXPECT_EQ(stopped, 9u);
    // An escape cut short by the end of the text writes nothing, but its characters count as read,
    // so the stop index is still the text's length.
    EXPECT_EQ(UriDecode("abc%4", &stopped), "abc");
    EXPECT_EQ(stopped, 5u);
    EXPECT_EQ(UriDecode("abc%", &stopped), "abc");
    EXPECT_EQ(stopped, 4u);
    EXPECT_EQ(UriDecode("%e6%97%A5"), "\xE6\x97\xA5");
    // The digit 4 gives 0x40 and the G adds nothing, which makes the at sign.
    EXPECT_EQ(UriDecode("%4G"), "@"); // a non-digit counts as 0
    {
        TraceCapture capture;
        // Both z's count as 0, so this makes a zero byte just as %00 does. Such a byte is reported
        // and left out of the output, hence two errors for the two texts.
        EXPECT_EQ(UriDecode("%zz"), "");
        EXPECT_EQ(UriDecode("a%00b"), "ab");
        auto errors = capture.ErrorLines();
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_NE(errors[0].find("LURIDecodeToWriterDirect  Zero result or invalid escape character"),
                  std::string::npos);
    }

    // Stop forms.
    LStringLong name, value;
    const char* query = "name=value&x";
    size_t at;
    {
        LStringLongTemplateWriter<char> writer(name);
        // Stops at the first character found in the set and returns its index without stepping
        // over it, here the equals sign at 4.
        at = LURIDecodeToWriterDirect(writer, query, "=&");
    }
    EXPECT_STREQ(name.c_str(), "name");
    EXPECT_EQ(at, 4u);
    {
        LStringLongTemplateWriter<char> writer(value);
        // The second call counts from its own start, so the equals sign and the five letters of
        // the value are added: 4 + 1 + 5 = 10, the index of the ampersand.
        at += 1 + LURIDecodeToWriterDirect(writer, query + at + 1, '&');
    }
    EXPECT_STREQ(value.c_str(), "value");
    EXPECT_EQ(at, 10u);

    struct Case {
        const char* text;
        const char* expected;
        size_t stopped;
    } stopSetCases[] = {
        {"", "", 0}, {"=x", "", 0}, {"&x", "", 0}, {"a%3D=b", "a=", 4}, {"%=4x=", "\x04x", 4}, {"ab%", "ab", 3},
    };
    // A stop character counts only outside an escape. In a%3D=b the decoded equals sign does not
    // stop the run, which goes on to index 4; in %=4x= the first equals sign is taken as a digit
    // of value 0, giving the byte 4.
    for (const Case& c : stopSetCases) {
        LStringLong s;
        size_t i;
        {
            LStringLongTemplateWriter<char> writer(s);
            i = LURIDecodeToWriterDirect(writer, c.text, "=&");
        }
        EXPECT_STREQ(s.c_str(), c.expected) << c.text;
        EXPECT_EQ(i, c.stopped) << c.text;
    }
    Case stopCharCases[] = {{"", "", 0}, {"&x", "", 0}, {"a+b&c", "a b", 3}, {"%26&", "&", 3}, {"abc", "abc", 3}};
    for (const Case& c : stopCharCases) {
        LStringLong s;
        size_t i;
        {
            LStringLongTemplateWriter<char> writer(s);
            i = LURIDecodeToWriterDirect(writer, c.text, '&');
        }
        EXPECT_STREQ(s.c_str(), c.expected) << c.text;
        EXPECT_EQ(i, c.stopped) << c.text;
    }

    // The whole-text form over a fixed writer.
    char out[4];
    {
        LFixedLengthStringWriter writer(out, sizeof(out));
        // The buffer has room for three characters and the terminator, so the D is dropped, yet
        // the decoder still reads the text to its end.
        EXPECT_EQ(LURIDecodeToWriterDirect(writer, "%41%42%43%44"), 12u);
    }
    EXPECT_STREQ(out, "ABC");
}

TEST(TextEncoders, UriRoundTripsHostileInput)
{
    for (const std::string& text : HostileTexts()) {
        std::string encoded = UriEncode(text);
        EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!-._~%"),
                  std::string::npos);
        // A plus sign comes back only because the encoder writes it as %2B; the decoder turns a
        // bare one into a space.
        EXPECT_EQ(UriDecode(encoded), text);
        // The same through the printf engine.
        LStringLong s;
        s.sprintf("%U", text.c_str());
        EXPECT_STREQ(s.c_str(), encoded.c_str());
    }
}

TEST(TextEncoders, DecodingHostileInputStaysInsideTheText)
{
    std::mt19937 random(777);
    const char alphabet[] = "%+&=aZ09\xC3\xA9 ";
    // The size includes the terminator, so the last index to pick is the size less 2, and the zero
    // byte is never chosen.
    std::uniform_int_distribution<int> pick(0, (int)sizeof(alphabet) - 2);
    TraceCapture capture; // zero-byte reports are expected here
    for (int i = 0; i < 500; i++) {
        std::string text;
        // The lengths run from 0 to 39 and start over, so the empty text is among them.
        for (int j = 0; j < i % 40; j++)
            text.push_back(alphabet[pick(random)]);
        size_t stopped = 0;
        std::string decoded = UriDecode(text, &stopped);
        // With no stop characters the decoder must end exactly on the terminator, even after a
        // broken escape; a larger index would mean that it read past the text.
        EXPECT_EQ(stopped, text.size());
        EXPECT_LE(decoded.size(), text.size());
        EXPECT_EQ(decoded.find('\0'), std::string::npos);
        LStringLong s;
        size_t at;
        {
            LStringLongTemplateWriter<char> writer(s);
            at = LURIDecodeToWriterDirect(writer, text.c_str(), "=&");
        }
        // An ASSERT, so that the next line does not index beyond the text when this fails.
        ASSERT_LE(at, text.size());
        EXPECT_TRUE(at == text.size() || text[at] == '=' || text[at] == '&');
    }
}

TEST(TextEncoders, NullTextsWriteNothing)
{
    TraceCapture capture;
    EXPECT_EQ(Html(nullptr), "");
    EXPECT_EQ(ToLong([](auto& w) { LJSONEscapeStringToWriter(w, (const char*)nullptr); }), "");
    EXPECT_EQ(ToLong([](auto& w) { EXPECT_EQ(LURIDecodeToWriterDirect(w, nullptr), 0u); }), "");
    // Filled first, so the check shows that a null text empties the buffer.
    char out[LSTR] = "x";
    LURIEncode(out, nullptr);
    EXPECT_STREQ(out, "");
}
