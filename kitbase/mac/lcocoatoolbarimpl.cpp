/*
 * Builds a window's toolbar from a list of entries and turns clicks on it into window commands.
 * createItems records one identifier per entry in arrItems and attaches the toolbar, which asks
 * this delegate to make an item for an identifier. An identifier's place in arrItems is also its
 * entry's index in pItems, so the two must stay in step. Later operations find an item by its
 * command among those currently shown. A click travels from the button's MouseUp, or from the
 * item's menu form, through a handler to RunCommand.
 */
#include "kitbase/mac/lcocoatoolbarimpl.h"

#include <algorithm>
#include <cmath>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/lmacwindowmanager.h"
#include "kitbase/mac/lsystemversion.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/textlayout.h"
#include "platform/appkit/window.h"
#include "platform/coregraphics/context.h"

namespace {

// The window system's control highlight colour, behind items whose button is on.
constexpr LCocoaToolbarCheckItem::Colour kControlHighlightColour{0.85, 0.85, 0.85, 1};
// The label font and the label colour (control text).
constexpr double kLabelFontSize = 11;

void SetGrey(cg::Context& context, const LCocoaDropDownButton::Grey& grey, bool fill)
{
    if (fill)
        context.SetRGBFillColor(grey.white, grey.white, grey.white, grey.alpha);
    else
        context.SetRGBStrokeColor(grey.white, grey.white, grey.white, grey.alpha);
}

void GradientEvaluate(void* info, const double* in, double* out)
{
    const auto* ends = static_cast<const LCocoaDropDownButton::Grey*>(info);
    // Red, green and blue get the same value, so the shading stays grey: halfway between 160/255
    // and 210/255 it is 185/255.
    const double t = std::clamp(in[0], 0.0, 1.0);
    const double white = ends[0].white + (ends[1].white - ends[0].white) * t;
    out[0] = out[1] = out[2] = white;
    out[3] = ends[0].alpha + (ends[1].alpha - ends[0].alpha) * t;
}

// The rectangle filled with the button's gradient (start at the top) and outlined in the border.
void FillGradientRect(cg::Context& context, const cg::Rect& rect, const LCocoaDropDownButton& button)
{
    // The shading function reads this array through a bare pointer. That works because the shading
    // is drawn and released before the array goes out of scope.
    LCocoaDropDownButton::Grey ends[2] = {button.crStart, button.crEnd};
    cg::FunctionCallbacks callbacks;
    callbacks.evaluate = GradientEvaluate;
    cg::FunctionRef function = cg::FunctionCreate(ends, callbacks);
    cg::ShadingRef shading = cg::ShadingCreateAxial(cg::Point{rect.origin.x, rect.origin.y},
                                                    cg::Point{rect.origin.x, rect.origin.y + rect.size.height},
                                                    function, true, true);
    // The shading extends past both ends of its axis, so the clip is what keeps it inside the
    // rectangle.
    context.SaveGState();
    context.BeginPath();
    context.AddRect(rect);
    context.Clip();
    context.DrawShading(shading);
    // The clip must be gone before the border is drawn, since half of the line's width falls
    // outside the rectangle.
    context.RestoreGState();
    cg::ShadingRelease(shading);
    cg::FunctionRelease(function);
    SetGrey(context, button.crBorder, false);
    context.SetLineWidth(1);
    context.BeginPath();
    context.AddRect(rect);
    context.StrokePath();
}

} // namespace

// ---- The label

LCocoaToolbarLabel::LCocoaToolbarLabel(const appkit::Rect& frameRect) : appkit::View(frameRect)
{
    SetDrawsItself(true);
}

void LCocoaToolbarLabel::setStringValue(const std::string& value)
{
    text = value;
    SetNeedsDisplay();
}

double LCocoaToolbarLabel::MeasureWidth(const std::string& value)
{
    if (value.empty())
        return 0;
    appkit::TextLayout layout;
    layout.SetText(value);
    // The font must match the one in DrawRect, because setItemString sizes the item from this
    // width.
    layout.SetFont(appkit::Font::LabelFontOfSize(kLabelFontSize));
    // A container this wide keeps the label on one line, so the used width is that of the whole
    // text.
    layout.SetContainerSize(appkit::Size{1e6, 1e6});
    return layout.UsedRect().size.width;
}

void LCocoaToolbarLabel::DrawRect(cg::Context& context, const appkit::Rect&)
{
    appkit::TextLayout layout;
    layout.SetText(text);
    layout.SetFont(appkit::Font::LabelFontOfSize(kLabelFontSize));
    layout.SetForegroundColor(0, 0, 0, 1);
    layout.SetAlignment(appkit::TextAlignment::Centre);
    layout.SetContainerSize(Frame().size);
    layout.Draw(context, appkit::Point{0, 0}, false);
}

