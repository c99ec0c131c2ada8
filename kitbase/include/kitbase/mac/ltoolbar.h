#pragma once
// The toolbar of a window: the window declares it as a table of rows; the toolbar copies them,
// adds the window kind's extra items (Help; Share, Suite and Help for the main window), keeps in
// the settings which items it was last built with and hands the list to its manager, which
// builds icon-only items whose views draw their own labels. A click on an item sends the item's
// command to the window. Main thread only.

#include <cstdint>
#include <string>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lgeometry.h"
#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lguiobjects.h"

class LCocoaToolbarImpl;
struct LKeyToCommandMap;

// Item kinds of a toolbar row.
enum : uint8_t {
    TBI_BUTTON = 0,
    TBI_DROPDOWN = 3,
    TBI_FLEXSPACE = 5,
    TBI_SEPARATOR = 6,
    TBI_DROPDOWN_WHOLE = 16,
};

class LToolBar {
public:
    struct ToolBarItem {
        uint8_t Type = TBI_BUTTON;
        int32_t CommandID = 0;
        int32_t IconID = 0;
        const char* szKey = "";
        const char* szText = "";
        const char* szTip = "";
        bool bTextOwned = false;
        bool bTipOwned = false;

        ToolBarItem() = default;
        ToolBarItem(uint8_t type, int32_t command, int32_t icon, const char* key, const char* text, const char* tip)
            : Type(type), CommandID(command), IconID(icon), szKey(key), szText(text), szTip(tip)
        {
        }
        // A copy of the row; owned texts are copied too.
        ToolBarItem(const ToolBarItem& other);
        ToolBarItem& operator=(const ToolBarItem&) = delete;
        ~ToolBarItem();
    };

    LToolBar();
    virtual ~LToolBar();
    LToolBar(const LToolBar&) = delete;
    LToolBar& operator=(const LToolBar&) = delete;

    // At most 259 characters; the identifier becomes "daz.adiridirevuzod.adudorera.<name>".
    void SetToolBarName(const char* name);
    const char* GetToolBarName() const { return szName; }
    const char* GetToolBarIdentifier() const { return szIdentifier; }

    virtual void SetToolBar(LWindow* window, const ToolBarItem* items, int count, const LKeyToCommandMap* keys,
                            int keyCount);
    void _SetToolBar(LWindow* window, const ToolBarItem* items, int count, const LKeyToCommandMap* keys,
                     int keyCount);
    void SetToolBarWithHelp(LWindow* window, const ToolBarItem* items, int count, const LKeyToCommandMap* keys,
                            int keyCount);
    void SetToolBarWithShareSuiteAndHelp(LWindow* window, const ToolBarItem* items, int count,
                                         const LKeyToCommandMap* keys, int keyCount);

    void AddToolBarItems(const ToolBarItem* items, int count, const LKeyToCommandMap* keys, int keyCount);
    void UpdateToolBar();
    // The szKey of every item in list order but kind 2 and items without one, joined by blanks.
    void GetKnownItemList(std::string& list) const;

    void HideToolBarItem(int command, bool hide);
    // Command 0 is ignored.
    void EnableToolBarItem(int command, bool enable);
    void HandleToolBarItemDropdown(LWindow* window, int command, int dropDownCommand);
    // The item's rectangle in window pixels (the toolbar band included); false without window.
    bool GetToolBarItemBounds(int command, LRectangle& rect) const;
    void ShowToolBar(bool show);
    static void ShowToolBar(LWindowHandle view, bool show);
    // Height in pixels of the visible toolbar of the window whose content view is the view; 0
    // when the view is null, is not its window's content view, or there is no visible toolbar.
    static int GetToolBarHeight(LWindowHandle view);

    // A tip followed by a key's description in brackets, "%s (%s)", at most 259 characters, as a
    // new array of its exact length; null when the tip or the description is empty.
    static char* MakeToolTipWithKey(const char* tip, const char* description);

    const LVector<const ToolBarItem*>& GetItems() const { return items; }
    LCocoaToolbarImpl* GetManager() const { return toolbarMgr; }
    LPopupMenu& GetShareMenu() { return shareMenu; }

private:
    // Releases the manager and makes a new one for the window.
    void CreateToolBar(LWindow* window);
    void FreeItems();

    LWindow* pWindow = nullptr;
    LVector<const ToolBarItem*> items;
    char szName[LSTR] = {0};
    char szIdentifier[LSTR] = {0};
    LCocoaToolbarImpl* toolbarMgr = nullptr;
    LPopupMenu shareMenu;
    LGuiJPG shareImages[4];
};
