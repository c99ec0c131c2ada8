// The layouts of the e-mail settings dialog and the send dialog, and the server list.
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcocoatextstaticimpl.h"
#include "kitbase/mac/lemailsend.h"
#include "kitbase/mac/lworkspace.h"

// The sizes follow from the layout: 18 margin + 700 group + 18 margin = 736 wide. The lower group
// ends at 316 + 62 = 378, which leaves 47 of the 425 below it.
const LDialog::OpenGenData kOpenGenDataEMAIL = {736, 425, "Configuración del correo electrónico", false,
                                                DlgGendlgEMAIL};
// The separator line sets the width, 18 + 524 + 18 = 560, and the options button ends at 56 + 21 =
// 77 of the 93 in height.
const LDialog::OpenGenData kOpenGenDataEmailSend = {560, 93, "Enviar a la dirección de correo electrónico", false,
                                                    DlgGendlgEmailSend};

// Named otherwise than their rows below, which the list would take for the same entries.
const char* const kEmailPopularProviders[] = {
    "Google Gmail [smtp.gmail.com]",
    "Microsoft Outlook.com [smtp-mail.outlook.com]",
    "Yahoo! Mail [smtp.mail.yahoo.com]",
    "Apple iCloud Mail [smtp.mail.me.com]",
    "AOL [smtp.aol.com]",
};
// The array has no null entry at its end, so a loop over it needs this count, 5 here, which
// follows when a row is added.
const size_t kEmailPopularProviderCount = sizeof kEmailPopularProviders / sizeof kEmailPopularProviders[0];

// A row is a display name and then the server in brackets, with a port after a colon where one is
// given, as in "Cox [smtp.cox.net:25]". Rows are in alphabetical order regardless of case. Names
// may share a server, as Hotmail and Outlook.com do.
const char* const kEmailProviders[] = {
    "AOL Mail [smtp.aol.com]",
    "Arcor [mail.arcor.de]",
    "AT&T [smtp.mail.att.net]",
    "Bluewin [smtpauths.bluewin.ch]",
    "BT Internet [mail.btinternet.com]",
    "Charter [smtp.charter.net:25]",
    "Comcast [smtp.comcast.net]",
    "Cox [smtp.cox.net:25]",
    "EarthLink [smtpauth.earthlink.net]",
    "Fastmail [smtp.fastmail.com]",
    "Free [smtp.free.fr]",
    "Gmail [smtp.gmail.com]",
    "GMX [mail.gmx.com]",
    "Hotmail [smtp-mail.outlook.com]",
    "iCloud Mail [smtp.mail.me.com]",
    "IONOS [smtp.ionos.com]",
    "Juno [smtp.juno.com:25]",
    "Libero [smtp.libero.it]",
    "Mail.com [smtp.mail.com]",
    "Mail.ru [smtp.mail.ru]",
    "NetZero [smtp.netzero.com:25]",
    "Office 365 [smtp.office365.com]",
    "Optimum [mail.optimum.net]",
    "Orange [smtp.orange.fr]",
    "Outlook.com [smtp-mail.outlook.com]",
    "Rediffmail [smtp.rediffmail.com]",
    "RoadRunner [mail.twc.com:25]",
    "SFR [smtp.sfr.fr]",
    "Shaw [mail.shaw.ca:25]",
    "Sky [mail.sky.com]",
    "Strato [smtp.strato.de]",
    "T-Online [securesmtp.t-online.de]",
    "Telefónica Movistar [smtp.movistar.es]",
    "Tiscali [smtp.tiscali.it]",
    "Verizon [smtp.verizon.net]",
    "Virgilio [out.virgilio.it]",
    "Virgin Media [smtp.virginmedia.com]",
    "Wanadoo [smtp.wanadoo.es]",
    "Web.de [smtp.web.de]",
    "Yahoo Mail [smtp.mail.yahoo.com]",
    "Yahoo Mail Reino Unido [smtp.mail.yahoo.co.uk]",
    "Yandex [smtp.yandex.com]",
    "Zoho Mail [smtp.zoho.com]",
};
const size_t kEmailProviderCount = sizeof kEmailProviders / sizeof kEmailProviders[0];

void LEmailOpenHelpArticle()
{
    // The literals are joined at compile time, so LPRODUCT_WEBSITE has to be a string literal with
    // the bare host, without scheme or closing slash.
    LOpenWebPage("https://" LPRODUCT_WEBSITE "/es/support/article/10018");
}

