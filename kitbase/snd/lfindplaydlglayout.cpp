// The recordings browser's layout, its tabs and which of its controls are enabled.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldatetime.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoadatetimeimpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcocoatextstaticimpl.h"
#include "kitbase/snd/lfindplaydlg.h"

// ---- Layout

void LFindPlayBrowser::LayoutControls(int width, int height)
{
    (void)width;
    (void)height;
    // Without a dialog window there is nothing to place or measure.
    if (!hwndDlg)
        return;
    const double s = GetBackingScaleFactor();
    const int g = (int)(8 * s);
    // Adding 0.5 before the cast rounds to the nearest pixel: a character height of 16 gives 19.68
    // + 0.5, hence 20.
    const int h = (int)(1.23 * charHeightPixels + 0.5);
    int x0 = 0, y0 = 0, W = 0, H = 0;
    LayoutBase(x0, y0, W, H);
    const int tabHeight = TABGetTabHeight(kFindPlayTabs);
    // The list gets the height the tab area leaves over. With H 700, g 8, h 20 and a tab height of
    // 24 that is 700 - 56 - 24 - 180 - 34 = 406. In a low window the result would turn negative,
    // so it is held at 0.
    int listHeight = H - 7 * g - tabHeight - 9 * h - 34;
    if (listHeight < 0)
        listHeight = 0;
    MoveControlPixels(kFindPlayList, x0, y0, W - 4, listHeight);
    const int listBottom = y0 + listHeight;
    // The tabs start where the list ends and take the rest, so the two fill H whatever height the
    // list came to.
    MoveControlPixels(kFindPlayTabs, 4, listBottom, W - 8, y0 + H - listBottom);
    // The three pages lie over one another and start at this same height; TabViewUpdate decides
    // which one is in view.
    const int top = listBottom + h + tabHeight + 4;
    LayOutFilterTab(W, top);

    // The folder page.
    const int indent = x0 + (int)(28 * s);
    const int inner = indent + (int)(20 * s);
    // Room for the browse button is taken off here: inner + fieldWidth + g + 3 * h comes to W -
    // indent + g, which is the button's right edge.
    const int fieldWidth = W - 3 * h - 2 * indent - (int)(20 * s);
    const int step = h + g + 4;
    MoveControlPixels(kFindPlayDefaultRadio, indent, top, W - (int)(48 * s), h);
    MoveControlPixels(kFindPlayDefaultFolder, inner, top + step, fieldWidth, h);
    MoveControlPixels(kFindPlayDefaultBrowse, inner + fieldWidth + g, top + step, 3 * h, h);
    MoveControlPixels(kFindPlayAlternativeRadio, indent, top + 2 * step, W - (int)(48 * s), h);
    MoveControlPixels(kFindPlayAlternativeFolder, inner, top + 3 * step, fieldWidth, h);
    MoveControlPixels(kFindPlayAlternativeBrowse, inner + fieldWidth + g, top + 3 * step, 3 * h, h);

    // The play-options page: each label at its measured width.
    const int upDownHeight = (int)(1.29 * charHeightPixels + 0.5);
    const int upDownWidth = (int)(8 * charWidthPixels + 0.5);
    int labelWidth = MeasureStaticTextWidthPixels(kFindPlayDeviceLabel) + 4;
    MoveControlPixels(kFindPlayDeviceLabel, indent, top + 2, labelWidth, h);
    int x = indent + labelWidth + g;
    // A quarter of the width stays free to the right of the device list, unless the lower bound of
    // 3 * h takes effect.
    int listWidth = W - x - W / 4;
    if (listWidth < 3 * h)
        listWidth = 3 * h;
    MoveControlPixels(kFindPlayDeviceList, x, top, listWidth, h);
    const struct {
        int label, field, hint;
    } rows[] = {{kFindPlaySlowLabel, kFindPlaySlowSpeed, kFindPlaySlowHint},
                {kFindPlayFastLabel, kFindPlayFastSpeed, kFindPlayFastHint}};
    // Both speed rows use the wider of the two labels, so their fields start at the same x.
    int labelsWidth = 0;
    for (const auto& row : rows) {
        const int w = MeasureStaticTextWidthPixels(row.label) + 4;
        labelsWidth = w > labelsWidth ? w : labelsWidth;
    }
    for (int i = 0; i < 2; i++) {
        const int y = top + (i + 1) * step;
        MoveControlPixels(rows[i].label, indent, y + 2, labelsWidth, h);
        MoveControlPixels(rows[i].field, indent + labelsWidth + g, y, upDownWidth, upDownHeight);
        x = indent + labelsWidth + 2 * g + upDownWidth;
        const int hintWidth = MeasureStaticTextWidthPixels(rows[i].hint) + 4;
        MoveControlPixels(rows[i].hint, x, y + 2, hintWidth, h);
    }

    // Both buttons get the same rectangle, which ends g + 8 pixels above the bottom of the area.
    MoveControlPixels(kFindPlayRescanButton, 8, y0 + H - h - g - 8, W - 16, h);
    MoveControlPixels(kFindPlayOpenFolder, 8, y0 + H - h - g - 8, W - 16, h);
    // Brings showing and enabling in line with the selected tab once the controls are in place.
    TabViewUpdate();
}

