#pragma once
// Wizards: a modal dialog that shows one page at a time under a bold title and a smaller
// subtitle, with Back, Next, Finish, Cancel and Help in a row at the bottom. The pages are held
// in a tab view without tabs. Next asks the page shown to accept its values and moves to the
// next page that declares itself valid (none: the wizard closes with OK); Finish accepts and
// closes; Back returns to the previous valid page. Main thread only.
//
// Life: construct the wizard (its window exists from then on) and its pages; AddPage for each;
// Open runs it modally; the end of the run destroys the pages' windows.

#include <cstdint>

#include "kitbase/mac/lcocoatabviewimpl.h"
#include "kitbase/mac/ldialog.h"
#include "kitbase/mac/lpropertysheet.h"
#include "platform/appkit/textfield.h"

class LWizard;
class LWizardPageViewItemImpl;

// The wizard's command ids.
constexpr int kWizardBack = 0x4261636B;   // 'Back'
constexpr int kWizardNext = IDOK;         // 'ok  '
constexpr int kWizardFinish = 0x66696E21; // 'fin!'
constexpr int kWizardCancel = IDCANCEL;   // 'not!'
constexpr int kWizardHelp = IDHELP;       // 'ahlp'
// The separators under the header and over the buttons.
constexpr int kWizardHeaderLine = 76;
constexpr int kWizardButtonLine = 77;

struct LWizardRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class LWizardPage : public LPropertyPage {
public:
    LWizardPage();
    ~LWizardPage();
    LWizardPage(const LWizardPage&) = delete;
    LWizardPage& operator=(const LWizardPage&) = delete;

    // The page takes part in Next and Back.
    virtual bool IsPageValid() const { return true; }
    // {0, 0, width, height} of the page in pixels.
    virtual void GetClientRect(LWizardRect& rect) const;

    // Asks the wizard to cancel (a wizard page belongs to no sheet: the result form does nothing).
    void Close() override;
    void Close(int result) override { (void)result; }
    void CmHelp() override;

    // Back enabled, Next enabled or disabled, while the wizard's window is valid.
    void EnableChangePage(bool next);
    void ShowNextButton(bool show);
    void ShowAndEnableCancelButton(bool show);
    bool HasHelpButton() const { return bHelp; }

    // Creates the page's window inside the wizard (from its layout when it has one).
    void InitCocoaWizardPage();

    LWizard* pWizard = nullptr;
    LWizardPageViewItemImpl* pViewItem = nullptr;
    bool bBack = false;
    bool bNext = false;
    bool bFinish = false;
    bool bHelp = false;
    // The page's size in pixels.
    int32_t iPageWidth = 0;
    int32_t iPageHeight = 0;
    // A generated layout (may be none), deleted with the page.
    LDialog::OpenGenData* pGenData = nullptr;
};

// The view of one page: its title and subtitle over the page's own view.
class LWizardPageViewItemImpl : public appkit::View {
public:
    explicit LWizardPageViewItemImpl(LWizardPage* page);

    LWizardPage* getWizardPage() const { return pWizardPage; }
    void setTitle(const char* text);
    void setSubtitle(const char* text);
    appkit::TextField* titleField() const { return title; }
    appkit::TextField* subtitleField() const { return subtitle; }
    appkit::View* tabView() const { return pTabView; }
    void setTabView(appkit::View* view) { pTabView = view; }
    // The first time the page is about to be shown: its window, the header and the page's view.
    void initWizardPage();

protected:
    ~LWizardPageViewItemImpl() override;

private:
    LWizardPage* pWizardPage;
    appkit::TextField* title;
    appkit::TextField* subtitle;
    appkit::View* pTabView = nullptr;
};

class LWizardTabViewImpl : public LCocoaTabViewImpl {
public:
    explicit LWizardTabViewImpl(LWizard* wizard);

    LWizard* wizardDialog() const { return pWizard; }
    void setWizardDialog(LWizard* wizard) { pWizard = wizard; }

    LWizardPage* getCurrentWizardPage() const;
    LWizardPage* getPageOfIndex(int index) const;
    bool isLastItemSelected() const;
    bool isFirstItemSelected() const;
    void selectNextTab();
    void selectPreviousTab();

    bool ShouldSelect(int index) override;
    void WillSelect(int index) override;
    void DidSelect(int index) override;

protected:
    ~LWizardTabViewImpl() override = default;

private:
    LWizard* pWizard;
};

class LWizard : public LDialog {
public:
    LWizard();
    ~LWizard();
    LWizard(const LWizard&) = delete;
    LWizard& operator=(const LWizard&) = delete;

    // Adds the page with its header; w and h in units of two points each.
    void AddPage(LWizardPage& page, const char* title, const char* subtitle, int w, int h, bool help);
    // Sizes the wizard around its largest page and runs it modally over the parent (null: none);
    // true only when it closed with OK.
    bool Open(LWindowHandle parent, const char* caption);

    void InitDialog() override;
    void EvWindowReady() override;
    void DestroyDialog() override;
    bool CmCancel() override;
    void EnableControls() override;
    void Command(int command, int detail) override;
    void CmHelp() override;

    void LayoutButtons(int x, int y, int w, int h);
    void Back();
    void Next();
    void Finish();
    void BackButtonEnable(bool enable);
    void NextButtonEnable(bool enable);
    void NextButtonShow(bool show);
    void CancelButtonShow(bool show);

    LWizardTabViewImpl* tabView() const { return pTabView; }

    int32_t iClientWidth = 0;
    int32_t iClientHeight = 0;
    int32_t iMaxPageWidth = 0;
    int32_t iMaxPageHeight = 0;
    char szCaption[260];

private:
    void ShowAndEnable(int cid, bool show, bool enable);
    LWizardTabViewImpl* pTabView;
};
