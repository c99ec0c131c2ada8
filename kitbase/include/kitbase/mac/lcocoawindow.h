#pragma once
// The window classes: every window and dialog is an LWindow that owns one platform window, its
// delegate and its content view, creates and drives its controls, receives commands and events
// through virtual operations, and is torn down in a fixed order. Main thread only.
//
// Life: construct; CreateCocoaWindow; a run (InitCommon); commands and events; Close with a
// result; DestroyCommon (by Close, by the end of the modal run or by the owner); destroy.

#include <cstdint>
#include <cstddef>
#include <string>

#include "kitbase/gen/ldatetime.h"
#include "kitbase/gen/lgeometry.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringlist.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/ltypes.h"
#include "platform/appkit/geometry.h"

namespace appkit {
class Font;
class TreeNode;
class View;
class Window;
struct Screen;
} // namespace appkit

class LWindow;
class LMacWindowManager;
class LScrollView;
class LCocoaButtonImpl;
class LGuiFont;
class LGuiIcon;
class LSoundPlayDevice;
class LCocoaTooltipImpl;
class LPopupMenu;
class LResizable;
class LCocoaTextStaticImpl;
class LGuiColor;
class LGuiBrush;
class LCocoaListViewImpl;
class LCocoaListViewManager;
class LCocoaTreeViewManager;
class LGuiImageListItem;
template <class T>
class LList;
struct LPoint;
struct LTreeFlags;
// A tree control's item: its tree node; null is no item (and, as a parent, the top level).
typedef appkit::TreeNode* LTreeItem;
struct LKeyToCommandMap;
struct LListFlags;
struct LVColDynamicGlobal;
struct LPaintControlFlags;
struct LInputFlags;
struct LStaticFlags;
struct LEditFlags;
struct LTrackBarFlags;
struct LDateTimeFlags;

// The window's filter of an input's text: true lets the whole proposed text stand.
typedef bool HandleEditControlFunction(LWindow& window, const char* text);

// A window's handle: its content view.
typedef appkit::View* LWindowHandle;

// Keys of the objects tied to a window's content view: the window object, a dialog's parent
// window object, and a dialog's parent window handle (kept by the view).
extern const char kAssociatedLWindowKey[];
extern const char kAssociatedParentLWindowKey[];
extern const char kAssociatedParentWindowHandleKey[];

// Standard command ids, also the control ids of the standard buttons.
constexpr int IDOK = 0x6F6B2020;       // 'ok  '
constexpr int IDCANCEL = 0x6E6F7421;   // 'not!': also a close by the close button or Escape
constexpr int IDHELP = 0x61686C70;     // 'ahlp'
constexpr int IDWINDOWREADY = 0x77726479; // 'wrdy': posted to itself by every window at start
constexpr int IDTOOLBARTOGGLE = 9500;

// How InitCommon places a window that its InitDialog did not place.
typedef int LCocoaDialogCenterMode;
constexpr LCocoaDialogCenterMode LCocoaDialogCenterNone = 0;
constexpr LCocoaDialogCenterMode LCocoaDialogCenterToParent = 1;
constexpr LCocoaDialogCenterMode LCocoaDialogCenterOnScreen = 2;

class LCocoaWindow {
public:
    // The content view; null until the platform window exists and again after destruction.
    LWindowHandle hwndDlg = nullptr;
    // Set by Close(int), cleared by DestroyCommon.
    bool bClosing = false;

    virtual void InitDialog() {}
    virtual void EvWindowReady();
    virtual void DestroyDialog() {}
    virtual bool CmOk() { return true; }
    virtual bool CmCancel() { return true; }
    virtual void EnableControls() {}
    virtual void Close(int result);
    virtual void Close();
    virtual void OnWindowHandleSet() {}

    // The view is set, it lies in a view tree, and the window is not closing.
    bool IsWindowValid() const;
    // Runs the events until the window is no longer valid (1) or the time-out passed (2).
    lprresult_t ProcessWait(utimems_t timeoutMs);
    // The same wait (the time-out must be above 0); then whether the window is still valid.
    bool Wait(utimems_t timeoutMs);
    // The window object tied to a view; null for a null view.
    static LWindow* GetThisProperty(LWindowHandle view);

    // Queue a command (detail 0) to this window, or to its parent; run one on the parent now.
    void PostCommand(int command);
    void PostParentCommand(int command);
    void SendParentCommand(int command);
    // The parent window's view of a window view, or null.
    static LWindowHandle GetParentHandle(LWindowHandle view);

    // Inter-window messages to the window of a view, from any thread (kitbase/ios/lioseventhandler.h).
    static bool SendInterWinMessage(LWindowHandle target, int messageId, long data1, long data2);
    static bool PostInterWinMessage(LWindowHandle target, int messageId, long data1, long data2);
    // Posts a copy of the text: the handler gets its address as data1, valid while it runs, so
    // the sender may reuse its buffer at once (the copy goes with the message, also when dropped).
    static bool PostInterWinMessageText(LWindowHandle target, int messageId, const char* text, long data2);
    // Posts a copy of size bytes the same way (data1 its address, aligned for any type).
    static bool PostInterWinMessageCopy(LWindowHandle target, int messageId, const void* data, size_t size,
                                        long data2);
};

