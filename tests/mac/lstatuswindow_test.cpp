#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/mac/lcustomcocoascrollview.h"
#include "kitbase/mac/lstatuswindow.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/plaintextview.h"
#include "platform/appkit/scrollview.h"
#include "support/tracecapture.h"

using testing::HasSubstr;

namespace {

constexpr int kLog = 610;
constexpr uint32_t kRed = 0xF62850;
constexpr uint32_t kGrey = 0xF0F0F0;
constexpr uint32_t kBlue = 0x005295;

std::string Text(const LStatusWindow& status)
{
    LStringLongTemplate<char> text;
    status.GetText(text);
    return text.c_str();
}

uint32_t Rgb(const appkit::RGBAColor& color)
{
    auto byte = [](double v) { return (uint32_t)(v * 255 + 0.5); };
    return (byte(color.red) << 16) | (byte(color.green) << 8) | byte(color.blue);
}

// A window with the status control, and the log bound to it.
class StatusWindowTest : public WindowTest {
protected:
    RecordingWindow window;
    LStatusWindow status;
    appkit::ScrollView* scroll = nullptr;
    appkit::PlainTextView* view = nullptr;

    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create(400, 300));
        scroll = dynamic_cast<appkit::ScrollView*>(window.AddStatusWindow(kLog));
        ASSERT_NE(scroll, nullptr);
        view = dynamic_cast<appkit::PlainTextView*>(scroll->DocumentView());
        ASSERT_NE(view, nullptr);
        // Under 96 pixels high: the window system's style then paints the scroller's gradient on
        // this thread alone (taller fills go to its own pool of threads, which the thread
        // checker cannot follow).
        window.MoveControlPixels(kLog, 10, 10, 380, 90);
    }

    void Show()
    {
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
    }
};

} // namespace

// What the text keeps of a line: the time, a tab, the text and the newline, at most 259 bytes,
// cut at a whole character.
TEST(StatusLog, ALineIsCutAt259BytesAndAnOverlongOneLosesItsNewline)
{
    struct Case {
        std::string text;
        std::string kept;
    } cases[] = {
        // 9 + 249 + 1 = 259: whole.
        {std::string(249, 'a'), "12:00:00\t" + std::string(249, 'a') + "\n"},
        // One more: the newline goes.
        {std::string(250, 'b'), "12:00:00\t" + std::string(250, 'b')},
        {std::string(400, 'c'), "12:00:00\t" + std::string(250, 'c')},
        // "é" is two bytes: the one that would be cut in half goes whole.
        {std::string(249, 'd') + "é", "12:00:00\t" + std::string(249, 'd')},
        {std::string(248, 'e') + "éé", "12:00:00\t" + std::string(248, 'e') + "é"},
        {"", "12:00:00\t\n"},
    };
    for (const Case& c : cases) {
        LStatusWindow status;
        status.DisplayStatus("12:00:00", c.text.c_str(), 0);
        EXPECT_EQ(Text(status), c.kept) << c.text.size();
    }
    LStatusWindow status;
    status.DisplayStatus(nullptr, nullptr, 0);
    EXPECT_EQ(Text(status), "\t\n");
}

// When fewer than 260 bytes are left, the oldest 2048 go at once, in the middle of a line.
TEST(StatusLog, TheOldest2048BytesGoWhenTheTextIsNearlyFull)
{
    LStatusWindow status;
    std::string expected;
    int n = 0;
    // 100-byte lines: 38 fit (3800 bytes) before 3800 + 260 reaches 4096... one more is 3900.
    while (expected.size() + 260 < LStatusWindow::kTextSize) {
        char text[96];
        snprintf(text, sizeof(text), "%03d %s", n++, std::string(86, 'x').c_str());
        status.DisplayStatus("10:20:30", text, 0);
        expected += std::string("10:20:30\t") + text + "\n";
    }
    ASSERT_EQ(Text(status), expected);
    ASSERT_EQ(expected.size(), 3900u);
    status.DisplayStatus("10:20:30", "after the drop", 0);
    EXPECT_EQ(Text(status), expected.substr(2048) + "10:20:30\tafter the drop\n");
    // 2048 is not a line boundary: the first line shown starts in the middle.
    EXPECT_NE(Text(status).substr(0, 8), "10:20:30");
}

