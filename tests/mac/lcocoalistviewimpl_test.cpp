// The list control through the window's list operations: rows added (one reload for many),
// read and selected, the neutral answers for a control that is no list, the right-click
// command, in-place editing, the default text of an empty list and its background picture,
// and pictures of a filled and an empty list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "appkit/nativewidget_p.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcommands.h"
#include "listviewtestsupport.h"
#include "platform/appkit/event.h"
#include "platform/appkit/eventmonitor.h"
#include "platform/appkit/image.h"
#include "platform/appkit/imageview.h"
#include "support/childprocess.h"
#include "support/onscreen.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/xserverpixels.h"

using testing::ElementsAre;

namespace {

class ListControlTest : public ListViewTest {};

} // namespace

TEST_F(ListControlTest, RowsAreAddedAtTheEndWithOneReloadQueued)
{
    Make();
    Place();
    int reloads = list->ReloadCount();
    EXPECT_EQ(window.LVAddString(kList, "b", 0, 0), 0);
    EXPECT_EQ(window.LVAddString(kList, "a", 0, 0), 1);
    EXPECT_EQ(window.LVAddString(kList, "c", 0, 0), 2);
    // The rows are there at once, the view shows them after one reload on a later turn.
    EXPECT_EQ(window.LVGetCount(kList), 3);
    EXPECT_EQ(list->NumberOfRows(), 0);
    ui::RunPending();
    EXPECT_EQ(list->NumberOfRows(), 3);
    EXPECT_EQ(list->ReloadCount() - reloads, 1);

    // Sorted, a new row still comes last until the next sort.
    list->setSortableHeader(true);
    manager->sortRows();
    EXPECT_EQ(Text(0) + Text(1) + Text(2), "abc");
    EXPECT_EQ(window.LVAddString(kList, "0", 0, 0), 3);
    ui::RunPending();
    EXPECT_EQ(Text(3), "0");
    manager->sortRows();
    EXPECT_EQ(Text(0), "0");
    EXPECT_EQ(window.LVInsert(kList, 1, "00", 0, 0), 1);
    EXPECT_EQ(Text(1), "00");
    EXPECT_EQ(window.LVInsert(kList, 99, "zz", 0, 0), 5);
}

TEST_F(ListControlTest, ImageIndexesOfNewRows)
{
    ScopedScratchBundle bundle;
    std::string folder = bundle.PictureFolder() + "/png";
    std::filesystem::create_directories(folder);
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(folder + "/301.png")));

    Make();
    {
        // No image table: image 0 adds the row without image, and without a word.
        TraceCapture trace;
        EXPECT_EQ(window.LVAddString(kList, "sin tabla", 0, 0), 0);
        EXPECT_TRUE(trace.ErrorLines().empty());
        EXPECT_EQ(manager->getItemImage(0, 0, false), -1);
    }
    const LMacWindow::lvimres ids[] = {301, 0};
    window.LVSetImages(kList, ids);
    ASSERT_EQ(manager->images().size(), 1u);
    struct Case {
        int image;
        int shown;
        bool error;
    } const cases[] = {{0, 0, false}, {1, -1, false}, {2, -1, true}, {-1, -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        TraceCapture trace;
        int row = window.LVAddString(kList, "fila", c.image, 0);
        EXPECT_EQ(manager->getItemImage(row, 0, false), c.shown);
        EXPECT_EQ(trace.Contains("Invalid image index: " + std::to_string(c.image)), c.error);
        EXPECT_EQ(trace.ErrorLines().size(), c.error ? 1u : 0u);
    }
}

