/*
 * Shows a row of parts, each with text, image, tooltip and command, along the bottom edge of a
 * window. LStatusBar keeps the parts and the parent view, and looks the window up from that view
 * when it needs it instead of storing it. Its painter owns the font, draws the parts and passes
 * mouse events back to the bar, which turns x into a part by adding up widths. StatusBarInit has
 * to come first: it creates the control, starts the painter and keeps the view, and until then the
 * setters change nothing. Part widths and mouse positions are in pixels.
 */
#include "kitbase/mac/lstatusbar.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringshort.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/appkit/color.h"
#include "platform/appkit/screen.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/coregraphics/context.h"

namespace {

// Multiplied by the window's scale factor wherever it is used: 30 pixels at scale 1, 60 at scale
// 2.
constexpr int kStatusBarHeightPoints = 30;
constexpr char kProductName[] = "Kelvaro";

// Copies at most 259 bytes of text, ending on a whole UTF-8 character.
void CopyPartText(char (&out)[260], const char* text)
{
    // memcpy checks no bounds, so out is large enough only because LStringShort holds no more than
    // 259 bytes and the closing zero.
    LStringShort kept;
    kept.sprintf("%s", text);
    memcpy(out, kept.c_str(), kept.GetLength() + 1);
}

// A system colour as 8-bit components (× 255, truncated), opaque.
LGuiColorAlpha SystemColorBytes(appkit::SystemColor which)
{
    // The product is cut off, not rounded: a component of 0.5 gives 127.5 and so 127.
    appkit::RGBAColor c = appkit::SystemColorRGBA(which);
    return LGuiColorAlpha((uint8_t)(c.red * 255), (uint8_t)(c.green * 255), (uint8_t)(c.blue * 255), 255);
}

double ScaleOfView(const appkit::View* view)
{
    return LMacWindow::GetBackingScaleFactor(const_cast<appkit::View*>(view));
}

} // namespace

// ---- The painter

LStatusBarPainter::LStatusBarPainter(LStatusBar* parent) : pThisParent(parent) {}

LStatusBarPainter::~LStatusBarPainter()
{
    font.Release();
}

// The view's frame is in points, so a bar of 800 by 30 points at scale 2 is 1600 by 60 pixels.
// Without a control both values are 0.
void LStatusBarPainter::GetSizePixels(int& width, int& height) const
{
    width = height = 0;
    if (!hControl)
        return;
    double s = ScaleOfView(hControl);
    width = (int)(hControl->Frame().size.width * s);
    height = (int)(hControl->Frame().size.height * s);
}

// May be called again: the control of an earlier call is destroyed before the new one is set up.
// Without a window only the font is prepared, and the event methods then do nothing but trace.
void LStatusBarPainter::PainterInit(LWindow* window, int cid)
{
    LTRACEPF("hwndDlg=%d, idControl=%d", window ? (int)(intptr_t)window->hwndDlg : 0, cid);
    if (bIsInitCalled)
        DestroyPaintControl();
    if (window)
        Init(*window, cid);
    font.CreateFromDialog(window ? window->hwndDlg : nullptr, 0, false, false);
    LASSERTTEXT(font.IsValid(), "IsValid()");
    fFontPointSize = font.IsValid() ? font.GetSizef() : 0;
}

void LStatusBarPainter::EvMouseOut()
{
    if (!hControl) {
        LDEBUGPF("Invalid LStatusBarPainter object");
        return;
    }
    pThisParent->OnPainterMouseOut();
}

void LStatusBarPainter::EvMouseMove(int x, int y)
{
    if (!hControl) {
        LDEBUGPF("Invalid LStatusBarPainter object");
        return;
    }
    pThisParent->OnPainterMouseMove(x, y);
}

// A press does nothing; the command belongs to the release in EvLButtonUp.
void LStatusBarPainter::EvLButtonDown(int x, int y)
{
    (void)x;
    (void)y;
    LTRACEPF("LStatusBarPainter::EvLButtonDown");
}

