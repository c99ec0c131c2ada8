// The program's entry. The library's static objects (the trace among them) exist already. The
// command line picks a worker mode, which runs alone and ends, or the application: the install
// step for the bundled components, then the application's run, which ends the process itself.
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ldebugstandarderror.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/gen/lstaticobjects.h"
#include "kitbase/halvex/lcomponentinstall.h"
#include "kitbase/halvex/linstaller.h"
#include "kitbase/halvex/lprocessasexe.h"
#include "kitbase/mac/lappdelegate.h"
#include "kitbase/unix/lnamedpipe.h"
#include "kitbase/unix/lpipeinout.h"
#include "kitbase/unix/lunixapp.h"
#include "commandline.h"
#include "maindialog.h"
#include "platform/appkit/application.h"
#include "platform/corefoundation/runloop.h"

namespace {

// The application's service socket: its file lives in the application's shared folder.
const char* const kServicePipeName = "kelvarod";

// The worker modes: the first argument, with at least one more after it.
bool IsWorkerMode(int argc, char** argv)
{
    if (argc < 3)
        return false;
    return strcmp(argv[1], "-exe") == 0 || strcmp(argv[1], "-call_launchctl_script") == 0 ||
           strcmp(argv[1], "-elevated") == 0;
}

// The self-test options run without windows.
bool HasSelfTestOption(int argc, char** argv)
{
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], "-unittest", 9) == 0)
            return true;
    return false;
}

// The script runs under bash with its path as the one argument, never read as shell syntax.
int RunLaunchctlScript(const char* path)
{
    LDebug::Log("Calling launchctl script", false);
    if (!LFile::TestFileExists(path)) {
        LDEBUGF("%s %s", "main launchctl script file not found:", path);
        return 1;
    }
    LDebug::Log("RunCommandLineProcess: /bin/bash ", path, false);
    const char* const argv[] = {"/bin/bash", path, nullptr};
    if (!RunCommandLineProcess(argv)) {
        LDebug::Log("main Running launchctl script failed", true);
        return 1;
    }
    return 0;
}

LMainWindow* CreateMainDialog()
{
    return new MainDialog;
}

// The trace's lines wait for the command line: "--help" and a refused option answer on the
// terminal with their own text alone.
struct StandardErrorHold {
    StandardErrorHold() { LDebugHoldStandardError(); }
};

} // namespace

static StandardErrorHold gStandardErrorHold LSTATICOBJECT(LSTATICOBJECT_STANDARDERROR);

int main(int argc, char** argv)
{
    // "--help" and unknown options end here: nothing is started, no window system is touched,
    // and the trace stays in its file.
    if (CommandLineCheck(argc, argv, nullptr, nullptr) != kCommandLineGoOn) {
        LDebugReleaseStandardError(false);
        return CommandLineCheck(argc, argv, stdout, stderr);
    }
    LDebugReleaseStandardError(true);
    LNamedPipeRef::SetSharedName(kServicePipeName);
    // Worker modes and self tests run without windows; the application makes its window system
    // first, before anything else of the program touches the run loop.
    static int appArgc = argc;
    bool application = !IsWorkerMode(argc, argv) && !HasSelfTestOption(argc, argv);
    if (!application || !appkit::Application::Create(appArgc, argv))
        cf::RunLoop::Prepare();
    else
        appkit::Application::SetName(LPRODUCT_NAME);
    LDebug::Log("int main(int, char**)", false);
    LDebug::Log("Build: Website", false);
    int exitStatus = 0;
    if (!LUnixAppInitCommon(argc, argv, &exitStatus))
        return exitStatus;
    if (gargc >= 3) {
        if (strcmp(gargv[1], "-exe") == 0) {
            LDebug::Log("main Running LProcessAsExeRun", false);
            return LProcessAsExeRun(gargv[2]) != 0 ? 1 : 0;
        }
        if (strcmp(gargv[1], "-call_launchctl_script") == 0)
            return RunLaunchctlScript(gargv[2]);
        if (strcmp(gargv[1], "-elevated") == 0) {
            LDebug::Log("'-elevated' argument found when BUILD_PROCESSASEXE_ELEVATED is not defined", true);
            return 1;
        }
    }
    if (gargc >= 2 && strcmp(gargv[1], "-installer") == 0)
        LInstallSetInstallerShouldRun();
    LInstallSetInstallHook(MainDialog::OnInstall);
    LComponentInstallBundledComponentsFromResourcesFolder();
    LComponentSetPermissionsForAllComponents();
    LDebug::Log("Starting application", false);
    LAppDelegate* delegate = new LAppDelegate(CreateMainDialog);
    appkit::Application::SetDelegate(delegate);
    appkit::Application::Run();
    LDebug::Log("This line should not be reached. NSApplication stop might have been called", true);
    LDebug::Log("returning EXIT_SUCCESS", false);
    return 0;
}
