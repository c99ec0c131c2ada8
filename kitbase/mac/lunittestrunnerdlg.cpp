/*
 * Shows the registered unit tests as a tree of categories, runs the checked ones and displays
 * their times and errors. The constructor builds the model from the registry; the tree is a
 * filtered view whose items carry pointers into that model, and nameMap leads from names to items.
 * A run stores results in the tests, then categories are summed up from them and the item texts
 * and summary refreshed. Filter and selection are kept in the user settings, check marks and
 * expansion in a state file. That file is matched through nameMap, so the tree must be populated
 * before the state is restored.
 */
#include "kitbase/mac/lunittestrunnerdlg.h"

#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lsdf.h"
#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoatreeviewimpl.h"
#include "kitbase/mac/lmousehandler.h"
#include "kitbase/mac/lprogressdialog.h"
#include "kitbase/mac/lunittestrunall.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/unix/lreadfilebuffered.h"

namespace {

constexpr const char kSection[] = "TestRunner";
// Given to both the writer and the reader of the state file, so a change here must suit both.
constexpr uint32_t kStateFormatId = 0xFFFFFFFF;
// These ids are stored in the state file: renumbering them would make entries saved earlier
// unreadable.
enum : uint16_t { kChunkEntry = 1, kChunkName = 2, kChunkCheck = 3, kChunkExpanded = 4 };

int Round(float v)
{
    // Halves go away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
    return (int)std::lround(v);
}

// A setting is on unless its first character is "0" (so missing or empty is on).
bool SettingOn(const char* item)
{
    char value[LSTR] = "";
    LUserSettingGetString(kSection, item, "", value);
    return value[0] != '0';
}

void SettingSet(const char* item, bool on)
{
    // Off has to be written as "0", since SettingOn takes a missing or empty value as on.
    LUserSettingSetString(kSection, item, on ? "1" : "0");
}

// A copy of the text cut to 259 bytes.
void CopyName(char (&to)[260], const char* text)
{
    snprintf(to, sizeof(to), "%s", text ? text : "");
}

// The first component of the path (at most 259 characters) and where the rest starts (null when
// no "/" follows).
const char* FirstComponent(const char* path, char (&component)[260])
{
    const char* slash = strchr(path, '/');
    size_t n = slash ? (size_t)(slash - path) : strlen(path);
    if (n > 259)
        n = 259;
    memcpy(component, path, n);
    component[n] = 0;
    // "Gui/Tree/Items" gives "Gui" and "Tree/Items". "Gui/" gives a rest that is empty but not
    // null, which is why callers test rest[0] as well. A component cut to 259 characters still has
    // its rest begin after the real slash.
    return slash ? slash + 1 : nullptr;
}

} // namespace

// ---- The filter

void LUnitTestRunnerFilter::LoadUserSettings()
{
    // With none of these settings stored yet, all six flags come out on and no test is filtered
    // away.
    bFast = SettingOn("Filter-Fast");
    bMedium = SettingOn("Filter-Medium");
    bSlow = SettingOn("Filter-Slow");
    bPassing = SettingOn("Filter-Passing");
    bFailing = SettingOn("Filter-Failing");
    bNotRun = SettingOn("Filter-NotRun");
}

void LUnitTestRunnerFilter::SaveUserSettings() const
{
    SettingSet("Filter-Fast", bFast);
    SettingSet("Filter-Medium", bMedium);
    SettingSet("Filter-Slow", bSlow);
    SettingSet("Filter-Passing", bPassing);
    SettingSet("Filter-Failing", bFailing);
    SettingSet("Filter-NotRun", bNotRun);
}

// ---- Tests and categories

LUnitTestRunnerUnitTest::LUnitTestRunnerUnitTest(LUnitTest* test) : pTest(test)
{
    CopyName(szName, test ? test->GetDisplayName() : "");
}

// Speed and result must both be wanted: with bFast on and bFailing off, a fast test that failed is
// hidden. A null pTest gives speed -1, which is logged and does not match.
bool LUnitTestRunnerUnitTest::MatchesFilter(const LUnitTestRunnerFilter& filter) const
{
    bool speed;
    switch (pTest ? pTest->GetTestSpeed() : -1) {
    case 0: speed = filter.bFast; break;
    case 1: speed = filter.bMedium; break;
    case 2: speed = filter.bSlow; break;
    default: LDebug::Log("Unrecognized test speed", true); return false;
    }
    bool result;
    switch (iResult) {
    case kNotRun: result = filter.bNotRun; break;
    case kFailed: result = filter.bFailing; break;
    case kPassed: result = filter.bPassing; break;
    default: LDebug::Log("Unrecognized test result", true); return false;
    }
    return speed && result;
}