TEST_F(ListControlTest, ReadingRowsAndTheirNeutralAnswers)
{
    Make();
    AddRows({"uno", "dos"});
    window.LVSetColumnString(kList, 1, 3, "2024-05-01");
    char text[LSTR];
    EXPECT_STREQ(window.LVGetString(kList, 1, text), "dos");
    EXPECT_EQ(Text(1, 3), "2024-05-01");
    // A cell never set reads empty.
    EXPECT_EQ(Text(0, 3), "");
    EXPECT_EQ(window.LVGetItemData(kList, 1), 2u);
    {
        // Data of rows that do not exist is 0, without an error.
        TraceCapture trace;
        EXPECT_EQ(window.LVGetItemData(kList, 2), 0u);
        EXPECT_EQ(window.LVGetItemData(kList, -1), 0u);
        EXPECT_TRUE(trace.ErrorLines().empty());
    }
    {
        TraceCapture trace;
        strcpy(text, "viejo");
        EXPECT_EQ(window.LVGetString(kList, -1, text), text);
        EXPECT_STREQ(text, "");
        EXPECT_TRUE(trace.ErrorLines().empty());
        strcpy(text, "viejo");
        window.LVGetString(kList, 2, text);
        EXPECT_STREQ(text, "");
        EXPECT_TRUE(trace.Contains("Invalid row index"));
    }
    {
        // Setters refuse bad rows and columns and change nothing.
        TraceCapture trace;
        window.LVSetColumnString(kList, 2, 0, "x");
        window.LVSetColumnString(kList, 0, 6, "x");
        window.LVSetColumnString(kList, -1, 0, "x");
        EXPECT_TRUE(trace.Contains("Invalid row index"));
        EXPECT_TRUE(trace.Contains("Invalid column index"));
        EXPECT_EQ(trace.ErrorLines().size(), 2u);
        EXPECT_EQ(Text(0), "uno");
    }
    // A control that is no list.
    AddPlainControl(window.hwndDlg, 200);
    strcpy(text, "viejo");
    EXPECT_EQ(window.LVGetColumnString(200, 0, 0, text), nullptr);
    EXPECT_STREQ(text, "");
    strcpy(text, "viejo");
    EXPECT_EQ(window.LVGetString(200, 0, text), text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(window.LVAddString(200, "x", 0, 0), -1);
    EXPECT_EQ(window.LVGetItemData(200, 0), 0u);
    EXPECT_EQ(window.LVGetFirstSel(200), -1);
    EXPECT_FALSE(window.LVGetSel(200, 0));
    {
        TraceCapture trace;
        EXPECT_EQ(window.LVGetCount(200), 0);
        EXPECT_TRUE(trace.Contains("Invalid listview"));
        window.LVEditCurLabel(200);
        EXPECT_TRUE(trace.Contains("lv is nil"));
    }
}

TEST_F(ListControlTest, CellSettersAndTheCountTraceTheirArguments)
{
    Make();
    AddRows({"uno", "dos"});
    TraceCapture trace;
    window.LVSetColumnString(kList, 1, 3, "2024-05-01");
    manager->setItemData(77, 0, 1);
    // Refused or not, a setter says what it was asked.
    manager->setItemImage(4, 1, 0, false);
    EXPECT_EQ(window.LVGetCount(kList), 2);
    std::vector<std::string> lines = trace.Lines();
    auto at = [&](const std::string& text) {
        auto found = std::find_if(lines.begin(), lines.end(),
                                  [&](const std::string& line) { return line.find(text) != std::string::npos; });
        return found == lines.end() ? -1 : (int)(found - lines.begin());
    };
    int text = at("setItemText Text: 2024-05-01, row: 1, column: 3");
    int data = at("setItemData Image: 77, row: 0, column: 1");
    int image = at("setItemImage Image index: 4, row: 1, column: 0");
    int count = at("LVGetCount Count: 2");
    EXPECT_GE(text, 0);
    // In the order of the calls.
    EXPECT_LT(text, data);
    EXPECT_LT(data, image);
    EXPECT_LT(image, count);
}

// A list being filled (its rows shown by the reload to come) writes its cells' lines as ever:
// each once, in the order of the calls among the other lines, and to the trace file by the time
// its rows are shown.
TEST_F(ListControlTest, AFillsCellLinesReachTheTraceFileInOrderByTheTimeItsRowsAreShown)
{
    static std::vector<std::string> filed;
    filed.clear();
    ScopedOverride file(gLDebugHooks.pfnAppendToFile, [](const char* line) {
        std::string text(line);
        if (text.find("setItemText") != std::string::npos || text.find("LVGetCount") != std::string::npos)
            filed.push_back(text.size() > 22 ? text.substr(20, text.size() - 22) : text);
    });
    Make();
    Place();
    std::vector<std::string> expected;
    for (int row = 0; row < 3; row++) {
        window.LVAddString(kList, ("nombre " + std::to_string(row)).c_str(), 0, 0);
        for (int column = 1; column < 3; column++) {
            std::string text = "celda " + std::to_string(row) + std::to_string(column);
            window.LVSetColumnString(kList, row, column, text.c_str());
            expected.push_back("LCocoaListViewManager::setItemText Text: " + text + ", row: " + std::to_string(row) +
                               ", column: " + std::to_string(column));
        }
        if (row == 1) {
            EXPECT_EQ(window.LVGetCount(kList), 2);
            expected.push_back("LMacWindow::LVGetCount Count: 2");
        }
    }
    EXPECT_EQ(list->NumberOfRows(), 0);
    ui::RunPending();
    EXPECT_EQ(list->NumberOfRows(), 3);
    EXPECT_EQ(filed, expected);
}

TEST_F(ListControlTest, ItemDataNeverSetReadsZero)
{
    Make();
    const char* texts[] = {"sin datos"};
    manager->addRow(texts, 1);
    EXPECT_EQ(window.LVGetItemData(kList, 0), 0u);
    EXPECT_EQ(manager->getItemData(0, 1), 0u);
    manager->setItemData(77, 0, 1);
    EXPECT_EQ(manager->getItemData(0, 1), 77u);
    EXPECT_EQ(window.LVGetItemData(kList, 0), 0u);
}

TEST_F(ListControlTest, LongTextsAreCutAfterAWholeCharacter)
{
    Make();
    // 258 bytes and a two-byte letter: the letter does not fit in 259 bytes and is left out
    // whole.
    std::string name(258, 'a');
    name += "ñ";
    window.LVAddString(kList, name.c_str(), 0, 0);
    char text[LSTR];
    window.LVGetString(kList, 0, text);
    EXPECT_EQ(std::string(text), std::string(258, 'a'));
    LStringLongTemplate<char> whole;
    manager->getItemLongText(&whole, 0, 0);
    EXPECT_EQ(std::string(whole.c_str()), name);
}

TEST_F(ListControlTest, SelectingRows)
{
    Make();
    Place();
    AddRows({"a", "b", "c", "d"});
    window.HandleLVSelChange(kList, kCmListSelection);
    window.log.clear();

    window.LVSelectAll(kList);
    EXPECT_EQ(window.LVGetSelCount(kList), 4);
    window.LVSetCurSel(kList, -1);
    EXPECT_TRUE(Selected().empty());
    list->SelectRowIndexes({0, 1}, false);
    window.LVSetCurSel(kList, 2);
    EXPECT_THAT(Selected(), ElementsAre(2));
    EXPECT_TRUE(window.LVGetSel(kList, 2));
    EXPECT_FALSE(window.LVGetSel(kList, 0));
    EXPECT_EQ(window.LVGetFirstSel(kList), 2);
    char text[LSTR];
    EXPECT_STREQ(window.LVGetCurSel(kList, text), "c");
    // A row outside the list is ignored.
    window.LVSetCurSel(kList, 9);
    EXPECT_THAT(Selected(), ElementsAre(2));
    window.LVSelectNone(kList);
    EXPECT_EQ(window.LVGetSelCount(kList), 0);
    EXPECT_STREQ(window.LVGetCurSel(kList, text), "");
    EXPECT_GE(CountOf("Command " + std::to_string(kCmListSelection)), 4);

    // A row added a moment ago can be selected at once: the reload runs first.
    int row = window.LVAddString(kList, "e", 0, 0);
    window.LVSetCurSel(kList, row);
    EXPECT_THAT(Selected(), ElementsAre(4));
    // Even while drawing is suspended.
    list->beginUpdates();
    window.LVSetCurSel(kList, 1);
    EXPECT_THAT(Selected(), ElementsAre(1));
    list->endUpdates();
}

TEST_F(ListControlTest, APressBelowTheRowsClearsTheSelectionUnlessTheListForbidsIt)
{
    for (bool noEmpty : {false, true}) {
        SCOPED_TRACE(noEmpty);
        LListFlags flags = RecordingFlags();
        flags.bNoEmptySelection = noEmpty;
        flags.bSingleSelection = true;
        Make(flags);
        Place();
        AddRows({"a", "b"});
        window.LVSetCurSel(kList, 1);
        appkit::Point below = CellPoint(1, 0);
        below.y += 5 * list->RowHeight();
        ui::MousePress(*list, below.x, below.y);
        ui::MouseRelease(*list, below.x, below.y);
        EXPECT_EQ(window.LVGetSelCount(kList), noEmpty ? 1 : 0);
        // The program may still clear it.
        window.LVSelectNone(kList);
        EXPECT_EQ(window.LVGetSelCount(kList), 0);
        LMacWindow::GetControlHandle(window.hwndDlg, kList)->RemoveFromSuperview();
        ui::RunPending();
    }
}

TEST_F(ListControlTest, ARightClickRunsItsCommandAtOnce)
{
    Make();
    Place();
    AddRows({"a", "b"});
    window.HandleLVRightClick(kList, kCmListRightClick);
    window.log.clear();
    TraceCapture trace;
    appkit::Point at = CellPoint(1, 0);
    ui::RightClick(*list, at.x, at.y);
    EXPECT_THAT(window.Commands(), ElementsAre("Command " + std::to_string(kCmListRightClick)));
    // Sent while the press is handled, not posted for later.
    EXPECT_TRUE(trace.Contains("Running command:" + std::to_string(kCmListRightClick)));
    EXPECT_FALSE(trace.Contains("Posting command"));
    // No menu of the window system's opens over the list.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // On the header, the header's own command (none here) decides: nothing is sent.
    window.log.clear();
    ui::RightClick(*list, 40, list->HeaderHeight() / 2);
    EXPECT_TRUE(window.Commands().empty());

    // The id of a control that does not exist.
    TraceCapture missing;
    window.HandleLVRightClick(999, kCmListRightClick);
    EXPECT_TRUE(missing.Contains("handle != nil"));
}

TEST_F(ListControlTest, TakingTheFocusSendsBothFocusCommands)
{
    Make();
    Place();
    LViewSetCommandId(list, kCmListTVFocus, keyCmdTVFocusSet);
    window.HandleEditTextFocusSet(kList, kCmListFocus);
    window.log.clear();
    ASSERT_TRUE(window.wndw->MakeFirstResponder(list));
    EXPECT_THAT(window.Commands(),
                ElementsAre("Command " + std::to_string(kCmListTVFocus), "Command " + std::to_string(kCmListFocus)));
}

TEST_F(ListControlTest, EditingACellInPlaceReachesTheHandlerWithItsRowAndTheNewText)
{
    Make();
    Place();
    manager->setEditHandler(&editHandler);
    AddRows({"Entrevista.wav", "Concierto.wav"});
    // Nothing selected: nothing to edit.
    window.LVEditCurLabel(kList);
    EXPECT_EQ(window.wndw->FirstResponder(), nullptr);

    window.LVSetCurSel(kList, 1);
    window.LVEditCurLabel(kList);
    auto* field = LCocoaOutlineViewImpl::getTextFieldForCellView(list->ViewAtColumn(0, 1, false));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->IsEditing());
    EXPECT_EQ(window.wndw->FirstResponder(), field);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    // The text is selected: typing replaces it.
    QTest::keyClicks(editor, "Directo.wav");
    ui::RunPending();
    // The selection moves meanwhile (a command may select another row): the handler still hears
    // the row whose name was edited.
    list->SelectRowIndexes({0}, false);
    ui::KeyClick(*window.wndw, appkit::kKeyCodeReturn);
    EXPECT_FALSE(field->IsEditing());
    EXPECT_THAT(editHandler.heard,
                ElementsAre("begin " + std::to_string(kList), "finish " + std::to_string(kList) + " row 1 Directo.wav"));
    // The row keeps its text until the window sets it.
    EXPECT_EQ(Text(1), "Concierto.wav");

    TraceCapture trace;
    list->editItem(5, 0);
    EXPECT_TRUE(trace.Contains("Cell position out of bounds: row 5, col 0"));
}