bool LToolbarKindIsDropDown(int type)
{
    return type == 3 || type == 8 || type == 9 || type == 11 || type == 16 || type == 17 || type == 18;
}

// These types are all in LToolbarKindIsDropDown too. The others there, 3, 8, 11 and 17, get the
// split button, whose arrow is pressed apart from its image.
bool LToolbarKindIsDropDownWhole(int type)
{
    return type == 9 || type == 16 || type == 18;
}

// Items of these types are reported to the toolbar as selectable by SelectableItemIdentifiers.
bool LToolbarKindIsSelectable(int type)
{
    return type == 7 || type == 8 || type == 9 || type == 14;
}

// Items of these types are held by an LCocoaToolbarCheckItem, which paints a background while
// their button is on.
bool LToolbarKindHasOnStateBackground(int type)
{
    return type == 10 || type == 15 || type == 17 || type == 18;
}

// ---- The image button

LCocoaToolbarButton::LCocoaToolbarButton(const appkit::Rect& frameRect) : appkit::View(frameRect)
{
    SetDrawsItself(true);
}

LCocoaToolbarButton::~LCocoaToolbarButton()
{
    if (picture)
        picture->Release();
}

void LCocoaToolbarButton::SetEnabled(bool value)
{
    enabled = value;
    SetNeedsDisplay();
}

void LCocoaToolbarButton::setState(int value)
{
    buttonState = value;
    SetNeedsDisplay();
    // The on-state background belongs to the view holding the button, so that view has to be
    // redrawn as well.
    if (appkit::View* parent = Superview())
        parent->SetNeedsDisplay();
}

void LCocoaToolbarButton::setImage(appkit::Image* image)
{
    // The new image is retained before the old one is released, so setting the same image again
    // cannot free it.
    if (image)
        image->Retain();
    if (picture)
        picture->Release();
    picture = image;
    SetNeedsDisplay();
}

void LCocoaToolbarButton::DrawRect(cg::Context& context, const appkit::Rect&)
{
    if (!picture)
        return;
    // Image only, centred; a disabled button shows it dimmed.
    appkit::Size size = picture->GetSize();
    appkit::Rect bounds = Bounds();
    // Rounding down keeps the image on whole points: a 32-wide image in a 45-wide button starts at
    // 6, not 6.5.
    appkit::Rect place = appkit::MakeRect(std::floor((bounds.size.width - size.width) / 2),
                                          std::floor((bounds.size.height - size.height) / 2), size.width,
                                          size.height);
    picture->DrawInRect(context, place, appkit::Rect{}, enabled ? 1.0 : 0.5);
}

void LCocoaToolbarButton::MouseDown(const appkit::Event&)
{
    if (!enabled)
        return;
    // bTracking lasts from press to release, while bClicked follows whether the pointer is over
    // the button. MouseEntered and MouseExited therefore change the pressed look only during a
    // press that began here.
    bClicked = true;
    bTracking = true;
    SetNeedsDisplay();
}

void LCocoaToolbarButton::MouseEntered(const appkit::Event*)
{
    if (!bTracking)
        return;
    bClicked = true;
    SetNeedsDisplay();
}

void LCocoaToolbarButton::MouseExited(const appkit::Event*)
{
    if (!bTracking)
        return;
    bClicked = false;
    SetNeedsDisplay();
}

void LCocoaToolbarButton::MouseUp(const appkit::Event& event)
{
    if (!bTracking)
        return;
    bTracking = false;
    // The event is in window coordinates; an empty rectangle serves to convert the single point.
    // The left and top edges count as inside, the right and bottom ones do not.
    appkit::Rect at = ConvertRectFromBase(appkit::MakeRect(event.locationInWindow.x, event.locationInWindow.y, 0, 0));
    appkit::Rect bounds = Bounds();
    const bool inside = at.origin.x >= 0 && at.origin.y >= 0 && at.origin.x < bounds.size.width &&
                        at.origin.y < bounds.size.height;
    // The command may remove this item or close its window. The extra reference keeps the button
    // alive for the lines after the call, and Release has to stay last.
    Retain();
    if (inside && target)
        target->handleItemClick(this);
    // The pressed look ends after the command returns, so the button still counts as pressed while
    // its handler runs.
    bClicked = false;
    SetNeedsDisplay();
    Release();
}

// ---- The drop-down button

LCocoaDropDownButton::LCocoaDropDownButton(const appkit::Rect& frameRect, bool whole)
    : LCocoaToolbarButton(frameRect), bWholeType(whole)
{
}

