/*
 * Checks how a run-together text of flags is split at the KITBASE and KELVARO prefixes, and how
 * the state trace and the report show the SVar setting. Entries collects what the iterator yields
 * and StateLines picks the traced entries out of a capture, so both can be compared with plain
 * vectors. The setting is shared state: the tests that use it put it in a known condition first,
 * and the one that writes it deletes it at its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kitbase/gen/lsvariant.h"
#include "kitbase/mac/lusersettings.h"
#include "support/tracecapture.h"

namespace {

std::vector<std::string> Entries(const char* text)
{
    std::vector<std::string> entries;
    LSVariantIterator svi(text);
    while (svi.IsValid()) {
        // GetCurrent points into the rest of the whole text, not at a terminated entry, so the
        // length has to be asked for separately.
        entries.emplace_back(svi.GetCurrent(), LSVariantIterator::GetNameLength(svi.GetCurrent()));
        svi.Next();
    }
    return entries;
}

// The information lines of the state trace after its heading.
std::vector<std::string> StateLines(TraceCapture& capture)
{
    std::vector<std::string> lines;
    bool started = false;
    for (const std::string& line : capture.Lines()) {
        // The heading itself is not collected. A later line without the "   - " mark makes substr
        // throw, since find then returns npos, so an unexpected line fails the test instead of
        // being passed over.
        if (line.find("Current SVariant state: ") != std::string::npos)
            started = true;
        else if (started)
            lines.push_back(line.substr(line.find("   - ")));
    }
    return lines;
}

} // namespace

TEST(SVariant, WalksTheEntries)
{
    struct Case {
        const char* text;
        std::vector<std::string> entries;
    } cases[] = {
        {"", {}},
        {"KITBASEAlphaonKITBASEBravooffKELVAROCharlieon", {"KITBASEAlphaon", "KITBASEBravooff", "KELVAROCharlieon"}},
        // A name holding a prefix ends there.
        {"KITBASEFooKELVAROBar", {"KITBASEFoo", "KELVAROBar"}},
        {"KITBASE", {"KITBASE"}},
        {"KITBASEKITBASE", {"KITBASE", "KITBASE"}},
        {"KELVAROxon", {"KELVAROxon"}},
        // Prefixes are case-sensitive, and a text must begin with one.
        {"kitbaseAlphaon", {}},
        {"xKITBASEAlphaon", {}},
        {"KITBASEakitbaseb", {"KITBASEakitbaseb"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Entries(c.text), c.entries) << "text \"" << c.text << "\"";
}

TEST(SVariant, NextReportsItsEnd)
{
    LSVariantIterator svi("KITBASEAlphaonKELVAROBravooff");
    EXPECT_TRUE(svi.IsValid());
    EXPECT_TRUE(svi.Next());
    EXPECT_STREQ(svi.GetCurrent(), "KELVAROBravooff");
    EXPECT_FALSE(svi.Next());
    EXPECT_FALSE(svi.IsValid());
    EXPECT_STREQ(svi.GetCurrent(), "");
}

TEST(SVariant, NextOnAnInvalidPositionIsReportedAndStillMoves)
{
    // The text starts with two characters that belong to no prefix, so the iterator begins
    // invalid, yet Next still searches on and lands on offset 2.
    LSVariantIterator svi("xxKITBASEa");
    EXPECT_FALSE(svi.IsValid());
    TraceCapture capture;
    EXPECT_TRUE(svi.Next());
    EXPECT_EQ(capture.Count("LSVariantIterator::Next ASSERTION FAILED IsValid()"), 1) << capture.Text();
    EXPECT_STREQ(svi.GetCurrent(), "KITBASEa");

    LSVariantIterator none("nothing");
    TraceCapture again;
    EXPECT_FALSE(none.Next());
    EXPECT_STREQ(none.GetCurrent(), "");
    EXPECT_FALSE(none.Next());
    EXPECT_STREQ(none.GetCurrent(), "");
}

TEST(SVariant, FindNextPrefix)
{
    // A prefix at offset 0 is not counted, because the search is for the next one: in both,
    // KELVARO at 0 is passed over and KITBASE at 8 is found.
    EXPECT_EQ(LSVariantIterator::FindNextPrefix("KITBASE"), nullptr);
    EXPECT_EQ(LSVariantIterator::FindNextPrefix(""), nullptr);
    const char* text = "xKITBASEa";
    EXPECT_EQ(LSVariantIterator::FindNextPrefix(text), text + 1);
    const char* both = "KELVAROaKITBASEbKELVAROc";
    EXPECT_EQ(LSVariantIterator::FindNextPrefix(both), both + 8);
    EXPECT_EQ(LSVariantIterator::GetNameLength("KITBASEAlphaonKITBASEBravooff"), 14u);
    EXPECT_EQ(LSVariantIterator::GetNameLength("KITBASE"), 7u);
}

TEST(SVariant, MissingSettingListsNothing)
{
    LUserSettingDeleteItem("Software", "SVar");
    TraceCapture capture;
    LDebugLogSVariantState();
    EXPECT_EQ(capture.Count("Current SVariant state: "), 1);
    EXPECT_TRUE(StateLines(capture).empty());
    // Filled beforehand, so the check shows that the report is emptied and not just left alone.
    LStringLongTemplate<char> report("old");
    LSVariantGetReport(report);
    EXPECT_STREQ(report.c_str(), "");
}

TEST(SVariant, TracesTheFlagsOfTheSetting)
{
    // 307 characters: the trace keeps the 7 of the prefix and 252 of the x's.
    std::string longEntry = "KITBASE" + std::string(300, 'x');
    struct Case {
        std::string setting;
        std::vector<std::string> lines;
    } cases[] = {
        {"KITBASEAlphaonKELVAROBravooff", {"   - KITBASEAlphaon", "   - KELVAROBravooff"}},
        {"notaflag", {}},
        // An entry longer than the line buffer is cut to 259 characters.
        {longEntry + "KELVAROon", {"   - " + longEntry.substr(0, 259), "   - KELVAROon"}},
    };
    for (const Case& c : cases) {
        LUserSettingSetString("Software", "SVar", c.setting.c_str());
        TraceCapture capture;
        LDebugLogSVariantState();
        EXPECT_EQ(capture.Count("Current SVariant state: "), 1);
        EXPECT_EQ(StateLines(capture), c.lines);
        EXPECT_TRUE(capture.ErrorLines().empty());

        // The report gives the setting whole, even where the trace cuts an entry or finds no
        // prefix.
        LStringLongTemplate<char> report;
        LSVariantGetReport(report);
        EXPECT_EQ(report.c_str(), c.setting);
    }
    LUserSettingDeleteItem("Software", "SVar");
}