// Runs the test, times it and keeps its outcome and error list here, where the tree and the
// summary read them. Failure shows in iResult only; the return value is LPROCESS_COMPLETE either
// way.
lprresult_t LUnitTestRunnerUnitTest::RunTest(LUnitTestInterfaceTestRunner& p)
{
    struct timeval start = LClockWallTime();
    if (pTest)
        pTest->RunTest(p);
    struct timeval end = LClockWallTime();
    // Both ends are rounded to whole milliseconds before subtracting. From 10 s 900400 us to 12 s
    // 100600 us this is 2000 + 101 - 900 = 1201 ms; the negative microsecond part is made good by
    // the seconds.
    iRunTime = (int)((end.tv_sec - start.tv_sec) * 1000 + (end.tv_usec + 500) / 1000 - (start.tv_usec + 500) / 1000);
    // A stop request comes before the error count, because a test broken off without errors has
    // not passed.
    if (p.IsToStop())
        iResult = kNotRun;
    else
        iResult = p.errors.count == 0 ? kPassed : kFailed;
    // Emptied first, so that a repeated run shows the errors of the latest run only.
    errors.Clear();
    for (size_t i = 0; i < p.errors.count; i++)
        errors.Add(p.errors.list[i]);
    return LPROCESS_COMPLETE;
}

lprresult_t LUnitTestRunnerUnitTestProcess::RunTest(LProcessInterface& p)
{
    // Each test gets a runner of its own, so its verdict, which rests on the runner's error count,
    // is not affected by errors of the test before it.
    LUnitTestInterfaceTestRunner runner(p);
    if (pTest)
        pTest->RunTest(runner);
    // The list may be emptied only now: pTest reads it while it works out its result.
    runner.errors.Clear();
    return LPROCESS_COMPLETE;
}

// True as soon as one test at any depth below matches. A category without tests therefore matches
// no filter and does not appear in the tree.
bool LUnitTestRunnerCategory::MatchesFilter(const LUnitTestRunnerFilter& filter) const
{
    for (const LUnitTestRunnerUnitTest* test = tests.pHead; test; test = LList<LUnitTestRunnerUnitTest>::NextOf(test))
        if (test->MatchesFilter(filter))
            return true;
    for (const LUnitTestRunnerCategory* sub = subcategories.pHead; sub;
         sub = LList<LUnitTestRunnerCategory>::NextOf(sub))
        if (sub->MatchesFilter(filter))
            return true;
    return false;
}

// Resolves one component here and leaves the rest of the path to the subcategory found. Null means
// that some component does not exist; nothing is created. Stored names and components are both cut
// to 259 characters, so overlong names still compare equal.
LUnitTestRunnerCategory* LUnitTestRunnerCategory::GetSubCategory(const char* path)
{
    char component[260];
    const char* rest = FirstComponent(path ? path : "", component);
    for (LUnitTestRunnerCategory* sub = subcategories.pHead; sub; sub = LList<LUnitTestRunnerCategory>::NextOf(sub)) {
        if (strcmp(sub->szName, component) != 0)
            continue;
        if (rest && rest[0])
            return sub->GetSubCategory(rest);
        return sub;
    }
    return nullptr;
}

// Walks down the path and adds only the levels that are absent: for "Gui/Tree" with "Gui" present,
// just "Tree" is made and returned. Asking again for the same path returns the same category. A
// null or empty path gives null.
LUnitTestRunnerCategory* LUnitTestRunnerCategory::CreateTestCategory(const char* path)
{
    if (!path || !path[0])
        return nullptr;
    LUnitTestRunnerCategory* at = this;
    const char* rest = path;
    while (rest && rest[0]) {
        char component[260];
        rest = FirstComponent(rest, component);
        LUnitTestRunnerCategory* found = nullptr;
        for (LUnitTestRunnerCategory* sub = at->subcategories.pHead; sub && !found;
             sub = LList<LUnitTestRunnerCategory>::NextOf(sub))
            if (strcmp(sub->szName, component) == 0)
                found = sub;
        if (!found) {
            found = new LUnitTestRunnerCategory();
            CopyName(found->szName, component);
            at->subcategories.AddBottom(found);
        }
        at = found;
    }
    return at;
}

// Works from the bottom up, as a category's result rests on those of its subcategories. One
// failure anywhere below makes it failed; otherwise one test not run makes it not run. With
// nothing below it, it counts as passed.
void LUnitTestRunnerCategory::UpdateResults()
{
    bool failed = false;
    bool notRun = false;
    for (LUnitTestRunnerCategory* sub = subcategories.pHead; sub; sub = LList<LUnitTestRunnerCategory>::NextOf(sub)) {
        sub->UpdateResults();
        failed |= sub->iResult == kFailed;
        notRun |= sub->iResult == kNotRun;
    }
    for (LUnitTestRunnerUnitTest* test = tests.pHead; test; test = LList<LUnitTestRunnerUnitTest>::NextOf(test)) {
        failed |= test->iResult == kFailed;
        notRun |= test->iResult == kNotRun;
    }
    iResult = failed ? kFailed : notRun ? kNotRun : kPassed;
}