// Places the filter page from four x positions. With scale 1 and a width of 656, a is 600 and q is
// 150, so x1 is 28, x2 is 186, x3 is 364 and x4 is 447. LayoutControls passes the top it uses for
// the other pages.
void LFindPlayBrowser::LayOutFilterTab(int width, int top)
{
    const double s = GetBackingScaleFactor();
    const int a = width - 2 * (int)(28 * s);
    const int q = a / 4;
    const int h = (int)(1.23 * charHeightPixels + 0.5);
    const int A = (int)(charWidthPixels + 0.5);
    const int k = (int)(1.25 * charWidthPixels + 0.5);
    const int g = (int)(8 * s);
    const int x1 = (int)(28 * s);
    const int x2 = x1 + g + q;
    const int x3 = x2 + q + (int)(28 * s);
    const int x4 = x3 + a / 8 + g;
    // Labels sit two pixels below the fields of their row.
    int y = top;
    MoveControlPixels(kFindPlayDurationLabel, x1, y + 2, q, h);
    MoveControlPixels(kFindPlayDurationMode, x2, y, q, h);
    int x = x2 + q + k;
    // The last number is the step from a field's left edge to the next label, not a gap. With A at
    // 8 the hours field is 48 wide and the minutes label starts 59 pixels from its left edge.
    // Nothing follows the seconds, hence 0.
    const struct {
        int label, field, width, after;
    } fields[] = {{kFindPlayHoursLabel, kFindPlayHours, 6 * A, 7 * A + 3},
                  {kFindPlayMinutesLabel, kFindPlayMinutes, 4 * A, 5 * A},
                  {kFindPlaySecondsLabel, kFindPlaySeconds, 4 * A, 0}};
    for (const auto& f : fields) {
        const int labelWidth = MeasureStaticTextWidthPixels(f.label);
        MoveControlPixels(f.label, x, y + 2, labelWidth, h);
        x += labelWidth + k;
        MoveControlPixels(f.field, x, y, f.width, h);
        x += f.after;
    }
    // Distance from one row to the next. With h 20 and g 8 it is 30, which puts the check box at
    // top + 36, the dates at top + 60 and the text search at top + 98.
    const int F = h + 2 + g;
    MoveControlPixels(kFindPlayDurationCheckDate, x1, y + F + 6, a, h);
    y = top + 2 * F;
    MoveControlPixels(kFindPlayFromLabel, x1, y + 2, q, h);
    MoveControlPixels(kFindPlayFromDate, x2, y, q, (int)(1.29 * charHeightPixels + 0.5));
    MoveControlPixels(kFindPlayToLabel, x3, y + 2, a / 8, h);
    MoveControlPixels(kFindPlayToDate, x4, y, q, (int)(1.29 * charHeightPixels + 0.5));
    SetButtonText(kFindPlayFindTextCheck, "Buscar en:");
    SetStaticText(kFindPlayFindTextLabel, "El texto:");
    y += h + 2 + 2 * g;
    MoveControlPixels(kFindPlayFindTextCheck, x1, y, q, h);
    MoveControlPixels(kFindPlayFindColumn, x2, y, q, h);
    MoveControlPixels(kFindPlayFindTextLabel, x3, y + 2, a / 8, h);
    MoveControlPixels(kFindPlayFindText, x4, y, q, h);
}

