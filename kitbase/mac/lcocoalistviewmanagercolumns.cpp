// The columns of a list: made from the window's column table, sized in character units with the
// auto-size columns sharing the width the fixed ones leave, and their widths kept in the user's
// settings from one opening of the window to the next.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lcocoaoutlineviewmodel.h"
#include "kitbase/mac/lmacwindowmanager.h"
#include "kitbase/mac/lusersettings.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/string.h"

namespace {

// adjustColumns: points per character unit, less this for the minimum; the padding of every
// column; what the share starts from.
constexpr double kPointsPerCharacter = 8;
constexpr double kMinimumLess = 12;
constexpr double kColumnPadding = 12;
constexpr double kStartingWidth = 20;

// Resizing mask bits of a column.
constexpr unsigned kResizeByAutoresizing = 1;
constexpr unsigned kResizeByUser = 2;

appkit::FieldAlignment AlignmentOf(uint64_t align)
{
    switch (align) {
    case 1:
        return appkit::FieldAlignment::Right;
    case 2:
        return appkit::FieldAlignment::Centre;
    default:
        return appkit::FieldAlignment::Left;
    }
}

// A stored width read as a decimal number, as the settings were written whatever the user's
// locale: a text that is no number gives 0.
double StoredNumber(const char* text)
{
    // Made once on first use and kept for the life of the process. Reading in the C locale means
    // "120.5" gives 120.5 even where the user's decimal sign is a comma; if the locale can't be
    // made, strtod reads by the current one.
    static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    char* end = nullptr;
    double value = c ? strtod_l(text, &end, c) : strtod(text, &end);
    // Nothing consumed means no number was found. Text after a number is ignored, so "80x" gives
    // 80.
    return end == text ? 0 : value;
}

// The number in the key counts from one: data column 0 is kept under "ColumnWidth1". The key
// buffer must hold LSTR characters.
void ColumnWidthKey(char* key, int dataColumn)
{
    tplsnprintf(key, LSTR, "ColumnWidth%d", dataColumn + 1);
}

} // namespace

// Appends columns for the table entries that have none yet, up to the entry with a null title. The
// index serves both the table and arrColumnIDs, so the table must have at least as many entries as
// there are identifiers already; calling again with the same table adds nothing.
void LCocoaListViewManager::createColumns(const LVColDynamicGlobal* columns, const char* section)
{
    if (!columns || !_listView)
        return;
    float charWidth = pWindow ? pWindow->charWidthPoints : 8;
    // A window managed by LMacWindowManager has the last word on the character width; pWindow's
    // value, or 8, serves only when there is none.
    if (appkit::Window* window = _listView->GetWindow())
        if (auto* manager = dynamic_cast<LMacWindowManager*>(window->Delegate()))
            charWidth = manager->charWidthPoints();
    for (size_t i = arrColumnIDs.size(); columns[i].szTitle; i++) {
        const LVColDynamicGlobal& entry = columns[i];
        char identifier[LSTR];
        // A title "Name" at index 0 becomes "Name_0". The index keeps columns of equal title
        // apart, and adjustColumns relies on the title and underscore coming first.
        tplsnprintf(identifier, LSTR, "%s_%d", entry.szTitle, (int)i);
        if (i == 0)
            nszColumn0ID = identifier;
        auto column = std::make_unique<appkit::TableColumn>(identifier);
        // The header cell needs the column's plain pointer, while ownership later moves to the
        // list view.
        appkit::TableColumn* added = column.get();
        dictAlign[identifier] = AlignmentOf((uint32_t)entry.nAlign);
        auto header = std::make_unique<LCocoaOutlineViewHeaderCell>(entry.szTitle);
        header->SetAlignment(AlignmentOf((uint32_t)entry.nAlign));
        header->setTableColumn(added);
        header->setOutlineView(_listView);
        column->SetHeaderCell(std::move(header));
        // An entry 10 characters wide at 7 points each gets a minimum of 70 points, which is also
        // its width unless a stored one replaces it.
        double minimum = (double)((float)entry.nWidth * charWidth);
        column->SetMinWidth(minimum);
        double width = minimum;
        if (section) {
            // Kept under the data column's number (the check-box column is never one).
            char key[LSTR];
            char value[LSTR];
            ColumnWidthKey(key, (int)i);
            LUserSettingGetString(section, key, "", value);
            if (value[0])
                width = StoredNumber(value);
        }
        column->SetWidth(width);
        column->SetResizingMask(kResizeByUser | (entry.bAutoSize ? kResizeByAutoresizing : 0));
        appkit::SortDescriptor prototype = sortDescriptorForColumn(identifier, true);
        column->SetSortDescriptorPrototype(prototype);
        // Data column 0 sets the initial sort, replacing whatever descriptors were there.
        if (i == 0) {
            arrSortDesc.clear();
            arrSortDesc.push_back(prototype);
        }
        if (_listView->editable())
            column->SetEditable(i == 0);
        _listView->AddTableColumn(std::move(column));
        // Pushed in the same order as the table, so that an identifier's position here is its data
        // column number; the lookups and the width keys depend on this.
        arrColumnIDs.push_back(identifier);
    }
    *sharedColumnIDs = arrColumnIDs;
}

