/*
 * Puts an editable combo box on a window and lets the window drive it by control id. The box owns
 * a manager that holds the list; the CB calls find the box by its id and pass the work to it or
 * its manager. Typing, a pick in the list or the end of editing travels the other way, from the
 * box to the window as a command. CBAutoFill and CBAutoGet keep a short history of confirmed texts
 * in the user settings, newest first.
 */
#include "kitbase/mac/lcocoacomboboximpl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/mac/lcfstring.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/unix/lunixapp.h"
#include "platform/appkit/geometry.h"

namespace {

// The width of the drop-down button at the box's right, in points.
constexpr double kPopUpButtonWidth = 20;
// The history: "Item 0" is the text last confirmed, "Item 1" to "Item 9" the entries.
constexpr int kHistoryEntries = 9;

} // namespace

// ---- a pick in the list

void LCocoaComboBoxImplCell::tableViewSelectionDidChange(appkit::View* controlView, int row)
{
    auto* box = dynamic_cast<LCocoaComboBoxImpl*>(controlView);
    if (row < 0 || !box)
        return;
    LCocoaComboBoxManager* mgr = box->manager();
    LASSERTTEXT(mgr != nullptr, "mgr != nil");
    if (!mgr)
        return;
    char text[LSTR];
    // The row comes from the list as shown, separators counted, so the text is fetched with
    // skipSeparators off. The text goes into the field before SelectionDidChange, so that a window
    // reading it on the command finds the new one.
    mgr->getItemText(text, row, false);
    mgr->setCurrentText(text);
    box->SelectItemAtIndex(row);
    box->SelectionDidChange();
}

// ---- the box

LCocoaComboBoxImpl::LCocoaComboBoxImpl(const appkit::Rect& rect, LWindow* window) : appkit::ComboBox(rect), pWindow(window)
{
    LTRACEPF("%s", "");
    SetEditable(true);
    SetCompletes(true);
}

LCocoaComboBoxImpl::~LCocoaComboBoxImpl()
{
    // The manager's destructor still talks to the box to unhook itself as data source, so it is
    // destroyed here, while the combo box is whole.
    _manager.reset();
}

void LCocoaComboBoxImpl::setManager(std::unique_ptr<LCocoaComboBoxManager> manager)
{
    // Takes ownership. An earlier manager dies in the move; it unhooks itself only if it is still
    // the data source, so a new manager that has already hooked itself in stays put.
    _manager = std::move(manager);
    SetDataSource(_manager.get());
    ReloadData();
}

void LCocoaComboBoxImpl::setPrompt(const char* text)
{
    _prompt = LMacNSStringFromString(text);
    SetPlaceholder(_prompt);
}

void LCocoaComboBoxImpl::textDidChange()
{
    LViewSendCommandWithKey(this, keyCmdTextChanged, pWindow);
}

void LCocoaComboBoxImpl::textDidEndEditing()
{
    LViewSendCommandWithKey(this, keyCmdTextFocusLost, pWindow);
    if (_manager)
        _manager->handleEndEditing();
}

bool LCocoaComboBoxImpl::IsPartialStringValid(const std::string& proposed, std::string& error)
{
    (void)error;
    if (!_isNumeric)
        return true;
    // Digits alone pass, so "12a", "-1" and "1.5" are refused. An empty text has nothing to refuse
    // and passes, which lets the field be cleared.
    for (char c : proposed)
        if (c < '0' || c > '9')
            return false;
    return true;
}

void LCocoaComboBoxImpl::MouseDown(const appkit::Event& event)
{
    // The event's location is in window coordinates and has to be converted before it can be
    // compared with the bounds. In a box 200 points wide the button begins beyond x = 180.
    appkit::Rect at = ConvertRectFromBase(appkit::MakeRect(event.locationInWindow.x, event.locationInWindow.y, 0, 0));
    if (at.origin.x > Bounds().size.width - kPopUpButtonWidth) {
        LTRACEPF("Combo box popup pressed");
        LViewLoseEditControlFocus(this);
    }
}

void LCocoaComboBoxImpl::RightMouseDown(const appkit::Event& event)
{
    (void)event;
    LViewLoseEditControlFocus(this);
}

void LCocoaComboBoxImpl::WillPopUp()
{
    if (_manager)
        _manager->comboBoxWillPopUp();
}

void LCocoaComboBoxImpl::SelectionDidChange()
{
    if (_manager)
        _manager->comboBoxSelectionDidChange();
}

void LCocoaComboBoxImpl::ListSelectionDidChange(int row)
{
    LCocoaComboBoxImplCell::tableViewSelectionDidChange(this, row);
}

