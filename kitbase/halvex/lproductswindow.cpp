/*
 * Shows a scrolling list of programs, each with a title, a description and a button, and turns
 * clicks into messages to the parent window. PaintScrolled both measures the total height and
 * draws, and on drawing it stores the rectangles that the mouse handlers test. A row's rectangle
 * is in content coordinates and is compared with the scroll offset, while the button's is in pane
 * coordinates and is compared without it. pHovered, bTipShown and the buttons' bHot and bPressed
 * link mouse moves, presses and releases; a button acts on release, the rest of the row on press.
 */
#include "kitbase/halvex/lproductswindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kitbase/gen/lfile.h"
#include "kitbase/halvex/lhalvexsuitedialog.h"
#include "kitbase/halvex/llaunch.h"
#include "platform/appkit/cursor.h"

namespace {

// Looked up afresh on each call, so button colour and tip follow a program that is installed while
// the window is open.
bool IsInstalledNow(const ProgTableEntry* program)
{
    char path[LSTR];
    return program && LLaunchGetInstalledApplicationPath(path, program->szKey);
}

int Ceil(float value)
{
    return (int)std::ceil(value);
}

} // namespace

void LProductsWindow::Init(LHalvexSuiteDialog& window, int cid)
{
    LTopicWindowBase::Init(window, cid);
    // The fonts come before the control's own Init, so that they exist once rows are measured or
    // painted.
    fontTitle.CreateFromDialog(window.hwndDlg, 4, false, false);
    fontTitleHovered.CreateFromDialog(window.hwndDlg, 4, false, true);
    fontButton.CreateFromDialog(window.hwndDlg, 2, false, false);
    fontDescription.CreateFromDialog(window.hwndDlg, 0, false, false);
    LPaintControlScrollableTemplate<LPaintControlPrePaint>::Init(window, cid);
}

void LProductsWindow::PaintScrolled(LPaintContext& pd, int& height, int& width, bool measureOnly)
{
    const int G = MapCharacterUnitsToPixelsY(0.7f);
    const int x1 = MapCharacterUnitsToPixelsX(1.5f);
    const int x2 = MapCharacterUnitsToPixelsX(13.5f);
    const int u = MapCharacterUnitsToPixelsX(1.0f);
    const int bh = MapCharacterUnitsToPixelsY(1.8f);
    const int S = GetScrollOffsetY();
    int areaTop = 0, areaBottom = 0;
    // The measuring pass only adds up height, while the drawing pass takes height as the size of
    // the area to fill. Both start from G / 2 and use the same rh, or the scroll range would not
    // match the rows.
    if (measureOnly) {
        height = G / 2;
    } else {
        FillRect(pd, LGuiSolidBrush(255, 255, 255), 0, 0, (float)width, (float)height);
        areaTop = (int)pd.ps.origin.y;
        areaBottom = areaTop + height;
        rowsDrawn = 0;
    }
    int y = G / 2 - S;
    for (TopicData* entry = entries.pHead; entry; entry = LList<TopicData>::NextOf(entry)) {
        if (IsOwnProgram(entry->pProgram))
            continue;
        const int viewWidth = widthPixels - LScrollableScrollerPixels(*this, true);
        const bool hovered = pHovered == entry;
        LDrawTextFormat wrapped;
        wrapped.wrapping = 1;
        LBoundingBox2f box;
        box.right = (float)viewWidth;
        box.bottom = 100000;
        float w = 0, h = 0;
        pd.SetFont(hovered ? fontTitleHovered : fontTitle);
        MeasureText(pd, w, h, entry->pProgram->szTitle, box, wrapped);
        const int th = Ceil(h);
        // With 10 pixels a unit, x1 = 15, x2 = 135 and u = 10; a viewWidth of 600 gives dw = 410.
        // The description then ends at 425, and the button starts x1 further on, at 440.
        const int dw = viewWidth - x2 - x1 - 4 * u;
        box.right = (float)dw;
        pd.SetFont(fontDescription);
        MeasureText(pd, w, h, entry->pProgram->szDescription, box, wrapped);
        const int dh = Ceil(h);
        // The row is as high as its text or its button, whichever is more, plus the gap: th = 20,
        // dh = 30, bh = 26 and G = 10 give max(51, 26) + 10 = 61.
        const int rh = std::max(th + dh + 1, bh) + G;
        if (measureOnly) {
            height += rh;
            continue;
        }
        if (y > areaBottom + rh)
            break;
        // Rows above the area are not drawn, but they still pass through the layout below, because
        // y and the rectangles depend on them.
        const bool draw = y > areaTop - rh;
        if (draw) {
            rowsDrawn++;
            pd.SetFont(hovered ? fontTitleHovered : fontTitle);
            pd.colorText = LGuiColorAlpha(0x11, 0x22, 0xCC);
            DrawText(pd, entry->pProgram->szTitle, x1, y, viewWidth, th, 0, 0, 1, 0);
        }
        entry->top = y + S;
        entry->left = x1;
        entry->right = viewWidth + x1;
        entry->bottom = entry->top + th + 1;
        if (draw) {
            pd.SetFont(fontDescription);
            pd.colorText = hovered ? LGuiColorAlpha(0x0A, 0x30, 0x00) : LGuiColorAlpha(0, 0, 0);
            int descriptionTop = y + th + 1;
            // The description can start below the pane's lower edge, and the height must not
            // become negative then.
            DrawText(pd, entry->pProgram->szDescription, x1, descriptionTop, dw,
                     std::max(0, heightPixels - descriptionTop), 0, 0, 1, 0);
        }
        LPaintControlButton& button = entry->button;
        button.left = viewWidth + x1 - x2 - 4 * u;
        button.right = viewWidth - 2 * u;
        // Centred in the whole row, gap included: rh = 61 and bh = 26 put it at y + 17. y already
        // has the scroll taken off, so the button's rectangle is valid only for the offset it was
        // painted with.
        button.top = y + rh / 2 - bh / 2;
        button.bottom = button.top + bh;
        if (draw) {
            if (IsInstalledNow(entry->pProgram))
                button.DrawButtonBackground(pd, 83, 215, 192);
            else
                button.DrawButtonBackground(pd, 83, 215, 92);
            button.DrawFrame(pd, button.bPressed ? LGuiColor(0xD1, 0xD1, 0xD1) : LGuiColor(0x81, 0x82, 0x87));
            pd.SetFont(fontButton);
            button.DrawLabel(pd, "Ejecutar");
        }
        // The next row starts below this one's title and description: the row's whole height,
        // as measured.
        entry->bottom = entry->top + rh;
        y += rh;
    }
}

