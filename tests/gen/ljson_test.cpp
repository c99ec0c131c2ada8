// The JSON value tree, its reader and writers, and the path-lookup reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ljsonreader.h"
#include "kitbase/gen/ljsonvalue.h"
#include "kitbase/gen/ljsonvaluereader.h"
#include "kitbase/gen/ljsonvaluewriter.h"
#include "kitbase/gen/ljsonwriter.h"
#include "kitbase/gen/lprintf.h"
#include "support/scopedlocale.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

namespace {

// A read can fail with errors left empty, when the fault is just traced, so tests have to check ok
// and errors separately.
struct ReadResult {
    bool ok = false;
    std::vector<std::string> errors;
};

// Reads text with a fresh reader into root (cleared first). The text is copied into a buffer of
// exactly its size, so a read past its end is caught by the address sanitizer.
ReadResult Read(const std::string& text, LJSONValueNamedTemplate<char>& root)
{
    std::vector<char> exact(text.begin(), text.end());
    // The zero that ends the text is the last byte of the allocation, so one step past it already
    // leaves the buffer.
    exact.push_back(0);
    CapturingProcessInterface job;
    LJSONValueReaderTemplate<char> reader;
    root.Clear();
    ReadResult r;
    // Any code other than LPROCESS_COMPLETE counts as a failed read. The messages are copied out
    // next because job ends with this function.
    r.ok = reader.Read(job, root, exact.data()) == LPROCESS_COMPLETE;
    r.errors = job.errors;
    return r;
}

// A refused tree gives an empty string, since root.Write leaves the buffer as it was on failure. A
// caller that must tell this from real output passes ok.
std::string Write(const LJSONValueNamedTemplate<char>& root, bool* ok = nullptr)
{
    LProcessInterfaceVoid job;
    LStringLongTemplate<char> text;
    bool written = root.Write(job, text) == LPROCESS_COMPLETE;
    if (ok)
        *ok = written;
    return text.c_str();
}

// Keeps printable ASCII and turns quotes, backslashes, control characters and bytes from 0x7F up
// into \xNN. Because the backslash is escaped too, two different strings cannot give the same
// picture.
std::string Bytes(const std::string& text)
{
    std::string out;
    for (char b : text) {
        // char may be signed. Byte 0xC3 would then be negative, and %02X would print it as
        // FFFFFFC3 instead of C3.
        unsigned char c = (unsigned char)b;
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            char hex[8];
            snprintf(hex, sizeof(hex), "\\x%02X", c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    return out;
}

// An unambiguous picture of a tree: kinds, numbers in their shortest exact form, string bytes, member names,
// and entries ordinary JSON does not have (an object's unnamed children as "_", an array's
// named members).
std::string Describe(const LJSONValueTemplate<char>& v)
{
    char number[64];
    switch (v.type) {
    case JSON_TYPE_INVALID:
        return "invalid";
    case JSON_TYPE_NULL:
        return "null";
    case JSON_TYPE_BOOL:
        return v.Value.bValue ? "true" : "false";
    // to_chars ignores the locale and writes no terminator. Its ptr is one past the last digit,
    // and the size less one keeps a byte for the zero stored there.
    case JSON_TYPE_NUMBER:
        *std::to_chars(number, number + sizeof(number) - 1, v.Value.dValue).ptr = 0;
        return number;
    case JSON_TYPE_STRING:
        // The length comes from GetLength because a string may hold NUL characters, and c_str
        // alone would end at the first one.
        return "\"" + Bytes(std::string(v.sString.c_str(), v.sString.GetLength())) + "\"";
    default:
        break;
    }
    // From here on just containers are expected; a type not handled above that is no object is
    // drawn with square brackets.
    bool object = v.type == JSON_TYPE_OBJECT;
    std::string out = object ? "{" : "[";
    bool comma = false;
    // Unnamed children are listed before named members, whatever their order in the text:
    // [\"k\":1,2] is described as [2,k:1].
    for (int i = 0; i < v.GetChildCount(); i++) {
        out += comma ? "," : "";
        comma = true;
        out += (object ? "_:" : "") + Describe(v.GetChild(i));
    }
    for (const LJSONValueNamedTemplate<char>* m = v.GetFirstMember(); m; m = v.GetNextMember(m)) {
        out += comma ? "," : "";
        comma = true;
        out += Bytes(m->szName) + ":" + Describe(*m);
    }
    return out + (object ? "}" : "]");
}

// The depth counts the outermost container too: Nested(2) is [[]].
std::string Nested(int depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// text reads without error into the tree described, and what the writer makes of that reads
// back into the same tree and writes the same text again.
void ExpectReadAndWrittenBack(const char* text, const char* described)
{
    LJSONValueNamedTemplate<char> root;
    ReadResult r = Read(text, root);
    // A failed ASSERT returns from this helper alone, so the caller's loop still goes on to its
    // next case.
    ASSERT_TRUE(r.ok) << text << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_THAT(r.errors, ::testing::IsEmpty()) << text;
    EXPECT_EQ(Describe(root), described) << text;
    bool ok = false;
    std::string written = Write(root, &ok);
    ASSERT_TRUE(ok) << text;
    LJSONValueNamedTemplate<char> back;
    ASSERT_TRUE(Read(written, back).ok) << written;
    // The trees are compared, not the texts, because writing may change the form: the input [1,2,]
    // has no trailing comma once written.
    EXPECT_EQ(Describe(back), described) << text << " written as " << written;
    // Whatever the first text looked like, the writer's own output has to stay the same when it is
    // read and written once more.
    EXPECT_EQ(Write(back), written) << text;
}

} // namespace

TEST(JSONSelfTests, Pass)
{
    // The library's self tests are run by name, and an empty result is what counts as a pass.
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestJSON"), ::testing::IsEmpty());
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestJSONReader"), ::testing::IsEmpty());
}

// ---- The value tree

TEST(JSONValue, NewValueIsAnEmptyObject)
{
    // Object is the starting type, which is why other tests set type by hand before they use a
    // value as an array or a number.
    LJSONValueNamedTemplate<char> root;
    EXPECT_EQ(root.type, JSON_TYPE_OBJECT);
    EXPECT_TRUE(root.IsEmpty());
    EXPECT_EQ(root.GetChildCount(), 0);
    EXPECT_STREQ(root.GetName(), "");
    EXPECT_EQ(Write(root), "{}");
}

TEST(JSONValue, AddChildMovesTheArgumentWhichThenCannotBeWritten)
{
    LJSONValueNamedTemplate<char> root;
    root.type = JSON_TYPE_ARRAY;
    LJSONValueNamedTemplate<char> number;
    number.type = JSON_TYPE_NUMBER;
    number.Value.dValue = 7;
    // AddChild takes the content out of its argument and returns the child now held by the array.
    // The argument is left as an invalid value and has to be given a new type before it can be
    // written.
    LJSONValueTemplate<char>* child = root.AddChild(number);
    EXPECT_EQ(child, &root.GetChild(0));
    EXPECT_EQ(number.type, JSON_TYPE_INVALID);
    EXPECT_EQ(Write(root), "[7]");

    TraceCapture capture;
    LStringLongTemplate<char> text("kept");
    LProcessInterfaceVoid job;
    // The type is refused without touching the buffer, so a caller keeps the text it had.
    EXPECT_EQ(number.Write(job, text), LPROCESS_FAILED);
    EXPECT_STREQ(text.c_str(), "kept");
    EXPECT_TRUE(capture.Contains("Invalid type."));
    // Writing an invalid value is a mistake of the program and gives one error line. Faults in the
    // JSON text are traced as plain lines instead, as the reader tests check.
    EXPECT_EQ(capture.ErrorLines().size(), 1u);
}

TEST(JSONValue, DetachChild)
{
    LJSONValueNamedTemplate<char> root;
    ASSERT_TRUE(Read("[1,2,3]", root).ok);
    // Both -1 and the child count itself are out of range: they give null and leave the array as
    // it was.
    EXPECT_EQ(root.DetachChild(-1), nullptr);
    EXPECT_EQ(root.DetachChild(3), nullptr);
    EXPECT_EQ(Write(root), "[1,2,3]");
    // A detached child belongs to the caller, who must delete it. The children after it move down,
    // so index 1 further on is the 3 of [2,3].
    LJSONValueTemplate<char>* first = root.DetachChild(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, JSON_TYPE_NUMBER);
    EXPECT_EQ(first->GetDouble(), 1);
    delete first;
    EXPECT_EQ(Write(root), "[2,3]");
    delete root.DetachChild(1);
    EXPECT_EQ(Write(root), "[2]");
}

TEST(JSONValue, SetStringReplacesAndKeepsWhatTheMemberHeld)
{
    LJSONValueNamedTemplate<char> root;
    root.SetString("a", "x");
    root.SetString("a", "y");
    EXPECT_EQ(root.GetMemberCount(), 1);
    EXPECT_EQ(Write(root), "{\"a\":\"y\"}");

    ASSERT_TRUE(Read("{\"list\":[1,2],\"n\":1}", root).ok);
    // The member becomes a string but its two children are not freed. The writer goes by type, so
    // they do not show in the text, although GetChildCount still reports them.
    root.SetString("list", "text");
    LJSONValueNamedTemplate<char>* list = root.FindMember("list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->type, JSON_TYPE_STRING);
    EXPECT_EQ(list->GetChildCount(), 2);
    EXPECT_EQ(Write(root), "{\"list\":\"text\",\"n\":1}");

    // A member that exists keeps its place when its value changes, while the new name flag goes to
    // the end.
    root.SetDouble("n", 2.5);
    root.SetBool("flag", true);
    EXPECT_EQ(Write(root), "{\"list\":\"text\",\"n\":2.5,\"flag\":true}");
    // Names are compared with case, so N does not find n.
    EXPECT_EQ(root.FindMember("N"), nullptr);
}

TEST(JSONValue, LongNamesAreCutAndStillFound)
{
    LJSONValueNamedTemplate<char> root;
    std::string longName(400, 'k');
    root.SetString(longName.c_str(), "1");
    // The second call passes all 400 characters again. The lookup has to cut them to LSTR - 1 just
    // as storing did, or a second member would appear.
    root.SetString(longName.c_str(), "2");
    EXPECT_EQ(root.GetMemberCount(), 1);
    EXPECT_EQ(strlen(root.GetFirstMember()->GetName()), (size_t)LSTR - 1);
    EXPECT_STREQ(root.GetFirstMember()->GetString(), "2");
}

TEST(JSONValue, Accessors)
{
    LJSONValueNamedTemplate<char> root;
    ASSERT_TRUE(Read("[3.9,-3.9,4294967297.5,-1,true,\"s\"]", root).ok);
    // Conversion to an integer cuts toward zero: 3.9 gives 3 and -3.9 gives -3.
    EXPECT_EQ(root.GetChild(0).GetInt(), 3);
    EXPECT_EQ(root.GetChild(1).GetInt(), -3);
    // The value wraps instead of stopping at the largest unsigned number: 4294967297.5 is cut to
    // 4294967297, which is 2^32 + 1, and the low 32 bits are 1.
    EXPECT_EQ(root.GetChild(2).GetUInt(), 1u);
    {
        TraceCapture capture;
        // A negative number is traced but still converted, and -1 wraps to 0xFFFFFFFF.
        EXPECT_EQ(root.GetChild(3).GetUInt(), 0xFFFFFFFFu);
        EXPECT_TRUE(capture.Contains("Value.dValue >= 0.0"));
    }
    EXPECT_TRUE(root.GetChild(4).GetBool());
    TraceCapture capture;
    // An accessor of the wrong type traces the mismatch and returns an empty value, \"\" here and
    // 0 for GetDouble, so callers get no null pointer.
    EXPECT_STREQ(root.GetChild(4).GetString(), "");
    EXPECT_TRUE(capture.Contains("type == JSON_TYPE_STRING"));
    EXPECT_EQ(root.GetChild(5).GetDouble(), 0);
    EXPECT_TRUE(capture.Contains("type == JSON_TYPE_NUMBER"));
    // What GetBool returns for a string is left open; the test asks just for the trace line.
    root.GetChild(5).GetBool();
    EXPECT_TRUE(capture.Contains("type == JSON_TYPE_BOOL"));
}

TEST(JSONValue, AssignMovesEvenFromInsideItself)
{
    LJSONValueNamedTemplate<char> root;
    ASSERT_TRUE(Read("{\"a\":{\"b\":[1,{\"c\":\"d\"}]},\"e\":2}", root).ok);
    LJSONValueNamedTemplate<char>* a = root.FindMember("a");
    ASSERT_NE(a, nullptr);
    // The source lies inside the tree it replaces. Its content must be taken out before root drops
    // what it holds, or the source would be destroyed before it was moved.
    root.Assign(*a->FindMember("b"));
    EXPECT_EQ(Write(root), "[1,{\"c\":\"d\"}]");
    // The argument is an element of the very array that is growing. The object moves to the new
    // slot 2, and slot 1 stays behind as an invalid value, so the count becomes 3.
    root.AddChild(root.GetChild(1));
    ASSERT_EQ(root.GetChildCount(), 3);
    EXPECT_EQ(root.GetChild(1).type, JSON_TYPE_INVALID);
    EXPECT_EQ(Describe(root.GetChild(2)), "{c:\"d\"}");
}

TEST(JSONValue, LongArraysKeepEveryChild)
{
    std::string text = "[";
    for (int i = 0; i < 5000; i++)
        text += (i ? "," : "") + std::to_string(i);
    text += "]";
    LJSONValueNamedTemplate<char> root;
    ASSERT_TRUE(Read(text, root).ok);
    ASSERT_EQ(root.GetChildCount(), 5000);
    // Each value equals its index, so a lost, doubled or swapped child shows at the first wrong
    // place.
    for (int i = 0; i < 5000; i++)
        ASSERT_EQ(root.GetChild(i).GetInt(), i);
    EXPECT_EQ(Write(root), text);
}

// A parsed document's members and strings come from its own chunks: whatever is moved out of it
// lives on after it, wherever and on whichever thread it is destroyed.
TEST(JSONValue, WhatIsMovedOutOfAParsedDocumentOutlivesIt)
{
    std::string text = "{\"keep\":{\"name\":\"kept \\\"text\\\"\",\"list\":[\"x\",\"y\",{\"z\":true}]},\"rest\":[";
    // Thousands of entries make the document large, and file2999, the last string read, lies far
    // from the strings under keep.
    for (int i = 0; i < 3000; i++)
        text += (i ? "," : "") + std::string("{\"id\":\"file") + std::to_string(i) + "\",\"size\":" + std::to_string(i) + "}";
    text += "]}";
    auto* root = new LJSONValueNamedTemplate<char>;
    ASSERT_TRUE(Read(text, *root).ok);
    auto* keep = new LJSONValueTemplate<char>;
    keep->Assign(*root->FindMember("keep"));
    LStringLongTemplate<char> name;
    // Assign moves the text out rather than copying it, which is why keep is described below with
    // name as an empty string.
    name.Assign(keep->FindMember("name")->sString);
    LStringLongTemplate<char> lastId;
    lastId.Assign(root->FindMember("rest")->GetChild(2999).FindMember("id")->sString);
    // From here on keep, name and lastId are used with the document gone, so anything still tied
    // to its lifetime would be a use of freed memory.
    delete root;

    EXPECT_STREQ(name.c_str(), "kept \"text\"");
    // A string from the document's chunks is replaced and grown like any other.
    name.Append(" and more");
    EXPECT_STREQ(name.c_str(), "kept \"text\" and more");
    EXPECT_STREQ(lastId.c_str(), "file2999");
    EXPECT_EQ(Describe(*keep), "{name:\"\",list:[\"x\",\"y\",{z:true}]}");
    // Adds a member made by code next to members made by the reader, so that both kinds are
    // destroyed in one tree.
    keep->SetString("added", "later");
    // The tree is freed on a thread that did not create it; join makes sure this is done before
    // the test returns.
    std::thread([keep] { delete keep; }).join();
}

// Every string buffer of a parsed document is a long-string buffer, registered while it lives.
TEST(JSONValue, ParsedStringsAreRegisteredLongStrings)
{
    auto* root = new LJSONValueNamedTemplate<char>;
    ASSERT_TRUE(Read("{\"a\":\"one\",\"b\":[\"two\",\"three\"]}", *root).ok);
    // The same address is tested before and after the delete. A registration that outlived its
    // buffer would still vouch for freed memory.
    const char* last = root->FindMember("b")->GetChild(1).GetString();
    EXPECT_TRUE(LDebugLongStringTest(last));
    delete root;
    EXPECT_FALSE(LDebugLongStringTest(last));
}

// ---- Valid documents read into the values the JSON standard gives and write back equal

TEST(JSONReader, ValidDocuments)
{
    struct Case {
        const char* text;
        // Uses the notation of Describe: member names stand without quotes, and bytes outside
        // printable ASCII appear as \\xNN.
        const char* described;
    } cases[] = {
        // Every escape, \u in both cases, surrogate pairs as the one character they stand for.
        {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", "[\"\\x22\\x5C/\\x08\\x0C\\x0A\\x0D\\x09\"]"},
        {"[\"\\u0041\\u00e9\\u00E9\\u20ac\\uFFFF\"]", "[\"A\\xC3\\xA9\\xC3\\xA9\\xE2\\x82\\xAC\\xEF\\xBF\\xBF\"]"},
        {"[\"\\uD83D\\uDE00\",\"\\ud834\\udd1e\"]", "[\"\\xF0\\x9F\\x98\\x80\",\"\\xF0\\x9D\\x84\\x9E\"]"},
        {"[\"\\u001f\\u0001x\"]", "[\"\\x1F\\x01x\"]"},
        // Raw UTF-8 passes unchanged.
        {"{\"\xE2\x82\xBE\":\"\xEB\xA1\x9C\xF0\x9F\x98\x80\"}", "{\\xE2\\x82\\xBE:\"\\xEB\\xA1\\x9C\\xF0\\x9F\\x98\\x80\"}"},
        // Empty containers and strings.
        {"{}", "{}"},
        {"[]", "[]"},
        {"[[],{},\"\"]", "[[],{},\"\"]"},
        {"{\"a\":{},\"b\":[],\"c\":\"\"}", "{a:{},b:[],c:\"\"}"},
        // Scalars.
        {"[true,false,null]", "[true,false,null]"},
        {"[0,-0,1,-1,0.5,1e3,1E+2,-1.5e-3,123456789012345678]",
         "[0,-0,1,-1,0.5,1000,100,-0.0015,123456789012345680]"},
        // Numbers at the edges of double.
        {"[1.7976931348623157e308,-1.7976931348623157e308,2.2250738585072014e-308,4.9406564584124654e-324]",
         "[1.7976931348623157e+308,-1.7976931348623157e+308,2.2250738585072014e-308,5e-324]"},
        {"[9007199254740993,9007199254740992,0.1,0.30000000000000004,1e-7]",
         "[9007199254740992,9007199254740992,0.1,0.30000000000000004,1e-07]"},
        // Duplicate keys: the first member of the name is updated, objects merge.
        {"{\"a\":1,\"a\":2}", "{a:2}"},
        {"{\"a\":{\"x\":1},\"b\":0,\"a\":{\"y\":2}}", "{a:{x:1,y:2},b:0}"},
        // White space anywhere between tokens.
        {" \t\r\n{ \"a\" :\n[ 1 ,\r\n2 ] , \"b\" : \"c\" }\n ", "{a:[1,2],b:\"c\"}"},
        // Keys that only differ in bytes.
        {"{\"a\":1,\"A\":2,\"a \":3,\"\xC3\xA9\":4}", "{a:1,A:2,a :3,\\xC3\\xA9:4}"},
        // \u0000 is a character like any other: the string keeps it.
        {"[\"a\\u0000b\",\"\\u0000\"]", "[\"a\\x00b\",\"\\x00\"]"},
        {"{\"k\":\"foo\\u0000bar\"}", "{k:\"foo\\x00bar\"}"},
        // A top-level value of any kind is itself.
        {"5", "5"},
        {"\"\"", "\"\""},
        {" \"asd\"\n", "\"asd\""},
        {"\"a\\u0000b\"", "\"a\\x00b\""},
        {"true", "true"},
        {"null", "null"},
        {"-1.5", "-1.5"},
    };
    for (const Case& c : cases)
        ExpectReadAndWrittenBack(c.text, c.described);
}

TEST(JSONReader, NumbersAtTheEdgesWriteBackExactly)
{
    // These sit where a decimal text one digit short would read back as a neighbouring double, or
    // where the exponent reaches its limits.
    const double values[] = {
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::epsilon(),
        1 + std::numeric_limits<double>::epsilon(),
        9007199254740993.0,
        0.1,
        1e-7,
        3.141592653589793,
        -2.5,
        1e21,
        123456.789e-300,
    };
    for (double v : values) {
        LJSONValueNamedTemplate<char> root;
        root.type = JSON_TYPE_NUMBER;
        root.Value.dValue = v;
        std::string text = Write(root);
        LJSONValueNamedTemplate<char> back;
        // The brackets make the number an array element, so the parser meets a ']' after the last
        // digit rather than the end of the text.
        ASSERT_TRUE(Read("[" + text + "]", back).ok) << text;
        // The comparison is exact on purpose: a tolerance would hide a lost last digit.
        EXPECT_EQ(back.GetChild(0).GetDouble(), v) << text;
    }
}

TEST(JSONReader, NumberTextsStayAsTheyWere)
{
    // The digits are part of what callers rely on here, not just the value. 2^63, one past the
    // largest signed 64-bit integer, is still written out in full, while 1e22 takes an exponent.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {3, "3"},
        {22, "22"},
        {-2.5, "-2.5"},
        {166.66667, "166.66667"},
        {123.456, "123.456"},
        {3.1415, "3.1415"},
        {2147483647, "2147483647"},
        {-2147483648.0, "-2147483648"},
        // Integral values past 32 bits are exact.
        {4294967296.0, "4294967296"},
        {5e9, "5000000000"},
        {-3e9, "-3000000000"},
        {9007199254740992.0, "9007199254740992"},
        {9223372036854775808.0, "9223372036854775808"},
        {1e22, "1e+22"},
        {-1.7976931348623157e308, "-1.7976931348623157e+308"},
        // Values six decimals cannot hold are written so that they read back the same.
        {0.0000001, "1e-07"},
        {3.141592653589793, "3.141592653589793"},
        {1 + std::numeric_limits<double>::epsilon(), "1.0000000000000002"},
    };
    for (const Case& c : cases) {
        LJSONValueNamedTemplate<char> root;
        root.SetDouble("n", c.value);
        EXPECT_EQ(Write(root), std::string("{\"n\":") + c.text + "}") << c.text;
    }
}

TEST(JSONReader, InfinityAndNaNAreRefusedByTheWriters)
{
    for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        LJSONValueNamedTemplate<char> root;
        root.SetDouble("a", 1);
        // The bad value comes second, so the writers have already produced text for a when they
        // meet it.
        root.SetDouble("b", v);
        TraceCapture capture;
        LProcessInterfaceVoid job;
        LStringLongTemplate<char> text("kept");
        // The tree's own Write gives all or nothing: the caller's buffer still holds what it had.
        EXPECT_EQ(root.Write(job, text), LPROCESS_FAILED);
        EXPECT_STREQ(text.c_str(), "kept");
        EXPECT_TRUE(capture.Contains("Invalid number."));

        LStringLongTemplate<char> appended;
        LJSONValueWriterTemplate<char> writer;
        // The writer class appends straight to the caller's text, so what came before the refused
        // number stays there. After a failure the caller has to discard that text.
        EXPECT_EQ(writer.Write(job, root, appended), LPROCESS_FAILED);
        EXPECT_STREQ(appended.c_str(), "{\"a\":1,\"b\":");

        LStringLongTemplate<char> stream;
        LJSONWriterTemplate<char> w(stream);
        w.StartArray(nullptr);
        w.AddDouble(nullptr, 1);
        // The streaming writer leaves the value out altogether, with its name and its comma, so
        // the array stays valid JSON: [1,2].
        w.AddDouble("x", v);
        w.AddDouble(nullptr, 2);
        w.EndArray();
        EXPECT_STREQ(stream.c_str(), "[1,2]");
    }
}

TEST(JSONReader, NumbersIgnoreTheUsersLocale)
{
    ScopedLocale locale(KELVARO_TEST_COMMA_LOCALE);
    // Whether the locale exists depends on the machine, so its absence skips the test instead of
    // failing it.
    if (!locale.IsSet())
        GTEST_SKIP() << KELVARO_TEST_COMMA_LOCALE << " is not installed";
    LJSONValueNamedTemplate<char> root;
    ASSERT_TRUE(Read("{\"pi\":3.1415,\"e\":-1.5e-3,\"x\":0x10}", root).ok);
    // Under a locale with a decimal comma, strtod would stop at the point and read 3. Printing
    // with printf would likewise give 3,1415, which an array would take for two values.
    EXPECT_EQ(root.FindMember("pi")->GetDouble(), 3.1415);
    EXPECT_EQ(root.FindMember("e")->GetDouble(), -1.5e-3);
    EXPECT_EQ(root.FindMember("x")->GetDouble(), 16);
    root.SetDouble("r", 166.66667);
    root.SetDouble("p", 3.141592653589793);
    EXPECT_EQ(Write(root), "{\"pi\":3.1415,\"e\":-0.0015,\"x\":16,\"r\":166.66667,\"p\":3.141592653589793}");
    LStringLongTemplate<char> stream;
    // The streaming writer formats numbers in its own way, so it is checked apart from the tree
    // writer.
    LJSONWriterTemplate<char> w(stream);
    w.StartArray(nullptr);
    w.AddDouble(nullptr, 200.05);
    w.AddDouble(nullptr, 0.5);
    w.EndArray();
    EXPECT_STREQ(stream.c_str(), "[200.05,0.5]");
}

// ---- Malformed text: what is forgiven and what is refused

TEST(JSONReader, ForgivenInputs)
{
    // Each case goes through the full round trip. Entries that ordinary JSON lacks, such as a
    // named member in an array, therefore have to survive writing as well as reading.
    struct Case {
        const char* text;
        const char* described;
    } cases[] = {
        // The end of the text closes what is open; either bracket closes either container.
        {"{\"a\":1", "{a:1}"},
        {"[1,[2,{\"a\":[3", "[1,[2,{a:[3]}]]"},
        {"[1,2}", "[1,2]"},
        {"{\"a\":1]", "{a:1}"},
        // Bytes after a string value are ignored.
        {"{\"a\":\"x\"junk,\"b\":2}", "{a:\"x\",b:2}"},
        // Prefixes of words and numbers.
        {"{\"a\": trueish}", "{a:true}"},
        {"{\"a\": falsehood, \"b\": nullable}", "{a:false,b:null}"},
        {"{\"a\": 1e3}", "{a:1000}"},
        {"{\"a\": 12abc}", "{a:12}"},
        {"[+5,.5,0x1F]", "[5,0.5,31]"},
        // Unknown escapes are dropped with their backslash.
        {"[\"a\\xb\"]", "[\"ab\"]"},
        // Trailing commas inside a container.
        {"[1,2,]", "[1,2]"},
        {"{\"a\":1,}", "{a:1}"},
        // Keys in arrays, empty keys in objects.
        {"[\"k\":1,2]", "[2,k:1]"},
        {"{\"\":5,\"a\":1}", "{_:5,a:1}"},
        // A lone surrogate is kept as its three bytes.
        {"[\"\\uD800x\"]", "[\"\\xED\\xA0\\x80x\"]"},
    };
    for (const Case& c : cases)
        ExpectReadAndWrittenBack(c.text, c.described);
}

// A key names the first member of that name, however long and however alike the names are; new
// members go at the end.
TEST(JSONReader, RepeatedKeysFindTheirMemberAndNewOnesGoLast)
{
    std::string longKey(300, 'k');
    // What is left of longKey in a member: LSTR - 1 characters, the last byte being the
    // terminator.
    std::string cut(LSTR - 1, 'k');
    struct Case {
        std::string text;
        std::string described;
    } cases[] = {
        {"{\"a\":{\"x\":1},\"b\":2,\"a\":{\"y\":2},\"c\":3}", "{a:{x:1,y:2},b:2,c:3}"},
        {"{\"a\":1,\"ab\":2,\"a\":3,\"abc\":4}", "{a:3,ab:2,abc:4}"},
        // Names alike in their first eight bytes, shorter and longer than eight.
        {"{\"abcdefgh1\":1,\"abcdefgh2\":2,\"abcdefg\":3,\"abcdefgh\":4,\"abcdefgh1\":5,\"abcdefg\":6,\"abcdefgh\":7}",
         "{abcdefgh1:5,abcdefgh2:2,abcdefg:6,abcdefgh:7}"},
        // A longer name that starts with a shorter one, on either side.
        {"{\"abcdefgh1\":1,\"abcdefgh1abcdefgh1abcdefgh1\":2,\"abcdefgh1\":3,\"abcdefgh1abcdefgh1abcdefgh1\":4}",
         "{abcdefgh1:3,abcdefgh1abcdefgh1abcdefgh1:4}"},
        {"{\"\\u0061\":1,\"a\":2}", "{a:2}"},
        // A key cut to the name's room finds the member it was cut to.
        {"{\"" + longKey + "\":1,\"b\":2,\"" + longKey + "\":3,\"c\":4}", "{" + cut + ":3,b:2,c:4}"},
        {"{\"" + longKey + "\":1,\"c\":4}", "{" + cut + ":1,c:4}"},
    };
    for (const Case& c : cases) {
        LJSONValueNamedTemplate<char> root;
        ASSERT_TRUE(Read(c.text, root).ok) << c.text;
        EXPECT_EQ(Describe(root), c.described) << c.text;
    }
}

// The reader's members take only the room their names need: names of every length are read,
// found again and written back, and a member renamed later is cut at its room without touching
// the member made after it.
TEST(JSONReader, EveryNameLengthIsReadFoundAndKeptWithinItsRoom)
{
    // Runs from the empty name up to LSTR - 1 characters, the longest that fits with its
    // terminator.
    for (size_t length = 0; length < LSTR; length++) {
        std::string name(length, 'n');
        // A last character unlike the rest makes a name that lost its end show in the comparisons
        // below.
        if (length > 8)
            name[length - 1] = 'z';
        std::string text = "{\"" + name + "\":1,\"" + name + "\":2,\"next\":3}";
        LJSONValueNamedTemplate<char> root;
        ASSERT_TRUE(Read(text, root).ok) << length;
        // With an empty name both values become unnamed children, so next is the one member.
        // Otherwise the repeated key updates its first member, and next makes two.
        ASSERT_EQ(root.GetMemberCount(), length ? 2 : 1) << length;
        if (!length)
            continue;
        EXPECT_EQ(std::string(root.GetFirstMember()->GetName()), name);
        EXPECT_EQ(root.GetFirstMember()->GetDouble(), 2.0);
        EXPECT_EQ(Write(root), "{\"" + name + "\":2,\"next\":3}") << length;
    }
    LJSONValueNamedTemplate<char> root;
    ASSERT_TRUE(Read("{\"a\":1,\"b\":2}", root).ok);
    LJSONValueNamedTemplate<char>* first = root.GetFirstMember();
    std::string longName(LSTR - 1, 'r');
    // The reader made this member for the name a, so the new name is far longer than the space
    // behind it.
    first->SetName(longName.c_str());
    // nNameRoom counts the terminator, so one character less than the room is kept.
    EXPECT_EQ(strlen(first->GetName()), size_t(first->nNameRoom) - 1);
    EXPECT_EQ(std::string(first->GetName()), longName.substr(0, first->nNameRoom - 1u));
    LJSONValueNamedTemplate<char>* second = LJSONValueTemplate<char>::GetNextMember(first);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->GetName(), "b");
    EXPECT_EQ(second->GetDouble(), 2.0);
    // A member made by code has the whole room.
    root.SetDouble(longName.c_str(), 4);
    // The lookup uses the whole name, so a member that had stored less of it would not be found.
    EXPECT_NE(root.FindMember(longName.c_str()), nullptr);
}

// A container read again (its key repeated) finds the members its earlier reads made, however
// many there are, and adds only the new names.
TEST(JSONReader, AContainerReadAgainFindsItsEarlierMembers)
{
    std::string longKey(300, 'k');
    std::string cut(LSTR - 1, 'k');
    std::string many = "{\"a\":{";
    std::string manyAgain = "\"a\":{";
    std::string described = "{a:{";
    // The first read gives every key the value 0. The second runs from k999 down to k0 and gives
    // each key its own number, so a search that just follows document order cannot find them. The
    // description keeps the first read's order with the second read's values: k0:0, k1:1 and so
    // on.
    for (int i = 0; i < 1000; i++) {
        many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        manyAgain += (i ? ",\"k" : "\"k") + std::to_string(999 - i) + "\":" + std::to_string(999 - i);
        described += (i ? ",k" : "k") + std::to_string(i) + ":" + std::to_string(i);
    }
    struct Case {
        std::string text;
        std::string described;
    } cases[] = {
        {"{\"a\":{\"x\":1,\"y\":1},\"a\":{\"y\":2,\"x\":3,\"z\":4}}", "{a:{x:3,y:2,z:4}}"},
        {"{\"a\":{\"" + longKey + "\":1},\"a\":{\"" + cut + "\":2,\"" + longKey + "\":3}}", "{a:{" + cut + ":3}}"},
        {many + "}," + manyAgain + ",\"new\":1}}", described + ",new:1}}"},
    };
    for (const Case& c : cases) {
        LJSONValueNamedTemplate<char> root;
        ASSERT_TRUE(Read(c.text, root).ok) << c.text.substr(0, 200);
        EXPECT_EQ(Describe(root), c.described) << c.text.substr(0, 200);
    }
}

TEST(JSONReader, TopLevelScalarsAreNoFault)
{
    for (const char* text : {"5", "\"x\"", "false"}) {
        TraceCapture capture;
        LJSONValueNamedTemplate<char> root;
        EXPECT_TRUE(Read(text, root).ok) << text;
        // The root starts as an object and ends as a scalar, and that change must not be reported
        // as a program error.
        EXPECT_THAT(capture.ErrorLines(), ::testing::IsEmpty()) << text;
    }
}

// What the tree writer makes of a string holding NUL characters reads back unchanged.
TEST(JSONReader, StringsWithNulCharactersWriteAndReadBack)
{
    // The length is given because the text begins with a NUL, and a constructor from a plain char
    // pointer would make it empty.
    const std::string text("\0a\0\0b\0", 6);
    // Sets the string's fields directly, because a zero-terminated argument could not carry the
    // inner NULs. Room is needed for the text and one more byte, and length has to match what was
    // copied.
    auto holdText = [&](LStringLongTemplate<char>& string) {
        ASSERT_TRUE(string.GrowToSize(text.size() + 1));
        // size() + 1 copies the closing zero as well, which std::string keeps behind its data.
        memcpy(string.sz, text.data(), text.size() + 1);
        string.length = text.size();
    };
    LJSONValueNamedTemplate<char> root;
    root.type = JSON_TYPE_ARRAY;
    LJSONValueTemplate<char> value;
    value.type = JSON_TYPE_STRING;
    // The text has to be in place before AddChild, which moves the value away.
    holdText(value.sString);
    root.AddChild(value);
    LJSONValueTemplate<char> object;
    // SetString creates the member with an empty text, and the real one is then put in through the
    // member itself.
    object.SetString("k", "");
    holdText(object.FindMember("k")->sString);
    root.AddChild(object);
    std::string written = Write(root);
    EXPECT_EQ(written, "[\"\\u0000a\\u0000\\u0000b\\u0000\",{\"k\":\"\\u0000a\\u0000\\u0000b\\u0000\"}]");
    LJSONValueNamedTemplate<char> back;
    ASSERT_TRUE(Read(written, back).ok);
    ASSERT_EQ(back.GetChildCount(), 2);
    const LStringLongTemplate<char>& first = back.GetChild(0).sString;
    // The length is passed so that the comparison covers all six characters.
    EXPECT_EQ(std::string(first.c_str(), first.GetLength()), text);
    const LStringLongTemplate<char>& second = back.GetChild(1).FindMember("k")->sString;
    EXPECT_EQ(std::string(second.c_str(), second.GetLength()), text);
    EXPECT_EQ(Write(back), written);
}

// Positions are line and column, where lines start at 1 and the column is the number of characters
// already passed on that line. In {\"a\": tru} the faulty word ends after nine characters, giving
// 1:9. An open string is reported at its opening quote, and \\r\\n counts as one line end, as does
// a lone \\r.
TEST(JSONReader, RefusedInputsGiveTheErrorTextAndPosition)
{
    struct Case {
        std::string text;
        // For nesting, the position is that of the first bracket too many. With 512 levels
        // allowed, the 513th '[' stands at column 512; after {\"a\":, whose brace is level one,
        // the 512th '[' is too many and stands at 5 + 511 = 516.
        const char* error;
    } cases[] = {
        {"", "Error near(1:0): Debe ser un valor de raíz exacto."},
        {"  \n ", "Error near(2:1): Debe ser un valor de raíz exacto."},
        {"{\"a\":1} {\"b\":2}", "Error near(1:15): Debe ser un valor de raíz exacto."},
        {"[1] 2", "Error near(1:5): Debe ser un valor de raíz exacto."},
        // Nothing may follow the top-level value; the position is the end of the text.
        {"{\"a\":1}} trailing", "Error near(1:17): Debe ser un valor de raíz exacto."},
        {"{\"a\":1},", "Error near(1:8): Debe ser un valor de raíz exacto."},
        {"[1],", "Error near(1:4): Debe ser un valor de raíz exacto."},
        {"\"\",\"\"", "Error near(1:5): Debe ser un valor de raíz exacto."},
        {"\"a\"x", "Error near(1:4): Debe ser un valor de raíz exacto."},
        {"5 6", "Error near(1:3): Debe ser un valor de raíz exacto."},
        {",", "Error near(1:0): Debe ser un valor de raíz exacto."},
        {"]", "Error near(1:0): Debe ser un valor de raíz exacto."},
        // A member name cannot hold a NUL character: refused rather than cut.
        {"{\"foo\\u0000bar\":42}", "Error near(1:15): Un nombre no puede contener el caracter U+0000."},
        {"[\"k\\u0000\" : 1]", "Error near(1:11): Un nombre no puede contener el caracter U+0000."},
        {"{\"a\": tru}", "Error near(1:9): Error al analizar valor."},
        {"{\n\"a\": tru\n}", "Error near(2:8): Error al analizar valor."},
        {"[\r\n1,\r\n\r\nx]", "Error near(4:1): Error al analizar valor."},
        {"[\r1,\rx]", "Error near(3:1): Error al analizar valor."},
        {"[1,-]", "Error near(1:4): Error al analizar valor."},
        {"{\"a\":\"\\u12G4\"}", "Error near(1:13): El caracter no está en el rango [0; F]"},
        {"[\"\\u12\"]", "Error near(1:7): El caracter no está en el rango [0; F]"},
        {"[\"\\uD83D\\uZZZZ\"]", "Error near(1:15): El caracter no está en el rango [0; F]"},
        {"{\"a\":\"abc", "Error near(1:5): La cadena no está delimitada por comillas dobles."},
        {"{\"a\":\"abc\\", "Error near(1:5): La cadena no está delimitada por comillas dobles."},
        {"{\"a\":\"abc\\\"}", "Error near(1:5): La cadena no está delimitada por comillas dobles."},
        {"[\"\\u12", "Error near(1:1): La cadena no está delimitada por comillas dobles."},
        {"{\"open", "Error near(1:1): La cadena no está delimitada por comillas dobles."},
        // An empty token gives no text after the position.
        {"{\"a\":,}", "Error near(1:5): "},
        {"[,]", "Error near(1:1): "},
        // Nesting deeper than the limit ends the read.
        {std::string(LJSON_MAX_DEPTH + 1, '['), "Error near(1:512): Demasiados niveles de anidamiento."},
        {"{\"a\":" + Nested(LJSON_MAX_DEPTH), "Error near(1:516): Demasiados niveles de anidamiento."},
        {"\n" + std::string(100000, '{'), "Error near(2:512): Demasiados niveles de anidamiento."},
    };
    for (const Case& c : cases) {
        LJSONValueNamedTemplate<char> root;
        ReadResult r = Read(c.text, root);
        // Just the first characters go into a failure message, since some inputs are 100000
        // brackets long.
        EXPECT_FALSE(r.ok) << c.text.substr(0, 40);
        // ElementsAre with one entry also requires that there is no second message: the read ends
        // at its first error.
        EXPECT_THAT(r.errors, ::testing::ElementsAre(c.error)) << c.text.substr(0, 40);
    }
}

TEST(JSONReader, LegalDeepNestingReadsAndWritesBack)
{
    // The limit itself is legal, and one level more is refused in the test above.
    std::string text = Nested(LJSON_MAX_DEPTH);
    LJSONValueNamedTemplate<char> root;
    ASSERT_TRUE(Read(text, root).ok);
    EXPECT_EQ(Write(root), text);
    std::string objects;
    for (int i = 0; i < LJSON_MAX_DEPTH; i++)
        objects += "{\"a\":";
    // The innermost 1 is a scalar and adds no level, so objects too may use the full depth.
    objects += "1" + std::string(LJSON_MAX_DEPTH, '}');
    ASSERT_TRUE(Read(objects, root).ok);
    EXPECT_EQ(Write(root), objects);
}

TEST(JSONReader, BareMemberIsOnlyTraced)
{
    TraceCapture capture;
    LJSONValueNamedTemplate<char> root;
    // A name outside any container fails without a message for the process interface, so the
    // caller learns of it from the result code alone.
    ReadResult r = Read("\"a\": 1", root);
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.errors, ::testing::IsEmpty());
    // The text's fault, not the program's: a plain line.
    EXPECT_TRUE(capture.Contains("Document is empty."));
    EXPECT_THAT(capture.ErrorLines(), ::testing::IsEmpty());
}

TEST(JSONReader, ErrorTextGoesToTheTraceToo)
{
    TraceCapture capture;
    LJSONValueNamedTemplate<char> root;
    Read("[x]", root);
    EXPECT_TRUE(capture.Contains("Error near(1:2): Error al analizar valor."));
    EXPECT_THAT(capture.ErrorLines(), ::testing::IsEmpty());
}

TEST(JSONReader, PublicStepsOfTheReader)
{
    LJSONValueReaderTemplate<char> reader;
    LStringParserTemplate<char> parser("\"a\\tb\\u00e9\" rest");
    LStringLongTemplate<char> text;
    // GetQuotedString decodes the escapes but keeps both quotes, and it leaves the parser just
    // after the closing one. RemoveQuotes is the separate step that follows.
    EXPECT_TRUE(reader.GetQuotedString(parser, text));
    EXPECT_STREQ(text.c_str(), "\"a\tb\xC3\xA9\"");
    EXPECT_STREQ(parser.sz, " rest");
    EXPECT_TRUE(reader.RemoveQuotes(text));
    EXPECT_STREQ(text.c_str(), "a\tb\xC3\xA9");

    // A lone quote is the first and the last character at once. It is left as it is and counts as
    // success, since there are no two quotes to take away.
    LStringLongTemplate<char> one("\"");
    EXPECT_TRUE(reader.RemoveQuotes(one));
    EXPECT_STREQ(one.c_str(), "\"");
    LStringLongTemplate<char> unquoted("ab\"");
    // On failure the text stays unchanged and the reason is left in szError.
    EXPECT_FALSE(reader.RemoveQuotes(unquoted));
    EXPECT_STREQ(reader.szError, "El texto no está limitado por comillas dobles.");
    EXPECT_STREQ(unquoted.c_str(), "ab\"");

    LStringLongTemplate<char> bad("x\\u00G0");
    // A bad hex digit also leaves the text whole, rather than half unescaped.
    EXPECT_FALSE(reader.UnescapeString(bad));
    EXPECT_STREQ(bad.c_str(), "x\\u00G0");
    // A backslash with nothing after it is dropped, which is not an error in this step.
    LStringLongTemplate<char> trailing("x\\");
    EXPECT_TRUE(reader.UnescapeString(trailing));
    EXPECT_STREQ(trailing.c_str(), "x");

    LJSONValueTemplate<char> value;
    EXPECT_TRUE(reader.ParseValue("\"q\"", value));
    EXPECT_EQ(value.type, JSON_TYPE_STRING);
    EXPECT_STREQ(value.GetString(), "q");
    // The value that just held a string is used again, so ParseValue has to replace the type as
    // well as the content.
    EXPECT_TRUE(reader.ParseValue("null", value));
    EXPECT_EQ(value.type, JSON_TYPE_NULL);
    EXPECT_FALSE(reader.ParseValue("nope", value));
    EXPECT_STREQ(reader.szError, "Error al analizar valor.");
}

// No input crashes the reader or reads past the text: every prefix of every document above,
// and random bytes. Run under the address sanitizer this also catches reads past the end.
TEST(JSONReader, TruncatedAndRandomInputsAreSafe)
{
    const char* documents[] = {
        "{\"one\":\"\\t\\r\\n\\b\\f 'hello world!' \\t\\r\\n\\b\\f\"}",
        "{\"a\":[1,2.5e-3,true,false,null,{\"b\":\"\\uD83D\\uDE00\\u00e9\\\"\"}],\"c\":{}}",
        "[\"\\u12G4\",\"unterminated\\\",\"x\"junk,tru,,]",
        "{\"a\": {\"x\":1},\"a\":{\"y\":[[[]]]}, \"\": 5, \"k\"  :  \"v\\/\"}",
    };
    for (const char* doc : documents) {
        std::string text = doc;
        // The bound is inclusive: n = 0 reads the empty text and n = size() the whole document.
        for (size_t n = 0; n <= text.size(); n++) {
            LJSONValueNamedTemplate<char> root;
            ReadResult r = Read(text.substr(0, n), root);
            // A tree that was read without error is also written. The output is not compared; this
            // loop asks just that nothing crashes.
            if (r.ok)
                Write(root);
        }
    }
    // The fixed seed gives the same inputs on every run, so a failure can be repeated. Taking
    // remainders of the generator's output keeps them equal between standard libraries too, whose
    // distributions may differ.
    std::mt19937 random(20261214);
    // Mostly JSON syntax, escape letters and number parts, so that random texts get past the first
    // character often enough to reach the deeper code.
    const char alphabet[] = "{}[]\",:\\u0aAeE.-+ \t\r\ntfn1/\x80\xff\x01";
    for (int i = 0; i < 3000; i++) {
        std::string text;
        size_t n = random() % 64;
        for (size_t j = 0; j < n; j++) {
            // One character in four is any byte from 1 to 255. Zero is left out because it would
            // end the text early, and sizeof less one below leaves out the alphabet's own
            // terminator.
            if (random() % 4 == 0)
                text += (char)(1 + random() % 255);
            else
                text += alphabet[random() % (sizeof(alphabet) - 1)];
        }
        LJSONValueNamedTemplate<char> root;
        ReadResult r = Read(text, root);
        if (r.ok)
            Write(root);
        // The path-lookup reader too.
        std::vector<char> exact(text.begin(), text.end());
        exact.push_back(0);
        LJSONreader reader;
        LJSONreader::JSONBlock block;
        LStringParserTemplate<char> parser(exact.data());
        reader.ParseJSONblock(parser, block);
        char out[LSTR];
        LFixedLengthStringWriterTemplate<char> writer(out, LSTR);
        // The path mixes a name, an index and a nested name to reach each kind of lookup step.
        // Whether something is found does not matter here.
        reader.GetItem(block, "a/b[0]/c", writer);
    }
}

// ---- Writers

TEST(JSONWriter, StreamingWriter)
{
    LStringLongTemplate<char> text;
    LJSONWriterTemplate<char> w(text);
    // A null name means that none is written, as needed for the top-level value and for array
    // elements.
    w.StartObject(nullptr);
    // The text is terminated and its length is right after each step, not just once the last
    // container is closed.
    EXPECT_EQ(strlen(text.c_str()), text.GetLength());
    // The slash is escaped as well, which JSON allows but does not require, so na\"me/ comes out
    // as na\\\"me\\/.
    w.AddString("na\"me/", "va\\lue\n");
    w.AddInt("big", INT64_MAX);
    w.AddInt("neg", -5000000000);
    w.AddUInt("ubig", UINT64_MAX);
    w.AddUInt("u", 2247483647u);
    w.AddDouble("d", 1e31);
    // This writer gives 0 for a value so small, where the tree writer gives 1e-07.
    w.AddDouble("small", 0.0000001);
    w.StartArray("list");
    w.AddNull(nullptr);
    w.StartObject(nullptr);
    w.EndObject();
    w.StartArray(nullptr);
    w.EndArray();
    w.AddBool(nullptr, true);
    w.EndArray();
    w.EndObject();
    EXPECT_EQ(strlen(text.c_str()), text.GetLength());
    EXPECT_STREQ(text.c_str(),
                 "{\"na\\\"me\\/\":\"va\\\\lue\\n\",\"big\":9223372036854775807,\"neg\":-5000000000,"
                 "\"ubig\":18446744073709551615,\"u\":2247483647,\"d\":1e+31,"
                 "\"small\":0,\"list\":[null,{},[],true]}");
    LJSONValueNamedTemplate<char> root;
    ASSERT_TRUE(Read(text.c_str(), root).ok);
    EXPECT_EQ(root.FindMember("d")->GetDouble(), 1e31);
    EXPECT_EQ(root.FindMember("neg")->GetDouble(), -5e9);
}

TEST(JSONWriter, StreamingNumbers)
{
    LStringLongTemplate<char> text;
    LJSONWriterTemplate<char> w(text);
    w.StartArray(nullptr);
    // Whole numbers keep all their digits up to 1e20, which is already past 64 bits, and take an
    // exponent from 1e21.
    for (double v : {2.0, 200.0, 200.05, 0.5, -2.5, 2147483647.0, 5e9, -9007199254740992.0, 1e20, 1e21, 1e300})
        w.AddDouble(nullptr, v);
    w.EndArray();
    EXPECT_STREQ(text.c_str(), "[2,200,200.05,0.5,-2.5,2147483647,5000000000,-9007199254740992,100000000000000000000,"
                               "1e+21,1e+300]");
}

TEST(JSONWriter, StreamingWriterAppends)
{
    LStringLongTemplate<char> text("prefix:");
    {
        LJSONWriterTemplate<char> w(text);
        w.StartArray(nullptr);
        w.AddInt(nullptr, 1);
        w.EndArray();
    }
    // Compared after the writer is gone: the text belongs to the caller and has to be complete
    // without it.
    EXPECT_STREQ(text.c_str(), "prefix:[1]");
}

TEST(JSONWriter, TreeWriterAppendsAndNamesValues)
{
    LJSONValueNamedTemplate<char> root;
    ASSERT_TRUE(Read("{\"a\":[1,\"x\"]}", root).ok);
    root.SetName("doc");
    LStringLongTemplate<char> text;
    LProcessInterfaceVoid job;
    // A named root is written with its name in front, which makes a fragment to put inside an
    // object rather than a document.
    ASSERT_EQ(root.Write(job, text), LPROCESS_COMPLETE);
    EXPECT_STREQ(text.c_str(), "\"doc\":{\"a\":[1,\"x\"]}");
    LJSONValueWriterTemplate<char> writer;
    LStringLongTemplate<char> appended("[");
    // The cast picks the overload for the unnamed base type, so the same value is written without
    // \"doc\":.
    ASSERT_EQ(writer.Write(job, static_cast<LJSONValueTemplate<char>&>(root), appended), LPROCESS_COMPLETE);
    EXPECT_STREQ(appended.c_str(), "[{\"a\":[1,\"x\"]}");

    root.type = 9;
    TraceCapture capture;
    LStringLongTemplate<char> refused;
    EXPECT_EQ(writer.Write(job, root, refused), LPROCESS_FAILED);
    // The name goes out before the type is looked at, so it remains in the buffer after the
    // refusal.
    EXPECT_STREQ(refused.c_str(), "\"doc\":");
    EXPECT_TRUE(capture.Contains("Invalid type"));
}

// ---- The path-lookup reader

namespace {

struct Parsed {
    LJSONreader reader;
    LJSONreader::JSONBlock block;
    std::vector<char> text;

