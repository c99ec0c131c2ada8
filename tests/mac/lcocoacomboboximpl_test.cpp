#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "appkit/nativewidget_p.h"
#include "appkit/window_p.h"
#include "kitbase/mac/lcocoacomboboximpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lusersettings.h"
#include "lwindowtestsupport.h"
#include "support/onscreen.h"
#include "support/tracecapture.h"
#include "support/xserverpixels.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

constexpr int kBox = 700;
constexpr int kOther = 701;
constexpr int kCmPicked = 4950;
constexpr int kCmPickedLater = 4951;
constexpr int kCmChanged = 4952;
constexpr int kCmLeft = 4953;
const std::string kSeparator(30, '-');

class ComboBoxTest : public WindowTest {
protected:
    ApplicationStarted started;
    RecordingWindow window;
    LCocoaComboBoxImpl* box = nullptr;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create(400, 300));
        window.AddComboBox(kBox, 10, 10, 240);
        LInputFlags plain;
        window.AddInput(kOther, plain, 10, 200, 200);
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
        box = dynamic_cast<LCocoaComboBoxImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, kBox));
        ASSERT_NE(box, nullptr);
        ui::RunPending();
        window.log.clear();
    }
    void TearDown() override
    {
        if (window.hwndDlg)
            window.DestroyCommon();
        WindowTest::TearDown();
    }

    void Fill(std::initializer_list<const char*> texts)
    {
        for (const char* text : texts) {
            if (text == nullptr)
                window.CBAddSeparator(kBox);
            else
                window.CBAddString(kBox, text);
        }
    }
    std::string Text()
    {
        char text[LSTR];
        return window.CBGetText(kBox, text);
    }
    std::string Trimmed()
    {
        char text[LSTR];
        return window.CBGetTextAndTrim(kBox, text);
    }
    std::vector<std::string> Entries()
    {
        std::vector<std::string> out;
        for (int i = 0; i < window.CBGetCount(kBox); i++) {
            char text[LSTR];
            out.push_back(window.CBGetItemText(kBox, i, text));
        }
        return out;
    }
    // The rows as the list shows them.
    std::vector<std::string> ShownRows()
    {
        auto* combo = static_cast<QComboBox*>(appkit::WidgetOf(box));
        std::vector<std::string> out;
        for (int row = 0; row < combo->count(); row++)
            out.push_back(combo->itemText(row).toStdString());
        return out;
    }
};

TEST_F(ComboBoxTest, RowsCountTheSeparatorAndIndicesDoNot)
{
    EXPECT_EQ(window.CBAddString(kBox, "Alpha"), 0);
    EXPECT_EQ(window.CBAddString(kBox, "Alpha"), 0);
    EXPECT_EQ(window.CBGetCount(kBox), 1);
    Fill({"Beta", nullptr, "Gamma"});
    EXPECT_EQ(window.CBGetCount(kBox), 3);
    EXPECT_THAT(Entries(), ElementsAre("Alpha", "Beta", "Gamma"));
    EXPECT_THAT(ShownRows(), ElementsAre("Alpha", "Beta", kSeparator, "Gamma"));
    EXPECT_EQ(window.CBAddString(kBox, "Gamma"), 3);
    EXPECT_EQ(window.CBFindString(kBox, "Gamma"), 2);
    EXPECT_EQ(window.CBFindString(kBox, "gamma"), -1);

    window.CBSetCurSel(kBox, 2);
    EXPECT_EQ(Text(), "Gamma");
    EXPECT_EQ(ui::ShownText(*box), "Gamma");
    EXPECT_EQ(box->IndexOfSelectedItem(), 3);
    EXPECT_EQ(window.CBGetCurSel(kBox), 2);
    // A second separator adds nothing.
    window.CBAddSeparator(kBox);
    EXPECT_EQ(box->NumberOfItems(), 4);
    EXPECT_EQ(box->manager()->separatorCount(), 1u);
}

