/*
 * Exercises the edit view as a user and as the program: typing, pasting, clicks and keys on one
 * side, setting and loading texts on the other. Make() builds a window with the edit under test
 * and a second input that can take the focus away; tests call it themselves because the flags are
 * fixed at creation. Input goes through the window or the widget behind the view, and the results
 * are read from the text, the selection, the widget's look and the window's command log. Count()
 * reads that log without emptying it, so counts add up until a test clears it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QScrollBar>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "appkit/nativewidget_p.h"
#include "kitbase/mac/lcocoaeditviewimpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/textview.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/virtualtime.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr int kEdit = 500;
constexpr int kOther = 501;
constexpr int kCmChanged = 4900;
// Each kind of event has its own number, so that Count() can tell them apart in the one log.
constexpr int kCmMaximum = 4901;
constexpr int kCmClick = 4902;
constexpr int kCmDouble = 4903;
constexpr int kCmRight = 4904;

class EditTest : public WindowTest {
protected:
    ApplicationStarted started;
    RecordingWindow window;
    LCocoaEditViewImpl* edit = nullptr;

    // May be called again within a test after DestroyCommon; it then looks up the new edit view,
    // as the earlier pointer no longer serves.
    void Make(const LEditFlags& flags)
    {
        ASSERT_TRUE(window.Create(400, 300));
        window.AddEdit(kEdit, flags);
        window.MoveControlPixels(kEdit, 10, 10, 300, 120);
        LInputFlags plain;
        window.AddInput(kOther, plain);
        window.MoveControlPixels(kOther, 10, 200, 200, 21);
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
        // The control in the dialog can be a scroll view around the text, so the edit view itself
        // is asked for.
        edit = LEditViewOfControl(LMacWindow::GetControlHandle(window.hwndDlg, kEdit));
        ASSERT_NE(edit, nullptr);
        window.HandleEditTextChange(kEdit, kCmChanged);
        // Just the change and limit commands are registered here. The click commands are left to
        // their tests, because a registered right-click command changes what the view does.
        LViewSetCommandId(edit, kCmMaximum, keyCmdTextMaximumLength);
        ui::RunPending();
        window.log.clear();
    }
    void TearDown() override
    {
        // A test that never called Make() has no dialog to destroy.
        if (window.hwndDlg)
            window.DestroyCommon();
        WindowTest::TearDown();
    }
    QTextEdit* Widget() { return static_cast<QTextEdit*>(appkit::WidgetOf(edit)); }
    void Focus()
    {
        window.wndw->MakeFirstResponder(edit);
        ui::RunPending();
    }
    void Type(const std::string& text)
    {
        // The focus is set on each call, so a test may move it away and simply type again. A
        // selection made while the view has the focus stays, and typing replaces it.
        Focus();
        QTest::keyClicks(Widget(), QString::fromStdString(text));
        ui::RunPending();
    }
    void Key(unsigned short keyCode, unsigned flags = 0) { ui::KeyClick(*window.wndw, keyCode, flags); }
    void Paste(const std::string& text)
    {
        // Goes through the real clipboard and Cmd-V, so the text passes the same checks as a
        // user's paste. It replaces what the clipboard held.
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
        Focus();
        Key(appkit::kKeyCodeV, appkit::kEventModifierCommand);
    }
    std::string Text()
    {
        // GetText fills a buffer of LSTR bytes, so longer texts come back cut; tests with long
        // texts read edit->String() instead.
        char text[LSTR];
        window.GetText(kEdit, text);
        return text;
    }
    // A point of the edit view at the character position (its left edge, mid-line).
    QPoint At(int position)
    {
        QTextCursor cursor(Widget()->document());
        cursor.setPosition(position);
        QRect rect = Widget()->cursorRect(cursor);
        // cursorRect answers in coordinates of the viewport, while the mouse helpers take points
        // of the whole view, hence the mapping.
        return Widget()->viewport()->mapTo(Widget(), rect.center());
    }
    int Count(int command)
    {
        int n = 0;
        // The full line is compared, so 4900 does not also match a longer number that starts with
        // it.
        for (const std::string& line : window.Commands())
            n += line == "Command " + std::to_string(command);
        return n;
    }
};

} // namespace

TEST_F(EditTest, TheDefaultLimitTakes32766UnitsAndRefusesAPasteReaching32767)
{
    Make(LEditFlags());
    // One below the greatest length accepted: "b" brings it to 32766, and "c" would bring it to
    // 32767, which is refused.
    edit->SetString(std::string(32765, 'a'));
    Paste("b");
    EXPECT_EQ(edit->Length(), 32766u);
    EXPECT_EQ(Count(kCmMaximum), 0);
    Paste("c");
    EXPECT_EQ(edit->Length(), 32766u);
    // The count was 0 after the first paste, so this one command belongs to the refused paste.
    EXPECT_EQ(Count(kCmMaximum), 1);
    // Deleting is still possible, and then typing again.
    Key(appkit::kKeyCodeDelete);
    EXPECT_EQ(edit->Length(), 32765u);
    Type("d");
    EXPECT_EQ(edit->Length(), 32766u);
}

TEST_F(EditTest, AtOrOverTheLimitOnlyLengtheningEditsAreRefused)
{
    Make(LEditFlags());
    // With a limit of 10, the longest text that typing can reach is 9 characters.
    edit->setMaximumTextLength(10);
    // A text set by the program longer than the limit.
    edit->SetString("abcdefghijkl");
    Focus();
    edit->SetSelectedRange(appkit::TextRange{12, 0});
    // This key deletes backwards: with the caret at 12 it removes the "l". The result, 11
    // characters, is still over the limit but shorter than before, so it is allowed.
    Key(appkit::kKeyCodeDelete);
    EXPECT_EQ(edit->String(), "abcdefghijk");
    EXPECT_EQ(Count(kCmMaximum), 0);
    // One character over one: the length stays, the edit stands.
    edit->SetSelectedRange(appkit::TextRange{0, 1});
    // "Z" replaces the selected "a". The length stays at 11, so the limit does not come into play.
    Type("Z");
    EXPECT_EQ(edit->String(), "Zbcdefghijk");
    // Lengthening is refused with the command.
    Type("y");
    // "y" would make 12 of 11 characters, so the text stays as it was and the command is sent.
    EXPECT_EQ(edit->String(), "Zbcdefghijk");
    EXPECT_EQ(Count(kCmMaximum), 1);
}

TEST_F(EditTest, SetTextReportsOnlyWithTheFocusOrRichText)
{
    struct {
        const char* name;
        bool rich;
        bool focused;
        int reports;
    } const cases[] = {
        {"plain without focus", false, false, 0},
        {"plain with focus", false, true, 1},
        {"rich without focus", true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LEditFlags flags;
        flags.bRichText = c.rich;
        // In the first round no window has been made yet, so this call must also work before any
        // Create.
        window.DestroyCommon();
        Make(flags);
        if (c.focused)
            Focus();
        else
            window.SetFocus(kOther);
        // Drops whatever the focus change may have logged, so that the count belongs to SetText
        // alone.
        window.log.clear();
        window.SetText(kEdit, "Hola");
        EXPECT_EQ(Text(), "Hola");
        EXPECT_EQ(Count(kCmChanged), c.reports);
        // The changed flag goes with the command: where nothing is reported, it stays false too.
        EXPECT_EQ(edit->isTextChanged(), c.reports > 0);
    }
}

TEST_F(EditTest, SingleLineIgnoresReturnAndTabWhileMultiLineInsertsThem)
{
    for (bool single : {true, false}) {
        SCOPED_TRACE(single ? "single line" : "multi-line");
        LEditFlags flags;
        flags.bSingleLine = single;
        window.DestroyCommon();
        Make(flags);
        Type("a");
        Key(appkit::kKeyCodeReturn);
        Key(appkit::kKeyCodeTab);
        Type("b");
        EXPECT_EQ(edit->String(), single ? "ab" : "a\n\tb");
        // Tab must not move on to the other input in either mode, even where it inserts nothing.
        EXPECT_EQ(window.wndw->FirstResponder(), edit);
    }
}

TEST_F(EditTest, CaseAndNumberModesTransformWhatIsTypedOrPasted)
{
    LEditFlags upper;
    upper.bUpperCase = true;
    // Both modes are set on purpose: upper case wins.
    upper.bLowerCase = true;
    Make(upper);
    Type("abc");
    EXPECT_EQ(edit->String(), "ABC");
    // Written straight into the text: not reported as changes.
    EXPECT_EQ(Count(kCmChanged), 0);

    LEditFlags number;
    number.bNumber = true;
    window.DestroyCommon();
    Make(number);
    // The filter drops the letter and keeps the rest of the paste, rather than refusing it whole.
    Paste("1a2");
    EXPECT_EQ(edit->String(), "12");
    Type("x3");
    EXPECT_EQ(edit->String(), "123");
    // A non-digit typed over a selection deletes it.
    edit->SetSelectedRange(appkit::TextRange{0, 2});
    // The selected "12" is replaced by what is left of "q" after the filter, which is nothing, so
    // "3" remains.
    Type("q");
    EXPECT_EQ(edit->String(), "3");
}

TEST_F(EditTest, DoubleClickSendsAtOnceAndASingleClickOneIntervalLater)
{
    // Stands in for the real clock, so that the click interval passes by AdvanceMs and not by
    // waiting. It is set up before the window is made.
    VirtualTime time;
    Make(LEditFlags());
    LViewSetCommandId(edit, kCmClick, keyCmdTextClick);
    LViewSetCommandId(edit, kCmDouble, keyCmdTextDoubleClick);
    edit->SetString("palabra otra");
    // A point in "palabra", taken after the text is set, since the position depends on the layout.
    QPoint at = At(2);

    ui::MousePress(*edit, at.x(), at.y());
    ui::MouseRelease(*edit, at.x(), at.y());
    EXPECT_EQ(Count(kCmClick), 0);
    // One millisecond short of the interval a second click could still make it a double click, so
    // nothing may have been sent.
    time.AdvanceMs(appkit::DoubleClickIntervalMs() - 1);
    ui::RunPending();
    EXPECT_EQ(Count(kCmClick), 0);
    time.AdvanceMs(1);
    ui::RunPending();
    EXPECT_EQ(Count(kCmClick), 1);

    window.log.clear();
    ui::MouseDoubleClick(*edit, at.x(), at.y());
    EXPECT_EQ(Count(kCmDouble), 1);
    // Twice the interval goes by to show that the double click also cancelled the waiting single
    // click, and that no second double click follows.
    time.AdvanceMs(appkit::DoubleClickIntervalMs() * 2);
    ui::RunPending();
    EXPECT_EQ(Count(kCmClick), 0);
    EXPECT_EQ(Count(kCmDouble), 1);
}

TEST_F(EditTest, ARegisteredRightClickCommandSuppressesTheMenu)
{
    Make(LEditFlags());
    edit->SetString("texto");
    // The standard menu opens without a command (closed again at once).
    QTimer::singleShot(0, [] {
        // The timer is queued before the click and runs once the event loop turns, with the menu
        // open. The check covers the case that no popup is there.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    ui::RightClick(*edit, 20, 10);
    EXPECT_EQ(edit->ContextMenusShown(), 1);

    LViewSetCommandId(edit, kCmRight, keyCmdCtrlRightClick);
    window.log.clear();
    ui::RightClick(*edit, 20, 10);
    EXPECT_EQ(Count(kCmRight), 1);
    // The counter is cumulative: still 1 means that the second right click opened no menu.
    EXPECT_EQ(edit->ContextMenusShown(), 1);
}

TEST_F(EditTest, TheSelectionIsKeptWhenTheFocusComesBackInsideIt)
{
    Make(LEditFlags());
    edit->SetString("abcd");
    Focus();
    // Selects "bc". Position 2, clicked below, lies between the two letters and so inside the
    // selection.
    edit->SetSelectedRange(appkit::TextRange{1, 2});
    window.SetFocus(kOther);
    // Without this the click would not bring the focus back, and the test would prove nothing. The
    // handle is cast to View so that both pointers have the same base type.
    ASSERT_EQ(window.wndw->FirstResponder(), &static_cast<appkit::View&>(*LMacWindow::GetControlHandle(window.hwndDlg, kOther)));
    QPoint inside = At(2);
    ui::MousePress(*edit, inside.x(), inside.y());
    ui::MouseRelease(*edit, inside.x(), inside.y());
    EXPECT_EQ(window.wndw->FirstResponder(), edit);
    EXPECT_EQ(edit->SelectedRange(), (appkit::TextRange{1, 2}));

    // Outside it the caret moves.
    window.SetFocus(kOther);
    // Position 4 is the end of the text, past the selection's end at 3, so this click places the
    // caret.
    QPoint outside = At(4);
    ui::MousePress(*edit, outside.x(), outside.y());
    ui::MouseRelease(*edit, outside.x(), outside.y());
    EXPECT_EQ(edit->SelectedRange(), (appkit::TextRange{4, 0}));
}

TEST_F(EditTest, SelectionRangeForAttributesLooksBeforeTheCaret)
{
    // A caret at 3 answers with the character before it, {2, 1}. At 0 there is none before, so the
    // first character is taken; in an empty text the range stays empty, and a real selection is
    // given back unchanged.
    Make(LEditFlags());
    struct {
        const char* text;
        appkit::TextRange selection;
        appkit::TextRange expected;
    } const cases[] = {
        {"abcdef", {3, 0}, {2, 1}},
        {"abcdef", {0, 0}, {0, 1}},
        {"", {0, 0}, {0, 0}},
        {"abcdef", {1, 3}, {1, 3}},
    };
    for (const auto& c : cases) {
        edit->SetString(c.text);
        edit->SetSelectedRange(c.selection);
        EXPECT_EQ(edit->getSelectionRange(), c.expected) << c.text << " at " << c.selection.location;
    }
}

TEST_F(EditTest, ReadsEndAtAWholeCharacterAndLengthCountsBytes)
{
    Make(LEditFlags::ReadOnlyPreset());
    window.SetText(kEdit, std::string(1000, 'x').c_str());
    // The buffer has room for 259 bytes and the closing zero, so the rest of the 1000 is cut off.
    EXPECT_EQ(Text(), std::string(259, 'x'));
    // "ñ" takes two bytes in UTF-8, so the text has 260 bytes. Byte 259 would be the first half of
    // the letter, so the whole letter is left out.
    window.SetText(kEdit, (std::string(258, 'x') + "ñ").c_str());
    EXPECT_EQ(Text(), std::string(258, 'x'));
    // 259 characters but 260 bytes: the length is that of the stored text in bytes, not of what
    // GetText can return.
    EXPECT_EQ(window.GetTextLength(kEdit), 260);
    LStringLongTemplate<char> text;
    text = "desde una cadena";
    window.SetEditText(kEdit, text);
    EXPECT_EQ(Text(), "desde una cadena");
    window.EditTextClear(kEdit);
    EXPECT_EQ(Text(), "");
    // Read-only: typing changes nothing.
    Type("abc");
    // Read-only stops the user alone; the texts set by the program above did go in.
    EXPECT_EQ(Text(), "");
}

namespace {

std::string RTFFixture(const char* name)
{
    return std::string(KELVARO_TEST_DATA_DIR) + "/rtf/" + name;
}

// The accented letter and the braces are there to test the escaping: braces open and close groups
// in RTF, so as text they must be escaped.
const char kReportText[] = "Informe de grabaci\u00f3n\nNivel alto {pico} listo";

} // namespace

// An RTF document replaces the text (a rich control reports it); the text read back as RTF and
// set again is the same text with its formatting.
TEST_F(EditTest, RTFReplacesTheTextAndComesBackTheSame)
{
    LEditFlags flags;
    flags.bRichText = true;
    Make(flags);
    std::string report = ReadWholeFile(RTFFixture("report.rtf"));
    ASSERT_FALSE(report.empty());
    ASSERT_TRUE(edit->setRTFText(report.data(), report.size()));
    EXPECT_EQ(Text(), kReportText);
    EXPECT_EQ(Count(kCmChanged), 1);

    LStringLongTemplate<char> rtf;
    // Filled beforehand to show that getRTFTextLong replaces the string and does not append to it.
    rtf = "antes";
    ASSERT_TRUE(edit->getRTFTextLong(rtf));
    std::string written = rtf.c_str();
    // rfind with start 0 can match at the very beginning only, so this checks what the data starts
    // with.
    EXPECT_EQ(written.rfind("{\\rtf1", 0), 0u) << written;
    EXPECT_EQ(written.find("antes"), std::string::npos);

    // Emptied first, so that the text compared below can come from nothing but the written RTF.
    window.EditTextClear(kEdit);
    ASSERT_TRUE(edit->setRTFText(written.data(), written.size()));
    EXPECT_EQ(Text(), kReportText);
    QTextCursor bold = Widget()->document()->find("Informe");
    ASSERT_FALSE(bold.isNull());
    EXPECT_EQ(bold.charFormat().fontWeight(), QFont::Bold);
    QTextCursor red = Widget()->document()->find("alto");
    ASSERT_FALSE(red.isNull());
    EXPECT_EQ(red.charFormat().foreground().color(), QColor(204, 0, 0));
    EXPECT_EQ(Widget()->document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
}

// What is not a whole RTF document is refused with the error; the text and the string stay.
TEST_F(EditTest, DataThatIsNotRTFChangesNothing)
{
    LEditFlags flags;
    flags.bRichText = true;
    Make(flags);
    window.SetText(kEdit, "sin tocar");
    window.log.clear();
    // The first opens two groups and closes one; the second has no RTF header; the third has no
    // data at all.
    const char* cases[] = {"{\\rtf1 {\\b sin} cerrar", "texto llano", ""};
    for (const char* data : cases) {
        // A new capture in each round, so that exactly one error line belongs to each refused
        // text.
        TraceCapture trace;
        EXPECT_FALSE(edit->setRTFText(data, strlen(data))) << data;
        EXPECT_EQ(trace.ErrorLines().size(), 1u) << data;
        EXPECT_TRUE(trace.Contains("RTF data could not be loaded")) << data;
        EXPECT_EQ(Text(), "sin tocar");
    }
    EXPECT_EQ(Count(kCmChanged), 0);
}

TEST_F(EditTest, TheFileFormsReadRTFAndUTF8TextOrChangeNothing)
{
    LEditFlags flags;
    flags.bRichText = true;
    Make(flags);
    ASSERT_TRUE(edit->setRTFTextFromFile(RTFFixture("report.rtf").c_str()));
    EXPECT_EQ(Text(), kReportText);

    std::string utf8 = ScratchPath("nota.txt");
    WriteWholeFile(utf8, "l\u00ednea uno\nl\u00ednea dos");
    ASSERT_TRUE(edit->setTextFromFile(utf8.c_str()));
    EXPECT_EQ(Text(), "l\u00ednea uno\nl\u00ednea dos");

    std::string notText = ScratchPath("binario.txt");
    // The length is given because the text holds a zero byte, where a plain C string would end
    // after 4 of its 7 bytes. The byte 0xFF does not occur in UTF-8, so the file must be refused.
    WriteWholeFile(notText, std::string("ab\xff\xfe\0cd", 7));
    struct Case {
        const char* name;
        // The two loaders have the same signature, so a member pointer lets one table run both.
        bool (LCocoaEditViewImpl::*load)(const char*);
        std::string path;
    } cases[] = {
        {"truncated RTF", &LCocoaEditViewImpl::setRTFTextFromFile, RTFFixture("truncated.rtf")},
        {"missing RTF", &LCocoaEditViewImpl::setRTFTextFromFile, ScratchPath("no-existe.rtf")},
        {"missing text", &LCocoaEditViewImpl::setTextFromFile, ScratchPath("no-existe.txt")},
        {"not UTF-8", &LCocoaEditViewImpl::setTextFromFile, notText},
    };
    for (const Case& c : cases) {
        TraceCapture trace;
        EXPECT_FALSE((edit->*c.load)(c.path.c_str())) << c.name;
        EXPECT_FALSE(trace.ErrorLines().empty()) << c.name;
        // The text is still the one from nota.txt, loaded before the loop: a failed load must not
        // empty the view first.
        EXPECT_EQ(Text(), "l\u00ednea uno\nl\u00ednea dos") << c.name;
    }
}

namespace {

// The darkest channel value of the pixels of an image that differ from its first pixel (the
// background), and the leftmost such column; 255 and -1 when there are none.
struct Ink {
    int darkest = 255;
    int left = -1;
};

// Takes the corner pixel as the background, so nothing may be drawn there. The scan covers the
// whole picture, as the leftmost column can turn up in any row.
Ink InkOf(const QImage& image)
{
    Ink ink;
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++) {
            QRgb p = image.pixel(x, y);
            if (p == background)
                continue;
            // The lowest of the three channels counts, so a strongly coloured pixel reads as dark:
            // pure red gives 0.
            ink.darkest = std::min({ink.darkest, qRed(p), qGreen(p), qBlue(p)});
            if (ink.left < 0 || x < ink.left)
                ink.left = x;
        }
    return ink;
}

} // namespace

// Disabled, the control shows its text in the disabled colour and takes no typing, while its
// text can still be selected; enabled again it takes typing in the system's text colour.
TEST_F(EditTest, ADisabledControlGreysItsTextAndRefusesTypingWhileSelectionWorks)
{
    Make(LEditFlags());
    Type("abc");
    LMacWindow::EnableControl(LMacWindow::GetControlHandle(window.hwndDlg, kEdit), false);
    EXPECT_FALSE(edit->IsEnabled());
    // The expected text colour is mid grey, 0.5 in each channel; the tolerance allows for the
    // rounding to stored colour values.
    const QColor disabled = Widget()->palette().color(QPalette::Active, QPalette::Text);
    EXPECT_NEAR(disabled.redF(), 0.5, 0.01);
    EXPECT_NEAR(disabled.greenF(), 0.5, 0.01);
    EXPECT_NEAR(disabled.blueF(), 0.5, 0.01);
    window.log.clear();
    Type("d");
    Paste("xyz");
    EXPECT_EQ(Text(), "abc");
    EXPECT_EQ(Count(kCmChanged), 0);
    // The caret is at 3, so two steps to the left with Shift select "bc", the range {1, 2}: keys
    // that do not edit still work.
    Key(appkit::kKeyCodeLeftArrow, appkit::kEventModifierShift);
    Key(appkit::kKeyCodeLeftArrow, appkit::kEventModifierShift);
    EXPECT_EQ(edit->SelectedRange(), (appkit::TextRange{1, 2}));

    LMacWindow::EnableControl(LMacWindow::GetControlHandle(window.hwndDlg, kEdit), true);
    EXPECT_TRUE(edit->IsEnabled());
    EXPECT_EQ(edit->TextColor(), appkit::SystemTextColor());
    // Drops the selection and puts the caret at its end, 3. Without it the "d" would replace "bc"
    // and leave "ad".
    Key(appkit::kKeyCodeRightArrow);
    Type("d");
    EXPECT_EQ(Text(), "abcd");
    // The log was cleared while the control was disabled, so the one change is the "d".
    EXPECT_EQ(Count(kCmChanged), 1);
}

// The prompt stands in light grey where typed text starts, only while the control is empty.
TEST_F(EditTest, TheEmptyControlShowsItsPromptInLightGreyWhereTextStarts)
{
    Make(LEditFlags());
    // No caret in the pictures.
    window.SetFocus(kOther);
    edit->setPrompt("Buscar");
    EXPECT_EQ(edit->prompt(), "Buscar");
    ui::RunPending();
    // The viewport alone is drawn, without the frame, so the corner pixel is the background that
    // InkOf needs.
    const Ink prompt = InkOf(Widget()->viewport()->grab().toImage());
    ASSERT_GE(prompt.left, 0) << "no prompt drawn";
    // Light grey at its darkest (two thirds white), never the text's colour.
    EXPECT_NEAR(prompt.darkest, 170, 6);

    window.SetText(kEdit, "Buscar");
    ui::RunPending();
    const Ink text = InkOf(Widget()->viewport()->grab().toImage());
    EXPECT_LT(text.darkest, 100) << "the text, not the prompt";
    // The typed text is the same word as the prompt, so equal left edges mean an equal starting
    // point; one pixel is allowed for the drawing of the edges.
    EXPECT_NEAR(text.left, prompt.left, 1);

    window.SetText(kEdit, "");
    ui::RunPending();
    // 170 is two thirds of 255: the prompt is back once the text is empty again.
    EXPECT_NEAR(InkOf(Widget()->viewport()->grab().toImage()).darkest, 170, 6);
}

// The selection's look: the system's colours with the focus, light grey without, and a clear
// background with the text's own colour when it is not to be seen.
TEST_F(EditTest, TheSelectionIsShownWithOrWithoutTheFocusOrNotAtAll)
{
    Make(LEditFlags());
    const QPalette system = QApplication::palette();
    // One row for each way of calling showSelection. The colours are taken from the palettes
    // before the loop starts, so the calls cannot alter what is expected.
    struct Case {
        const char* name;
        bool show;
        bool focus;
        QColor background;
        QColor text;
    } const cases[] = {
        {"with focus", true, true, system.color(QPalette::Active, QPalette::Highlight),
         system.color(QPalette::Active, QPalette::HighlightedText)},
        {"without focus", true, false, QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3),
         system.color(QPalette::Active, QPalette::HighlightedText)},
        {"not shown", false, false, QColor(0, 0, 0, 0), Widget()->palette().color(QPalette::Active, QPalette::Text)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit->showSelection(c.show, c.focus);
        // Both groups must hold the same colours, so that the look depends on the arguments and
        // not on whether the window is active.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            const QPalette palette = Widget()->palette();
            // Compared as rgba, with 8 bits a channel, since the grey is given as fractions. It
            // also covers the alpha, 0 for the clear background.
            EXPECT_EQ(palette.color(group, QPalette::Highlight).rgba(), c.background.rgba());
            EXPECT_EQ(palette.color(group, QPalette::HighlightedText).rgba(), c.text.rgba());
        }
    }
}

// The scroll bars can be given and taken at run time: vertical lets the view grow with its text,
// horizontal stops the lines wrapping.
TEST_F(EditTest, ScrollBarsComeAndGoAtRunTime)
{
    Make(LEditFlags());
    // Here the control's handle is the scroll view around the text. The scroll bars are checked on
    // it as well as on the edit view, since the two have to agree.
    auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(LMacWindow::GetControlHandle(window.hwndDlg, kEdit));
    ASSERT_NE(scroll, nullptr);
    std::string lines;
    // 40 lines are more than the 120 pixels of height can show, and the 200 letters after them are
    // wider than the view, so both bars would have something to scroll.
    for (int i = 0; i < 40; i++)
        lines += "línea " + std::to_string(i) + "\n";
    lines += std::string(200, 'w');
    window.SetText(kEdit, lines.c_str());
    ui::RunPending();
    EXPECT_FALSE(Widget()->verticalScrollBar()->isVisible());
    EXPECT_FALSE(Widget()->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(edit->WrapsLines());

    edit->setVerticalScroll(true);
    ui::RunPending();
    EXPECT_TRUE(edit->HasVerticalScroller());
    EXPECT_TRUE(scroll->HasVerticalScroller());
    EXPECT_TRUE(Widget()->verticalScrollBar()->isVisible());
    // The lines still wrap at this point, so nothing is wider than the view.
    EXPECT_FALSE(Widget()->horizontalScrollBar()->isVisible());

    edit->setHorizontalScroll(true);
    ui::RunPending();
    EXPECT_FALSE(edit->WrapsLines());
    EXPECT_TRUE(scroll->HasHorizontalScroller());
    EXPECT_TRUE(Widget()->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(Widget()->verticalScrollBar()->isVisible());

    // Taken away in the reverse order; afterwards the wrapping and both bars must be as they were
    // at the start.
    edit->setHorizontalScroll(false);
    edit->setVerticalScroll(false);
    ui::RunPending();
    EXPECT_TRUE(edit->WrapsLines());
    EXPECT_FALSE(edit->HasVerticalScroller());
    EXPECT_FALSE(scroll->HasHorizontalScroller());
    EXPECT_FALSE(Widget()->verticalScrollBar()->isVisible());
    EXPECT_FALSE(Widget()->horizontalScrollBar()->isVisible());
    // The text is untouched by it all.
    EXPECT_EQ(edit->String(), lines);
}
