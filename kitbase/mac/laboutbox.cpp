/*
 * Builds the About box: a tab control over an about page of icon, name, version, distributor and
 * link, and one edit control that holds either the licence terms or the credits. InitDialog
 * creates the controls and fills both texts, then TabViewUpdate lays out the page of the selected
 * tab. A later tab change reaches Command and takes the same path, with LayoutTextPage enlarging
 * the dialog for the text pages. bAboutPage keeps which kind of page is up, so that EvActivate can
 * restore the right visibility.
 */
#include "kitbase/mac/laboutbox.h"

#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/gen/lsharedsettings.h"
#include "kitbase/halvex/llicenseterms.h"
#include "kitbase/mac/lcocoaeditviewimpl.h"
#include "kitbase/mac/lcocoatabviewimpl.h"
#include "kitbase/mac/lcocoatextstaticimpl.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lmacwindowmanager.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/window.h"

namespace {

constexpr int kIconResource = 300;
constexpr char kProductName[] = LPRODUCT_NAME;
#ifdef NDEBUG
#define LPRODUCT_BUILD_KIND "r"
#else
#define LPRODUCT_BUILD_KIND "d"
#endif
// The version with the build kind (r release, d debug) and the source revision.
constexpr char kVersionLine[] = "Versión " LPRODUCT_VERSION LPRODUCT_BUILD_KIND " (r" LPRODUCT_REVISION ")";
constexpr char kDefaultDistributor[] = LMAKER_NAME;
constexpr char kDefaultWebPage[] = "www.halvex.es/kelvaro/";
constexpr char kWebLinkText[] = "Página web de Kelvaro";
constexpr char kCaption[] = "Acerca de Kelvaro";
// The 0 ends the list for ShowOrHideAboutPage, so no id in it may be 0. A new control of the about
// page has to be added before it, or it stays visible on the text pages.
constexpr int kAboutPageControls[] = {LAboutBox::kIcon, LAboutBox::kName, LAboutBox::kVersion,
                                      LAboutBox::kDistributor, LAboutBox::kWebLink, 0};

// The program's end-user licence agreement.
constexpr char kLicenseAgreement[] =
    "CONTRATO DE LICENCIA DE USUARIO FINAL DE KELVARO\r\n"
    "\r\n"
    "Lea atentamente este contrato antes de usar el programa. Al instalar, copiar o usar Kelvaro "
    "acepta quedar vinculado por sus condiciones. Si no las acepta, no instale ni use el programa.\r\n"
    "\r\n"
    "1. Licencia. Halvex Software le concede una licencia no exclusiva e intransferible para instalar "
    "y usar Kelvaro en los ordenadores de los que sea usuario, para grabar el sonido que reproduce su "
    "equipo.\r\n"
    "\r\n"
    "2. Restricciones. No puede alquilar, prestar, vender ni distribuir el programa, ni descompilarlo, "
    "desensamblarlo o aplicarle ingeniería inversa, salvo en la medida en que la ley aplicable lo "
    "permita expresamente pese a esta limitación.\r\n"
    "\r\n"
    "3. Contenido grabado. Usted es el único responsable del uso que haga de las grabaciones. Respete "
    "los derechos de autor y la intimidad de terceros: grabar una conversación o una obra protegida "
    "puede requerir el consentimiento de sus titulares.\r\n"
    "\r\n"
    "4. Propiedad. El programa y su documentación son propiedad de Halvex Software y de sus "
    "proveedores, y están protegidos por las leyes de propiedad intelectual. Esta licencia no le "
    "transmite ningún derecho de propiedad.\r\n"
    "\r\n"
    "5. Componentes de terceros. El programa puede incluir componentes de terceros que se rigen por "
    "sus propias licencias, reproducidas a continuación de este contrato.\r\n"
    "\r\n"
    "6. Ausencia de garantía. El programa se entrega \"tal cual\", sin garantía de ningún tipo, "
    "expresa o implícita, incluidas las de comerciabilidad e idoneidad para un fin determinado.\r\n"
    "\r\n"
    "7. Limitación de responsabilidad. En ningún caso Halvex Software será responsable de daños "
    "directos, indirectos, especiales o consecuentes, ni de la pérdida de datos o de grabaciones, "
    "derivados del uso o de la imposibilidad de usar el programa, en la máxima medida permitida por "
    "la ley.\r\n"
    "\r\n"
    "8. Terminación. Esta licencia termina automáticamente si incumple cualquiera de sus "
    "condiciones. Al terminar, debe dejar de usar el programa y eliminar todas sus copias.\r\n"
    "\r\n"
    "9. Ley aplicable. Este contrato se rige por la legislación española. Si alguna de sus "
    "disposiciones resultara inválida, las restantes conservarán su plena validez.";

// Adds a half before the cast cuts the fraction, which rounds sizes of zero or more to the nearest
// pixel: 9.44 gives 9 and 564.8 gives 565.
int R(double value)
{
    return (int)(value + 0.5);
}

// The icon's side in pixels: 64 points at the scale of the window's screen, else the main
// screen's.
int IconSide(const LMacWindow& window)
{
    double scale = 1;
    appkit::Screen screen;
    if ((window.wndw && window.wndw->GetScreen(screen)) || appkit::MainScreen(screen))
        scale = screen.backingScaleFactor;
    // The negated test catches a NaN as well, which a plain scale < 1 would let through.
    if (!(scale >= 1)) {
        LDebug::Log("Invalid scale factor", true);
        scale = 1;
    }
    return (int)(64 * scale);
}

} // namespace

