/*
 * Paints a scrolling list of tasks, grouped under their programs, and turns mouse events over it
 * into hover effects, tool tips and start requests to the parent window. Prepaint lays the rows
 * out and stores each task's rectangle in the task itself, in content coordinates that do not
 * change with scrolling. The mouse handlers test against those rectangles, so a hit test is right
 * only after the current entries have been painted. pHovered and bTipShown carry the hover state
 * from mouse moves to the next paint and to clicks.
 */
#include "kitbase/halvex/lpopulartopicswindow.h"

#include <cmath>
#include <cstdio>

#include "kitbase/halvex/lhalvexsuitedialog.h"
#include "platform/appkit/cursor.h"

namespace {

// A task without a topic shows its program's title, so pProgram must be set whenever pTopic is
// null.
const char* TaskText(const SubTopicData* task)
{
    return task->pTopic ? task->pTopic->szTask : task->pProgram->szTitle;
}

} // namespace

void LPopularTopicsWindow::Init(LHalvexSuiteDialog& window, int cid)
{
    LTopicWindowBase::Init(window, cid);
    LPaintControl::Init(window, cid);
}

void LPopularTopicsWindow::Prepaint(LPaintContext& pd)
{
    int width = 0, height = 0;
    pd.GetClientAreaDimensions(width, height);
    // A content position minus S gives the position in the pane. The background and frame leave S
    // out, so they stay put while the rows scroll.
    const int S = GetScrollOffsetY();
    FillRect(pd, LGuiSolidBrush(255, 255, 255), 0, 0, (float)width, (float)height);
    FillRect(pd, frameBrush, 0, 0, (float)width, 1);
    FillRect(pd, frameBrush, 0, (float)(height - 1), (float)width, 1);
    FillRect(pd, frameBrush, 0, 0, 1, (float)height);
    FillRect(pd, frameBrush, (float)(width - 1), 0, 1, (float)height);

    LBoundingBox2f box;
    box.right = (float)width;
    box.bottom = 100000;
    LDrawTextFormat format;
    float w = 0, h = 0;
    pd.SetFont(fontHeading);
    pd.colorText = LGuiColorAlpha(0, 0, 0);
    const char* heading = "Tareas destacadas";
    MeasureText(pd, w, h, heading, box, format);
    DrawText(pd, heading, 10, 2 - S, (int)std::ceil(w) + 1, (int)std::ceil(h), 0, 0, 0, 0);
    int y = 2 - S + (int)std::ceil(h) + 6;

    for (TopicData* entry = entries.pHead; entry; entry = LList<TopicData>::NextOf(entry)) {
        if (IsOwnProgram(entry->pProgram))
            continue;
        for (SubTopicData* task = entry->tasks.pHead; task; task = LList<SubTopicData>::NextOf(task)) {
            if (pd.cgContext)
                bulletIcon.Draw(pd.cgContext, 18, y + 2, 9, 9);
            const char* text = TaskText(task);
            const bool hovered = pHovered == task;
            pd.SetFont(hovered ? fontUnderlined : fontPlain);
            pd.colorText = hovered ? LGuiColorAlpha(0x1E, 0x90, 0x00) : LGuiColorAlpha(0x00, 0x32, 0xC6);
            float tw = 0, th = 0;
            MeasureText(pd, tw, th, text, LBoundingBox2f{}, format);
            const int textWidth = (int)std::ceil(tw);
            DrawText(pd, text, 30, y, textWidth + 1, (int)std::ceil(th), 0, 0, 0, 0);
            pd.SetFont(fontUnderlined);
            pd.colorText = LGuiColorAlpha(0x1E, 0x90, 0x00);
            float rw = 0, rh = 0;
            MeasureText(pd, rw, rh, "Ejecutar", LBoundingBox2f{}, format);
            // The label's place depends on the measured text: one 120 pixels wide runs from 30 to
            // 150 and puts the label at 170.
            DrawText(pd, "Ejecutar", 50 + textWidth, y, (int)std::ceil(rw) + 1, (int)std::ceil(rh), 0, 0, 0, 0);
            // The rectangle's height: the text laid out in the pane's width.
            pd.SetFont(hovered ? fontUnderlined : fontPlain);
            LDrawTextFormat wrapped;
            wrapped.wrapping = 1;
            MeasureText(pd, tw, th, text, box, wrapped);
            // Adding S back removes the scroll: with S = 10 a row painted at y = 17 is stored with
            // top 27, the same as for S = 0 and y = 27. A height of 15.3 rounds up to 16, which
            // gives bottom 43 and the next row at y = 39.
            task->top = y + S;
            task->bottom = task->top + (int)std::ceil(th);
            task->left = 30;
            task->right = width;
            y += (int)std::ceil(th) + 6;
        }
    }
}

