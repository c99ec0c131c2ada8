// The suite window of companion programs: its tables, the order and content of its panes, the
// pointer over them, starting programs and the usage counters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/halvex/lhalvexsuitedialog.h"
#include "kitbase/halvex/lhalvexwebpage.h"
#include "kitbase/halvex/lmakerhosts.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lemaildefaults.h"
#include "mac/lmainwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/appkit/button.h"
#include "platform/appkit/cursor.h"
#include "platform/appkit/event.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/appkit/workspace.h"
#include "platform/coregraphics/context.h"
#include "platform/corefoundation/runloop.h"
#include "support/alertlog.h"
#include "support/childprocess.h"
#include "support/companionprograms.h"
#include "support/componentserver.h"
#include "support/onscreen.h"
#include "support/scopedenv.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/testclock.h"
#include "support/ui.h"
#include "support/usersetting.h"
#include "support/waithelpers.h"

using testing::ElementsAre;

namespace {

std::string LinkField(int record, const char* field)
{
    char item[64];
    snprintf(item, sizeof(item), "Links/%d/%s", record, field);
    return Setting("SuiteUsage", item);
}

std::string UserApplications()
{
    char folder[LSTR];
    LFile::GetUserApplicationsFolder(folder);
    return folder;
}

class OpenedAddresses {
public:
    OpenedAddresses()
    {
        appkit::SetOpenHandler([this](const std::string& target) {
            addresses.push_back(target);
            return appkit::kOpenAccepted;
        });
    }
    ~OpenedAddresses() { appkit::SetOpenHandler(nullptr); }
    std::vector<std::string> addresses;
};

std::vector<std::string> Titles(const LTopicWindowBase& pane)
{
    std::vector<std::string> out;
    for (TopicData* entry = pane.entries.pHead; entry; entry = LList<TopicData>::NextOf(entry))
        out.push_back(entry->pProgram->szTitle);
    return out;
}

std::vector<std::string> Tasks(const TopicData* entry)
{
    std::vector<std::string> out;
    for (SubTopicData* task = entry->tasks.pHead; task; task = LList<SubTopicData>::NextOf(task))
        out.push_back(task->pTopic ? task->pTopic->szTask : "");
    return out;
}

int TaskCount(const LTopicWindowBase& pane)
{
    int n = 0;
    for (TopicData* entry = pane.entries.pHead; entry; entry = LList<TopicData>::NextOf(entry))
        n += (int)Tasks(entry).size();
    return n;
}

// Paints the view as the window system does, over the rectangle of points.
void Paint(appkit::View* view, const cg::Rect& dirty)
{
    double s = LMacWindow::GetBackingScaleFactor(view);
    cg::Rect bounds = view->Bounds();
    auto context = cg::Context::CreateWithImage((int)(bounds.size.width * s), (int)(bounds.size.height * s), s, true);
    view->DrawRect(*context, dirty);
}

// The part of the list's document that shows, in points.
cg::Rect Visible(LProductsWindow& list)
{
    double s = LMacWindow::GetBackingScaleFactor(list.PaintView());
    appkit::Size size = list.scrollView()->ContentSize();
    return cg::MakeRect(0, list.GetScrollOffsetY() / s, size.width, size.height);
}

void PaintList(LProductsWindow& list)
{
    Paint(list.PaintView(), Visible(list));
}

class TestSuite : public LHalvexSuiteDialog {
public:
    using LHalvexSuiteDialog::LHalvexSuiteDialog;
    std::function<void(TestSuite&)> work;
    void InitDialog() override
    {
        LHalvexSuiteDialog::InitDialog();
        cf::RunLoop::Post([this] {
            if (work)
                work(*this);
            if (IsWindowValid())
                Close(IDCANCEL);
        });
    }
};

class SuiteTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ui::Start())
            GTEST_SKIP() << "no widget application can be started in this process";
        LUserSettingDeleteSection("SuiteUsage");
        LUserSettingDeleteItem("Settings", "SelectedTab");
        shared = MakeScratchFolder("Shared Applications");
        sharedVariable = std::make_unique<ScopedEnv>("KELVARO_APPLICATIONS_FOLDER", shared);
        runs = MakeScratchFolder("runs");
    }
    void TearDown() override
    {
        if (!runs.empty())
            EndCompanions(runs);
        std::filesystem::remove_all(UserApplications());
        LUserSettingDeleteSection("SuiteUsage");
        LUserSettingDeleteItem("Settings", "SelectedTab");
        ui::RunPending();
    }
    void Run(const char* tab, std::function<void(TestSuite&)> work)
    {
        TestSuite dialog(tab);
        dialog.work = std::move(work);
        dialog.Open(nullptr);
    }

    std::string shared;
    std::string runs;
    std::unique_ptr<ScopedEnv> sharedVariable;
};

} // namespace