// A drop that would begin inside a character begins after it.
TEST(StatusLog, TheDropNeverLeavesHalfACharacterInFront)
{
    LStatusWindow status;
    std::string expected;
    auto add = [&](const std::string& text) {
        status.DisplayStatus("10:20:30", text.c_str(), 0);
        expected += "10:20:30\t" + text + "\n";
    };
    while (expected.size() + 20 + 9 < 2047)
        add("0123456789");
    // An "é" from byte 2047 to 2048: byte 2048 is its second half.
    add(std::string(2047 - expected.size() - 9, 'f') + "é" + "tail");
    ASSERT_EQ((unsigned char)expected[2047], 0xC3);
    while (expected.size() + 260 < LStatusWindow::kTextSize)
        add(std::string(240, 'z'));
    status.DisplayStatus("10:20:30", "next", 0);
    EXPECT_EQ(Text(status), expected.substr(2049) + "10:20:30\tnext\n");
}

TEST(StatusLog, TheStampIsTheLocalTimeOfDay)
{
    LStatusWindow status;
    status._DisplayStatus("hola", 0);
    std::string text = Text(status);
    ASSERT_EQ(text.size(), 14u) << text;
    EXPECT_EQ(text.substr(8), "\thola\n");
    EXPECT_EQ(text[2], ':');
    EXPECT_EQ(text[5], ':');
}

TEST_F(StatusWindowTest, InitColoursTheControlAndTheNextLineShowsWhatWasKeptBefore)
{
    status.DisplayStatus("09:00:00", "antes", 0);
    status.DisplayStatus("09:00:01", "también antes", 0);
    status.Init(&window, kLog);
    EXPECT_EQ(Rgb(view->TextColor()), 0x000000u);
    EXPECT_EQ(Rgb(view->BackgroundColor()), kBlue);
    // Binding shows nothing yet.
    EXPECT_EQ(view->String(), "");

    status.DisplayStatus("09:00:02", "después", 0);
    EXPECT_EQ(view->String(), "09:00:00\tantes\n09:00:01\ttambién antes\n09:00:02\tdespués\n");
    EXPECT_EQ(Rgb(view->TextColor()), kGrey);
}

// An error line colours the whole text until a line of another kind follows.
TEST_F(StatusWindowTest, AnErrorLineColoursTheTextUntilTheNextLine)
{
    status.Init(&window, kLog);
    struct Step {
        uint8_t kind;
        uint32_t colour;
    } steps[] = {{0, kGrey}, {1, kRed}, {1, kRed}, {2, kGrey}, {1, kRed}, {0, kGrey}};
    for (const Step& step : steps) {
        status.DisplayStatus("09:00:00", "línea", step.kind);
        EXPECT_EQ(status.GetTextColor(), step.colour) << (int)step.kind;
        EXPECT_EQ(Rgb(view->TextColor()), step.colour) << (int)step.kind;
    }
}

// Four threads add lines at once: every line arrives whole, the text view is set on the main
// thread only, and the colour chosen on a worker reaches it there.
TEST_F(StatusWindowTest, LinesFromFourThreadsAreAllShown)
{
    status.Init(&window, kLog);
    constexpr int kThreads = 4;
    constexpr int kLines = 12;
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            ready++;
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kLines; i++) {
                char text[32];
                snprintf(text, sizeof(text), "hilo %d línea %02d", t, i);
                status.DisplayStatus("08:00:00", text, t == 3 && i == kLines - 1 ? 1 : 0);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Nothing touched the view from the workers: neither the text nor the colour.
    EXPECT_EQ(view->String(), "");
    EXPECT_EQ(Rgb(view->TextColor()), 0x000000u);
    ui::RunPending();
    std::string shown = view->String();
    EXPECT_EQ(shown, Text(status));
    for (int t = 0; t < kThreads; t++)
        for (int i = 0; i < kLines; i++) {
            char line[40];
            snprintf(line, sizeof(line), "08:00:00\thilo %d línea %02d\n", t, i);
            EXPECT_THAT(shown, HasSubstr(line));
        }
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), kThreads * kLines);
    EXPECT_EQ(Rgb(view->TextColor()), status.GetTextColor());
}

