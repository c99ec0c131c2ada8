#pragma once
// The developers' window that runs chosen self tests: the registered tests in a tree of their
// categories with check boxes, a filter by speed and by the result of the last run in this
// window, the checked tests run as a queue under a progress window, and each test's time and
// error texts. The filter, the selected item and the start-up box are kept in the settings
// section "TestRunner", the check marks and expansion in the state file "unittest.sdf" of the
// user data folder. Its texts are English. Main thread only.

#include <cstdint>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/lmap.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lptr.h"
#include "kitbase/gen/lstringlist.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/gui/lguilayout.h"
#include "kitbase/mac/ldialog.h"
#include "kitbase/mac/lguiobjects.h"

// What every item of the tree has.
class LUnitTestRunnerItem {
public:
    enum Result { kNotRun = 0, kFailed = 1, kPassed = 2 };

    char szName[260] = "";
    int iResult = kNotRun;
    // Milliseconds.
    int iRunTime = 0;
};

class LUnitTestRunnerFilter {
public:
    bool bFast = true;
    bool bMedium = true;
    bool bSlow = true;
    bool bPassing = true;
    bool bFailing = true;
    bool bNotRun = true;

    void LoadUserSettings();
    void SaveUserSettings() const;
};

class LUnitTestRunnerUnitTest : public LListable, public LUnitTestRunnerItem {
public:
    explicit LUnitTestRunnerUnitTest(LUnitTest* test);

    bool MatchesFilter(const LUnitTestRunnerFilter& filter) const;

    // Runs the test through the interface, times it and keeps its result and error texts.
    lprresult_t RunTest(class LUnitTestInterfaceTestRunner& p);

    // Not owned.
    LUnitTest* pTest;
    LStringListTemplate<char> errors;
};

class LUnitTestRunnerCategory : public LListable, public LUnitTestRunnerItem {
public:
    LList<LUnitTestRunnerCategory> subcategories;
    LList<LUnitTestRunnerUnitTest> tests;

    bool MatchesFilter(const LUnitTestRunnerFilter& filter) const;
    // The category the path ("A/B") names below this one; null when a part is missing.
    LUnitTestRunnerCategory* GetSubCategory(const char* path);
    // The category of the path below this one, made where missing; null for an empty path.
    LUnitTestRunnerCategory* CreateTestCategory(const char* path);
    // Failed when anything below failed, else not run when anything was not run, else passed.
    void UpdateResults();
    // The sum of the times of what below was run.
    void UpdateRuntime();
};

// The interface a test of the window runs with: it keeps the error texts and hands everything
// else to the queue's.
class LUnitTestInterfaceTestRunner : public LProcessInterfaceNested {
public:
    explicit LUnitTestInterfaceTestRunner(LProcessInterface& runner) : LProcessInterfaceNested(runner) {}
    void SetError(const char* text) override { errors.Add(text ? text : ""); }

    LStringListTemplate<char> errors;
};

// One queued run.
class LUnitTestRunnerUnitTestProcess : public LListable {
public:
    explicit LUnitTestRunnerUnitTestProcess(LUnitTestRunnerUnitTest* test) : pTest(test) {}
    lprresult_t RunTest(LProcessInterface& p);

    LUnitTestRunnerUnitTest* pTest;
};

class LUnitTestRunnerDlg : public LDialog {
public:
    // Control ids and tree notifications.
    static constexpr int kHeading = 100;
    static constexpr int kFilterButton = 101;
    static constexpr int kTree = 110;
    static constexpr int kRunButton = 111;
    static constexpr int kSelectAll = 112;
    static constexpr int kSummaryHeading = 120;
    static constexpr int kSummaryName = 121;
    static constexpr int kSummaryErrors = 122;
    static constexpr int kStartup = 130;
    static constexpr int kCmSelectionChanged = 200;
    static constexpr int kCmCheckChanged = 201;

    LUnitTestRunnerDlg();
    ~LUnitTestRunnerDlg();

    void InitDialog() override;
    void EvWindowReady() override;
    void Command(int command, int detail) override;

    // The state file's path (LSTR).
    static void GetStatePath(char* path);

    // Exposed for the tests of the window.
    void CmFilter();
    void CmRunSelectedTests();
    void CmSelectAll();
    void CmCheckChanged(LTreeItem item);
    void UpdateSummary();
    void TVPopulate();
    void TVStateSave();
    void TVStateRestore();
    void TVUpdateCategoryCheckState(LTreeItem item);
    void UpdateSelectAllBox();
    // The summary's text of an error text: the part before "failed at", the rest, an empty line.
    static void FormatErrorText(LStringLongTemplate<char>& out, const char* text);

    LGUILayoutTable layout;
    LGuiFont headingFont;
    LPtr<LUnitTestRunnerCategory> root;
    LUnitTestRunnerFilter filter;
    LMap<LMapStringKeyTemplate<char>, LTreeItem> nameMap;
    bool bWindowReady = false;

private:
    void TVPopulateCategory(LUnitTestRunnerCategory& category, LTreeItem parent);
    void TVSetChildrenCheck(LTreeItem item, bool check);
    void TVCountChecks(LTreeItem item, int& checked, int& unchecked);
    void TVUpdateItemTexts(LTreeItem item);
    int CountChecked(LTreeItem item);
    void BuildLayout();
};

class LUnitTestRunnerFilterDlg : public LDialog {
public:
    static constexpr int kFast = 100;
    static constexpr int kMedium = 101;
    static constexpr int kSlow = 102;
    static constexpr int kLine = 110;
    static constexpr int kPassing = 111;
    static constexpr int kFailing = 112;
    static constexpr int kNotRun = 113;

    explicit LUnitTestRunnerFilterDlg(LUnitTestRunnerFilter& edited) : pFilter(&edited) {}

    void InitDialog() override;
    void Command(int command, int detail) override;

    LGUILayoutTable layout;
    LUnitTestRunnerFilter* pFilter;
};
