#pragma once
// Layout tables: the controls of a dialog arranged in rows and columns, HTML-table style. A
// dialog builds the tree once after creating its controls (rows of cells; a cell is a control, a
// fixed or elastic gap, or a nested table), sizes its window and calls Layout with the client
// rectangle; the table moves every control into place. Sizes are window pixels. Misuse is
// traced, never fatal: building goes on with a harmless substitute. Main thread only.
//
// The classes are templates over the window type, which gives MoveControlPixels, ShowControl,
// IsControlComboBox, IsControlPullDownList, its character unit in pixels (charWidthPixels,
// charHeightPixels), its handle hwndDlg and the static GetControlHandle and _IsControlVisible.
// LWindow is the one the library uses (the names at the end).

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/llist.h"

// What every cell of a table is measured and placed by.
struct LGUILayoutAttributes {
    // Natural size in pixels.
    int32_t width = 0;
    int32_t height = 0;
    // Shares of extra width and height; 0: fixed.
    int32_t horzElastic = 0;
    int32_t vertElastic = 0;
    // For a fixed cell narrower (lower) than its area: 0 left (top), 1 centre, 2 right (bottom).
    int32_t horzAlign = 0;
    int32_t vertAlign = 0;
    // Columns and rows the cell covers.
    int32_t colSpan = 1;
    int32_t rowSpan = 1;
};

// v in single precision, rounded half up to a whole pixel.
inline int LGUILayoutRound(float v)
{
    return (int)(v + 0.5f);
}

template <class W>
class LGUILayoutCellTemplate : public LListable {
public:
    typedef LGUILayoutCellTemplate<W> Cell;

    LGUILayoutAttributes attributes;
    // The cell takes part in measuring and placing.
    bool bLayout = true;

    LGUILayoutCellTemplate() = default;
    explicit LGUILayoutCellTemplate(const LGUILayoutAttributes& a) : attributes(a) {}
    LGUILayoutCellTemplate(const LGUILayoutCellTemplate&) = default;
    virtual ~LGUILayoutCellTemplate() = default;

    virtual void Measure() {}
    virtual void Layout(W& window, int x, int y, int w, int h) = 0;
    virtual void SetVisible(W& window, bool show)
    {
        (void)window;
        (void)show;
    }
    virtual bool IsVisible(W& window)
    {
        (void)window;
        return false;
    }
    virtual int GetCurrentWidthPixels()
    {
        LDebug::Log("Not yet implemented in the class you are using", true);
        return 0;
    }
    virtual int GetCurrentHeightPixels()
    {
        LDebug::Log("Not yet implemented in the class you are using", true);
        return 0;
    }
    virtual Cell* ChildCellGetById(int id)
    {
        (void)id;
        return nullptr;
    }
    virtual int IdGet() const { return -1; }
    virtual void ChildCellsGetById(int id, LVector<Cell*>& cells)
    {
        (void)id;
        (void)cells;
    }
    virtual void GetAllControlIDs(LVector<int>& ids) { (void)ids; }
    // A deep copy, unmeasured.
    virtual Cell* Duplicate() const = 0;
    // Writes the tree below the cell to the trace, two blanks per level.
    virtual void TraceLayoutTree(int indent) const
    {
        TraceLine("%*sCell size %dx%d elastic %dx%d", indent * 2, "", attributes.width, attributes.height,
                  attributes.horzElastic, attributes.vertElastic);
    }

protected:
    [[gnu::format(printf, 1, 2)]] static void TraceLine(const char* format, ...)
    {
        char line[512];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        LDebug::Log(line, false);
    }

    template <class V>
    static void Append(LVector<V>& vector, V value)
    {
        vector.SetSize(vector.Size + 1);
        vector[vector.Size - 1] = value;
    }
};

// A control of the window, moved to the rectangle it is given.
template <class W>
class LGUILayoutControlTemplate : public LGUILayoutCellTemplate<W> {
public:
    typedef LGUILayoutCellTemplate<W> Cell;

    int id = 0;

    LGUILayoutControlTemplate(int cid, const LGUILayoutAttributes& a) : Cell(a), id(cid) {}