void LUnitTestRunnerCategory::UpdateRuntime()
{
    int sum = 0;
    for (LUnitTestRunnerCategory* sub = subcategories.pHead; sub; sub = LList<LUnitTestRunnerCategory>::NextOf(sub)) {
        sub->UpdateRuntime();
        sum += sub->iRunTime;
    }
    // Tests not run are left out because iRunTime may still hold the time of a run that was
    // stopped.
    for (LUnitTestRunnerUnitTest* test = tests.pHead; test; test = LList<LUnitTestRunnerUnitTest>::NextOf(test))
        if (test->iResult != kNotRun)
            sum += test->iRunTime;
    iRunTime = sum;
}

// ---- The window

LUnitTestRunnerDlg::LUnitTestRunnerDlg()
{
    // The root has no name and no tree item of its own. Tests without a category path hang
    // directly below it and appear at the top level.
    root.Assign(new LUnitTestRunnerCategory());
    LUnitTestList& registry = LUnitTestList::Singleton();
    for (LUnitTestRef* ref = registry.pHead; ref; ref = LList<LUnitTestRef>::NextOf(ref)) {
        const char* path = ref->pTest->GetCategoryName();
        LUnitTestRunnerCategory* category = root.get();
        if (path && path[0]) {
            // Tests sharing a path share a category: the first one creates it, later ones find it
            // here.
            category = root->GetSubCategory(path);
            if (!category)
                category = root->CreateTestCategory(path);
        }
        category->tests.AddBottom(new LUnitTestRunnerUnitTest(ref->pTest));
    }
}

LUnitTestRunnerDlg::~LUnitTestRunnerDlg() = default;

void LUnitTestRunnerDlg::GetStatePath(char* path)
{
    char folder[LSTR];
    LFile::GetUserDataFolder(folder);
    // Saving and restoring both take their path from here, so they meet at the same file.
    LFile::_MakeFilePath(path, folder, "unittest", ".sdf");
}

void LUnitTestRunnerDlg::InitDialog()
{
    SetCaption("Unit Tests");
    FontCreateFromWindow(headingFont, 1.2f, nullptr, 2, 0, 0, 0);
    AddStatic(kHeading, "Unit Tests:");
    SetControlFont(GetControlHandle(hwndDlg, kHeading), headingFont);
    AddButton(kFilterButton, "Filter Tests");
    if (LCocoaButtonImpl* button = GetCocoaButton(kFilterButton))
        button->setTypePushButton();
    // The filter has to be loaded before TVPopulate, which adds only items that match it.
    filter.LoadUserSettings();
    AddTreeView(kTree, LTreeFlags(0x104));
    TVInit(kTree);
    HandleTVSelChange(kTree, kCmSelectionChanged);
    HandleTVCheck(kTree, kCmCheckChanged);
    TVSetIndent(kTree, Round(charHeightPixels * 1.23f));
    TVPopulate();
    // Needs the filled nameMap to match the saved names, and must come before UpdateSelectAllBox,
    // which counts the restored check marks.
    TVStateRestore();
    AddCheckBoxTriState(kSelectAll, "Select / deselect all");
    UpdateSelectAllBox();
    AddStatic(kSummaryHeading, "Test Summary:");
    SetControlFont(GetControlHandle(hwndDlg, kSummaryHeading), headingFont);
    AddStatic(kSummaryName, "No test selected");
    AddEditReadOnly(kSummaryErrors);
    AddCheckBox(kStartup, "Show this dialog on startup");
    char startup[LSTR] = "";
    // Unlike the filter settings, this one is off when missing or empty.
    SetCheck(kStartup, LUserSettingGetString(kSection, "Startup", "", startup) && startup[0] && startup[0] != '0');
    AddButton(kRunButton, "Run Selected Tests");
    if (LCocoaButtonImpl* button = GetCocoaButton(kRunButton))
        button->setTypePushButton();
    SizeDialogPixels(Round(charWidthPixels * 72), Round(charHeightPixels * 32));
    CenterToParent();
    // Comes after the controls exist and have their fonts and texts, since the layout measures
    // those texts.
    BuildLayout();
    int width = 0, height = 0;
    GetClientSize(width, height);
    layout.Layout(*this, 0, 0, width, height);
}