// Goes through the identifier, not the position on screen, so the result stays right after columns
// have been moved. Gives null for a number out of range.
appkit::TableColumn* LCocoaListViewManager::tableColumnOfDataColumn(int column) const
{
    if (!_listView || column < 0 || column >= (int)arrColumnIDs.size())
        return nullptr;
    return _listView->TableColumnWithIdentifier(arrColumnIDs[(size_t)column]);
}

// Works in two passes: the first sets minimums and adds up the fixed columns, the second divides
// what is left. With a frame 500 wide and one fixed column of 80, total is 20 + 80 + 12 = 112; two
// auto-size columns then get (500 - 112) / 2 - 12 = 182 each.
void LCocoaListViewManager::adjustColumns(const LVColDynamicGlobal* columns)
{
    if (!columns || !_listView)
        return;
    // The column of a table entry: the first shown in order whose identifier is its title and
    // an underscore.
    auto columnOf = [this](const char* title) -> appkit::TableColumn* {
        std::string prefix = std::string(title) + "_";
        for (appkit::TableColumn* column : _listView->TableColumns())
            if (column->Identifier().compare(0, prefix.size(), prefix) == 0)
                return column;
        return nullptr;
    };
    double total = kStartingWidth;
    int autoSized = 0;
    for (const LVColDynamicGlobal* entry = columns; entry->szTitle; entry++) {
        appkit::TableColumn* column = columnOf(entry->szTitle);
        if (!column)
            continue;
        // Must come before the widths are compared below, as both passes use the new minimum. An
        // entry of 10 characters gives 10 * 8 - 12 = 68.
        column->SetMinWidth(entry->nWidth * kPointsPerCharacter - kMinimumLess);
        if (entry->bAutoSize)
            autoSized++;
        else
            total += std::max(column->Width(), column->MinWidth()) + kColumnPadding;
    }
    if (autoSized > 0) {
        double share = (_listView->Frame().size.width - total) / autoSized - kColumnPadding;
        for (const LVColDynamicGlobal* entry = columns; entry->szTitle; entry++)
            if (entry->bAutoSize)
                if (appkit::TableColumn* column = columnOf(entry->szTitle))
                    column->SetWidth(std::max(column->MinWidth(), share));
    }
    reloadAndRestoreSelections();
}

void LCocoaListViewManager::saveColumnWidths(const char* section)
{
    if (!section || !_listView)
        return;
    // Each shown data column under its own number: a hidden column or the check-box column moves
    // no other column's width to another key.
    for (appkit::TableColumn* column : _listView->TableColumns()) {
        // A hidden column's stored width is left as it was.
        if (column->IsHidden())
            continue;
        auto found = std::find(arrColumnIDs.begin(), arrColumnIDs.end(), column->Identifier());
        if (found == arrColumnIDs.end())
            continue;
        char key[LSTR];
        char value[LSTR];
        ColumnWidthKey(key, (int)(found - arrColumnIDs.begin()));
        tplsnprintf(value, LSTR, "%.16f", column->Width());
        LUserSettingSetString(section, key, value);
    }
}

void LCocoaListViewManager::loadColumnWidths(const char* section)
{
    if (!section || !_listView)
        return;
    for (appkit::TableColumn* column : _listView->TableColumns()) {
        if (column->IsHidden())
            continue;
        auto found = std::find(arrColumnIDs.begin(), arrColumnIDs.end(), column->Identifier());
        if (found == arrColumnIDs.end())
            continue;
        char key[LSTR];
        char value[LSTR];
        ColumnWidthKey(key, (int)(found - arrColumnIDs.begin()));
        LUserSettingGetString(section, key, "", value);
        // With nothing stored the column goes back to its minimum width, not to the width it has
        // now.
        column->SetWidth(value[0] ? StoredNumber(value) : column->MinWidth());
    }
    reloadAndRestoreSelections();
}

