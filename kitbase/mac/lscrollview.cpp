/*
 * Ties a portable scroll view object to a native scroll view and the document view inside it. One
 * of the Init overloads has to succeed first: it sets the window and view pointers and points the
 * native view back at this object, and the sizing and scrolling methods return early without them.
 * Callers pass sizes in pixels while native frames are in points, so values are divided by Scale
 * on the way in and multiplied by it on the way out. Destroy undoes the link, after which Init can
 * run again.
 */
#include "kitbase/mac/lscrollview.h"

#include <algorithm>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoapaintcontrolimpl.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "kitbase/mac/ltoolbar.h"
#include "platform/appkit/window.h"

LScrollView::~LScrollView()
{
    // The native view may have been linked to another object in the meantime, so the back pointer
    // is cleared only while it still names this one. Left set, it would dangle.
    if (pScrollView && pScrollView->kitbaseScrollView() == this)
        pScrollView->setKitbaseScrollView(nullptr);
}

double LScrollView::Scale() const
{
    return LMacWindow::GetBackingScaleFactor(pScrollWindow ? pScrollWindow->hwndDlg : nullptr);
}

// Adopts the control with this id when it is already a scroll view holding a usable document, and
// otherwise creates a new one. A non-null pScrollWindow is the mark of an initialized object, so
// the invalid-parent exit leaves it null and Init can be tried again.
void LScrollView::Init(LWindow& window, int cid, int unused1, int unused2)
{
    (void)unused1;
    (void)unused2;
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "ID: %d", cid);
    if (pScrollWindow) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Control is already initialized!");
        return;
    }
    if (!window.hwndDlg) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid parent control!");
        return;
    }
    auto* existing = dynamic_cast<LCustomCocoaScrollView*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
    if (existing && existing->hasSubView() && dynamic_cast<LCocoaViewBase*>(existing->DocumentView())) {
        pScrollWindow = &window;
        pScrollView = existing;
        // The dynamic_cast in the condition has already proved the type, which is what permits the
        // static_cast.
        pDocumentView = static_cast<LCocoaViewBase*>(existing->DocumentView());
        pScrollView->setKitbaseScrollView(this);
        return;
    }
    auto* scroll = new LCustomCocoaScrollView(window.hwndDlg->Frame(), cid);
    window.hwndDlg->AddSubview(scroll);
    // The superview holds its own reference after AddSubview, so the one from new is given up.
    // From here on pScrollView is good only as long as the view stays embedded.
    scroll->Release();
    pScrollWindow = &window;
    pScrollView = scroll;
    pScrollView->setKitbaseScrollView(this);
    // Comes after the pointers are set because EmbedSubControl refuses to work without them. With
    // an id of 1 or more, pDocumentView stays unset until EmbedSubControl is called separately.
    if (cid < 1)
        EmbedSubControl(0);
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "Returning");
}

// Takes over views that are already nested: the window holds scroll, and scroll holds sub. Each
// link is checked before a member is written, so a rejected call leaves the object unchanged.
void LScrollView::Init(LWindow& window, LCustomCocoaScrollView* scroll, appkit::View* sub)
{
    if (pScrollWindow) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Control was already initialized");
        return;
    }
    if (!window.hwndDlg) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid parent control");
        return;
    }
    if (!scroll || scroll->Superview() != window.hwndDlg) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Scroll view was not yet embedded in the parent window");
        return;
    }
    auto* document = dynamic_cast<LCocoaViewBase*>(sub);
    if (!scroll->hasSubView() || scroll->DocumentView() != sub || !document) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid embedded sub view");
        return;
    }
    pScrollWindow = &window;
    pScrollView = scroll;
    pDocumentView = document;
    pScrollView->setKitbaseScrollView(this);
}

void LScrollView::EmbedSubControl(int id)
{
    if (pScrollView && pScrollView->DocumentView())
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "subView == nil", __FILE__, __LINE__);
    if (!pScrollWindow || !pScrollView) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid window");
        return;
    }
    appkit::View* control = nullptr;
    if (id < 1) {
        control = new LCocoaPaintControlImpl(appkit::MakeRect(0, 0, 500, 30), id, pScrollWindow);
    } else {
        control = LMacWindow::GetControlHandle(pScrollWindow->hwndDlg, id);
        if (!control) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid control: %d", id);
            return;
        }
        // The paint control made by new comes with a reference of its own, while a looked-up
        // control is only borrowed. This Retain evens out the two branches, so the Release calls
        // below fit both.
        control->Retain();
    }
    auto* document = dynamic_cast<LCocoaViewBase*>(control);
    if (!document) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Not a control");
        control->Release();
        return;
    }
    // The scroll view has to take hold of the document before the Release below drops this
    // method's reference.
    pScrollView->setSubView(document);
    pDocumentView = document;
    control->Release();
}

