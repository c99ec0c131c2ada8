#pragma once
// The window-system side of the toolbar: LCocoaToolbarImpl is the toolbar's delegate and the
// manager through which LToolBar changes items by command id; LCocoaToolbarItemImpl is an item
// that carries its own view (a button above its own label; the toolbar shows icons only);
// LCocoaToolbarButton is the image button of plain items and LCocoaDropDownButton the drawn
// button of drop-down items; LCocoaToolbarCheckItem is the item view whose background shows the
// button's on state. A click sends the item's command to the window at once. Main thread only.

#include <string>
#include <vector>

#include "kitbase/mac/ltoolbar.h"
#include "platform/appkit/toolbar.h"
#include "platform/appkit/view.h"

namespace appkit {
class Image;
class MenuItem;
} // namespace appkit

class LCocoaToolbarImpl;

// Widths in points of the item kinds' buttons; every button is 42 points high and its label
// 14 below it.
constexpr double kToolbarButtonWidth = 48;
constexpr double kToolbarDropDownWholeWidth = 58;
constexpr double kToolbarDropDownSplitWidth = 65;
constexpr double kToolbarButtonHeight = 42;
constexpr double kToolbarLabelHeight = 14;

bool LToolbarKindIsDropDown(int type);
bool LToolbarKindIsDropDownWhole(int type);
bool LToolbarKindIsSelectable(int type);
bool LToolbarKindHasOnStateBackground(int type);

// The label under an item's button: one line, centred, in the label font.
class LCocoaToolbarLabel : public appkit::View {
public:
    explicit LCocoaToolbarLabel(const appkit::Rect& frameRect);
    const std::string& stringValue() const { return text; }
    void setStringValue(const std::string& value);
    // The text's width in the label font.
    static double MeasureWidth(const std::string& value);
    void DrawRect(cg::Context& context, const appkit::Rect& dirty) override;

private:
    std::string text;
};

// A borderless image button: a click (press and release over it) sends its tag to its target.
class LCocoaToolbarButton : public appkit::View {
public:
    explicit LCocoaToolbarButton(const appkit::Rect& frameRect);

    LCocoaToolbarImpl* target = nullptr;

    bool IsEnabled() const override { return enabled; }
    void SetEnabled(bool value) override;
    bool HasEnabledState() const override { return true; }
    // On or off (the check item's background shows it).
    int state() const { return buttonState; }
    void setState(int value);
    // Retains the picture; null for none.
    void setImage(appkit::Image* image);
    appkit::Image* image() const { return picture; }
    bool isClicked() const { return bClicked; }

    void DrawRect(cg::Context& context, const appkit::Rect& dirty) override;
    void MouseDown(const appkit::Event& event) override;
    void MouseUp(const appkit::Event& event) override;
    void MouseEntered(const appkit::Event* event) override;
    void MouseExited(const appkit::Event* event) override;

protected:
    ~LCocoaToolbarButton() override;
    bool bClicked = false;
    bool bTracking = false;

private:
    bool enabled = true;
    int buttonState = 0;
    appkit::Image* picture = nullptr;
};

class LCocoaDropDownButton : public LCocoaToolbarButton {
public:
    LCocoaDropDownButton(const appkit::Rect& frameRect, bool whole);

    void setWholeType(bool whole) { bWholeType = whole; }
    bool isWholeType() const { return bWholeType; }
    bool isSplitTypeArrowClicked() const { return bSplitTypeArrowClicked; }
    int iconID() const { return _iconID; }
    void setIconID(int icon);
    int dropDownCommand() const { return _dropDownCommand; }
    void setDropDownCommand(int command) { _dropDownCommand = command; }
    void updateColors();

    void DrawRect(cg::Context& context, const appkit::Rect& dirty) override;
    void MouseDown(const appkit::Event& event) override;

    // The left edge of the drawn parts: x0 of the split and whole forms.
    int SplitOrigin() const;

    struct Grey {
        double white, alpha;
    };
    Grey crStart{160 / 255.0, 1}, crEnd{210 / 255.0, 1}, crBorder{130 / 255.0, 1}, crArrow{25 / 255.0, 1},
        crBorderDisabled{130 / 255.0, 0.55}, crArrowDisabled{25 / 255.0, 0.55};

protected:
    ~LCocoaDropDownButton() override;

private:
    void ReleaseImages();

    bool bWholeType;
    appkit::Image* imgNormal = nullptr;
    appkit::Image* imgHighlighted = nullptr;
    appkit::Image* imgDisabled = nullptr;
    bool bSplitTypeArrowClicked = false;
    int _iconID = -1;
    int _dropDownCommand = 0;
};

