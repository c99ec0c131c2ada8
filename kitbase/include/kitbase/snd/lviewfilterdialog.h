/*
 * Moves one set of filter choices between controls and the user settings, where each is kept as
 * text. InitDialog creates the controls, hooks up their change commands and then loads the stored
 * values, with bLoading holding back any store meanwhile. From then on a change reaches Command,
 * which writes the whole set through StoreValues and passes the command to the parent only if that
 * succeeded, so the parent finds the new settings in place. LayoutControls measures the label
 * texts, so it needs the controls to exist first.
 */
#pragma once
// The view filter as a dialog over the recordings browser: duration, date range and a text in a
// column, kept under "ViewFilterDlg" from one opening to the next. Closing it in any way stores
// its choices; an inverted date range keeps it open. Its column names are those of the browser's
// list, given or taken from T, the browser's row policy. Main thread only.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kitbase/gen/ldatetime.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lcocoadatetimeimpl.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/ldialog.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/snd/loutputdialog.h"

// T is used only by the default constructor, for its static GetColumns(); a dialog given its
// columns asks nothing of T.
template <class T>
class LViewFilterDialog : public LDialog {
public:
    // These are control ids except kChanged, the command that every change handler in InitDialog
    // is given.
    enum : int {
        kFindText = 124,
        kToLabel = 128,
        kDate = 130,
        kDurationLabel = 140,
        kDuration = 141,
        kHours = 142,
        kMinutes = 144,
        kSeconds = 146,
        kSecondsLabel = 147,
        kFromDate = 401,
        kToDate = 406,
        kSearch = 1100,
        kFindIn = 1101,
        kFindWhatLabel = 1102,
        kHoursLabel = 1111,
        kMinutesLabel = 1113,
        kChanged = 1059,
    };

    // Only the pointer is kept, so the column array has to outlive the dialog.
    LViewFilterDialog() : columns(T::GetColumns()) {}
    explicit LViewFilterDialog(const LVColDynamicGlobal* browserColumns) : columns(browserColumns) {}

    // Runs the dialog modally over the browser.
    bool Open(LWindowHandle parent)
    {
        int width = 0, height = 0;
        GetWindowSize(parent, width, height);
        // Never larger than the parent allows: with characters 8 by 16 pixels the dialog asks for
        // 350 by 312, while a parent 330 wide cuts the width to 300.
        return OpenBlankNonResizable(parent, std::min((int)(width / 1.1), (int)(43.75 * charWidthPixels + 0.5)),
                                     std::min(height, (int)(19.5 * charHeightPixels + 0.5)));
    }

    void InitDialog() override
    {
        AddStatic(kFindWhatLabel, "Encontrar qué:");
        AddPullDownList(kFindIn);
        AddCheckBox(kSearch, "Buscar en:");
        LInputFlags textFlags;
        AddInput(kFindText, textFlags);
        AddCheckBox(kDate, "Desde la fecha:");
        AddStatic(kDurationLabel, "Ver grabaciones con: ");
        AddPullDownList(kDuration);
        LInputFlags digits;
        digits.bNumberOnly = true;
        digits.alignment = 2;
        AddInput(kHours, digits);
        AddInput(kMinutes, digits);
        AddInput(kSeconds, digits);
        AddStatic(kHoursLabel, "HH:");
        AddStatic(kMinutesLabel, "MM:");
        AddStatic(kSecondsLabel, "SS:");
        LDateTimeFlags dateFlags;
        AddDateTime(kFromDate, dateFlags);
        AddStatic(kToLabel, "Hasta la fecha:");
        AddButton(IDOK, "Aceptar");
        _SetButtonStyleOk(IDOK);
        AddDateTime(kToDate, dateFlags);
        // The five columns a text can be searched in (not the full path).
        for (int column = 0; column < 5 && columns[column].szTitle; column++)
            PDLAddString(kFindIn, columns[column].szTitle);
        // The row index is what gets stored as "Duration", and EnableControls takes row 0 as "no
        // limit", so reordering these texts would change the meaning of saved settings.
        for (const char* text :
             {"Cualquier duración", "Una duración menor o igual que:", "Una duración mayor o igual que:"})
            PDLAddString(kDuration, text);
        DTPInitDateOnly(kFromDate);
        DTPInitDateOnly(kToDate);
        HandlePDLSelChange(kFindIn, kChanged);
        HandlePDLSelChange(kDuration, kChanged);
        for (int cid : {kHours, kMinutes, kSeconds, kFindText})
            HandleEditTextChange(cid, kChanged);
        HandleDTPChange(kFromDate, kChanged);
        HandleDTPChange(kToDate, kChanged);

        // Setting a field sends its change, which stores: nothing is stored until all are set.
        bLoading = true;
        // One buffer serves every Get below, so each result is used before the next call
        // overwrites it.
        char value[LSTR] = "";
        // With nothing stored the list falls back to row 0, any duration.
        PDLSetCurSel(kDuration, Get("Duration", value)[0] ? atoi(value) : 0);
        SetText(kHours, Get("Hours", value));
        SetText(kMinutes, Get("Mins", value));
        SetText(kSeconds, Get("Secs", value));
        // Any stored text other than an empty one or "0" counts as checked.
        SetCheck(kDate, Get("Date", value)[0] && strcmp(value, "0") != 0);
        // A date that was never stored is skipped, leaving the picker as DTPInitDateOnly set it.
        for (auto [item, cid] : {std::pair<const char*, int>{"From", kFromDate}, {"To", kToDate}}) {
            if (!Get(item, value)[0])
                continue;
            // The stored day at its first second, local time.
            char text[LSTR + 16];
            snprintf(text, sizeof text, "%.10s 00:00:00", value);
            time_t t = 0;
            LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(t, text);
            DTPSetDateTime(cid, LDateTime(t));
        }
        SetCheck(kSearch, Get("Search", value)[0] && strcmp(value, "0") != 0);
        // "FindIn" is a row index too, so it depends on the order of the browser's columns.
        PDLSetCurSel(kFindIn, Get("FindIn", value)[0] ? atoi(value) : 0);
        SetText(kFindText, Get("FindWhat", value));
        bLoading = false;
    }