TEST_F(ComboBoxTest, APickInTheListShowsTheRowAndSendsTheLaterSelectionCommand)
{
    Fill({"Alpha", "Beta", nullptr, "Gamma"});
    window.HandleCBSelChange(kBox, kCmPicked);
    window.HandleCBSelOK(kBox, kCmPickedLater);

    ui::PickComboBoxRow(*box, 3);
    EXPECT_EQ(Text(), "Gamma");
    EXPECT_EQ(window.CBGetCurSel(kBox), 2);
    EXPECT_THAT(window.Commands(), ElementsAre("Command " + std::to_string(kCmPickedLater)));

    // The separator shows its hyphens and is no entry.
    TraceCapture trace;
    ui::PickComboBoxRow(*box, 2);
    EXPECT_EQ(Text(), kSeparator);
    EXPECT_EQ(window.CBGetCurSel(kBox), -1);
    EXPECT_TRUE(trace.Contains("Error finding selection"));
    // The pick made no new entry.
    EXPECT_EQ(window.CBGetCount(kBox), 3);
}

TEST_F(ComboBoxTest, TrimmingTakesOnlyBlanksAndSetTextSelectsOnlyAnEntry)
{
    struct {
        const char* text;
        const char* trimmed;
    } const cases[] = {
        {"  http://a.example/  ", "http://a.example/"},
        {"   ", ""},
        {"\tx y\t", "\tx y\t"},
        {" \tx ", "\tx"},
    };
    for (const auto& c : cases) {
        window.CBSetText(kBox, c.text);
        EXPECT_EQ(Trimmed(), c.trimmed) << "[" << c.text << "]";
        // The field itself keeps what was set.
        EXPECT_EQ(Text(), c.text);
    }

    Fill({"Alpha", "Beta"});
    window.CBSetCurSel(kBox, 0);
    box->SelectItemAtIndex(-1);
    // The text shown already: nothing happens, not even a selection.
    window.CBSetText(kBox, "Alpha");
    EXPECT_EQ(window.CBGetCurSel(kBox), -1);
    // No entry: only the text changes.
    window.CBSetText(kBox, "Delta");
    EXPECT_EQ(Text(), "Delta");
    EXPECT_EQ(window.CBGetCurSel(kBox), -1);
    EXPECT_EQ(window.CBGetCount(kBox), 2);
    // An entry becomes the selection.
    window.CBSetText(kBox, "Beta");
    EXPECT_EQ(window.CBGetCurSel(kBox), 1);
}

TEST_F(ComboBoxTest, ClearingEmptiesTheListAndTheSeparatorCountsNoEntry)
{
    Fill({"Alpha", nullptr, "Beta"});
    window.CBSetCurSel(kBox, 1);
    window.CBClear(kBox);
    EXPECT_EQ(window.CBGetCount(kBox), 0);
    EXPECT_EQ(window.CBGetCurSel(kBox), -1);
    EXPECT_EQ(box->manager()->separatorCount(), 0u);
    window.CBAddSeparator(kBox);
    EXPECT_EQ(window.CBGetCount(kBox), 0);
    EXPECT_EQ(box->NumberOfItems(), 1);
}

TEST_F(ComboBoxTest, EditingReportsChangesAndATextLeftBehindJoinsTheList)
{
    Fill({"Alpha"});
    window.HandleEditTextChange(kBox, kCmChanged);
    window.HandleEditTextFocusLost(kBox, kCmLeft);
    ui::TypeText(*box, "Zulu");
    EXPECT_EQ(ui::ShownText(*box), "Zulu");
    window.log.clear();
    window.wndw->MakeFirstResponder(LMacWindow::GetControlHandle(window.hwndDlg, kOther));
    ui::RunPending();
    EXPECT_THAT(window.Commands(), ElementsAre("Command " + std::to_string(kCmLeft)));
    EXPECT_THAT(Entries(), ElementsAre("Alpha", "Zulu"));
    EXPECT_EQ(Text(), "Zulu");
}

TEST_F(ComboBoxTest, TypingCompletesFromTheListAndAReloadKeepsTheText)
{
    Fill({"Alpha", "Beta"});
    window.HandleEditTextChange(kBox, kCmChanged);
    ui::TypeText(*box, "Be");
    EXPECT_EQ(ui::ShownText(*box), "Beta");
    EXPECT_EQ(window.Commands().size(), 2u);
    // Adding to the list while the user types leaves the typed text alone.
    window.CBAddString(kBox, "Gamma");
    EXPECT_EQ(ui::ShownText(*box), "Beta");
}