// Creation options of buttons. Callers clear the record and set the text position to 1 unless
// they want otherwise.
struct LButtonFlags {
    // 1 or 2: the button carries an image; anything else: a text button.
    int iImageMode = 0;
    bool bFlag1 = false;
    bool bFlag2 = false;
    // A latching check button.
    bool bCheckButton = false;
    bool bFlag4 = false;
    // Set by layouts on their "..." chooser buttons; not read by the control layer.
    bool bChooser = false;
    // 0 text left-aligned, 1 standard, 2 text below the image.
    int iTextPosition = 1;
};

// Options of group boxes; none is read.
struct LGroupBoxFlags {
    int iReserved = 0;
};

// The control id of a window's status bar.
constexpr int kStatusBarControlId = 800;

class LMacWindow : public LCocoaWindow {
public:
    // The balloon tip: its tip panel and the control it points at (none while hidden).
    struct BubbleTip {
        LCocoaTooltipImpl* cocoaTipImpl = nullptr;
        LWindowHandle hwndControl = nullptr;
    };
    // A tip without an arrow placed at a point, owned by whoever shows it.
    struct TrackableTip {
        TrackableTip();
        ~TrackableTip();
        TrackableTip(const TrackableTip&) = delete;
        TrackableTip& operator=(const TrackableTip&) = delete;
        LCocoaTooltipImpl* cocoaTipImpl = nullptr;
    };
    // Plain tooltips live on the control views; this reference is kept for the callers.
    struct LToolTip {
        void* object = nullptr;
    };
    struct ToolListItem {
        int cid;
        const char* text;
    };
    // Lists: an image's index in the list's image table, a row, a picture's resource id, the
    // column table, and a position for walking a list's rows (its list not held; null when the
    // position is invalid).
    typedef int lvim;
    typedef int lvuid;
    typedef uint32_t lvimres;
    typedef LVColDynamicGlobal LVColDynamic;
    typedef int tvim;
    typedef uint32_t tvimres;
    struct LVIterator {
        LCocoaListViewImpl* list = nullptr;
        int32_t index = 0;
    };

    BubbleTip bubbleTip;
    // Device notifications.
    void* notifyPort = nullptr;
    uint32_t iterDevicesAdded = 0;
    uint32_t iterDevicesRemoved = 0;
    appkit::Window* wndw = nullptr;
    LMacWindowManager* wndwMgr = nullptr;
    bool bPanel = false;
    // This object owns a platform window of its own (false for embedded windows).
    bool bTopLevel = false;
    // Embedded windows: opaque view, scrollers, and the scroll container (none without scrollers).
    bool bEmbeddedOpaque = true;
    bool bEmbeddedHorzScroller = false;
    bool bEmbeddedVertScroller = false;
    LWindowHandle pEmbeddedScrollContainer = nullptr;
    // An embedded window's own scroll-view binding (set by its constructor, scrolling or not): it
    // marks the window as one whose view lies in another window.
    LScrollView* pEmbeddedScrollView = nullptr;
    bool bInitialised = false;
    float charWidthPixels;
    float charHeightPixels;
    float charWidthPoints;
    float charHeightPoints;
    // 0 not placed, 1 centred on the parent, 2 centred on the screen, 3 moved explicitly.
    int32_t iPlacement = 0;
    bool bCanLaunchModal = true;
    bool bInModalLoop = false;
    bool bCommandReachedBase = false;

    LMacWindow();
    ~LMacWindow();

    // The window's view lies inside another window (an LEmbeddedWindow).
    bool IsEmbeddedWindow() const { return !bTopLevel && pEmbeddedScrollView; }
    LMacWindow(const LMacWindow&) = delete;
    LMacWindow& operator=(const LMacWindow&) = delete;

