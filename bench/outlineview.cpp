// A flat list of 100,000 rows of six columns, filled as the recordings browser fills it through
// the window's list operations (a row added, its five other cells set), beside a plain tree view
// over a standard item model of the same texts. Measured: filling and reloading (up to the first
// drawing); reading every row's selection and data with every other row selected; and, with
// every row selected, scrolling from top to bottom a page at a time with each page's repaint
// timed on its own (the slowest is reported as max_ms).
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QCoreApplication>
#include <QWindow>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lcocoawindow.h"
#include "platform/appkit/application.h"
#include "platform/appkit/window.h"

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 6;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
// Enough pages to go from the top to the bottom once (a page is about 34 rows).
constexpr int kPages = 3000;

bool StartApplication()
{
    if (appkit::Application::Exists())
        return true;
    static int argc = 1;
    static char name[] = "bench-outlineview";
    static char* argv[] = {name, nullptr};
    return appkit::Application::Create(argc, argv, true);
}

// Until the widget's window is on the screen (drawing before that draws nothing).
void WaitExposed(QWidget* widget)
{
    for (int pass = 0; pass < 1000; pass++) {
        QWindow* handle = widget->window()->windowHandle();
        if (handle && handle->isExposed())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
}

// The six texts of a row.
std::array<std::string, kColumns> RowTexts(int row)
{
    char name[64];
    char duration[16];
    char date[32];
    char size[16];
    snprintf(name, sizeof name, "Grabación %06d.wav", row);
    snprintf(duration, sizeof duration, "%02d:%02d:%02d", row / 3600 % 24, row / 60 % 60, row % 60);
    snprintf(date, sizeof date, "2026-%02d-%02d %02d:%02d", row % 12 + 1, row % 28 + 1, row % 24, row % 60);
    snprintf(size, sizeof size, "%d.%d MB", row % 900, row % 10);
    return {name, duration, row % 3 ? "WAV" : "MP3", date, size, "/home/usuario/Música/Grabaciones"};
}

// The recordings browser's six columns, all following the list's width.
const LVColDynamicGlobal kColumnTable[] = {
    {"Nombre", 15, 0, true},
    {"Duración", 10, 2, true},
    {"Formato", 8, 2, true},
    {"Fecha de creación", 21, 2, true},
    {"Tamaño (MB)", 12, 2, true},
    {"Ubicación de la grabación", 30, 2, true},
    {nullptr, -1, 4, false},
};
constexpr int kListId = 100;

// A shown window with our list in it, driven by the window's list operations.
struct OurList {
    LWindow window;
    LCocoaListViewImpl* view = nullptr;
    LCocoaListViewManager* manager = nullptr;

    OurList()
    {
        window.CreateCocoaWindow(kWidth, kHeight, appkit::kWindowStyleTitled, false, nullptr);
        LListFlags flags;
        flags.bFlag2 = true;
        flags.bEditable = true;
        window.AddList(kListId, flags);
        window.MoveControlPixels(kListId, 0, 0, kWidth, kHeight);
        window.LVInit(kListId, kColumnTable, nullptr);
        view = LListViewOfControl(LMacWindow::GetControlHandle(window.hwndDlg, kListId));
        manager = view->listManager();
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        for (int pass = 0; pass < 1000 && !(window.wndw->OcclusionState() & appkit::kWindowOcclusionStateVisible); pass++)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
    }
    ~OurList() { window.DestroyCommon(); }
    void Fill()
    {
        for (int row = 0; row < kRows; row++) {
            std::array<std::string, kColumns> texts = RowTexts(row);
            int at = window.LVAddString(kListId, texts[0].c_str(), 0, (uintptr_t)row);
            for (int column = 1; column < kColumns; column++)
                window.LVSetColumnString(kListId, at, column, texts[(size_t)column].c_str());
        }
    }
};

// The same rows in a plain tree view over a standard item model.
struct PlainList {
    QTreeView tree;
    QStandardItemModel model;

    PlainList()
    {
        tree.resize(kWidth, kHeight);
        tree.setUniformRowHeights(true);
        tree.setRootIsDecorated(false);
        tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
        tree.setSelectionBehavior(QAbstractItemView::SelectRows);
        tree.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        tree.show();
        WaitExposed(&tree);
    }
    void Fill()
    {
        model.setColumnCount(kColumns);
        for (int row = 0; row < kRows; row++) {
            std::array<std::string, kColumns> texts = RowTexts(row);
            QList<QStandardItem*> items;
            for (const std::string& text : texts)
                items.append(new QStandardItem(QString::fromStdString(text)));
            items.front()->setData((qulonglong)row, Qt::UserRole);
            model.appendRow(items);
        }
    }
};

void BM_FillAndReload_Ours(benchmark::State& state)
{
    if (!StartApplication()) {
        state.SkipWithError("no window system");
        return;
    }
    OurList list;
    for (auto _ : state) {
        list.Fill();
        // The reload queued by the filling, as the main loop runs it, then the first drawing.
        list.manager->ReloadAndRestoreSelectionsNow(true);
        list.view->Display();
        state.PauseTiming();
        if (list.view->NumberOfRows() != kRows)
            state.SkipWithError("rows missing");
        list.window.LVClear(kListId);
        state.ResumeTiming();
    }
}

void BM_FillAndReload_QStandardItemModel(benchmark::State& state)
{
    if (!StartApplication()) {
        state.SkipWithError("no window system");
        return;
    }
    PlainList list;
    for (auto _ : state) {
        list.Fill();
        list.tree.setModel(&list.model);
        list.tree.viewport()->repaint();
        state.PauseTiming();
        list.tree.setModel(nullptr);
        list.model.clear();
        state.ResumeTiming();
    }
}

// Every row's selection and data read back, every row selected.
void BM_ReadRows_Ours(benchmark::State& state)
{
    if (!StartApplication()) {
        state.SkipWithError("no window system");
        return;
    }
    OurList list;
    list.Fill();
    list.manager->ReloadAndRestoreSelectionsNow(true);
    list.window.LVSelectAll(kListId);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (int row = 0; row < kRows; row++)
            if (list.window.LVGetSel(kListId, row))
                sum += list.window.LVGetItemData(kListId, row);
    }
    benchmark::DoNotOptimize(sum);
}

