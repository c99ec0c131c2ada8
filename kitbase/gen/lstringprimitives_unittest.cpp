// The string-tools self test's checks of the string primitives, the expanders and the code-page
// conversions.

#include <cstdint>
#include <cstring>

#include "kitbase/gen/largumentstringexpander.h"
#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/lcommandlineargumentstringexpander.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lstringshort.h"
#include "kitbase/gen/lunittest.h"
#include "lstringtools_unittest.h"

namespace lstringtools_unittest {

namespace {

// A name expected between percent signs in a template, and the text to put in its place.
struct NamedValue {
    const char* name;
    const char* value;
};

// Expands the template, writing the value of each known name.
template <class Writer>
void Expand(Writer& writer, const char* templateText, const NamedValue* values, size_t count)
{
    LArgumentStringExpanderTemplate<Writer> expander(writer, templateText);
    // The expander stops at one argument at a time and exposes its name; the value has to be set
    // before moving on. A name missing from the table gets no value set.
    while (expander.ExpandToNextArgument()) {
        for (size_t i = 0; i < count; i++) {
            if (strcmp(expander.name, values[i].name) == 0)
                expander.SetArgumentValue(values[i].value);
        }
    }
    // The terminator is written once, after the last piece, and the callers then read the result
    // as a C string.
    writer.TerminateString();
}

bool ExpandFixed(const char* templateText, const NamedValue* values, size_t count, const char* expected)
{
    char sz[LSTR];
    LFixedLengthStringWriterTemplate<char> writer(sz, LSTR);
    Expand(writer, templateText, values, count);
    return strcmp(sz, expected) == 0;
}

} // namespace

void TestArgumentStringExpander(LUTInterface& p)
{
    const NamedValue one[] = {{"arg", "argument"}};
    const NamedValue two[] = {{"arg1", "argument 1"}, {"arg2", "argument 2"}};
    if (!ExpandFixed("A simple test of the %arg% expander", one, 1, "A simple test of the argument expander"))
        p.SetError("LArgumentStringExpander didn't replace first argument");
    if (!ExpandFixed("%arg1% %arg2%", two, 2, "argument 1 argument 2"))
        p.SetError("LArgumentStringExpander failed to replace 2 arguments");
    // A doubled percent sign is an escape and yields one literal percent sign, not an argument
    // with an empty name.
    if (!ExpandFixed("%arg1% %% %arg2%", two, 2, "argument 1 % argument 2"))
        p.SetError("LArgumentStringExpander failed to replace %% with %");

    // The value is 100 ones, 100 twos and 100 threes, so a lost or misplaced block shows up in the
    // comparison, which a single repeated character would hide.
    char value[301];
    for (int i = 0; i < 300; i++)
        value[i] = (char)('1' + i / 100);
    value[300] = 0;
    const NamedValue longValue[] = {{"bbb", value}};
    LStringLong sl;
    {
        // The inner block ends the writer's life before sl is read below.
        LStringLongTemplateWriter<char> writer(sl);
        Expand(writer, "aaa %bbb% ccc", longValue, 1);
    }
    LStringLong expected("aaa ");
    expected.Append(value);
    expected.Append(" ccc");
    // 308 is 4 for "aaa ", 300 for the value and 4 for " ccc".
    if (sl.GetLength() != 308 || !sl.Equals(expected.c_str()))
        p.SetError("LArgumentStringLongExpander failed to replace short string with long string");

    // The last percent sign has no partner, so it and the text after it must come through
    // unchanged.
    if (!ExpandFixed("%arg1% %% %arg2% %this is the end", two, 2, "argument 1 % argument 2 %this is the end"))
        p.SetError("LArgumentStringExpander failed to handle unpaired %");
}

void TestCommandLineArgumentStringExpander(LUTInterface& p)
{
    p.SetStatus("TestCommandLineArgumentStringExpander", 1);
    // Expected arguments for each command line. Quotes and a backslash before a blank are two ways
    // of keeping "a b" as one argument; unused places in the array stay null and are kept out of
    // reach by count.
    struct Case {
        const char* commandLine;
        const char* arguments[4];
        size_t count;
    } cases[] = {
        {"find a b c", {"find", "a", "b", "c"}, 4},
        {"find \"a b\" c", {"find", "a b", "c"}, 3},
        {"find a\\ b c", {"find", "a b", "c"}, 3},
    };
    for (const Case& c : cases) {
        LCommandLineArgumentStringExpander expander(c.commandLine);
        char szError[LSTR];
        size_t i = 0;
        for (; expander.NextArgument(); i++) {
            // Checked before arguments[i] is read: the first case fills all four places, so a
            // fifth argument would index past the array.
            if (i >= c.count) {
                tplsnprintf(szError, LSTR,
                            "CommandLineArgumentStringExpander Too many arguments %zu for command line \"%s\"", i,
                            c.commandLine);
                p.SetError(szError);
                break;
            }
            if (strcmp(expander.current.c_str(), c.arguments[i]) != 0) {
                tplsnprintf(szError, LSTR,
                            "CommandLineArgumentStringExpander Argument[%zu] \"%s\" does not match expected \"%s\"", i,
                            expander.current.c_str(), c.arguments[i]);
                p.SetError(szError);
                break;
            }
        }
        // Fewer arguments than expected: the first missing one is reported as empty.
        if (i < c.count && !expander.current.GetLength()) {
            tplsnprintf(szError, LSTR,
                        "CommandLineArgumentStringExpander Argument[%zu] \"%s\" does not match expected \"%s\"", i, "",
                        c.arguments[i]);
            p.SetError(szError);
        }
    }
}

void TestCharacterSetConversion(LUTInterface& p)
{
    p.SetStatus("Testing LCopyFrom/To*() character set conversions", 1);
    // The converters share one signature, so a table can drive them all. Digits are single ASCII
    // bytes in each of these encodings, and ISO-2022-JP starts in ASCII without an escape
    // sequence, so the length must stay 5 in either direction.
    void (*const conversions[])(LStringLongTemplate<char>&, const char*) = {
        LCopyFromISO88591,    LCopyToISO88591,    LCopyFromWIN1252, LCopyToWIN1252,  LCopyFromSHIFTJIS932,
        LCopyToSHIFTJIS932,   LCopyFromISO2022JP, LCopyToISO2022JP, LCopyFromEUCKR,  LCopyToEUCKR,
        LCopyFromISO88595,    LCopyToISO88595,    LCopyFromGB18030, LCopyToGB18030,  LCopyFromKOI8R,
        LCopyToKOI8R,
    };
    for (auto convert : conversions) {
        LStringLong sl;
        convert(sl, "12345");
        LUTCHECK(p, sl.GetLength() == 5);
    }
    LCStringLong slc;
    // Kept out of the table because its source is UTF-16 text, which does not fit the table's
    // signature.
    LCopyFromUnicode(slc, u"12345");
    LUTCHECK(p, slc.GetLength() == 5);
}

void TestStringCompareLogical(LUTInterface& p)
{
    p.SetStatus("Testing LStringCompareLogical()", 1);
    LUTCHECK(p, LStringCompareLogical("cat", "cats") < 0);
    LUTCHECK(p, LStringCompareLogical("cats", "dogs") < 0);
    LUTCHECK(p, LStringCompareLogical("cat 1", "cat 2") < 0);
    // Byte order would put "cat 10" first, since '1' is below '2'; comparing the runs as 2 and 10
    // reverses that.
    LUTCHECK(p, LStringCompareLogical("cat 2", "cat 10") < 0);
    LUTCHECK(p, LStringCompareLogical("cat (2)", "cat (10)") < 0);
    LUTCHECK(p, LStringCompareLogical("2 cats", "10 cats") < 0);
    // The checks from here mirror those above with the arguments swapped, so that the sign has to
    // flip with them.
    LUTCHECK(p, LStringCompareLogical("cats", "cat") > 0);
    LUTCHECK(p, LStringCompareLogical("dogs", "cats") > 0);
    LUTCHECK(p, LStringCompareLogical("cat 2", "cat 1") > 0);
    LUTCHECK(p, LStringCompareLogical("cat 10", "cat 2") > 0);
    LUTCHECK(p, LStringCompareLogical("cat (10)", "cat (2)") > 0);
    LUTCHECK(p, LStringCompareLogical("10 cats", "2 cats") > 0);
    LUTCHECK(p, LStringCompareLogical("", "") == 0);
    LUTCHECK(p, LStringCompareLogical("cat", "cat") == 0);
    LUTCHECK(p, LStringCompareLogical("10 cats", "10 cats") == 0);
}

namespace {

// The value's own type is kept up to the i64tot() call, so signed and unsigned arguments stay
// distinct. That matters in base 10: the bits of UINT64_MAX read as signed would print as -1.
template <class I>
void CheckInt64(LUTInterface& p, I value, const char* valueText, int radix, const char* expected)
{
    // The longest expected text is 22 octal digits, so 32 leaves room for the terminator.
    char result[32];
    i64tot(value, result, radix);
    if (strcmp(result, expected) != 0) {
        LStringShort error(LStringPrintFormat("TestIntsToStrings Error i64tot(%s) with radix %d, expected:\"%s\", "
                                              "result:\"%s\""),
                           valueText, radix, expected, result);
        p.SetError(error.c_str());
    }
}

} // namespace

void TestIntsToStrings(LUTInterface& p)
{
    p.SetStatus("Testing TestIntsToStrings()", 1);
    const char* number = "int64_t(-8765432100123456789)";
    CheckInt64(p, int64_t(-8765432100123456789LL), number, 10, "-8765432100123456789");
    // In bases 16 and 8 a negative value is expected as its two's complement bits, without a minus
    // sign.
    CheckInt64(p, int64_t(-8765432100123456789LL), number, 16, "865aedf23955caeb");
    CheckInt64(p, int64_t(-8765432100123456789LL), number, 8, "1031327337107125345353");
    CheckInt64(p, INT64_MIN, "INT64_MIN", 10, "-9223372036854775808");
    CheckInt64(p, INT64_MIN, "INT64_MIN", 16, "8000000000000000");
    // 2 to the power 63 is 8 to the power 21, hence a 1 followed by 21 zeros.
    CheckInt64(p, INT64_MIN, "INT64_MIN", 8, "1000000000000000000000");
    CheckInt64(p, INT64_MAX, "INT64_MAX", 10, "9223372036854775807");
    CheckInt64(p, INT64_MAX, "INT64_MAX", 16, "7fffffffffffffff");
    CheckInt64(p, INT64_MAX, "INT64_MAX", 8, "777777777777777777777");
    CheckInt64(p, UINT64_MAX, "UINT64_MAX", 10, "18446744073709551615");
    CheckInt64(p, UINT64_MAX, "UINT64_MAX", 16, "ffffffffffffffff");
    // 64 bits are 21 groups of three and one bit over, which makes the leading octal digit 1.
    CheckInt64(p, UINT64_MAX, "UINT64_MAX", 8, "1777777777777777777777");
}

} // namespace lstringtools_unittest