TEST_F(ListControlTest, OnlyTheFirstColumnOfAnEditableListIsEditable)
{
    Make();
    Place();
    AddRows({"a"});
    for (size_t column = 0; column < list->TableColumns().size(); column++)
        EXPECT_EQ(list->TableColumns()[column]->IsEditable(), column == 0) << column;
    LMacWindow::LVSetColumnEditable(window, kList, 2, true);
    auto* field = LCocoaOutlineViewImpl::getTextFieldForCellView(list->ViewAtColumn(2, 0, true));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->IsEditable());
    // Turning the only editable column off leaves the list editable.
    LMacWindow::LVSetColumnEditable(window, kList, 0, false);
    LMacWindow::LVSetColumnEditable(window, kList, 2, false);
    EXPECT_TRUE(list->editable());
    EXPECT_FALSE(LCocoaOutlineViewImpl::getTextFieldForCellView(list->ViewAtColumn(0, 0, true))->IsEditable());
}

namespace {

// The dark grey pixels where the default text goes: the middle of the list, from 20 points below
// the top of the rows for a line (the second row's place, empty in these lists).
int GreyPixels(const ui::Picture& picture, LCocoaListViewImpl& list, double scale)
{
    int top = (int)((list.HeaderHeight() + 20) * scale);
    int height = (int)(14 * scale);
    return picture.Count(0x555555, 24, picture.width / 4, top, picture.width / 2, height);
}

} // namespace

