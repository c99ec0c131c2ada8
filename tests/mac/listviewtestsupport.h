#pragma once
// A shown window with a list made by the window's list operations, and the column tables of the
// recordings browser and of the cloud storage browser.

#include <string>
#include <vector>

#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/llistviewlabeledithandler.h"
#include "kitbase/mac/lusersettings.h"
#include "lwindowtestsupport.h"

// The recordings browser's columns, all following the list's width.
inline const LVColDynamicGlobal kRecordingColumns[] = {
    {"Nombre", 15, 0, true},
    {"Duración", 10, 2, true},
    {"Formato", 8, 2, true},
    {"Fecha de creación", 21, 2, true},
    {"Tamaño (MB)", 12, 2, true},
    {"Ubicación de la grabación", 30, 2, true},
    {nullptr, -1, 4, false},
};

// The cloud storage browser's: a fixed first column, the second takes what is left.
inline const LVColDynamicGlobal kCloudColumns[] = {
    {"Nombre de archivo", 50, 0, false},
    {"Tamaño", 20, 1, true},
    {nullptr, -1, 4, false},
};

constexpr int kList = 100;
constexpr int kCmListSelection = 6001;
constexpr int kCmListDoubleClick = 6002;
constexpr int kCmListRightClick = 6003;
constexpr int kCmListClick = 6004;
constexpr int kCmListFocus = 6005;
constexpr int kCmListTVFocus = 6006;

// Writes down the editings it hears of.
class RecordingEditHandler : public LListViewLabelEditHandler {
public:
    bool EvLVLabelEditBegin(int cid) override
    {
        heard.push_back("begin " + std::to_string(cid));
        return LListViewLabelEditHandler::EvLVLabelEditBegin(cid);
    }
    void EvLVLabelEditFinish(int cid, int row, const char* text) override
    {
        heard.push_back("finish " + std::to_string(cid) + " row " + std::to_string(row) + " " + text);
    }
    std::vector<std::string> heard;
};

class ListViewTest : public ShownWindowTest {
protected:
    LCocoaListViewImpl* list = nullptr;
    LCocoaListViewManager* manager = nullptr;
    // Outlives the window (an editing may end while the window goes).
    RecordingEditHandler editHandler;

    // The recordings browser's flags: multiple selection, editable.
    static LListFlags RecordingFlags()
    {
        LListFlags flags;
        flags.bFlag2 = true;
        flags.bEditable = true;
        return flags;
    }

    // A list with the columns; placed in the window (x, y, w, h in window pixels) before its
    // columns are sized when w > 0, else left at its placeholder until Place.
    void Make(const LListFlags& flags = RecordingFlags(), const LVColDynamicGlobal* columns = kRecordingColumns,
              const char* section = nullptr, int w = 0, int h = 0)
    {
        window.AddList(kList, flags);
        if (w > 0)
            window.MoveControlPixels(kList, 10, 10, w, h);
        window.LVInit(kList, columns, section);
        list = LListViewOfControl(LMacWindow::GetControlHandle(window.hwndDlg, kList));
        ASSERT_NE(list, nullptr);
        manager = list->listManager();
        ASSERT_NE(manager, nullptr);
    }
    void Place(int w = 380, int h = 280)
    {
        window.MoveControlPixels(kList, 10, 10, w, h);
        ui::RunPending();
    }
    // Rows with the names (their data: 1, 2, ...), shown.
    void AddRows(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            window.LVAddString(kList, name.c_str(), 0, (uintptr_t)(window.LVGetCount(kList) + 1));
        ui::RunPending();
    }
    std::vector<int> Selected() const { return list->SelectedRowIndexes(); }
    std::string Text(int row, int column = 0)
    {
        char text[LSTR];
        window.LVGetColumnString(kList, row, column, text);
        return text;
    }
    // Where the middle of a cell's text lies, in the list's points from its top left.
    appkit::Point CellPoint(int column, int row)
    {
        appkit::Rect cell = list->FrameOfCellAtColumn(column, row);
        appkit::Rect visible = list->VisibleRect();
        return appkit::Point{cell.origin.x + 20 - visible.origin.x,
                             list->HeaderHeight() + cell.origin.y + cell.size.height / 2 - visible.origin.y};
    }
    int CountOf(const std::string& line) const
    {
        int count = 0;
        for (const std::string& entry : window.log)
            count += entry == line;
        return count;
    }
};