// An item view that fills its bounds with the background colour while its button is on.
class LCocoaToolbarCheckItem : public appkit::View {
public:
    explicit LCocoaToolbarCheckItem(const appkit::Rect& frameRect);
    struct Colour {
        double red, green, blue, alpha;
    };
    const Colour& backgroundColor() const { return background; }
    void setBackgroundColor(const Colour& colour);
    void DrawRect(cg::Context& context, const appkit::Rect& dirty) override;

private:
    Colour background{0, 0, 0, 0};
};

class LCocoaToolbarItemImpl : public appkit::ToolbarItem {
public:
    // Null (with "Invalid toolbar item") for a null entry; the caller owns one count.
    static LCocoaToolbarItemImpl* initWithButton(LCocoaToolbarButton* button, const std::string& identifier,
                                                 const LToolBar::ToolBarItem* item, LWindow* window);

    LCocoaToolbarButton* button() const { return itemButton; }
    int commandID() const { return _commandID; }
    void setCommandID(int command) { _commandID = command; }
    int iconID() const { return _iconID; }
    void setIconID(int icon);
    bool isDropDown() const { return bDropDown; }
    bool isDropDownWhole() const { return bDropDownWhole; }
    std::string itemString() const;
    void setItemString(const char* text);
    appkit::View* itemView() const { return GetView(); }
    LCocoaToolbarLabel* label() const { return itemLabel; }
    const LToolBar::ToolBarItem* entry() const { return pItem; }

    void SetEnabled(bool value) override;
    void Validate() override;

private:
    LCocoaToolbarItemImpl(const std::string& itemIdentifier) : appkit::ToolbarItem(itemIdentifier) {}
    ~LCocoaToolbarItemImpl() override;
    // The kind's base width: 48, 58 or 65.
    double BaseWidth() const;

    const LToolBar::ToolBarItem* pItem = nullptr;
    LCocoaToolbarButton* itemButton = nullptr;
    int _commandID = -1;
    int _iconID = -1;
    bool bDropDownWhole = false;
    bool bDropDown = false;
    LCocoaToolbarLabel* itemLabel = nullptr;
};

class LCocoaToolbarImpl : public appkit::ToolbarDelegate {
public:
    LCocoaToolbarImpl(LWindow* window, const char* toolbarID);
    ~LCocoaToolbarImpl() override;
    LCocoaToolbarImpl(const LCocoaToolbarImpl&) = delete;
    LCocoaToolbarImpl& operator=(const LCocoaToolbarImpl&) = delete;

    appkit::Toolbar* toolbar() const { return tlbr; }
    const LVector<const LToolBar::ToolBarItem*>* items() const { return pItems; }
    void setItems(const LVector<const LToolBar::ToolBarItem*>* list) { pItems = list; }
    const std::vector<std::string>& itemIdentifiers() const { return arrItems; }

    void createItems();
    void resetItems();
    void showToolbar(bool show);
    bool isToolbarVisible() const;

    void enableItem(int command, bool enable);
    bool isItemEnabled(int command) const;
    void showItem(int command, bool visible);
    bool isItemVisible(int command) const;
    void setItemLabel(int command, const char* label);
    void setItemIcon(int command, int icon);
    void setItemTooltip(int command, const char* tip);
    void selectItem(int command, bool selected);
    bool isItemSelected(int command) const;
    void setDropDownCommand(int command, int dropDownCommand);
    // The item's place in the content view's points: x and width of its view, y 0, the toolbar's
    // height; zero when absent.
    appkit::Rect getDropDownItemBounds(int command) const;
    void setToolbarItemIcon(LCocoaToolbarItemImpl* item, int icon);

    // The item of list entry index (one count for the caller), or null.
    LCocoaToolbarItemImpl* createItem(size_t index);
    std::string getItemIdentifier(size_t index) const;
    // The first item among the toolbar's current ones with the command; null when none.
    LCocoaToolbarItemImpl* findItem(int command) const;

    // The action of every item's button and of its menu form.
    void handleItemClick(LCocoaToolbarButton* sender);
    void handleMenuItemClick(appkit::MenuItem& sender);

    // Toolbar delegate.
    appkit::ToolbarItem* ItemForItemIdentifier(appkit::Toolbar& toolbar, const std::string& identifier,
                                               bool willBeInserted) override;
    std::vector<std::string> DefaultItemIdentifiers(appkit::Toolbar& toolbar) override;
    std::vector<std::string> SelectableItemIdentifiers(appkit::Toolbar& toolbar) override;
    bool ValidateToolbarItem(appkit::ToolbarItem& item) override;

private:
    void RunCommand(int command, bool fromMenu);

    appkit::Toolbar* tlbr = nullptr;
    LWindow* pWindow = nullptr;
    const LVector<const LToolBar::ToolBarItem*>* pItems = nullptr;
    std::vector<std::string> arrItems;
};
