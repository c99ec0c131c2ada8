/*
 * Checks the character and paragraph attributes of a rich edit view: setting, reading back,
 * undoing, line counting, margins and the round trip through RTF. The fixture builds two rich
 * edits in one window; the tests work on the first, and the second receives the RTF copy. Ranges
 * are a start and a length in characters, made with R(). Undo() goes through the window's key
 * handling, as a user's Cmd-Z does, and Changes() counts the change commands since SetText last
 * emptied the log. A recurring rule is that one undo gives the whole range a single earlier value
 * and not the mix it had.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <string>

#include "appkit/nativewidget_p.h"
#include "kitbase/mac/lcocoaeditviewimpl.h"
#include "kitbase/mac/lcommands.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/event.h"
#include "support/tracecapture.h"

namespace {

constexpr int kEdit = 800;
constexpr int kCopy = 801;
constexpr int kCmChanged = 4970;
constexpr appkit::CalibratedColor kRed{1, 0, 0, 1};
constexpr appkit::CalibratedColor kYellow{1, 1, 0, 1};
constexpr appkit::CalibratedColor kBlack{0, 0, 0, 1};

appkit::TextRange R(size_t location, size_t length)
{
    return appkit::TextRange{location, length};
}

class EditAttributesTest : public WindowTest {
protected:
    ApplicationStarted started;
    RecordingWindow window;
    LCocoaEditViewImpl* edit = nullptr;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create(420, 320));
        LEditFlags flags;
        flags.bRichText = true;
        flags.bVertScroll = true;
        flags.bBorder = true;
        window.AddEdit(kEdit, flags);
        window.MoveControlPixels(kEdit, 10, 10, 400, 140);
        window.AddEdit(kCopy, flags);
        window.MoveControlPixels(kCopy, 10, 160, 400, 140);
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
        // The view is looked up by id once the window is up; the tests use this pointer until
        // TearDown destroys the window.
        edit = View(kEdit);
        ASSERT_NE(edit, nullptr);
        // The command is registered for kEdit alone, so Changes() does not count what happens in
        // kCopy.
        window.HandleEditTextChange(kEdit, kCmChanged);
        ui::RunPending();
    }
    void TearDown() override
    {
        // After a skipped SetUp no dialog was created and there is nothing to destroy.
        if (window.hwndDlg)
            window.DestroyCommon();
        WindowTest::TearDown();
    }
    // GetControlHandle gives the control that stands in the dialog; LEditViewOfControl leads from
    // it to the edit view with the text.
    LCocoaEditViewImpl* View(int cid) { return LEditViewOfControl(LMacWindow::GetControlHandle(window.hwndDlg, cid)); }
    QTextEdit* Widget(LCocoaEditViewImpl* view) { return static_cast<QTextEdit*>(appkit::WidgetOf(view)); }
    void SetText(const char* text)
    {
        edit->setText(text);
        // A rich edit reports a text set by the program as a change, so that report is dropped
        // here to let the tests count from 0.
        window.log.clear();
    }
    // Cmd-Z with the view as first responder.
    void Undo()
    {
        // The shortcut is sent to the window, which hands it to its first responder, so the view
        // must have the focus.
        window.wndw->MakeFirstResponder(edit);
        ui::KeyClick(*window.wndw, appkit::kKeyCodeZ, appkit::kEventModifierCommand);
        ui::RunPending();
    }
    int Changes()
    {
        int n = 0;
        // The whole line is compared, so another command whose number merely begins with the same
        // digits is not counted. The log is left as it is, which makes the counts in a test
        // cumulative.
        for (const std::string& line : window.Commands())
            n += line == "Command " + std::to_string(kCmChanged);
        return n;
    }
    // Every character's bold flag as "b" or "-".
    std::string BoldPattern(LCocoaEditViewImpl* view)
    {
        std::string out;
        // Asking for one character at a time avoids the answer for a mixed range, which is "not
        // bold" as soon as one character is plain.
        for (size_t at = 0; at < view->Length(); at++)
            out += view->getBoldForRange(R(at, 1)) ? "b" : "-";
        return out;
    }
};

TEST_F(EditAttributesTest, BoldOverAMixIsUndoneToPlainNotToTheMix)
{
    SetText("ab");
    edit->setBold(true, R(0, 1));
    EXPECT_EQ(BoldPattern(edit), "b-");
    // One character that is not bold makes the range not bold.
    EXPECT_FALSE(edit->getBoldForRange(R(0, 2)));
    edit->setBold(true, R(0, 2));
    EXPECT_EQ(BoldPattern(edit), "bb");
    EXPECT_TRUE(edit->getBoldForRange(R(0, 2)));
    // Attributes set by the program are no change of the text.
    EXPECT_EQ(Changes(), 0);
    Undo();
    // "bb" goes back to "--" and not to "b-": the undo sets the opposite value over the whole
    // range, so the first character loses the bold it had before.
    EXPECT_EQ(BoldPattern(edit), "--");
    EXPECT_EQ(edit->String(), "ab");
}

TEST_F(EditAttributesTest, EachCharacterAttributeReadsBackAndUndoesToItsOpposite)
{
    // Pairs each setter with its getter over the same range, the "bcd" of "abcde", so that one
    // loop covers the three attributes.
    struct {
        const char* name;
        std::function<void(bool)> set;
        std::function<bool()> get;
    } const attributes[] = {
        {"italic", [&](bool on) { edit->setItalic(on, R(1, 3)); }, [&] { return edit->getItalicForRange(R(1, 3)); }},
        {"underline", [&](bool on) { edit->setUnderline(on, R(1, 3)); },
         [&] { return edit->getUnderlineForRange(R(1, 3)); }},
        {"strike-out", [&](bool on) { edit->setStrikeOut(on, R(1, 3)); },
         [&] { return edit->getStrikeOutForRange(R(1, 3)); }},
    };
    for (const auto& attribute : attributes) {
        // A fresh text for each attribute, so that the undo has just this one setting to take
        // back.
        SetText("abcde");
        attribute.set(true);
        EXPECT_TRUE(attribute.get()) << attribute.name;
        Undo();
        EXPECT_FALSE(attribute.get()) << attribute.name;
    }
}

TEST_F(EditAttributesTest, ANewSizeOverTwoSizesIsUndoneToTheSizeAtTheStart)
{
    SetText("abcd");
    edit->setFontSize(12, R(0, 2));
    edit->setFontSize(18, R(2, 2));
    // A range with mixed sizes answers with the size of its first character, here 12.
    EXPECT_EQ(edit->getFontSizeForRange(R(0, 4)), 12);
    EXPECT_EQ(edit->getFontSizeForRange(R(2, 2)), 18);
    edit->setFontSize(24, R(0, 4));
    for (size_t at = 0; at < 4; at++)
        EXPECT_EQ(edit->getFontSizeForRange(R(at, 1)), 24) << at;
    // The earlier sizes were 12 12 18 18. The undo applies the 12 found at the start to the four
    // characters, so the 18 is lost.
    Undo();
    for (size_t at = 0; at < 4; at++)
        EXPECT_EQ(edit->getFontSizeForRange(R(at, 1)), 12) << at;
}

TEST_F(EditAttributesTest, AFamilyIsReadOnlyWhenTheWholeRangeHasIt)
{
    SetText("abcd");
    edit->setFont("DejaVu Sans Mono", R(0, 2));
    char family[LSTR];
    EXPECT_TRUE(edit->getFontForRange(R(0, 2), family));
    EXPECT_STREQ(family, "DejaVu Sans Mono");
    // "b" has the family and "c" has not: the answer is false and the buffer is emptied, so no
    // family from the call before is left in it.
    EXPECT_FALSE(edit->getFontForRange(R(1, 2), family));
    EXPECT_STREQ(family, "");
    edit->setBold(true, R(0, 1));
    // A family change keeps the other attributes.
    EXPECT_TRUE(edit->getBoldForRange(R(0, 1)));
}

TEST_F(EditAttributesTest, NoColourMeansBlackAndANewColourIsAChange)
{
    SetText("abc");
    edit->setFontColor(&kRed, R(0, 3));
    EXPECT_EQ(edit->getFontColorForRange(R(1, 1)), kRed);
    // Unlike bold, a font colour set by the program is reported as a change.
    EXPECT_EQ(Changes(), 1);
    edit->setFontColor(nullptr, R(0, 3));
    // A null font colour means black, and it reads back as a colour. A null background means none
    // and reads back as nullopt.
    EXPECT_EQ(edit->getFontColorForRange(R(0, 3)), kBlack);
    EXPECT_EQ(Changes(), 2);
    // The same colour again is no change.
    edit->setFontColor(nullptr, R(0, 3));
    EXPECT_EQ(Changes(), 2);

    edit->setBackColor(&kYellow, R(0, 2));
    EXPECT_EQ(edit->getBackColorForRange(R(0, 1)), kYellow);
    EXPECT_EQ(edit->getBackColorForRange(R(2, 1)), std::nullopt);
    edit->setBackColor(nullptr, R(0, 3));
    EXPECT_EQ(edit->getBackColorForRange(R(0, 1)), std::nullopt);
    Undo();
    EXPECT_EQ(edit->getBackColorForRange(R(0, 1)), kYellow);
}

TEST_F(EditAttributesTest, TypingAttributesGoToWhatIsTypedNext)
{
    SetText("ab");
    window.wndw->MakeFirstResponder(edit);
    edit->SetSelectedRange(R(2, 0));
    // An empty range at the caret changes no character; the attribute is kept for the next typing,
    // and the getter for the same empty range reads it from there.
    edit->setBold(true, R(2, 0));
    edit->setFontColor(&kRed, R(2, 0));
    EXPECT_TRUE(edit->getBoldForRange(R(2, 0)));
    EXPECT_FALSE(edit->getBoldForRange(R(1, 1)));
    QTest::keyClicks(Widget(edit), "c");
    // The two characters already there stay plain; the new one alone takes the bold and the red.
    EXPECT_EQ(edit->String(), "abc");
    EXPECT_EQ(BoldPattern(edit), "--b");
    EXPECT_EQ(edit->getFontColorForRange(R(2, 1)), kRed);
}

TEST_F(EditAttributesTest, ParagraphsTakeAlignmentIndentAndSpacing)
{
    // The paragraphs start at 0, 4 and 8: "one" and its break take 0 to 3, "two" and its break 4
    // to 7.
    SetText("one\ntwo\nthree");
    EXPECT_EQ(edit->getAlignmentX(R(0, 1)), 0);
    // An empty range inside a paragraph is enough to align the whole of it.
    edit->setAlignmentX(1, R(5, 0));
    EXPECT_EQ(edit->getAlignmentX(R(4, 3)), 1);
    EXPECT_EQ(edit->getAlignmentX(R(0, 1)), 0);
    // Characters 2 to 5 touch the first two paragraphs, so both are aligned in full, though
    // neither lies wholly in the range.
    edit->setAlignmentX(2, R(2, 4));
    EXPECT_EQ(edit->getAlignmentX(R(0, 1)), 2);
    EXPECT_EQ(edit->getAlignmentX(R(5, 1)), 2);
    // The undo gives every paragraph of the range the first one's earlier alignment.
    Undo();
    EXPECT_EQ(edit->getAlignmentX(R(0, 1)), 0);
    // The second paragraph had alignment 1 before the change but comes back as 0, the value of the
    // first.
    EXPECT_EQ(edit->getAlignmentX(R(5, 1)), 0);
    // Justified reads as left.
    appkit::ParagraphStyle justified = edit->ParagraphStyleAtIndex(8);
    justified.alignment = appkit::ParagraphAlignment::Justified;
    edit->SetParagraphStyle(R(8, 1), justified);
    EXPECT_EQ(edit->getAlignmentX(R(8, 1)), 0);

    // Characters 0 to 4 reach the "t" of "two", so the first two paragraphs are indented and the
    // third is not.
    edit->setFirstLineHeadIndent(12, R(0, 5));
    edit->setParagraphSpaceBefore(4, R(4, 1));
    edit->setParagraphSpaceAfter(6, R(9, 1));
    EXPECT_EQ(edit->getFirstLineHeadIndent(R(4, 0)), 12);
    EXPECT_EQ(edit->getFirstLineHeadIndent(R(9, 0)), 0);
    EXPECT_EQ(edit->getParagraphSpaceBefore(R(5, 0)), 4);
    EXPECT_EQ(edit->getParagraphSpaceAfter(R(9, 0)), 6);
    // Takes back the last of the three settings, the space after the third paragraph.
    Undo();
    EXPECT_EQ(edit->getParagraphSpaceAfter(R(9, 0)), 0);
    // No text: no paragraph, every answer 0.
    SetText("");
    edit->setAlignmentX(1, R(0, 0));
    EXPECT_EQ(edit->getAlignmentX(R(0, 0)), 0);
}

TEST_F(EditAttributesTest, LinesAreCountedByTheirBreaks)
{
    // An empty text has no line, a break at the very end starts no further one, and "\r\n" is a
    // single break.
    struct {
        const char* text;
        uint64_t lines;
    } const cases[] = {{"", 0}, {"a", 1}, {"a\n\nb", 3}, {"a\nb", 2}, {"a\nb\n", 2}, {"a\r\nb", 2}};
    for (const auto& c : cases) {
        SetText(c.text);
        EXPECT_EQ(edit->getNumberOfLinesBasedOnLineBreaks(), c.lines) << "[" << c.text << "]";
        // The index just past the text is on no line.
        EXPECT_EQ(edit->getLineFromCharIndex(edit->Length()), 0u) << "[" << c.text << "]";
    }
    SetText("ab\n\ncde");
    EXPECT_EQ(edit->getCharIndexOfLine(2), 4u);
    EXPECT_EQ(edit->getLineFromCharIndex(5), 2u);
    // The argument is a character index, not a line number. Index 1 lies in "ab" and its break, 3
    // characters; index 3 is the empty line, which has just its break.
    EXPECT_EQ(edit->getLineLength(1), 3u);
    EXPECT_EQ(edit->getLineLength(3), 1u);
    TraceCapture trace;
    EXPECT_EQ(edit->getCharIndexOfLine(3), 0u);
    EXPECT_TRUE(trace.Contains("Index not found"));
    // A line too long for the view wraps into more laid-out lines.
    std::string words;
    for (int i = 0; i < 60; i++)
        words += "palabra ";
    SetText(words.c_str());
    EXPECT_GT(edit->getNumberOfLinesWrappedText(), 1u);
    SetText("");
    EXPECT_EQ(edit->getNumberOfLinesWrappedText(), 0u);
}

TEST_F(EditAttributesTest, MarginsAddUpAndNarrowTheText)
{
    SetText("margins");
    QWidget* viewport = Widget(edit)->viewport();
    QRect before = viewport->geometry();
    // The first number is added on the left and the second on the right. Two calls give 20 and 10,
    // so the text area moves by 20 and narrows by 30.
    edit->setLeftMargin(10, 5);
    edit->setLeftMargin(10, 5);
    ui::RunPending();
    QRect after = viewport->geometry();
    EXPECT_EQ(before.width() - after.width(), 30);
    EXPECT_EQ(after.x() - before.x(), 20);
    EXPECT_EQ(edit->LeftTextMargin(), 20);
    EXPECT_EQ(edit->RightTextMargin(), 10);
}

TEST_F(EditAttributesTest, AnAttributedTextComesBackFromRTF)
{
    // Word positions used below: 0 "Negrita", 8 "cursiva", 16 "subrayada", 26 "Tachada", 34
    // "grande", 41 "roja", 46 "Centrada".
    SetText("Negrita cursiva subrayada\nTachada grande roja\nCentrada");
    edit->setBold(true, R(0, 7));
    edit->setItalic(true, R(8, 7));
    edit->setUnderline(true, R(16, 9));
    edit->setStrikeOut(true, R(26, 7));
    edit->setFontSize(20, R(34, 6));
    edit->setFont("DejaVu Sans Mono", R(34, 6));
    edit->setFontColor(&kRed, R(41, 4));
    edit->setBackColor(&kYellow, R(41, 4));
    edit->setAlignmentX(1, R(46, 1));

    LStringLongTemplate<char> rtf;
    ASSERT_TRUE(edit->getRTFTextLong(rtf));
    LCocoaEditViewImpl* copy = View(kCopy);
    ASSERT_TRUE(copy->setRTFText(rtf.c_str(), rtf.GetLength()));
    // The loop compares the two views index by index, which makes sense only when their texts are
    // equal; hence ASSERT.
    ASSERT_EQ(copy->String(), edit->String());
    for (size_t at = 0; at < edit->Length(); at++) {
        appkit::TextRange one = R(at, 1);
        EXPECT_EQ(copy->getBoldForRange(one), edit->getBoldForRange(one)) << at;
        EXPECT_EQ(copy->getItalicForRange(one), edit->getItalicForRange(one)) << at;
        EXPECT_EQ(copy->getUnderlineForRange(one), edit->getUnderlineForRange(one)) << at;
        EXPECT_EQ(copy->getStrikeOutForRange(one), edit->getStrikeOutForRange(one)) << at;
        EXPECT_EQ(copy->getFontSizeForRange(one), edit->getFontSizeForRange(one)) << at;
        EXPECT_EQ(copy->getFontColorForRange(one), edit->getFontColorForRange(one)) << at;
        EXPECT_EQ(copy->getBackColorForRange(one), edit->getBackColorForRange(one)) << at;
        char a[LSTR];
        char b[LSTR];
        // Both the found flag and the name are compared, so the copy must agree even where no
        // family can be told.
        EXPECT_EQ(copy->getFontForRange(one, a), edit->getFontForRange(one, b)) << at;
        EXPECT_STREQ(a, b) << at;
    }
    EXPECT_EQ(copy->getAlignmentX(R(46, 1)), 1);
    EXPECT_EQ(copy->getAlignmentX(R(0, 1)), 0);

    // Its picture: the red and yellow words show.
    ui::RunPending();
    ui::Picture picture = ui::GrabView(*LMacWindow::GetControlHandle(window.hwndDlg, kCopy));
    // "xcb" is Qt's platform for an X server. Its picture gets a name of its own, so that a run
    // there does not overwrite the one of a run without it.
    bool onServer = QGuiApplication::platformName() == "xcb";
    std::string name = onServer ? "edit-attributes-xserver.png" : "edit-attributes.png";
    EXPECT_TRUE(picture.Save(std::string(KELVARO_BINARY_DIR) + "/pictures/" + name));
    EXPECT_GT(picture.Count(0xFFFF00, 8, 0, 0, picture.width, picture.height), 20);
    EXPECT_GT(picture.Count(0xFF0000, 40, 0, 0, picture.width, picture.height), 5);
}

} // namespace