    virtual void Command(int command, int detail);
    virtual void CmHelp();
    virtual void EvShow() {}
    virtual void EvHide() {}
    virtual void EvActivate() {}
    virtual void EvDeactivate() {}
    virtual void WindowSizeSettingsStore(const char* name);
    // The same with a height taken off the stored height (a bar that comes and goes).
    void WindowSizeSettingsStoreExcluding(const char* name, int excludedHeight);
    // Menu operations: nothing here; the main window acts on its menu bar.
    virtual void EnableMenuItem(int, bool) {}
    virtual void EnableMenuItemList(const int*, bool) {}
    virtual void EnableMenuItemRange(int, int, bool) {}
    virtual void EnableMenuItems(const int*, bool) {}
    virtual void CheckMenuItem(int, bool) {}
    virtual void CheckMenuRadioItem(int, int, int) {}
    virtual void SetMenuItemText(int, const char*) {}
    virtual void SetMenuItemText(int, const char*, unsigned) {}
    virtual void SetMenuItemText(int, const char*, const LKeyToCommandMap*, size_t) {}
    virtual void RemoveMenuItem(int) {}
    virtual void InsertMenuItem(int, int, const char*, unsigned) {}
    virtual void InsertMenuItemSeparator(int) {}
    virtual void InsertMenuItemSeparator(int, int) {}
    virtual void EvDevicesAdded(const LStringListTemplate<char>&) {}
    virtual void EvDevicesRemoved(const LStringListTemplate<char>&) {}
    // Device arrival and removal (lmacwindowdevices.cpp): the command runs on the window, then
    // EvDevicesAdded or EvDevicesRemoved gets the names of the devices concerned.
    void HandleDevicesAdded(int command);
    void HandleDevicesRemoved(int command);
    bool HandleDevicesAdded(const char* deviceClass);
    bool HandleDevicesRemoved(const char* deviceClass);
    static void EvDeviceAdded(void* refCon, uint32_t iterator);
    static void EvDeviceRemoved(void* refCon, uint32_t iterator);
    void UninstallDeviceAddedAndRemoveEventHandler();
    // The window became or stopped being key (lmacwindowkeystate.cpp).
    void EvWindowDidBecomeKey();
    void EvWindowDidResignKey();
    // Sends command 0 and traces an error when it did not reach this class's Command.
    virtual void DebugCheckCommandCallsSuper();

    using LCocoaWindow::Close;
    void Close(int result) override;

    // Controls (lmacwindowcontrols.cpp): found by control id among the window view's direct
    // subviews (and one level inside radio-button groups and up-down inputs), placed in window
    // pixels from the top left of the content area (toolbar included).
    static LWindowHandle GetControlHandle(LWindowHandle windowView, int cid);
    // The scale of the view's window, else of the main screen; never below 1.
    static double GetBackingScaleFactor(LWindowHandle view);
    void _GetControlSizePixels(LWindowHandle view, int& w, int& h) const;
    void MoveControlPixels(int cid, int x, int y, int w, int h);
    void MoveControlPixels(LWindowHandle view, int x, int y, int w, int h);
    void GetControlPixels(int cid, int& x, int& y, int& w, int& h) const;
    void ShowControl(int cid, bool show);
    bool IsControlFocus(int cid) const;
    bool IsControlComboBox(int cid) const;
    bool IsControlPullDownList(int cid) const;
    // The standard buttons of a generated dialog in the rectangle (window pixels): Help square at
    // the bottom left, OK at the bottom right two characters in, Cancel left of OK.
    void LayoutOkCancelHelp(int x, int y, int width, int height);
    // Modal alerts over the window with the one button "Aceptar" (caption "Kelvaro" by default).
    void PopupBoxError(const char* text) const;
    void PopupBoxError(const char* text, const char* caption) const;
    void PopupBoxInfo(const char* text, const char* caption) const;

    // Tab controls (lcocoatabviewimpl.cpp).
    void AddTabControl(int cid);
    void TABInit(int cid, const char** labels);
    void TABInsertTab(int cid, const char* label, int index);
    void TABClear(int cid);
    void TABSetCurSel(int cid, int index);
    int TABGetCurSel(int cid) const;
    char* TABGetText(int cid, int index, char* text) const;
    int TABGetTabHeight(int cid, int unused = 0) const;
    void HandleTABSelChange(int cid, int command);

    // Text inputs (lcocoatextinputimpl.cpp). Reads fill caller buffers of 260 bytes (or size)
    // with at most 259 (size - 1) bytes, cut after the last whole UTF-8 character.
    void AddInput(int cid, const LInputFlags& flags);
    void AddInput(int cid, const LInputFlags& flags, int x, int y, int w);
    void SetText(int cid, const char* text);
    void SetPasswordText(int cid, const char* text);
    char* GetText(int cid, char* text) const;
    char* GetText(int cid, char* text, size_t size) const;
    // Without the blanks (0x20 only) at either end.
    char* GetTextAndTrim(int cid, char* text) const;
    // The whole text, however long, without the blanks at either end.
    std::string GetTextAndTrim(int cid) const;
    char* GetPasswordText(int cid, char* text) const;
    char* GetPasswordTextAndTrim(int cid, char* text) const;
    // In UTF-8 bytes.
    int GetTextLength(int cid) const;
    void SetInt(int cid, int n);
    int GetInt(int cid) const;
    void TextPromptSet(int cid, const char* text);
    void HandleEditTextChange(int cid, int command);
    void HandleEditTextFocusSet(int cid, int command);
    void HandleEditTextFocusLost(int cid, int command);
    // From then on a paste into the control is refused and sends this command instead.
    void HandleEditRightClickMenuPaste(int cid, int command);
    void HandleEditControlFilter(int cid, HandleEditControlFunction* function);

    // Up-down inputs (lcocoainputupdownimpl.cpp): a whole-number field (id cid + 1, a text input
    // for the text operations above) with a stepper. Typing and the stepper send cid; setting the
    // value sends cid + 1. An id that names no up-down: nothing, 0.
    void AddInputUpDown(int cid, const LInputFlags& flags);
    void UDInit(int cid, int min, int max, int step);
    void UDSetInt(int cid, int n);
    // Inside the range also while the field shows a number outside it (until its editing ends),
    // truncated toward zero.
    int UDGetInt(int cid) const;