// Null means that the point is on no row. The own program's entry is passed over, as painting
// gives it no rectangle.
TopicData* LProductsWindow::EntryAt(int x, int y)
{
    const int S = GetScrollOffsetY();
    for (TopicData* entry = entries.pHead; entry; entry = LList<TopicData>::NextOf(entry))
        if (!IsOwnProgram(entry->pProgram) && entry->Contains(x, y, S))
            return entry;
    return nullptr;
}

void LProductsWindow::RepaintEntry(const SubTopicData* entry)
{
    if (!entry)
        return;
    const int S = GetScrollOffsetY();
    // The full width is repainted, so that title, description and button change together.
    Update(0, entry->top - S, widthPixels, entry->bottom - entry->top);
}

// Changes the flags only; showing the change takes a repaint by the caller.
void LProductsWindow::ClearPressedAndHot()
{
    for (TopicData* entry = entries.pHead; entry; entry = LList<TopicData>::NextOf(entry)) {
        entry->button.bPressed = false;
        entry->button.bHot = false;
    }
}

void LProductsWindow::EvMouseMove(int x, int y)
{
    const int S = GetScrollOffsetY();
    SubTopicData* previous = pHovered;
    TopicData* found = nullptr;
    for (TopicData* entry = entries.pHead; entry; entry = LList<TopicData>::NextOf(entry)) {
        // Saved before the flag is cleared, since the branches below need to know whether the
        // pointer has just entered or left the button.
        const bool wasHot = entry->button.bHot;
        entry->button.bHot = false;
        if (IsOwnProgram(entry->pProgram) || !entry->Contains(x, y, S))
            continue;
        if (pHovered && pHovered != entry) {
            toolTip.ClearToolTip();
            bTipShown = false;
            pHovered = nullptr;
        }
        if (entry->button.Contains(x, y)) {
            entry->button.bHot = true;
            // The tip's text differs between the button and the rest of the row. Crossing that
            // border resets pHovered and bTipShown, which makes the code below build a new tip;
            // further moves on the same side leave them alone and return early.
            if (!wasHot || !bTipShown) {
                pHovered = nullptr;
                bTipShown = false;
            }
        } else if (wasHot || !bTipShown) {
            pHovered = nullptr;
            bTipShown = false;
        }
        appkit::CursorSet(appkit::CursorKind::PointingHand);
        found = entry;
    }
    if (found) {
        if (bTipShown || pHovered == found)
            return;
        pHovered = found;
        bTipShown = true;
        char tip[LSTR];
        const char* format = "Haga clic para visitar la página de %s";
        // bHot was set in the loop above, so it already tells which part of the row the pointer is
        // on.
        if (found->button.bHot)
            format = IsInstalledNow(found->pProgram) ? "Presione para ejecutar %s" : "Oprima para instalar y ejecutar %s";
        snprintf(tip, sizeof(tip), format, found->pProgram->szTitle);
        int cx = 0, cy = 0, cw = 0, ch = 0;
        pSuite->GetControlPixels(idControl, cx, cy, cw, ch);
        LRectangle rect;
        // The tip's area is the whole row in the dialog's coordinates: the control's origin plus
        // the row's place with the scroll taken off.
        rect.left = cx + found->left;
        rect.top = cy + found->top - S;
        rect.right = cx + found->right;
        rect.bottom = cy + found->bottom - S;
        toolTip.SetToolTip(tip, rect);
        RepaintEntry(previous);
        RepaintEntry(found);
        LPaintControl::Update();
        return;
    }
    if (bTipShown) {
        toolTip.ClearToolTip();
        bTipShown = false;
        appkit::CursorSet(appkit::CursorKind::Arrow);
        pHovered = nullptr;
    }
    ClearPressedAndHot();
}

