/*
 * Fills a string table from URL query text or through setters, then compares what the getters and
 * SaveString give back. Most checks go through Saved, which turns the whole table into one string,
 * so a single comparison covers values, repeated names and order. Loading decodes escapes, but
 * saving writes names and values as they are, and the last tests show where a round trip therefore
 * holds and where it breaks. Every test builds its own table, so none depends on another.
 */
#include <gtest/gtest.h>

#include <string>

#include "kitbase/gen/lhashtable.h"
#include "support/tracecapture.h"

namespace {

// SaveString appends to its argument, so the new writer makes the result the table's text alone.
std::string Saved(const LHashTable& table)
{
    LStringLongTemplate<char> out;
    table.SaveString(out);
    return out.c_str();
}

} // namespace

TEST(HashTable, ReadsTheQueryStringOfTheSelfTest)
{
    LHashTable table;
    table.LoadHTTPStringUTF8("this=is&my=super&cool=unit&test=1337&bool=1");
    EXPECT_STREQ(table.GetParm("bool", "0"), "1");
    EXPECT_STREQ(table.GetString("test", "0"), "1337");
    EXPECT_STREQ(table.GetParm("this", "is not"), "is");
    EXPECT_STREQ(table.GetParm("my", "is not"), "super");
    EXPECT_STREQ(table.GetParm("cool", "is not"), "unit");
    // Pairs come out in byte order of their names, not in the order loaded.
    EXPECT_EQ(Saved(table), "bool=1&cool=unit&my=super&test=1337&this=is");
}

TEST(HashTable, QueryStringForms)
{
    struct Case {
        const char* query;
        const char* saved;
    } cases[] = {
        {"", ""},
        {"x&y=2", "x=&y=2"},
        {"=5&z=1", "z=1"},
        {"a+b=c%20d", "a b=c d"},
        {"%41=1", "A=1"},
        {"%4a=%4A", "J=J"},
        {"k=1&k=2", "k=1&k=2"},
        {"a=b=c", "a=b=c"},
        {"a=", "a="},
        {"a=1&", "a=1"},
        {"&&a=1&&", "a=1"},
        {"==", ""},
        // UTF-8 passes through as bytes.
        {"%C3%A9t%C3%A9=caf%C3%A9", "\xC3\xA9t\xC3\xA9=caf\xC3\xA9"},
        {"n=\xC3\xA9", "n=\xC3\xA9"},
        // An escape cut by the end of the text is dropped.
        {"a=b%4", "a=b"},
        // Byte order: upper case before lower case, a prefix before its extensions.
        {"b=1&a=2&B=3&aa=4&A=5", "A=5&B=3&a=2&aa=4&b=1"},
    };
    for (const Case& c : cases) {
        LHashTable table;
        table.LoadHTTPStringUTF8(c.query);
        EXPECT_EQ(Saved(table), c.saved) << "query \"" << c.query << "\"";
    }
}

TEST(HashTable, InvalidEscapeIsReportedAndDropped)
{
    LHashTable table;
    TraceCapture capture;
    table.LoadHTTPStringUTF8("a=x%zzy&b=%00");
    // One report is for %zz, which has no hex digits, the other for %00, whose zero would end the
    // text. Just the three escape characters go: x%zzy becomes xy, and b stays with an empty
    // value.
    EXPECT_EQ(capture.Count("LURIDecodeToWriterDirect  Zero result or invalid escape character"), 2);
    EXPECT_STREQ(table.GetParm("a", "?"), "xy");
    EXPECT_STREQ(table.GetParm("b", "?"), "");
}

TEST(HashTable, SetStringReplacesAndLoadingAdds)
{
    LHashTable table;
    table.SetString("k", "1");
    table.SetParmBottom("k", "2");
    EXPECT_EQ(Saved(table), "k=2");
    // Loading adds a pair without replacing an entry of the same name, so k now stands twice.
    table.LoadHTTPStringUTF8("k=3");
    EXPECT_EQ(Saved(table), "k=2&k=3");
    EXPECT_TRUE(table.TestFieldExists("k"));
    EXPECT_FALSE(table.TestFieldExists("K"));
    EXPECT_FALSE(table.TestFieldExists(""));
    // The setter accepts an empty name, while the loader drops a pair such as =5.
    table.SetString("", "empty name");
    EXPECT_TRUE(table.TestFieldExists(""));
    EXPECT_STREQ(table.GetParm("", nullptr), "empty name");
}

TEST(HashTable, AbsentNameGivesTheCallersDefault)
{
    LHashTable table;
    table.SetString("present", "yes");
    const char* def = "default";
    // EXPECT_EQ on char pointers compares addresses: the caller's own pointer must come back, not
    // a copy of its text. A null default therefore tells an absent name from an empty value.
    EXPECT_EQ(table.GetParm("absent", def), def);
    EXPECT_EQ(table.GetString("absent", def), def);
    EXPECT_EQ(table.GetParm("absent", nullptr), nullptr);
}

TEST(HashTable, NullNameOrValueIsReportedAndNotStored)
{
    LHashTable table;
    TraceCapture capture;
    table.SetString(nullptr, "v");
    table.SetString("n", nullptr);
    EXPECT_EQ(capture.Count("ASSERTION FAILED szParm != nullptr"), 1);
    EXPECT_EQ(capture.Count("ASSERTION FAILED szData != nullptr"), 1);
    EXPECT_EQ(Saved(table), "");
}

TEST(HashTable, SavingAppends)
{
    LHashTable table;
    table.SetString("b", "2");
    table.SetString("a", "1");
    LStringLongTemplate<char> out("pre:");
    table.SaveString(out);
    EXPECT_STREQ(out.c_str(), "pre:a=1&b=2");
}

TEST(HashTable, QueryStringRoundTrips)
{
    LHashTable first;
    const char* names[] = {"code", "state", "scope", "Z", "z", "z2", "token_type", "x-y", "blank"};
    const char* values[] = {"4/0AX4XfWh", "a.b~c", "read write", "", "\xE6\x97\xA5\xE6\x9C\xAC", "1", "Bearer", "-", " "};
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); i++)
        first.SetString(names[i], values[i]);
    // No name or value here holds '&', '%' or '+', which the loader would take as syntax.
    std::string text = Saved(first);

    LHashTable second;
    second.LoadHTTPStringUTF8(text.c_str());
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); i++)
        EXPECT_STREQ(second.GetParm(names[i], "missing"), values[i]) << names[i];
    EXPECT_EQ(Saved(second), text);
}

TEST(HashTable, UnencodedSeparatorsDoNotRoundTrip)
{
    LHashTable first;
    first.SetString("q", "a&b=c");
    // The '&' inside the value is saved bare, so the next load splits there into q=a and b=c.
    EXPECT_EQ(Saved(first), "q=a&b=c");
    LHashTable second;
    second.LoadHTTPStringUTF8(Saved(first).c_str());
    EXPECT_STREQ(second.GetParm("q", "missing"), "a");
    EXPECT_STREQ(second.GetParm("b", "missing"), "c");
}

TEST(HashTable, LongNamesAndValues)
{
    std::string name(20000, 'n');
    std::string value(30000, 'v');
    std::string query = name + "=" + value + "&x=1";
    LHashTable table;
    table.LoadHTTPStringUTF8(query.c_str());
    EXPECT_EQ(table.GetParm(name.c_str(), ""), value);
    EXPECT_STREQ(table.GetParm("x", ""), "1");
}