LCocoaDropDownButton::~LCocoaDropDownButton()
{
    // These three images belong to this class; the base destructor releases only its own picture.
    ReleaseImages();
}

void LCocoaDropDownButton::ReleaseImages()
{
    for (appkit::Image** image : {&imgNormal, &imgHighlighted, &imgDisabled}) {
        if (*image)
            (*image)->Release();
        *image = nullptr;
    }
}

void LCocoaDropDownButton::updateColors()
{
    crStart = Grey{160 / 255.0, 1};
    crEnd = Grey{210 / 255.0, 1};
    crBorder = Grey{130 / 255.0, 1};
    crArrow = Grey{25 / 255.0, 1};
    crBorderDisabled = Grey{130 / 255.0, 0.55};
    crArrowDisabled = Grey{25 / 255.0, 0.55};
}

void LCocoaDropDownButton::setIconID(int icon)
{
    // The old images go first, so an icon that fails to load leaves a button that draws its arrow
    // without an image.
    ReleaseImages();
    _iconID = icon;
    LGuiIcon resource(icon);
    appkit::Image* loaded = resource.GetCocoaImage();
    if (!loaded) {
        SetNeedsDisplay();
        return;
    }
    // Each look gets its own copy, because the tints below are painted into the pixels and must
    // not reach the loaded image. The copies are held until ReleaseImages.
    imgNormal = loaded->Copy();
    imgHighlighted = loaded->Copy();
    imgDisabled = loaded->Copy();
    const appkit::Rect square = appkit::MakeRect(0, 0, 32, 32);
    // Source-atop painting colours just the pixels the icon already covers, so its transparent
    // parts stay clear. Systems from 10.14 on get a lighter darkening, 0.3 instead of 0.75.
    imgHighlighted->FillRectSourceAtop(square, 0, 0, 0, LIsSystemVersion1014OrLater() ? 0.3 : 0.75);
    imgDisabled->FillRectSourceAtop(square, 220 / 255.0, 220 / 255.0, 220 / 255.0, 0.55);
    SetNeedsDisplay();
}

int LCocoaDropDownButton::SplitOrigin() const
{
    // Centres a 49-point group of image, divider and arrow, cutting to a whole point: a width of
    // 60 gives 5. DrawRect and MouseDown share this value, so the arrow reacts where it is drawn.
    return (int)((Frame().size.width - 49) * 0.5);
}

void LCocoaDropDownButton::DrawRect(cg::Context& context, const appkit::Rect&)
{
    const appkit::Rect r = Bounds();
    const bool e = IsEnabled();
    appkit::Image* shown = imgNormal;
    double x0 = 0, ax = 0, ay = 0;
    if (bWholeType) {
        // The whole button is a centred 50-point block. In a width of 60 it starts at 5, the image
        // at 8 and the arrow at 43.
        const double m = (r.size.width - 50) * 0.5;
        x0 = (int)(m + 3);
        if (e && bClicked) {
            FillGradientRect(context, appkit::MakeRect(m, r.origin.y, 50, r.size.height - 3), *this);
            shown = imgHighlighted;
        }
        ax = x0 + 35;
        ay = 11;
    } else {
        x0 = SplitOrigin();
        // A pressed arrow gets the gradient in place of the divider. A press on the image part
        // keeps the divider and darkens the image instead.
        if (e && bClicked && bSplitTypeArrowClicked) {
            FillGradientRect(context, appkit::MakeRect(x0 + 38, 4, 12, 30), *this);
        } else {
            if (e && bClicked)
                shown = imgHighlighted;
            SetGrey(context, e ? crBorder : crBorderDisabled, false);
            context.SetLineWidth(1);
            context.BeginPath();
            context.MoveToPoint(x0 + 36, 4);
            context.AddLineToPoint(x0 + 36, 33);
            context.StrokePath();
        }
        // In a width of 60 the image starts at 5, the divider is at 41 and the arrow runs from 45
        // to 53.
        ax = x0 + 40;
        ay = 27;
    }
    if (!e)
        shown = imgDisabled;
    // The arrow is a triangle 8 wide and 4 deep, its point halfway along at ax + 4.
    SetGrey(context, e ? crArrow : crArrowDisabled, true);
    context.BeginPath();
    context.MoveToPoint(ax, ay);
    context.AddLineToPoint(ax + 8, ay);
    context.AddLineToPoint(ax + 4, ay + 4);
    context.ClosePath();
    context.FillPath();
    if (shown)
        shown->DrawInRect(context, appkit::MakeRect(x0, 3, 32, 32), appkit::Rect{}, 1);
}