    // Track bars (lcocoatrackbarimpl.cpp): a horizontal slider with ten tick marks whose
    // positions are whole numbers (a vertical one counts from its top). An id that names no track
    // bar: nothing, 0.
    void AddHTrackBar(int cid, const LTrackBarFlags& flags);
    void TBSetRange(int cid, int min, int max);
    void TBSetPosition(int cid, int pos);
    int TBGetPosition(int cid) const;
    // Sent while the user moves the knob.
    void HandleHTBChange(int cid, int command);

    // Volume sliders (lcocoavolumesliderimpl.cpp): an empty view until an LVolumeSlider binds it.
    void AddVolumeSlider(int cid);

    // Date and time pickers (lcocoadatetimeimpl.cpp), in the local time zone. An id that names no
    // picker: nothing, a time of 0.
    void AddDateTime(int cid, const LDateTimeFlags& flags);
    void DTPInitDateOnly(int cid);
    // Sends no change command.
    void DTPSetDateTime(int cid, const LDateTime& dt);
    LDateTime DTPGetDateTime(int cid) const;
    // The local midnight that starts the shown day, plus the day time's seconds.
    LDateTime DTPGetDateTime(int cid, const LDayTime& dayTime) const;
    // Sent for every change the user makes (possibly more than once for one change).
    void HandleDTPChange(int cid, int command);

    // Multi-line edit controls (lcocoaeditviewimpl.cpp): a scroll view with the id whose document
    // view is the edit view. SetText, GetText and GetTextLength above read and write them too.
    LWindowHandle AddEdit(int cid, const LEditFlags& flags);
    LWindowHandle AddEditReadOnly(int cid);
    void SetEditText(int cid, const LStringLongTemplate<char>& text);
    void EditTextClear(int cid);

    // Static texts (lcocoatextstaticimpl.cpp).
    void AddStatic(int cid, const char* text);
    void AddStatic(int cid, const char* text, const LStaticFlags& flags);
    void AddStatic(int cid, const char* text, const LStaticFlags& flags, int x, int y, int w, int h);
    void SetStaticText(int cid, const char* text);
    // A label's or a hyperlink's text.
    char* GetStaticText(int cid, char* text) const;
    void SetStaticTextColor(int cid, LGuiColor color);
    void SetStaticTextColorAndBackground(int cid, LGuiColor color, LGuiBrush& brush);
    // The height of a one-line label in points: 1.23 character heights.
    int StaticTextLineHeightPoints() const;

    // Hyperlinks (lcocoahyperlinkimpl.cpp); the rectangles of the forms with a URL are in window
    // pixels (AddHyperLink) or points (AddHyperLinkWithStyle).
    void AddHyperLink(int cid, const char* text);
    LWindowHandle AddHyperLink(int cid, const char* text, const char* url, int x, int y, int w, int h);
    LWindowHandle AddHyperLinkWithStyle(int cid, const char* text, const char* url, int style, int x, int y, int w,
                                        int h);
    LWindowHandle AddHyperLinkWithStyle(int cid, const char* text, const char* url, int style, int x, int y, int w);
    void HLInit(int cid, const char* url);
    // No address: clicks send the control id.
    void HLInit(int cid);

    // Combo boxes (lcocoacomboboximpl.cpp): an editable text with a list of suggestions, rows
    // counting the separator and indices not. The history in the settings section: "Item 0" the
    // text last confirmed, "Count" and "Item 1" to "Item 9" the entries, most recent first.
    LWindowHandle AddComboBox(int cid, int x, int y, int width);
    // The row of the new or existing entry; -1 when cid is no combo box.
    int CBAddString(int cid, const char* text);
    void CBAddSeparator(int cid);
    void CBPromptSet(int cid, const char* text);
    // Entries, the separator not counted.
    int CBGetCount(int cid) const;
    // Texts into a buffer of LSTR; "" when cid is no combo box.
    char* CBGetItemText(int cid, int index, char* text) const;
    char* CBGetText(int cid, char* text) const;
    // Without leading and trailing blanks (tabs stay).
    char* CBGetTextAndTrim(int cid, char* text) const;
    // Nothing when the text is shown already; an entry with the text becomes the selection.
    void CBSetText(int cid, const char* text);
    int CBFindString(int cid, const char* text) const;
    // The entry shows its text and becomes the selection.
    void CBSetCurSel(int cid, int index);
    // Selects the row with the text, the shown text left as it is.
    void CBSetCurSel(int cid, const char* text);
    void CBClear(int cid);
    // The selected entry's index; -1 when none (or the separator) is selected.
    int CBGetCurSel(int cid) const;
    // Fills the list from the history and selects the text last confirmed.
    void CBAutoFill(int cid, const char* section);
    // Records the text shown (when not empty) in the history.
    void CBAutoGet(int cid, const char* section);
    // The command a pick in the list sends; the later of the two calls wins.
    void HandleCBSelChange(int cid, int command);
    void HandleCBSelOK(int cid, int command);