// The order of both lists is part of their meaning, because ReadFilterTab hands the selected
// indexes on as the duration mode and the column. Index 0 of the durations must stay the one
// without a limit: EnableControls turns the time fields off for it.
void LFindPlayBrowser::SetUpTheFilterTab()
{
    static const char* const durations[] = {"Cualquier duración", "Una duración menor o igual que:",
                                            "Una duración mayor o igual que:"};
    static const char* const columns[] = {"Nombre", "Duración", "Formato", "Fecha de creación", "Tamaño (MB)"};
    // Emptied first, so that a second call does not list the entries twice.
    PDLClear(kFindPlayDurationMode);
    for (const char* text : durations)
        PDLAddString(kFindPlayDurationMode, text);
    PDLClear(kFindPlayFindColumn);
    for (const char* text : columns)
        PDLAddString(kFindPlayFindColumn, text);
    PDLSetCurSel(kFindPlayDurationMode, 0);
    PDLSetCurSel(kFindPlayFindColumn, 0);
    for (int cid : {kFindPlayHours, kFindPlayMinutes, kFindPlaySeconds})
        SetText(cid, "0");
}

void LFindPlayBrowser::EnableFilterTabControls()
{
    const bool on = GetCheck(kFindPlayFindTextCheck);
    for (int cid : {kFindPlayFindTextLabel, kFindPlayFindColumn, kFindPlayFindText})
        EnableControl(GetControlHandle(hwndDlg, cid), on);
}

// Turns the filter page into search criteria. It also writes to the page: numbers are put back in
// the form they were understood, and a reversed date range brings the page forward with a tip.
void LFindPlayBrowser::ReadFilterTab(LFAPSearchCriteria& criteria)
{
    criteria.bDateRange = GetCheck(kFindPlayDurationCheckDate);
    criteria.tFrom = (int64_t)DTPGetDateTime(kFindPlayFromDate, LDayTime(0)).ttTime;
    // The last second of the "to" day, also on a day the clock is put forward or back: the
    // second before the next local midnight.
    const LDateTimeDecoder to(DTPGetDateTime(kFindPlayToDate, LDayTime(0)));
    time_t next = 0;
    // The day after may be past the month's end, such as 32 for the 31st; this relies on
    // SetDateTime carrying it into the next month.
    LDateTime::SetDateTime(next, to.GetYear(), to.GetMonth(), to.GetDay() + 1, 0, 0, 0);
    criteria.tTo = (int64_t)next - 1;
    // Equal dates are a valid range of one day, since the end is that day's last second and not
    // its midnight.
    if (criteria.bDateRange && criteria.tTo < criteria.tFrom) {
        // The range stands as it is and lets nothing through; the page shows why.
        if (TABGetCurSel(kFindPlayTabs) != 1) {
            TABSetCurSel(kFindPlayTabs, 1);
            PostCommand(kCmFindPlayTabChanged);
        }
        BubbleTipShow(bubbleTip, kFindPlayToDate, "'Hasta la fecha' debe estar después de 'desde la fecha'", 2, "");
    }
    const struct {
        int cid;
        long most;
    } fields[] = {{kFindPlayHours, 999}, {kFindPlayMinutes, 59}, {kFindPlaySeconds, 59}};
    long values[3];
    for (int i = 0; i < 3; i++) {
        char text[LSTR] = "";
        GetText(fields[i].cid, text);
        // Text without a leading number, an empty field included, counts as 0. Anything above the
        // limit is lowered to it, so 75 minutes become 59.
        long n = strtol(text, nullptr, 10);
        if (n > fields[i].most)
            n = fields[i].most;
        values[i] = n;
        char written[32];
        snprintf(written, sizeof written, "%d", (int)n);
        // Written back only on a difference: "007" becomes "7" and an empty field "0", while a
        // field already in order is left alone.
        if (strcmp(written, text) != 0)
            SetText(fields[i].cid, written);
    }
    // A duration of zero means no limit, whatever mode is selected.
    if (values[0] == 0 && values[1] == 0 && values[2] == 0) {
        criteria.iDurationMode = 0;
        criteria.iDurationSeconds = 0;
    } else {
        // 1 hour, 2 minutes and 3 seconds give 3723. The limits above keep the sum at 3599999 or
        // less, well within an int.
        criteria.iDurationSeconds = (int)(values[0] * 3600 + values[1] * 60 + values[2]);
        criteria.iDurationMode = PDLGetCurSel(kFindPlayDurationMode);
    }
    criteria.bFindText = GetCheck(kFindPlayFindTextCheck);
    GetText(kFindPlayFindText, criteria.szFindText);
    criteria.iFindColumn = PDLGetCurSel(kFindPlayFindColumn);
}

