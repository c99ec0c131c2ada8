#pragma once
// Property sheets: a modal dialog with a row of tabs, one embedded page per tab, and OK, Cancel
// and Help under them. The sheet activates and deactivates its pages as the user moves from tab
// to tab, sizes itself around the page shown, and on OK asks every page to accept its values.
// Main thread only.
//
// Life: construct the sheet (its window exists from then on) and its pages; AddPage for each;
// Open runs the sheet modally; the end of the run destroys the pages' windows.

#include <cstdint>

#include "kitbase/mac/lcocoatabviewimpl.h"
#include "kitbase/mac/ldialog.h"
#include "kitbase/mac/lembeddedwindow.h"

class LPropertySheet;

class LPropertyPage : public LEmbeddedWindow {
public:
    LPropertyPage();

    // The page is shown or left; nothing here.
    virtual void Activate() {}
    virtual void Deactivate() {}

    void InitDialog() override {}
    // Help is the parent window's, or the page's own when its sheet has no parent.
    void CmHelp() override;
    // A page closes its whole sheet, with the result (Cancel without one).
    void Close(int result) override;
    void Close() override;

    // The sheet it belongs to (none until added) and its layout's size in points.
    LPropertySheet* pSheet = nullptr;
    int32_t iWidth = 0;
    int32_t iHeight = 0;
};

// The sheet's tab view, which decides on its own changes of tab.
class LPropertyTabViewImpl : public LCocoaTabViewImpl {
public:
    explicit LPropertyTabViewImpl(LPropertySheet* sheet);

    LWindowHandle getWindowHandleForCurrentPage() const { return PageView(getCurrentTab()); }
    LWindowHandle getWindowHandleForPageAtIndex(int index) const { return PageView(index); }

    // A change of tab only while the sheet's window is valid; the page left is deactivated, the
    // page shown activated and the sheet sized around it.
    bool ShouldSelect(int index) override;
    void WillSelect(int index) override;
    void DidSelect(int index) override;

    LPropertySheet* pSheet;

protected:
    ~LPropertyTabViewImpl() override = default;
};

class LPropertySheet : public LDialog {
public:
    LPropertySheet();
    ~LPropertySheet();
    LPropertySheet(const LPropertySheet&) = delete;
    LPropertySheet& operator=(const LPropertySheet&) = delete;

    // Creates the page inside the sheet from its layout and adds a tab for it, labelled with the
    // title (the layout's caption when null).
    void AddPage(LPropertyPage& page, const LDialog::OpenGenData& layout, const char* title);
    // Runs the sheet modally over the parent's window with the start page's tab selected; true
    // only when it closed with OK. The last argument is not used.
    bool Open(LWindowHandle parent, const char* caption, int startPage, int unused = 0);
    // Places the tab view and the standard buttons around the page and sizes the window to them.
    void ResizeAndRelayout(LPropertyPage& page);

    void InitDialog() override;
    void DestroyDialog() override;
    // Every page in tab order must accept; the first that refuses is shown.
    bool CmOk() override;
    void EnableControls() override;
    void Command(int command, int detail) override;
    void CmHelp() override;

    LPropertyTabViewImpl* tabView() const { return pTabView; }
    // The page object of a tab's view, or null.
    static LPropertyPage* PageOfView(LWindowHandle view);

protected:
    void _CreatePage(LPropertyPage& page, const LDialog::OpenGenData& layout);

    LPropertyTabViewImpl* pTabView;
    char szCaption[260];
};