    void Layout(W& window, int x, int y, int w, int h) override { window.MoveControlPixels(id, x, y, w, h); }
    void SetVisible(W& window, bool show) override { window.ShowControl(id, show); }
    bool IsVisible(W& window) override { return W::_IsControlVisible(W::GetControlHandle(window.hwndDlg, id)); }
    int IdGet() const override { return id; }
    Cell* ChildCellGetById(int cid) override { return cid == id ? this : nullptr; }
    void ChildCellsGetById(int cid, LVector<Cell*>& cells) override
    {
        if (cid == id)
            Cell::Append(cells, (Cell*)this);
    }
    void GetAllControlIDs(LVector<int>& ids) override { Cell::Append(ids, id); }
    Cell* Duplicate() const override { return new LGUILayoutControlTemplate(*this); }
    void TraceLayoutTree(int indent) const override
    {
        Cell::TraceLine("%*sControl size %dx%d elastic %dx%d (%d)", indent * 2, "", this->attributes.width,
                        this->attributes.height, this->attributes.horzElastic, this->attributes.vertElastic, id);
    }
};

// A gap: measured and placed like any cell, it moves nothing.
template <class W>
class LGUILayoutSpacerTemplate : public LGUILayoutCellTemplate<W> {
public:
    typedef LGUILayoutCellTemplate<W> Cell;

    explicit LGUILayoutSpacerTemplate(const LGUILayoutAttributes& a) : Cell(a) {}

    void Layout(W& window, int x, int y, int w, int h) override
    {
        (void)window;
        (void)x;
        (void)y;
        (void)w;
        (void)h;
    }
    Cell* Duplicate() const override { return new LGUILayoutSpacerTemplate(*this); }
};

// One row of a table; it owns its cells.
template <class W>
class LGUILayoutHorizontalTemplate : public LListable {
public:
    typedef LGUILayoutCellTemplate<W> Cell;

    LList<Cell> cells;
    W* pWindow = nullptr;

    explicit LGUILayoutHorizontalTemplate(W* window) : pWindow(window) {}
    virtual ~LGUILayoutHorizontalTemplate() = default;
    LGUILayoutHorizontalTemplate(const LGUILayoutHorizontalTemplate&) = delete;
    LGUILayoutHorizontalTemplate& operator=(const LGUILayoutHorizontalTemplate&) = delete;

    virtual void SetVisible(bool show)
    {
        for (Cell* cell = cells.pHead; cell; cell = (Cell*)cell->pNext)
            if (pWindow)
                cell->SetVisible(*pWindow, show);
    }
    virtual bool IsVisible()
    {
        for (Cell* cell = cells.pHead; cell; cell = (Cell*)cell->pNext)
            if (pWindow && cell->IsVisible(*pWindow))
                return true;
        return false;
    }
    virtual void Measure()
    {
        for (Cell* cell = cells.pHead; cell; cell = (Cell*)cell->pNext)
            if (cell->bLayout)
                cell->Measure();
    }
    virtual LGUILayoutHorizontalTemplate* Duplicate() const
    {
        LGUILayoutHorizontalTemplate* row = new LGUILayoutHorizontalTemplate(pWindow);
        for (const Cell* cell = cells.pHead; cell; cell = (const Cell*)cell->pNext)
            row->cells.AddBottom(cell->Duplicate());
        return row;
    }
    virtual void TraceLayoutTree(int indent) const
    {
        char line[256];
        snprintf(line, sizeof(line), "%*sRow", indent * 2, "");
        LDebug::Log(line, false);
        for (const Cell* cell = cells.pHead; cell; cell = (const Cell*)cell->pNext)
            cell->TraceLayoutTree(indent + 1);
    }

    Cell& AddCell(Cell* cell)
    {
        cells.AddBottom(cell);
        return *cell;
    }
    // A pull-down list or a combo box measures differently: it has calls of its own.
    Cell& AddControl(int id, const LGUILayoutAttributes& a)
    {
        bool bIsComboBox = pWindow && (pWindow->IsControlComboBox(id) || pWindow->IsControlPullDownList(id));
        if (bIsComboBox)
            LDebug::LogAssert("!bIsComboBox", "LGUILayoutHorizontal::AddControl use AddPDL for ComboBox", __FILE__,
                              __LINE__);
        return AddCell(new LGUILayoutControlTemplate<W>(id, a));
    }
};

