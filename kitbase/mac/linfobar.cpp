/*
 * Runs a message strip inside a window, with up to three command buttons and a close mark.
 * SetContent stores the texts and commands and shows the bar; Prepaint lays everything out and
 * records the rectangle of each button it draws. The mouse handlers test against those rectangles,
 * so clicks depend on the latest painting. A completed click hides the bar first and then sends
 * its command to the owner window. WidthNeededPixels repeats the layout sums of Prepaint, and the
 * two must be changed together.
 */
#include "kitbase/mac/linfobar.h"

#include <algorithm>
#include <cmath>

#include "kitbase/gen/lcharsets.h"

namespace {

const char* Text(const char* text)
{
    return text ? text : "";
}

// Left and top edges belong to the rectangle, right and bottom do not, so a rectangle without
// width or height contains no point.
bool Inside(const LRectangle& rect, int x, int y)
{
    return rect.left <= x && x < rect.right && rect.top <= y && y < rect.bottom;
}

void SetStroke(LPaintContext& pd, const LGuiColor& colour, double width)
{
    if (!pd.cgContext)
        return;
    pd.cgContext->SetRGBStrokeColor(colour.RedF(), colour.GreenF(), colour.BlueF(), 1.0);
    pd.cgContext->SetLineWidth(width);
}

// Sets a fixed black stroke of width 1, not the one that was current before.
void ResetStroke(LPaintContext& pd)
{
    SetStroke(pd, LGuiColor(0, 0, 0), 1);
}

} // namespace

// ---- The painter

void LInfoBarPainter::DrawButton(LPaintContext& pd, LInfoBarButton& button, int x, int w, int m, int barHeight,
                                 bool pushed) const
{
    // A pushed button moves one pixel right and down. With barHeight 64 and m 40 it spans 12 to 52
    // at rest and 13 to 53 when pushed.
    int p = pushed ? 1 : 0;
    int left = x + p;
    int cy = barHeight / 2 + p;
    int top = cy - m / 2;
    int bottom = cy + m / 2;
    LPaintSurface::FillRect(pd, LGuiSolidBrush(LGuiColorAlpha(buttonFace)), (float)(left + 1), (float)(top + 1),
                            (float)(w - 2), (float)(m - 3));
    if (pd.cgContext) {
        SetStroke(pd, buttonBorder, 1);
        pd.cgContext->BeginPath();
        // The half-pixel offset centres the one-unit line on a row or column of pixels; on whole
        // coordinates it would straddle two and blur.
        pd.cgContext->AddRect(cg::MakeRect(left + 0.5, top + 0.5, w - 1, bottom - top - 1));
        pd.cgContext->StrokePath();
        ResetStroke(pd);
    }
    LGuiColorAlpha saved = pd.colorText;
    pd.colorText = LGuiColorAlpha(buttonText);
    LPaintSurface::DrawText(pd, button.szText, left, top, w, m, 1, 1, 0, 2);
    pd.colorText = saved;
    // Recorded for the hit tests, including the pushed offset.
    button.rect = LRectangle{left, top, left + w, bottom};
}

void LInfoBarPainter::DrawCloseButton(LPaintContext& pd, LInfoBarCloseButton& button, int barWidth, int barHeight,
                                      int margin, int g, bool pushed) const
{
    int p = pushed ? 1 : 0;
    int r = barWidth - margin + p;
    int v = barHeight / 2 + p;
    // The mark is 8 * g wide and ends at the right margin: barWidth 800, margin 20 and g 2 give
    // 764 to 780. Each diagonal is made of three neighbouring lines, which gives the cross its
    // thickness.
    int l = r - 8 * g;
    SetStroke(pd, buttonBorder, 1);
    LPaintSurface::DrawLine(pd, l, v - 4 * g, r, v + 4 * g);
    LPaintSurface::DrawLine(pd, r - 7 * g, v - 4 * g, r, v + 3 * g);
    LPaintSurface::DrawLine(pd, l, v - 3 * g, r - g, v + 4 * g);
    LPaintSurface::DrawLine(pd, l, v + 3 * g, r, v - 5 * g);
    LPaintSurface::DrawLine(pd, l, v + 2 * g, r - g, v - 5 * g);
    LPaintSurface::DrawLine(pd, r - 7 * g, v + 3 * g, r, v - 4 * g);
    ResetStroke(pd);
    button.rect = LRectangle{l, v - 5 * g, r, v + 4 * g};
}

