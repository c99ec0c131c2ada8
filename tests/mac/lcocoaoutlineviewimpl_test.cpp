// The outline view's own behaviour: nested redraw suspension, type-to-select and modifiers, the
// focus command, disabling, the header cell, and the click and focus rules of a list's cell
// text fields.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "appkit/nativewidget_p.h"
#include "kitbase/mac/lcommands.h"
#include "outlineviewtestsupport.h"
#include "platform/appkit/event.h"
#include "platform/appkit/font.h"
#include "platform/coregraphics/context.h"
#include "support/childprocess.h"
#include "support/onscreen.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"
#include "support/xserverpixels.h"

using testing::ElementsAre;

namespace {

class OutlineImplTest : public OutlineViewTest {};

// The macOS key code of the B key.
constexpr unsigned short kKeyCodeB = 11;

} // namespace

TEST_F(OutlineImplTest, NestedUpdatesMakeOnePlatformBatch)
{
    MakeView();
    TraceCapture trace;
    for (int i = 0; i < 3; i++)
        view->beginUpdates();
    EXPECT_TRUE(view->isRedrawSuspended());
    EXPECT_EQ(view->updatesDepth(), 3u);
    EXPECT_TRUE(view->IsUpdating());
    for (int i = 0; i < 3; i++)
        view->endUpdates();
    EXPECT_FALSE(view->isRedrawSuspended());
    EXPECT_FALSE(view->IsUpdating());
    EXPECT_EQ(view->UpdateBatchesBegun(), 1);
    EXPECT_EQ(view->UpdateBatchesEnded(), 1);
    EXPECT_EQ(trace.Count("Suspending updates"), 1);
    EXPECT_EQ(trace.Count("Resuming updates"), 1);

    view->endUpdates();
    EXPECT_TRUE(trace.Contains("No prior call to beginUpdates"));
    EXPECT_EQ(view->updatesDepth(), 0u);
    EXPECT_EQ(view->UpdateBatchesEnded(), 1);
}

TEST_F(OutlineImplTest, RunBlockEvenIfSuspendedRunsLiveAndLeavesTheSuspension)
{
    MakeView();
    bool live = false;
    view->runBlockEvenIfSuspended([&] { live = !view->IsUpdating(); });
    EXPECT_TRUE(live);
    EXPECT_EQ(view->UpdateBatchesBegun(), 0);

    view->beginUpdates();
    view->beginUpdates();
    live = false;
    view->runBlockEvenIfSuspended([&] { live = !view->IsUpdating(); });
    EXPECT_TRUE(live);
    EXPECT_TRUE(view->isRedrawSuspended());
    EXPECT_EQ(view->updatesDepth(), 2u);
    EXPECT_TRUE(view->IsUpdating());
    view->endUpdates();
    view->endUpdates();
    EXPECT_FALSE(view->IsUpdating());
}

TEST_F(OutlineImplTest, TypeToSelectOnlyWithoutModifierFlags)
{
    MakeView(false, false);
    Add("Alfa");
    Add("Bravo");
    Add("Charlie");
    manager->reloadAndRestoreSelections();
    view->SelectRowIndexes({0}, false);
    ASSERT_TRUE(window.wndw->MakeFirstResponder(view));
    ui::RunPending();
    // A letter with Shift, Caps Lock or Option is a key, not a search: the selection stays.
    for (unsigned flags : {(unsigned)appkit::kEventModifierShift, (unsigned)appkit::kEventModifierCapsLock,
                           (unsigned)appkit::kEventModifierOption}) {
        SCOPED_TRACE(flags);
        ui::KeyClick(*window.wndw, kKeyCodeB, flags);
        EXPECT_THAT(SelectedNames(), ElementsAre("Alfa"));
        EXPECT_TRUE(view->AllowsTypeSelect());
    }
    ui::KeyClick(*window.wndw, kKeyCodeB);
    EXPECT_THAT(SelectedNames(), ElementsAre("Bravo"));
    EXPECT_TRUE(view->AllowsTypeSelect());
}