// A table: rows of cells, itself a cell so that tables nest. After Measure its attributes hold
// its natural size and elasticity (the sums over its columns and rows).
template <class W>
class LGUILayoutTableTemplate : public LGUILayoutCellTemplate<W> {
public:
    typedef LGUILayoutCellTemplate<W> Cell;
    typedef LGUILayoutHorizontalTemplate<W> Row;
    typedef LGUILayoutTableTemplate<W> Table;

    // The row being built (none outside StartRow and EndRow).
    Row* pRow = nullptr;
    bool bMeasured = false;
    W* pWindow = nullptr;
    int32_t nRows = 0;
    int32_t nColumns = 0;
    // One more entry than columns or rows: natural positions, cumulative elasticity, stretched
    // positions.
    LArray<int> colPos;
    LArray<int> colElastic;
    LArray<int> colStretched;
    LArray<int> rowPos;
    LArray<int> rowElastic;
    LArray<int> rowStretched;
    LList<Row> rows;
    // The size the latest Layout handed to a cell.
    int32_t iCurrentWidth = 0;
    int32_t iCurrentHeight = 0;

    LGUILayoutTableTemplate() = default;
    explicit LGUILayoutTableTemplate(const LGUILayoutAttributes& a) : Cell(a) {}
    ~LGUILayoutTableTemplate() override { delete pRow; }
    LGUILayoutTableTemplate(const LGUILayoutTableTemplate&) = delete;
    LGUILayoutTableTemplate& operator=(const LGUILayoutTableTemplate&) = delete;

    // ---- Building

    virtual void StartTable(W& window)
    {
        pWindow = &window;
        rows.Clear();
        nRows = 0;
        nColumns = 0;
        if (pRow)
            LDebug::Log("LGUILayoutTable::StartTable called while actually adding a table. Check you have not called it "
                        "twice or forgotten to call EndTable.",
                        true);
        bMeasured = false;
    }
    virtual void EndTable(W& window)
    {
        (void)window;
        if (pRow)
            EndRow();
    }
    virtual void StartRow()
    {
        if (pRow)
            EndRow();
        pRow = new Row(pWindow);
    }
    virtual void EndRow()
    {
        if (!pRow) {
            LDebug::Log("LGUILayoutTable::EndRow called without a StartRow", true);
            return;
        }
        rows.AddBottom(pRow);
        pRow = nullptr;
    }
    virtual Cell& AddCell(Cell* cell)
    {
        if (!pRow)
            StartRow();
        if (!cell) {
            LDebug::Log("Cell pointer is null", true);
            cell = new LGUILayoutSpacerTemplate<W>(LGUILayoutAttributes{});
        }
        return pRow->AddCell(cell);
    }
    // A control in the row being built (one is started when none is).
    Cell& AddControl(int id, const LGUILayoutAttributes& a)
    {
        if (!pRow)
            StartRow();
        return pRow->AddControl(id, a);
    }
    Cell& AddSpacer(const LGUILayoutAttributes& a) { return AddCell(new LGUILayoutSpacerTemplate<W>(a)); }

    // A row of its own holding the standard vertical gap, elastic across.
    Cell& AddVSpaceRowStandard()
    {
        int height = 0;
        if (pWindow)
            height = LGUILayoutRound(0.59f * pWindow->charHeightPixels);
        else
            LDebug::Log("pWindow == nullptr", true);
        StartRow();
        Cell& cell = AddSpacer({0, height, 100, 0, 0, 0, 1, 1});
        EndRow();
        return cell;
    }
    // The standard gap between two controls of a row.
    Cell& AddHSpaceStandard()
    {
        LASSERTTEXT(pWindow != nullptr, "pWindow != nullptr");
        int width = pWindow ? LGUILayoutRound(1.25f * pWindow->charWidthPixels) : 0;
        return AddSpacer({width, 0, 0, 0, 0, 0, 1, 1});
    }

