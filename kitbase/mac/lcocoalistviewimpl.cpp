/*
 * Draws and runs the list itself: its text while empty, a faint picture in the corner, cell
 * editing, and the commands its window gets for focus and right clicks. The content comes from the
 * manager, which the list retains and must detach from when it is destroyed. The picture is a
 * subview that layoutBackgroundImage puts back in its corner whenever the list's frame changes.
 * Row and cell bounds are given in backing pixels, not in points.
 */
#include "kitbase/mac/lcocoalistviewimpl.h"

#include <cmath>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcommands.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/imageview.h"
#include "platform/appkit/textlayout.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/notificationcenter.h"

namespace {

// The background picture's opacity.
constexpr double kBackgroundImageAlpha = 0.3;
// The default text: its top below the list's top, in points, and its grey.
constexpr double kDefaultTextTop = 20;
constexpr double kDefaultTextGrey = 1.0 / 3.0;

} // namespace

LCocoaListViewHeader::LCocoaListViewHeader(const appkit::Rect& frameRect, LWindow* window)
    : appkit::TableHeaderView(frameRect), pWindow(window)
{
}

// The window is asked first, and the header's own handling runs when the command was not taken.
void LCocoaListViewHeader::RightMouseDown(const appkit::Event& event)
{
    if (!LViewSendCommandWithKey(this, keyCmdCtrlRightClick, pWindow))
        appkit::TableHeaderView::RightMouseDown(event);
}

LCocoaListViewImpl::LCocoaListViewImpl(const appkit::Rect& rect, LWindow* window) : LCocoaOutlineViewImpl(rect, window)
{
}

LCocoaListViewImpl::~LCocoaListViewImpl()
{
    // The observer's callback uses the picture, so it is removed before the picture is released.
    cf::NotificationCenter::Default().RemoveObserver(frameObserver);
    frameObserver = 0;
    if (_backgroundImage) {
        _backgroundImage->RemoveFromSuperview();
        _backgroundImage->Release();
        _backgroundImage = nullptr;
    }
    if (_manager) {
        // A reload still queued for the manager leaves the list alone.
        _manager->setAsyncValid(false);
        // The manager can outlive this list if others hold it, so it has to drop its pointer to
        // the view before the reference is given up.
        _manager->forgetView(this);
        _manager->Release();
        _manager = nullptr;
    }
}

void LCocoaListViewImpl::setDefaultSettingsAndFlags(const LListFlags& flags)
{
    // Columns keep their order; the user may resize them, and the autoresizing ones share every
    // change of the list's width equally.
    SetColumnAutoresizingStyle(appkit::ColumnAutoresizing::Uniform);
    appkit::Size spacing = IntercellSpacing();
    // The 10 points are added to the spacing in force, so a second call would widen the columns'
    // gap again: 3 becomes 13, then 23.
    SetIntercellSpacing(appkit::Size{spacing.width + 10, spacing.height});
    SetAllowsEmptySelection(!flags.bNoEmptySelection);
    SetAllowsMultipleSelection(!flags.bSingleSelection);
    setEditable(flags.bEditable);
    setSortableHeader(flags.bSortableHeader);
    setSingleRowSelection(flags.bSingleSelection);
}

void LCocoaListViewImpl::setManager(LCocoaListViewManager* manager)
{
    if (manager == _manager)
        return;
    // The new manager is retained before the old one is released, so that releasing the old one
    // cannot take the new one with it.
    if (manager)
        manager->Retain();
    if (_manager)
        _manager->Release();
    _manager = manager;
}

void LCocoaListViewImpl::setDefaultText(const char* text)
{
    // The text is copied, so the caller's buffer may go. Null removes it, and it is drawn while
    // the list has no rows.
    if (text)
        _defaultText = std::string(text);
    else
        _defaultText.reset();
    SetNeedsDisplay();
}

