/*
 * Loads and unloads the kernel extension behind a virtual audio device by running a separate
 * loader program, first with the user's own rights and, if that fails, with privileges. LVADLoad
 * calls LVADUnload, picks the bundle by system version, runs the loader, waits for the device to
 * become the default output and then publishes the path of the output pipe in a sysctl variable.
 * LVADUnload empties that variable before it runs the loader. No driver state is remembered here:
 * the sound system and the driver are asked each time.
 */
#include "kitbase/mac/lvadload.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/mac/lauthorization.h"
#include "kitbase/mac/lavcapture.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lsoundplaydevice.h"
#include "kitbase/mac/lsystemversion.h"
#include "kitbase/unix/lnamedpipe.h"
#include "kitbase/unix/lpipeinout.h"
#include "platform/avfoundation/capturedevice.h"
#include "platform/iokit/sysctl.h"

namespace {

// Exit statuses of the loader program.
constexpr int kLoaderLoaded = 0;
// LVADLoad answers this status by opening the security settings, where the user can approve the
// driver.
constexpr int kLoaderNotApproved = 5;
constexpr int kDeviceWaitMs = 20000;
constexpr int kDeviceWaitStepMs = 100;

// Runs "<loader> <verb> <bundle>" as an argument vector; true when it ended with status 0.
bool RunLoader(const char* loader, const char* verb, const char* bundle)
{
    const char* argv[] = {loader, verb, bundle, nullptr};
    return RunCommandLineProcess(argv);
}

// Unlike the vector in RunLoader, this one leaves out the program, which is passed separately. The
// copies exist because the array holds writable char pointers, which const texts cannot supply.
lprresult_t RunLoaderWithPrivilege(LAuthorization& authorization, const char* loader, const char* verb,
                                   const char* bundle, const char* prompt, int& status)
{
    LProcessInterfaceVoid never;
    char verbCopy[16];
    char bundleCopy[LSTR];
    snprintf(verbCopy, sizeof verbCopy, "%s", verb);
    snprintf(bundleCopy, sizeof bundleCopy, "%s", bundle);
    char* arguments[] = {verbCopy, bundleCopy, nullptr};
    return authorization.RunCommandWithPrivilege(never, loader, arguments, true, prompt, status);
}

void SetPipePathVariable(const char* value, size_t size, int& error)
{
    error = iokit::SysctlSetString(LVAD_PIPE_PATH_VARIABLE, value, size);
}

// The device is the system's default output.
bool DeviceIsDefaultOutput(int index)
{
    // Index 0 stands for the current default output, and the other indexes for devices in the
    // list.
    AudioDeviceID device = LSoundPlayDevice::GetListDeviceIDAtIndex(index);
    AudioDeviceID current = LSoundPlayDevice::GetListDeviceIDAtIndex(0);
    // Without the test for 0, two lookups that found no device would compare equal and pass for
    // success.
    return current != 0 && current == device;
}

} // namespace

// out must hold LSTR bytes and is also the return value. It stays empty when the resources folder
// is unknown, the path is too long or the loader file does not exist.
const char* LVADGetLoaderPath(char* out)
{
    out[0] = 0;
    char resources[LSTR];
    LGetInstalledApplicationResourcesFolder(resources, sizeof resources);
    if (resources[0]) {
        char path[LSTR];
        // snprintf returns the length it needed, so a result of sizeof path or more means a cut
        // path, which is rejected.
        if (snprintf(path, sizeof path, "%s/loaddriver", resources) < (int)sizeof path && LFile::TestFileExists(path))
            snprintf(out, LSTR, "%s", path);
    }
    LDebug::Log("LVADGetLoaderPath: ", out, false);
    return out;
}

// Version 10.8 and later take the first folder, 10.6 and 10.7 the second and older ones the last.
// For 11.0 the major number decides alone; its minor 0 must not be compared with 7.
const char* LVADGetKextFolder(unsigned major, unsigned minor)
{
    if (major > 10 || (major == 10 && minor > 7))
        return "resources/driver-10.8-x86_64-signed";
    if (major == 10 && minor >= 6)
        return "resources/driver-10.6-i386-x86_64";
    return "resources/driver-10.4-ppc-i386";
}