TEST_F(ComboBoxTest, OtherControlsGiveTheNeutralAnswers)
{
    char text[LSTR] = "x";
    EXPECT_EQ(window.CBAddString(kOther, "a"), -1);
    EXPECT_EQ(window.CBGetCount(kOther), 0);
    EXPECT_EQ(window.CBGetCurSel(kOther), -1);
    EXPECT_EQ(window.CBFindString(kOther, "a"), -1);
    EXPECT_STREQ(window.CBGetText(kOther, text), "");
    EXPECT_STREQ(window.CBGetItemText(kOther, 0, text), "");
    EXPECT_FALSE(window.IsControlComboBox(kOther));
    EXPECT_TRUE(window.IsControlComboBox(kBox));
    EXPECT_FALSE(window.IsControlComboBox(999));
}

// ---- the history in the settings

class ComboBoxHistoryTest : public ComboBoxTest {
protected:
    std::string section;

    void SetUp() override
    {
        ComboBoxTest::SetUp();
        static int next = 0;
        // A child run of these tests shares the settings: each process has its own sections.
        section = "ComboHistory" + std::to_string(getpid()) + "-" + std::to_string(++next);
    }
    void Store(std::map<std::string, std::string> values)
    {
        for (const auto& [key, value] : values)
            LUserSettingSetString(section.c_str(), key.c_str(), value.c_str());
    }
    void Seed(const std::vector<std::string>& entries)
    {
        Store({{"Count", std::to_string(entries.size())}});
        for (size_t k = 0; k < entries.size(); k++)
            Store({{"Item " + std::to_string(k + 1), entries[k]}});
    }
    std::string Item(const std::string& key)
    {
        char value[LSTR];
        _LUserSettingGetString(section.c_str(), key.c_str(), "(none)", value);
        return value;
    }
    // Item 0, then Count, then the entries Count names.
    std::vector<std::string> History()
    {
        std::vector<std::string> out{Item("Item 0"), Item("Count")};
        int count = atoi(Item("Count").c_str());
        for (int k = 1; k <= count; k++)
            out.push_back(Item("Item " + std::to_string(k)));
        return out;
    }
    void Confirm(const char* text)
    {
        window.CBSetText(kBox, text);
        window.CBAutoGet(kBox, section.c_str());
    }
};

TEST_F(ComboBoxHistoryTest, AConfirmedTextMovesToTheTop)
{
    struct {
        const char* confirmed;
        std::vector<std::string> history;
    } const cases[] = {
        {"W", {"W", "4", "W", "X", "Y", "Z"}},
        {"Y", {"Y", "3", "Y", "X", "Z"}},
        {"X", {"X", "3", "X", "Y", "Z"}},
    };
    const std::string base = section;
    for (const auto& c : cases) {
        section = base + c.confirmed;
        Seed({"X", "Y", "Z"});
        Confirm(c.confirmed);
        EXPECT_EQ(History(), c.history) << c.confirmed;
    }
}

TEST_F(ComboBoxHistoryTest, AFullHistoryDropsItsOldestEntry)
{
    Seed({"A", "B", "C", "D", "E", "F", "G", "H", "I"});
    Confirm("N");
    EXPECT_EQ(History(), (std::vector<std::string>{"N", "9", "N", "A", "B", "C", "D", "E", "F", "G", "H"}));
    EXPECT_EQ(Item("Item 10"), "(none)");
}

TEST_F(ComboBoxHistoryTest, AnEmptyFieldWritesNothingAndAFirstTextStartsTheHistory)
{
    window.CBAutoGet(kBox, section.c_str());
    EXPECT_EQ(Item("Item 0"), "(none)");
    EXPECT_EQ(Item("Count"), "(none)");
    Confirm("http://radio.example/stream");
    EXPECT_EQ(History(), (std::vector<std::string>{"http://radio.example/stream", "1", "http://radio.example/stream"}));
}

TEST_F(ComboBoxHistoryTest, AutoFillListsTheHistoryAndSelectsTheLastConfirmed)
{
    // Nothing stored: an empty list and no selection.
    Fill({"Old"});
    window.CBAutoFill(kBox, section.c_str());
    EXPECT_THAT(Entries(), IsEmpty());
    EXPECT_EQ(window.CBGetCurSel(kBox), -1);

    Seed({"X", "Y", "", "Y", "Z"});
    Store({{"Item 0", "Y"}});
    window.CBAutoFill(kBox, section.c_str());
    EXPECT_THAT(Entries(), ElementsAre("X", "Y", "", "Z"));
    EXPECT_EQ(window.CBGetCurSel(kBox), 1);
}

