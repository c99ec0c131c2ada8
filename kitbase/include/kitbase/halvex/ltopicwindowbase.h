#pragma once
// The panes of the suite window: their entries (a program with its tasks), the fonts and the
// hovered entry they share, and the divider line. Main thread only.

#include "kitbase/gen/llist.h"
#include "kitbase/halvex/lpaintcontrolbutton.h"
#include "kitbase/halvex/lsuitetables.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lpaintcontrolprepaint.h"
#include "kitbase/mac/ltooltiphandler.h"

class LHalvexSuiteDialog;

// One task of a program, or (as the first part of TopicData) the program itself.
class SubTopicData : public LListable {
public:
    // Top and bottom in content pixels (the scroll offset added), left and right in view pixels.
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    // The task's row; null for a program entry.
    const TopicTableEntry* pTopic = nullptr;
    const ProgTableEntry* pProgram = nullptr;
    LPaintControlButton button;

    // Strictly inside the rectangle moved up by the scroll offset.
    bool Contains(int x, int y, int scroll) const
    {
        return x > left && x < right && y > top - scroll && y < bottom - scroll;
    }
    // Within the rows from top to bottom (both included) moved up by the scroll offset.
    bool InBand(int y, int scroll) const { return y >= top - scroll && y <= bottom - scroll; }
};

// One program and its tasks, in the order they were added.
class TopicData : public SubTopicData {
public:
    LList<SubTopicData> tasks;
    // Whether the program was installed when the entry was made.
    bool bInstalled = false;

    // Not installed first; then ranked before unranked, higher rank first; then by title,
    // without letter case.
    bool operator<(const TopicData& other) const;
};

class LTopicWindowBase {
public:
    LTopicWindowBase();
    virtual ~LTopicWindowBase();
    LTopicWindowBase(const LTopicWindowBase&) = delete;
    LTopicWindowBase& operator=(const LTopicWindowBase&) = delete;

    LList<TopicData> entries;
    LGuiIcon bulletIcon;
    LGuiFont fontPlain;
    LGuiFont fontUnderlined;
    LGuiFont fontHeading;
    LGuiSolidBrush frameBrush;
    LGuiCursor cursor;
    // A task or program entry, or null.
    SubTopicData* pHovered = nullptr;
    bool bTipShown = false;
    int idControl = 0;
    LHalvexSuiteDialog* pSuite = nullptr;
    LToolTipHandler toolTip;

    // Makes the fonts from the window and remembers it and the control id.
    void Init(LHalvexSuiteDialog& window, int cid);
    // The entry of the program, or null.
    TopicData* FindEntry(const ProgTableEntry* program);
    // Deletes every entry and forgets the hovered one.
    void EmptyEntries();
    // Whether an entry belongs to this program table row of Kelvaro itself (never shown).
    static bool IsOwnProgram(const ProgTableEntry* program);
};

// A line in the frame colour.
class LSuiteDividerControl : public LPaintControl {
public:
    void Paint(LPaintContext& pd) override;
};