void LUnitTestRunnerDlg::BuildLayout()
{
    const float cw = charWidthPixels;
    const float ch = charHeightPixels;
    const int line = Round(1.23f * ch);
    const int button = Round(12.5f * cw);
    // Texts measured in this system's font may need more than the sizes made for another.
    auto atLeast = [this](int size, int id) {
        int needed = MeasureControlWidthForTextPixels(id);
        return needed > size ? needed : size;
    };
    LGUILayoutTable& inner = layout.ApplyMargins(*this, Round(2 * cw), Round(0.94f * ch), Round(2 * cw),
                                                 Round(0.94f * ch));
    // One column; the rows of several controls are tables of their own, stretching across.
    LGUILayoutTable* top = new LGUILayoutTable({0, 0, 100, 0, 0, 0, 1, 1});
    // The nested table gets its place in the current row of inner first, and is then filled and
    // ended before inner starts its next row.
    inner.AddCell(top);
    top->StartTable(*this);
    top->AddControl(kHeading, {MeasureControlWidthForTextPixels(kHeading), line, 0, 0, 0, 1, 1, 1});
    top->AddSpacer({0, 0, 100, 0, 0, 0, 1, 1});
    top->AddControl(kFilterButton, {atLeast(button, kFilterButton), line, 0, 0, 0, 1, 1, 1});
    top->EndTable(*this);
    inner.StartRow();
    inner.AddControl(kTree, {0, 0, 100, 100, 0, 0, 1, 1});
    inner.AddVSpaceRowStandard();
    inner.StartRow();
    inner.AddControl(kSelectAll, {atLeast(0, kSelectAll), line, 100, 0, 0, 0, 1, 1});
    inner.AddVSpaceRowStandard();
    // The width of the heading serves for the name row too: the name's text changes with the
    // selection, so measuring it now would tell nothing about later names.
    int summaryWidth = MeasureControlWidthForTextPixels(kSummaryHeading);
    inner.StartRow();
    inner.AddControl(kSummaryHeading, {summaryWidth, line, 100, 0, 0, 0, 1, 1});
    inner.AddVSpaceRowStandard();
    inner.StartRow();
    inner.AddControl(kSummaryName, {summaryWidth, line, 100, 0, 0, 0, 1, 1});
    inner.AddVSpaceRowStandard();
    inner.StartRow();
    inner.AddControl(kSummaryErrors, {0, 0, 100, 100, 0, 0, 1, 1});
    inner.AddVSpaceRowStandard();
    inner.StartRow();
    LGUILayoutTable* bottom = new LGUILayoutTable({0, 0, 100, 0, 0, 0, 1, 1});
    inner.AddCell(bottom);
    bottom->StartTable(*this);
    bottom->AddControl(kStartup, {atLeast(button, kStartup), line, 0, 0, 0, 1, 1, 1});
    bottom->AddHSpaceStandard();
    bottom->AddSpacer({0, 0, 100, 0, 0, 0, 1, 1});
    bottom->AddControl(kRunButton, {atLeast(button, kRunButton), line, 0, 0, 0, 1, 1, 1});
    bottom->EndTable(*this);
    inner.EndTable(*this);
}

void LUnitTestRunnerDlg::EvWindowReady()
{
    LDialog::EvWindowReady();
    char selected[LSTR] = "";
    LUserSettingGetString(kSection, "Selected", "", selected);
    if (selected[0]) {
        // A test that has since been filtered out or removed is not in nameMap; then nothing is
        // selected and the stored name stays as it is.
        if (auto* node = nameMap.Find(selected)) {
            TVSelectItem(kTree, node->value);
            TVEnsureVisible(kTree, node->value);
        }
    }
    // Set last, so that selection changes handled before this point do not overwrite the stored
    // name.
    bWindowReady = true;
}

void LUnitTestRunnerDlg::Command(int command, int detail)
{
    switch (command) {
    case kFilterButton:
        CmFilter();
        break;
    case kRunButton:
        CmRunSelectedTests();
        break;
    case kSelectAll:
        CmSelectAll();
        break;
    case kStartup:
        SettingSet("Startup", GetCheck(kStartup));
        break;
    case kCmSelectionChanged:
        UpdateSummary();
        if (bWindowReady) {
            LTreeItem item = TVGetSel(kTree);
            // nameMap leads from name to item, so the way back from the selected item is a search
            // through its nodes.
            for (auto* node = nameMap.nodes.pHead; item && node; node = LList<decltype(nameMap)::Node>::NextOf(node))
                if (node->value == item) {
                    // An empty name is not stored, because EvWindowReady reads an empty setting as
                    // no selection.
                    if (node->key.c_str()[0])
                        LUserSettingSetString(kSection, "Selected", node->key.c_str());
                    break;
                }
        }
        break;
    case kCmCheckChanged: {
        LPoint mouse;
        LMouseGetPosition(mouse);
        // The item comes from the mouse position, not from the command's detail; CmCheckChanged
        // ignores a null item.
        CmCheckChanged(TVHitTest(kTree, mouse));
        break;
    }
    default:
        LDialog::Command(command, detail);
        break;
    }
}