void LCocoaDropDownButton::MouseDown(const appkit::Event& event)
{
    if (!IsEnabled())
        return;
    // On a whole button any press counts as an arrow press, which makes handleItemClick choose the
    // drop-down command.
    bSplitTypeArrowClicked = bWholeType;
    if (!bWholeType) {
        appkit::Rect at =
            ConvertRectFromBase(appkit::MakeRect(event.locationInWindow.x, event.locationInWindow.y, 0, 0));
        // The arrow part begins at the divider, 36 points after the image's left edge: in a width
        // of 60, x 41 and beyond.
        if (at.origin.x >= SplitOrigin() + 36)
            bSplitTypeArrowClicked = true;
    }
    LCocoaToolbarButton::MouseDown(event);
}

// ---- The check item

LCocoaToolbarCheckItem::LCocoaToolbarCheckItem(const appkit::Rect& frameRect) : appkit::View(frameRect)
{
    SetDrawsItself(true);
}

void LCocoaToolbarCheckItem::setBackgroundColor(const Colour& colour)
{
    background = colour;
    SetNeedsDisplay();
}

void LCocoaToolbarCheckItem::DrawRect(cg::Context& context, const appkit::Rect&)
{
    // The first button among the subviews decides. The fill covers the label's area too and lies
    // under both, since a view draws before its subviews.
    for (appkit::View* subview : Subviews())
        if (auto* button = dynamic_cast<LCocoaToolbarButton*>(subview)) {
            if (button->state() != 0) {
                context.SetRGBFillColor(background.red, background.green, background.blue, background.alpha);
                context.FillRect(Bounds());
            }
            break;
        }
}

// ---- Items

LCocoaToolbarItemImpl* LCocoaToolbarItemImpl::initWithButton(LCocoaToolbarButton* button,
                                                             const std::string& identifier,
                                                             const LToolBar::ToolBarItem* item, LWindow* window)
{
    (void)window;
    // On failure nothing has been created or taken over, so the caller still owns the button.
    if (!item || !button) {
        LDEBUGPF("Invalid toolbar item");
        return nullptr;
    }
    LCocoaToolbarItemImpl* self = new LCocoaToolbarItemImpl(identifier);
    // The entry is kept by pointer, so the list it comes from must outlive the item.
    self->pItem = item;
    self->itemButton = button;
    self->appkit::ToolbarItem::SetEnabled(true);
    self->bDropDownWhole = LToolbarKindIsDropDownWhole(item->Type);
    self->bDropDown = LToolbarKindIsDropDown(item->Type);
    const double w = button->Frame().size.width;
    const double h = button->Frame().size.height;
    const appkit::Size size{w, h + kToolbarLabelHeight};
    // Equal minimum and maximum sizes stop the toolbar from stretching or squeezing the item.
    self->SetMinSize(size);
    self->SetMaxSize(size);
    appkit::View* holder = nullptr;
    if (LToolbarKindHasOnStateBackground(item->Type)) {
        auto* check = new LCocoaToolbarCheckItem(appkit::MakeRect(0, 0, w, h + kToolbarLabelHeight));
        check->setBackgroundColor(kControlHighlightColour);
        holder = check;
    } else {
        holder = new appkit::View(appkit::MakeRect(0, 0, w, h + kToolbarLabelHeight));
    }
    self->SetView(holder);
    // The item now holds the view, so the reference from new is given up.
    holder->Release();
    // Views are flipped here: the button on top, its label below it.
    button->SetFrame(appkit::MakeRect(0, 0, w, h));
    holder->AddSubview(button);
    auto* label = new LCocoaToolbarLabel(appkit::MakeRect(0, h, w, kToolbarLabelHeight));
    holder->AddSubview(label);
    label->Release();
    // The label is kept alive by the holder view; this pointer adds no reference of its own.
    self->itemLabel = label;
    return self;
}

LCocoaToolbarItemImpl::~LCocoaToolbarItemImpl() = default;

double LCocoaToolbarItemImpl::BaseWidth() const
{
    if (!bDropDown)
        return kToolbarButtonWidth;
    return bDropDownWhole ? kToolbarDropDownWholeWidth : kToolbarDropDownSplitWidth;
}

std::string LCocoaToolbarItemImpl::itemString() const
{
    return itemLabel ? itemLabel->stringValue() : std::string();
}

