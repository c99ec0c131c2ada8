// The recordings browser's list once it holds 100,000 recordings (the most a folder is listed
// with): the browser's own window (its sorter, selection and status bar in place), its list filled
// the way a scan fills it (a row added with the file's size as its data, the five other cells
// set), beside a plain tree view over a standard item model of the same texts. Measured, each on
// the filled list: scrolling a page at a time with each page's repaint timed on its own (the
// slowest as max_ms), moving the current row one down with its repaint, by the program (as the
// players' next-recording message does) and by the Down arrow (the browser updates its controls
// for the new row), and a sort by the name column as a click on its header asks (every
// sort starts from the same order: the rows are first sorted by the size column, not timed). The
// filling itself is measured too. A frame at 60 Hz lasts 16.7 ms.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <QWindow>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "findplay.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lusersettings.h"
#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/window.h"

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 6;
constexpr int kWidth = 1136;
constexpr int kHeight = 750;
// Enough pages to go from the top to the bottom once and more.
constexpr int kPages = 3000;
constexpr int kRowSteps = 2000;
constexpr int kNameColumn = 0;
constexpr int kSizeColumn = 4;

bool StartApplication()
{
    if (appkit::Application::Exists())
        return true;
    static int argc = 1;
    static char name[] = "bench-findplaylist";
    static char* argv[] = {name, nullptr};
    return appkit::Application::Create(argc, argv, true);
}

// The rows of a folder of recordings, the same on every run: the six texts and the size.
struct Row {
    std::array<std::string, kColumns> texts;
    uint64_t bytes = 0;
};

const std::vector<Row>& TheRows()
{
    static const std::vector<Row> rows = [] {
        std::vector<Row> out;
        out.reserve(kRows);
        std::mt19937 random(82);
        static const char* const prefixes[] = {"Grabación", "grabación", "Entrevista", "Radio", "Sesión"};
        for (int n = 0; n < kRows; n++) {
            Row row;
            const unsigned day = random() % 3650;
            char name[96];
            snprintf(name, sizeof name, "%s %04u-%02u-%02u %06u", prefixes[random() % 5], 2016 + day / 365,
                     day % 365 / 31 + 1, day % 31 + 1, (unsigned)(random() % 240000));
            const bool wav = random() % 2 == 0;
            const int64_t milliseconds = (int64_t)(random() % (3 * 3600)) * 1000;
            row.bytes = wav ? (uint64_t)milliseconds * 176400 / 1000 : (uint64_t)milliseconds * 16;
            char duration[LSTR];
            FAPData::FormatDuration(milliseconds, duration);
            char size[LSTR];
            FAPData::FormatSize(row.bytes, size);
            char date[64];
            snprintf(date, sizeof date, "%02u/%02u/%04u %02u:%02u", day % 31 + 1, day % 365 / 31 + 1, 2016 + day / 365,
                     (unsigned)(random() % 24), (unsigned)(random() % 60));
            const std::string extension = wav ? ".wav" : ".mp3";
            row.texts = {name, duration, extension, date, size,
                         std::string("/home/usuario/Música/Kelvaro/") + name + extension};
            out.push_back(std::move(row));
        }
        return out;
    }();
    return rows;
}

// Until the window is on the screen (drawing before that draws nothing).
void WaitVisible(appkit::Window* window)
{
    for (int pass = 0; pass < 1000 && !(window->OcclusionState() & appkit::kWindowOcclusionStateVisible); pass++)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
}

// The browser shown over an empty folder, then filled.
struct Browser {
    std::string folder;
    KelvaroFindPlayDlg window;
    LCocoaListViewImpl* view = nullptr;
    LCocoaListViewManager* manager = nullptr;