TEST_F(OutlineImplTest, TakingTheFocusSendsTheFocusCommand)
{
    MakeView();
    LViewSetCommandId(view, kCmFocus, keyCmdTVFocusSet);
    window.log.clear();
    ASSERT_TRUE(window.wndw->MakeFirstResponder(view));
    EXPECT_THAT(window.Commands(), ElementsAre("Command " + std::to_string(kCmFocus)));
    EXPECT_EQ(window.wndw->FirstResponder(), view);
}

TEST_F(OutlineImplTest, DisablingAnEditableListKeepsItsSelection)
{
    struct Case {
        bool editable;
        int reloads;
    } const cases[] = {{true, 1}, {false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editable);
        MakeView(true, false);
        view->setEditable(c.editable);
        view->SetAllowsMultipleSelection(true);
        manager->setSelectionChangeCommand(kCmSelection);
        for (const char* name : {"a", "b", "c", "d"})
            Add(name);
        manager->reloadAndRestoreSelections();
        view->SelectRowIndexes({1, 3}, false);
        int before = view->ReloadCount();
        window.log.clear();
        view->SetEnabled(false);
        EXPECT_FALSE(view->IsEnabled());
        EXPECT_EQ(view->ReloadCount() - before, c.reloads);
        EXPECT_THAT(SelectedNames(), ElementsAre("b", "d"));
        EXPECT_EQ(CountOf("Command " + std::to_string(kCmSelection)), 0);
        manager->setAsyncValid(false);
        manager->Release();
        manager = nullptr;
        scroll->RemoveFromSuperview();
        ui::RunPending();
    }
}

TEST_F(OutlineImplTest, HeaderCellShowsTheIndicatorOnlyWithASortableHeader)
{
    MakeView();
    struct Case {
        bool sortable;
        const char* sortKey;
        int drawn;
    } const cases[] = {
        {true, "name", 1},
        {false, "name", 0},
        {true, "size", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sortKey) + (c.sortable ? " sortable" : " fixed"));
        view->setSortableHeader(c.sortable);
        // Without a sortable header the view's descriptors change without sorting.
        view->SetSortDescriptors({appkit::SortDescriptor{c.sortKey, true, CompareItemTexts}});
        auto* cell = static_cast<LCocoaOutlineViewHeaderCell*>(view->TableColumns()[0]->HeaderCell());
        int before = cell->SortIndicatorsDrawn();
        auto context = cg::Context::CreateWithImage(150, 20, 1, true);
        cell->DrawWithFrame(*context, appkit::MakeRect(0, 0, 150, 20), view);
        EXPECT_EQ(cell->SortIndicatorsDrawn() - before, c.drawn);
    }
}

TEST_F(OutlineImplTest, HeaderTitlesMoveByTheirAlignment)
{
    MakeView();
    auto* cell = static_cast<LCocoaOutlineViewHeaderCell*>(view->TableColumns()[0]->HeaderCell());
    appkit::TableHeaderCell plain("Nombre");
    appkit::Rect bounds = appkit::MakeRect(30, 0, 150, 20);
    struct Case {
        appkit::FieldAlignment alignment;
        double dx;
    } const cases[] = {
        {appkit::FieldAlignment::Left, 10},
        {appkit::FieldAlignment::Right, -20},
        {appkit::FieldAlignment::Centre, 0},
    };
    for (const Case& c : cases) {
        cell->SetAlignment(c.alignment);
        plain.SetAlignment(c.alignment);
        appkit::Rect ours = cell->TitleRectForBounds(bounds);
        appkit::Rect platform = plain.TitleRectForBounds(bounds);
        EXPECT_EQ(ours.origin.x, platform.origin.x + c.dx);
        EXPECT_EQ(ours.size.width, platform.size.width);
    }
    EXPECT_EQ(cell->GetFont().PointSize(), appkit::SystemFontSize() - 2);
}

