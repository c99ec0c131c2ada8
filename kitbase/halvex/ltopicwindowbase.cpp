/*
 * Holds what a topic window shares: the sort order of its entries, its fonts and tool tip, and the
 * lookup and clearing of its entry list. Init derives the fonts from the dialog's window, so that
 * window must exist first.
 */
#include "kitbase/halvex/ltopicwindowbase.h"

#include <strings.h>

#include "kitbase/halvex/lhalvexsuitedialog.h"

// Entries not installed come first, then ranked programs from high to low, then unranked ones by
// title, ignoring case. Ranks 5, 3 and 0 sort in that order; equal nonzero ranks are equivalent
// whatever their titles.
bool TopicData::operator<(const TopicData& other) const
{
    if (bInstalled != other.bInstalled)
        return !bInstalled;
    int rank = pProgram ? pProgram->rank : 0;
    int otherRank = other.pProgram ? other.pProgram->rank : 0;
    if (rank != otherRank) {
        if (rank == 0 || otherRank == 0)
            return rank != 0;
        return rank > otherRank;
    }
    if (rank != 0)
        return false;
    const char* title = pProgram ? pProgram->szTitle : "";
    const char* otherTitle = other.pProgram ? other.pProgram->szTitle : "";
    return strcasecmp(title, otherTitle) < 0;
}

LTopicWindowBase::LTopicWindowBase() : bulletIcon(360), frameBrush(0x89, 0x8C, 0x95) {}

LTopicWindowBase::~LTopicWindowBase()
{
    EmptyEntries();
}

void LTopicWindowBase::Init(LHalvexSuiteDialog& window, int cid)
{
    fontPlain.CreateFromDialog(window.hwndDlg, -2, false, false);
    fontUnderlined.CreateFromDialog(window.hwndDlg, -2, false, true);
    fontHeading.CreateFromDialog(window.hwndDlg, 2, true, false);
    pSuite = &window;
    idControl = cid;
    toolTip.InitToolTipHandler(window, cid);
}

TopicData* LTopicWindowBase::FindEntry(const ProgTableEntry* program)
{
    for (TopicData* entry = entries.pHead; entry; entry = LList<TopicData>::NextOf(entry))
        if (entry->pProgram == program)
            return entry;
    return nullptr;
}

void LTopicWindowBase::EmptyEntries()
{
    // Reset before the list is cleared, so it is not left pointing at a removed entry.
    pHovered = nullptr;
    entries.Clear();
}

bool LTopicWindowBase::IsOwnProgram(const ProgTableEntry* program)
{
    return program && strcasecmp(program->szKey, "Kelvaro") == 0;
}

void LSuiteDividerControl::Paint(LPaintContext& pd)
{
    LGuiSolidBrush brush(0x89, 0x8C, 0x95);
    int width = 0, height = 0;
    pd.GetClientAreaDimensions(width, height);
    FillRect(pd, brush, 0, 0, (float)width, (float)height);
}