    // Adds to the row being built an elastic table with the margins around an inner table, and
    // returns the inner one, not started yet.
    Table& AddSubTableWithMargin(int left, int top, int right, int bottom)
    {
        Table* wrapper = nullptr;
        return AddSubTableWithMarginTo(left, top, right, bottom, wrapper);
    }
    // Builds this table as the margins around an inner table, which is started and returned for
    // the dialog's content.
    Table& ApplyMargins(W& window, int left, int top, int right, int bottom)
    {
        StartTable(window);
        Table& inner = BuildMargins(*this, left, top, right, bottom);
        EndTable(window);
        inner.StartTable(window);
        return inner;
    }
    // The standard button row below what the table holds: Help at the left, then, pushed to the
    // right, Cancel and OK, spanning every column.
    void AddOkCancelHelp(bool ok, bool cancel, bool help)
    {
        LTRACEPF("ok %d cancel %d help %d", ok, cancel, help);
        if (!pWindow) {
            LDebug::Log("Parent table has not been started", true);
            return;
        }
        W& window = *pWindow;
        StartRow();
        int bw = LGUILayoutRound(12.0f * window.charWidthPixels);
        int bh = LGUILayoutRound(1.23f * window.charHeightPixels);
        int mx = LGUILayoutRound(2.0f * window.charWidthPixels);
        int my = LGUILayoutRound(0.94f * window.charHeightPixels);
        Table* wrapper = nullptr;
        Table& inner = AddSubTableWithMarginTo(mx, my, mx, my, wrapper);
        if (wrapper) {
            int widest = 1;
            for (Row* row = rows.pHead; row; row = (Row*)row->pNext) {
                int n = 0;
                for (Cell* cell = row->cells.pHead; cell; cell = (Cell*)cell->pNext)
                    n++;
                if (n > widest)
                    widest = n;
            }
            wrapper->attributes.colSpan = widest;
        }
        inner.StartTable(window);
        inner.StartRow();
        if (help)
            inner.AddControl(kIdHelp, {bh, bh, 0, 0, 1, 1, 1, 1});
        inner.AddSpacer({0, 0, 100, 0, 0, 0, 1, 1});
        if (cancel) {
            inner.AddControl(kIdCancel, {bw, bh, 0, 0, 1, 1, 1, 1});
            if (ok)
                inner.AddHSpaceStandard();
        }
        if (ok)
            inner.AddControl(kIdOk, {bw, bh, 0, 0, 1, 1, 1, 1});
        inner.EndRow();
        inner.EndTable(window);
        EndRow();
    }

    // ---- Queries

    Cell* ChildCellGetById(int id) override
    {
        for (Row* row = rows.pHead; row; row = (Row*)row->pNext)
            for (Cell* cell = row->cells.pHead; cell; cell = (Cell*)cell->pNext) {
                if (cell->IdGet() == id)
                    return cell;
                if (Cell* found = cell->ChildCellGetById(id))
                    return found;
            }
        return nullptr;
    }
    void ChildCellsGetById(int id, LVector<Cell*>& cells) override
    {
        for (Row* row = rows.pHead; row; row = (Row*)row->pNext)
            for (Cell* cell = row->cells.pHead; cell; cell = (Cell*)cell->pNext)
                cell->ChildCellsGetById(id, cells);
    }
    void GetAllControlIDs(LVector<int>& ids) override
    {
        for (Row* row = rows.pHead; row; row = (Row*)row->pNext)
            for (Cell* cell = row->cells.pHead; cell; cell = (Cell*)cell->pNext)
                cell->GetAllControlIDs(ids);
    }
    void SetVisible(W& window, bool show) override
    {
        for (Row* row = rows.pHead; row; row = (Row*)row->pNext)
            for (Cell* cell = row->cells.pHead; cell; cell = (Cell*)cell->pNext)
                cell->SetVisible(window, show);
    }
    bool IsVisible(W& window) override
    {
        for (Row* row = rows.pHead; row; row = (Row*)row->pNext)
            for (Cell* cell = row->cells.pHead; cell; cell = (Cell*)cell->pNext)
                if (cell->IsVisible(window))
                    return true;
        return false;
    }
    int GetCurrentWidthPixels() override { return iCurrentWidth; }
    int GetCurrentHeightPixels() override { return iCurrentHeight; }
    Cell* Duplicate() const override
    {
        Table* copy = new Table(this->attributes);
        copy->bLayout = this->bLayout;
        copy->pWindow = pWindow;
        for (const Row* row = rows.pHead; row; row = (const Row*)row->pNext)
            copy->rows.AddBottom(row->Duplicate());
        return copy;
    }
    void TraceLayoutTree(int indent) const override
    {
        Cell::TraceLine("%*sTable size %dx%d elastic %dx%d", indent * 2, "", this->attributes.width,
                        this->attributes.height, this->attributes.horzElastic, this->attributes.vertElastic);
        for (const Row* row = rows.pHead; row; row = (const Row*)row->pNext)
            row->TraceLayoutTree(indent + 1);
    }