// ---- The tree

void LUnitTestRunnerDlg::TVPopulate()
{
    // The null parent makes the children of the root top-level items.
    TVPopulateCategory(*root.get(), nullptr);
}

void LUnitTestRunnerDlg::TVPopulateCategory(LUnitTestRunnerCategory& category, LTreeItem parent)
{
    for (LUnitTestRunnerCategory* sub = category.subcategories.pHead; sub;
         sub = LList<LUnitTestRunnerCategory>::NextOf(sub)) {
        // Skipping a category also drops everything below it. No matching test is lost by this,
        // since a category matches whenever something below it does.
        if (!sub->MatchesFilter(filter))
            continue;
        // The pointer is turned into its LUnitTestRunnerItem base before it becomes a number,
        // because readers cast the number back to that base. Passing through an integer makes no
        // base adjustment, so both sides must name the same type.
        LTreeItem item = TVAddItemSorted(kTree, sub->szName, -1, (uintptr_t)(LUnitTestRunnerItem*)sub, parent);
        // The key is the bare name without its path, the same form that the state file and the
        // "Selected" setting hold.
        nameMap.SetValue(sub->szName, item);
        TVPopulateCategory(*sub, item);
    }
    for (LUnitTestRunnerUnitTest* test = category.tests.pHead; test;
         test = LList<LUnitTestRunnerUnitTest>::NextOf(test)) {
        if (!test->MatchesFilter(filter))
            continue;
        LTreeItem item = TVAddItemSorted(kTree, test->szName, -1, (uintptr_t)(LUnitTestRunnerItem*)test, parent);
        nameMap.SetValue(test->szName, item);
    }
}

// Sets everything below the item but not the item itself, so callers set that one on their own.
void LUnitTestRunnerDlg::TVSetChildrenCheck(LTreeItem item, bool check)
{
    for (LTreeItem child = TVGetFirstChild(kTree, item); child; child = TVGetNextChild(kTree, child)) {
        TVSetCheck(kTree, child, check);
        TVSetChildrenCheck(child, check);
    }
}

// Adds to the counters without resetting them, so the caller must start them at zero.
// Subcategories are counted along with tests.
void LUnitTestRunnerDlg::TVCountChecks(LTreeItem item, int& checked, int& unchecked)
{
    for (LTreeItem child = TVGetFirstChild(kTree, item); child; child = TVGetNextChild(kTree, child)) {
        (TVGetCheck(kTree, child) ? checked : unchecked)++;
        TVCountChecks(child, checked, unchecked);
    }
}

// Climbs from the given category to the top level, marking each one only if everything below it is
// checked: with two of three tests checked, unchecked is 1 and the mark is cleared. Going upwards
// matters, as a parent's count includes the marks of its subcategories. Null or an item without
// children ends the climb.
void LUnitTestRunnerDlg::TVUpdateCategoryCheckState(LTreeItem item)
{
    while (item && TVHasChildren(kTree, item)) {
        int checked = 0, unchecked = 0;
        TVCountChecks(item, checked, unchecked);
        TVSetCheck(kTree, item, unchecked == 0);
        item = TVGetParent(kTree, item);
    }
}

// Counts below the item at any depth, categories included; null stands for the whole tree.
int LUnitTestRunnerDlg::CountChecked(LTreeItem item)
{
    int n = 0;
    for (LTreeItem child = TVGetFirstChild(kTree, item); child; child = TVGetNextChild(kTree, child))
        n += (TVGetCheck(kTree, child) ? 1 : 0) + CountChecked(child);
    return n;
}

void LUnitTestRunnerDlg::UpdateSelectAllBox()
{
    int checked = CountChecked(nullptr);
    int total = TVGetCount(kTree);
    // 0 is none, 1 some and 2 all. One category with two of its three tests checked gives 2 of 4
    // items, hence 1. The test for zero comes first, so an empty tree shows as none rather than
    // all.
    SetCheckTriState(kSelectAll, checked == 0 ? 0 : checked == total ? 2 : 1);
}

void LUnitTestRunnerDlg::CmCheckChanged(LTreeItem item)
{
    if (!item)
        return;
    // First the new mark is carried down, then the parents are worked out from it. In the other
    // order they would count the old marks of the items below.
    TVSetChildrenCheck(item, TVGetCheck(kTree, item));
    TVUpdateCategoryCheckState(TVGetParent(kTree, item));
    UpdateSelectAllBox();
}

