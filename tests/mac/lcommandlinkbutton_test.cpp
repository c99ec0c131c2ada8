#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "kitbase/mac/lcommandlinkbutton.h"
#include "lwindowtestsupport.h"
#include "support/tracecapture.h"

using testing::ElementsAre;

namespace {

constexpr int kFirst = 200;

class CommandLinkTest : public ShownWindowTest {
protected:
    LCocoaCommandLinkButton* View(int cid)
    {
        return dynamic_cast<LCocoaCommandLinkButton*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
    }
    void Measure(int cid, int& w, int& h) { window.MeasureCommandLinkButtonSizePixels(cid, w, h); }

    // The layout's metrics from the window's character unit.
    int M() const { return (int)(0.25f * window.charWidthPixels + 0.5f); }
    int Sides() const
    {
        float cw = window.charWidthPixels;
        return 2 * (M() + (int)(2 * cw + 0.5f) + (int)(1.25f * cw + 0.5f));
    }
    int T() const { return (int)(0.59f * window.charHeightPixels + 0.5f); }
};

} // namespace

// Mnemonic markers go: a doubled ampersand stays as one, a single one disappears.
TEST_F(CommandLinkTest, TitleAndNoteLoseTheirMnemonicMarkers)
{
    window.AddCommandLink(kFirst, "Grabar && &parar", "&Nota && más");
    window.AddCommandLink(kFirst + 1, nullptr, nullptr);
    ASSERT_NE(View(kFirst), nullptr);
    EXPECT_STREQ(View(kFirst)->cmdLinkBtn()->szTitle, "Grabar & parar");
    EXPECT_STREQ(View(kFirst)->cmdLinkBtn()->szNote, "Nota & más");
    EXPECT_STREQ(View(kFirst + 1)->cmdLinkBtn()->szTitle, "");
}

// Texts longer than the 259 bytes the button keeps are cut before the character that does not
// fit whole: ASCII padding puts the cut inside a two-, three- or four-byte character, or on its edge.
TEST_F(CommandLinkTest, LongTextsAreCutAtAWholeCharacter)
{
    struct Case {
        size_t pad;
        const char* ch;
        size_t kept;
    };
    const Case cases[] = {
        {258, "\xC3\xB1", 258},         // ñ would end at byte 260
        {257, "\xE6\x97\xA5", 257},    // 日 would end at 260
        {258, "\xE6\x97\xA5", 258},    // 日 would end at 261
        {256, "\xF0\x9F\x8E\xB5", 256}, // a four-byte character ending at 260
        {257, "\xC3\xB1", 259},         // ñ fits exactly
    };
    int cid = kFirst;
    for (const Case& c : cases) {
        // Titles of 300 bytes and a little more.
        std::string title(c.pad, 'a');
        while (title.size() < 300)
            title += c.ch;
        window.AddCommandLink(cid, title.c_str(), title.c_str());
        ASSERT_NE(View(cid), nullptr);
        std::string kept = View(cid)->cmdLinkBtn()->szTitle;
        EXPECT_EQ(kept.size(), c.kept) << c.pad << " " << c.ch;
        EXPECT_EQ(kept, title.substr(0, c.kept));
        EXPECT_STREQ(View(cid)->cmdLinkBtn()->szNote, kept.c_str());
        cid++;
    }
}

// Without a note the height is the title's, two insets and three gaps; a note adds its lines; a
// long note wraps at 62 character widths, which then sets the width.
TEST_F(CommandLinkTest, MeasuresTitleAndWrappedNote)
{
    std::string longNote;
    for (int i = 0; i < 40; i++)
        longNote += "palabra ";
    window.AddCommandLink(kFirst, "Continuar", nullptr);
    window.AddCommandLink(kFirst + 1, "Continuar", "Una línea");
    window.AddCommandLink(kFirst + 2, "Continuar", longNote.c_str());
    int w0 = 0, h0 = 0, w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    Measure(kFirst, w0, h0);
    Measure(kFirst + 1, w1, h1);
    Measure(kFirst + 2, w2, h2);
    int titleHeight = h0 - 2 * M() - 3 * T();
    EXPECT_GT(titleHeight, 16);
    EXPECT_LT(titleHeight, 25);
    int noteLine = h1 - h0;
    EXPECT_GT(noteLine, 10);
    EXPECT_LT(noteLine, titleHeight);
    EXPECT_EQ(w2, (int)(62 * window.charWidthPixels + 0.5f) + Sides());
    EXPECT_GE(h2 - h0, 4 * noteLine);
    EXPECT_EQ((h2 - h0) % noteLine, 0);
    EXPECT_GT(w0, Sides());
    EXPECT_LT(w0, w2);

    TraceCapture trace;
    AddPlainControl(window.hwndDlg, 9);
    int w = 5, h = 5;
    Measure(9, w, h);
    Measure(99, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(trace.Count("Incorrect control type."), 2);
}

// A click inside posts the control's id once; a press released outside posts nothing. Under the
// mouse the button lights up.
TEST_F(CommandLinkTest, ClickPostsTheIdAndAReleaseOutsidePostsNothing)
{
    window.AddCommandLink(kFirst, "Continuar", "Nota");
    int w = 0, h = 0;
    Measure(kFirst, w, h);
    window.MoveControlPixels(kFirst, 10, 10, w, h);
    LCocoaCommandLinkButton* view = View(kFirst);
    ui::RunPending();
    ui::Picture idle = ui::GrabView(*view);
    const int x = w - 6, y = h / 2;
    ui::MouseMove(*view, x, y);
    ui::Picture lit = ui::GrabView(*view);
    EXPECT_EQ(lit.At(x, y) & 0xFFFFFF, 0xE1E1E1u);
    EXPECT_NE(idle.At(x, y), lit.At(x, y));

    window.log.clear();
    ui::MousePress(*view, x, y);
    ui::MouseRelease(*view, x, y);
    ui::RunPending();
    EXPECT_THAT(window.Commands(), ElementsAre("Command 200"));

    // Released outside: nothing, and the light goes out.
    window.log.clear();
    ui::MousePress(*view, x, y);
    ui::MouseMove(*view, x, h + 40);
    ui::MouseRelease(*view, x, h + 40);
    ui::RunPending();
    EXPECT_THAT(window.Commands(), ElementsAre());
    EXPECT_FALSE(view->cmdLinkBtn()->bHover);
    EXPECT_FALSE(view->cmdLinkBtn()->bPressed);
}