    // Pull-down lists (lcocoapulldownlistimpl.cpp).
    LWindowHandle AddPullDownList(int cid);
    LWindowHandle AddPullDownList(int cid, int x, int y, int w, int h);
    void PDLClear(int cid);
    int PDLAddString(int cid, const char* text);
    void PDLFill(int cid, const char** texts);
    void PDLDeleteItem(int cid, int index);
    void PDLSetCurSel(int cid, int index);
    void PDLSetCurSel(int cid, const char* text);
    int PDLGetCurSel(int cid) const;
    int PDLFindString(int cid, const char* text) const;
    int PDLGetCount(int cid) const;
    void PDLSetItemData(int cid, int index, uintptr_t data);
    uintptr_t PDLGetItemData(int cid, int index) const;
    int PDLFindItemData(int cid, uintptr_t data) const;
    // The chosen entry's title in a 260-byte buffer, cut after the last whole character.
    char* PDLGetText(int cid, char* text) const;
    void PDLSetInt(int cid, int n);
    int PDLGetInt(int cid) const;
    void HandlePDLSelChange(int cid, int command);
    // "Reproductor predeterminado", then every named output device; the flags have no effect.
    void PDLFillSoundPlayDevice(int cid, bool = false, bool = false, bool = false);
    void PDLSetSoundPlayDevice(int cid, const LSoundPlayDevice& device);
    LSoundPlayDevice PDLGetSoundPlayDevice(int cid, bool = false) const;

    // Lists (lmacwindowlistview.cpp): a scroll view with the id whose document view is the list
    // view. Rows are numbered from 0 in display order, data columns from 0 in the order of the
    // column table; a row's text, image and data are those of data column 0. An id that names
    // no list makes the operations do nothing and answer -1 (rows), 0, false or an empty text.
    void AddList(int cid, const LListFlags& flags);
    // The manager with the columns of the table, sized; their saved widths are read from the
    // settings section (none: null).
    void LVInit(int cid, const LVColDynamic* columns, const char* section);
    void LVInit(int cid, const LVColDynamic* columns);
    // The click handler goes, the widths are saved in the section, the manager is let go.
    void LVDestroy(int cid, const char* section);
    // The image table from picture resource ids, up to the first 0.
    void LVSetImages(int cid, const lvimres* images);
    void LVClear(int cid);
    // Appends a row; its index (the last row, also in a sorted list). The last argument is not
    // used.
    int LVAddString(int cid, const char* text, lvim image, uintptr_t data, int unused = -1);
    // Inserts a row before the index (appends past the end); its index.
    int LVInsert(int cid, int index, const char* text, lvim image, uintptr_t data);
    void LVSetColumnString(int cid, int row, int column, const char* text);
    // Into a buffer of 260 bytes, cut after the last whole character; returns the buffer.
    char* LVGetString(int cid, int row, char* text) const;
    // Null (and an empty buffer) when the id names no list.
    char* LVGetColumnString(int cid, int row, int column, char* text) const;
    uintptr_t LVGetItemData(int cid, int row) const;
    int LVGetCount(int cid) const;
    // These reload a list with a reload pending first, so that rows are those shown.
    void LVSelectAll(int cid);
    void LVSelectNone(int cid);
    // Exactly the row (-1 clears; a row outside the list is ignored).
    void LVSetCurSel(int cid, int row);
    int LVGetFirstSel(int cid) const;
    int LVGetCurSel(int cid) const;
    // The first selected row's text; empty when none is selected.
    char* LVGetCurSel(int cid, char* text) const;
    bool LVGetSel(int cid, int row) const;
    int LVGetSelCount(int cid) const;
    void LVEnsureVisible(int cid, lvuid row);
    // Edits the first shown column of the first selected row in place, its text selected.
    void LVEditCurLabel(int cid);
    void HandleLVSelChange(int cid, int command);
    // Posted for a double click in the rows.
    void HandleLVDoubleClick(int cid, int command);
    // Sent for a right mouse-down on the list (on any control: kept on the control).
    void HandleLVRightClick(int cid, int command);
    LCocoaListViewManager* LVGetManager(int cid) const;
    // One column's editability (by display position); true also makes the list editable.
    static void LVSetColumnEditable(LWindow& window, int cid, int column, bool editable);