void LCocoaListViewImpl::setBackgroundImage(appkit::Image* image)
{
    // An earlier picture goes first, so there is one at most. The frame observer stays through a
    // change of picture and is removed when the picture is taken away.
    if (_backgroundImage) {
        if (!image)
            LTRACEPF("Removed existing image");
        _backgroundImage->RemoveFromSuperview();
        _backgroundImage->Release();
        _backgroundImage = nullptr;
    }
    if (!image) {
        cf::NotificationCenter::Default().RemoveObserver(frameObserver);
        frameObserver = 0;
        SetNeedsDisplay();
        return;
    }
    LTRACEPF("Adding image");
    // The picture stays in its corner when the list changes size; scrolling moves only the rows
    // beneath it.
    if (!frameObserver)
        frameObserver = cf::NotificationCenter::Default().AddObserver(
            appkit::kViewFrameDidChangeNotification, this,
            [this](const std::string&, const void*) { layoutBackgroundImage(); });
    appkit::Size size = image->GetSize();
    // The origin does not matter here: layoutBackgroundImage moves the view and keeps the size.
    _backgroundImage = new appkit::ImageView(appkit::MakeRect(0, 0, size.width, size.height));
    _backgroundImage->SetImage(image);
    _backgroundImage->SetAlphaValue(kBackgroundImageAlpha);
    // Presses go through to the rows beneath.
    _backgroundImage->SetMouseThroughWhereEmpty();
    AddSubview(_backgroundImage);
    layoutBackgroundImage();
    SetNeedsDisplay();
}

void LCocoaListViewImpl::layoutBackgroundImage()
{
    if (!_backgroundImage)
        return;
    appkit::Rect visible = ClipRect();
    appkit::Size size = _backgroundImage->Frame().size;
    // With a visible area from 0 to 400 across and 0 to 300 down, a 64 by 64 picture goes to x
    // 336, y 236.
    _backgroundImage->SetFrame(
        appkit::MakeRect(visible.MaxX() - size.width, visible.MaxY() - size.height, size.width, size.height));
    _backgroundImage->SetNeedsDisplay();
}

void LCocoaListViewImpl::editItem(int row, int column)
{
    LCocoaOutlineViewTextField* field = nullptr;
    // The column is a position among the view's columns. A cell without a text field ends in the
    // same log line as a position outside the list.
    if (row >= 0 && row < NumberOfRows() && column >= 0 && column < (int)TableColumns().size())
        field = getTextFieldForCellView(ViewAtColumn(column, row, true));
    if (!field) {
        LDEBUGPF("Cell position out of bounds: row %d, col %d", row, column);
        return;
    }
    // The field is made editable before it is offered the focus, so that the focus starts an edit.
    field->SetEditable(true);
    ScrollRowToVisible(row);
    if (appkit::Window* window = GetWindow())
        window->MakeFirstResponder(field);
}

void LCocoaListViewImpl::setColumnEditable(int column, bool editable)
{
    if (column < 0 || column >= (int)TableColumns().size())
        return;
    // The flag on the column does not change the text fields of the rows, so these are set one by
    // one. An index out of range does nothing.
    TableColumns()[(size_t)column]->SetEditable(editable);
    for (int row = 0; row < NumberOfRows(); row++)
        if (LCocoaOutlineViewTextField* field = getTextFieldForCellView(ViewAtColumn(column, row, true)))
            field->SetEditable(editable);
}

namespace {

// Scales the edges, not the size, so neighbours that touch in points still touch in pixels. At
// scale 1 a row from 10.5 to 30.5 becomes 10 to 30, and the next one begins at 30.
LRectangle ToBacking(const appkit::Rect& rect, double scale)
{
    LRectangle out;
    out.left = (int)(rect.origin.x * scale);
    out.top = (int)(rect.origin.y * scale);
    out.right = (int)((rect.origin.x + rect.size.width) * scale);
    out.bottom = (int)((rect.origin.y + rect.size.height) * scale);
    return out;
}

} // namespace