    // ---- Placing

    void Measure() override
    {
        if (pRow)
            EndRow();
        for (Row* row = rows.pHead; row; row = (Row*)row->pNext)
            row->Measure();

        nRows = 0;
        nColumns = 0;
        int i = 0;
        for (Row* row = rows.pHead; row; row = (Row*)row->pNext, i++) {
            int columns = 0;
            int rowSpan = 0;
            for (Cell* cell = row->cells.pHead; cell; cell = (Cell*)cell->pNext) {
                columns += cell->attributes.colSpan;
                if (cell->attributes.rowSpan > rowSpan)
                    rowSpan = cell->attributes.rowSpan;
            }
            if (columns > nColumns)
                nColumns = columns;
            if (row->cells.pHead) {
                if (i + rowSpan > nRows)
                    nRows = i + rowSpan;
            } else {
                nRows++;
            }
        }

        // The elasticity of a column (row) is the least of the cells that start in it; none
        // counts 0.
        LArray<int> colShare(nColumns + 1);
        LArray<bool> colHasShare(nColumns + 1);
        LArray<int> rowShare(nRows + 1);
        LArray<bool> rowHasShare(nRows + 1);
        i = 0;
        for (Row* row = rows.pHead; row; row = (Row*)row->pNext, i++) {
            int s = 0;
            for (Cell* cell = row->cells.pHead; cell; s += cell->attributes.colSpan, cell = (Cell*)cell->pNext) {
                if (!cell->bLayout)
                    continue;
                if (i < nRows)
                    Least(rowShare[i], rowHasShare[i], cell->attributes.vertElastic);
                if (s >= 0 && s < nColumns)
                    Least(colShare[s], colHasShare[s], cell->attributes.horzElastic);
            }
        }
        int horz = 0;
        int vert = 0;
        for (int k = 0; k < nColumns; k++)
            horz += colHasShare[k] ? colShare[k] : 0;
        for (int k = 0; k < nRows; k++)
            vert += rowHasShare[k] ? rowShare[k] : 0;
        this->attributes.horzElastic = horz;
        this->attributes.vertElastic = vert;

        colPos.SetArraySize(nColumns + 1);
        colElastic.SetArraySize(nColumns + 1);
        colStretched.SetArraySize(nColumns + 1);
        rowPos.SetArraySize(nRows + 1);
        rowElastic.SetArraySize(nRows + 1);
        rowStretched.SetArraySize(nRows + 1);

        // Single cells set the grid first; a spanning cell then widens the last column (row) it
        // covers, and everything after it, by what it still lacks.
        for (int pass = 0; pass < 2; pass++) {
            i = 0;
            for (Row* row = rows.pHead; row; row = (Row*)row->pNext, i++) {
                int s = 0;
                for (Cell* cell = row->cells.pHead; cell; s += cell->attributes.colSpan, cell = (Cell*)cell->pNext) {
                    if (!cell->bLayout)
                        continue;
                    const LGUILayoutAttributes& a = cell->attributes;
                    if (pass == 1 || a.colSpan == 1)
                        Widen(colPos, nColumns, s, s + a.colSpan, a.width);
                    if (pass == 1 || a.rowSpan == 1)
                        Widen(rowPos, nRows, i, i + a.rowSpan, a.height);
                }
            }
        }

        for (int k = 0; k < nColumns; k++)
            colElastic[k + 1] = colElastic[k] + (colHasShare[k] ? colShare[k] : 0);
        for (int k = 0; k < nRows; k++)
            rowElastic[k + 1] = rowElastic[k] + (rowHasShare[k] ? rowShare[k] : 0);

        this->attributes.width = colPos[nColumns];
        this->attributes.height = rowPos[nRows];
        bMeasured = true;
    }