// Both count and columnToStretch are positions on screen, not data column numbers. With 400
// visible and other columns of 100 and 80, 400 - 112 - 92 = 196 is left, and the stretched column
// becomes 184.
void LCocoaListViewManager::resizeColumns(int count, int columnToStretch, int minWidth)
{
    if (!_listView || !_listView->GetWindow())
        return;
    double available = _listView->ClipRect().size.width;
    appkit::TableColumn* stretch = nullptr;
    const std::vector<appkit::TableColumn*>& columns = _listView->TableColumns();
    for (int at = 0; at < count && at < (int)columns.size(); at++) {
        if (at == columnToStretch)
            stretch = columns[(size_t)at];
        else
            available -= columns[(size_t)at]->Width() + kColumnPadding;
    }
    // Reached when columnToStretch is not among the first count columns; no width has been changed
    // yet.
    if (!stretch) {
        LDEBUGPF("Failed to get stretch column");
        return;
    }
    // minWidth is divided by the backing scale to get points: 200 at a scale of 2 is 100. The
    // padding comes off this too, so the least width set is 88.
    double least = minWidth / LMacWindow::GetBackingScaleFactor(_listView);
    stretch->SetWidth(std::max(available, least) - kColumnPadding);
    reloadAndRestoreSelections();
}

// columnOrder lists data column numbers in the order wanted on screen. Places are filled from the
// left, and the current position is asked for anew at each step because earlier moves shift the
// other columns.
void LCocoaListViewManager::rearrangeColumns(int count, const int* columnOrder)
{
    if (!_listView || !_listView->GetWindow())
        return;
    for (int at = 0; columnOrder && at < count && at < (int)arrColumnIDs.size(); at++) {
        int from = displayColumnOf(columnOrder[at]);
        if (from >= 0)
            _listView->MoveColumn(from, at);
    }
    reloadAndRestoreSelections();
}

int LCocoaListViewManager::getColumnWidth(int column)
{
    appkit::TableColumn* found = tableColumnOfDataColumn(column);
    if (!found) {
        LDEBUGPF("Invalid column");
        return 0;
    }
    // The fraction is dropped: 120.7 is returned as 120.
    return (int)found->Width();
}

void LCocoaListViewManager::setColumnWidth(double width, int column)
{
    appkit::TableColumn* found = tableColumnOfDataColumn(column);
    if (!found) {
        LDEBUGPF("Invalid column");
        return;
    }
    found->SetWidth(width);
}

// While hidden, a column is passed over by saveColumnWidths and loadColumnWidths.
void LCocoaListViewManager::showHideColumn(int column, bool hide)
{
    appkit::TableColumn* found = tableColumnOfDataColumn(column);
    if (!found) {
        LDEBUGPF("Invalid column");
        return;
    }
    found->SetHidden(hide);
    reloadAndRestoreSelections();
}

bool LCocoaListViewManager::isColumnHidden(int column)
{
    appkit::TableColumn* found = tableColumnOfDataColumn(column);
    if (!found) {
        LDEBUGPF("Invalid column");
        // An invalid column number is reported as not hidden.
        return false;
    }
    return found->IsHidden();
}

void LCocoaListViewManager::setColumnHeaderTitle(const char* title, int column)
{
    appkit::TableColumn* found = tableColumnOfDataColumn(column);
    if (!found) {
        LDEBUGPF("Invalid column");
        return;
    }
    // Only the title shown changes. The identifier keeps the title from the table, so lookups
    // still find the column.
    found->SetTitle(title ? title : "");
}

void LCocoaListViewManager::showHeader(bool show)
{
    if (_listView)
        _listView->SetHeaderView(show ? _lvHeader : nullptr);
}

// Goes from the view to its position on screen, then by identifier to the data column number,
// since the two numbers differ once columns are moved. Gives -1 when any step fails.
int LCocoaListViewManager::dataColumnForView(appkit::View* view)
{
    if (!view) {
        LDEBUGPF("View not supplied");
        return -1;
    }
    int shown = _listView ? _listView->ColumnForView(view) : -1;
    if (!_listView || !view->IsDescendantOf(_listView) || shown < 0) {
        LDEBUGPF("Passed view not contained in outline view");
        return -1;
    }
    const std::string& identifier = _listView->TableColumns()[(size_t)shown]->Identifier();
    auto found = std::find(arrColumnIDs.begin(), arrColumnIDs.end(), identifier);
    // A column that was not made from the table, such as the check-box column, has no data column
    // number.
    if (found == arrColumnIDs.end()) {
        LDEBUGPF("Column identifier '%s' not found", identifier.c_str());
        return -1;
    }
    return (int)(found - arrColumnIDs.begin());
}