// Shows the controls of the selected tab and hides those of the other two. A control added to a
// page must also enter that page's list, before the closing 0, or the identifier range of the
// third page.
void LFindPlayBrowser::TabViewUpdate()
{
    const int tab = TABGetCurSel(kFindPlayTabs);
    LTRACEF("LFindPlayDlg<T>::TabViewUpdate %d", tab);
    HideToolBarItem(kCmFindPlayFolderDialog, true);
    HideToolBarItem(kCmFindPlayFilterDialog, true);
    HideToolBarItem(kCmFindPlayOptionsDialog, true);
    ShowControl(kFindPlayTabs, true);
    static const int folder[] = {201, 202, 203, 204, 209, 210, 211, 0};
    static const int filter[] = {121, 122, 123, 124, 126, 128, 130, 140, 141, 142,
                                 143, 144, 145, 146, 147, 401, 406, 0};
    ShowControlList(folder, tab == 0);
    ShowControlList(filter, tab == 1);
    ShowControlRange(261, 270, tab == 2);
    EnableControls();
}

// ---- Enabling

void LFindPlayBrowser::EnableControls()
{
    if (!hwndDlg)
        return;
    auto enable = [this](int cid, bool on) { EnableControl(GetControlHandle(hwndDlg, cid), on); };
    const bool current = LVGetCurSel(kFindPlayList) >= 0;
    const bool one = LVGetSelCount(kFindPlayList) == 1;
    // These commands need a current row; the next group needs exactly one selected row.
    for (int command : {1001, 1005, 1040, 1007, 1009, 1008, 1006, 1000})
        EnableToolBarItem(command, current);
    for (int command : {1004, 1016, 1003, 1014})
        EnableToolBarItem(command, one);
    // The radio button splits the folder page in two: one group of controls is enabled exactly
    // when the other is not.
    const bool alternative = GetRadioCheck(kFindPlayAlternativeRadio);
    for (int cid : {203, 204})
        enable(cid, alternative);
    for (int cid : {209, 210, 211})
        enable(cid, !alternative);
    enable(kFindPlayRescanButton, true);
    EnableMenuItem(kCmFindPlayRescan, true);
    for (int cid : {263, 264, 266, 267, 269, 270})
        enable(cid, current);
    const bool dates = GetCheck(kFindPlayDurationCheckDate);
    for (int cid : {kFindPlayFromLabel, kFindPlayToLabel, kFindPlayFromDate, kFindPlayToDate})
        enable(cid, dates);
    const bool durations = PDLGetCurSel(kFindPlayDurationMode) != 0;
    // Runs over the identifiers from the first to the last, so these must stay consecutive and a
    // new one placed between them is switched along.
    for (int cid = kFindPlayHours; cid <= kFindPlaySecondsLabel; cid++)
        enable(cid, durations);
    EnableFilterTabControls();
}