TEST(SuiteTables, KeysAreFoundWithoutLetterCaseAndEveryTaskNamesAProgram)
{
    EXPECT_EQ(LSuiteGetProgramByKey("aURELLE"), &arProgTable[1]);
    EXPECT_EQ(LSuiteGetProgramByKey("Nadie"), nullptr);
    EXPECT_EQ(LSuiteGetProgramByKey(nullptr), nullptr);
    std::set<std::string> keys;
    for (const ProgTableEntry& row : arProgTable)
        EXPECT_TRUE(keys.insert(row.szKey).second) << row.szKey;
    std::vector<std::string> categories;
    for (const TopicTableEntry& row : arTopicTable) {
        EXPECT_NE(LSuiteGetProgramByKey(row.szKey), nullptr) << row.szKey;
        if (std::find(categories.begin(), categories.end(), row.szCategory) == categories.end())
            categories.push_back(row.szCategory);
    }
    EXPECT_THAT(categories, ElementsAre("Popular", "Audio", "Dictado", "Empresas", "Vídeo", "Gráficos", "Utilidades",
                                        "Convertidores"));
}

// Not installed first, then ranked (higher first) before unranked, then titles without letter
// case; equal entries keep the order they came in.
TEST(SuiteOrder, NotInstalledThenRankThenTitle)
{
    static const ProgTableEntry rows[] = {
        {"a", "beta", "", "", 0, ""},  {"b", "Alfa", "", "", 0, ""}, {"c", "zeta", "", "", 5, ""},
        {"d", "gamma", "", "", 9, ""}, {"e", "delta", "", "", 9, ""}, {"f", "Omega", "", "", 0, ""},
    };
    struct Added {
        int row;
        bool installed;
    };
    const Added order[] = {{0, false}, {1, false}, {2, false}, {3, false}, {4, false}, {5, true}};
    LList<TopicData> list;
    // Added in reverse to show the sort does the work.
    for (int i = 5; i >= 0; i--) {
        auto* entry = new TopicData;
        entry->pProgram = &rows[order[i].row];
        entry->bInstalled = order[i].installed;
        list.AddOrdered(entry);
    }
    std::vector<std::string> titles;
    for (TopicData* entry = list.pHead; entry; entry = LList<TopicData>::NextOf(entry))
        titles.push_back(entry->pProgram->szTitle);
    // gamma and delta tie (rank 9): delta came first.
    EXPECT_THAT(titles, ElementsAre("delta", "gamma", "zeta", "Alfa", "beta", "Omega"));
}

TEST_F(SuiteTest, TheSameStartTwiceCountsOneRecordAndAnotherTabMakesANewOne)
{
    LSuiteUsageAppLinkClickCountIncrement("Aurelle", "Audio", "Editar una grabación", true);
    LSuiteUsageAppLinkClickCountIncrement("Aurelle", "Audio", "Editar una grabación", true);
    EXPECT_EQ(LinkField(1, "lc"), "2");
    EXPECT_EQ(LinkField(1, "lk"), "Aurelle");
    EXPECT_EQ(LinkField(1, "lt"), "Audio");
    EXPECT_EQ(LinkField(1, "lf"), "Editar una grabación");
    LSuiteUsageAppLinkClickCountIncrement("Aurelle", "Popular", "Editar una grabación", false);
    LSuiteUsageAppLinkClickCountIncrement("Aurelle", "Audio", "", false);
    EXPECT_EQ(LinkField(2, "lt"), "Popular");
    EXPECT_EQ(LinkField(2, "lc"), "1");
    EXPECT_EQ(LinkField(3, "lf"), "");
    EXPECT_EQ(LinkField(3, "lc"), "1");
    EXPECT_EQ(LinkField(1, "lc"), "2");
    EXPECT_EQ(Setting("SuiteUsage", "ar"), "2");
    EXPECT_EQ(Setting("SuiteUsage", "ai"), "2");
}

