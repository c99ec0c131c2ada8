// The waveform strip in a window: its scan thread computes the peaks of the frame it is asked
// for, the paint strokes them, and a click asks the window to seek.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gui/playertestsources.h"
#include "kitbase/gui/lwavecontrol.h"
#include "kitbase/ios/lioseventhandler.h"
#include "kitbase/snd/lsamples.h"
#include "mac/lwindowtestsupport.h"
#include "support/paintbitmap.h"
#include "support/tracecapture.h"
#include "support/ui.h"
#include "support/waithelpers.h"

namespace {

constexpr int kWave = 105;
constexpr int kHeight = 60;
constexpr sample_t kHalfScale = 0x3FFF8;

// A window that keeps the inter-window messages it is sent.
class WaveWindow : public RecordingWindow, public LInterWinMessageHandler {
public:
    struct Message {
        int id;
        long data1;
        long data2;
    };
    std::vector<Message> messages;
    void EvInterWinMessage(int id, long data1, long data2) override { messages.push_back({id, data1, data2}); }
};

uint32_t Rgb(uint32_t pixel)
{
    return pixel & 0xFFFFFF;
}

constexpr uint32_t kBackground = 0xE8E8E8;
constexpr uint32_t kOutside = 0xE0E0E0;
constexpr uint32_t kWaveColour = 0x3A5158;
constexpr uint32_t kCursor = 0xFF0000;
constexpr uint32_t kCentre = 0x000000;

class WaveControlTest : public WindowTest {
protected:
    WaveWindow window;
    std::unique_ptr<LWaveControl> wave = std::make_unique<LWaveControl>();

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create(500, 200));
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
        window.HandleInterWinMessage(window, LWAVECONTROL_MSG_SEEK);
        ASSERT_NE(window.AddPaintControl(kWave), nullptr);
        wave->Init(window, kWave);
    }
    void TearDown() override
    {
        if (wave) {
            wave->Stop();
            wave->DestroyPaintControl();
        }
        window.InterWinMessageHandlerDestroy();
        window.DestroyCommon();
        WindowTest::TearDown();
    }

    // Sizes the strip (at scale 1 points are pixels).
    void Size(int width)
    {
        const double s = LMacWindow::GetBackingScaleFactor(window.hwndDlg);
        window.MoveControlPixels(kWave, 10, 10, (int)(width * s), (int)(kHeight * s));
        ui::RunPending();
        ASSERT_EQ(wave->widthPixels, (int)(width * s));
    }

    // Asks for the frame and waits for the pass that shows it.
    void ShowFrame(int64_t cursor, int64_t start, int64_t length)
    {
        wave->SetFrameAndWaveCursor(cursor, start, length);
        ASSERT_TRUE(RunUntil([&] {
            int64_t s, l, c;
            double spp;
            wave->GetDisplayed(s, l, c, spp);
            return s == start && l == length && c == cursor;
        })) << "no pass showed the frame";
        ui::RunPending();
    }

    std::unique_ptr<PaintBitmap> Paint()
    {
        auto bitmap = std::make_unique<PaintBitmap>(wave->widthPixels, wave->heightPixels);
        wave->Paint(bitmap->pd);
        return bitmap;
    }
};

} // namespace

TEST(WaveControlPeakTest, BlockPeaksBecomeBytesClampedAtAboutHalfScale)
{
    struct Case {
        sample_t peak;
        int byte;
    } cases[] = {{0, 0}, {1023, 0}, {1024, 1}, {261120, 255}, {261121, 255}, {0x60000, 255}, {0x7FFF0, 255}, {130560, 127}};
    for (const Case& c : cases)
        EXPECT_EQ(LWaveControl::PeakByte(c.peak), c.byte) << c.peak;
}

