// 100,000 generated recording names (mixed case, a date and a time of day as digit runs) sorted
// through a list with a window's sorter attached (natural order), beside std::sort of the same
// strings with glibc's strverscmp, and with our natural-order compare alone; then the sorted list
// scrolled a page at a time with each page's repaint timed (the slowest as max_ms). Every sort
// starts from the same shuffled order (the list is first sorted by a column of random keys, not
// timed).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/llistviewsorter.h"
#include "platform/appkit/application.h"
#include "platform/appkit/window.h"

namespace {

constexpr int kRows = 100000;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kPages = 3000;
constexpr int kListId = 100;

bool StartApplication()
{
    if (appkit::Application::Exists())
        return true;
    static int argc = 1;
    static char name[] = "bench-listsort";
    static char* argv[] = {name, nullptr};
    return appkit::Application::Create(argc, argv, true);
}

// The names and the random keys that shuffle them, the same on every run.
struct Names {
    std::vector<std::string> names;
    std::vector<std::string> keys;
    Names()
    {
        static const char* const prefixes[] = {"Grabación", "grabación", "Take", "TAKE", "Sesión", "sesión", "Radio"};
        std::mt19937 random(76);
        for (int n = 0; n < kRows; n++) {
            char name[96];
            unsigned day = random() % 3650;
            // The time of day without leading zero: runs of five and six digits.
            unsigned time = random() % 24 * 10000 + random() % 60 * 100 + random() % 60;
            snprintf(name, sizeof name, "%s %04u-%02u-%02u %u", prefixes[random() % 7], 2016 + day / 365,
                     day % 365 / 31 + 1, day % 31 + 1, time);
            std::string text = name;
            if (random() % 4 == 0)
                text += " (" + std::to_string(random() % 12 + 1) + ")";
            names.push_back(text);
            char key[16];
            snprintf(key, sizeof key, "%08x", (unsigned)random());
            keys.push_back(key);
        }
    }
    // In the order of the keys, as the list holds them before each timed sort.
    std::vector<std::string> Shuffled() const
    {
        std::vector<size_t> order(names.size());
        for (size_t n = 0; n < order.size(); n++)
            order[n] = n;
        std::sort(order.begin(), order.end(), [this](size_t a, size_t b) { return keys[a] < keys[b]; });
        std::vector<std::string> out;
        for (size_t n : order)
            out.push_back(names[n]);
        return out;
    }
};

const Names& TheNames()
{
    static const Names names;
    return names;
}

const LVColDynamicGlobal kColumnTable[] = {
    {"Nombre", 40, 0, true},
    {"Clave", 10, 0, true},
    {nullptr, -1, 4, false},
};

class Sorter : public LListViewSorter {};

// A shown window with our list of the names and their keys, a sorter attached.
struct OurList {
    LWindow window;
    LCocoaListViewImpl* view = nullptr;
    LCocoaListViewManager* manager = nullptr;
    Sorter sorter;

    OurList()
    {
        window.CreateCocoaWindow(kWidth, kHeight, appkit::kWindowStyleTitled, false, nullptr);
        LListFlags flags;
        flags.bFlag2 = true;
        window.AddList(kListId, flags);
        window.MoveControlPixels(kListId, 0, 0, kWidth, kHeight);
        window.LVInit(kListId, kColumnTable, nullptr);
        view = LListViewOfControl(LMacWindow::GetControlHandle(window.hwndDlg, kListId));
        manager = view->listManager();
        sorter.LVSorterInit(window, kListId);
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        for (int pass = 0; pass < 1000 && !(window.wndw->OcclusionState() & appkit::kWindowOcclusionStateVisible); pass++)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const Names& names = TheNames();
        for (int row = 0; row < kRows; row++) {
            int at = window.LVAddString(kListId, names.names[(size_t)row].c_str(), 0, (uintptr_t)row);
            window.LVSetColumnString(kListId, at, 1, names.keys[(size_t)row].c_str());
        }
        manager->ReloadAndRestoreSelectionsNow(true);
        QCoreApplication::processEvents();
    }
    ~OurList()
    {
        window.LVDestroy(kListId, nullptr);
        window.DestroyCommon();
    }
    bool Sorted()
    {
        char previous[LSTR] = "";
        char text[LSTR];
        for (int row = 0; row < kRows; row++) {
            window.LVGetColumnString(kListId, row, 0, text);
            if (row && LStringCompareLogical(previous, text) > 0)
                return false;
            memcpy(previous, text, sizeof text);
        }
        return true;
    }
};

void BM_SortNames_ListSorter(benchmark::State& state)
{
    if (!StartApplication()) {
        state.SkipWithError("no window system");
        return;
    }
    OurList list;
    for (auto _ : state) {
        state.PauseTiming();
        list.manager->sortRowsUsingColumn(1, true);
        state.ResumeTiming();
        list.manager->sortRowsUsingColumn(0, true);
    }
    if (!list.Sorted())
        state.SkipWithError("not in order");
}

template <class Less>
void SortStrings(benchmark::State& state, Less less)
{
    const std::vector<std::string> shuffled = TheNames().Shuffled();
    std::vector<std::string> names;
    for (auto _ : state) {
        state.PauseTiming();
        names = shuffled;
        state.ResumeTiming();
        std::sort(names.begin(), names.end(), less);
    }
    benchmark::DoNotOptimize(names.data());
}

void BM_SortNames_strverscmp(benchmark::State& state)
{
    SortStrings(state, [](const std::string& a, const std::string& b) { return strverscmp(a.c_str(), b.c_str()) < 0; });
}

void BM_SortNames_LStringCompareLogical(benchmark::State& state)
{
    SortStrings(state,
                [](const std::string& a, const std::string& b) { return LStringCompareLogical(a.c_str(), b.c_str()) < 0; });
}

// The sorted list scrolled a page at a time, each page repainted now (from the top again after
// the bottom).
void BM_PageRepaintAfterSort_Ours(benchmark::State& state)
{
    if (!StartApplication()) {
        state.SkipWithError("no window system");
        return;
    }
    OurList list;
    list.manager->sortRowsUsingColumn(0, true);
    list.view->Display();
    double slowest = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        appkit::Rect visible = list.view->VisibleRect();
        double next = visible.MaxY();
        if (next >= list.view->NumberOfRows() * list.view->RowHeight())
            next = 0;
        list.view->ScrollPoint(appkit::Point{0, next});
        list.view->Display();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
    }
    state.counters["max_ms"] = slowest * 1000;
}

} // namespace

BENCHMARK(BM_SortNames_ListSorter)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortNames_strverscmp)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortNames_LStringCompareLogical)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PageRepaintAfterSort_Ours)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kPages);
BENCHMARK_MAIN();