// A category whose rows name two programs features both tasks, never one twice; a program named
// by two rows is one entry with both tasks. Whatever the seed.
TEST_F(SuiteTest, FeaturedTasksAreDistinctAndAProgramListedTwiceIsOneEntry)
{
    for (int64_t seconds : {1000000000LL, 1234567890LL, 1700000000LL}) {
        TestClock clock(seconds, 0);
        Run("Dictado", [&](TestSuite& suite) {
            EXPECT_EQ(Titles(suite.products).size(), 2u);
            EXPECT_EQ(TaskCount(suite.featured), 2);
            std::set<const TopicTableEntry*> seen;
            for (TopicData* entry = suite.featured.entries.pHead; entry; entry = LList<TopicData>::NextOf(entry))
                for (SubTopicData* task = entry->tasks.pHead; task; task = LList<SubTopicData>::NextOf(task))
                    EXPECT_TRUE(seen.insert(task->pTopic).second);
        });
        Run("empresas", [&](TestSuite& suite) {
            // Six rows, five programs: three featured, all different.
            EXPECT_EQ(TaskCount(suite.featured), 3);
            TopicData* cuadra = suite.products.FindEntry(LSuiteGetProgramByKey("Cuadra"));
            ASSERT_NE(cuadra, nullptr);
            EXPECT_THAT(Tasks(cuadra), ElementsAre("Crear una factura", "Crear un presupuesto"));
        });
    }
}

TEST_F(SuiteTest, InstalledProgramsComeLastAndKeepTheirPlaceWhenInstalledLater)
{
    MakeFakeCompanion(shared, "Aurelle", false, "zar.urovizuvirired.aurelle", runs);
    Run("Dictado", [&](TestSuite& suite) {
        // Dictara (rank 60) before Vocalia (no rank).
        EXPECT_THAT(Titles(suite.products), ElementsAre("Dictara, transcripción", "Vocalia, texto a voz"));
    });
    Run("Popular", [&](TestSuite& suite) {
        std::vector<std::string> titles = Titles(suite.products);
        ASSERT_FALSE(titles.empty());
        // Aurelle is installed: after every program that is not, however high its rank.
        EXPECT_THAT(titles, ElementsAre("Convira, convertidor de audio", "Discora, grabadora de discos",
                                        "Dictara, transcripción", "Pellory, grabadora de voz",
                                        "Cintra, editor de vídeo", "Kelvaro, grabadora de audio",
                                        "Aurelle, editor de audio"));
        TopicData* discora = suite.products.FindEntry(LSuiteGetProgramByKey("Discora"));
        ASSERT_NE(discora, nullptr);
        PaintList(suite.products);
        int top = discora->top;
        MakeFakeCompanion(shared, "Discora Burner", false, "zar.urovizuvirired.discora", runs);
        PaintList(suite.products);
        EXPECT_EQ(discora->top, top);
        EXPECT_EQ(Titles(suite.products), titles);
    });
}

// The pointer over the list: tips by place, the title opens the page at once, the button starts
// the program when it is let go; the scrolled list tests the scrolled positions.
TEST_F(SuiteTest, TipsClicksAndHitTestsOfTheProgramList)
{
    FakeCompanion aurelle = MakeFakeCompanion(shared, "Aurelle", false, "zar.urovizuvirired.aurelle", runs);
    OpenedAddresses opened;
    Run("Audio", [&](TestSuite& suite) {
        LProductsWindow& list = suite.products;
        PaintList(list);
        appkit::View* control = LMacWindow::GetControlHandle(suite.hwndDlg, LHalvexSuiteDialog::kProducts);
        ASSERT_NE(control, nullptr);
        TopicData* convira = list.FindEntry(LSuiteGetProgramByKey("Convira"));
        ASSERT_NE(convira, nullptr);
        const int S0 = list.GetScrollOffsetY();
        const int bx = (convira->button.left + convira->button.right) / 2;
        const int by = (convira->button.top + convira->button.bottom) / 2;
        list.EvMouseMove(bx, by);
        EXPECT_EQ(control->ToolTip(), "Oprima para instalar y ejecutar Convira, convertidor de audio");
        EXPECT_TRUE(convira->button.bHot);
        EXPECT_EQ(appkit::CurrentCursor(), appkit::CursorKind::PointingHand);
        const int tx = convira->left + 5;
        const int ty = convira->top - S0 + 3;
        list.EvMouseMove(tx, ty);
        EXPECT_EQ(control->ToolTip(), "Haga clic para visitar la página de Convira, convertidor de audio");
        EXPECT_FALSE(convira->button.bHot);
        list.EvLButtonDown(tx, ty);
        ASSERT_EQ(opened.addresses.size(), 1u);
        EXPECT_EQ(opened.addresses[0], "https://www.halvexsoftware.com/convira/es/");
        list.EvLButtonUp(tx, ty);
        EXPECT_TRUE(CompanionRuns(runs).empty());

        // Aurelle is installed: the button says so, and it starts on the way up.
        TopicData* entry = list.FindEntry(LSuiteGetProgramByKey("Aurelle"));
        ASSERT_NE(entry, nullptr);
        // The last entry: rows below the painted area keep no rectangle until they are painted.
        list.ScrollVerticallyToPixels(100000);
        ui::RunPending();
        const int S = list.GetScrollOffsetY();
        ASSERT_GT(S, 0);
        PaintList(list);
        ASSERT_GT(entry->bottom, S + 10);
        const int ax = (entry->button.left + entry->button.right) / 2;
        const int ay = (entry->button.top + entry->button.bottom) / 2;
        EXPECT_EQ(list.EntryAt(entry->left + 5, entry->bottom - S - 3), entry);
        // Unscrolled, the same content row lies S pixels lower.
        EXPECT_NE(list.EntryAt(entry->left + 5, entry->bottom - 3), entry);
        list.EvMouseMove(ax, ay);
        EXPECT_EQ(control->ToolTip(), "Presione para ejecutar Aurelle, editor de audio");
        list.EvLButtonDown(ax, ay);
        EXPECT_TRUE(entry->button.bPressed);
        EXPECT_TRUE(CompanionRuns(runs).empty());
        list.EvLButtonUp(ax, ay);
        EXPECT_TRUE(RunUntil([&] { return CompanionRuns(runs).size() == 1; }, 10));
        EXPECT_EQ(Setting("SuiteUsage", "ar"), "1");
        EXPECT_EQ(LinkField(1, "lk"), "Aurelle");
        EXPECT_EQ(LinkField(1, "lt"), "Audio");
        EXPECT_EQ(LinkField(1, "lf"), "");

        // Leaving the rows takes the tip away.
        list.EvMouseMove(1, 1);
        list.EvMouseOut();
        EXPECT_FALSE(list.bTipShown);
        EXPECT_EQ(appkit::CurrentCursor(), appkit::CursorKind::Arrow);
    });
    (void)aurelle;
}