SubTopicData* LPopularTopicsWindow::TaskAt(int x, int y)
{
    const int S = GetScrollOffsetY();
    for (TopicData* entry = entries.pHead; entry; entry = LList<TopicData>::NextOf(entry)) {
        // Prepaint skips the same entries and gives their tasks no rectangle, so they must not
        // take part in the hit test.
        if (IsOwnProgram(entry->pProgram))
            continue;
        for (SubTopicData* task = entry->tasks.pHead; task; task = LList<SubTopicData>::NextOf(task))
            if (task->Contains(x, y, S))
                return task;
    }
    return nullptr;
}

void LPopularTopicsWindow::RepaintTask(const SubTopicData* task)
{
    if (!task)
        return;
    const int S = GetScrollOffsetY();
    Update(task->left, task->top - S, task->right - task->left, task->bottom - task->top);
}

void LPopularTopicsWindow::EvMouseMove(int x, int y)
{
    SubTopicData* task = TaskAt(x, y);
    if (!task) {
        toolTip.ClearToolTip();
        bTipShown = false;
        appkit::CursorSet(appkit::CursorKind::Arrow);
        return;
    }
    appkit::CursorSet(appkit::CursorKind::PointingHand);
    bTipShown = true;
    // Moves within one task end here, so the tip is built and the rows repainted only when the
    // task changes.
    if (task == pHovered)
        return;
    SubTopicData* previous = pHovered;
    pHovered = task;
    char tip[LSTR];
    snprintf(tip, sizeof(tip), "Presione para ejecutar %s", task->pProgram->szTitle);
    int cx = 0, cy = 0, cw = 0, ch = 0;
    pSuite->GetControlPixels(idControl, cx, cy, cw, ch);
    const int S = GetScrollOffsetY();
    LRectangle rect;
    rect.left = cx + task->left;
    rect.top = cy + task->top - S;
    rect.right = cx + task->right;
    rect.bottom = cy + task->bottom - S;
    toolTip.SetToolTip(tip, rect);
    // Both rows change their look. pHovered is already updated, as Prepaint picks font and colour
    // from it.
    RepaintTask(previous);
    RepaintTask(task);
}

void LPopularTopicsWindow::EvMouseOut()
{
    // Cleared before the repaint is asked for, so that the row is drawn in its plain style.
    SubTopicData* previous = pHovered;
    pHovered = nullptr;
    RepaintTask(previous);
}

void LPopularTopicsWindow::EvLButtonDown(int x, int y)
{
    (void)x;
    const int S = GetScrollOffsetY();
    for (TopicData* entry = entries.pHead; entry; entry = LList<TopicData>::NextOf(entry)) {
        if (IsOwnProgram(entry->pProgram))
            continue;
        for (SubTopicData* task = entry->tasks.pHead; task; task = LList<SubTopicData>::NextOf(task)) {
            // Only the height of the click counts, so the label and the space beside the text
            // start the task too.
            if (!task->InBand(y, S))
                continue;
            // The window may run events while it starts the program: nothing of the entries is
            // touched after the message.
            if (bTipShown)
                SendParentInterWinMessage(1, (long)task, 0);
            return;
        }
    }
}

void LPopularTopicsWindow::EvRButtonDown(int x, int y)
{
    (void)x;
    const int S = GetScrollOffsetY();
    for (TopicData* entry = entries.pHead; entry; entry = LList<TopicData>::NextOf(entry)) {
        if (IsOwnProgram(entry->pProgram))
            continue;
        for (SubTopicData* task = entry->tasks.pHead; task; task = LList<SubTopicData>::NextOf(task)) {
            // Both edges are left out: top 27 and bottom 43 with S = 0 accept y from 28 to 42.
            if (y > task->top - S && y < task->bottom - S) {
                if (pSuite)
                    pSuite->EvRightClick();
                return;
            }
        }
    }
}
