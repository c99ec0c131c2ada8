// An argument quoted into a launch's argument text comes back whole from the launch's splitting,
// or is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/gen/lcommandlineargumentstringexpander.h"
#include "kitbase/halvex/llaunch.h"

namespace {

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> arguments;
    LCommandLineArgumentStringExpander expander(text.c_str());
    while (expander.NextArgument())
        arguments.push_back(expander.current.c_str());
    return arguments;
}

} // namespace

TEST(LaunchQuoteArgument, APathComesBackWholeOrIsRefused)
{
    struct Case {
        const char* argument;
        bool carried;
    } const cases[] = {
        {"/home/ana/Music/Mi grabación.wav", true},
        {"/r/c;$(touch x) `id` | & > <.wav", true},
        {"/r/it's.wav", true},
        {"/r/back\\slash.wav", true},
        {"/r/trailing\\", true},
        {"/r/e\" -evil \"f.wav", false},
        {"/r/back\\ blank.wav", false},
        {"/r/line\nbreak.wav", false},
        {"/r/cr\rx.wav", false},
        {"/r/tab\tx.wav", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument ? c.argument : "(null)");
        std::string text = "-clear -show";
        // The text already holds two options, so a carried argument has to bring its own
        // separating blank: Split must give "-clear", "-show" and then the argument. A refusal has
        // to leave the text exactly as it was.
        EXPECT_EQ(LLaunchQuoteArgument(text, c.argument), c.carried);
        std::vector<std::string> expected = {"-clear", "-show"};
        if (c.carried)
            expected.push_back(c.argument);
        else
            EXPECT_EQ(text, "-clear -show");
        // An option after the argument shows that the quoting closed where it should. With
        // "/r/trailing\" a backslash that escaped the closing quote would pull " -exit" into the
        // argument, and the count would no longer match. After a refusal the same line splits into
        // the three options alone.
        text += " -exit";
        expected.push_back("-exit");
        EXPECT_EQ(Split(text), expected);
    }
}