    void EvWindowReady() override
    {
        LDialog::EvWindowReady();
        int width = 0, height = 0;
        GetClientSize(width, height);
        LayoutControls(width, height);
    }

    // Disabled fields keep their contents, and StoreValues still saves them, so switching a
    // condition off and on again loses nothing.
    void EnableControls() override
    {
        auto enable = [this](int cid, bool on) { EnableControl(GetControlHandle(hwndDlg, cid), on); };
        const bool dates = GetCheck(kDate);
        for (int cid : {kToLabel, kFromDate, kToDate})
            enable(cid, dates);
        const bool durations = PDLGetCurSel(kDuration) != 0;
        for (int cid : {kHours, kHoursLabel, kMinutes, kMinutesLabel, kSeconds, kSecondsLabel})
            enable(cid, durations);
    }

    bool CmOk() override { return StoreValues(false); }
    // Changes are stored and announced as they are made, so there is no earlier state for a cancel
    // to return to.
    bool CmCancel() override { return CmOk(); }

    void Command(int command, int detail) override
    {
        if (LFindPlayDialogOwnCommand(command)) {
            LDialog::Command(command, detail);
            return;
        }
        // Quiet, because a range may be inverted for a moment while both dates are being edited.
        // The parent then hears nothing and the last valid settings stay.
        if (!bLoading && StoreValues(true))
            SendParentCommand(command);
    }

    // False, leaving the settings as they were, while the range ends before it starts.
    bool StoreValues(bool quiet)
    {
        // Checked before the first Set, so a refusal leaves no half-written set. Equal times pass,
        // which allows a range of one day, and with the date box unchecked the order does not
        // matter.
        if (GetCheck(kDate) && DTPGetDateTime(kToDate).ttTime < DTPGetDateTime(kFromDate).ttTime) {
            if (!quiet)
                BubbleTipShow(bubbleTip, kToDate, "'Hasta la fecha' debe estar después de 'desde la fecha'", 2, "");
            return false;
        }
        char text[LSTR];
        snprintf(text, sizeof text, "%d", PDLGetCurSel(kDuration));
        Set("Duration", text);
        const struct {
            const char* item;
            int cid;
        } numbers[] = {{"Hours", kHours}, {"Mins", kMinutes}, {"Secs", kSeconds}};
        for (const auto& n : numbers) {
            // Stored as a plain integer, so leading zeros are dropped; nothing is carried from one
            // field to the next.
            snprintf(text, sizeof text, "%d", GetInt(n.cid));
            Set(n.item, text);
        }
        Set("Date", GetCheck(kDate) ? "1" : "0");
        char date[LSTR] = "";
        char time[LSTR] = "";
        // Only the date part is stored; InitDialog adds midnight when it reads it back.
        LDateTime::GetDateTime(DTPGetDateTime(kFromDate).ttTime, date, time);
        Set("From", date);
        LDateTime::GetDateTime(DTPGetDateTime(kToDate).ttTime, date, time);
        Set("To", date);
        Set("Search", GetCheck(kSearch) ? "1" : "0");
        snprintf(text, sizeof text, "%d", PDLGetCurSel(kFindIn));
        Set("FindIn", text);
        Set("FindWhat", GetText(kFindText, text));
        return true;
    }