void LCocoaToolbarItemImpl::setItemString(const char* text)
{
    if (!itemLabel)
        return;
    const std::string value = text ? text : "";
    itemLabel->setStringValue(value);
    // The text gets 8 points of room, but the item does not shrink below its base width: a label
    // measuring 80 asks for 88, while a very short one leaves BaseWidth in force.
    const double width = std::max(LCocoaToolbarLabel::MeasureWidth(value) + 8, BaseWidth());
    appkit::View* holder = GetView();
    appkit::Rect frame = holder->Frame();
    frame.size.width = width;
    holder->SetFrame(frame);
    appkit::Rect buttonFrame = itemButton->Frame();
    buttonFrame.size.width = width;
    // The button takes the full width as well, so that its image stays centred above the label.
    itemButton->SetFrame(buttonFrame);
    itemLabel->SetFrame(appkit::MakeRect(0, buttonFrame.size.height, width, kToolbarLabelHeight));
    // The limits must follow the new width, or they would hold the item at its old size.
    SetMinSize(frame.size);
    SetMaxSize(frame.size);
}

void LCocoaToolbarItemImpl::setIconID(int icon)
{
    _iconID = icon;
    // A drop-down button loads the icon itself, since it needs three tinted copies where a plain
    // button needs one image.
    if (auto* dropDown = dynamic_cast<LCocoaDropDownButton*>(itemButton)) {
        dropDown->setIconID(icon);
        return;
    }
    LGuiIcon resource(icon);
    // An invalid icon leaves the button's present image in place.
    if (!resource.IsValid()) {
        LASSERTTEXT(false, "IsValid()");
        LDEBUGPF("Invalid image");
        return;
    }
    itemButton->setImage(resource.GetCocoaImage());
}

void LCocoaToolbarItemImpl::SetEnabled(bool value)
{
    appkit::ToolbarItem::SetEnabled(value);
    if (itemButton) {
        // Item and button each have an enabled flag: the item's is what validation reports, the
        // button's decides dimming and whether presses count. Both must change together.
        itemButton->SetEnabled(value);
        itemButton->SetNeedsDisplay();
    }
}

void LCocoaToolbarItemImpl::Validate()
{
    appkit::ToolbarItem::Validate();
    if (!itemButton)
        return;
    // The base validation may have changed the item's state, so it is copied to the button
    // afterwards.
    itemButton->SetEnabled(IsEnabled());
    itemButton->SetNeedsDisplay();
    if (auto* check = dynamic_cast<LCocoaToolbarCheckItem*>(itemButton->Superview()))
        check->SetNeedsDisplay();
}

// ---- The delegate and manager

LCocoaToolbarImpl::LCocoaToolbarImpl(LWindow* window, const char* toolbarID) : pWindow(window)
{
    tlbr = new appkit::Toolbar(toolbarID ? toolbarID : "");
    tlbr->SetDelegate(this);
    tlbr->SetAllowsUserCustomization(false);
    tlbr->SetAutosavesConfiguration(false);
    // Icons only: the labels are the items' own.
    tlbr->SetDisplayMode(appkit::kToolbarDisplayModeIconOnly);
}

LCocoaToolbarImpl::~LCocoaToolbarImpl()
{
    // The toolbar may live on in its window: nothing it holds may reach this object any more.
    tlbr->SetDelegate(nullptr);
    for (appkit::ToolbarItem* item : tlbr->Items())
        if (auto* ours = dynamic_cast<LCocoaToolbarItemImpl*>(item)) {
            // Both the button's target and the menu action's captured pointer lead to this object,
            // so each is cleared for items that outlive it.
            if (ours->button())
                ours->button()->target = nullptr;
            if (ours->MenuFormRepresentation())
                ours->MenuFormRepresentation()->SetAction(nullptr);
        }
    tlbr->Release();
}

std::string LCocoaToolbarImpl::getItemIdentifier(size_t index) const
{
    if (!pItems || index >= pItems->Size || !(*pItems)[index]) {
        LDEBUGPF("Invalid item at index: %d", (int)index);
        return std::string();
    }
    const LToolBar::ToolBarItem* entry = (*pItems)[index];
    // Spaces and separators use AppKit's standard identifiers, so several entries may share one.
    if (entry->Type == TBI_FLEXSPACE)
        return appkit::kToolbarFlexibleSpaceItemIdentifier;
    if (entry->Type == TBI_SEPARATOR)
        return appkit::kToolbarSeparatorItemIdentifier;
    // A toolbar "main" with text "Open" and command 12 gives "main_Open_12". Text too long for the
    // buffer is cut by snprintf.
    char identifier[LSTR * 3];
    snprintf(identifier, sizeof(identifier), "%s_%s_%d", tlbr->Identifier().c_str(),
             entry->szText ? entry->szText : "", entry->CommandID);
    return identifier;
}

