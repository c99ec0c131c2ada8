#include "kitbase/mac/lcommandlinkbutton.h"

#include <algorithm>
#include <cmath>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lpaintsurface.h"
#include "platform/appkit/color.h"

namespace {

constexpr int kIconResource = 307;
// The room text is drawn in when it has no limit, in pixels.
constexpr int kUnlimited = 32000;

// x + 0.5, truncated.
int Round(float value)
{
    return (int)(value + 0.5f);
}

// The text without mnemonic markers: "&&" becomes "&", any other "&" goes. A text longer than
// the buffer is cut at the last whole UTF-8 character that fits.
void StripMnemonics(char* out, const char* text)
{
    size_t at = 0;
    const char* p = text ? text : "";
    for (; *p && at < LSTR - 1; p++) {
        if (*p == '&') {
            if (p[1] != '&')
                continue;
            p++;
        }
        out[at++] = *p;
    }
    // Cut short in the middle of a character: drop its leading bytes.
    if (*p && ((unsigned char)*p & 0xC0) == 0x80) {
        while (at > 0 && ((unsigned char)out[at - 1] & 0xC0) == 0x80)
            at--;
        if (at > 0 && ((unsigned char)out[at - 1] & 0xC0) == 0xC0)
            at--;
    }
    out[at] = 0;
}

// The size of the text in the context's font, laid out in a box of that width (wrapped or on one
// line), each rounded up.
void MeasureIn(LPaintContext& pd, const char* text, int boxWidth, bool wrap, int& width, int& height)
{
    LBoundingBox2f box;
    box.left = 0;
    box.top = 0;
    box.right = (float)boxWidth;
    box.bottom = (float)kUnlimited;
    LDrawTextFormat format;
    format.wrapping = wrap ? 1 : 0;
    float w = 0, h = 0;
    LPaintSurface::MeasureText(pd, w, h, text, box, format);
    width = (int)std::ceil(w);
    height = (int)std::ceil(h);
}

// A system colour as 8-bit components, then as the context's stroke colour (opaque).
void SetStroke(LPaintContext& pd, appkit::SystemColor which)
{
    appkit::RGBAColor c = appkit::SystemColorRGBA(which);
    int red = (int)(c.red * 255 + 0.5), green = (int)(c.green * 255 + 0.5), blue = (int)(c.blue * 255 + 0.5);
    pd.cgContext->SetRGBStrokeColor(red / 255.0, green / 255.0, blue / 255.0, 1);
    pd.cgContext->SetLineWidth(1);
}

// The metrics of the layout from the window's character unit.
struct Metrics {
    int m, e, s, t, titleX, iconX, titleY, noteIndent, noteMax;
};

Metrics MetricsOf(const LWindow& window)
{
    Metrics k;
    float cw = window.charWidthPixels, ch = window.charHeightPixels;
    k.m = Round(0.25f * cw);
    k.e = Round(1.25f * cw);
    k.s = Round(2 * cw);
    k.t = Round(0.59f * ch);
    k.titleX = k.m + 2 * k.e + k.s;
    k.iconX = k.e + k.m;
    k.titleY = k.t + k.m;
    k.noteIndent = Round(1.5f * cw);
    k.noteMax = Round(62 * cw);
    return k;
}

} // namespace

LCommandLinkButton::LCommandLinkButton() : icon(kIconResource) {}

LCommandLinkButton::~LCommandLinkButton()
{
    icon.theIcon.ReleaseImage();
    DestroyPaintControl();
}

void LCommandLinkButton::AddCommandLink(LWindow& window, int cid, const char* title, const char* note)
{
    LTRACEPF("ID: %d", cid);
    auto* view = new LCocoaCommandLinkButton(appkit::MakeRect(0, 0, 500, 30), cid, &window);
    if (window.hwndDlg)
        window.hwndDlg->AddSubview(view);
    view->Release();
    auto* button = new LCommandLinkButton();
    view->setCmdLinkBtn(button);
    if (!LMacWindow::GetControlHandle(window.hwndDlg, cid)) {
        LDEBUGPF("%s", "GetControlHandle() failed");
        return;
    }
    StripMnemonics(button->szTitle, title);
    StripMnemonics(button->szNote, note);
    button->Init(window, cid);
}

void LCommandLinkButton::SetFontSize(LPaintContext& pd, bool title)
{
    LGuiFont font;
    font.CreateFromControl(pd.hView, title ? 1.25f : 0.85f, nullptr, 0, 0, 0, 0);
    pd.SetFont(font);
}

void LCommandLinkButton::EvMouseIn()
{
    bHover = true;
    Update();
}

void LCommandLinkButton::EvMouseOut()
{
    bHover = false;
    bPressed = false;
    Update();
}

void LCommandLinkButton::EvLButtonDown(int x, int y)
{
    (void)x, (void)y;
    bPressed = true;
    Update();
}

void LCommandLinkButton::EvLButtonUp(int x, int y)
{
    // The exit of a drag out is held back until the button is up (the mouse handling), so the
    // release point itself tells whether the press ended outside.
    bool inside = x >= 0 && y >= 0 && x < widthPixels && y < heightPixels;
    if (bPressed && inside) {
        // Posted: the command runs after this event.
        if (pWindow && hControl)
            pWindow->PostCommand(hControl->Tag());
        else
            LDEBUGPF("%s", "Window is invalid");
    }
    bPressed = false;
    Update();
}