void LUnitTestRunnerDlg::CmSelectAll()
{
    // Read before the loop changes any mark. Only a tree with no marks gets fully checked: with
    // one of ten items checked, the first click clears that one and the next checks all ten.
    bool none = CountChecked(nullptr) == 0;
    for (LTreeItem item = TVGetFirstChild(kTree, nullptr); item; item = TVGetNextChild(kTree, item)) {
        TVSetCheck(kTree, item, none);
        TVSetChildrenCheck(item, none);
    }
    UpdateSelectAllBox();
}

// ---- Summary and item texts

void LUnitTestRunnerDlg::FormatErrorText(LStringLongTemplate<char>& out, const char* text)
{
    // Splits before the first "failed at": "x == 1 failed at a.cpp" becomes one line with "x == 1
    // " and one with "failed at a.cpp", followed by an empty line. The text must not be null.
    const char* at = strstr(text, "failed at");
    std::string first = at ? std::string(text, (size_t)(at - text)) : std::string(text);
    std::string second = at ? std::string(at) : std::string();
    // An unexpected form is only logged; whatever text there is still reaches the summary.
    if (first.empty() || second.empty())
        LDebug::Log("Unexpected error string formatting", true);
    out.Append(first.c_str());
    out.Append("\r\n");
    out.Append(second.c_str());
    out.Append("\r\n\r\n");
}

void LUnitTestRunnerDlg::UpdateSummary()
{
    LTreeItem item = TVGetSel(kTree);
    // Having children is what tells a category from a test here. TVPopulateCategory adds a
    // category only if something below it matches, so a category's item has at least one child,
    // and the cast to a test further down rests on that.
    if (!item || TVHasChildren(kTree, item)) {
        SetStaticText(kSummaryName, "No test selected");
        EditTextClear(kSummaryErrors);
        return;
    }
    auto* test = static_cast<LUnitTestRunnerUnitTest*>((LUnitTestRunnerItem*)TVGetUserData(kTree, item));
    if (!test) {
        SetStaticText(kSummaryName, "No test selected");
        EditTextClear(kSummaryErrors);
        return;
    }
    SetStaticText(kSummaryName, test->szName);
    LStringLongTemplate<char> text;
    for (size_t i = 0; i < test->errors.count; i++)
        FormatErrorText(text, test->errors.list[i]);
    SetEditText(kSummaryErrors, text);
}

void LUnitTestRunnerDlg::TVUpdateItemTexts(LTreeItem parent)
{
    for (LTreeItem item = TVGetFirstChild(kTree, parent); item; item = TVGetNextChild(kTree, item)) {
        bool hasChildren = TVHasChildren(kTree, item);
        auto* data = (LUnitTestRunnerItem*)TVGetUserData(kTree, item);
        // Comes before the check of the item's own result: a category counts as not run while one
        // of its tests is, yet its other tests may have times to show.
        if (hasChildren)
            TVUpdateItemTexts(item);
        if (!data || data->iResult == LUnitTestRunnerItem::kNotRun)
            continue;
        char time[64];
        snprintf(time, sizeof(time), "%d ms", data->iRunTime);
        int top = 0, left = 0, bottom = 0, right = 0;
        // The left edge grows with an item's depth; taking it off below lets the times line up in
        // one column across levels.
        TVGetTreeItemRect(kTree, item, top, left, bottom, right, false);
        // The tree draws in the window's label font.
        int blank = MeasureStaticTextWidthPixels(" ");
        // Guards the division below against a width of zero.
        if (blank < 1)
            blank = 1;
        int room = Round(charWidthPixels * 60) - MeasureStaticTextWidthPixels(time) -
                   MeasureStaticTextWidthPixels(data->szName) - left;
        // With a character width of 7 the column ends at 420 pixels. A time 40 wide, a name 150
        // wide and a left edge of 30 leave 200, which at 4 pixels a blank makes 50 blanks.
        int blanks = room / blank;
        // A name too long for the column still gets one blank before its time.
        if (blanks < 1)
            blanks = 1;
        // The whole text cut to 259 characters.
        std::string text = std::string(data->szName) + std::string((size_t)blanks, ' ') + time;
        if (text.size() > 259)
            text.resize(259);
        // The text is built from szName, not from what the item shows, so another run replaces the
        // time instead of adding a second one.
        TVSetText(kTree, item, text.c_str());
    }
}

// ---- Running