void BM_ReadRows_QStandardItemModel(benchmark::State& state)
{
    if (!StartApplication()) {
        state.SkipWithError("no window system");
        return;
    }
    PlainList list;
    list.Fill();
    list.tree.setModel(&list.model);
    list.tree.selectAll();
    uint64_t sum = 0;
    for (auto _ : state) {
        QItemSelectionModel* selection = list.tree.selectionModel();
        for (int row = 0; row < kRows; row++)
            if (selection->isRowSelected(row, QModelIndex()))
                sum += list.model.item(row, 0)->data(Qt::UserRole).toULongLong();
    }
    benchmark::DoNotOptimize(sum);
}

// Each iteration: one page further down (from the top again after the bottom), repainted now.
template <class ScrollAndPaint>
void PageByPage(benchmark::State& state, ScrollAndPaint step)
{
    double slowest = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        step();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
    }
    state.counters["max_ms"] = slowest * 1000;
}

void BM_PageRepaint_Ours(benchmark::State& state)
{
    if (!StartApplication()) {
        state.SkipWithError("no window system");
        return;
    }
    OurList list;
    list.Fill();
    list.manager->ReloadAndRestoreSelectionsNow(true);
    list.window.LVSelectAll(kListId);
    list.view->Display();
    PageByPage(state, [&] {
        appkit::Rect visible = list.view->VisibleRect();
        double next = visible.MaxY();
        if (next >= list.view->NumberOfRows() * list.view->RowHeight())
            next = 0;
        list.view->ScrollPoint(appkit::Point{0, next});
        list.view->Display();
    });
}

void BM_PageRepaint_QStandardItemModel(benchmark::State& state)
{
    if (!StartApplication()) {
        state.SkipWithError("no window system");
        return;
    }
    PlainList list;
    list.Fill();
    list.tree.setModel(&list.model);
    list.tree.selectAll();
    list.tree.viewport()->repaint();
    PageByPage(state, [&] {
        QScrollBar* bar = list.tree.verticalScrollBar();
        int next = bar->value() + list.tree.viewport()->height();
        if (bar->value() >= bar->maximum())
            next = 0;
        bar->setValue(next);
        list.tree.viewport()->repaint();
    });
}

} // namespace

BENCHMARK(BM_FillAndReload_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FillAndReload_QStandardItemModel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadRows_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadRows_QStandardItemModel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PageRepaint_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPages);
BENCHMARK(BM_PageRepaint_QStandardItemModel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPages);
BENCHMARK_MAIN();