// A click on an editable cell of a row that is not the one selected alone only selects that row
// and gives the list the focus; no editor opens. A slow second click on it opens the editor once
// the double-click interval has passed; a double click opens none. A row selected by the program
// takes two clicks as well.
TEST_F(OutlineImplTest, AClickOnAnEditableCellSelectsItsRowAndOnlyASlowSecondClickEdits)
{
    MakeView(true, false);
    view->setEditable(true);
    view->SetAllowsMultipleSelection(true);
    manager->setSelectionChangeCommand(kCmSelection);
    LViewSetCommandId(view, kCmFocus, keyCmdTVFocusSet);
    for (const char* name : {"uno", "dos", "tres"})
        Add(name);
    manager->reloadAndRestoreSelections();
    view->SelectRowIndexes({0, 1}, false);
    ui::RunPending();
    ASSERT_EQ(window.wndw->FirstResponder(), nullptr);
    window.log.clear();
    auto* field = LCocoaOutlineViewImpl::getTextFieldForCellView(view->ViewAtColumn(0, 2, false));
    ASSERT_NE(field, nullptr);
    // Longer than a double click's interval.
    auto waitLongerThanADoubleClick = [] {
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(QApplication::doubleClickInterval() + 300);
        RunUntil([&] { return std::chrono::steady_clock::now() >= end; });
    };

    appkit::Point at = CellPoint(0, 2);
    ui::MousePress(*view, at.x, at.y);
    ui::MouseRelease(*view, at.x, at.y);
    waitLongerThanADoubleClick();
    EXPECT_THAT(SelectedNames(), ElementsAre("tres"));
    EXPECT_EQ(window.wndw->FirstResponder(), view);
    EXPECT_FALSE(field->IsEditing());
    std::vector<std::string> commands = window.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "Command " + std::to_string(kCmSelection)), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "Command " + std::to_string(kCmFocus)), commands.end());

    // A double click on the row selected alone edits nothing.
    ui::MouseDoubleClick(*view, at.x, at.y);
    waitLongerThanADoubleClick();
    EXPECT_FALSE(field->IsEditing());

    // A slow second click does.
    ui::MousePress(*view, at.x, at.y);
    ui::MouseRelease(*view, at.x, at.y);
    EXPECT_FALSE(field->IsEditing());
    ASSERT_TRUE(RunUntil([&] { return field->IsEditing(); }));
    EXPECT_EQ(window.wndw->FirstResponder(), field);
    EXPECT_THAT(static_cast<TestListView*>(view)->focused, ElementsAre(field));

    // What is typed becomes the text when the editing ends.
    ui::KeyClick(*window.wndw, appkit::kKeyCodeX);
    ui::KeyClick(*window.wndw, appkit::kKeyCodeReturn);
    EXPECT_FALSE(field->IsEditing());
    EXPECT_EQ(field->StringValue(), "x");
    EXPECT_EQ(window.wndw->FirstResponder(), view);
    EXPECT_THAT(manager->edits, ElementsAre("begin x", "end x"));

    // A row the program selected (as the first row of a list just opened) is not clicked yet:
    // the first click on it edits nothing, the slow second one does.
    view->SelectRowIndexes({0}, false);
    auto* first = LCocoaOutlineViewImpl::getTextFieldForCellView(view->ViewAtColumn(0, 0, false));
    ASSERT_NE(first, nullptr);
    at = CellPoint(0, 0);
    ui::MousePress(*view, at.x, at.y);
    ui::MouseRelease(*view, at.x, at.y);
    waitLongerThanADoubleClick();
    EXPECT_FALSE(first->IsEditing());
    EXPECT_THAT(SelectedNames(), ElementsAre("uno"));
    ui::MousePress(*view, at.x, at.y);
    ui::MouseRelease(*view, at.x, at.y);
    EXPECT_TRUE(RunUntil([&] { return first->IsEditing(); }));
    ui::KeyClick(*window.wndw, appkit::kKeyCodeEscape);
    EXPECT_FALSE(first->IsEditing());
}