LCocoaToolbarItemImpl* LCocoaToolbarImpl::createItem(size_t index)
{
    if (!pItems || index >= pItems->Size || !(*pItems)[index]) {
        LDEBUGPF("Invalid item at index: %d", (int)index);
        return nullptr;
    }
    const LToolBar::ToolBarItem* entry = (*pItems)[index];
    const std::string identifier = getItemIdentifier(index);
    LCocoaToolbarButton* button = nullptr;
    if (LToolbarKindIsDropDown(entry->Type)) {
        const bool whole = LToolbarKindIsDropDownWhole(entry->Type);
        auto* dropDown = new LCocoaDropDownButton(
            appkit::MakeRect(0, 0, whole ? kToolbarDropDownWholeWidth : kToolbarDropDownSplitWidth,
                             kToolbarButtonHeight),
            whole);
        // The colours are set before the button can be drawn, since DrawRect takes them from its
        // fields.
        dropDown->updateColors();
        button = dropDown;
    } else {
        button = new LCocoaToolbarButton(appkit::MakeRect(0, 0, kToolbarButtonWidth, kToolbarButtonHeight));
    }
    LCocoaToolbarItemImpl* item = LCocoaToolbarItemImpl::initWithButton(button, identifier, entry, pWindow);
    button->Release(); // the item's view holds it
    // If no item was made, the release above gave up the button's last reference here, so it must
    // not be used after this point.
    if (!item)
        return nullptr;
    item->setIconID(entry->IconID);
    item->setItemString(entry->szText);
    item->SetToolTip(entry->szTip ? entry->szTip : "");
    // The same command goes to three places: the item, where findItem looks, the button's tag,
    // read by handleItemClick, and the menu form's tag, read by handleMenuItemClick.
    item->setCommandID(entry->CommandID);
    button->SetTag(entry->CommandID);
    button->target = this;
    // What the item is when the toolbar is too narrow to show it.
    auto* menuForm = new appkit::MenuItem(entry->szText ? entry->szText : "",
                                          [this](appkit::MenuItem& chosen) { handleMenuItemClick(chosen); });
    menuForm->SetTag(entry->CommandID);
    menuForm->SetEnabled(true);
    item->SetMenuFormRepresentation(menuForm);
    menuForm->Release();
    return item;
}

void LCocoaToolbarImpl::createItems()
{
    if (!pItems) {
        LDEBUGPF("Invalid list of items");
        return;
    }
    if (!pWindow || !pWindow->IsWindowValid()) {
        LDEBUGPF("Invalid window");
        return;
    }
    // Leftover identifiers would shift the new ones, and an index into arrItems would no longer
    // name the same entry in pItems.
    LASSERTTEXT(arrItems.empty(), "arrItems.count == 0");
    for (size_t i = 0; i < pItems->Size; i++) {
        std::string identifier = getItemIdentifier(i);
        LTRACEF("Adding item: %s", identifier.c_str());
        // A missing entry still adds an empty string, which keeps later indexes in step.
        arrItems.push_back(identifier);
    }
    // The toolbar is attached once arrItems is filled, because it asks its delegate for the
    // default identifiers.
    appkit::Window* window = LMacWindow::GetCocoaWindow(pWindow->hwndDlg);
    if (window)
        window->SetToolbar(tlbr);
    if (tlbr->IsVisible()) {
        tlbr->SetVisible(false);
        tlbr->SetVisible(true);
    }
}

void LCocoaToolbarImpl::resetItems()
{
    // The count is taken beforehand because the list shrinks with each removal; the first item
    // goes each time.
    const size_t count = tlbr->Items().size();
    for (size_t i = 0; i < count; i++)
        tlbr->RemoveItemAtIndex(0);
    // Inserting by identifier makes the delegate build new items. Hidden ones return, and labels,
    // icons and enabled states start again from the list.
    for (size_t i = 0; i < arrItems.size(); i++)
        tlbr->InsertItemWithItemIdentifier(arrItems[i], (int)i);
}

void LCocoaToolbarImpl::showToolbar(bool show)
{
    tlbr->SetVisible(show);
    appkit::Window* window = pWindow ? LMacWindow::GetCocoaWindow(pWindow->hwndDlg) : nullptr;
    if (!window) {
        LDEBUGPF("Invalid window");
        return;
    }
    auto* manager = dynamic_cast<LMacWindowManager*>(window->Delegate());
    LASSERTTEXT(manager != nullptr, "[wndw.delegate isKindOfClass:[LMacWindowManager class]]");
    // Showing or hiding the toolbar changes the room left for the content, so the controls are
    // laid out again.
    if (manager)
        manager->relayoutControls();
}

bool LCocoaToolbarImpl::isToolbarVisible() const
{
    return tlbr->IsVisible();
}

// Searches the items now in the toolbar, so a hidden item is not found and operations on it have
// no effect. If two items share a command, the first one is returned.
LCocoaToolbarItemImpl* LCocoaToolbarImpl::findItem(int command) const
{
    for (appkit::ToolbarItem* item : tlbr->Items())
        if (auto* ours = dynamic_cast<LCocoaToolbarItemImpl*>(item))
            if (ours->commandID() == command)
                return ours;
    return nullptr;
}

