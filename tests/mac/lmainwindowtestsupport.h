#pragma once
// A main window that writes down what the application part is asked, and a fixture that makes
// one after the window system has started.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kitbase/mac/lmainwindow.h"
#include "support/tracecapture.h"
#include "support/ui.h"

class TestMainWindow : public LMainWindow {
public:
    using Arguments = std::vector<std::string>;
    std::vector<Arguments> runs;
    std::vector<std::string> log;
    bool agree = true;
    // Run by InitDialog, where an application builds its menus and toolbar.
    std::function<void(TestMainWindow&)> onInitDialog;

    ~TestMainWindow() override
    {
        // A test that failed half-way still tears its window down.
        if (IsWindowValid())
            MainWindowDestroy();
    }
    void InitDialog() override
    {
        log.push_back("InitDialog");
        if (onInitDialog)
            onInitDialog(*this);
    }
    void DestroyDialog() override { log.push_back("DestroyDialog"); }
    void EvWindowReady() override
    {
        log.push_back("EvWindowReady");
        LMainWindow::EvWindowReady();
    }
    bool CmCancel() override
    {
        log.push_back("CmCancel");
        return agree;
    }
    bool CmSettings() override
    {
        log.push_back("CmSettings");
        return false;
    }
    using LMainWindow::EvRunArguments;
    void EvRunArguments(const char* const* argv, int argc) override { runs.emplace_back(argv, argv + argc); }
    void EvNotifyIconContextMenu() override {}
};

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!ui::Start())
            GTEST_SKIP() << "no window system in this process";
        // Made after the window system: its toolbar holds pictures.
        main = std::make_unique<TestMainWindow>();
    }

    // The window built and its post-init command run.
    void Launch()
    {
        main->MainWindowInitCommon();
        ui::RunPending();
        main->runs.clear();
    }

    TraceCapture trace;
    std::unique_ptr<TestMainWindow> main;
};