    void LayoutControls(int width, int height)
    {
        const int f = (int)(2 * charWidthPixels + 0.5);
        const int v = (int)(0.5 * charHeightPixels + 0.5);
        // The row pitch is capped at a tenth of the height because the narrow form starts its last
        // row at 2v + 8r, with the button at height - r.
        const int r = std::min((int)(2 * charHeightPixels + 0.5), height / 10);
        const int p = std::min((int)(15 * charWidthPixels + 0.5), width / 4);
        const int m = width / 7;
        const int h = std::min(r, (int)(1.23 * charHeightPixels + 0.5));
        const int third = f / 3;
        const int labels[] = {kHoursLabel, kMinutesLabel, kSecondsLabel};
        int labelsWidth = 0;
        for (int cid : labels)
            labelsWidth += MeasureStaticTextWidthPixels(cid);
        // Narrow when the three labelled fields, their gaps and one more width p do not fit. For
        // width 350 and characters 8 wide, f is 16, p 87 and m 50, so the limit is 333 plus the
        // labels; labels totalling 72 make it 405, hence narrow. The second date and the search
        // text then get rows of their own.
        const bool narrow = width < labelsWidth + 3 * m + 6 * f + p;
        int y = 2 * v;
        MoveControlPixels(kDurationLabel, f, y, width - 2 * f, h);
        y += r;
        MoveControlPixels(kDuration, narrow ? 3 * f : f, y, narrow ? width - 6 * f : width - 2 * f, h);
        y += r;
        int x = f;
        const int fields[] = {kHours, kMinutes, kSeconds};
        for (int i = 0; i < 3; i++) {
            const int w = MeasureStaticTextWidthPixels(labels[i]);
            MoveControlPixels(labels[i], x, y + 2, w, h);
            // The gap after a label is a third of the gap after a field, so each label reads with
            // its own field: from x 16, a label 24 wide puts its field at 45 and the next label at
            // 111.
            x += w + third;
            MoveControlPixels(fields[i], x, y, m, h);
            x += m + f;
        }
        y += r;
        const int dateWidth = narrow ? 4 * p / 3 : p;
        MoveControlPixels(kDate, f, y, width / 2 - f, h);
        MoveControlPixels(kToLabel, width / 2, y + 2, width / 2 - f, h);
        y += r;
        MoveControlPixels(kFromDate, f, y, dateWidth, h);
        if (narrow)
            y += r;
        MoveControlPixels(kToDate, narrow ? f : width / 2, y, dateWidth, h);
        y += r;
        MoveControlPixels(kSearch, f, y, width / 2 - f, h);
        MoveControlPixels(kFindWhatLabel, width / 2, y + 2, width / 2 - f, h);
        y += r;
        MoveControlPixels(kFindIn, f, y, width / 2 - 2 * f, h);
        if (narrow)
            y += r;
        MoveControlPixels(kFindText, narrow ? f : width / 2, y, width / 2 - f, h);
        // Placed from the bottom right corner, independent of how many rows were used above.
        MoveControlPixels(IDOK, width - f - p, height - r, p, h);
    }

private:
    // The browser's columns, ended by a row without a title.
    const LVColDynamicGlobal* columns;
    // True while InitDialog fills the fields. Without it the first field set would store the still
    // unfilled ones over saved values not yet read.
    bool bLoading = false;

    // Returns the caller's buffer, so a call can stand inside an expression. It is emptied first
    // because callers test its first character to see whether anything was stored.
    static const char* Get(const char* item, char* value)
    {
        value[0] = 0;
        LUserSettingGetString("ViewFilterDlg", item, "", value);
        return value;
    }
    static void Set(const char* item, const char* value) { LUserSettingSetString("ViewFilterDlg", item, value); }
};
