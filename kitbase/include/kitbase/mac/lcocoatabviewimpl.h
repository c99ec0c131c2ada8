#pragma once
// The tab control: labelled tabs, as a plain strip whose selection changes are sent as commands,
// or as a container of page views. A selection change sends the selecting command before and the
// selected command after it (-1: none). Main thread only.

#include <string>

#include "platform/appkit/tabview.h"

class LWindow;

// On a page view: the tab view that holds it.
extern const char kTabViewItemKey[];

class LCocoaTabViewImpl : public appkit::TabView {
public:
    LCocoaTabViewImpl(const appkit::Rect& rect, int cid, LWindow* window);

    int selectingCmd() const { return iSelectingCmd; }
    void setSelectingCmd(int command) { iSelectingCmd = command; }
    int selectedCmd() const { return iSelectedCmd; }
    void setSelectedCmd(int command) { iSelectedCmd = command; }

    void addTab(const char* label);
    void addTabWithPage(const char* label, appkit::View* page);
    void insertTab(const char* label, int index);
    void insertTabWithPage(const char* label, appkit::View* page, int index);
    void removeTab(int index);
    // -1 when no tab is selected.
    int getCurrentTab() const { return IndexOfSelectedTabViewItem(); }
    void selectTab(int index);
    std::string getTabLabel(int index) const { return Label(index); }
    void setTabLabel(int index, const char* label);
    int count() const { return NumberOfTabViewItems(); }
    // The strip's height in points.
    int getTabHeight() const;
    // The page is on the tab that is not selected.
    static bool IsOnUnselectedPage(const appkit::View* page);

    void WillSelect(int index) override;
    void DidSelect(int index) override;

protected:
    ~LCocoaTabViewImpl() override;

private:
    LWindow* pWindow;
    int iSelectingCmd = -1;
    int iSelectedCmd = -1;
};