// An update queued by a worker for a log destroyed meanwhile does nothing.
TEST_F(StatusWindowTest, AnUpdateQueuedBeforeDestructionDoesNotRun)
{
    auto* doomed = new LStatusWindow;
    doomed->Init(&window, kLog);
    std::thread worker([doomed] { doomed->DisplayStatus("08:00:00", "tarde", 0); });
    worker.join();
    delete doomed;
    ui::RunPending();
    EXPECT_EQ(view->String(), "");
}

TEST_F(StatusWindowTest, BindingToSomethingElseIsTracedAndShowsNothing)
{
    constexpr int kPlain = 611;
    constexpr int kOtherScroll = 612;
    AddPlainControl(window.hwndDlg, kPlain);
    auto* other = new LCustomCocoaScrollView(appkit::MakeRect(0, 0, 50, 50), kOtherScroll);
    auto* document = new appkit::View(appkit::MakeRect(0, 0, 50, 50));
    other->setSubView(document);
    document->Release();
    window.hwndDlg->AddSubview(other);
    other->Release();
    struct Case {
        int cid;
        const char* trace;
    } cases[] = {
        {999, "No control for controlid: 999"},
        {kPlain, "Invalid scrollview control: 611"},
        {kOtherScroll, "Invalid control: 612"},
    };
    for (const Case& c : cases) {
        TraceCapture trace;
        LStatusWindow bound;
        bound.Init(&window, c.cid);
        bound.DisplayStatus("08:00:00", "nada", 1);
        EXPECT_EQ(trace.ErrorLines().size(), 1u) << c.cid;
        EXPECT_TRUE(trace.Contains(c.trace)) << trace.Text();
    }
}

// Shown: the view scrolled to the end of the text, and a picture of the log with an error line.
TEST_F(StatusWindowTest, ThePictureShowsTheLastLinesAndTheErrorColour)
{
    Show();
    status.Init(&window, kLog);
    for (int i = 0; i < 30; i++) {
        char text[40];
        snprintf(text, sizeof(text), "Grabando el archivo %d", i);
        status.DisplayStatus("11:12:13", text, 0);
    }
    status.DisplayStatus("11:12:14", "No se pudo crear el archivo de salida.", 1);
    ui::RunPending();

    // The document is taller than the visible part and scrolled to its end.
    appkit::Rect visible = scroll->DocumentVisibleRect();
    ASSERT_GT(view->Frame().size.height, visible.size.height);
    EXPECT_NEAR(visible.origin.y + visible.size.height, view->Frame().size.height, 1);

    ui::Picture picture = ui::GrabView(*scroll);
    ASSERT_GT(picture.width, 0);
    EXPECT_TRUE(picture.Save(std::string(KELVARO_BINARY_DIR) + "/pictures/status-log-error-line.png"));
    int all = picture.width * picture.height;
    // Mostly the blue background, with red ink and no grey or black text.
    EXPECT_GT(picture.Count(kBlue, 2, 0, 0, picture.width, picture.height), all / 2);
    EXPECT_GT(picture.Count(kRed, 24, 0, 0, picture.width, picture.height), 50);
    // (The scroller at the right is the style's.)
    EXPECT_EQ(picture.Count(kGrey, 24, 0, 0, picture.width - 20, picture.height), 0);
    // The last line is at the bottom, above the empty line the final newline starts (two lines
    // of 15 pixels at most).
    int lastInk = -1;
    for (int y = 0; y < picture.height; y++)
        if (picture.Count(kRed, 24, 0, y, picture.width, 1) > 0)
            lastInk = y;
    EXPECT_GE(lastInk, picture.height - 2 * 17);
    window.DestroyCommon();
}
