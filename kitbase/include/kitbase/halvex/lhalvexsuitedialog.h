#pragma once
// The suite window: the maker's other programs by category, in tabs. Each tab lists the programs
// that serve its category and up to three featured tasks picked at random; the user starts a
// program from there (installing it first when it is missing) or opens its page, searches the
// maker's site and opens its pages. The window counts its use in the settings section
// "SuiteUsage". Main thread only.

#include <sys/time.h>

#include "kitbase/halvex/lpopulartopicswindow.h"
#include "kitbase/halvex/lproductswindow.h"
#include "kitbase/ios/lioseventhandler.h"
#include "kitbase/mac/ldialog.h"
#include "kitbase/mac/lmousehandler.h"

class LHalvexSuiteDialog : public LDialog, public LInterWinMessageHandler {
public:
    static const char szDefaultTabName[];

    // Control ids.
    enum : int {
        kTabs = 101,
        kProducts = 102,
        kFeatured = 103,
        kSearchIcon = 104,
        kSearchField = 105,
        kSearchButton = 106,
        kMorePicture = 107,
        kMoreLink = 108,
        kNewsletterPicture = 109,
        kNewsletterLink = 110,
        kLogo = 113,
    };
    // Commands.
    enum : int {
        kCmOpenRightClicked = 1001,
        kCmRightClickMenu = 5011,
        kCmTabChanged = 5012,
        kCmLogoClick = 5020,
        kCmLogoEnter = 5021,
    };

    LMouseClickRegions logoRegions;
    LPopularTopicsWindow featured;
    LProductsWindow products;
    LGuiTransparentBrush linkBrush;
    LGuiIcon searchIcon;
    LMacWindow::LToolTip tools;
    LMacWindow::TrackableTip trackableTip;
    // When the window was opened.
    struct timeval openedAt = {};
    LGuiFont windowFont;
    // The tab to show; empty: the saved one.
    char szTab[260] = {};
    // The task or program entry last right-clicked, or null.
    SubTopicData* pRightClicked = nullptr;

    // tab: the tab to show first; null or empty for the one saved.
    explicit LHalvexSuiteDialog(const char* tab);
    ~LHalvexSuiteDialog();

    // Runs the window modally over the parent (may be null).
    bool Open(LWindowHandle parent);

    void InitDialog() override;
    void DestroyDialog() override;
    bool CmOk() override;
    void Command(int command, int detail) override;
    void CmHelp() override;
    void EvInterWinMessage(int messageId, long data1, long data2) override;

    // A pane was right-clicked: the menu of the entry under the pointer.
    void EvRightClick();
    // Adds the task of a row of the topic table to a pane.
    void AddTopic(LTopicWindowBase* pane, int row);
    // Starts the entry's program, installing it first when it is missing; true when it started.
    bool LaunchProgram(const SubTopicData* entry);
    bool RunProgram(const char* bundlePath);
    void OpenProgramWebPage(const ProgTableEntry* program);
    void InitTabs();
    void InitCurrentTab();
    // The text of the tab shown (LSTR).
    void CurrentTabText(char* text) const;
};

// Counts a start from the suite window: "ar" (installed) or "ai" (not) of the section
// "SuiteUsage", and the record of the program, tab and task below "SuiteUsage/Links".
void LSuiteUsageAppLinkClickCountIncrement(const char* key, const char* tab, const char* task, bool installed);