TEST_F(ComboBoxHistoryTest, TheTraceNeverShowsAnAddressesCredentialsOrQueryValues)
{
    Seed({"https://ana:secreto@radio.example/live?token=abc123&x=1", "mail.example.com"});
    TraceCapture trace;
    window.CBAutoFill(kBox, section.c_str());
    EXPECT_THAT(Entries(), ElementsAre("https://ana:secreto@radio.example/live?token=abc123&x=1", "mail.example.com"));
    EXPECT_TRUE(trace.Contains("https://***@radio.example/live?token=***&x=***")) << trace.Text();
    EXPECT_TRUE(trace.Contains("mail.example.com"));
    EXPECT_FALSE(trace.Contains("secreto"));
    EXPECT_FALSE(trace.Contains("abc123"));
    EXPECT_FALSE(trace.Contains("ana:"));
}

TEST_F(ComboBoxHistoryTest, AStoredCountBeyondTheHistoryReadsNoFurther)
{
    Seed({"X"});
    Store({{"Count", "2000000000"}, {"Item 10", "beyond"}});
    TraceCapture trace;
    window.CBAutoFill(kBox, section.c_str());
    EXPECT_THAT(Entries(), ElementsAre("X", ""));
    EXPECT_EQ(trace.ErrorLines().size(), 1u);
}

// ---- its picture

TEST_F(ComboBoxTest, TheOpenListShowsEveryRowUnderTheBox)
{
    Fill({"http://radio.example/live", "http://podcast.example/feed.mp3", nullptr, "http://musica.example/"});
    window.CBSetCurSel(kBox, 1);
    ui::OpenComboBoxList(*box);
    ASSERT_TRUE(box->IsPopUpOpen());
    auto* combo = static_cast<QComboBox*>(appkit::WidgetOf(box));
    QWidget* popup = combo->view()->window();
    QWidget* top = combo->window();
    // The window and the open list over it, as a person sees them.
    QImage picture = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPoint at = popup->mapToGlobal(QPoint(0, 0)) - top->mapToGlobal(QPoint(0, 0));
    QImage list = popup->grab().toImage().convertToFormat(QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        painter.drawImage(at, list);
    }
    EXPECT_GE(at.y(), combo->mapTo(top, QPoint(0, 0)).y());
    // Four rows, each more than blank.
    QAbstractItemView* view = combo->view();
    for (int row = 0; row < 4; row++)
        EXPECT_TRUE(view->visualRect(view->model()->index(row, 0)).isValid()) << row;
    bool onServer = QGuiApplication::platformName() == "xcb";
    std::string name = onServer ? "combobox-open-xserver.png" : "combobox-open.png";
    const std::string folder = std::string(KELVARO_BINARY_DIR) + "/pictures";
    QDir().mkpath(QString::fromStdString(folder));
    EXPECT_TRUE(picture.save(QString::fromStdString(folder + "/" + name)));
    std::vector<QRgb> colours;
    for (int y = 0; y < list.height(); y++)
        for (int x = 0; x < list.width(); x++)
            if (std::find(colours.begin(), colours.end(), list.pixel(x, y)) == colours.end())
                colours.push_back(list.pixel(x, y));
    EXPECT_GT(colours.size(), 2u);
    if (onServer) {
        EXPECT_EQ(ShownAsDrawn(popup, folder + "/combobox-open-xserver"), "");
    }
    box->ClosePopUp();
    ui::RunPending();
    EXPECT_FALSE(box->IsPopUpOpen());
}

} // namespace

// The combo box's tests again on an X server of their own (Xvfb) with a window manager
// (openbox): the list opens as a window of the window system, and its picture is kept.
TEST(ComboBoxOnScreen, BehavesTheSameOnAnXServerWithAWindowManager)
{
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool();
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    ChildResult child = RunTestsOnAnXServer("ComboBoxTest.*:ComboBoxHistoryTest.*:EditAttributesTest.*");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}
