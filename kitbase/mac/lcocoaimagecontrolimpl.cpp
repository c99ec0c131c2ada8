/*
 * Shows pictures in image views and gives the window its operations for icons and bitmaps. Loading
 * by id and by name both end in setImageWithResourceImage, which also gives a view without an area
 * its size. AddBitmap goes through AddIcon, so both kinds are one class, found again by the tag
 * set when it was added.
 */
#include "kitbase/mac/lcocoaimagecontrolimpl.h"

#include <cstdio>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lguiobjects.h"
#include "kitbase/mac/ltoolbar.h"
#include "platform/appkit/image.h"

LCocoaImageControlImpl::LCocoaImageControlImpl(const appkit::Rect& rect) : appkit::ImageView(rect)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
}

// A null picture is set as well and leaves the frame alone. One missing dimension is enough to
// take both from the picture: a 100 by 0 view given a 32 by 32 picture becomes 32 by 32, at the
// same origin.
void LCocoaImageControlImpl::setImageWithResourceImage(appkit::Image* picture)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    SetImage(picture);
    // A control without an area takes the picture's size; one with an area keeps it.
    appkit::Rect rect = Frame();
    if (picture && (rect.size.width == 0 || rect.size.height == 0)) {
        rect.size = picture->GetSize();
        SetFrame(rect);
        SetNeedsDisplay();
    }
}

void LCocoaImageControlImpl::setImageWithResourceID(int resource)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d", resource);
    LGuiCocoaImage picture;
    picture.LoadFromResourceID(resource);
    setImageWithResourceImage(picture.image);
}

void LCocoaImageControlImpl::setImageWithResourceName(const char* name)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Resource: %s", name ? name : "");
    LGuiCocoaImage picture;
    // A null name skips both the load and the log line. A failed load is logged, and the method
    // still goes on to set whatever picture.image holds.
    if (name && !picture.LoadFromResource(name))
        LDebug::Log("Unable to load resource:", name, true);
    setImageWithResourceImage(picture.image);
}

void LCocoaImageControlImpl::MouseDown(const appkit::Event& event)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    LViewLoseEditControlFocus(this);
    appkit::ImageView::MouseDown(event);
}

void LCocoaImageControlImpl::RightMouseDown(const appkit::Event& event)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    LViewLoseEditControlFocus(this);
    appkit::ImageView::RightMouseDown(event);
}

// ---- the window's operations

namespace {

// Null when the id has no control or the control is of another class, so callers must test the
// result.
LCocoaImageControlImpl* ImageControlOf(const LMacWindow& window, int cid)
{
    return dynamic_cast<LCocoaImageControlImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
}

// The placeholder of icons and bitmaps, in window pixels.
constexpr int kPlaceholderPixels[4] = {0, -300, 500, 30};

} // namespace

void LMacWindow::AddIcon(int cid)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d", cid);
    AddIcon(cid, -1, kPlaceholderPixels[0], kPlaceholderPixels[1], kPlaceholderPixels[2], kPlaceholderPixels[3]);
}

void LMacWindow::AddIcon(int cid, int resource, int x, int y, int w, int h)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Resource: %d", resource);
    // The toolbar's height comes off in pixels, before the division by the scale. With y 100, a
    // toolbar of 40 and scale 2, the control lands at (100 - 40) / 2 = 30 points.
    if (bTopLevel)
        y -= LToolBar::GetToolBarHeight(hwndDlg);
    double s = GetBackingScaleFactor(hwndDlg);
    auto* control = new LCocoaImageControlImpl(appkit::MakeRect(x / s, y / s, w / s, h / s));
    control->SetTag(cid);
    if (hwndDlg)
        hwndDlg->AddSubview(control);
    // The overloads without a resource pass -1 and so get an empty view.
    if (resource > 0)
        control->setImageWithResourceID(resource);
    control->Release();
}

void LMacWindow::AddBitmap(int cid)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d", cid);
    AddBitmap(cid, kPlaceholderPixels[0], kPlaceholderPixels[1], kPlaceholderPixels[2], kPlaceholderPixels[3]);
}

void LMacWindow::AddBitmap(int cid, int x, int y, int w, int h)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d", cid);
    AddIcon(cid, -1, x, y, w, h);
}

void LMacWindow::SetIconIcon(int cid, LGuiIcon& icon)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d", cid);
    // This sets the picture directly, without the sizing of setImageWithResourceImage: a view
    // without an area stays that way.
    if (LCocoaImageControlImpl* control = ImageControlOf(*this, cid))
        control->SetImage(icon.GetCocoaImage());
}

void LMacWindow::SetPictureImageTransparent(int cid, int resource)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d, Resource: %d", cid, resource);
    if (LCocoaImageControlImpl* control = ImageControlOf(*this, cid))
        control->setImageWithResourceID(resource);
}