// An editing that Escape, a press elsewhere in the list or the window's closing ends keeps the
// text as it was and tells no end: nothing typed is acted on.
TEST_F(OutlineImplTest, AnEditingEndedOtherwiseThanByConfirmingKeepsTheTextAndTellsNoEnd)
{
    enum Ending { kEscape, kAnotherRow, kAnotherCellOfItsRow, kWindowClosed };
    for (Ending ending : {kEscape, kAnotherRow, kAnotherCellOfItsRow, kWindowClosed}) {
        SCOPED_TRACE(ending);
        if (manager) {
            scroll->RemoveFromSuperview();
            manager->Release();
            manager = nullptr;
        }
        MakeView(true, false);
        view->setEditable(true);
        // As in the recordings browser, only the name is edited.
        view->TableColumns()[1]->SetEditable(false);
        for (const char* name : {"uno", "dos", "tres"})
            Add(name);
        manager->reloadAndRestoreSelections();
        view->SelectRowIndexes({2}, false);
        auto* field = LCocoaOutlineViewImpl::getTextFieldForCellView(view->ViewAtColumn(0, 2, true));
        ASSERT_NE(field, nullptr);
        field->Retain();
        ASSERT_TRUE(window.wndw->MakeFirstResponder(field));
        ui::KeyClick(*window.wndw, appkit::kKeyCodeX);
        ASSERT_TRUE(field->IsEditing());
        appkit::Point at = CellPoint(ending == kAnotherRow ? 0 : 1, ending == kAnotherRow ? 0 : 2);
        switch (ending) {
        case kEscape:
            ui::KeyClick(*window.wndw, appkit::kKeyCodeEscape);
            break;
        case kAnotherRow:
        case kAnotherCellOfItsRow:
            ui::MousePress(*view, at.x, at.y);
            ui::MouseRelease(*view, at.x, at.y);
            break;
        case kWindowClosed:
            window.DestroyCommon();
            break;
        }
        ui::RunPending();
        EXPECT_FALSE(field->IsEditing());
        EXPECT_EQ(field->StringValue(), "tres");
        EXPECT_THAT(manager->edits, ElementsAre("begin x"));
        if (ending != kWindowClosed) {
            EXPECT_EQ(window.wndw->FirstResponder(), view);
        }
        field->Release();
    }
}

TEST_F(OutlineImplTest, AFieldOfARowThatIsNotSelectedRefusesTheFocus)
{
    MakeView(true, false);
    view->setEditable(true);
    for (const char* name : {"uno", "dos", "tres"})
        Add(name);
    manager->reloadAndRestoreSelections();
    view->SelectRowIndexes({0}, false);
    auto* other = LCocoaOutlineViewImpl::getTextFieldForCellView(view->ViewAtColumn(0, 2, true));
    auto* selected = LCocoaOutlineViewImpl::getTextFieldForCellView(view->ViewAtColumn(0, 0, true));
    ASSERT_NE(other, nullptr);
    ASSERT_NE(selected, nullptr);

    EXPECT_FALSE(window.wndw->MakeFirstResponder(other));
    EXPECT_NE(window.wndw->FirstResponder(), other);
    EXPECT_FALSE(other->IsEditing());
    EXPECT_TRUE(static_cast<TestListView*>(view)->focused.empty());

    EXPECT_TRUE(window.wndw->MakeFirstResponder(selected));
    EXPECT_TRUE(selected->IsEditing());
    EXPECT_THAT(static_cast<TestListView*>(view)->focused, ElementsAre(selected));
    // Losing the focus ends the editing.
    EXPECT_TRUE(window.wndw->MakeFirstResponder(nullptr));
    EXPECT_FALSE(selected->IsEditing());
}

TEST_F(OutlineImplTest, InATreeAFieldOfAnUnselectedRowTakesTheFocus)
{
    MakeView(false, true);
    view->setEditable(true);
    Add("uno");
    Add("dos");
    manager->reloadAndRestoreSelections();
    auto* field = LCocoaOutlineViewImpl::getTextFieldForCellView(view->ViewAtColumn(0, 1, true));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(window.wndw->MakeFirstResponder(field));
    EXPECT_TRUE(field->IsEditing());
}

TEST_F(OutlineImplTest, ItemAtRowIsTheManagersWalk)
{
    MakeView();
    AddPQR();
    // A row added without a reload: the walk has it at once, the view only after a reload.
    Add("S");
    EXPECT_EQ(NameOf(view->ItemAtRow(3)), "S");
    EXPECT_EQ(view->appkit::OutlineView::ItemAtRow(3), nullptr);
    EXPECT_EQ(view->ItemAtRow(-1), nullptr);
}

TEST_F(OutlineImplTest, ScrollingByOneRowMovesOneRowHeight)
{
    MakeView(false, false);
    for (int i = 0; i < 100; i++)
        Add(("fila " + std::to_string(i)).c_str());
    manager->reloadAndRestoreSelections();
    ui::RunPending();
    EXPECT_EQ(view->firstSelectedRow(), -1);
    view->SelectRowIndexes({7}, false);
    EXPECT_EQ(view->firstSelectedRow(), 7);
    double top = view->VisibleRect().origin.y;
    view->scrollByOneRow(true);
    EXPECT_EQ(view->VisibleRect().origin.y, top + view->RowHeight());
    view->scrollByOneRow(false);
    EXPECT_EQ(view->VisibleRect().origin.y, top);
}

