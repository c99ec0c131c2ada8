#pragma once
// A window that writes down what happens to it, for the window and command tests.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoawindow.h"
#include "platform/appkit/font.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/coregraphics/context.h"
#include "support/childprocess.h"
#include "support/scopedoverride.h"
#include "support/ui.h"

constexpr int kCmMine = 4711;
constexpr int kCmCloseMe = 4712;
constexpr unsigned kTitledClosable = appkit::kWindowStyleTitled | appkit::kWindowStyleClosable;

inline std::string CommandName(int command)
{
    switch (command) {
    case IDOK:
        return "IDOK";
    case IDCANCEL:
        return "IDCANCEL";
    case IDHELP:
        return "IDHELP";
    case IDWINDOWREADY:
        return "wrdy";
    default:
        return std::to_string(command);
    }
}

class RecordingWindow : public LWindow {
public:
    std::vector<std::string> log;
    std::function<void()> onInitDialog;
    std::function<void(int)> onMine;
    bool okAnswer = true;
    bool passToBase = true;
    bool baseHelp = false;

    ~RecordingWindow()
    {
        // A test that failed half-way still tears its window down.
        if (hwndDlg || wndw)
            DestroyCommon();
    }

    void InitDialog() override
    {
        log.push_back("InitDialog");
        if (onInitDialog)
            onInitDialog();
    }
    void EvWindowReady() override
    {
        log.push_back("EvWindowReady");
        LWindow::EvWindowReady();
    }
    void DestroyDialog() override { log.push_back("DestroyDialog"); }
    bool CmOk() override
    {
        log.push_back("CmOk");
        return okAnswer;
    }
    bool CmCancel() override
    {
        log.push_back("CmCancel");
        return true;
    }
    void EnableControls() override { log.push_back("EnableControls"); }
    void CmHelp() override
    {
        log.push_back("CmHelp");
        if (baseHelp)
            LWindow::CmHelp();
    }
    void Command(int command, int detail) override
    {
        log.push_back("Command " + CommandName(command));
        if (command == kCmMine) {
            if (onMine)
                onMine(detail);
            return;
        }
        if (command == kCmCloseMe) {
            Close(IDOK);
            return;
        }
        if (passToBase)
            LWindow::Command(command, detail);
    }

    bool Create(int width = 400, int height = 300, LWindowHandle parent = nullptr)
    {
        return CreateCocoaWindow(width, height, kTitledClosable, false, parent);
    }

    // The commands that reached the window, in order.
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.rfind("Command ", 0) == 0)
                out.push_back(line);
        return out;
    }
};

// A field whose end of editing the window's log sees.
class RecordingField : public appkit::TextField {
public:
    RecordingField(const appkit::Rect& frameRect, std::vector<std::string>& windowLog)
        : appkit::TextField(frameRect), log(windowLog)
    {
    }
    void ControlTextDidEndEditing() override { log.push_back("EndEditing " + StringValue()); }

private:
    std::vector<std::string>& log;
};

// A plain view carrying a control id at the placeholder frame, as any control without an inset.
inline appkit::View* AddPlainControl(LWindowHandle parent, int cid)
{
    auto* view = new appkit::View(appkit::MakeRect(0, -300, 500, 30));
    view->SetTag(cid);
    parent->AddSubview(view);
    view->Release();
    return view;
}

// Every text in the system font measures width points per byte and height points high while the
// object lives, so windows made meanwhile have a character unit of width x height points (the
// dialogs' tables are given for 8 x 17).
class FixedCharacterUnit {
public:
    FixedCharacterUnit(double width, double height)
        : widths(appkit::gTextWidthHook,
                 [width](const std::string& text, const appkit::Font&, double& measured) {
                     measured = width * (double)text.size();
                     return true;
                 }),
          heights(appkit::gLineHeightHook, [height](const appkit::Font&, double& measured) {
              measured = height;
              return true;
          })
    {
    }

private:
    ScopedOverride<appkit::TextWidthHook> widths;
    ScopedOverride<appkit::LineHeightHook> heights;
};

// A member declared before a window member starts the widget application first, so that the
// window is made with everything a window makes at construction (its balloon tip).
struct ApplicationStarted {
    ApplicationStarted() { ui::Start(); }
};

// Runs the (disabled) test in a child process on a screen case of tests/screens and expects it to
// pass.
inline void ExpectPassesOnScreen(const std::string& testName, const std::string& screenCase)
{
    ChildResult child = RunTestInChild(testName, {{"QT_QPA_PLATFORM", ui::ScreenCasePlatform(screenCase)}});
    EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.stderrText;
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ui::Start())
            GTEST_SKIP() << "a display-less application object exists in this process";
    }
    void TearDown() override { ui::RunPending(); }
};

// A recording window of 400 x 300 pixels, shown and settled before each test, torn down after.
class ShownWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(window.Create(400, 300));
        window.InitCommon(LCocoaDialogCenterOnScreen, true);
        ASSERT_TRUE(ui::WaitExposed(*window.wndw));
        ui::RunPending();
    }
    void TearDown() override
    {
        window.DestroyCommon();
        WindowTest::TearDown();
    }

    RecordingWindow window;
};

// Draws the view as the window system does, into a picture of its own at the window's scale.
inline std::unique_ptr<cg::Context> DrawViewInto(RecordingWindow& window, appkit::View* view, const cg::Rect& dirty)
{
    double s = LMacWindow::GetBackingScaleFactor(window.hwndDlg);
    cg::Rect bounds = view->Bounds();
    auto context = cg::Context::CreateWithImage((int)(bounds.size.width * s), (int)(bounds.size.height * s), s, true);
    view->DrawRect(*context, dirty);
    return context;
}