std::string LComboBoxHistoryTraceText(const char* text)
{
    return LUnixAppURLTraceText(text);
}

// ---- the window's operations

namespace {

// Null when the id names no control or one of another type; the callers take this as their check.
LCocoaComboBoxImpl* ComboOf(const LMacWindow& window, int cid)
{
    return dynamic_cast<LCocoaComboBoxImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
}

LCocoaComboBoxManager* ManagerOf(const LMacWindow& window, int cid)
{
    LCocoaComboBoxImpl* box = ComboOf(window, cid);
    return box ? box->manager() : nullptr;
}

// Trims spaces only, not tabs, in place. The end is cut first, so a text of spaces alone is
// already empty when the start is measured. "  ab " loses its last byte, then start is 2 and three
// bytes move, the terminator among them; the two areas overlap, hence memmove.
void TrimBlanks(char* text)
{
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = 0;
    size_t start = strspn(text, " ");
    if (start)
        memmove(text, text + start, length - start + 1);
}

} // namespace

LWindowHandle LMacWindow::AddComboBox(int cid, int x, int y, int width)
{
    LTRACEPF("%s", "");
    appkit::Rect rect{};
    if (hwndDlg)
        rect = appkit::BackingAlignedRect(appkit::MakeRect(x, y, width, 24), GetBackingScaleFactor(hwndDlg),
                                          appkit::kAlignAllEdgesNearest);
    auto* box = new LCocoaComboBoxImpl(rect, static_cast<LWindow*>(this));
    box->setID(cid);
    if (hwndDlg)
        hwndDlg->AddSubview(box);
    box->setManager(std::make_unique<LCocoaComboBoxManager>(box, static_cast<LWindow*>(this)));
    // Drops the reference held since new; the dialog it was added to keeps the box from here on.
    // Without a dialog nothing else holds it, so null is returned in place of the pointer.
    box->Release();
    return hwndDlg ? box : nullptr;
}

int LMacWindow::CBAddString(int cid, const char* text)
{
    LTRACEPF("%s", "");
    LCocoaComboBoxManager* manager = ManagerOf(*this, cid);
    return manager ? manager->addItem(text) : -1;
}

void LMacWindow::CBAddSeparator(int cid)
{
    LTRACEPF("%s", "");
    if (LCocoaComboBoxManager* manager = ManagerOf(*this, cid))
        manager->addSeparator();
}

void LMacWindow::CBPromptSet(int cid, const char* text)
{
    LTRACEPF("%s", "");
    if (LCocoaComboBoxImpl* box = ComboOf(*this, cid))
        box->setPrompt(text);
}

int LMacWindow::CBGetCount(int cid) const
{
    LTRACEPF("%s", "");
    LCocoaComboBoxManager* manager = ManagerOf(*this, cid);
    return manager ? manager->getItemCount() : 0;
}

// The buffer must not be null and must have room for LSTR bytes. It is emptied first, so a missing
// box gives an empty string.
char* LMacWindow::CBGetItemText(int cid, int index, char* text) const
{
    LTRACEPF("%s", "");
    text[0] = 0;
    if (LCocoaComboBoxManager* manager = ManagerOf(*this, cid))
        manager->getItemText(text, index, true);
    return text;
}

char* LMacWindow::CBGetText(int cid, char* text) const
{
    LTRACEPF("%s", "");
    text[0] = 0;
    if (LCocoaComboBoxManager* manager = ManagerOf(*this, cid))
        manager->getCurrentText(text);
    return text;
}

char* LMacWindow::CBGetTextAndTrim(int cid, char* text) const
{
    LTRACEPF("%s", "");
    CBGetText(cid, text);
    TrimBlanks(text);
    return text;
}

void LMacWindow::CBSetText(int cid, const char* text)
{
    LTRACEPF("%s", "");
    LCocoaComboBoxManager* manager = ManagerOf(*this, cid);
    if (!manager || !text)
        return;
    char current[LSTR];
    if (strcmp(CBGetText(cid, current), text) == 0)
        return;
    manager->setCurrentText(text);
    int index = CBFindString(cid, text);
    if (index >= 0)
        CBSetCurSel(cid, index);
}

// The result skips separators, as CBSetCurSel expects: with the rows "a", separator, "b", the text
// "b" gives 1. The comparison is exact and the first match wins.
int LMacWindow::CBFindString(int cid, const char* text) const
{
    LTRACEPF("%s", "");
    LCocoaComboBoxManager* manager = ManagerOf(*this, cid);
    if (!manager || !text)
        return -1;
    int count = manager->getItemCount();
    for (int index = 0; index < count; index++) {
        char item[LSTR];
        manager->getItemText(item, index, true);
        if (strcmp(item, text) == 0)
            return index;
    }
    return -1;
}