    // Trees (lmacwindowtreeview.cpp): a scroll view with the id whose document view is the tree
    // view. An id that names no tree, or a tree before TVInit, makes the operations do nothing
    // and answer null, 0 or false, without a word.
    void AddTreeView(int cid, const LTreeFlags& flags);
    void TVInit(int cid);
    // Appends one image per resource id (up to the first 0) to the image table.
    void TVSetImages(int cid, const tvimres* images);
    void TVSetImageList(int cid, LList<LGuiImageListItem>& list);
    void TVSetImage(int cid, LTreeItem item, tvim image);
    void TVSetImageSelected(int cid, LTreeItem item, tvim image);
    void TVClear(int cid);
    // A new item, first child of the parent (null: the top level).
    LTreeItem TVAddItemFirst(int cid, const char* text, tvim image, uintptr_t data, LTreeItem parent);
    // A new item, last child of the parent; then the whole tree is sorted by text (digit runs
    // by value).
    LTreeItem TVAddItemSorted(int cid, const char* text, tvim image, uintptr_t data, LTreeItem parent);
    // Every item, at every level, shown or not.
    int TVGetCount(int cid) const;
    uintptr_t TVGetUserData(int cid, LTreeItem item) const;
    void TVSetUserData(int cid, LTreeItem item, uintptr_t data);
    // Into a buffer of 260 bytes (at most 259 and a NUL); returns the buffer.
    char* TVGetText(int cid, LTreeItem item, char* text) const;
    void TVSetText(int cid, LTreeItem item, const char* text);
    LTreeItem TVGetSel(int cid) const;
    // Expands every collapsed parent of the item, selects it alone, scrolls it into view and
    // sends the selection command.
    void TVSelectItem(int cid, LTreeItem item);
    void TVEnsureVisible(int cid, LTreeItem item);
    // The item's row in the tree's pixels (y from the top of the whole content); whether it is
    // wholly in sight. All zeros and false for an item not shown.
    bool TVGetTreeItemRect(int cid, LTreeItem item, int& top, int& left, int& bottom, int& right, bool unused) const;
    // The item under the screen point (pixels); null when none.
    LTreeItem TVHitTest(int cid, const LPoint& screenPoint) const;
    bool TVDeleteItem(int cid, LTreeItem item);
    LTreeItem TVGetRoot(int cid) const;
    LTreeItem TVGetParent(int cid, LTreeItem item) const;
    LTreeItem TVGetFirstChild(int cid, LTreeItem item) const;
    LTreeItem TVGetChild(int cid, LTreeItem item) const;
    LTreeItem TVGetNextChild(int cid, LTreeItem item) const;
    bool TVHasChildren(int cid, LTreeItem item) const;
    void TVExpand(int cid, LTreeItem item);
    void TVCollapse(int cid, LTreeItem item);
    // Shown items only: an item inside a collapsed parent is left as it is.
    void TVSetCheck(int cid, LTreeItem item, bool check);
    bool TVGetCheck(int cid, LTreeItem item) const;
    void TVSetIndent(int cid, int pixels);
    // Nestable; each resume marks the window for redisplay.
    void TVSuspendRedraw(int cid);
    void TVResumeRedraw(int cid);
    void HandleTVSelChange(int cid, int command);
    void HandleTVCheck(int cid, int command);
    LCocoaTreeViewManager* TVGetManager(int cid) const;

    // Paint-control views (lcocoapaintcontrolimpl.cpp): at a zero frame, or placed; with a
    // scroll-bar flag the control's view is a scroll view holding the paint view.
    LWindowHandle AddPaintControl(int cid);
    LWindowHandle AddPaintControl(int cid, const LPaintControlFlags& flags);
    LWindowHandle AddPaintControl(int cid, int x, int y, int w, int h, const LPaintControlFlags& flags);
    // The view of a level display (kitbase/gui/ldbdisplay.cpp): a paint control at a zero frame.
    LWindowHandle AddDBDisplay(int cid);
    // Buttons (lcocoabuttonimpl.cpp). Rectangles in points.
    void AddButton(int cid, const char* text);
    void AddButton(int cid, const char* text, const LButtonFlags& flags, int x, int y, int w, int h);
    void AddSpecialButton(int cid, const char* text);
    void AddOk(int x, int y, int w);
    void AddOk(int x, int y, int w, const char* text);
    void AddCancel(int x, int y, int w);
    void AddHelp(int x, int y);
    void AddOkCancel(const char* text);
    void AddOkCancelHelp();
    void _SetButtonStyleOk(int cid);
    void _SetButtonStyleCancel(int cid);
    static void ButtonInit(LCocoaButtonImpl* button, const LButtonFlags& flags);
    // The button with the id; null with the error "Invalid control type:" for any other control.
    LCocoaButtonImpl* GetCocoaButton(int cid) const;
    void AddCoolButtonIconOnly(int cid);
    void AddCoolButtonBitmapOnly(int cid);
    void AddCoolButtonIconText(int cid, const char* text);
    void AddCheckBox(int cid, const char* text);
    void AddCheckBox(int cid, const char* text, int x, int y, int w, int h);
    void AddCheckBoxTriState(int cid, const char* text);
    void AddRadioButton(int cid, const char* text);
    void AddRadioButton(int cid, const char* text, int x, int y, int w, int h);
    void AddRadioButtonGroup();
    void AddRadioButtonGroup(int cid, const char* text);
    void SetCheck(int cid, bool on);
    void SetRadioCheck(int cid, bool on);
    bool GetCheck(int cid) const;
    bool GetRadioCheck(int cid) const;
    // 2 on, 1 mixed, 0 off.
    void SetCheckTriState(int cid, int state);
    void SetButtonText(int cid, const char* text);
    // Releases the button and sends its click command as if it had been released.
    void SetButtonUp(int cid);
    void SetButtonImageIcon(int cid, int resource);

