/*
 * Tests JSON reading and writing in three ways: value trees built by hand, written and read back;
 * texts that must survive a read and a write unchanged; and the streaming writer, whose output is
 * compared as exact text. Small helpers turn the result of a read or write into a bool, so that a
 * check can stop a test before it uses a tree that was not read. The tests share no data, so their
 * order does not matter.
 */
#include <cmath>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ljsonvalue.h"
#include "kitbase/gen/ljsonvaluereader.h"
#include "kitbase/gen/ljsonwriter.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lunittest.h"

namespace {

// The tolerance is absolute and tiny. From 2 upwards neighbouring doubles lie at least 4.4e-16
// apart, so for values such as 166.66667 this asks for the very same double.
bool LDoubleEquals(double a, double b)
{
    return std::fabs(a - b) <= 2.220446049250313e-16;
}

// Reads text into root with a fresh reader; reading errors go nowhere.
bool ReadDocument(const char* text, LJSONValueNamedTemplate<char>& root)
{
    LProcessInterfaceVoid job;
    LJSONValueReaderTemplate<char> reader;
    // Cleared first, so that nothing from an earlier use of root can mix with the new document.
    root.Clear();
    return reader.Read(job, root, text) == LPROCESS_COMPLETE;
}

bool WriteDocument(const LJSONValueNamedTemplate<char>& root, LStringLongTemplate<char>& text)
{
    LProcessInterfaceVoid job;
    return root.Write(job, text) == LPROCESS_COMPLETE;
}

// Reads text and writes it back.
bool RoundTrip(const char* text, LStringLongTemplate<char>& out)
{
    LJSONValueNamedTemplate<char> root;
    // A failed read ends the expression, and out is then left as the caller passed it.
    return ReadDocument(text, root) && WriteDocument(root, out);
}

} // namespace