void LMacWindow::CBSetCurSel(int cid, int index)
{
    LTRACEPF("%s", "");
    if (LCocoaComboBoxManager* manager = ManagerOf(*this, cid))
        manager->selectItemAtIndex(index);
}

void LMacWindow::CBSetCurSel(int cid, const char* text)
{
    LTRACEPF("%s", "");
    if (LCocoaComboBoxManager* manager = ManagerOf(*this, cid))
        manager->selectItemWithText(text);
}

void LMacWindow::CBClear(int cid)
{
    LTRACEPF("%s", "");
    if (LCocoaComboBoxManager* manager = ManagerOf(*this, cid))
        manager->deleteAllItems();
}

int LMacWindow::CBGetCurSel(int cid) const
{
    LTRACEPF("%s", "");
    LCocoaComboBoxManager* manager = ManagerOf(*this, cid);
    return manager ? manager->getSelecteditem() : -1;
}

void LMacWindow::CBAutoFill(int cid, const char* section)
{
    LTRACEPF("%s", "");
    if (!ComboOf(*this, cid))
        return;
    CBClear(cid);
    char value[LSTR];
    _LUserSettingGetString(section, "Count", "", value);
    if (value[0]) {
        // A text that does not start with a number reads as 0. A stored 12 is cut to 9, a stored
        // -1 to 0.
        long count = strtol(value, nullptr, 10);
        // A stored count beyond what the history ever holds is not read as one.
        if (count < 0 || count > kHistoryEntries) {
            LDEBUGPF("History count %ld out of range in %s", count, section);
            count = count < 0 ? 0 : kHistoryEntries;
        }
        for (long k = 1; k <= count; k++) {
            char key[32];
            snprintf(key, sizeof key, "Item %ld", k);
            char item[LSTR];
            _LUserSettingGetString(section, key, "", item);
            // Addresses may carry credentials or tokens: the trace never shows them.
            LTRACEPF("%s: %s", key, LComboBoxHistoryTraceText(item).c_str());
            CBAddString(cid, item);
        }
    }
    // Item 0 is not one of the counted entries; it only tells which of them to select, and selects
    // nothing if it is not among them.
    char confirmed[LSTR];
    _LUserSettingGetString(section, "Item 0", "", confirmed);
    CBSetCurSel(cid, confirmed);
    LTRACEPF("returning");
}

void LMacWindow::CBAutoGet(int cid, const char* section)
{
    LTRACEPF("%s", "");
    if (!ComboOf(*this, cid))
        return;
    char text[LSTR];
    CBGetText(cid, text);
    if (!text[0])
        return;
    LUserSettingSetString(section, "Item 0", text);
    char value[LSTR];
    _LUserSettingGetString(section, "Count", "", value);
    long count = value[0] ? strtol(value, nullptr, 10) : 0;
    std::string carry = text;
    // Each round writes the carried text into slot k and carries the old one on. With a, b stored,
    // confirming c writes c, a, b and raises Count to 3. Confirming b writes b, a and stops at k =
    // 2, where the old text is b itself, so Count stays 2.
    for (int k = 1;; k++) {
        char key[32];
        snprintf(key, sizeof key, "Item %d", k);
        char old[LSTR];
        _LUserSettingGetString(section, key, "", old);
        LUserSettingSetString(section, key, carry.c_str());
        if (carry == old)
            break;
        // The text was further down: it has moved to the top.
        if (strcmp(text, old) == 0)
            break;
        if (k - 1 >= count) {
            char grown[32];
            snprintf(grown, sizeof grown, "%ld", count + 1);
            LUserSettingSetString(section, "Count", grown);
            break;
        }
        // The oldest entry falls out.
        if (k == kHistoryEntries)
            break;
        carry = old;
    }
    LTRACEPF("Returning");
}

void LMacWindow::HandleCBSelChange(int cid, int command)
{
    LTRACEPF("%s", "");
    if (LCocoaComboBoxManager* manager = ManagerOf(*this, cid))
        manager->setSelectionChangeCommand(command);
}

void LMacWindow::HandleCBSelOK(int cid, int command)
{
    LTRACEPF("%s", "");
    if (LCocoaComboBoxManager* manager = ManagerOf(*this, cid))
        manager->setSelectionChangeCommand(command);
}