// Positions are offsets from x and y, so the caller can place the whole layout elsewhere, and
// standardButtons set to false leaves out the closing buttons. Controls are created with their
// texts here, but no setting is loaded into them.
void DlgGendlgEMAIL(LWindow& dialog, int x, int y, bool standardButtons)
{
    LStaticFlags label;
    LInputFlags input;
    LInputFlags password;
    // Needs a flags object of its own: the user name and reply fields share the other one and must
    // stay readable.
    password.bPassword = true;

    dialog.AddGroup(IDC_EMAIL_METHOD_GROUP, "Método de envío", x + 18, y + 14, 700, 292);
    // Comes before the four radio buttons because they are alternatives. They stand 26 apart: 40,
    // 66, 92, 118.
    dialog.AddRadioButtonGroup();
    dialog.AddRadioButton(IDC_EMAIL_USE_MAIL_PROGRAM,
                          "Usar el programa de correo del escritorio para enviar correos electrónicos", x + 30, y + 40,
                          674, 21);
    dialog.AddRadioButton(IDC_EMAIL_USE_SENDMAIL, "Usar secuencia de comandos unix sendmail predeterminada", x + 30,
                          y + 66, 674, 21);
    dialog.AddRadioButton(IDC_EMAIL_SEND_DIRECT,
                          "Enviar directamente al otro lado (funciona como su propio servidor SMTP)", x + 30, y + 92,
                          674, 21);
    dialog.AddRadioButton(IDC_EMAIL_USE_SMTP,
                          "Usar SMTP para enviar correos electrónicos directamente al servidor de correo", x + 30,
                          y + 118, 674, 21);
    // The SMTP details are indented to 54, against 30 for the radio buttons, to place them under
    // the SMTP choice. A label sits 2 lower than its field, here 156 against 154.
    dialog.AddStatic(IDC_EMAIL_SMTP_HOST_LABEL, "Host de correo SMTP:", label, x + 54, y + 156, 250, 21);
    dialog.AddComboBox(IDC_EMAIL_SMTP_HOST, x + 304, y + 154, 400);
    dialog.AddStatic(IDC_EMAIL_USER_LABEL, "Nombre de usuario:", label, x + 54, y + 188, 242, 21);
    dialog.AddInput(IDC_EMAIL_USER, input, x + 304, y + 186, 240);
    dialog.AddStatic(IDC_EMAIL_PASSWORD_LABEL, "Contraseña:", label, x + 54, y + 220, 242, 21);
    dialog.AddInput(IDC_EMAIL_PASSWORD, password, x + 304, y + 218, 240);
    dialog.AddCheckBox(IDC_EMAIL_USE_SSL, "Usar conexión segura (SSL/TLS) si está disponible", x + 54, y + 250, 650, 21);
    dialog.AddCheckBox(IDC_EMAIL_FALLBACK_DIRECT, "Si el servidor está fuera de servicio, intente enviar directamente",
                       x + 54, y + 276, 650, 21);
    dialog.AddGroup(IDC_EMAIL_REPLY_GROUP, "Correo electrónico de respuesta predeterminado", x + 18, y + 316, 700, 62);
    dialog.AddStatic(IDC_EMAIL_REPLY_LABEL, "Correo electrónico predeterminado:", label, x + 30, y + 344, 266, 21);
    dialog.AddInput(IDC_EMAIL_REPLY, input, x + 304, y + 342, 400);
    if (standardButtons)
        dialog.AddOkCancelHelp();
}

// Takes its offsets and standardButtons as DlgGendlgEMAIL does. The address field ends at 280 +
// 262 = 542, level with the end of the line below it (18 + 524).
void DlgGendlgEmailSend(LWindow& dialog, int x, int y, bool standardButtons)
{
    LStaticFlags label;
    LInputFlags input;
    LButtonFlags button;
    dialog.AddStatic(IDC_EMAILSEND_TO_LABEL, "Correo electrónico:", label, x + 18, y + 16, 254, 21);
    dialog.AddInput(IDC_EMAILSEND_TO, input, x + 280, y + 14, 262);
    dialog.AddHLine(IDC_EMAILSEND_LINE, x + 18, y + 46, 524);
    dialog.AddButton(IDC_EMAILSEND_OPTIONS, "Opciones...", button, x + 140, y + 56, 176, 21);
    // Bezelled, as dialog buttons are (a plain AddButton is a flat tool button).
    if (LCocoaButtonImpl* pushButton = dialog.GetCocoaButton(IDC_EMAILSEND_OPTIONS))
        pushButton->setTypePushButton();
    if (standardButtons)
        dialog.AddOkCancelHelp();
}