void LCommandLinkButton::Paint(LPaintContext& pd)
{
    if (!pWindow) {
        LDEBUGPF("%s", "Invalid parent window");
        return;
    }
    Metrics k = MetricsOf(*pWindow);
    int w = widthPixels, h = heightPixels;
    if (bHover) {
        uint8_t grey = bPressed ? 200 : 225;
        FillRect(pd, LGuiSolidBrush(grey, grey, grey), (float)k.m, (float)k.m, (float)(w - 2 * k.m),
                 (float)(h - 2 * k.m));
    }

    // The frame: a rounded rectangle through the pixel centres.
    cg::Context* context = pd.cgContext;
    SetStroke(pd, bHover || bPressed ? appkit::SystemColor::WindowFrame : appkit::SystemColor::LightGray);
    double left = 0.5, top = 0.5, right = w - 1.5, bottom = h - 1.5, r = k.m;
    context->BeginPath();
    context->MoveToPoint(left, (h - 1) / 2.0);
    context->AddArc(left + r, top + r, r, M_PI, -M_PI / 2, false);
    context->AddArc(right - r, top + r, r, -M_PI / 2, 0, false);
    context->AddArc(right - r, bottom - r, r, 0, M_PI / 2, false);
    context->AddArc(left + r, bottom - r, r, M_PI / 2, M_PI, false);
    context->ClosePath();
    context->StrokePath();

    int titleWidth = 0, titleHeight = 0, unused = 0;
    {
        LFontRestoreScope scope(pd, pd.fontCurrent); // the font as it was comes back at the end
        SetFontSize(pd, true);
        SetStroke(pd, appkit::SystemColor::ControlText);
        if (szTitle[0]) {
            MeasureIn(pd, szTitle, kUnlimited, false, titleWidth, unused);
            MeasureIn(pd, szTitle, titleWidth, true, unused, titleHeight);
        }
        icon.Draw(context, k.iconX, k.titleY + (titleHeight - k.s) / 2, k.s, k.s);
        if (szTitle[0])
            _DrawText(pd, szTitle, k.titleX, k.titleY, kUnlimited, kUnlimited, 0, 0, 0, 0, false);
    }
    if (bHover || bPressed) {
        SetStroke(pd, appkit::SystemColor::ControlText);
        DrawLine(pd, k.titleX, k.titleY + titleHeight, k.titleX + titleWidth, k.titleY + titleHeight);
    }
    if (szNote[0]) {
        LFontRestoreScope scope(pd, pd.fontCurrent); // the font as it was comes back at the end
        SetFontSize(pd, false);
        int noteWidth = 0, noteHeight = 0;
        MeasureIn(pd, szNote, kUnlimited, false, noteWidth, unused);
        int wrapWidth = std::min(k.noteMax, noteWidth + k.noteIndent);
        MeasureIn(pd, szNote, wrapWidth, true, unused, noteHeight);
        DrawText(pd, szNote, k.titleX + k.noteIndent, k.titleY + titleHeight + k.t, wrapWidth, noteHeight, 0, 0, 1, 0);
    }
}

void LCommandLinkButton::MeasureCommandLinkButtonSizePixels(int& width, int& height)
{
    width = height = 0;
    if (!pWindow) {
        LDEBUGPF("%s", "Invalid parent window");
        return;
    }
    Metrics k = MetricsOf(*pWindow);
    LPaintContext pd;
    pd.hView = hControl;
    int titleWidth = 0, titleHeight = 0, noteWidth = 0, noteHeight = 0, unused = 0;
    {
        LFontRestoreScope scope(pd, pd.fontCurrent); // the font as it was comes back at the end
        SetFontSize(pd, true);
        if (szTitle[0]) {
            MeasureIn(pd, szTitle, kUnlimited, false, titleWidth, unused);
            MeasureIn(pd, szTitle, titleWidth, true, unused, titleHeight);
        }
    }
    int wrapWidth = 0;
    {
        LFontRestoreScope scope(pd, pd.fontCurrent); // the font as it was comes back at the end
        SetFontSize(pd, false);
        if (szNote[0])
            MeasureIn(pd, szNote, kUnlimited, false, noteWidth, unused);
        wrapWidth = std::min(k.noteMax, noteWidth + k.noteIndent);
        if (szNote[0])
            MeasureIn(pd, szNote, wrapWidth, true, unused, noteHeight);
    }
    width = std::max(wrapWidth, titleWidth) + 2 * (k.m + k.s + k.e);
    height = titleHeight + noteHeight + 2 * k.m + 3 * k.t;
}

// ---- the view

LCocoaCommandLinkButton::LCocoaCommandLinkButton(const appkit::Rect& rect, int cid, LWindow* window)
    : LCocoaPaintControlImpl(rect, cid, window)
{
}

LCocoaCommandLinkButton::~LCocoaCommandLinkButton()
{
    // The command link goes first: it lets go of this view as it is destroyed.
    delete pCmdLinkBtn;
    pCmdLinkBtn = nullptr;
}

// ---- the window's operations

void LMacWindow::AddCommandLink(int cid, const char* title, const char* note)
{
    LCommandLinkButton::AddCommandLink(*static_cast<LWindow*>(this), cid, title, note);
}

void LMacWindow::MeasureCommandLinkButtonSizePixels(int id, int& width, int& height) const
{
    width = height = 0;
    auto* view = dynamic_cast<LCocoaCommandLinkButton*>(GetControlHandle(hwndDlg, id));
    if (!view || !view->cmdLinkBtn()) {
        LDEBUGPF("%s", "Incorrect control type.");
        return;
    }
    view->cmdLinkBtn()->MeasureCommandLinkButtonSizePixels(width, height);
}