TEST_F(ListControlTest, TheDefaultTextShowsOnlyWhileTheListIsEmpty)
{
    Make();
    Place();
    list->setDefaultText("No hay grabaciones");
    ui::RunPending();
    EXPECT_GT(GreyPixels(ui::GrabView(*list), *list, window.wndw->BackingScaleFactor()), 20);
    AddRows({"a"});
    EXPECT_EQ(GreyPixels(ui::GrabView(*list), *list, window.wndw->BackingScaleFactor()), 0);
    window.LVClear(kList);
    ui::RunPending();
    EXPECT_GT(GreyPixels(ui::GrabView(*list), *list, window.wndw->BackingScaleFactor()), 20);
    list->setDefaultText(nullptr);
    ui::RunPending();
    EXPECT_EQ(GreyPixels(ui::GrabView(*list), *list, window.wndw->BackingScaleFactor()), 0);
}

TEST_F(ListControlTest, TheBackgroundPictureSitsInTheBottomRightCorner)
{
    Make();
    Place();
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    std::string path = (std::filesystem::temp_directory_path() / "fondo.png").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    appkit::Image* image = appkit::Image::CreateWithContentsOfFile(path);
    ASSERT_NE(image, nullptr);
    list->setBackgroundImage(image);
    image->Release();
    appkit::ImageView* shown = list->backgroundImage();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->AlphaValue(), 0.3);
    appkit::Rect clip = list->ClipRect();
    EXPECT_EQ(shown->Frame().MaxX(), clip.MaxX());
    EXPECT_EQ(shown->Frame().MaxY(), clip.MaxY());
    // It follows the list when the list changes size.
    Place(300, 200);
    clip = list->ClipRect();
    EXPECT_EQ(shown->Frame().MaxX(), clip.MaxX());
    EXPECT_EQ(shown->Frame().MaxY(), clip.MaxY());
    list->setBackgroundImage(nullptr);
    EXPECT_EQ(list->backgroundImage(), nullptr);
}

