// The mail-program route: the script of the resources drives the desktop's mail program.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lcocoaapplescript.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lemailsendprocess.h"
#include "kitbase/mac/lusersettings.h"
#include "platform/appkit/accessibility.h"
#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/appkit/workspace.h"
#include "platform/corefoundation/runloop.h"

namespace {

// The single %s takes the product name; LEmailAccessibilityNotice formats it into 1024 bytes.
const char kNoticeFormat[] =
    "Abra Preferencias del Sistema y vaya a Seguridad y Privacidad. Seleccione la pestaña Privacidad y desplácese "
    "hacia abajo en la lista de ajustes para mostrar Accesibilidad. Habilite la configuración para %s e intente "
    "enviar un correo electrónico.";
const char kPrivacyPage[] = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

// The script's path: the resources' "resources" folder; empty when it is not there.
std::string ScriptPath()
{
    char resources[LSTR];
    LGetInstalledApplicationResourcesFolder(resources, sizeof resources);
    if (!resources[0])
        return std::string();
    std::string path = std::string(resources) + "/resources/" LEMAIL_SCRIPT_RESOURCE;
    return LFile::TestFileExists(path.c_str()) ? path : std::string();
}

} // namespace

// Explains the missing permission unless the user has opted out, then opens the privacy page in
// either case. LEmailSendProcessAppleMail posts it to the run loop.
void LEmailAccessibilityNotice()
{
    char text[1024];
    snprintf(text, sizeof text, kNoticeFormat, LPRODUCT_NAME);
    char shown[LSTR];
    LUserSettingGetString("Settings", "SecurityPreferencesAccessibilityShowAgain", "", shown);
    // Stays true when the alert is skipped, so the write below stores "1" again and keeps the
    // opt-out.
    bool notAgain = true;
    // The stored value means "do not show again": empty or "0" shows the alert, "1" skips it.
    if (!shown[0] || strcmp(shown, "0") == 0) {
        LWindowHandle parent = nullptr;
        appkit::Window* key = appkit::Application::KeyWindow();
        // The key window serves as parent only if its content view belongs to an LWindow;
        // otherwise the alert gets a null parent.
        if (key && LWindow::GetThisProperty(key->ContentView()))
            parent = key->ContentView();
        notAgain = false;
        LAlertWithButtonTextAndCheckBox::DisplayOkInfo(
            parent, text, "Accesibilidad no permitida. Debe activar Accesibilidad para enviar correo electrónico",
            "No volver a mostrar", notAgain, "Aceptar");
    }
    LUserSettingSetString("Settings", "SecurityPreferencesAccessibilityShowAgain", notAgain ? "1" : "0");
    int error = 0;
    // A page that cannot be opened is only traced; the setting has already been stored.
    if (appkit::OpenWithDefaultApplication(kPrivacyPage, &error) != appkit::kOpenAccepted)
        LTRACEF("LEmailAccessibilityNotice: the privacy settings page cannot be opened here (%d)", error);
}

// Checks permission, subject, attachment and address in that order, then loads the script and runs
// one of its two handlers. The first failure ends the job with LPROCESS_FAILED.
lprresult_t LEmailSendProcessAppleMail(LProcessInterface& p, const char* szEmailAddress, const char* szSubject,
                                       const char* szMessage, const char* const* szAttachFiles, size_t nFiles,
                                       bool bSend)
{
    const char* to = szEmailAddress ? szEmailAddress : "";
    const char* subject = szSubject ? szSubject : "";
    const char* message = szMessage ? szMessage : "";
    // A null list means no attachments, whatever nFiles says.
    const size_t count = szAttachFiles ? nFiles : 0;
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false,
                               "szEmailAddress=\"%s\", szSubject=\"%s\", _szMessage=\"%s\", nFiles=%d", to, subject,
                               message, (int)count);
    if (!appkit::MayDriveMailProgram()) {
        // Shown once the job has returned and its progress window is gone.
        cf::RunLoop::Post([] { LEmailAccessibilityNotice(); });
        // No error text is set on this path; the posted notice does the explaining.
        return LPROCESS_FAILED;
    }
    if (!subject[0]) {
        p.SetError("Subject must not be empty");
        return LPROCESS_FAILED;
    }
    // An empty message is passed as one blank, so the body parameter is never an empty string.
    std::string body = message[0] ? message : " ";

    const char* handler;
    // Parameters go by position and must match the script's handlers: address twice, subject,
    // body, then the path if there is an attachment, and the send flag last. That makes five
    // without a file and six with one.
    std::vector<std::string> parameters = {to, to, subject, body};
    if (count > 0) {
        for (size_t j = 0; j < count; j++) {
            const char* path = szAttachFiles[j] ? szAttachFiles[j] : "";
            // Tested before the script is loaded, so a missing file is reported by its name and
            // not as a script failure.
            if (!LFile::TestFileExists(path)) {
                char error[LSTR];
                snprintf(error, sizeof error, "El adjunto \"%s\" no existe", path);
                p.SetError(error);
                return LPROCESS_FAILED;
            }
        }
        // The handler receives a single path, so callers pass at most one file, as
        // LEmailSend::CmOk does.
        LASSERTTEXT(count == 1, "nFiles == 1");
        handler = "send_email_attach";
        if (!to[0]) {
            p.SetError("Email address must not be empty");
            return LPROCESS_FAILED;
        }
        parameters.push_back(szAttachFiles[0]);
    } else {
        handler = "create_email";
        // Without an attachment the address is required only for sending; with bSend false an
        // empty one is accepted. The attachment branch requires it in both cases.
        if (bSend && !to[0]) {
            p.SetError("Email address must not be empty when we are using the send action");
            return LPROCESS_FAILED;
        }
    }
    // Passed as text because the parameters are all strings; it must stay the last one pushed.
    parameters.push_back(bSend ? "true" : "false");

    const std::string script = ScriptPath();
    LCocoaAppleScript runner;
    if (script.empty() || !runner.initWithContentsOfURL(script.c_str())) {
        LDebug::Log("Script not found " LEMAIL_SCRIPT_RESOURCE ", returning LPROCESS_FAILED", true);
        p.SetError("La secuencia de comandos para enviar el correo electrónico no fue encontrado en el paquete de "
                   "aplicaciones");
        return LPROCESS_FAILED;
    }
    // Success is judged by the script's run alone; it does not tell whether the message reached
    // the recipient.
    if (!runner.run(handler, parameters)) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "run FAILED to run function \"%s\", returning LPROCESS_FAILED",
                                   handler);
        p.SetError("Hubo un problema al ejecutar la secuencia de comandos");
        return LPROCESS_FAILED;
    }
    LDebug::Log("Email successfully sent", false);
    return LPROCESS_COMPLETE;
}
