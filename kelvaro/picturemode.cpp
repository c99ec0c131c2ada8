/*
 * Drives the running program through its windows and saves pictures of each. PictureModeRequested
 * looks for the option and copies out the folder; PictureModeRun then works through the windows
 * one after another, letting events run between steps. The two modal windows block their caller,
 * so for these a step is posted first, and it takes the pictures and posts the closing command
 * from inside the modal loop. Flags on the stack of PictureModeRun tell it whether each step found
 * its window.
 */
#include "picturemode.h"

#include <string>
#include <strings.h>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/laboutbox.h"
#include "kitbase/mac/leventqueue.h"
#include "maindialog.h"
#include "platform/appkit/application.h"
#include "platform/appkit/windowpicture.h"
#include "platform/corefoundation/runloop.h"

namespace {

// Long enough for a shown window to be laid out and drawn by the window server.
constexpr utimems_t kSettleMs = 700;

// Pumps events instead of sleeping, so posted steps can run meanwhile; with no stop condition
// given, the time limit ends it.
void Settle()
{
    LEventQueueRunUntilStopConditionOrTimeout(nullptr, true, kSettleMs);
}

void Save(appkit::Window* window, const std::string& folder, const char* name)
{
    if (!window) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "%s: no window to take", name);
        return;
    }
    std::string why;
    const std::string base = folder + "/" + name;
    if (appkit::WindowPicturesSave(*window, base + "-screen.png", base + "-drawn.png", why))
        LTRACEF("PictureModeRun %s written", name);
    else
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "%s: %s", name, why.c_str());
}

} // namespace

bool PictureModeRequested(const char* const* argv, int argc, char* folder)
{
    // The bound i + 1 < argc keeps a value behind the option: with argc 2 and the option at index
    // 1 nothing matches. The first match wins, and folder stays untouched on false.
    for (int i = 0; argv && i + 1 < argc; i++)
        if (argv[i] && argv[i + 1] && strcasecmp(argv[i], "-windowpictures") == 0) {
            tstrlcpy(folder, argv[i + 1], LSTR);
            return true;
        }
    return false;
}

void PictureModeRun(LMainWindow& main, const char* folder)
{
    LTRACEPF("%s", folder);
    const std::string out = folder;
    appkit::WindowPicturesPrepare();
    Settle();
    Save(main.wndw, out, "maindialog");

    // The settings sheet runs modally: its pictures are taken inside its own loop, which the
    // posted step then ends.
    bool settingsTaken = false;
    // Posted before CmSettings, which blocks while the sheet is open. out is captured by copy but
    // the flag by reference, so the step has to run before this function returns.
    cf::RunLoop::Post([out, &settingsTaken] {
        appkit::Window* modal = appkit::Application::ModalWindow();
        if (!modal)
            return;
        Settle();
        Save(modal, out, "settings");
        settingsTaken = true;
        if (LWindow* sheet = LMacWindow::GetThisProperty(modal->ContentView()))
            sheet->PostCommand(IDCANCEL);
    });
    main.CmSettings();
    // A step that found no sheet runs here, while settingsTaken still lives.
    Settle();
    if (!settingsTaken)
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "the settings sheet did not open");

    // The recordings browser, modal the same way, over the folder of its settings.
    bool findPlayTaken = false;
    cf::RunLoop::Post([out, &findPlayTaken] {
        appkit::Window* modal = appkit::Application::ModalWindow();
        if (!modal)
            return;
        Settle();
        Save(modal, out, "findplay");
        findPlayTaken = true;
        if (LWindow* browser = LMacWindow::GetThisProperty(modal->ContentView()))
            browser->PostCommand(IDCANCEL);
    });
    // For a main window that is no MainDialog nothing opens here; the posted step then finds no
    // modal window and the flag stays false.
    if (auto* dialog = dynamic_cast<MainDialog*>(&main))
        dialog->CmFindPlay();
    Settle();
    if (!findPlayTaken)
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "the recordings browser did not open");

    LAboutBox about;
    if (about.Open(main.hwndDlg)) {
        Settle();
        Save(about.wndw, out, "about");
        about.Close(IDOK);
        Settle();
    } else {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "the about box did not open");
    }
    LTRACEF("PictureModeRun pictures written");
}