TEST_F(ListControlTest, RowAndCellRectanglesInBackingPixels)
{
    Make();
    Place();
    AddRows({"a", "b", "c"});
    double s = window.wndw->BackingScaleFactor();
    LRectangle row = list->getRowBounds(2);
    appkit::Rect frame = list->RectOfRow(2);
    EXPECT_EQ(row.top, (int)(frame.origin.y * s));
    EXPECT_EQ(row.bottom, (int)(frame.MaxY() * s));
    LRectangle cell = list->getCellBounds(2, 1);
    appkit::Rect place = list->FrameOfCellAtColumn(1, 2);
    EXPECT_EQ(cell.left, (int)(place.origin.x * s));
    EXPECT_EQ(cell.top, row.top);
    EXPECT_EQ(cell.right - cell.left, (int)(place.MaxX() * s) - (int)(place.origin.x * s));
    TraceCapture trace;
    LRectangle none = list->getRowBounds(-1);
    EXPECT_EQ(none.left + none.top + none.right + none.bottom, 0);
    EXPECT_TRUE(trace.Contains("Invalid row"));
}

TEST_F(ListControlTest, DestroyingTheListLetsItsManagerGo)
{
    Make();
    Place();
    window.HandleLVDoubleClick(kList, kCmListDoubleClick);
    ASSERT_NE(manager->clickHandler(), nullptr);
    int monitors = appkit::LocalMonitorCount();
    AddRows({"a", "b"});
    window.LVDestroy(kList, nullptr);
    EXPECT_EQ(list->listManager(), nullptr);
    EXPECT_EQ(appkit::LocalMonitorCount(), monitors - 1);
    EXPECT_EQ(list->NumberOfRows(), 0);
    // The operations now do nothing.
    EXPECT_EQ(window.LVAddString(kList, "x", 0, 0), -1);
    manager = nullptr;
}