    // Text measurement and control fonts (lmacwindowtextmeasure.cpp), in window pixels.
    int MeasureStaticTextWidthPixels(const char* text) const;
    int MeasureStaticTextHeightPixels(const char* text, int width) const;
    int MeasureStaticTextWidthPixels(int id) const;
    int MeasureStaticTextHeightPixels(int id, int width) const;
    int MeasureTextWidth(int id, const char* text) const;
    int MeasureTextWidth(int id) const;
    int MeasureTextHeight(int id, const char* text, int width) const;
    int MeasureTextHeight(int id, int width) const;
    // The height of the text in the font, wrapped at the width in pixels.
    int MeasureTextHeight(const appkit::Font& font, const char* text, int width) const;
    int MeasureButtonWidthPixels(const char* text) const;
    int MeasureButtonWidthPixels(int id) const;
    // The OK and Cancel buttons' widths: their measured width, never below 96 points.
    int MeasureOkButtonWidthPixels() const;
    int MeasureCancelButtonWidthPixels() const;
    int MeasureCheckBoxWidthPixels(int id) const;
    // The width a control needs to show its whole text in the font it uses: a static text or a
    // link its text and its cell's padding, a check box or radio button as measured above, a
    // push button its bezelled width; 0 for other controls and controls without text.
    int MeasureControlWidthForTextPixels(int id) const;
    // Layouts made for another font: a control narrower than its text needs is widened to it,
    // keeping its left edge (or its right edge); the pixels it grew by, 0 when it fitted.
    int WidenControlToText(int id, bool keepRightEdge = false);
    // The size a command link needs; 0 x 0 ("Incorrect control type.") for any other control.
    void MeasureCommandLinkButtonSizePixels(int id, int& width, int& height) const;
    // A command link with a title and a note (may be null), placed later by the layout.
    void AddCommandLink(int cid, const char* title, const char* note);
    // Help, OK, Cancel and the special button in a row at the bottom of the rectangle.
    void LayoutOkCancelHelpSpecial(int specialId, int x, int y, int right, int height);
    static void GetControlFont(LWindowHandle control, LGuiFont& font);
    void SetControlFont(LWindowHandle control, const LGuiFont& font);
    void FontCreateFromWindow(LGuiFont& font, float size, const char* name, int bold, int italic, int underline,
                              int strikeout);

    // Image controls, group boxes, separators and progress bars (lcocoaimagecontrolimpl.cpp,
    // lcocoagroupimpl.cpp, lcocoaprogressbarimpl.cpp). Icons and bitmaps in window pixels, the
    // others in points.
    void AddIcon(int cid);
    void AddIcon(int cid, int resource, int x, int y, int w, int h);
    void AddBitmap(int cid);
    void AddBitmap(int cid, int x, int y, int w, int h);
    void SetIconIcon(int cid, LGuiIcon& icon);
    void SetPictureImageTransparent(int cid, int resource);
    void AddGroup(int cid, const char* title, int x, int y, int w, int h);
    void AddGroup(int cid, const char* title, const LGroupBoxFlags& flags, int x, int y, int w, int h);
    void AddHLine(int cid);
    void AddHLine(int cid, int x, int y, int w);
    void AddProgressBar(int cid);
    void PBSetProgress(int cid, double fraction);
    void PBSetProgressIndeterminateOn(int cid);
    void PBSetProgressIndeterminateOff(int cid);

    // The read-only text control a status log binds to (lstatuswindow.cpp): a scroll view with
    // a vertical scroller and a border, whose document view is a plain text view.
    LWindowHandle AddStatusWindow(int cid);

    // Width and height in device pixels; a panel when panel; parent may be null.
    bool CreateCocoaWindow(int width, int height, unsigned styleMask, bool panel, LWindowHandle parent);
    bool CreateResizableModalWindow(int width, int height, LWindowHandle parent);
    // The content view of an embedded window inside parent.
    LWindowHandle CreateEmbeddedWindow(LWindow& parent, bool horzScroller, bool vertScroller);
    void InitCommon(LCocoaDialogCenterMode mode, bool show);
    // Runs the window modally (the menu bar disabled meanwhile) until Close; true only when it
    // was closed with IDOK.
    bool RunModal(LWindow* parent, LCocoaDialogCenterMode mode);
    // Shows a panel as a floating window and returns at once; over a modal parent it keeps
    // working during the parent's run. True unless the window was closed while it started.
    bool RunFloating(LWindow* parent, LCocoaDialogCenterMode mode, bool show);
    // A window something modal is about to open over: shown first unless it is usable as it is
    // (top level: enabled, key and visible; embedded: its view enabled and visible).
    void ShowIfNotUsableAsParent();
    void ShowWindow(bool show);
    bool IsWindowVisible();
    static appkit::Window* GetCocoaWindow(LWindowHandle view);
    void SetCaption(const char* text);
    void SetWindowCloseButton(bool closable);
    bool IsWindowResizable();
    void ResizableHandlerSet(LResizable* handler);
    void CenterToParent();
    void CenterDialog();
    void SizeDialogPixels(int width, int height);
    void SizeDialogPixelsMac(int width, int height, bool animate);
    void DestroyCommon();
    static void DestroyPaintControls(LWindowHandle view);