LRectangle LCocoaListViewImpl::getRowBounds(int row)
{
    // A negative or unknown row gives an empty rectangle and a log line.
    appkit::TableRowView* rowView = row >= 0 ? RowViewAtRow(row, true) : nullptr;
    if (!rowView) {
        LDEBUGPF("Invalid row");
        return LRectangle{};
    }
    return ToBacking(rowView->Frame(), LMacWindow::GetBackingScaleFactor(this));
}

LRectangle LCocoaListViewImpl::getCellBounds(int row, int column)
{
    appkit::TableRowView* rowView = row >= 0 ? RowViewAtRow(row, true) : nullptr;
    if (!rowView) {
        LDEBUGPF("Invalid row");
        return LRectangle{};
    }
    appkit::View* cell = ViewAtColumn(column, row, true);
    if (!cell)
        return LRectangle{};
    // The cell's frame lies in its row: its place in the list is below the row's top.
    appkit::Rect place = cell->Frame();
    // A cell 1 point down in a row that starts at 40 has its top at 41, or at pixel 82 with scale
    // 2.
    place.origin.y += rowView->Frame().origin.y;
    return ToBacking(place, LMacWindow::GetBackingScaleFactor(this));
}

void LCocoaListViewImpl::textFieldReceivedFocus(LCocoaOutlineViewTextField* field)
{
    if (_manager)
        _manager->textFieldReceivedFocus(field);
}

void LCocoaListViewImpl::MouseDown(const appkit::Event& event)
{
    LViewLoseEditControlFocus(this);
    LCocoaOutlineViewImpl::MouseDown(event);
}

void LCocoaListViewImpl::RightMouseDown(const appkit::Event& event)
{
    LViewLoseEditControlFocus(this);
    // The menu is for the row under the pointer: a row outside the selection becomes the one
    // selected first; a click on a selected row keeps the whole selection.
    const int row = RowAtPoint(ConvertPointFromBase(event.locationInWindow));
    if (row >= 0 && !IsRowSelected(row))
        SelectRowIndexes(appkit::IndexSet{row}, false);
    if (!LViewSendCommandWithKey(this, keyCmdCtrlRightClick, pWindow))
        LCocoaOutlineViewImpl::RightMouseDown(event);
}

bool LCocoaListViewImpl::BecomeFirstResponder()
{
    bool accepted = LCocoaOutlineViewImpl::BecomeFirstResponder();
    // A refused focus sends no command.
    if (accepted)
        LViewSendCommandWithKey(this, keyCmdTextFocusSet, pWindow);
    return accepted;
}

void LCocoaListViewImpl::DrawBackgroundInClipRect(cg::Context& context, const appkit::Rect& clip)
{
    if (!_defaultText || NumberOfRows() > 0)
        return;
    appkit::Font font = appkit::Font::LabelFontOfSize(appkit::SystemFontSize() + 1);
    appkit::Size size = appkit::SizeWithAttributes(*_defaultText, font);
    appkit::TextLayout layout;
    layout.SetText(*_defaultText);
    layout.SetFont(font);
    layout.SetForegroundColor(kDefaultTextGrey, kDefaultTextGrey, kDefaultTextGrey, 1);
    // Rounding up and adding a point leaves room for the whole text, so that it is not wrapped by
    // a fraction of a point. The floor below keeps the left edge on a whole offset: 101 points of
    // text in an area of 300 start 99 points in.
    layout.SetContainerSize(appkit::Size{std::ceil(size.width) + 1, std::ceil(size.height) + 1});
    // Centred across the visible area, below the top of the list.
    layout.Draw(context, appkit::Point{clip.origin.x + std::floor((clip.size.width - size.width) / 2), kDefaultTextTop},
                false);
}

// Takes the list itself or the scroll view around it, and gives null for any other control and for
// null.
LCocoaListViewImpl* LListViewOfControl(appkit::View* control)
{
    if (auto* list = dynamic_cast<LCocoaListViewImpl*>(control))
        return list;
    auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(control);
    return scroll ? dynamic_cast<LCocoaListViewImpl*>(scroll->DocumentView()) : nullptr;
}