void LStatusBarPainter::EvLButtonUp(int x, int y)
{
    if (!hControl) {
        LDEBUGPF("Invalid LStatusBarPainter object");
        return;
    }
    pThisParent->OnPainterLButtonUp(x, y);
}

// Fills the background, draws the line along the top and then only those parts that touch the area
// to be painted. It needs both the painter's own control and the owner window, which is looked up
// afresh because the bar can outlive it.
void LStatusBarPainter::Paint(LPaintContext& pd)
{
    if (!pWindow || !hControl) {
        LDEBUGPF("Invalid window");
        return;
    }
    LWindow* owner = LStatusBar::StatusBarGetParentThisProperty(pThisParent->parent);
    if (!owner) {
        // Nothing sensible can be painted without the window.
        LASSERTTEXT(false, "pThisParent != nullptr");
        return;
    }
    LWindowHandle control = LMacWindow::GetControlHandle(owner->hwndDlg, kStatusBarControlId);
    if (!control || !control->Superview() || control->IsHiddenOrHasHiddenAncestor())
        return;

    appkit::Window* nsWindow = LMacWindow::GetCocoaWindow(owner->hwndDlg);
    bool active = nsWindow && nsWindow->IsEnabled() && nsWindow->IsKeyWindow();
    // While the window is active, a partial paint that starts right of the edge asks for the whole
    // control to be drawn again. The full paint starts at 0 and does not ask, so the requests come
    // to an end.
    if (active && pd.GetLeft() != 0)
        hControl->SetNeedsDisplay();

    LPaintSurface::FillRect(pd, LGuiSolidBrush(200, 200, 200, 255));

    // The line lies in pixel row 0, so a paint that starts lower has no need of it.
    if (pd.GetTop() == 0 && pd.cgContext) {
        LGuiColorAlpha line =
            SystemColorBytes(active ? appkit::SystemColor::WindowFrame : appkit::SystemColor::LightGray);
        pd.cgContext->SetRGBStrokeColor(line.RedF(), line.GreenF(), line.BlueF(), 1);
        LPaintSurface::DrawLine(pd, pd.GetLeft(), 0, pd.GetRight(), 0);
    }
    pd.colorText = SystemColorBytes(appkit::SystemColor::WindowFrameText);

    double cw = owner->charWidthPixels;
    double ch = owner->charHeightPixels;
    appkit::Screen screen;
    // Without a screen the scale is 1, and smaller values are raised to 1, so the images drawn
    // below are never less than 16 pixels.
    double s = LMacWindow::GetScreen(nsWindow, screen) ? screen.backingScaleFactor : 1;
    if (s < 1) {
        LDEBUGPF("Invalid scale factor");
        s = 1;
    }
    // Adding 0.5 before the cast rounds to the nearest pixel. With characters 8 wide and 16 high
    // the margin is 10 (10.5 cut off) and the top is 7 (7.22 cut off).
    int margin = (int)(cw * 1.25 + 0.5);
    int top = (int)(ch * 0.42 + 0.5);
    int imageSize = (int)(s * 16);
    int width = 0;
    int height = 0;
    GetSizePixels(width, height);
    LFontRestoreScope fontScope(pd, font);
    int x = 0;
    for (int i = 0; i < pThisParent->nParts; i++) {
        const LStatusBarPart& part = pThisParent->parts[i];
        int left = x + margin;
        // A part that lies wholly left of the painted area is skipped, but its width must still be
        // added to x or the parts after it would shift left.
        if (pd.GetLeft() > left + part.iWidth) {
            x += part.iWidth;
            continue;
        }
        // Parts run from left to right, so once one starts beyond the painted area the later ones
        // can be left out too.
        if (pd.GetRight() < left)
            break;
        if (part.image.IsValid()) {
            part.image.Draw(pd.cgContext, left, top, imageSize, imageSize);
            // Moves the text past the image and a gap of 0.7 characters: with an image of 16 and a
            // character width of 8 that is 16 + 6 = 22 pixels.
            left += imageSize + (int)(cw * 0.7 + 0.5);
        }
        // A part no wider than the margin has no room for text and gets none.
        int textWidth = part.iWidth - margin;
        if (textWidth > 0)
            LPaintSurface::DrawText(pd, part.szText, left, top, textWidth, height, 0, 0, 0, 3);
        x += part.iWidth;
    }
}