// ---- The bar

int LInfoBarBase::BarHeightPixels() const
{
    return (int)(32 * LMacWindow::GetBackingScaleFactor(pOwner->hwndDlg));
}

// Converts character widths to pixels, rounded to the nearest: 1.25 units of 7 pixels are 8.75 and
// give 9.
int LInfoBarBase::CharPixelsX(float units) const
{
    return (int)(units * pOwner->charWidthPixels + 0.5f);
}

// Adds two character widths on each side and keeps at least 15. With 8-pixel characters a text of
// 50 needs 82 but gets 120. The huge box keeps the text from wrapping, and an empty text takes no
// room.
int LInfoBarBase::MeasureCommandButtonWidth(LPaintContext& pd, const char* text) const
{
    if (!text || !*text)
        return 0;
    LBoundingBox2f box;
    box.right = 9999;
    box.bottom = 9999;
    float width = 0, height = 0;
    MeasureText(pd, width, height, text, box, LDrawTextFormat());
    return std::max((int)std::ceil(width) + 2 * CharPixelsX(2), CharPixelsX(15));
}

// Adds up what Prepaint takes away from the bar's width. With 8-pixel characters, a message of 300
// and one button of 120, the buttons take 120 + 10 + 16 = 146, and the whole is 300 + 8 + 32 + 146
// + 10 = 496.
int LInfoBarBase::WidthNeededPixels() const
{
    const int margin = CharPixelsX(2);
    const int spacing = CharPixelsX(1.25f);
    int total = 0;
    bool any = false;
    for (const LInfoBarButton& button : buttons)
        if (button.szText[0]) {
            total += std::max(pOwner->MeasureStaticTextWidthPixels(button.szText) + 2 * margin, CharPixelsX(15));
            total += spacing;
            any = true;
        }
    if (any)
        total += margin;
    // As the painting lays them out: the message beside the buttons, left of the close mark.
    return pOwner->MeasureStaticTextWidthPixels(szMessage) + 8 + 2 * margin + total + spacing;
}

void LInfoBarBase::KeepWidthForContent(int& width)
{
    const int need = WidthNeededPixels();
    if (pOwner->IsWindowResizable()) {
        int minWidth = 0, minHeight = 0;
        pOwner->GetWindowMinSizePixels(minWidth, minHeight);
        // A negative savedMinWidth means nothing is saved yet. Saving only once keeps the window's
        // own minimum; a later call would otherwise save the one raised here, and Hide would
        // restore that.
        if (savedMinWidth < 0) {
            savedMinWidth = minWidth;
            savedMinHeight = minHeight;
        }
        pOwner->MinimumSizeSet(std::max(savedMinWidth, need), savedMinHeight);
    }
    if (width >= need)
        return;
    LRectangle work;
    LMonitorInfo::GetMonitorRect(pOwner->hwndDlg, work);
    const bool zoomed = pOwner->IsWindowResizable() && pOwner->wndw && pOwner->wndw->IsZoomed();
    if (zoomed || pOwner->IsWindowInFullScreen())
        return;
    // Widens only as far as the monitor's work area allows and never narrows: width 400 with need
    // 496 becomes 496, or 450 on a work area of 450.
    width = std::max(width, std::min(need, work.Width()));
}

