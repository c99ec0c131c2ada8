/*
 * Parses one fixed JSON text into a block, then asks the reader for items by path and compares the
 * text that comes back. The lookups share that block and one result buffer, so the parse has to
 * come first and each comparison belongs right after its lookup.
 */
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ljsonreader.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lunittest.h"

namespace {

// A reply spread over many lines: an unquoted number, a nested object, an array of objects, an
// array of arrays (kept as raw text) and an empty string.
const char kDocument[] =
    "{\n"
    "  \"id\": 12345,\n"
    "  \"address\": {\n"
    "    \"street\": \"12 Quay\",\n"
    "    \"city\": \"Valletta\"\n"
    "  },\n"
    "  \"people\": [\n"
    "    { \"name\": \"Alice\" },\n"
    "    { \"name\": \"B\" },\n"
    "    { \"name\": \"Cy\" }\n"
    "  ],\n"
    "  \"history\": [[\n"
    "    \"1998\", { \"event\": \"founded\", \"place\": \"a garage \" },\n"
    "  ],\n"
    "  [\n"
    "    \"2006\", { \"event\": \"moved\", \"place\": \"the old harbour\" },\n"
    "  ],\n"
    "],\n"
    "  \"empty\": \"\"\n"
    "}";

// What the "history" path yields: the inside of the outer array, from the second opening bracket
// up to the newline before the last closing one. White space and trailing commas count, as the
// comparison is exact.
const char kHistory[] = "[\n"
                        "    \"1998\", { \"event\": \"founded\", \"place\": \"a garage \" },\n"
                        "  ],\n"
                        "  [\n"
                        "    \"2006\", { \"event\": \"moved\", \"place\": \"the old harbour\" },\n"
                        "  ],\n";

// The caller's pattern: a buffer of LSTR characters, the default kept when the item is missing.
bool Lookup(LJSONreader& reader, LJSONreader::JSONBlock& block, const char* path, char* out, const char* def)
{
    // Written before the search, so the early return leaves the default in out.
    tstrlcpy(out, def, LSTR);
    char buffer[LSTR];
    LFixedLengthStringWriterTemplate<char> writer(buffer, LSTR);
    if (!reader.GetItem(block, path, writer))
        return false;
    // The copy below reads up to a NUL, so the text has to be terminated first.
    writer.TerminateString();
    tstrlcpy(out, buffer, LSTR);
    return true;
}

} // namespace

class LUnitTestJSONReader : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestJSONReader"; }
    int GetTestSpeed() const override { return 0; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestJSONReader", 0);
        LUTCHECK(p, strlen(kDocument) == 339);

        LJSONreader reader;
        LJSONreader::JSONBlock block;
        LStringParserTemplate<char> parser(kDocument);
        reader.ParseJSONblock(parser, block);

        char value[LSTR];
        LUTCHECK(p, Lookup(reader, block, "id", value, "none"));
        LUTCHECK(p, strcmp(value, "12345") == 0);
        LUTCHECK(p, Lookup(reader, block, "address/city", value, "none"));
        LUTCHECK(p, strcmp(value, "Valletta") == 0);
        // Indexes start at 0: [1] is the second person, "B", not "Alice".
        LUTCHECK(p, Lookup(reader, block, "people[1]/name", value, "none"));
        LUTCHECK(p, strcmp(value, "B") == 0);
        // An empty string still counts as found: the result is true and "none" is replaced by "".
        LUTCHECK(p, Lookup(reader, block, "empty", value, "none"));
        LUTCHECK(p, strcmp(value, "") == 0);
        LUTCHECK(p, !Lookup(reader, block, "nonexistent", value, "default"));
        LUTCHECK(p, strcmp(value, "default") == 0);
        LUTCHECK(p, Lookup(reader, block, "history", value, "none"));
        // Needs LSTR to be at least 137, or the copies in Lookup would cut the text.
        LUTCHECK(p, strlen(value) == 136);
        LUTCHECK(p, strcmp(value, kHistory) == 0);
    }
} gLUnitTestJSONReader;