LAboutBox::LAboutBox() {}

LAboutBox::~LAboutBox()
{
    LASSERTTEXT(!IsWindowValid(), "!IsWindowValid()");
}

// Returns false when the window exists already, after reporting the assertion and showing that
// window; false therefore doesn't mean that no box is on screen.
bool LAboutBox::Open(LWindowHandle parent)
{
    LTRACEPF("%s", "");
    if (IsWindowValid()) {
        LASSERTTEXT(false, "!IsWindowValid()");
        ShowWindow(true);
        return false;
    }
    // The size is in character widths and heights and has to agree with the 42.5 and 15 from which
    // TabViewUpdate computes the about page in pixels.
    return OpenBlankNonResizable(parent, 42.5f, 15.0f);
}

// url must have room for LSTR bytes, the size snprintf is given; a longer address is cut and still
// ends in a zero.
void LAboutBox::WebAddress(const char* setting, char* url)
{
    // An address that names its scheme already is used as it stands.
    if (strstr(setting, "http://") || strstr(setting, "https://"))
        snprintf(url, LSTR, "%s", setting);
    else
        snprintf(url, LSTR, "http://%s", setting);
}

void LAboutBox::InitDialog()
{
    LTRACEPF("%s", "");
    float cw = charWidthPixels;
    float ch = charHeightPixels;
    // The positions below derive from the character size. With characters of 8 by 16 pixels and an
    // icon of 64, W is 340, g is 9 and t is 19; the icon then stands at 138, 37 and the name line
    // starts at 110.
    int W = R(cw * 42.5);
    int g = R(ch * 0.59);
    int t = R(ch * 1.2);
    int s = IconSide(*this);

    AddTabControl(kTabs);
    // The indexes 0, 1 and 2 are the cases of TabViewUpdate, so a new order here has to be
    // followed there.
    TABInsertTab(kTabs, "Acerca de", 0);
    TABInsertTab(kTabs, "Condiciones de la licencia", 1);
    TABInsertTab(kTabs, "Créditos", 2);
    HandleTABSelChange(kTabs, kTabs);

    AddIcon(kIcon, kIconResource, (W - s) / 2, t + 2 * g, s, s);

    // Widths and heights of the texts as static texts of the system label font.
    auto textHeight = [&](const char* text) {
        return MeasureStaticTextHeightPixels(text, MeasureStaticTextWidthPixels(text));
    };
    // A centred line across the page in the control's font sized by the factor.
    auto addLine = [&](int cid, const char* text, int top, int height, float factor, LFontStyleValue bold) {
        AddStatic(cid, text, LStaticFlags(1));
        LWindowHandle control = GetControlHandle(hwndDlg, cid);
        LGuiFont font;
        font.CreateFromControl(control, factor, nullptr, bold, 0, 0, 0);
        SetControlFont(control, font);
        MoveControlPixels(cid, 0, top, W, height);
    };
    int y1 = t + 2 * g + s + g;
    int nameHeight = textHeight(kProductName) + 4;
    addLine(kName, kProductName, y1, nameHeight, 1.25f, 2);

    int y2 = y1 + nameHeight + g;
    int versionHeight = textHeight(kVersionLine);
    addLine(kVersion, kVersionLine, y2, versionHeight, 0.8f, 0);

    char distributorName[LSTR];
    _LSharedSettingGetString("Distributor", "Name", kDefaultDistributor, distributorName);
    char distributor[LSTR];
    // snprintf returns the length the whole text would have had, so a result equal to the buffer
    // size already means a cut. The shortened text is still terminated and shown.
    if (snprintf(distributor, sizeof(distributor), "Distribuido por %s", distributorName) >= (int)sizeof(distributor))
        LTRACEPF("Distributor's name cut");
    int y3 = y2 + versionHeight;
    int distributorHeight = textHeight(distributor);
    addLine(kDistributor, distributor, y3, distributorHeight, 0.8f, 0);

    char setting[LSTR];
    _LSharedSettingGetString("Distributor", "URL", kDefaultWebPage, setting);
    char url[LSTR];
    WebAddress(setting, url);
    LDebug::LogPrettyFunctionF("LAboutBox::InitDialog", false, "szHyperLinkURL=\"%s\"", url);
    int linkWidth = MeasureStaticTextWidthPixels(kWebLinkText);
    AddHyperLink(kWebLink, kWebLinkText, url, (W - linkWidth) / 2 + 12, y3 + distributorHeight + g - 3, linkWidth,
                 R(ch * 1.23));

    LEditFlags textFlags;
    textFlags.bReadOnly = true;
    textFlags.bBorder = true;
    textFlags.bVertScroll = true;
    AddEdit(kText, textFlags);

    // Both texts are members because TabViewUpdate reads them again at a tab change. Resetting
    // them here drops what an earlier opening left.
    szLicenseTerms = kLicenseAgreement;
    szCredits.Clear();
    LGetLicenseTermsAndCredits(szLicenseTerms, szCredits);
    if (auto* tabs = dynamic_cast<LCocoaTabViewImpl*>(GetControlHandle(hwndDlg, kTabs))) {
        // Tabs go from the highest index down, because removing one moves those after it forward:
        // with tab 1 taken out first, the credits would no longer be at 2.
        if (szCredits.IsEmpty())
            tabs->removeTab(2);
        if (szLicenseTerms.IsEmpty())
            tabs->removeTab(1);
        // With both texts empty there is nothing to switch to, so the about tab goes too.
        if (tabs->count() == 1)
            tabs->removeTab(0);
    }

    SetText(kText, szLicenseTerms.c_str());
    SetCaption(kCaption);
    // This call sets the dialog's size for the page, so the centring has to come after it.
    TabViewUpdate();
    CenterToParent();
}

