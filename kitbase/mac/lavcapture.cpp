/*
 * Asks the user for access to the microphone or camera and waits for the answer. The request first
 * reads the current status and returns at once if access is granted, restricted or of an unknown
 * kind. Otherwise it explains the need, sends the system request and polls the status through a
 * replaceable sleep function until it is granted or denied or the user gives up. A refusal leads
 * to the matching page of the system's privacy settings.
 */
#include "kitbase/mac/lavcapture.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lsystemversion.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/avfoundation/capturedevice.h"
#include "platform/corefoundation/runloop.h"

const char* const LAVMediaTypeAudio = av::kMediaTypeAudio;
const char* const LAVMediaTypeVideo = av::kMediaTypeVideo;

namespace {

void SleepMs(unsigned ms)
{
    // The parts are whole seconds and the rest in nanoseconds: 1500 ms becomes 1 s and 500000000
    // ns. An interrupted nanosleep writes back the time left, so the loop sleeps on for just that
    // remainder.
    struct timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int64_t NowMs()
{
    struct timeval tv = LClockWallTime();
    // The seconds are widened before the multiplication, so the product is computed in 64 bits.
    return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

bool IsAudio(const char* mediaType)
{
    return mediaType && std::string(mediaType) == LAVMediaTypeAudio;
}

bool IsVideo(const char* mediaType)
{
    return mediaType && std::string(mediaType) == LAVMediaTypeVideo;
}

// "Micrófono", "Cámara", else "Dispositivo".
const char* DeviceWord(const char* mediaType)
{
    if (IsAudio(mediaType))
        return "Micrófono";
    if (IsVideo(mediaType))
        return "Cámara";
    return "Dispositivo";
}

void Caption(char* out, size_t size, const char* word)
{
    snprintf(out, size, "Acceso a %s no permitido", word);
}

void OpenPrivacyPage(const char* mediaType)
{
    // A media type that is neither audio nor video has no page, and nothing is opened.
    if (IsAudio(mediaType))
        av::gOpenSecuritySettings("Privacy_Microphone");
    else if (IsVideo(mediaType))
        av::gOpenSecuritySettings("Privacy_Camera");
}

void ShowDeniedAlert(LAlertParentView parent, const char* word)
{
    char text[1024];
    char caption[256];
    snprintf(text, sizeof text,
             "Abra Preferencias del sistema y vaya a Seguridad y privacidad. Seleccione la pestaña Privacidad y "
             "desplácese hacia abajo en la lista de configuración hasta %s. Habilite la configuración para %s y "
             "vuelva a iniciarla.",
             word, "Kelvaro");
    Caption(caption, sizeof caption, word);
    LAlertWithButtonText::DisplayOkError(parent, text, caption, "Continuar");
}

} // namespace

// The polling loop calls through this pointer, so a replacement can change how each step waits.
LWaitStepSleep gpfnLWaitStepSleep = SleepMs;

long LAVCaptureGetAuthorizationStatus(const char* mediaType)
{
    LASSERT(LIsMainThread(), "LAVCaptureGetAuthorizationStatus must run on the main thread");
    LTRACEPF("%s", mediaType ? mediaType : "");
    // Systems before 10.14 do not ask for this permission, so access counts as granted and the
    // request returns before showing anything.
    if (!LIsSystemVersion1014OrLater())
        return av::kAuthorizationStatusAuthorized;
    // Without the system function the answer is unknown, which makes the request go on to ask.
    if (!av::gAuthorizationStatusForMediaType)
        return av::kAuthorizationStatusNotDetermined;
    return av::gAuthorizationStatusForMediaType(mediaType ? mediaType : "");
}

void LAVCaptureRequestPermission(const char* mediaType, LAlertParentView window)
{
    const char* type = mediaType ? mediaType : "";
    const char* word = DeviceWord(mediaType);
    char caption[256];
    Caption(caption, sizeof caption, word);

    long status = LAVCaptureGetAuthorizationStatus(type);
    if (status == av::kAuthorizationStatusAuthorized) {
        LTRACEPF("Authorized for media type %s", type);
        return;
    }
    if (status == av::kAuthorizationStatusRestricted) {
        LTRACEPF("Authorization restricted for media type %s", type);
        LAlertWithButtonText::DisplayOkError(
            window,
            "Esta cuenta de usuario no tiene acceso al dispositivo, posiblemente debido a restricciones activas "
            "como controles parentales. Cambie a una cuenta de administrador y habilite el acceso al dispositivo "
            "para esta cuenta.",
            caption, "Continuar");
        return;
    }
    // Both undecided and denied go on from here, so an earlier refusal is explained to the user
    // again.
    if (status != av::kAuthorizationStatusNotDetermined && status != av::kAuthorizationStatusDenied) {
        LDEBUGPF("Unknown status: %ld", status);
        return;
    }
    LTRACEPF("%s %s",
             status == av::kAuthorizationStatusDenied ? "Authorization denied for media type"
                                                      : "Authorization not determined for media type",
             type);
    char askText[1024];
    snprintf(askText, sizeof askText,
             "El acceso a %s es necesario para %s. Conceda permiso de acceso pulsando Aceptar cuando el sistema lo "
             "solicite después de cerrar este cuadro de diálogo.",
             word, "Kelvaro");
    LAlertWithButtonText::DisplayOkError(nullptr, askText, caption, "Continuar");

    // The answer may come on any thread; what it shows belongs to the main thread.
    std::string typeCopy = type;
    // The callback can run after this function has returned, so it owns a copy of the type instead
    // of the caller's pointer.
    if (LIsSystemVersion1014OrLater())
        av::gRequestAccessForMediaType(typeCopy, [typeCopy, window](bool granted) {
            LDebug::Log("Request granted:", granted ? 1 : 0, false);
            if (granted)
                return;
            cf::RunLoop::Post([typeCopy, window] {
                OpenPrivacyPage(typeCopy.c_str());
                // A caller that passes no window gets only the settings page from the callback;
                // the alert then comes from the polling loop.
                if (window)
                    ShowDeniedAlert(window, DeviceWord(typeCopy.c_str()));
            });
        });

    int64_t startMs = NowMs();
    for (;;) {
        gpfnLWaitStepSleep(100);
        // The loop reads the status afresh and does not depend on the callback, so it also ends
        // when the answer was given elsewhere.
        status = LAVCaptureGetAuthorizationStatus(type);
        if (status == av::kAuthorizationStatusAuthorized)
            return;
        if (status == av::kAuthorizationStatusDenied) {
            ShowDeniedAlert(nullptr, word);
            OpenPrivacyPage(type);
            return;
        }
        // The user is asked again once more than 10000 ms have passed, which is about a hundred
        // steps of 100 ms. Agreeing starts a new period, declining ends the wait with the
        // permission still open.
        if (NowMs() - startMs <= 10000)
            continue;
        if (!LAlertWithButtonText::DisplayOkCancel(nullptr, askText, caption, "Conceder acceso", "Omitir"))
            return;
        startMs = NowMs();
    }
}