namespace {

// Whether each component of the pixel (0xAARRGGBB) is within tolerance of the colour (0xRRGGBB).
bool Near(uint32_t pixel, uint32_t rgb, int tolerance)
{
    for (int shift : {16, 8, 0})
        if (std::abs((int)((pixel >> shift) & 0xFF) - (int)((rgb >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// A button of the program list as the window shows it: the face at its middle row, a few pixels
// in from the left (clear of the label), and the colours found on its left edge.
struct ShownButton {
    uint32_t face = 0;
    bool plainFrame = false;
    bool pressedFrame = false;
};

ShownButton ShowButton(LHalvexSuiteDialog& suite, const LPaintControlButton& button)
{
    ui::RunPending();
    ui::Picture picture = ui::GrabView(*suite.hwndDlg);
    int x = 0, y = 0, w = 0, h = 0;
    suite.GetControlPixels(LHalvexSuiteDialog::kProducts, x, y, w, h);
    const int row = y + (button.top + button.bottom) / 2;
    ShownButton shown;
    shown.face = picture.At(x + button.left + 6, row);
    shown.plainFrame = picture.Count(0x818287, 6, x + button.left - 4, row, 7, 1) > 0;
    shown.pressedFrame = picture.Count(0xD1D1D1, 6, x + button.left - 4, row, 7, 1) > 0;
    return shown;
}

} // namespace

// The face of a button is a vertical gradient from 1.05 to 0.87 of its colour: its middle row
// shows 0.96 of it. Not installed (83, 215, 92), installed (83, 215, 192); the pointer over it adds
// 30 to each component, a press takes (10, 40, 30) away and doubles the frame in #D1D1D1. A program
// installed while the window is open changes colour at the next paint and keeps its place.
TEST_F(SuiteTest, ButtonColoursFollowThePointerThePressAndTheInstallation)
{
    Run("Audio", [&](TestSuite& suite) {
        ASSERT_TRUE(ui::WaitExposed(*suite.wndw));
        ui::RunPending();
        LProductsWindow& list = suite.products;
        TopicData* convira = list.FindEntry(LSuiteGetProgramByKey("Convira"));
        ASSERT_NE(convira, nullptr);
        ASSERT_FALSE(convira->bInstalled);
        ASSERT_EQ(list.GetScrollOffsetY(), 0);
        ShownButton plain = ShowButton(suite, convira->button);
        const LPaintControlButton& b = convira->button;
        int x = 0, y = 0, w = 0, h = 0;
        suite.GetControlPixels(LHalvexSuiteDialog::kProducts, x, y, w, h);
        ASSERT_GT(b.bottom, b.top);
        ASSERT_LT(b.bottom, h);
        const int top = convira->top;
        const std::vector<std::string> titles = Titles(list);

        EXPECT_TRUE(Near(plain.face, 0x50CE58, 10)) << std::hex << plain.face;
        EXPECT_TRUE(plain.plainFrame);
        EXPECT_FALSE(plain.pressedFrame);

        const int bx = (b.left + b.right) / 2;
        const int by = (b.top + b.bottom) / 2;
        list.EvMouseMove(bx, by);
        ASSERT_TRUE(b.bHot);
        ShownButton hot = ShowButton(suite, b);
        EXPECT_TRUE(Near(hot.face, 0x6CEA75, 10)) << std::hex << hot.face;
        EXPECT_TRUE(hot.plainFrame);

        list.EvLButtonDown(bx, by);
        ASSERT_TRUE(b.bPressed);
        ShownButton pressed = ShowButton(suite, b);
        EXPECT_TRUE(Near(pressed.face, 0x46A83C, 10)) << std::hex << pressed.face;
        EXPECT_TRUE(pressed.pressedFrame);
        EXPECT_FALSE(pressed.plainFrame);

        // The pointer leaves before the button is let go: nothing starts, the button is plain again.
        list.EvMouseOut();
        ShownButton left = ShowButton(suite, b);
        EXPECT_EQ(left.face, plain.face);
        EXPECT_TRUE(left.plainFrame);

        MakeFakeCompanion(shared, "Convira", false, "zar.urovizuvirired.convira", runs);
        ShownButton installed = ShowButton(suite, b);
        EXPECT_TRUE(Near(installed.face, 0x50CEB8, 10)) << std::hex << installed.face;
        EXPECT_TRUE(installed.plainFrame);
        EXPECT_EQ(convira->top, top);
        EXPECT_EQ(Titles(list), titles);
        list.EvMouseMove(bx, by);
        ShownButton installedHot = ShowButton(suite, b);
        EXPECT_TRUE(Near(installedHot.face, 0x6CEAD5, 10)) << std::hex << installedHot.face;
    });
    EXPECT_TRUE(CompanionRuns(runs).empty());
}

// A small repaint area draws the rows it meets (one of margin) and stops below it.
TEST_F(SuiteTest, AScrolledRepaintDrawsOnlyTheRowsItMeets)
{
    Run("Audio", [&](TestSuite& suite) {
        LProductsWindow& list = suite.products;
        PaintList(list);
        const int all = list.rowsDrawn;
        ASSERT_GE(all, 3);
        int entries = (int)Titles(list).size() - 1;
        EXPECT_LT(all, entries);
        appkit::View* document = list.PaintView();
        list.ScrollVerticallyToPixels(200);
        ui::RunPending();
        cg::Rect visible = Visible(list);
        Paint(document, visible);
        const int scrolledAll = list.rowsDrawn;
        Paint(document, cg::MakeRect(visible.origin.x, visible.origin.y + 2, visible.size.width, 2));
        // The row it meets, and at most one row of margin either side (rows differ in height).
        EXPECT_GE(list.rowsDrawn, 1);
        EXPECT_LE(list.rowsDrawn, 4);
        EXPECT_LT(list.rowsDrawn, scrolledAll);
    });
}

TEST_F(SuiteTest, FeaturedTasksTipAndStart)
{
    MakeFakeCompanion(shared, "Dictara Transcribe", false, "zar.urovizuvirired.dictara", runs);
    Run("Dictado", [&](TestSuite& suite) {
        LPopularTopicsWindow& pane = suite.featured;
        appkit::View* view = pane.PaintView();
        Paint(view, view->Bounds());
        TopicData* dictara = pane.FindEntry(LSuiteGetProgramByKey("Dictara"));
        ASSERT_NE(dictara, nullptr);
        SubTopicData* task = dictara->tasks.pHead;
        ASSERT_NE(task, nullptr);
        const int x = 35;
        const int y = (task->top + task->bottom) / 2;
        EXPECT_EQ(pane.TaskAt(x, y), task);
        EXPECT_EQ(pane.TaskAt(x, task->top - 1), nullptr);
        pane.EvMouseMove(x, y);
        appkit::View* control = LMacWindow::GetControlHandle(suite.hwndDlg, LHalvexSuiteDialog::kFeatured);
        EXPECT_EQ(control->ToolTip(), "Presione para ejecutar Dictara, transcripción");
        pane.EvLButtonDown(x, y);
        EXPECT_TRUE(RunUntil([&] { return CompanionRuns(runs).size() == 1; }, 10));
        EXPECT_EQ(LinkField(1, "lf"), "Transcribir un dictado");
        EXPECT_EQ(LinkField(1, "lt"), "Dictado");
    });
}

// Return typed in the search field searches (Buscar is the default button), as a click on the
// button does; blanks alone show the tip and open nothing.
TEST_F(SuiteTest, ReturnInTheSearchFieldSearchesAndABlankSearchShowsTheTip)
{
    OpenedAddresses opened;
    ScopedOverride<LEmailDefaultAccountReader> account(gpfnLEmailDefaultAccount, [](char*, char* address) {
        strcpy(address, "ana&x=1@example.com");
    });
    char main[LSTR], second[LSTR];
    LMakerGetMainSite(main);
    LMakerGetSecondSite(second);
    const std::string search = std::string("https://") + main + "/cgi-bin/search-es.exe?q=";
    const std::string tail = "&site=" + std::string(second) + "&email=ana%26x%3D1%40example.com";
    Run("Audio", [&](TestSuite& suite) {
        auto* text = dynamic_cast<appkit::TextField*>(
            LMacWindow::GetControlHandle(suite.hwndDlg, LHalvexSuiteDialog::kSearchField));
        ASSERT_NE(text, nullptr);
        auto* button = dynamic_cast<appkit::Button*>(
            LMacWindow::GetControlHandle(suite.hwndDlg, LHalvexSuiteDialog::kSearchButton));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(ui::WaitExposed(*suite.wndw));
        ui::RunPending();
        EXPECT_EQ(button->KeyEquivalent(), "\r");

        ui::TypeText(*text, "   ");
        ASSERT_EQ(suite.wndw->FirstResponder(), text);
        ui::KeyClick(*suite.wndw, appkit::kKeyCodeReturn);
        ui::RunPending();
        EXPECT_TRUE(opened.addresses.empty());
        EXPECT_NE(suite.bubbleTip.hwndControl, nullptr);
        ASSERT_TRUE(suite.IsWindowValid());

        ui::TypeText(*text, " grabar voz ");
        ui::KeyClick(*suite.wndw, appkit::kKeyCodeReturn);
        ui::RunPending();
        ASSERT_EQ(opened.addresses.size(), 1u);
        EXPECT_EQ(opened.addresses[0], search + "grabar%20voz" + tail);
        // The search leaves the window open, and the field keeps the focus.
        EXPECT_TRUE(suite.IsWindowValid());
        EXPECT_EQ(suite.wndw->FirstResponder(), text);

        // The button itself searches the same way.
        text->SetStringValue("");
        ui::TypeText(*text, "radio");
        button->PerformClick();
        ui::RunPending();
        ASSERT_EQ(opened.addresses.size(), 2u);
        EXPECT_EQ(opened.addresses[1], search + "radio" + tail);
    });
}

TEST_F(SuiteTest, TheTabComesBackOnReopeningAndTheOpeningIsCounted)
{
    Run("", [&](TestSuite& suite) {
        char tab[LSTR];
        suite.CurrentTabText(tab);
        EXPECT_STREQ(tab, "Audio");
        suite.TABSetCurSel(LHalvexSuiteDialog::kTabs, 4);
        suite.Command(LHalvexSuiteDialog::kCmTabChanged, 0);
        EXPECT_EQ(Titles(suite.products)[0], "Discora, grabadora de discos");
    });
    EXPECT_EQ(Setting("Settings", "SelectedTab"), "Vídeo");
    EXPECT_EQ(Setting("SuiteUsage", "os"), "0");
    Run(nullptr, [&](TestSuite& suite) {
        char tab[LSTR];
        suite.CurrentTabText(tab);
        EXPECT_STREQ(tab, "Vídeo");
    });
}

namespace {

// A zip holding the disk image of a fake program "<application key>.app" that logs into runs.
std::string ZipOfProgramImage(const std::string& applicationKey, const std::string& runs)
{
    std::string volume = MakeScratchFolder("volume");
    MakeFakeCompanion(volume, applicationKey, false, "zar.urovizuvirired.trenza", runs);
    std::string folder = MakeScratchFolder("zip");
    WriteWholeFile(folder + "/" + applicationKey + "_i.dmg", SquashfsImageOf(volume));
    ProgramOptions options;
    options.folder = folder;
    if (RunProgram({"zip", "-q", "-X", folder + "/out.zip", applicationKey + "_i.dmg"}, options).ExitCode() != 0)
        return "";
    return ReadWholeFile(folder + "/out.zip");
}

class SuiteInstallTest : public SuiteTest {
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        if (IsSkipped())
            return;
        servers = std::make_unique<ComponentServers>();
        ASSERT_TRUE(servers->Listening()) << servers->Why();
    }
    void TearDown() override
    {
        servers.reset();
        char downloads[LSTR];
        LFile::GetUserDownloadFolder(downloads);
        std::filesystem::remove_all(downloads);
        SuiteTest::TearDown();
    }
    std::unique_ptr<ComponentServers> servers;
};

} // namespace

// A program that is missing is downloaded, installed and then started, and counted as installed
// from the window.
TEST_F(SuiteInstallTest, AMissingProgramIsInstalledThenStarted)
{
    std::string zip = ZipOfProgramImage("Trenza Mixer", runs);
    ASSERT_FALSE(zip.empty());
    servers->Serve(0, "components/es/trenzamaci.zip", zip);
    servers->Serve(0, "versions/components/trenzamaci_mac_es.txt", "sha256=" + Sha256Hex(zip) + "\n");
    bool started = false;
    Run("Audio", [&](TestSuite& suite) {
        TopicData* trenza = suite.products.FindEntry(LSuiteGetProgramByKey("Trenza"));
        ASSERT_NE(trenza, nullptr);
        EXPECT_FALSE(trenza->bInstalled);
        started = suite.LaunchProgram(trenza);
    });
    EXPECT_TRUE(started);
    EXPECT_TRUE(PathIsFolder(shared + "/Trenza Mixer.app"));
    EXPECT_TRUE(RunUntil([&] { return CompanionRuns(runs).size() == 1; }, 10));
    EXPECT_EQ(Setting("SuiteUsage", "ai"), "1");
    EXPECT_EQ(Setting("SuiteUsage", "ar"), "");
}

// Nothing to download: the window's own alert follows the download's error, and nothing starts.
TEST_F(SuiteInstallTest, AProgramThatCannotBeInstalledEndsWithTheWindowsAlert)
{
    AlertLog alerts;
    alerts.Answer(appkit::kAlertFirstButtonReturn);
    alerts.Answer(appkit::kAlertFirstButtonReturn);
    bool started = true;
    Run("Audio", [&](TestSuite& suite) {
        TopicData* trenza = suite.products.FindEntry(LSuiteGetProgramByKey("Trenza"));
        ASSERT_NE(trenza, nullptr);
        started = suite.LaunchProgram(trenza);
    });
    EXPECT_FALSE(started);
    std::vector<std::string> lines = alerts.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), testing::HasSubstr("Kelvaro, grabadora de audio del sistema: Kelvaro, grabadora de "
                                                 "audio del sistema no puede iniciar el programa necesario"));
    EXPECT_TRUE(CompanionRuns(runs).empty());
}

// Opened without a window, on the tab asked for, counted once as an opening from outside.
TEST_F(SuiteTest, TheLaunchCountsTheOpeningAndShowsTheTabAskedFor)
{
    std::string shown;
    auto closeShown = [&] {
        appkit::Window* modal = appkit::Application::ModalWindow();
        ASSERT_NE(modal, nullptr);
        auto* suite = dynamic_cast<LHalvexSuiteDialog*>(LWindow::GetThisProperty(modal->ContentView()));
        ASSERT_NE(suite, nullptr);
        char tab[LSTR];
        suite->CurrentTabText(tab);
        shown = tab;
        suite->Close(IDCANCEL);
    };
    cf::RunLoop::Post([&] { cf::RunLoop::Post(closeShown); });
    LHalvexSuiteLaunch(nullptr, "Gráficos");
    EXPECT_EQ(shown, "Gráficos");
    EXPECT_EQ(Setting("SuiteUsage", "oe"), "1");
    EXPECT_EQ(Setting("SuiteUsage", "oi"), "");
    EXPECT_EQ(Setting("Settings", "SelectedTab"), "Gráficos");
}

namespace {

// Closes the suite window once its modal run is up (a few turns of the loop at most); what it
// showed is kept.
struct ShownSuite {
    int opened = 0;
    std::string tab;
    appkit::Window* parent = nullptr;

    void CloseWhenUp(int turnsLeft)
    {
        appkit::Window* modal = appkit::Application::ModalWindow();
        auto* suite = modal ? dynamic_cast<LHalvexSuiteDialog*>(LWindow::GetThisProperty(modal->ContentView())) : nullptr;
        if (!suite) {
            if (turnsLeft > 0)
                cf::RunLoop::Post([this, turnsLeft] { CloseWhenUp(turnsLeft - 1); });
            return;
        }
        opened++;
        char text[LSTR];
        suite->CurrentTabText(text);
        tab = text;
        parent = modal->ParentWindow();
        suite->Close(IDCANCEL);
    }
};

} // namespace

// Command 98 sent to the main window opens the suite window modally over it, on "Audio" whatever
// tab was left the last time, and counts one opening from a window.
TEST_F(SuiteTest, CommandNinetyEightOfTheMainWindowOpensTheWindowOnAudio)
{
    TestMainWindow window;
    window.MainWindowInitCommon();
    ui::RunPending();
    LUserSettingSetString("Settings", "SelectedTab", "Vídeo");
    ShownSuite shown;
    cf::RunLoop::Post([&] { shown.CloseWhenUp(50); });
    LViewSendCommandToWindow(kMainWindowSuiteCommand, 0, &window);
    EXPECT_EQ(shown.opened, 1);
    EXPECT_EQ(shown.tab, "Audio");
    EXPECT_EQ(shown.parent, window.wndw);
    EXPECT_EQ(appkit::Application::ModalWindow(), nullptr);
    EXPECT_EQ(Setting("SuiteUsage", "oi"), "1");
    EXPECT_EQ(Setting("SuiteUsage", "oe"), "");
    EXPECT_EQ(Setting("Settings", "SelectedTab"), "Audio");
}

// The window as a person sees it: green "Ejecutar" buttons in the list, a white featured pane;
// the picture is kept under the build's artifacts ("suite-window.png", "-xserver" on X).
TEST_F(SuiteTest, TheShownWindowPaintsItsPanes)
{
    Run("Audio", [&](TestSuite& suite) {
        ASSERT_TRUE(ui::WaitExposed(*suite.wndw));
        ui::RunPending();
        ui::Picture picture = ui::GrabView(*suite.hwndDlg);
        int x = 0, y = 0, w = 0, h = 0;
        suite.GetControlPixels(LHalvexSuiteDialog::kProducts, x, y, w, h);
        EXPECT_GT(picture.Count(0x50CE58, 24, x, y, w, h), 100);
        suite.GetControlPixels(LHalvexSuiteDialog::kFeatured, x, y, w, h);
        EXPECT_GT(picture.Count(0xFFFFFF, 0, x, y, w, h), w * h / 2);
        const bool onServer = IsTestChild();
        EXPECT_TRUE(picture.Save(std::string(KELVARO_BINARY_DIR) + "/artifacts/suite-window" +
                                 (onServer ? "-xserver" : "") + ".png"));
    });
}

// The same on an X server of its own with a window manager, with the button colours and Return in
// the search field.
TEST(SuiteOnScreen, TheWindowPaintsItsPanesOnAnXServer)
{
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool();
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    ChildResult child = RunTestsOnAnXServer("SuiteTest.TheShownWindowPaintsItsPanes:SuiteTest.ButtonColours*:"
                                           "SuiteTest.ReturnInTheSearchField*");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}

// An installation whose program shows up only some time after the job ended (a slow copy) is
// waited for, once a second, and started when it appears.
TEST_F(SuiteInstallTest, AProgramThatAppearsAfterTheInstallationIsWaitedForAndStarted)
{
    std::string zip = ZipOfProgramImage("Trenza Mixer", runs);
    ASSERT_FALSE(zip.empty());
    servers->Serve(0, "components/es/trenzamaci.zip", zip);
    servers->Serve(0, "versions/components/trenzamaci_mac_es.txt", "sha256=" + Sha256Hex(zip) + "\n");
    const std::string bundle = shared + "/Trenza Mixer.app";
    const std::string aside = shared + "/.aside";
    // The installation's copy is taken away as the installation job ends (from its own last trace
    // line, on the job's thread, so before the window's first check), and put back 1.5 s later:
    // the window's first two checks (at once, then a second later) miss it, a later one finds it.
    // Taking it away earlier would break the copy itself, which is made file by file.
    static std::string gBundle, gAside;
    static std::atomic<int> gState;
    static std::chrono::steady_clock::time_point gMovedAt;
    static void (*gAppend)(const char*);
    gBundle = bundle;
    gAside = aside;
    gState = 0;
    ScopedOverride append(gLDebugHooks.pfnAppendToFile, [](const char* line) {
        if (gState == 0 && strstr(line, "ProcessInstallApplicationFromDMG returning LPROCESS_COMPLETE")) {
            std::error_code error;
            std::filesystem::rename(gBundle, gAside, error);
            gMovedAt = std::chrono::steady_clock::now();
            gState = error ? 3 : 1;
        }
        if (gAppend)
            gAppend(line);
    });
    gAppend = append.Saved();
    std::atomic<bool> done{false};
    std::thread putBack([&] {
        while (!done) {
            if (gState == 1 && std::chrono::steady_clock::now() - gMovedAt >= std::chrono::milliseconds(1500)) {
                std::filesystem::rename(gAside, gBundle);
                gState = 2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    bool started = false;
    double waited = 0;
    Run("Audio", [&](TestSuite& suite) {
        started = suite.LaunchProgram(suite.products.FindEntry(LSuiteGetProgramByKey("Trenza")));
        if (gState >= 1)
            waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - gMovedAt).count();
    });
    done = true;
    putBack.join();
    const int state = gState;
    EXPECT_EQ(state, 2);
    EXPECT_TRUE(started);
    // Found by one of the next checks, long before the last of the 30 (a busy machine may delay
    // a check by a few seconds).
    EXPECT_GE(waited, 1.5);
    EXPECT_LT(waited, 15.0);
    EXPECT_TRUE(RunUntil([&] { return CompanionRuns(runs).size() == 1; }, 10));
}