// ---- The bar

LStatusBar::LStatusBar() : painter(this)
{
    LTRACEPF("LStatusBar::LStatusBar");
}

LStatusBar::~LStatusBar()
{
    // Runs over the whole array and not just nParts, because StatusBarSetImage can store an image
    // in a part that is not counted yet.
    for (LStatusBarPart& part : parts)
        part.image.Release();
    if (parent)
        parent->Release();
}

// Asks the view itself first and then the content view of its window, so a control inside the
// window leads to the same LWindow. Null means that the view is not, or no longer, in a window
// that has one, and callers then give up.
LWindow* LStatusBar::StatusBarGetParentThisProperty(LWindowHandle view)
{
    if (!view)
        return nullptr;
    if (LWindow* window = LCocoaWindow::GetThisProperty(view))
        return window;
    appkit::Window* nsWindow = view->GetWindow();
    if (nsWindow && nsWindow->ContentView() != view)
        return LCocoaWindow::GetThisProperty(nsWindow->ContentView());
    return nullptr;
}

// In pixels, and 0 when the bar is hidden or there is no window, so that callers can subtract it
// without a test. At scale 1.5 a visible bar gives 45.
int LStatusBar::StatusBarGetHeight(LWindowHandle view)
{
    LWindow* window = StatusBarGetParentThisProperty(view);
    if (!window) {
        LTRACEPF("LStatusBar::StatusBarGetHeight StatusBarGetParentThisProperty FAILED");
        return 0;
    }
    return StatusBarIsVisible(view) ? (int)(window->GetBackingScaleFactor() * kStatusBarHeightPoints) : 0;
}

// Looks only at the control's own hidden flag. Paint is stricter and also checks the views above
// it.
bool LStatusBar::StatusBarIsVisible(LWindowHandle view)
{
    LWindow* window = StatusBarGetParentThisProperty(view);
    if (!window) {
        LTRACEPF("LStatusBar::StatusBarIsVisible StatusBarGetParentThisProperty FAILED");
        return false;
    }
    LWindowHandle control = LMacWindow::GetControlHandle(window->hwndDlg, kStatusBarControlId);
    return control && !control->IsHidden();
}

// The cid argument is ignored; the control gets kStatusBarControlId, by which the other methods
// find it again. The control has to exist before the painter is bound to it, and parent must be
// set before StatusBarSetParts, which refuses to work without it.
void LStatusBar::StatusBarInit(LWindowHandle parentView, int cid)
{
    (void)cid;
    LTRACEPF("LStatusBar::StatusBarInit _hwndParent=%d, idControl=%d", (int)(intptr_t)parentView, kStatusBarControlId);
    LWindow* window = StatusBarGetParentThisProperty(parentView);
    if (!parentView || !window) {
        LTRACEPF("LStatusBar::StatusBarInit pThis has not been set for window %d", (int)(intptr_t)parentView);
        return;
    }
    LASSERTTEXT(!LMacWindow::GetControlHandle(window->hwndDlg, kStatusBarControlId),
                "!pThisParent->IsControlValid(idControl)");
    window->AddPaintControl(kStatusBarControlId);
    LASSERTTEXT(LMacWindow::GetControlHandle(window->hwndDlg, kStatusBarControlId) != nullptr,
                "pThisParent->GetControlHandle(idControl) != NULL");
    painter.PainterInit(window, kStatusBarControlId);
    // Kept, so that a bar outliving its window still asks a live view (which then has no window).
    parentView->Retain();
    // The new view is retained before the old one is released. When both are the same view, the
    // other order could drop its last reference.
    if (parent)
        parent->Release();
    parent = parentView;

    int width = 0;
    int height = 0;
    window->GetClientSizeMinusToolbarMinusStatusBar(width, height);
    // The bar starts as a single part over the full width; later calls may divide it.
    StatusBarSetParts(1, &width);
    StatusBarLayout(window->hwndDlg, width, height);
}