// Returns true only when the bar was hidden and is now shown. On a visible bar it replaces the
// content and returns false. Null texts are accepted: the message becomes empty and a button
// without text is not drawn.
bool LInfoBarBase::SetContent(const char* message, const char* text1, int command1, const char* text2, int command2,
                              const char* text3, int command3, int closeCommand)
{
    LDebug::LogPrettyFunctionF("void LInfoBar<LMainWindow>::Show(const char *, const char *, int, const char *, int, "
                               "const char *, int, int)",
                               false, "%s", Text(message));
    // Starts from blank buttons so that no text, command or rectangle of the previous message
    // survives.
    for (LInfoBarButton& button : buttons)
        button = LInfoBarButton();
    if (strlen(Text(message)) >= sizeof szMessage)
        LDebug::Log("LInfoBar::Show  szMessage is too long: ", Text(message), true);
    utf8strlcpy(szMessage, Text(message), sizeof szMessage);

    const char* texts[3] = {text1, text2, text3};
    const int commands[3] = {command1, command2, command3};
    for (int i = 0; i < 3; i++) {
        if (texts[i])
            utf8strlcpy(buttons[i].szText, texts[i], sizeof buttons[i].szText);
        buttons[i].command = commands[i];
    }
    // -1 can't be kept as a command because it marks "nothing hit" in CommandAt, hot and pressed.
    // 0 still closes the bar, but EvLButtonUp sends no command for it.
    closeButton.command = closeCommand == -1 ? 0 : closeCommand;

    pOwner->UpdateTool(tooltip, kInfoBarControlId, szMessage, nullptr);
    Update();
    if (bVisible)
        return false;
    bVisible = true;
    LWindowHandle view = LMacWindow::GetControlHandle(pOwner->hwndDlg, kInfoBarControlId);
    LMacWindow::EnableControl(view, true);
    pOwner->ShowControl(kInfoBarControlId, true);
    return true;
}

// The window must stay below the height of the work area, so an exact fit counts as no room.
// Zoomed and full-screen windows are refused.
bool LInfoBarBase::CanResizeWindow(int extra) const
{
    int width = 0, height = 0;
    pOwner->GetWindowSize(width, height);
    LRectangle work;
    LMonitorInfo::GetMonitorRect(pOwner->hwndDlg, work);
    bool zoomed = pOwner->IsWindowResizable() && pOwner->wndw && pOwner->wndw->IsZoomed();
    return !zoomed && height + extra < work.Height() && !pOwner->IsWindowInFullScreen();
}

void LInfoBarBase::Hide()
{
    LDebug::LogPrettyFunctionF("void LInfoBar<LMainWindow>::Hide()", false, "%s", "");
    if (!bVisible)
        return;
    bVisible = false;
    if (LWindowHandle view = LMacWindow::GetControlHandle(pOwner->hwndDlg, kInfoBarControlId)) {
        if (view->HasEnabledState())
            view->SetEnabled(false);
        view->SetNeedsDisplay();
    }
    pOwner->ShowControl(kInfoBarControlId, false);
    // Puts the window's own minimum back before the new height is worked out below. The -1 lets
    // KeepWidthForContent save afresh next time.
    if (savedMinWidth >= 0) {
        pOwner->MinimumSizeSet(savedMinWidth, savedMinHeight);
        savedMinWidth = -1;
    }

    if (CanResizeWindow(0)) {
        int width = 0, height = 0;
        pOwner->GetClientSize(width, height);
        // Takes the bar's height off again, but not below the minimum: 664 less 64 gives 600, or
        // 620 if that is the minimum height. The width stays as it is.
        height -= BarHeightPixels();
        if (pOwner->IsWindowResizable()) {
            int minWidth = 0, minHeight = 0;
            pOwner->GetWindowMinSizePixels(minWidth, minHeight);
            height = std::max(height, minHeight);
        }
        pOwner->SizeDialogPixels(width, height);
    }
    RelayoutOwner();
}