TEST_F(WaveControlTest, AHalfScaleToneFillsTheHeightWithTheCursorAndCentreLineOnTop)
{
    Size(200);
    LSoundSource tone(new ToneSource(44100, 2, 88200, kHalfScale, 1000));
    wave->Start(tone);
    ShowFrame(44100, 0, 88200);
    std::vector<unsigned char> peaks = wave->GetDisplayedPeaks();
    for (int x = 0; x < 200; x++)
        ASSERT_EQ(peaks[(size_t)x], 255) << "column " << x;

    auto bitmap = Paint();
    const int mid = kHeight / 2;
    const int cursor = 100; // (44100 - 0) / 441
    // Lines run between pixel centres: the first column and the end rows are half covered.
    for (int x : {1, 57, 150, 198}) {
        for (int y = 2; y < kHeight - 2; y++) {
            if (y == mid)
                continue;
            ASSERT_EQ(Rgb(bitmap->Pixel(x, y)), kWaveColour) << x << "," << y;
        }
        EXPECT_EQ(Rgb(bitmap->Pixel(x, mid)), kCentre) << x;
    }
    for (int y : {1, 5, mid, kHeight - 2})
        EXPECT_EQ(Rgb(bitmap->Pixel(cursor, y)), kCursor) << y;
}

TEST_F(WaveControlTest, SilenceShowsOnlyTheCentreLineAndTheCursor)
{
    Size(200);
    LSoundSource silence(new ToneSource(44100, 2, 88200, 0, 1000));
    wave->Start(silence);
    ShowFrame(22050, 0, 88200);
    auto bitmap = Paint();
    const int mid = kHeight / 2;
    const int cursor = 50;
    for (int x = 1; x < 200; x++) {
        for (int y = 1; y < kHeight - 1; y++) {
            const uint32_t c = Rgb(bitmap->Pixel(x, y));
            if (x == cursor) {
                ASSERT_EQ(c, kCursor) << x << "," << y;
            } else if (y == mid) {
                ASSERT_EQ(c, kCentre) << x << "," << y;
            } else if (y != mid + 1) {
                // The zero-height wave line only touches the row below the centre.
                ASSERT_TRUE(c == kOutside || c == kBackground) << x << "," << y << " " << std::hex << c;
            }
        }
    }
}

TEST_F(WaveControlTest, AFrameStartingBeforeTheRecordingReadsNothingForItsFirstColumns)
{
    Size(200);
    // One second of tone shown as the second half of a two-second frame.
    LSoundSource tone(new ToneSource(44100, 2, 44100, kHalfScale, 1000));
    wave->Start(tone);
    ShowFrame(0, -44100, 88200);
    std::vector<unsigned char> peaks = wave->GetDisplayedPeaks();
    for (int x = 0; x < 100; x++)
        ASSERT_EQ(peaks[(size_t)x], 0) << "column " << x;
    for (int x = 100; x < 200; x++)
        ASSERT_EQ(peaks[(size_t)x], 255) << "column " << x;
    // Columns past the end of the recording read nothing either.
    ShowFrame(44100, 22050, 88200);
    peaks = wave->GetDisplayedPeaks();
    EXPECT_EQ(peaks[0], 255);
    EXPECT_EQ(peaks[49], 255);
    EXPECT_EQ(peaks[51], 0);
    EXPECT_EQ(peaks[199], 0);
}

TEST_F(WaveControlTest, AClickSendsTheSampleUnderItToTheWindow)
{
    Size(256);
    LSoundSource tone(new ToneSource(44100, 2, 441000, kHalfScale, 440));
    wave->Start(tone);
    // 344.53125 samples a column.
    ShowFrame(100000, 1000, 88200);
    appkit::View* view = LMacWindow::GetControlHandle(window.hwndDlg, kWave);
    ASSERT_NE(view, nullptr);
    const double s = LMacWindow::GetBackingScaleFactor(window.hwndDlg);
    for (int x : {0, 1, 3, 100, 255}) {
        window.messages.clear();
        // The pixel's centre, in points.
        ui::MousePress(*view, (x + 0.5) / s, 20);
        ui::MouseRelease(*view, (x + 0.5) / s, 20);
        ui::RunPending();
        const int px = (int)((x + 0.5) / s * s);
        ASSERT_EQ(window.messages.size(), 1u) << x;
        EXPECT_EQ(window.messages[0].id, 1);
        EXPECT_EQ(window.messages[0].data1, 0);
        EXPECT_EQ(window.messages[0].data2, 1000 + (long)std::ceil(px * (88200.0 / 256))) << x;
    }
}