// The edges are right-hand positions counted from the left of the bar, and -1 stands for all that
// is left. In a bar of 800 pixels the edges 200, 500, -1 give the widths 200, 300 and 300. Too
// many parts are cut to LSTATUSBAR_MAX_PARTS, while a negative count changes nothing.
void LStatusBar::StatusBarSetParts(int n, const int* edges)
{
    if (!parent) {
        LTRACEPF("LStatusBar::StatusBarSetParts called before StatusBarInit");
        return;
    }
    if (n > LSTATUSBAR_MAX_PARTS) {
        LTRACEPF("LStatusBar::StatusBarSetParts nParts > LSTATUSBAR_MAX_PARTS");
        n = LSTATUSBAR_MAX_PARTS;
    }
    if (n < 0) {
        LASSERTTEXT(false, "iNumParts >= 0");
        return;
    }
    if (n > 0 && !edges)
        return;
    appkit::View* view = painter.GetView();
    // The control goes with its window; the bar may outlive both.
    int available = view ? (int)(view->Frame().size.width * ScaleOfView(view)) : 0;
    int sum = 0;
    for (int i = 0; i < n; i++) {
        // sum is where the previous part ends and available what remains to its right, so both
        // must be updated after each part for the next edge, or a -1, to come out right.
        int width = edges[i] == -1 ? available : edges[i] - sum;
        parts[i].iWidth = width;
        sum += width;
        available -= width;
    }
    // Parts beyond n are only no longer counted. Their text, image and command stay stored and
    // show again if the count grows.
    nParts = n;
    painter.Update();
}

// The shared gate of the setters. The index is checked against the array's capacity, not nParts,
// so a part may be filled before it is counted.
bool LStatusBar::CanSetPart(int index, const char* caller) const
{
    if (!parent) {
        LTRACEPF("LStatusBar::%s called before StatusBarInit", caller);
        return false;
    }
    if (index < 0) {
        LTRACEPF("LStatusBar::%s idx < 0", caller);
        return false;
    }
    if (index >= LSTATUSBAR_MAX_PARTS) {
        LTRACEPF("LStatusBar::%s idx > LSTATUSBAR_MAX_PARTS", caller);
        return false;
    }
    return true;
}

void LStatusBar::StatusBarSetText(const char* text, int index)
{
    if (!text || !CanSetPart(index, "StatusBarSetText"))
        return;
    // Compares only as many characters as text has, so any beginning of the product name matches,
    // "Kel" as well as the whole. This only writes a trace; the text is set all the same.
    if (bCheckUsefulText && strncmp(kProductName, text, strlen(text)) == 0) {
        if (!StatusBarGetParentThisProperty(parent))
            LTRACEPF("LStatusBar::StatusBarIsVisible StatusBarGetParentThisProperty FAILED");
        else
            LTRACEPF("LStatusBar::StatusBarSetText This statusbar text does not say anything useful, please consider "
                     "hiding the statusbar for Mac");
    }
    CopyPartText(parts[index].szText, text);
    // Text at a higher index makes that part and the ones before it count, with the widths they
    // already have.
    if (nParts <= index)
        nParts = index + 1;
    painter.Update();
}

void LStatusBar::StatusBarSetTip(const char* tip, int index)
{
    if (!tip || !CanSetPart(index, "StatusBarSetTip"))
        return;
    // Nothing is redrawn, since the tip is not part of the picture; the next mouse move over the
    // part picks it up.
    CopyPartText(parts[index].szTip, tip);
}