void LUnitTestRunnerDlg::CmRunSelectedTests()
{
    LProcessQueue<LUnitTestRunnerUnitTestProcess> queue;
    // nameMap holds only items that passed the filter, so a hidden test is not run.
    for (auto* node = nameMap.nodes.pHead; node; node = LList<decltype(nameMap)::Node>::NextOf(node)) {
        LTreeItem item = node->value;
        // Categories are passed over, as their tests have nodes of their own and are judged by
        // their own marks.
        if (TVHasChildren(kTree, item) || !TVGetCheck(kTree, item))
            continue;
        auto* data = (LUnitTestRunnerItem*)TVGetUserData(kTree, item);
        if (!data)
            continue;
        queue.AddBottom(new LUnitTestRunnerUnitTestProcess(static_cast<LUnitTestRunnerUnitTest*>(data)));
    }
    uint64_t errors = 0;
    ProcessQueueRunAsDialog(hwndDlg, "Running Tests", queue, true, errors);
    // The window may have gone while the tests ran; the tree must not be touched then.
    if (!IsWindowValid())
        return;
    // Both updates must precede TVUpdateItemTexts, which reads the result and time of categories
    // as well as of tests.
    root->UpdateResults();
    root->UpdateRuntime();
    TVSuspendRedraw(kTree);
    TVUpdateItemTexts(nullptr);
    TVResumeRedraw(kTree);
    UpdateSummary();
    TVStateSave();
}

// ---- The filter window

void LUnitTestRunnerDlg::CmFilter()
{
    // The dialog works on a copy, so leaving it without applying keeps the present filter and
    // settings.
    LUnitTestRunnerFilter copy = filter;
    LUnitTestRunnerFilterDlg dialog(copy);
    if (!dialog.OpenBlankNonResizable(hwndDlg, 200, 200))
        return;
    filter = copy;
    filter.SaveUserSettings();
    // The map must be emptied along with the tree, or it would keep items that no longer exist.
    // TVPopulate then fills both again.
    nameMap.nodes.Clear();
    TVClear(kTree);
    TVPopulate();
    UpdateSelectAllBox();
}

void LUnitTestRunnerFilterDlg::InitDialog()
{
    SetCaption("Unit Test Filters");
    // One table drives both the creation of the boxes and their layout, so the two loops keep the
    // same order and the same place for the line.
    struct Box {
        int id;
        const char* text;
        bool on;
    } const boxes[] = {
        {kFast, "Fast (2 seconds per test)", pFilter->bFast},
        {kMedium, "Medium  (30 seconds per test)", pFilter->bMedium},
        {kSlow, "Slow (No time limit per test)", pFilter->bSlow},
        {kPassing, "Passing Tests", pFilter->bPassing},
        {kFailing, "Failed Tests", pFilter->bFailing},
        {kNotRun, "Not-Run Tests", pFilter->bNotRun},
    };
    for (const Box& box : boxes) {
        AddCheckBox(box.id, box.text);
        SetCheck(box.id, box.on);
        // The line parts the three speed boxes from the three result boxes.
        if (box.id == kSlow)
            AddHLine(kLine);
    }
    AddOkCancel("Apply Filters");
    const float cw = charWidthPixels;
    const float ch = charHeightPixels;
    SizeDialogPixels(Round(cw * 40), Round(ch * 16));
    CenterToParent();
    LGUILayoutTable& inner =
        layout.ApplyMargins(*this, Round(2 * cw), Round(0.94f * ch), Round(2 * cw), Round(0.94f * ch));
    for (const Box& box : boxes) {
        inner.StartRow();
        inner.AddControl(box.id, {MeasureControlWidthForTextPixels(box.id), Round(1.23f * ch), 100, 0, 1, 1, 1, 1});
        inner.AddVSpaceRowStandard();
        if (box.id == kSlow) {
            inner.StartRow();
            inner.AddControl(kLine, {0, 1, 100, 0, 1, 1, 1, 1});
            inner.AddVSpaceRowStandard();
        }
    }
    inner.StartRow();
    inner.AddSpacer({0, 0, 100, 100, 0, 0, 1, 1});
    inner.EndTable(*this);
    layout.AddOkCancelHelp(true, true, false);
    int width = 0, height = 0;
    GetClientSize(width, height);
    layout.Layout(*this, 0, 0, width, height);
}

// A click goes straight into the filter behind pFilter. Whether it takes effect is decided in
// CmFilter, once the dialog has closed.
void LUnitTestRunnerFilterDlg::Command(int command, int detail)
{
    switch (command) {
    case kFast: pFilter->bFast = GetCheck(kFast); break;
    case kMedium: pFilter->bMedium = GetCheck(kMedium); break;
    case kSlow: pFilter->bSlow = GetCheck(kSlow); break;
    case kPassing: pFilter->bPassing = GetCheck(kPassing); break;
    case kFailing: pFilter->bFailing = GetCheck(kFailing); break;
    case kNotRun: pFilter->bNotRun = GetCheck(kNotRun); break;
    default: LDialog::Command(command, detail); break;
    }
}

// ---- The tree state file