    explicit Parsed(const std::string& s) : text(s.begin(), s.end())
    {
        text.push_back(0);
        LStringParserTemplate<char> parser(text.data());
        reader.ParseJSONblock(parser, block);
    }

    // The value text at path, or "<none>".
    std::string Get(const char* path)
    {
        // The buffer limits a value to LSTR - 1 characters, and a longer one comes back cut.
        char out[LSTR];
        LFixedLengthStringWriterTemplate<char> writer(out, LSTR);
        if (!reader.GetItem(block, path, writer))
            return "<none>";
        // The characters have no closing zero until this call, and out is read as a C string next.
        writer.TerminateString();
        return out;
    }
};

} // namespace

TEST(JSONPathReader, Lookups)
{
    // Text before the first brace is passed over. Values come back as raw text: the backslash in
    // x\\\"y stays, and -1.5e3 is not turned into a number.
    Parsed p("reply: {\"a\": \"x\\\"y\", \"n\": -1.5e3, \"o\": {\"p\": {\"q\": \"deep\"}},"
             "\"arr\": [{\"v\": \"0\"}, \"str\", {\"v\": \"1\"}], \"b\": true}");
    EXPECT_EQ(p.Get("a"), "x\\\"y");
    EXPECT_EQ(p.Get("n"), "-1.5e3");
    EXPECT_EQ(p.Get("o/p/q"), "deep");
    EXPECT_EQ(p.Get("o/p"), "");
    EXPECT_EQ(p.Get("o/"), "<none>");
    EXPECT_EQ(p.Get("o/x"), "<none>");
    // The index counts just the objects in the array. The string between them is passed over, so
    // arr[1] is the third element and arr[2] does not exist.
    EXPECT_EQ(p.Get("arr[0]/v"), "0");
    EXPECT_EQ(p.Get("arr[1]/v"), "1");
    EXPECT_EQ(p.Get("arr[2]/v"), "<none>");
    EXPECT_EQ(p.Get("arr[-1]/v"), "<none>");
    // An index on a value that is no array finds nothing.
    EXPECT_EQ(p.Get("a[0]/v"), "<none>");
    EXPECT_EQ(p.Get("b"), "true");
    EXPECT_EQ(p.Get("B"), "<none>");
}

TEST(JSONPathReader, TraceLinesAndOddInputs)
{
    {
        TraceCapture capture;
        Parsed p("{\"a\":1");
        // The value is kept although the closing brace is missing; the 0 in the trace line is the
        // zero that ends the text.
        EXPECT_EQ(p.Get("a"), "1");
        EXPECT_TRUE(capture.Contains("unexpected character  0"));
    }
    {
        Parsed p("{\"a\":1]");
        // Here a square bracket does not close an object, unlike in the tree reader, so it becomes
        // part of the number's text.
        EXPECT_EQ(p.Get("a"), "1]");
    }
    {
        TraceCapture capture;
        Parsed p("{\"arr\": [\"a\", {\"k\": \"v\"}], \"e\": , \"z\": 2}");
        // 44 is the character code of the comma.
        EXPECT_TRUE(capture.Contains("expecting ':' but found  44"));
        EXPECT_TRUE(capture.Contains("LJSONreader::ParseJSONpair  Skipping pair with no value - szcParam is: e"));
        EXPECT_EQ(p.Get("arr[0]/k"), "v");
        // The pair without a value is skipped and parsing goes on, so z is still found.
        EXPECT_EQ(p.Get("z"), "2");
        EXPECT_EQ(p.Get("e"), "<none>");
    }
    {
        Parsed p("{\"a\": \"" + std::string(400, 'x') + "\", \"" + std::string(300, 'n') + "\": 1}");
        EXPECT_EQ(p.Get("a"), std::string(LSTR - 1, 'x'));
        // The name was cut as well, so it has to be asked for in its cut form.
        EXPECT_EQ(p.Get(std::string(LSTR - 1, 'n').c_str()), "1");
    }
    {
        // An array of arrays is raw text, cut at 259 bytes; parsing goes on after it.
        Parsed p("{\"m\": [[" + std::string(300, '1') + "]], \"after\": \"yes\"}");
        // The outer bracket is not part of the text. One inner bracket and LSTR - 2 digits make up
        // the LSTR - 1 characters that fit.
        EXPECT_EQ(p.Get("m"), "[" + std::string(LSTR - 2, '1'));
        EXPECT_EQ(p.Get("after"), "yes");
    }
}

TEST(JSONPathReader, DeepNestingIsNotParsed)
{
    // So many levels would use up the stack if each one took a call without a limit.
    std::string deep;
    for (int i = 0; i < 100000; i++)
        deep += "{\"a\":";
    TraceCapture capture;
    Parsed p("{\"first\": \"1\", \"d\": " + deep + "1" + std::string(100000, '}') + "}");
    // What stood before the deep part stays usable after parsing stops.
    EXPECT_EQ(p.Get("first"), "1");
    EXPECT_TRUE(capture.Contains("nesting deeper than 512 levels"));
    // Arrays and objects take turns and none is closed, so the limit has to hold along this path
    // as well.
    std::string arrays;
    for (int i = 0; i < 100000; i++)
        arrays += "[{\"a\":";
    Parsed q("{\"d\": " + arrays + "}");
    EXPECT_EQ(q.Get("x"), "<none>");
}

// A value without a name inside an object is the text's fault: the reader keeps it as a nameless
// member and traces a plain line, not the program's error.
TEST(JSONReader, ANamelessValueInAnObjectIsTracedNotAsserted)
{
    LJSONValueNamedTemplate<char> root;
    TraceCapture trace;
    // Both true and 7 lack a name. The outcome of the read is left unchecked, since the test is
    // about how the fault is traced.
    ReadResult r = Read("{\"a\": 1, true, \"b\": [2, 3], 7, \"c\": 4}", root);
    EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();
    EXPECT_TRUE(trace.Contains("a value without a name in an object"));
    (void)r;
}