    // Geometry and units (lmacwindowgeometry.cpp). Window pixels are points times the backing
    // scale factor, top-left origin, y down; the client area of a top-level window is its
    // content view with the toolbar band above it.
    double GetBackingScaleFactor() const;
    // The window's screen, else the main screen; false (with an assertion) when there is none.
    static bool GetScreen(const appkit::Window* window, appkit::Screen& screen);
    void GetClientSize(int& width, int& height) const;
    void GetClientSizeMinusToolbarMinusStatusBar(int& width, int& height) const;
    void GetWindowSize(int& width, int& height) const;
    static void GetWindowSize(LWindowHandle view, int& width, int& height);
    void GetWindowMinSizePixels(int& width, int& height) const;
    void MinimumSizeSet(int width, int height);
    void SizeWindowPixels(int width, int height);
    // The outer frame in screen pixels; keepOnScreen keeps the top inside the visible frame.
    void MoveWindowPixels(int x, int y, int width, int height, bool keepOnScreen);
    void SetControlHeightPixels(int id, int height);
    static int GetTitlebarHeightPixels(LWindowHandle view);
    void GetWindowPosition(int& x, int& y) const;
    void _GetControlPositionMac(LWindowHandle view, int& x, int& y) const;
    void ClientToScreen(LWindowHandle view, LPoint* point) const;
    void ScreenToClient(LWindowHandle view, LPoint* point) const;
    appkit::Point ConvertToCocoaPointScreen(int x, int y) const;
    appkit::Rect ConvertToCocoaRectWindow(int x, int y, int width, int height, bool flip) const;
    // Size and place from the settings section name, within the visible frame.
    void WindowSizeSettingsRestore(const char* name, int defaultWidth, int defaultHeight, int minimumWidth,
                                   int minimumHeight, bool defaultMaximized);

    // Controls by id.
    void SetFocus(int id);
    static void EnableControl(LWindowHandle view, bool enable);
    static void _ShowControl(LWindowHandle view, bool show);
    // Every id up to the first 0.
    void ShowControlList(const int* ids, bool show);
    // Every id from first to last inclusive; none when last < first.
    void ShowControlRange(int first, int last, bool show);
    static bool _IsControlVisible(LWindowHandle view);

    // A pop-up menu of this window, its choice sent to the window as a command: at the pointer
    // (with rightAlign its right edge at the pointer), or with its top-left corner at a client
    // pixel point.
    void DisplayPopupMenu(LPopupMenu& menu, bool rightAlign);
    void DisplayPopupMenuAtPointLeftAlign(LPopupMenu& menu, const LPoint& point);

    bool IsWindowInFullScreen() const;
    static bool IsWindowReallyVisible(LWindowHandle view);
    static void SetForegroundWindow(LWindowHandle view);

    // Plain tooltips and balloon tips (ltooltip.cpp).
    // With a key map, a control whose id is the command of a shortcut gets "%s (%s)" of the text
    // and the shortcut's description (the first entry for the id wins).
    void UpdateTool(LToolTip& tool, int cid, const char* text, const LRectangle* rect,
                    const LKeyToCommandMap* keyMap = nullptr, int keyCount = 0);
    void AddTools(LToolTip& tool, const ToolListItem* items, int count, const LKeyToCommandMap* keyMap = nullptr,
                  int keyCount = 0);
    void RemoveTool(LToolTip& tool, int cid);
    void BubbleTipShow(BubbleTip& tip, int cid, const char* text, int icon, const char* heading);
    void BubbleTipMove(BubbleTip& tip);
    void BubbleTipHide(BubbleTip& tip);
    // The tip's new text; a shown tip is laid out again where it is.
    void BubbleTipSetText(BubbleTip& tip, const char* text);
    void TrackableTipShowDialog(TrackableTip& tip, int cid, const char* text, int x, int y, const char* heading);
    void TrackableTipShow(TrackableTip& tip, LWindowHandle control, const char* text, int x, int y,
                          const char* heading);
    void TrackableTipMove(TrackableTip& tip, int x, int y);
    void TrackableTipSetText(TrackableTip& tip, const char* text);

private:
    LCocoaTextStaticImpl* MakeStatic(int cid, const char* text, const appkit::Rect& rect);
};

// Sets every tooltip below the view again, so that the window system shows them after the view
// was hidden.
void UpdateChildViewTooltips(appkit::View* view);

// The window type of every interface of the library.
class LWindow : public LMacWindow {};

class LSoundRecordDevice;
// Fills the window's pull-down list with the input devices' display names and chooses the
// device's entry; the input side's counterpart of PDLFillSoundPlayDevice and PDLSetSoundPlayDevice.
void LSoundRecordDeviceInit(LWindow& window, int control, const LSoundRecordDevice& device);