// Takes points, not pixels. The origin is carried over, so a new size does not shift the document.
void LScrollView::SizeDocument(double width, double height)
{
    if (!pDocumentView)
        return;
    appkit::Rect frame = pDocumentView->Frame();
    pDocumentView->SetFrame(appkit::MakeRect(frame.origin.x, frame.origin.y, width, height));
    pDocumentView->SetNeedsDisplay();
    pScrollView->SetNeedsDisplay();
}

void LScrollView::MoveScrollViewPixels(int x, int y, int width, int height)
{
    if (!pScrollWindow) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid window");
        return;
    }
    if (!pScrollView)
        return;
    pScrollWindow->MoveControlPixels(pScrollView, x, y, width, height);
    double s = Scale();
    // The document is made at least as large as the scroll view: content of 300 pixels in a width
    // of 400 at scale 2 gives 200 points.
    SizeDocument(std::max(contentWidth, width) / s, std::max(contentHeight, height) / s);
}

void LScrollView::SetContentSize(int width, int height)
{
    if (!pScrollWindow || !pScrollView) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid window");
        return;
    }
    // Kept in pixels, so that a later MoveScrollViewPixels can size the document again from the
    // same content.
    contentWidth = width;
    contentHeight = height;
    double s = Scale();
    appkit::Size visible = pScrollView->ContentSize();
    // The visible size is in points already, so only the content is divided. At scale 2, 600
    // pixels become 300 points, raised to 350 if that much is visible.
    SizeDocument(std::max(width / s, visible.width), std::max(height / s, visible.height));
}

int LScrollView::GetContentSizeHorizontalPixels() const
{
    if (!pScrollWindow || !pScrollView) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid window");
        return 0;
    }
    // The visible width is rounded to a whole pixel: 150.25 points at scale 2 are 300.5 and count
    // as 301. Wider content wins over it.
    return std::max(contentWidth, (int)(pScrollView->ContentSize().width * Scale() + 0.5));
}

int LScrollView::GetContentSizeVerticalPixels() const
{
    if (!pScrollWindow || !pScrollView) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid window");
        return 0;
    }
    return std::max(contentHeight, (int)(pScrollView->ContentSize().height * Scale() + 0.5));
}

void LScrollView::GetViewSize(int& x, int& y, int& width, int& height) const
{
    if (!pScrollWindow || !pScrollView) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid window");
        // The four outputs keep whatever the caller had in them.
        return;
    }
    double s = Scale();
    appkit::Rect frame = pScrollView->Frame();
    x = (int)(frame.origin.x * s + 0.5);
    y = (int)(frame.origin.y * s + 0.5);
    width = (int)(frame.size.width * s + 0.5);
    height = (int)(frame.size.height * s + 0.5);
    // The toolbar height is added after scaling and so goes into the pixel value as it stands.
    if (pScrollWindow->wndw && pScrollWindow->wndw->HasVisibleToolbar())
        y += LToolBar::GetToolBarHeight(pScrollWindow->hwndDlg);
}

void LScrollView::ScrollVerticallyToPixels(int y)
{
    if (!pScrollWindow || !pScrollView)
        return;
    // The current horizontal offset is passed back in, so only the vertical position changes.
    pScrollView->ScrollPoint(appkit::Point{pScrollView->DocumentVisibleRect().origin.x, y / Scale()});
}

void LScrollView::Destroy()
{
    LDebug::Log("void LScrollView::Destroy()", false);
    // Has to precede the resets below, since it still needs pScrollView. Only the link is cut; the
    // native view is not taken out of its window here.
    if (pScrollView && pScrollView->kitbaseScrollView() == this)
        pScrollView->setKitbaseScrollView(nullptr);
    pScrollView = nullptr;
    pDocumentView = nullptr;
    pScrollWindow = nullptr;
}
