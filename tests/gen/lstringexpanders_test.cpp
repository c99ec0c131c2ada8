/*
 * These tests cover two text walkers: one splits a command line into arguments, the other replaces
 * %name% markers in a template. Both are driven by a loop that calls a "next" method until it
 * returns false and reads a public field in between. The template expander sends its output to a
 * writer, which is either a buffer of fixed size or a growing long string. The writer must be
 * terminated after the loop, before the result is read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kitbase/gen/largumentstringexpander.h"
#include "kitbase/gen/lcommandlineargumentstringexpander.h"

namespace {

std::vector<std::string> Split(const char* commandLine)
{
    LCommandLineArgumentStringExpander expander(commandLine);
    std::vector<std::string> arguments;
    // Each argument is copied out of current before the next call, which puts the following
    // argument there.
    while (expander.NextArgument())
        arguments.push_back(expander.current.c_str());
    return arguments;
}

TEST(LCommandLineArgumentStringExpander, Table)
{
    struct Case {
        const char* commandLine;
        std::vector<std::string> arguments;
    } cases[] = {
        {"find a b c", {"find", "a", "b", "c"}},
        {"find \"a b\" c", {"find", "a b", "c"}},
        {"find a\\ b c", {"find", "a b", "c"}},
        {"", {}},
        {"   \t\r\n", {}},
        {" \t tool  -a", {"tool", "-a"}},
        {"tool a\tb", {"tool", "a\tb"}},            // a tab inside an argument stays
        {"\"a b\"c", {"a b", "c"}},                 // a closing quote ends the argument
        {"x\"a b\" c", {"xa b", "c"}},              // an opening quote inside an argument groups
        {"\"with \\ blank\" d", {"with  blank", "d"}},
        {"path\\to\\file", {"path\\to\\file"}},     // a lone backslash is kept
        {"trailing\\", {"trailing\\"}},
        {"\"unclosed quote", {"unclosed quote"}},
        {"tool \"\" -b", {"tool"}},                 // an empty argument ends the iteration
        {"a\x01" "b", {"a\x01" "b"}},
    };
    // Traced for x"a b" c: x starts an argument, the quote then protects the blank, and the
    // closing quote ends it, giving "xa b" and "c". In the case with a backslash before a blank
    // inside quotes, only the backslash is dropped, so two blanks remain in a row.
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.commandLine), c.arguments) << c.commandLine;
}

TEST(LCommandLineArgumentStringExpander, LongArgumentsGrowTheString)
{
    // 1000 characters are well past the 259 that a short string holds, so current has to grow and
    // no part may be cut.
    std::string longArgument(1000, 'q');
    std::string commandLine = "tool " + longArgument + " end";
    EXPECT_EQ(Split(commandLine.c_str()), (std::vector<std::string>{"tool", longArgument, "end"}));
}

TEST(LCommandLineArgumentStringExpander, GetArgumentCountLeavesTheExpanderAlone)
{
    LCommandLineArgumentStringExpander expander("prog x");
    // The first argument, the program name, is not counted: "tool -a -b" gives 2. An empty line
    // gives 0 rather than wrapping below zero, and an empty argument ends the count just as it
    // ends the iteration.
    EXPECT_EQ(expander.GetArgumentCount("tool -a -b"), 2u);
    EXPECT_EQ(expander.GetArgumentCount("tool"), 0u);
    EXPECT_EQ(expander.GetArgumentCount(""), 0u);
    EXPECT_EQ(expander.GetArgumentCount("tool \"\" -b"), 0u);
    // Counting another command line has not moved the expander, so its own first argument still
    // comes next.
    ASSERT_TRUE(expander.NextArgument());
    EXPECT_STREQ(expander.current.c_str(), "prog");
}

// Expands a template with the values the caller knows; unknown names get nothing.
template <class Writer>
void Expand(Writer& writer, const char* templateText, const std::map<std::string, std::string>& values)
{
    LArgumentStringExpanderTemplate<Writer> expander(writer, templateText);
    // Each true result stops at a marker, with the text before it already written and its name in
    // expander.name. If no value is set, the marker simply vanishes: "a %x% b" becomes "a  b" with
    // two blanks.
    while (expander.ExpandToNextArgument()) {
        auto found = values.find(expander.name);
        if (found != values.end())
            expander.SetArgumentValue(found->second.c_str());
    }
    writer.TerminateString();
}

std::string ExpandFixed(const char* templateText, const std::map<std::string, std::string>& values,
                        size_t size = LSTR)
{
    // The writer is told of size characters only; the four extra ones hold 'x', so a write just
    // past the limit can be seen.
    std::vector<char> buffer(size + 4, 'x');
    LFixedLengthStringWriterTemplate<char> writer(buffer.data(), size);
    Expand(writer, templateText, values);
    EXPECT_EQ(buffer[size], 'x') << "wrote past the buffer";
    return buffer.data();
}

TEST(LArgumentStringExpander, Table)
{
    const std::map<std::string, std::string> two = {{"arg1", "argument 1"}, {"arg2", "argument 2"}};
    struct Case {
        const char* templateText;
        std::map<std::string, std::string> values;
        const char* expected;
    } cases[] = {
        {"A simple test of the %arg% expander", {{"arg", "argument"}}, "A simple test of the argument expander"},
        {"%arg1% %arg2%", two, "argument 1 argument 2"},
        {"%arg1% %% %arg2%", two, "argument 1 % argument 2"},
        {"%arg1% %% %arg2% %this is the end", two, "argument 1 % argument 2 %this is the end"},
        {"100% sure", {}, "100% sure"},
        {"a %x% b", {}, "a  b"},
        {"", two, ""},
        {"%%%%", {}, "%%"},
        {"%arg1%%arg1%", two, "argument 1argument 1"},
        {"trailing %", {}, "trailing %"},
    };
    // A doubled percent sign gives one and does not stop the loop as a name would. A percent sign
    // with no partner is copied as it stands, along with the text after it.
    for (const Case& c : cases)
        EXPECT_EQ(ExpandFixed(c.templateText, c.values), c.expected) << c.templateText;
}

TEST(LArgumentStringExpander, FixedWriterCutsAValueAtItsLimit)
{
    // A size of 8 leaves room for 7 characters and the terminator: "ab " takes 3 and the value
    // gets 4. The text after the marker is dropped as well.
    EXPECT_EQ(ExpandFixed("ab %v% cd", {{"v", "0123456789"}}, 8), "ab 0123");
}

TEST(LArgumentStringExpander, NamesAreCutAt259Characters)
{
    std::string name(300, 'n');
    std::string templateText = "<%" + name + "%>";
    std::vector<char> buffer(LSTR);
    LFixedLengthStringWriterTemplate<char> writer(buffer.data(), buffer.size());
    LArgumentStringExpander expander(writer, templateText.c_str());
    ASSERT_TRUE(expander.ExpandToNextArgument());
    // Only the stored name is cut, from 300 to 259 characters. The expander still moves past the
    // whole name to its closing percent sign, or the rest of the n's would appear in the output.
    EXPECT_EQ(std::string(expander.name), std::string(259, 'n'));
    expander.SetArgumentValue("v");
    // False means the template has no more markers, but this call is still needed: it writes the
    // closing ">".
    EXPECT_FALSE(expander.ExpandToNextArgument());
    writer.TerminateString();
    EXPECT_STREQ(buffer.data(), "<v>");
}

TEST(LArgumentStringLongExpander, ReplacesAShortNameWithALongValue)
{
    // Three runs of different digits make a lost, repeated or swapped piece visible, which one
    // repeated digit would not.
    std::string value = std::string(100, '1') + std::string(100, '2') + std::string(100, '3');
    LStringLong out;
    {
        // The inner scope ends the writer's life before out is read.
        LStringLongTemplateWriter<char> writer(out);
        Expand(writer, "aaa %bbb% ccc", {{"bbb", value}});
    }
    // 4 characters before the marker, 300 for the value and 4 after it.
    EXPECT_EQ(out.GetLength(), 308u);
    EXPECT_EQ(std::string(out.c_str()), "aaa " + value + " ccc");
}

} // namespace