void LInfoBarBase::Prepaint(LPaintContext& pd)
{
    const int w = widthPixels;
    const int h = heightPixels;
    FillRectGradientVertical(pd, painter.background1, painter.background2);

    // The top border. Nothing sets the dashed flag, and the drawing layer has no dashes: solid.
    SetStroke(pd, borderColour, borderWidth);
    DrawLine(pd, 0, 0, w, 0);
    ResetStroke(pd);

    // The font is made on the first painting and then kept. It has to be set before the measuring
    // below, as the widths depend on it.
    if (!font.IsValid())
        font.CreateFromDialog(pOwner->hwndDlg, 1.0f, nullptr, 0, 0, 0, 0);
    SetFont(pd, font);

    const int margin = CharPixelsX(2);
    const int spacing = CharPixelsX(1.25f);
    // One sixth of 1.5 character widths is the unit of the close mark: 8-pixel characters give 12
    // / 6 = 2.
    const int g = CharPixelsX(1.5f) / 6;
    const int m = (int)(1.23f * pOwner->charHeightPixels + 0.5f);
    painter.DrawCloseButton(pd, closeButton, w, h, margin, g, hot == closeButton.command && pressed == hot);

    int widths[3];
    int total = 0;
    bool any = false;
    for (int i = 0; i < 3; i++) {
        widths[i] = MeasureCommandButtonWidth(pd, buttons[i].szText);
        total += widths[i];
        if (buttons[i].szText[0]) {
            any = true;
            total += spacing;
        }
    }
    if (any)
        total += margin;

    // The message is measured twice. The first box is too wide to force a wrap and gives the
    // height th; the second is limited to the room left by the buttons and the close mark and
    // gives the width tw.
    LDrawTextFormat wrap;
    wrap.wrapping = 1;
    LBoundingBox2f box;
    box.right = 9999;
    box.bottom = 9999;
    float fw = 0, fh = 0;
    MeasureText(pd, fw, fh, szMessage, box, wrap);
    const int th = (int)std::ceil(fh);
    box.right = (float)(w - 8 - 2 * margin - total - spacing);
    MeasureText(pd, fw, fh, szMessage, box, wrap);
    const int tw = (int)std::ceil(fw);
    // Centres the message in the space left of the buttons. With w 800, margin 16, total 146 and
    // tw 300, a is 630 and x is 165; the first button then starts at 165 + 300 + 16 + 10 = 491.
    const int a = w - 8 - margin - total;
    int x = (a - tw) / 2;
    DrawText(pd, szMessage, x, h / 2 - th / 2, tw, th, 0, 0, 0, 3);

    x += tw;
    if (any)
        x += margin;
    for (int i = 0; i < 3; i++) {
        if (!buttons[i].szText[0])
            continue;
        x += spacing;
        bool pushed = hot == buttons[i].command && pressed == buttons[i].command;
        painter.DrawButton(pd, buttons[i], x, widths[i], m, h, pushed);
        x += widths[i];
    }
}

// Buttons are tested before the close mark, and -1 means that nothing was hit.
int LInfoBarBase::CommandAt(int x, int y) const
{
    for (const LInfoBarButton& button : buttons)
        if (Inside(button.rect, x, y))
            return button.command;
    if (Inside(closeButton.rect, x, y))
        return closeButton.command;
    return -1;
}

// Repaints only when the pointer reaches another command. pressed is left alone, so a held button
// pops up when the pointer slides off and goes down again when it returns.
void LInfoBarBase::EvMouseMove(int x, int y)
{
    int command = CommandAt(x, y);
    if (command != hot) {
        hot = command;
        Update();
    }
}

void LInfoBarBase::EvMouseOut()
{
    hot = -1;
    // Leaving the bar cancels the press, so a later release sends nothing.
    pressed = -1;
}

void LInfoBarBase::EvLButtonDown(int x, int y)
{
    hot = pressed = CommandAt(x, y);
    Update();
}

// A click counts only if the release falls inside the item that was pressed; anywhere else it is
// dropped and the bar stays.
void LInfoBarBase::EvLButtonUp(int x, int y)
{
    bool released = false;
    for (const LInfoBarButton& button : buttons)
        released = released || (button.command == pressed && Inside(button.rect, x, y));
    released = released || (closeButton.command == pressed && Inside(closeButton.rect, x, y));
    if (!released) {
        hot = pressed = -1;
        Update();
        return;
    }
    // The command is copied because pressed is cleared before sending. Hiding comes first, so a
    // bar that the command's handler shows is not hidden again by this click.
    int command = pressed;
    Hide();
    hot = pressed = -1;
    if (command > 0)
        LViewSendCommandToWindow(command, 0, pOwner);
}