void LProductsWindow::EvMouseOut()
{
    if (bTipShown) {
        pHovered = nullptr;
        toolTip.ClearToolTip();
        bTipShown = false;
        appkit::CursorSet(appkit::CursorKind::Arrow);
    }
    ClearPressedAndHot();
    LPaintControl::Update();
}

void LProductsWindow::EvLButtonDown(int x, int y)
{
    const int S = GetScrollOffsetY();
    const ProgTableEntry* page = nullptr;
    for (TopicData* entry = entries.pHead; entry; entry = LList<TopicData>::NextOf(entry)) {
        entry->button.bPressed = false;
        if (IsOwnProgram(entry->pProgram) || !entry->InBand(y, S))
            continue;
        if (entry->button.Contains(x, y)) {
            // The press is only marked here; EvLButtonUp starts the program.
            entry->button.bPressed = true;
            LPaintControl::Update();
        } else {
            // Only remembered, so that the loop can finish clearing bPressed in the remaining rows
            // before the message goes out.
            page = entry->pProgram;
        }
    }
    // Sent last: the window may run events while it answers, and the entries may change.
    if (page)
        SendParentInterWinMessage(2, (long)page, 0);
}

void LProductsWindow::EvLButtonUp(int x, int y)
{
    (void)x, (void)y;
    TopicData* start = nullptr;
    for (TopicData* entry = entries.pHead; entry; entry = LList<TopicData>::NextOf(entry)) {
        if (!entry->button.bPressed)
            continue;
        // Cleared before the message is sent, so one press cannot start the program twice. The
        // place of the release is not tested: moving off the rows has already cleared the mark
        // through EvMouseMove or EvMouseOut.
        entry->button.bPressed = false;
        if (bTipShown)
            start = entry;
    }
    LPaintControl::Update();
    if (start)
        SendParentInterWinMessage(1, (long)start, 0);
}

void LProductsWindow::EvRButtonDown(int x, int y)
{
    const int S = GetScrollOffsetY();
    bool menu = false;
    for (TopicData* entry = entries.pHead; entry; entry = LList<TopicData>::NextOf(entry)) {
        // Dropping a pending left press keeps its release from starting the program after the
        // right click. The menu is requested after the loop, when all the marks are cleared.
        entry->button.bPressed = false;
        if (!IsOwnProgram(entry->pProgram) && entry->InBand(y, S) && entry->button.Contains(x, y))
            menu = true;
    }
    if (menu && pSuite)
        pSuite->EvRightClick();
}

void LProductsWindow::EvRButtonUp(int x, int y)
{
    const int S = GetScrollOffsetY();
    for (TopicData* entry = entries.pHead; entry; entry = LList<TopicData>::NextOf(entry)) {
        // Cleared in every row, whether or not the pointer is over its button; the repaint is
        // asked for only when it is.
        entry->button.bPressed = false;
        if (entry->InBand(y, S) && entry->button.Contains(x, y))
            LPaintControl::Update();
    }
}