// A two-level outline with its header, one child row selected, as the window system shows it: kept
// as a picture for a person to look at.
TEST_F(OutlineImplTest, ATwoLevelOutlineWithItsHeader)
{
    MakeView();
    view->setSortableHeader(true);
    view->SetAllowsMultipleSelection(true);
    Add("Grabaciones", "", -1, true, "3");
    Add("Entrevista.wav", "Grabaciones", -1, false, "12 MB");
    Add("Concierto.mp3", "Grabaciones", -1, false, "48 MB");
    Add("Podcast.wav", "Grabaciones", -1, false, "7 MB");
    Add("Copias", "", -1, true, "1");
    Add("Antigua.wav", "Copias", -1, false, "2 MB");
    manager->reloadAndRestoreSelections();
    manager->expandRow(LOutlineViewRowModelOfNode(NodeNamed("Grabaciones")));
    view->SetSortDescriptors({appkit::SortDescriptor{"name", true, CompareItemTexts}});
    view->SelectRowIndexes({2}, false);
    ASSERT_TRUE(window.wndw->MakeFirstResponder(view));
    EXPECT_THAT(ShownNames(), ElementsAre("Copias", "Grabaciones", "Concierto.mp3", "Entrevista.wav", "Podcast.wav"));
    ui::RunPending();

    double s = window.wndw->BackingScaleFactor();
    ui::Picture picture = ui::GrabView(*scroll);
    EXPECT_EQ(picture.width, (int)std::lround(380 / s * s));
    // On an X server the picture is kept under a name of its own, and the server's pixels are
    // what the view draws.
    bool onServer = QGuiApplication::platformName() == "xcb";
    std::string kind = onServer ? "outline-xserver-" : "outline-";
    EXPECT_TRUE(picture.Save(std::string(KELVARO_BINARY_DIR) + "/pictures/" + kind + std::to_string((int)s) + "x.png"));
    if (onServer) {
        EXPECT_EQ(ShownAsDrawn(appkit::WidgetOf(scroll), std::string(KELVARO_BINARY_DIR) + "/pictures/" + kind +
                                                            std::to_string((int)s) + "x"),
                  "");
    }
    // The selected row is the highlight across its width; the rows above and below are not.
    const uint32_t highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight).rgb() & 0xFFFFFF;
    auto rowY = [&](int row) { return (int)((view->HeaderHeight() + view->RectOfRow(row).origin.y + 2) * s); };
    int right = std::min((int)(view->RectOfColumn(1).MaxX() * s), picture.width) - 2;
    EXPECT_GT(picture.Count(highlight, 8, 2, rowY(2), right - 2, 1), (right - 2) * 3 / 4);
    EXPECT_EQ(picture.Count(highlight, 8, 2, rowY(1), right - 2, 1), 0);
    EXPECT_EQ(picture.Count(highlight, 8, 2, rowY(3), right - 2, 1), 0);
    // Text is drawn in the rows and the header.
    const uint32_t base = picture.At(picture.width - 3, rowY(4));
    int inked = picture.width - picture.Count(base & 0xFFFFFF, 40, 0, rowY(4) + 4 * (int)s, picture.width, 1);
    EXPECT_GT(inked, 5);
    EXPECT_GT(view->HeaderHeight(), 0);
}

TEST(OutlineImplScaleTest, ATwoLevelOutlineWithItsHeaderAtScaleTwo)
{
    ExpectPassesOnScreen("OutlineImplTest.ATwoLevelOutlineWithItsHeader", "one-1440x900-2x");
}

namespace {

} // namespace

// The outline's clicks, keys, focus, editing and picture on an X server of its own (Xvfb) with a
// window manager (openbox), where the window system gives focus and activation for real.
TEST(OutlineOnScreen, BehavesTheSameOnAnXServerWithAWindowManager)
{
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool();
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    ChildResult child = RunTestsOnAnXServer("OutlineImplTest.*:OutlineManagerTest.*");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}