    void Layout(W& window, int x, int y, int w, int h) override
    {
        if (!bMeasured)
            Measure();
        // A table never shrinks below its natural size; extra room goes by elasticity, the
        // division truncating.
        const LArray<int>& P = Stretch(colPos, colElastic, colStretched, nColumns, w, this->attributes.width,
                                       this->attributes.horzElastic);
        const LArray<int>& Q = Stretch(rowPos, rowElastic, rowStretched, nRows, h, this->attributes.height,
                                       this->attributes.vertElastic);
        int i = 0;
        for (Row* row = rows.pHead; row; row = (Row*)row->pNext, i++) {
            int s = 0;
            for (Cell* cell = row->cells.pHead; cell; s += cell->attributes.colSpan, cell = (Cell*)cell->pNext) {
                if (!cell->bLayout)
                    continue;
                const LGUILayoutAttributes& a = cell->attributes;
                int s2 = s + a.colSpan;
                int i2 = i + a.rowSpan;
                if (s < 0 || s2 < 0 || s > nColumns || s2 > nColumns || i2 < 0 || i > nRows || i2 > nRows)
                    continue;
                int cx, cw, cy, ch;
                Place(P[s], P[s2], a.horzElastic, a.width, a.horzAlign, x, cx, cw);
                Place(Q[i], Q[i2], a.vertElastic, a.height, a.vertAlign, y, cy, ch);
                iCurrentWidth = cw;
                iCurrentHeight = ch;
                cell->Layout(window, cx, cy, cw, ch);
            }
        }
    }

private:
    static constexpr int kIdOk = 0x6F6B2020;     // 'ok  '
    static constexpr int kIdCancel = 0x6E6F7421; // 'not!'
    static constexpr int kIdHelp = 0x61686C70;   // 'ahlp'

    static void Least(int& share, bool& has, int value)
    {
        if (!has || value < share)
            share = value;
        has = true;
    }

    static void Widen(LArray<int>& pos, int count, int start, int end, int size)
    {
        if (start < 0 || start > count || end < 0 || end > count)
            return;
        int need = pos[start] + size - pos[end];
        if (need > 0)
            for (int k = end; k <= count; k++)
                pos[k] += need;
    }

    static const LArray<int>& Stretch(const LArray<int>& pos, const LArray<int>& cumulative, LArray<int>& stretched,
                                      int count, int room, int natural, int elastic)
    {
        if (room <= natural || elastic < 1)
            return pos;
        for (int k = 0; k <= count; k++)
            stretched[k] = pos[k] + (int)((int64_t)(room - natural) * cumulative[k] / elastic);
        return stretched;
    }

    static void Place(int start, int end, int elastic, int size, int align, int origin, int& at, int& length)
    {
        int area = end - start;
        if (elastic != 0) {
            at = origin + start;
            length = area;
            return;
        }
        length = size;
        if (size != area && align == 2)
            at = origin + end - size;
        else if (size != area && align == 1)
            at = origin + start + ((area - size) >> 1);
        else
            at = origin + start;
    }

    // The margins as three rows of the table: the top gap; the left gap, the inner table and the
    // right gap; the bottom gap. The inner table is returned.
    static Table& BuildMargins(Table& table, int left, int top, int right, int bottom)
    {
        table.StartRow();
        table.AddSpacer({0, top, 100, 0, 0, 0, 1, 1});
        table.StartRow();
        table.AddSpacer({left, 0, 0, 100, 0, 0, 1, 1});
        Table* inner = new Table({0, 0, 100, 100, 1, 1, 1, 1});
        table.AddCell(inner);
        table.AddSpacer({right, 0, 0, 100, 0, 0, 1, 1});
        table.StartRow();
        table.AddSpacer({0, bottom, 100, 0, 0, 0, 1, 1});
        table.EndRow();
        return *inner;
    }

    Table& AddSubTableWithMarginTo(int left, int top, int right, int bottom, Table*& wrapper)
    {
        if (!pWindow) {
            LDebug::Log("Parent table has not been started", true);
            Table* plain = new Table();
            AddCell(plain);
            wrapper = nullptr;
            return *plain;
        }
        wrapper = new Table({0, 0, 100, 100, 1, 1, 1, 1});
        wrapper->StartTable(*pWindow);
        Table& inner = BuildMargins(*wrapper, left, top, right, bottom);
        wrapper->EndTable(*pWindow);
        AddCell(wrapper);
        return inner;
    }
};

class LWindow;
typedef LGUILayoutCellTemplate<LWindow> LGUILayoutCell;
typedef LGUILayoutControlTemplate<LWindow> LGUILayoutControl;
typedef LGUILayoutSpacerTemplate<LWindow> LGUILayoutSpacer;
typedef LGUILayoutHorizontalTemplate<LWindow> LGUILayoutHorizontal;
typedef LGUILayoutTableTemplate<LWindow> LGUILayoutTable;