// Each method builds its own values and reports through p. RunTest is the entry that calls them
// one after the other.
class LUnitTestJSON : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestJSON"; }
    int GetTestSpeed() const override { return 0; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestJSON", 0);
        RunTest1(p);
        RunTest2(p);
        RunTest3(p);
        RunTest4(p);
        RunTest5(p);
        RunTestEscapedQuotes(p);
        RunTestUnicode(p);
    }

    // A tree built member by member, written and read back.
    void RunTest1(LUTInterface& p)
    {
        LJSONValueNamedTemplate<char> root;
        // The type is set by hand because root is filled through AddChild and not by a reader.
        root.type = JSON_TYPE_ARRAY;
        LJSONValueTemplate<char> first;
        first.SetString("name", "first");
        first.SetDouble("count", 22);
        first.SetBool("enabled", true);
        first.SetDouble("ratio", 166.66667);
        root.AddChild(first);
        // AddChild takes the contents over and leaves the value it was given invalid. So members
        // have to be set before the call, and second is a value of its own.
        LUTCHECK(p, first.type == JSON_TYPE_INVALID);
        LJSONValueTemplate<char> second;
        second.SetString("name", "second");
        second.SetDouble("count", 1010101);
        second.SetBool("enabled", false);
        second.SetDouble("ratio", 123.456);
        root.AddChild(second);

        LStringLongTemplate<char> text;
        LUTCHECKRETURN(p, WriteDocument(root, text));
        // Members keep the order in which they were set. A whole double is written without a point
        // (22), and a fraction loses its trailing zeros: 123.456 is "123.456000" in six decimals
        // and ends as "123.456".
        LUTCHECK(p, strcmp(text.c_str(), "[{\"name\":\"first\",\"count\":22,\"enabled\":true,\"ratio\":166.66667},"
                                         "{\"name\":\"second\",\"count\":1010101,\"enabled\":false,\"ratio\":123.456}]") == 0);
        LJSONValueNamedTemplate<char> back;
        LUTCHECKRETURN(p, ReadDocument(text.c_str(), back));
        // The count has to hold before children 0 and 1 are taken by reference.
        LUTCHECKRETURN(p, back.type == JSON_TYPE_ARRAY && back.GetChildCount() == 2);
        const LJSONValueTemplate<char>& a = back.GetChild(0);
        const LJSONValueTemplate<char>& b = back.GetChild(1);
        // Each member is looked up here first, because the checks below use the results of
        // FindMember without testing them for null.
        LUTCHECKRETURN(p, a.FindMember("name") && a.FindMember("count") && a.FindMember("enabled") && a.FindMember("ratio"));
        LUTCHECKRETURN(p, b.FindMember("name") && b.FindMember("count") && b.FindMember("enabled") && b.FindMember("ratio"));
        LUTCHECK(p, strcmp(a.FindMember("name")->GetString(), "first") == 0);
        LUTCHECK(p, strcmp(b.FindMember("name")->GetString(), "second") == 0);
        LUTCHECK(p, a.FindMember("count")->GetInt() == 22);
        LUTCHECK(p, b.FindMember("count")->GetInt() == 1010101);
        LUTCHECK(p, a.FindMember("enabled")->GetBool() == true);
        LUTCHECK(p, b.FindMember("enabled")->GetBool() == false);
        LUTCHECK(p, LDoubleEquals(a.FindMember("ratio")->GetDouble(), 166.66667));
        LUTCHECK(p, LDoubleEquals(b.FindMember("ratio")->GetDouble(), 123.456));
    }

    // Texts that read and write back byte for byte.
    void RunTest2(LUTInterface& p)
    {
        // The texts are already in the writer's own form: no blanks between tokens, short escapes
        // such as \t, and numbers without needless zeros. A text with a plain '/' would not come
        // back the same, since the writer escapes it (see RunTest4).
        const char* texts[] = {
            "{\"one\":\"\\t\\r\\n\\b\\f 'hello world!' \\t\\r\\n\\b\\f\"}",
            "[1337,2617,3.1415,42,59,6061,7071,8086,9001]",
            "[\"one\",\"two\",\"three\",\"four\",5,6,\"seven\"]",
            "{\"arr\":[{\"one\":\"two\"},{\"three\":\"four\"},{\"five\":\"six\"}]}",
            "[[[1,2],[3,4],[5,6]],[[7,8],[9,10],[11,12]],[[13,14],[15,16],[17,18]]]",
        };
        for (const char* text : texts) {
            // A new string for each text, so that one result cannot hide the failure of the next.
            LStringLongTemplate<char> out;
            LUTCHECK(p, RoundTrip(text, out));
            LUTCHECK(p, strcmp(out.c_str(), text) == 0);
        }
    }

    // The streaming writer.
    void RunTest3(LUTInterface& p)
    {
        LStringLongTemplate<char> text;
        {
            // The inner block ends the writer's life before text is compared.
            LJSONWriterTemplate<char> w(text);
            // The outermost value has no name and passes null, as array elements do; only members
            // of an object are named.
            w.StartObject(nullptr);
            const char* names[] = {"ar1", "ar2", "ar3"};
            for (int i = 0; i < 3; i++) {
                w.StartArray(names[i]);
                // Gives the pairs 1,2 then 3,4 then 5,6: for i = 1 the numbers are 3 and 4, under
                // "ar2".
                w.AddInt(nullptr, 2 * i + 1);
                w.AddInt(nullptr, 2 * i + 2);
                w.EndArray();
            }
            w.EndObject();
        }
        LUTCHECK(p, strcmp(text.c_str(), "{\"ar1\":[1,2],\"ar2\":[3,4],\"ar3\":[5,6]}") == 0);

        LStringLongTemplate<char> pairs;
        {
            LJSONWriterTemplate<char> w(pairs);
            w.StartArray(nullptr);
            w.StartArray(nullptr);
            w.AddBool(nullptr, false);
            w.AddBool(nullptr, true);
            w.EndArray();
            w.StartArray(nullptr);
            w.AddInt(nullptr, 0);
            w.AddInt(nullptr, 1);
            w.EndArray();
            w.StartArray(nullptr);
            // A float widened to double is not quite 0.01 but about 0.0099999998. Six decimals
            // round it to "0.010000", and the trimmed text is "0.01".
            w.AddDouble(nullptr, 0.01f);
            w.AddDouble(nullptr, 0.02f);
            w.EndArray();
            w.StartArray(nullptr);
            w.AddDouble(nullptr, 0.3);
            w.AddDouble(nullptr, 0.4);
            w.EndArray();
            w.StartArray(nullptr);
            w.AddNull(nullptr);
            // The largest signed 32-bit value, passed through the unsigned call.
            w.AddUInt(nullptr, 2247483647u);
            w.EndArray();
            w.StartArray(nullptr);
            w.AddString(nullptr, "zero");
            w.AddString(nullptr, "one");
            w.EndArray();
            w.EndArray();
        }
        // One inner array for each kind of value; commas must stand between elements and between
        // arrays, but not after the last.
        LUTCHECK(p, strcmp(pairs.c_str(), "[[false,true],[0,1],[0.01,0.02],[0.3,0.4],[null,2247483647],[\"zero\",\"one\"]]") == 0);
    }

    // Control characters and the escaped characters.
    void RunTest4(LUTInterface& p)
    {
        LJSONValueNamedTemplate<char> root;
        root.type = JSON_TYPE_ARRAY;
        LJSONValueTemplate<char> vt;
        // The string value is made by setting type and text directly; both are needed, as the type
        // tells what the value holds.
        vt.type = JSON_TYPE_STRING;
        vt.sString = "\x0B";
        root.AddChild(vt);
        LStringLongTemplate<char> text;
        LUTCHECK(p, WriteDocument(root, text));
        LUTCHECK(p, strcmp(text.c_str(), "[\"\\u000B\"]") == 0);
        LJSONValueNamedTemplate<char> back;
        // Reads a literal and not the text written above, so that reading is tested apart from
        // writing.
        LUTCHECKRETURN(p, ReadDocument("[\"\\u000B\"]", back));
        LUTCHECKRETURN(p, back.type == JSON_TYPE_ARRAY && back.GetChildCount() == 1);
        LUTCHECK(p, strcmp(back.GetChild(0).GetString(), "\x0B") == 0);
        LStringLongTemplate<char> again;
        LUTCHECK(p, WriteDocument(back, again));
        LUTCHECK(p, strcmp(again.c_str(), "[\"\\u000B\"]") == 0);

        // The eight characters with a two-character escape in JSON, in the order backslash, quote,
        // slash, then the five control characters.
        const char eight[] = "\\\"/\b\f\n\r\t";
        LJSONValueNamedTemplate<char> escapes;
        escapes.type = JSON_TYPE_ARRAY;
        LJSONValueTemplate<char> value;
        value.type = JSON_TYPE_STRING;
        value.sString = eight;
        escapes.AddChild(value);
        LStringLongTemplate<char> escaped;
        LUTCHECK(p, WriteDocument(escapes, escaped));
        // The slash is escaped as well, though JSON also allows it bare. Each character becomes
        // two, and reading must bring back the original eight.
        LUTCHECK(p, strcmp(escaped.c_str(), "[\"\\\\\\\"\\/\\b\\f\\n\\r\\t\"]") == 0);
        LJSONValueNamedTemplate<char> read;
        LUTCHECKRETURN(p, ReadDocument(escaped.c_str(), read));
        LUTCHECKRETURN(p, read.GetChildCount() == 1);
        LUTCHECK(p, strcmp(read.GetChild(0).GetString(), eight) == 0);
    }

    // Numbers of the streaming writer read back.
    void RunTest5(LUTInterface& p)
    {
        LStringLongTemplate<char> text;
        {
            LJSONWriterTemplate<char> w(text);
            w.StartArray(nullptr);
            w.AddDouble(nullptr, 2);
            w.AddDouble(nullptr, 200);
            w.AddDouble(nullptr, 200.05);
            w.EndArray();
        }
        // Only zeros after the point may go: 200 is first "200.000000", loses six zeros and the
        // point, and keeps the two zeros of "200".
        LUTCHECK(p, strcmp(text.c_str(), "[2,200,200.05]") == 0);
        LJSONValueNamedTemplate<char> root;
        LUTCHECKRETURN(p, ReadDocument(text.c_str(), root));
        // The type and the count are settled before the children are used by index.
        LUTCHECKRETURN(p, root.type == JSON_TYPE_ARRAY && root.GetChildCount() == 3);
        LUTCHECK(p, LDoubleEquals(root.GetChild(0).GetDouble(), 2));
        LUTCHECK(p, LDoubleEquals(root.GetChild(1).GetDouble(), 200));
        LUTCHECK(p, LDoubleEquals(root.GetChild(2).GetDouble(), 200.05));
    }

    // The string member name of the document text is expected.
    void CheckStringMember(LUTInterface& p, const char* text, const char* name, const char* expected)
    {
        LJSONValueNamedTemplate<char> root;
        LUTCHECKRETURN(p, ReadDocument(text, root));
        // The member must exist before its string is compared; a document that fails to read never
        // gets this far.
        LUTCHECKRETURN(p, root.FindMember(name) != nullptr);
        LUTCHECK(p, strcmp(root.FindMember(name)->GetString(), expected) == 0);
    }

    void RunTestEscapedQuotes(LUTInterface& p)
    {
        // The C++ literal adds a layer of escapes: the document holds \" around the word, and the
        // value read holds plain quotes.
        CheckStringMember(p, "{\"1\":\"Some \\\"quoted\\\" text.\"}", "1", "Some \"quoted\" text.");
        CheckStringMember(p, "{\"p\":\"C:\\\\\"}", "p", "C:\\");
    }

    void RunTestUnicode(LUTInterface& p)
    {
        // Raw UTF-8 bytes inside a string must come through the reader unchanged.
        CheckStringMember(p, "{\"1\":\"\xEB\xA1\x9C\"}", "1", "\xEB\xA1\x9C");

        // Non-ASCII UTF-8 is not escaped.
        LStringLongTemplate<char> currency;
        // The quotes stand in the format itself; %J supplies only the text between them, here for
        // both the name and the value.
        currency.sprintf("{\"%J\":\"%J\"}", "\xE2\x82\xBE", "Georgian Lari");
        LUTCHECK(p, strcmp(currency.c_str(), "{\"\xE2\x82\xBE\":\"Georgian Lari\"}") == 0);
        // The same bytes now as the value. The call replaces the earlier text, as the comparison
        // below shows.
        currency.sprintf("{\"%J\":\"%J\"}", "currency_symbol", "\xE2\x82\xBE");
        LUTCHECK(p, strcmp(currency.c_str(), "{\"currency_symbol\":\"\xE2\x82\xBE\"}") == 0);
    }
} gLUnitTestJSON;