void LCocoaToolbarImpl::enableItem(int command, bool enable)
{
    if (LCocoaToolbarItemImpl* item = findItem(command)) {
        item->SetEnabled(enable);
        item->Validate();
    }
}

bool LCocoaToolbarImpl::isItemEnabled(int command) const
{
    LCocoaToolbarItemImpl* item = findItem(command);
    return item && item->IsEnabled();
}

void LCocoaToolbarImpl::showItem(int command, bool visible)
{
    // This refers to the toolbar's own list, not a copy, so the loop below returns as soon as it
    // has removed an item.
    const std::vector<appkit::ToolbarItem*>& current = tlbr->Items();
    if (!visible) {
        for (size_t i = 0; i < current.size(); i++) {
            auto* ours = dynamic_cast<LCocoaToolbarItemImpl*>(current[i]);
            if (ours && ours->commandID() == command) {
                tlbr->RemoveItemAtIndex((int)i);
                return;
            }
        }
        return;
    }
    // An item already shown is left alone, so showing it twice adds no second one.
    if (findItem(command) || !pItems)
        return;
    for (size_t entry = 0; entry < pItems->Size; entry++) {
        if (!(*pItems)[entry] || (*pItems)[entry]->CommandID != command)
            continue;
        // Among the items shown now, after those that come before it in the list; the list index
        // itself is too far on while earlier entries are hidden.
        int index = 0;
        // With entries A, B, C and D and both B and C hidden, showing C (entry 2) counts only A.
        // The index is 1 and the toolbar reads A, C, D.
        for (appkit::ToolbarItem* item : current) {
            auto at = std::find(arrItems.begin(), arrItems.end(), item->ItemIdentifier());
            if (at != arrItems.end() && (size_t)(at - arrItems.begin()) < entry)
                index++;
        }
        // The item is made anew by the delegate and so starts with the icon, label and tooltip of
        // its entry.
        tlbr->InsertItemWithItemIdentifier(getItemIdentifier(entry), index);
        return;
    }
}

bool LCocoaToolbarImpl::isItemVisible(int command) const
{
    return findItem(command) != nullptr;
}

void LCocoaToolbarImpl::setItemLabel(int command, const char* label)
{
    LCocoaToolbarItemImpl* item = findItem(command);
    if (!item || !item->entry()) {
        LDEBUGPF("Item with command not found");
        return;
    }
    item->setItemString(label);
}

void LCocoaToolbarImpl::setItemIcon(int command, int icon)
{
    LCocoaToolbarItemImpl* item = findItem(command);
    if (!item) {
        LDEBUGPF("Item with commaand ID not found");
        return;
    }
    if (!item->entry()) {
        LDEBUGPF("Item with command not found");
        return;
    }
    item->setIconID(icon);
}

void LCocoaToolbarImpl::setItemTooltip(int command, const char* tip)
{
    LCocoaToolbarItemImpl* item = findItem(command);
    if (!item) {
        LDEBUGPF("Item with command not found");
        return;
    }
    item->SetToolTip(tip ? tip : "");
}

void LCocoaToolbarImpl::selectItem(int command, bool selected)
{
    LCocoaToolbarItemImpl* item = findItem(command);
    if (!item) {
        LDEBUGPF("Item with command not found");
        return;
    }
    // Deselecting clears the toolbar's selection only if this item holds it, so another item's
    // selection survives.
    if (selected)
        tlbr->SetSelectedItemIdentifier(item->ItemIdentifier());
    else if (tlbr->SelectedItemIdentifier() == item->ItemIdentifier())
        tlbr->SetSelectedItemIdentifier("");
    // The button's state is kept apart from the toolbar's selection; it is what makes a check item
    // paint its background.
    item->button()->setState(selected ? 1 : 0);
}

bool LCocoaToolbarImpl::isItemSelected(int command) const
{
    LCocoaToolbarItemImpl* item = findItem(command);
    if (!item) {
        LDEBUGPF("Item with command not found");
        return false;
    }
    return tlbr->SelectedItemIdentifier() == item->ItemIdentifier();
}

void LCocoaToolbarImpl::setDropDownCommand(int command, int dropDownCommand)
{
    LCocoaToolbarItemImpl* item = findItem(command);
    if (!item) {
        LDEBUGPF("Item not found: %d", command);
        return;
    }
    // Only a drop-down button has a second command, which runs when its arrow part was pressed.
    auto* dropDown = dynamic_cast<LCocoaDropDownButton*>(item->button());
    if (!dropDown) {
        LDEBUGPF("Invalid dropdown item");
        return;
    }
    dropDown->setDropDownCommand(dropDownCommand);
}