TEST_F(WaveControlTest, StopDuringAPassEndsItEarlyAndTheNextStartClearsTheDisplay)
{
    Size(100);
    LSoundSource tone(new ToneSource(44100, 2, 88200, kHalfScale, 1000));
    wave->Start(tone);
    ShowFrame(0, 0, 88200);
    ASSERT_EQ(wave->GetDisplayedPeaks()[10], 255);

    // A frame of ten thousand blocks at 2 ms a block: the pass would take 20 s.
    std::atomic<int> reads{0};
    LSoundSource slow(new SlowSource(44100, (int64_t)LS_MAXAUDBUF * 10000, reads));
    wave->Start(slow);
    EXPECT_EQ(wave->GetDisplayedPeaks()[10], 0);
    wave->SetFrameAndWaveCursor(0, 0, (int64_t)LS_MAXAUDBUF * 10000);
    ASSERT_TRUE(Eventually([&] { return reads.load() >= 3; }));
    wave->Stop();
    const int atStop = reads.load();
    EXPECT_FALSE(wave->IsActive());
    EXPECT_LT(atStop, 10000);
    EXPECT_FALSE(wave->IsScanning());
    // Nothing reads after Stop has returned.
    ui::RunPending();
    EXPECT_EQ(reads.load(), atStop);
}

// A player asks for its frame and starts the scan; the window manager then resizes the window
// (its strip too) before the first pass has shown anything. The pass that follows is of the frame
// asked for, at the new width, and no assertion is written.
TEST_F(WaveControlTest, AResizeBeforeTheFirstPassKeepsTheFrameAskedFor)
{
    Size(200);
    TraceCapture trace;
    LSoundSource tone(new ToneSource(44100, 2, 88200, kHalfScale, 1000));
    wave->SetFrameAndWaveCursor(0, 0, 88200);
    wave->Start(tone);
    Size(300);
    ASSERT_TRUE(RunUntil([&] { return wave->GetPassCount() >= 1; }));
    int64_t start, length, cursor;
    double samplesPerPixel;
    wave->GetDisplayed(start, length, cursor, samplesPerPixel);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 88200);
    EXPECT_DOUBLE_EQ(samplesPerPixel, 88200.0 / (300 * LMacWindow::GetBackingScaleFactor(window.hwndDlg)));
    EXPECT_EQ(wave->GetDisplayedPeaks()[250], 255);
    EXPECT_THAT(trace.ErrorLines(), testing::IsEmpty());
}

TEST_F(WaveControlTest, AnIdleControlPaintsOnlyItsBackground)
{
    Size(100);
    LSoundSource failed = LSoundSource::ErrorSource(4);
    wave->Start(failed);
    EXPECT_FALSE(wave->IsActive());
    auto bitmap = Paint();
    for (int y = 0; y < kHeight; y += 7)
        for (int x = 0; x < 100; x += 9)
            ASSERT_EQ(Rgb(bitmap->Pixel(x, y)), kBackground);
}

TEST_F(WaveControlTest, DestroyedWhileScanningItJoinsItsThreadAndNoNotificationReachesIt)
{
    Size(100);
    std::atomic<int> reads{0};
    LSoundSource slow(new SlowSource(44100, (int64_t)LS_MAXAUDBUF * 10000, reads));
    wave->Start(slow);
    wave->SetFrameAndWaveCursor(0, 0, 44100);
    // Passes come and post their notifications; the control goes while one is on its way.
    ASSERT_TRUE(RunUntil([&] { return wave->GetPassCount() >= 1; }));
    wave->SetFrameAndWaveCursor(0, 0, (int64_t)LS_MAXAUDBUF * 10000);
    ASSERT_TRUE(Eventually([&] { return reads.load() >= 20; }));
    wave->DestroyPaintControl();
    wave.reset();
    const int atDestroy = reads.load();
    ui::RunPending();
    EXPECT_EQ(reads.load(), atDestroy);
}