void LAboutBox::Command(int command, int detail)
{
    if (command == kTabs) {
        TabViewUpdate();
        return;
    }
    LMacWindow::Command(command, detail);
}

// Sets the name again and reapplies the visibility from bAboutPage, so that activation on a text
// page doesn't bring up the about controls. During a full-screen change the redraw is left to the
// window manager.
void LAboutBox::EvActivate()
{
    SetStaticText(kName, kProductName);
    ShowOrHideAboutPage();
    if (wndwMgr && wndwMgr->isWindowTogglingFullScreen())
        wndwMgr->redrawWindowOnExitingFullScreen();
    else if (hwndDlg)
        hwndDlg->SetNeedsDisplay();
}

void LAboutBox::ShowOrHideAboutPage()
{
    for (const int* id = kAboutPageControls; *id; id++)
        ShowControl(*id, bAboutPage);
}

// The licence and the credits share kText, so its content is replaced before the page is laid out.
// Without a tab control the about page is chosen; an index outside 0 to 2 changes nothing.
void LAboutBox::TabViewUpdate()
{
    bool haveTabs = GetControlHandle(hwndDlg, kTabs) != nullptr;
    int selected = haveTabs ? TABGetCurSel(kTabs) : 0;
    switch (selected) {
    case 1:
        SetText(kText, szLicenseTerms.c_str());
        LayoutTextPage();
        break;
    case 2:
        SetText(kText, szCredits.c_str());
        LayoutTextPage();
        break;
    case 0: {
        // With characters of 8 by 16 pixels the dialog is 340 by 240, and the tab control is 320
        // by 222 at 10, 9.
        int W = R(charWidthPixels * 42.5);
        int H = R(charHeightPixels * 15);
        int m = R(charWidthPixels * 1.25);
        int g = R(charHeightPixels * 0.59);
        ShowControl(kText, false);
        MoveControlPixels(kTabs, m, g, W - 2 * m, H - 2 * g);
        bAboutPage = true;
        ShowOrHideAboutPage();
        SizeDialogPixels(W, H);
        break;
    }
    default:
        break;
    }
}

// With characters of 8 by 16 pixels the dialog grows to 500 by 565. The text lies at 20, 37 and is
// 460 by 510, which leaves 18 pixels, 2 * g, below it.
void LAboutBox::LayoutTextPage()
{
    int W2 = R(charWidthPixels * 62.5);
    int H2 = R(charHeightPixels * 35.3);
    int m = R(charWidthPixels * 1.25);
    int g = R(charHeightPixels * 0.59);
    int t = R(charHeightPixels * 1.2);
    SizeDialogPixels(W2, H2);
    MoveControlPixels(kTabs, m, g, W2 - 2 * m, H2 - 2 * g);
    MoveControlPixels(kText, 2 * m, t + 2 * g, W2 - 4 * m, H2 - t - 4 * g);
    bAboutPage = false;
    ShowOrHideAboutPage();
    ShowControl(kText, true);
    if (LWindowHandle text = GetControlHandle(hwndDlg, kText))
        text->SetNeedsDisplay();
}