// A list of six columns with 20 rows, one selected, and an empty one with its default text, as
// the window system shows them: kept as pictures for a person to look at.
TEST_F(ListControlTest, PicturesOfAFilledAndAnEmptyList)
{
    Make(RecordingFlags(), kRecordingColumns, nullptr, 760, 420);
    window.SizeDialogPixels(780, 440);
    ui::RunPending();
    for (int row = 0; row < 20; row++) {
        char name[64];
        snprintf(name, sizeof name, "Grabación %02d.wav", row + 1);
        int at = window.LVAddString(kList, name, 0, (uintptr_t)(row * 1000));
        char duration[16];
        snprintf(duration, sizeof duration, "00:%02d:%02d", row % 60, (row * 7) % 60);
        window.LVSetColumnString(kList, at, 1, duration);
        window.LVSetColumnString(kList, at, 2, row % 3 ? "WAV" : "MP3");
        window.LVSetColumnString(kList, at, 3, "2024-05-01 12:00");
        window.LVSetColumnString(kList, at, 4, "4,2");
        window.LVSetColumnString(kList, at, 5, "/home/usuario/Música/Kelvaro");
    }
    window.LVSetCurSel(kList, 3);
    window.wndw->MakeFirstResponder(list);
    ui::RunPending();
    bool onServer = QGuiApplication::platformName() == "xcb";
    std::string kind = onServer ? "list-xserver-" : "list-";
    double s = window.wndw->BackingScaleFactor();
    auto keep = [&](const std::string& name) {
        ui::Picture picture = ui::GrabView(*LMacWindow::GetControlHandle(window.hwndDlg, kList));
        EXPECT_TRUE(picture.Save(std::string(KELVARO_BINARY_DIR) + "/pictures/" + kind + name + "-" +
                                 std::to_string((int)s) + "x.png"));
        if (onServer) {
            // The rows and the header: the scroll bars' look follows the pointer, which the
            // window system knows and the view's own drawing does not.
            appkit::Rect clip = list->ClipRect();
            EXPECT_EQ(ShownAsDrawn(appkit::WidgetOf(list),
                                   std::string(KELVARO_BINARY_DIR) + "/pictures/" + kind + name + "-" +
                                       std::to_string((int)s) + "x",
                                   QRect(0, 0, (int)clip.MaxX(), (int)clip.MaxY())),
                      "");
        }
        return picture;
    };
    ui::Picture filled = keep("rows");
    // Text in the rows of the first column that are in sight.
    for (int row : {0, 5, 10}) {
        appkit::Rect cell = list->FrameOfCellAtColumn(0, row);
        int y = (int)((list->HeaderHeight() + cell.origin.y + cell.size.height / 2) * s);
        ASSERT_LT(y, filled.height) << row;
        uint32_t base = filled.At((int)((cell.MaxX() - 3) * s), y);
        int inked = filled.width - filled.Count(base & 0xFFFFFF, 40, 0, y, filled.width, 1);
        EXPECT_GT(inked, 5) << row;
    }

    window.LVClear(kList);
    list->setDefaultText("No hay grabaciones en la carpeta");
    ui::RunPending();
    ui::Picture empty = keep("empty");
    EXPECT_GT(GreyPixels(empty, *list, s), 20);
}

TEST(ListControlScaleTest, PicturesAtScaleTwo)
{
    ExpectPassesOnScreen("ListControlTest.PicturesOfAFilledAndAnEmptyList", "one-1440x900-2x");
}

namespace {

} // namespace

// The list's clicks, keys, focus, editing and pictures on an X server of its own (Xvfb) with a
// window manager (openbox), where the window system gives focus and activation for real.
TEST(ListOnScreen, BehavesTheSameOnAnXServerWithAWindowManager)
{
    if (IsTestChild())
        GTEST_SKIP() << "run from the parent only";
    const std::string missing = MissingOnScreenTool();
    if (!missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    ChildResult child = RunTestsOnAnXServer("ListControlTest.*:ListClickTest.*:ListColumnsTest.*:ListRowsTest.*");
    EXPECT_EQ(child.ExitCode(), 0) << child.stderrText;
}
