#pragma once
// A tab view: a row of labelled tabs over a content rectangle. Each tab item may hold a page
// view; only the selected item's page is in the view tree (at the content rectangle, also after
// the tab view's frame changes), the others are kept by their items. Every change of the
// selection, by a click or by the program, asks ShouldSelect, then runs WillSelect then DidSelect.
// The first item added is selected. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/appkit/view.h"

namespace appkit {

class TabView : public View {
public:
    explicit TabView(const Rect& frame);

    int NumberOfTabViewItems() const { return (int)items.size(); }
    // page may be null; the item retains it. An index out of range appends.
    void InsertTabViewItem(const std::string& label, View* page, int index);
    void RemoveTabViewItem(int index);
    void SelectTabViewItemAtIndex(int index);
    // -1 when no item is selected.
    int IndexOfSelectedTabViewItem() const { return selected; }
    std::string Label(int index) const;
    void SetLabel(int index, const std::string& label);
    View* PageView(int index) const;
    // Where the selected page lies, in the view's own coordinates.
    Rect ContentRect() const;
    // Without tabs and without border (Cocoa's NSNoTabsNoBorder): no strip and no pane are
    // drawn, and the page fills the whole frame.
    void SetTabless(bool noTabs);
    bool IsTabless() const { return tabless; }

    // Asked first; false leaves the selection as it is.
    virtual bool ShouldSelect(int index)
    {
        (void)index;
        return true;
    }
    virtual void WillSelect(int index) { (void)index; }
    virtual void DidSelect(int index) { (void)index; }

protected:
    ~TabView() override;

private:
    friend struct TabViewAccess;
    struct Item {
        std::string label;
        View* page = nullptr;
    };
    void Select(int index);
    void ShowSelectedPage(int previous);
    void SyncBar();
    void Layout();

    std::vector<Item> items;
    int selected = -1;
    bool syncing = false;
    bool tabless = false;
    uint64_t frameObserver = 0;
};

} // namespace appkit
