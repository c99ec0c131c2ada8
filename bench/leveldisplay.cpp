// One meter update as the window sees it 50 times a second: new levels, then the changed strip
// painted (our level display: SetLevel, then the view's drawing clipped to the strip it asked
// for), beside a plain QPainter fill of the same strip of a bar of the same size and colours
// (black, then a green-yellow-orange gradient up to the level). Both paint into an image of the
// bar's size; the levels alternate between two values so that every update changes something.
#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <memory>

#include "kitbase/gui/ldbdisplay.h"
#include "platform/appkit/application.h"
#include "platform/appkit/view.h"
#include "platform/coregraphics/context.h"

namespace {

constexpr int kMeter = 300;
constexpr int kWidth = 300;
constexpr int kHeight = 16;
// Two stereo levels a few dB apart, as music gives from one 20 ms block to the next.
constexpr int kLevelsA[2] = {-12, -15};
constexpr int kLevelsB[2] = {-9, -14};

bool StartApplication()
{
    if (appkit::Application::Exists())
        return true;
    static int argc = 1;
    static char name[] = "bench-leveldisplay";
    static char* argv[] = {name, nullptr};
    return appkit::Application::Create(argc, argv, true);
}

LDBMultiChannel<LdB<signed char>> Levels(const int (&values)[2])
{
    LDBMultiChannel<LdB<signed char>> levels(2);
    levels[0] = LdB<signed char>((signed char)values[0]);
    levels[1] = LdB<signed char>((signed char)values[1]);
    return levels;
}

void BM_LevelUpdate_Ours(benchmark::State& state)
{
    if (!StartApplication()) {
        state.SkipWithError("no window system");
        return;
    }
    LWindow window;
    window.CreateCocoaWindow(400, 100, 0, false, nullptr);
    window.AddDBDisplay(kMeter);
    LDBDisplayHorizontal meter;
    meter.Init(window, kMeter);
    window.MoveControlPixels(kMeter, 0, 0, kWidth, kHeight);
    window.InitCommon(LCocoaDialogCenterOnScreen, false);
    appkit::View* view = LMacWindow::GetControlHandle(window.hwndDlg, kMeter);
    auto context = cg::Context::CreateWithImage(kWidth, kHeight, 1, true);
    // The first paint builds the colours and the bitmap, as the window's first drawing does.
    meter.SetLevel(Levels(kLevelsA));
    view->DrawRect(*context, view->Bounds());
    bool flip = false;
    for (auto _ : state) {
        meter.SetLevel(Levels(flip ? kLevelsA : kLevelsB));
        flip = !flip;
        appkit::Rect strip = view->DirtyRects().back();
        context->SaveGState();
        context->BeginPath();
        context->AddRect(strip);
        context->Clip();
        view->DrawRect(*context, strip);
        context->RestoreGState();
        benchmark::ClobberMemory();
    }
    meter.DestroyPaintControl();
    window.DestroyCommon();
}

// The column a level reaches on the bar (the same mapping: -48 to +12 dB over the width).
int Column(int db)
{
    int d = db + 48 < 0 ? 0 : db + 48;
    return d > 60 ? kWidth : (int)(kWidth * ((double)d / 60));
}

void BM_LevelUpdate_QPainter(benchmark::State& state)
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QLinearGradient ramp(0, 0, kWidth, 0);
    ramp.setColorAt(0.0, QColor(7, 103, 0));
    ramp.setColorAt(0.35, QColor(234, 255, 0));
    ramp.setColorAt(0.69, QColor(240, 120, 0));
    ramp.setColorAt(0.70, QColor(0, 0, 0));
    ramp.setColorAt(0.71, QColor(255, 20, 37));
    ramp.setColorAt(1.0, QColor(255, 20, 37));
    bool flip = false;
    for (auto _ : state) {
        const int(&from)[2] = flip ? kLevelsB : kLevelsA;
        const int(&to)[2] = flip ? kLevelsA : kLevelsB;
        flip = !flip;
        int left = std::min({Column(from[0]), Column(from[1]), Column(to[0]), Column(to[1])});
        int right = std::max({Column(from[0]), Column(from[1]), Column(to[0]), Column(to[1])});
        QPainter painter(&image);
        painter.setClipRect(left, 0, right - left + 1, kHeight);
        painter.fillRect(0, 0, kWidth, kHeight, Qt::black);
        int rowHeight = (kHeight - 3) / 2;
        painter.fillRect(1, 1, Column(to[0]), rowHeight, ramp);
        painter.fillRect(1, 2 + rowHeight, Column(to[1]), kHeight - 3 - rowHeight, ramp);
        painter.end();
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_LevelUpdate_Ours);
BENCHMARK(BM_LevelUpdate_QPainter);
BENCHMARK_MAIN();