void LUnitTestRunnerDlg::TVStateSave()
{
    char path[LSTR];
    GetStatePath(path);
    LOutputStreamFile stream;
    if (!stream.Open(path)) {
        LDebug::Log("Failed to open file for writing", false);
        return;
    }
    LSDFWriter<LOutputStreamFile> writer;
    if (!writer.Open(stream, kStateFormatId, 0)) {
        LDebug::Log("Couldn't open sdfWriter", true);
        return;
    }
    for (auto* node = nameMap.nodes.pHead; node; node = LList<decltype(nameMap)::Node>::NextOf(node)) {
        LTreeItem item = node->value;
        // Each shown item becomes one container with its name and check mark; categories add
        // whether they are expanded. Items hidden by the filter are not in nameMap and are not
        // written.
        writer.StartContainer(kChunkEntry, nullptr, -1);
        writer.WriteString(kChunkName, node->key.c_str());
        writer.WriteBool(kChunkCheck, TVGetCheck(kTree, item));
        if (TVHasChildren(kTree, item)) {
            // Expanded is what the user sees: the first child lies in the visible part.
            int top = 0, left = 0, bottom = 0, right = 0;
            bool expanded = TVGetTreeItemRect(kTree, TVGetFirstChild(kTree, item), top, left, bottom, right, false);
            writer.WriteBool(kChunkExpanded, expanded);
        }
        writer.EndContainer(kChunkEntry);
    }
    if (!writer.Close())
        LDebug::Log("Couldn't close sdfWriter", true);
}

void LUnitTestRunnerDlg::TVStateRestore()
{
    char path[LSTR];
    GetStatePath(path);
    LInputStreamFile stream;
    // Without a readable state file the tree simply stays as TVPopulate left it.
    if (!stream.Open(path)) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Failed to open %s", path);
        return;
    }
    LSDFReader<LInputStreamFile> reader;
    if (!reader.Open(stream, kStateFormatId)) {
        LDebug::Log("Couldn't open sdfReader", true);
        return;
    }
    struct Entry {
        LTreeItem item;
        bool check;
        bool expanded;
    };
    std::vector<Entry> entries;
    for (LSDFReaderChunkIterator<LInputStreamFile> it(reader); it; it.Next()) {
        if (it->GetID() != kChunkEntry) {
            // Chunks with other ids are passed over, here and inside an entry, so they do not stop
            // the reading.
            it->Skip();
            continue;
        }
        char name[LSDF_STRINGBUFFER] = "";
        bool check = false;
        // These defaults stand for chunks an entry lacks: unchecked and expanded. Tests are saved
        // without an expanded chunk.
        bool expanded = true;
        bool hasName = false;
        for (LSDFReaderChunkIterator<LInputStreamFile> inner(reader, it.GetChunk()); inner; inner.Next()) {
            switch (inner->GetID()) {
            case kChunkName: hasName = inner->ReadString(name); break;
            case kChunkCheck:
                if (!inner->ReadBool(check))
                    check = false;
                break;
            case kChunkExpanded:
                if (!inner->ReadBool(expanded))
                    expanded = true;
                break;
            default: inner->Skip(); break;
            }
        }
        if (!hasName)
            continue;
        // Saved names that the tree does not show now, being filtered out or gone, are dropped.
        if (auto* node = nameMap.Find(name))
            entries.push_back(Entry{node->value, check, expanded});
    }
    // A check box inside a collapsed category cannot be set, and the entries of a category's
    // tests come before the category's own: every category is opened while the marks are set,
    // and closed again afterwards as it was saved.
    for (auto* node = nameMap.nodes.pHead; node; node = LList<decltype(nameMap)::Node>::NextOf(node))
        if (TVHasChildren(kTree, node->value))
            TVExpand(kTree, node->value);
    for (const Entry& entry : entries)
        TVSetCheck(kTree, entry.item, entry.check);
    // Category marks are worked out again from the tests rather than trusted from the file: a
    // category saved as checked with two tests loses its mark if a third, unchecked one has joined
    // it.
    for (const Entry& entry : entries)
        if (TVHasChildren(kTree, entry.item))
            TVUpdateCategoryCheckState(entry.item);
    // Collapsing waits until the last mark is set, both the saved ones and those worked out for
    // categories.
    for (const Entry& entry : entries)
        if (TVHasChildren(kTree, entry.item) && !entry.expanded)
            TVCollapse(kTree, entry.item);
    if (!reader.Close())
        LDebug::Log("Couldn't close sdfReader", true);
}

// ---- Opening

void LUnitTestsSelectAndRun(appkit::View* parent)
{
    LDebug::Log("", false);
    // The dialog is a local object, so the test results end with this call; the settings and the
    // state file are what carries over to the next opening.
    LUnitTestRunnerDlg dialog;
    dialog.OpenBlankNonResizable(parent, 200, 200);
}