// path must hold LSTR bytes. It stays empty when the bundle's path is cut or its folder is
// missing, and LVADLoad stops on an empty path.
const char* LVADGetKextPath(char* path)
{
    path[0] = 0;
    unsigned major = 0, minor = 0;
    LGetSystemVersion(major, minor);
    const char* folder = LVADGetKextFolder(major, minor);
    LDebug::Log("LVADGetKextPath ", folder, false);
    char program[LSTR];
    LFile::GetProgramFolderApp(program);
    char bundle[LSTR];
    if (!program[0] ||
        snprintf(bundle, sizeof bundle, "%s/%s/KelvaroVirtualAudioDevice.kext", program, folder) >= (int)sizeof bundle ||
        !LFile::TestFolderExists(bundle)) {
        LDebug::Log("LVADGetKextPath url is not valid!", true);
        return path;
    }
    snprintf(path, LSTR, "%s", bundle);
    return path;
}

bool LVADIsLoaded()
{
    LDebug::Log("LVADIsLoaded", false);
    // Index 0 is the default output, so only a positive index means that the named device was
    // found.
    return LSoundPlayDevice::GetListDeviceIndex(LVAD_DEVICE_NAME) > 0;
}

bool LVADIsRunning()
{
    return iokit::DriverIsRunning();
}

void LCloseSystemPreferences()
{
    // The desktops' settings are opened in their own windows, which the user closes.
}

void LVADUnload()
{
    LDebug::Log("LVADUnload", false);
    int error = 0;
    // The size of 1 is the closing zero of the empty string. An error here is logged and does not
    // end the unloading.
    SetPipePathVariable("", 1, error);
    if (error == ENOENT)
        LDebug::Log("LVADUnload sysctl debug.halvex_kelvaro_pipe_path_out did not exist, driver was probably not "
                    "loaded.",
                    false);
    else if (error != 0)
        LDebug::Log("LVADUnload sysctlbyname failed with error: ", error, true);

    // A driver that runs without its device (its sound server went away, or never answered)
    // is unloaded as well: left running, it would outlive the program and hold the next start.
    if (!LVADIsLoaded() && !LVADIsRunning())
        return;
    char loader[LSTR];
    char bundle[LSTR];
    LVADGetLoaderPath(loader);
    LVADGetKextPath(bundle);
    if (RunLoader(loader, "unload", bundle))
        return;
    // A stuck driver must not hold the program in a prompt loop: a few privileged tries, then an error.
    LAuthorization authorization;
    // The driver is checked before each try and once more after the last, so a success on the
    // final try is not reported as a failure. The loader's own status is not looked at; only a
    // stopped run ends the loop early.
    for (int tries = 0;; tries++) {
        if (!LVADIsLoaded() && !LVADIsRunning())
            return;
        if (tries == LVAD_UNLOAD_TRIES) {
            LDebug::Log("LVADUnload the driver could not be unloaded, tries: ", tries, true);
            return;
        }
        int status = -1;
        if (RunLoaderWithPrivilege(authorization, loader, "unload", bundle, nullptr, status) == LPROCESS_STOPPED)
            return;
    }
}

