// A flat list of 100,000 rows of six columns, as the recordings browser fills it, in our outline
// view (rows from the manager's tree, cells from its views) beside a plain tree view over a
// standard item model of the same texts. Measured: filling and reloading (up to the first
// drawing), and, with every row selected, scrolling from top to bottom a page at a time with
// each page's repaint timed on its own (the slowest is reported as max_ms).
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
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

#include "kitbase/mac/lcocoaoutlineviewimpl.h"
#include "kitbase/mac/lcocoaoutlineviewmanager.h"
#include "kitbase/mac/lcocoaoutlineviewmodel.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "platform/appkit/application.h"
#include "platform/appkit/tablecolumn.h"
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

const char* const kColumnIds[kColumns] = {"name", "duration", "format", "date", "size", "place"};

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

// A row of six cells, its own delegate.
class BenchRow : public LCocoaOutlineViewRowModel, public LCocoaOutlineViewRowDelegate {
public:
    BenchRow() { delegate = this; }
    static int Column(const std::string& id)
    {
        for (int at = 0; at < kColumns; at++)
            if (id == kColumnIds[at])
                return at;
        return -1;
    }
    LCocoaOutlineViewItemModel* itemForColumn(const std::string& column) override
    {
        int at = Column(column);
        return at < 0 ? nullptr : &items[(size_t)at];
    }
    void setText(const char* text, const std::string& column) override
    {
        if (LCocoaOutlineViewItemModel* item = itemForColumn(column))
            item->setText(text);
    }
    const std::string* textForColumn(const std::string& column) override
    {
        LCocoaOutlineViewItemModel* item = itemForColumn(column);
        return item ? item->text() : nullptr;
    }
    void setImage(appkit::Image* image, const std::string& column) override
    {
        if (LCocoaOutlineViewItemModel* item = itemForColumn(column))
            item->setImage(image);
    }
    appkit::Image* imageForColumn(const std::string& column) override
    {
        LCocoaOutlineViewItemModel* item = itemForColumn(column);
        return item ? item->image() : nullptr;
    }
    void setData(uint64_t data, const std::string& column) override
    {
        if (LCocoaOutlineViewItemModel* item = itemForColumn(column))
            item->data = data;
    }
    uint64_t dataForColumn(const std::string& column) override
    {
        LCocoaOutlineViewItemModel* item = itemForColumn(column);
        return item ? item->data : 0;
    }

private:
    std::array<LCocoaOutlineViewItemModel, kColumns> items;
};

class BenchManager : public LCocoaOutlineViewManager {
public:
    BenchManager(LCocoaOutlineViewImpl* view, LWindow* window) : LCocoaOutlineViewManager(view, window)
    {
        view->SetDataSource(this);
        view->SetDelegate(this);
        nszColumn0ID = kColumnIds[0];
        for (const char* id : kColumnIds)
            arrColumnIDs.push_back(id);
    }

protected:
    ~BenchManager() override = default;
};

// A shown window with our list in it.
struct OurList {
    LWindow window;
    LCocoaOutlineViewImpl* view = nullptr;
    BenchManager* manager = nullptr;

    OurList()
    {
        window.CreateCocoaWindow(kWidth, kHeight, appkit::kWindowStyleTitled, false, nullptr);
        appkit::Rect placeholder = appkit::MakeRect(0, -300, 500, 30);
        auto* scroll = new LCustomCocoaScrollView(placeholder, 100);
        view = new LCocoaOutlineViewImpl(placeholder, &window);
        view->setID(100);
        view->setScrollView(scroll);
        view->SetAllowsMultipleSelection(true);
        scroll->setSubView(view);
        scroll->SetDocumentFollowsSize(true);
        window.hwndDlg->AddSubview(scroll);
        scroll->Release();
        manager = new BenchManager(view, &window);
        for (const char* id : kColumnIds) {
            auto column = std::make_unique<appkit::TableColumn>(id);
            column->SetHeaderCell(std::make_unique<LCocoaOutlineViewHeaderCell>(id));
            column->SetWidth(130);
            view->AddTableColumn(std::move(column));
        }
        window.MoveControlPixels(scroll, 0, 0, kWidth, kHeight);
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        for (int pass = 0; pass < 1000 && !(window.wndw->OcclusionState() & appkit::kWindowOcclusionStateVisible); pass++)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
    }
    ~OurList()
    {
        manager->setAsyncValid(false);
        manager->Release();
        window.DestroyCommon();
    }
    void Fill()
    {
        for (int row = 0; row < kRows; row++) {
            auto* model = new BenchRow();
            std::array<std::string, kColumns> texts = RowTexts(row);
            for (int column = 0; column < kColumns; column++)
                model->setText(texts[(size_t)column].c_str(), kColumnIds[column]);
            manager->assignRow(model, "", -1);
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
        list.manager->reloadAndRestoreSelections();
        list.view->Display();
        state.PauseTiming();
        if (list.view->NumberOfRows() != kRows)
            state.SkipWithError("rows missing");
        list.manager->deleteAllRows();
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
    list.manager->reloadAndRestoreSelections();
    list.view->SelectAll();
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
BENCHMARK(BM_PageRepaint_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPages);
BENCHMARK(BM_PageRepaint_QStandardItemModel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPages);
BENCHMARK_MAIN();