void LStatusBar::StatusBarSetImage(const LGuiImage& image, int index)
{
    if (!CanSetPart(index, "StatusBarSetImage"))
        return;
    // The count is not raised here, unlike for text, so an image beyond nParts is not drawn until
    // StatusBarSetText or StatusBarSetParts includes its part.
    parts[index].image = image;
    painter.Update();
}

void LStatusBar::StatusBarSetCommand(int command, int index)
{
    if (CanSetPart(index, "StatusBarSetCommand"))
        parts[index].iCommand = command;
}

// Puts the control at the bottom of the window and takes its height off the caller's height, which
// is then the room left for the rest; width is only read. With a client height of 600 at scale 1
// the bar goes to y = 570, and a height of 600 comes back as 570. Without a window or control both
// values stay unchanged.
void LStatusBar::StatusBarLayout(LWindowHandle view, int& width, int& height)
{
    LWindow* window = StatusBarGetParentThisProperty(view);
    if (!window) {
        LTRACEPF("LStatusBar::StatusBarGetHeight StatusBarGetParentThisProperty FAILED");
        return;
    }
    LWindowHandle control = LMacWindow::GetControlHandle(window->hwndDlg, kStatusBarControlId);
    if (!control)
        return;
    bool shown = !control->IsHidden();
    double s = window->GetBackingScaleFactor();
    // A hidden bar is still placed, with height 0 at the very bottom, and takes nothing from the
    // caller's height.
    int barHeight = shown ? (int)(s * kStatusBarHeightPoints) : 0;
    int clientWidth = 0;
    int clientHeight = 0;
    window->GetClientSize(clientWidth, clientHeight);
    window->MoveControlPixels(control, 0, clientHeight - barHeight, width, barHeight);
    if (shown)
        height -= (int)(s * kStatusBarHeightPoints);
}

// A part owns its left edge but not its right one. With widths 100 and 200, x = 99 is part 0, x =
// 100 is part 1, and x = 300 is past the end and gives -1.
int LStatusBar::GetPartAtX(int x) const
{
    int sum = 0;
    for (int i = 0; i < nParts; i++) {
        sum += parts[i].iWidth;
        if (sum > x)
            return i;
    }
    return -1;
}

void LStatusBar::OnPainterMouseMove(int x, int y)
{
    (void)y;
    if (!StatusBarGetParentThisProperty(parent)) {
        LTRACEPF("LStatusBar::OnPainterMouseMove StatusBarGetParentThisProperty FAILED");
        return;
    }
    // The control goes with its window, so the view has to be asked for on every event and may be
    // null.
    appkit::View* view = painter.GetView();
    if (!view)
        return;
    int index = GetPartAtX(x);
    if (index >= 0) {
        if (!parts[index].szTip[0])
            return;
        view->SetToolTip(parts[index].szTip);
        bTooltipShown = true;
        return;
    }
    // The flag keeps the tooltip from being cleared again on every move across the empty end of
    // the bar.
    if (bTooltipShown) {
        view->SetToolTip(nullptr);
        bTooltipShown = false;
    }
}

void LStatusBar::OnPainterMouseOut()
{
    if (!StatusBarGetParentThisProperty(parent)) {
        LTRACEPF("LStatusBar::OnPainterMouseOut StatusBarGetParentThisProperty FAILED");
        return;
    }
    if (bTooltipShown && painter.GetView()) {
        painter.GetView()->SetToolTip(nullptr);
        bTooltipShown = false;
    }
}

// Only the place of the release counts; where the button went down is not remembered. The command
// goes to the window found at this moment.
void LStatusBar::OnPainterLButtonUp(int x, int y)
{
    (void)y;
    LWindow* window = StatusBarGetParentThisProperty(parent);
    if (!window) {
        LTRACEPF("LStatusBar::OnPainterLButtonUp StatusBarGetParentThisProperty FAILED");
        return;
    }
    int index = GetPartAtX(x);
    // An index of -1 means a click outside the parts, and a command of -1 a part that does nothing
    // when clicked.
    if (index >= 0 && parts[index].iCommand != -1)
        window->Command(parts[index].iCommand, 0);
}