    Browser()
    {
        char pattern[] = "/tmp/bench-findplaylist.XXXXXX";
        if (mkdtemp(pattern))
            folder = pattern;
        LUserSettingSetString("FindPlay", "UseRecordFolder", "0");
        LUserSettingSetString("FindPlay", "DefaultRecordFolder", folder.c_str());
        window.CreateCocoaWindow(kWidth, kHeight, appkit::kWindowStyleTitled | appkit::kWindowStyleResizable, false,
                                 nullptr);
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        view = LListViewOfControl(LMacWindow::GetControlHandle(window.hwndDlg, kFindPlayList));
        manager = view ? view->listManager() : nullptr;
        WaitVisible(window.wndw);
    }
    ~Browser()
    {
        window.DestroyCommon();
        if (!folder.empty())
            rmdir(folder.c_str());
    }
    bool Ok() const { return !folder.empty() && view && manager; }
    // As a scan fills it, then the reload the main loop runs and the first drawing.
    void Fill()
    {
        for (const Row& row : TheRows()) {
            const int at = window.LVAddString(kFindPlayList, row.texts[0].c_str(), 0, (uintptr_t)row.bytes);
            for (int column = 1; column < kColumns; column++)
                window.LVSetColumnString(kFindPlayList, at, column, row.texts[(size_t)column].c_str());
        }
        manager->ReloadAndRestoreSelectionsNow(true);
        window.LVSetCurSel(kFindPlayList, 0);
        view->Display();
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
        tree.setSortingEnabled(false);
        tree.show();
        for (int pass = 0; pass < 1000; pass++) {
            QWindow* handle = tree.window()->windowHandle();
            if (handle && handle->isExposed())
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QCoreApplication::processEvents();
    }
    void Fill()
    {
        model.setColumnCount(kColumns);
        for (const Row& row : TheRows()) {
            QList<QStandardItem*> items;
            for (const std::string& text : row.texts)
                items.append(new QStandardItem(QString::fromStdString(text)));
            items.front()->setData((qulonglong)row.bytes, Qt::UserRole);
            model.appendRow(items);
        }
        tree.setModel(&model);
        tree.setCurrentIndex(model.index(0, 0));
        tree.viewport()->repaint();
    }
};

// Times each iteration on its own; the slowest goes to max_ms.
template <class Step>
void Timed(benchmark::State& state, Step step)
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

// The browser with its list filled, or nothing with the benchmark skipped.
std::unique_ptr<Browser> FilledBrowser(benchmark::State& state)
{
    if (!StartApplication()) {
        state.SkipWithError("no window system");
        return nullptr;
    }
    auto browser = std::make_unique<Browser>();
    if (!browser->Ok()) {
        state.SkipWithError("no browser list");
        return nullptr;
    }
    browser->Fill();
    return browser;
}

void BM_Fill_Browser(benchmark::State& state)
{
    if (!StartApplication()) {
        state.SkipWithError("no window system");
        return;
    }
    TheRows();
    Browser browser;
    if (!browser.Ok()) {
        state.SkipWithError("no browser list");
        return;
    }
    for (auto _ : state) {
        browser.Fill();
        state.PauseTiming();
        if (browser.view->NumberOfRows() != kRows)
            state.SkipWithError("rows missing");
        browser.window.LVClear(kFindPlayList);
        state.ResumeTiming();
    }
}

void BM_Fill_QStandardItemModel(benchmark::State& state)
{
    if (!StartApplication()) {
        state.SkipWithError("no window system");
        return;
    }
    TheRows();
    PlainList list;
    for (auto _ : state) {
        list.Fill();
        state.PauseTiming();
        list.tree.setModel(nullptr);
        list.model.clear();
        state.ResumeTiming();
    }
}

void BM_PageRepaint_Browser(benchmark::State& state)
{
    std::unique_ptr<Browser> filled = FilledBrowser(state);
    if (!filled)
        return;
    Browser& browser = *filled;
    LCocoaListViewImpl* view = browser.view;
    Timed(state, [&] {
        appkit::Rect visible = view->VisibleRect();
        double next = visible.MaxY();
        if (next >= view->NumberOfRows() * view->RowHeight())
            next = 0;
        view->ScrollPoint(appkit::Point{0, next});
        view->Display();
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
    Timed(state, [&] {
        QScrollBar* bar = list.tree.verticalScrollBar();
        int next = bar->value() + list.tree.viewport()->height();
        if (bar->value() >= bar->maximum())
            next = 0;
        bar->setValue(next);
        list.tree.viewport()->repaint();
    });
}

// The current row one further down (scrolled into sight), repainted now.
void BM_RowStep_Browser(benchmark::State& state)
{
    std::unique_ptr<Browser> filled = FilledBrowser(state);
    if (!filled)
        return;
    Browser& browser = *filled;
    int row = 0;
    Timed(state, [&] {
        row = (row + 1) % kRows;
        browser.window.LVSetCurSel(kFindPlayList, row);
        browser.window.LVEnsureVisible(kFindPlayList, row);
        QCoreApplication::processEvents();
        browser.view->Display();
    });
    if (browser.window.LVGetCurSel(kFindPlayList) != row)
        state.SkipWithError("the current row did not move");
}

// The Down arrow typed in the list, as a person steps through it: the view moves the current row
// and the browser hears of the new selection; repainted now. From the top again after the last.
void BM_DownKey_Browser(benchmark::State& state)
{
    std::unique_ptr<Browser> filled = FilledBrowser(state);
    if (!filled)
        return;
    Browser& browser = *filled;
    appkit::Event down;
    down.type = appkit::kEventKeyDown;
    down.keyCode = appkit::kKeyCodeDownArrow;
    down.native.key = Qt::Key_Down;
    int steps = 0;
    Timed(state, [&] {
        if (browser.window.LVGetCurSel(kFindPlayList) == kRows - 1)
            browser.window.LVSetCurSel(kFindPlayList, 0);
        browser.view->KeyDown(down);
        // What the selection change posted (the browser's controls follow the row).
        QCoreApplication::processEvents();
        browser.view->Display();
        steps++;
    });
    if (browser.window.LVGetCurSel(kFindPlayList) != steps % kRows)
        state.SkipWithError("the Down arrow did not move the current row");
}

void BM_RowStep_QStandardItemModel(benchmark::State& state)
{
    if (!StartApplication()) {
        state.SkipWithError("no window system");
        return;
    }
    PlainList list;
    list.Fill();
    int row = 0;
    Timed(state, [&] {
        row = (row + 1) % kRows;
        QModelIndex index = list.model.index(row, 0);
        list.tree.setCurrentIndex(index);
        list.tree.scrollTo(index);
        QCoreApplication::processEvents();
        list.tree.viewport()->repaint();
    });
}

void BM_SortByName_Browser(benchmark::State& state)
{
    std::unique_ptr<Browser> filled = FilledBrowser(state);
    if (!filled)
        return;
    Browser& browser = *filled;
    for (auto _ : state) {
        state.PauseTiming();
        browser.manager->sortRowsUsingColumn(kSizeColumn, true);
        state.ResumeTiming();
        browser.manager->sortRowsUsingColumn(kNameColumn, true);
        browser.view->Display();
    }
    char first[LSTR] = "";
    char second[LSTR] = "";
    browser.window.LVGetString(kFindPlayList, 0, first);
    browser.window.LVGetString(kFindPlayList, 1, second);
    if (browser.view->NumberOfRows() != kRows || LStringCompareLogical(first, second) > 0)
        state.SkipWithError("not in order");
}

void BM_SortByName_QStandardItemModel(benchmark::State& state)
{
    if (!StartApplication()) {
        state.SkipWithError("no window system");
        return;
    }
    PlainList list;
    list.Fill();
    for (auto _ : state) {
        state.PauseTiming();
        list.model.sort(kSizeColumn);
        state.ResumeTiming();
        list.model.sort(kNameColumn);
        list.tree.viewport()->repaint();
    }
}

} // namespace

BENCHMARK(BM_Fill_Browser)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Fill_QStandardItemModel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PageRepaint_Browser)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPages);
BENCHMARK(BM_PageRepaint_QStandardItemModel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPages);
BENCHMARK(BM_RowStep_Browser)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRowSteps);
BENCHMARK(BM_DownKey_Browser)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRowSteps);
BENCHMARK(BM_RowStep_QStandardItemModel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRowSteps);
BENCHMARK(BM_SortByName_Browser)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortByName_QStandardItemModel)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