appkit::Rect LCocoaToolbarImpl::getDropDownItemBounds(int command) const
{
    LCocoaToolbarItemImpl* item = findItem(command);
    if (!item) {
        LDEBUGPF("Item not found");
        return appkit::Rect{};
    }
    if (!item->itemView()) {
        LDEBUGPF("Not a drop down item");
        return appkit::Rect{};
    }
    appkit::Window* window = tlbr->GetWindow();
    appkit::View* content = window ? window->ContentView() : nullptr;
    if (!content)
        return appkit::Rect{};
    // The window's content rectangle still includes the toolbar, while the content view lies below
    // it. Heights of 600 and 548 make the toolbar 52 high.
    const double toolbarHeight =
        window->ContentRectForFrameRect(window->Frame()).size.height - content->Frame().size.height;
    // The band and the content view share their left edge.
    const appkit::Rect place = window->ToolbarItemFrame(item);
    // The result spans the toolbar's whole height from y 0, while its width is that of the item's
    // own view.
    return appkit::MakeRect(place.origin.x, 0, item->itemView()->Frame().size.width, toolbarHeight);
}

void LCocoaToolbarImpl::setToolbarItemIcon(LCocoaToolbarItemImpl* item, int icon)
{
    LTRACEF("Icon ID: %d", icon);
    if (item)
        item->setIconID(icon);
}

void LCocoaToolbarImpl::RunCommand(int command, bool fromMenu)
{
    (void)fromMenu;
    appkit::Window* window = LMacWindow::GetCocoaWindow(pWindow->hwndDlg);
    // Focus moves to the dialog view before the command runs. A failure is logged and the command
    // is still sent.
    if (!window || !window->MakeFirstResponder(pWindow->hwndDlg))
        LDEBUGPF("Can't set focus on control");
    LTRACEF("Running command: %d", command);
    // The command may close the window, so nothing after this call uses the fields of this object.
    LViewSendCommandToWindow(command, 0, pWindow);
    LTRACEF("Finished command: %d", command);
}

void LCocoaToolbarImpl::handleItemClick(LCocoaToolbarButton* sender)
{
    if (!pWindow || !pWindow->IsWindowValid()) {
        LDEBUGPF("Invalid window");
        return;
    }
    if (!sender || !sender->IsEnabled())
        return;
    int command = sender->Tag();
    // MouseDown recorded which part was pressed: the arrow part selects the drop-down command, the
    // image part the button's own.
    if (auto* dropDown = dynamic_cast<LCocoaDropDownButton*>(sender))
        if (dropDown->isSplitTypeArrowClicked())
            command = dropDown->dropDownCommand();
    RunCommand(command, false);
}

void LCocoaToolbarImpl::handleMenuItemClick(appkit::MenuItem& sender)
{
    if (!pWindow || !pWindow->IsWindowValid()) {
        LDEBUGPF("Invalid window");
        return;
    }
    if (!sender.IsEnabled())
        return;
    // A menu entry has no arrow part, so a drop-down item chosen from the menu runs its main
    // command.
    RunCommand(sender.Tag(), true);
}

appkit::ToolbarItem* LCocoaToolbarImpl::ItemForItemIdentifier(appkit::Toolbar&, const std::string& identifier, bool)
{
    // AppKit supplies its standard spaces and separators itself; the other identifiers lead back
    // to their entry by their place in arrItems.
    auto at = std::find(arrItems.begin(), arrItems.end(), identifier);
    if (at == arrItems.end())
        return nullptr;
    return createItem((size_t)(at - arrItems.begin()));
}

std::vector<std::string> LCocoaToolbarImpl::DefaultItemIdentifiers(appkit::Toolbar&)
{
    return arrItems;
}

std::vector<std::string> LCocoaToolbarImpl::SelectableItemIdentifiers(appkit::Toolbar&)
{
    std::vector<std::string> selectable;
    if (!pItems)
        return selectable;
    // Missing entries are skipped here, since this list is matched by identifier and not by
    // position.
    for (size_t i = 0; i < pItems->Size; i++)
        if ((*pItems)[i] && LToolbarKindIsSelectable((*pItems)[i]->Type))
            selectable.push_back(getItemIdentifier(i));
    return selectable;
}

bool LCocoaToolbarImpl::ValidateToolbarItem(appkit::ToolbarItem& item)
{
    auto* ours = dynamic_cast<LCocoaToolbarItemImpl*>(&item);
    // AppKit applies this answer to the item, so returning its present state lets a change made by
    // enableItem last.
    return ours && ours->IsEnabled();
}