void LVADLoad(LAlertParentView window)
{
    LDebug::Log("LVADLoad", false);
    LVADUnload();
    // Without a sound server the driver has nowhere to publish its device; the window waits for
    // the server and says so.
    if (!LSoundPlayDevice::IsSoundSystemRunning()) {
        LDebug::Log("LVADLoad no sound server answers: the driver is not loaded", false);
        return;
    }
    char bundle[LSTR];
    LVADGetKextPath(bundle);
    if (!bundle[0]) {
        LDebug::Log("LVADLoad szKextPath is empty, we don't know what driver to load!", true);
        return;
    }
    char loader[LSTR];
    LVADGetLoaderPath(loader);

    if (!RunLoader(loader, "load", bundle)) {
        LDebug::Log("failed to load the driver without privileges, the user must type their password.", false);
        char text[512];
        char caption[256];
        snprintf(text, sizeof text,
                 "%s está a punto de cargar el controlador de dispositivo de audio virtual requerido. Este "
                 "controlador es una parte necesaria de la %s instalación.",
                 "Kelvaro", "Kelvaro");
        snprintf(caption, sizeof caption, "%s cargará ahora su controlador de audio", "Kelvaro");
        LAlert::DisplayOkInfo(window, text, caption);

        char prompt[128];
        snprintf(prompt, sizeof prompt, "%s is loading audio driver.", "Kelvaro");
        LAuthorization authorization;
        // A plain failure counts 3, 2, 1 and the third one ends the loop. While approval is
        // missing, "Finalizar" costs one try and runs the loader again; at 1 the question is no
        // longer asked and the next refusal ends the loop. The other button opens the settings
        // again and restores 3.
        int tries = 3;
        bool loaded = false;
        for (;;) {
            // Starting at -1 keeps a run that sets no status from looking like kLoaderLoaded,
            // which is 0.
            int status = -1;
            lprresult_t result = RunLoaderWithPrivilege(authorization, loader, "load", bundle, prompt, status);
            if (result == LPROCESS_COMPLETE && status == kLoaderLoaded) {
                LDebug::Log("driver loaded.", false);
                loaded = true;
                break;
            }
            if (result == LPROCESS_COMPLETE && status == kLoaderNotApproved && tries >= 2) {
                av::gOpenSecuritySettings("");
                char ask[512];
                char askCaption[256];
                snprintf(ask, sizeof ask,
                         "Para finalizar la instalación de %s , necesita autorizar el controlador en Preferencias "
                         "del Sistema. Presione \"Permitir \" en el panel \"General\" de \"Seguridad y privacidad\" "
                         "en las Preferencias.",
                         "Kelvaro");
                snprintf(askCaption, sizeof askCaption, "%s está abriendo las Preferencias del Sistema", "Kelvaro");
                if (LAlertWithButtonText::DisplayYesNo(window, ask, askCaption, "Finalizar",
                                                       "Volver a abrir las Preferencias del Sistema")) {
                    tries--;
                } else {
                    av::gOpenSecuritySettings("");
                    tries = 3;
                }
                continue;
            }
            if (result == LPROCESS_STOPPED) {
                LDebug::Log("Loading cancelled by user.", false);
                break;
            }
            if (tries == 1) {
                LDebug::Log("driver loading failed", false);
                LCloseSystemPreferences();
                break;
            }
            tries--;
        }
        if (!loaded)
            return;
    }

    LCloseSystemPreferences();
    LDebug::Log("LVADLoad driver loaded, waiting for device to appear", false);
    // The first look comes before the first sleep. 20000 ms in steps of 100 ms allow 200 sleeps
    // before the warning; time spent in the calls themselves is not counted.
    for (int waited = 0;;) {
        int index = LSoundPlayDevice::GetListDeviceIndex(LVAD_DEVICE_NAME);
        if (index > 0) {
            LDebug::Log("LVADLoad output driver is loaded!", false);
            LSoundPlayDevice(index).SetAsDefaultOutputDevice();
            // Finding the device is not enough: until the system reports it as the default output,
            // each round sets it again.
            if (DeviceIsDefaultOutput(index))
                break;
        }
        gpfnLWaitStepSleep(kDeviceWaitStepMs);
        waited += kDeviceWaitStepMs;
        if (waited >= kDeviceWaitMs) {
            LDebug::Log("LVADLoad waiting for auto driver load timed out!", true);
            LAlert::DisplayOkWarning(window,
                                     "Se agotó el tiempo de espera para que el controlador se cargue solo.\nIntente "
                                     "reiniciar Kelvaro para cargar el controlador de nuevo.",
                                     "¡Importante!");
            break;
        }
    }

    char pipePath[LSTR];
    LNamedPipeRef::MakeFilePath(pipePath, LVAD_PIPE_NAME, nullptr);
    int error = 0;
    // This is reached after a timeout too, so a driver that is slow to publish its device still
    // gets the path. The + 1 sends the closing zero along.
    SetPipePathVariable(pipePath, strlen(pipePath) + 1, error);
    if (error != 0)
        LDebug::Log("LVADLoad sysctlbyname for driver output pipe failed with error: ", error, true);
}
