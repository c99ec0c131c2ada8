/*
 * Runs a dialog as a view inside a parent window, with optional scrolling on either axis. Init
 * builds the view and ties it to its parent, scroll view and window manager through
 * EmbeddedWindowInitCommon, then generates the controls, sizes the content and places everything.
 * Later moves go through MovePixels, which hands the area left free by the scrollers to
 * LayoutControls, while RelayoutWindow repeats the layout without moving the view. pParentWindow
 * and bInitialised gate both of these. Destroy cuts the ties again in a fixed order, holding its
 * own reference to the view meanwhile.
 */
#include "kitbase/mac/lembeddedwindow.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoaviewbase.h"
#include "kitbase/mac/lcustomcocoascrollview.h"
#include "kitbase/mac/lmacwindowmanager.h"
#include "kitbase/mac/lpaintcontrolprepaint.h"
#include "platform/appkit/scrollview.h"
#include "platform/appkit/window.h"

// pEmbeddedScrollView points at this object's own member, so it is valid only as long as the
// object is.
LEmbeddedWindow::LEmbeddedWindow(bool horizontal, bool vertical, bool unused)
    : bHorzScroll(horizontal), bVertScroll(vertical)
{
    (void)unused;
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    bEmbeddedHorzScroller = horizontal;
    bEmbeddedVertScroller = vertical;
    pEmbeddedScrollView = &scroll;
}

LEmbeddedWindow::~LEmbeddedWindow()
{
    LDebug::Log("LEmbeddedWindow::~LEmbeddedWindow", false);
}

// Does nothing, so controls stay where they were generated. MovePixels and RelayoutWindow call it
// with origin 0, 0 and a size in pixels.
void LEmbeddedWindow::LayoutControls(int x, int y, int width, int height)
{
    (void)x, (void)y, (void)width, (void)height;
}

void LEmbeddedWindow::CmHelp()
{
    PostParentCommand(IDHELP);
}

void LEmbeddedWindow::Init(LWindow& parent, const LDialog::OpenGenData& data)
{
    EmbeddedWindowInitCommon(parent);
    // Without a view there is nothing to build the controls in.
    if (!hwndDlg)
        return;
    // The generator is optional; without one the window starts with no generated controls.
    if (data.pfnGenerate)
        data.pfnGenerate(*this, 0, 0, false);
    // The template's size is scaled to pixels and truncated: 300 x 200 at a scale of 2 becomes 600
    // x 400.
    double s = GetBackingScaleFactor(hwndDlg);
    int width = (int)(data.width * s);
    int height = (int)(data.height * s);
    // Comes before the move, because MovePixels looks at which scrollers are visible and that
    // depends on the content size.
    if (Scrolls())
        SetContentSize(width, height);
    // While bInitialised is false this only places the view. The same call after InitDialog also
    // runs LayoutControls, which then finds the controls set up.
    MovePixels(0, 0, width, height);
    InitDialog();
    bInitialised = true;
    MovePixels(0, 0, width, height);
    EnableControls();
    DebugCheckCommandCallsSuper();
}

// pParentWindow is assigned only after the view, scroll view, window and manager were all found. A
// failure on the way returns early and leaves it as it was.
void LEmbeddedWindow::EmbeddedWindowInitCommon(LWindow& parent)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    hwndDlg = CreateEmbeddedWindow(parent, bHorzScroll, bVertScroll);
    if (!hwndDlg) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid parent window");
        return;
    }
    if (Scrolls()) {
        // The cast gives null for a missing container as well as for one of another class, so both
        // end in the same message.
        auto* container = dynamic_cast<LCustomCocoaScrollView*>(pEmbeddedScrollContainer);
        if (!container) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid scroll view");
            return;
        }
        scroll.Init(parent, container, hwndDlg);
    }

    // A view over a parent that does not paint all of itself lets it show through.
    auto* parentView = dynamic_cast<LCocoaViewBase*>(parent.hwndDlg);
    // Either an embedded parent whose view is not opaque or a parent view carrying the background
    // key is enough. bOpaque is only ever lowered here, so a window already made transparent stays
    // so.
    if ((parent.IsEmbeddedWindow() && parentView && !parentView->isOpaque()) ||
        parent.hwndDlg->AssociatedPointer(kPaintBackgroundKey))
        bOpaque = false;
    bEmbeddedOpaque = bOpaque;
    if (auto* view = dynamic_cast<LCocoaViewBase*>(hwndDlg))
        view->setOpaque(bOpaque);

    appkit::Window* window = GetCocoaWindow(parent.hwndDlg);
    if (!window) {
        LASSERTTEXT(false, "wndw != nil");
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid real window");
        return;
    }
    // The manager is reached as the window's delegate. It keeps the list of embedded windows and
    // supplies the character sizes copied below.
    auto* manager = dynamic_cast<LMacWindowManager*>(window->Delegate());
    if (!manager) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid real window");
        return;
    }
    wndw = window;
    wndwMgr = manager;
    // Paired with removeEmbeddedWindow in Destroy, which relies on wndwMgr having been set first.
    manager->addEmbeddedWindow(this);

    // The address is stored as that of the LWindow base, so readers of this key must take it back
    // as LWindow.
    hwndDlg->SetAssociatedPointer(kAssociatedLWindowKey, static_cast<LWindow*>(this));
    hwndDlg->SetAssociatedPointer(kAssociatedParentLWindowKey, &parent);
    hwndDlg->SetAssociatedView(kAssociatedParentWindowHandleKey, parent.hwndDlg);

    pParentWindow = &parent;
    charWidthPixels = manager->charWidthPixels();
    charHeightPixels = manager->charHeightPixels();
    charWidthPoints = manager->charWidthPoints();
    charHeightPoints = manager->charHeightPoints();
    // Comes last, so that parent, manager and character sizes are in place for whoever handles the
    // command.
    PostCommand(IDWINDOWREADY);
}

bool LEmbeddedWindow::VerticalScrollerShown() const
{
    // Having a scroller is not enough: only a visible one takes room from the layout.
    auto* container = scroll.scrollView();
    return bVertScroll && container && container->HasVerticalScroller() && container->IsVerticalScrollerVisible();
}

bool LEmbeddedWindow::HorizontalScrollerShown() const
{
    auto* container = scroll.scrollView();
    return bHorzScroll && container && container->HasHorizontalScroller() &&
           container->IsHorizontalScrollerVisible();
}

void LEmbeddedWindow::MovePixels(int x, int y, int width, int height)
{
    if (!pParentWindow)
        return;
    // ScrollerWidth is in points. With 15 points at a scale of 2, a visible vertical scroller
    // takes 30 pixels, and a 400 x 300 view is laid out in 370 x 300.
    int scroller = (int)(appkit::ScrollView::ScrollerWidth() * GetBackingScaleFactor(hwndDlg));
    bool vertical = false;
    bool horizontal = false;
    if (!Scrolls()) {
        pParentWindow->MoveControlPixels(hwndDlg, x, y, width, height);
    } else {
        scroll.MoveScrollViewPixels(x, y, width, height);
        vertical = VerticalScrollerShown();
        horizontal = HorizontalScrollerShown();
        if (vertical)
            width -= scroller;
        if (horizontal)
            height -= scroller;
    }
    // Until Init has finished InitDialog the view is only placed, never laid out.
    if (!bInitialised)
        return;
    LayoutControls(0, 0, width, height);
    if (!Scrolls())
        return;
    // A layout that made a scroller appear or go is done once more in the area now free.
    bool changed = false;
    // A scroller that appeared takes its width away, 400 to 370, and one that went gives it back,
    // 370 to 400. The layout is repeated only once, so one that toggles a scroller each time can't
    // loop.
    if (VerticalScrollerShown() != vertical) {
        width += vertical ? scroller : -scroller;
        changed = true;
    }
    if (HorizontalScrollerShown() != horizontal) {
        height += horizontal ? scroller : -scroller;
        changed = true;
    }
    if (changed)
        LayoutControls(0, 0, width, height);
}

// Takes pixels. An axis that scrolls gets the size asked for, while the other keeps the document's
// present size.
void LEmbeddedWindow::SetContentSize(int width, int height)
{
    LTRACEPF("%dx%d", width, height);
    double s = GetBackingScaleFactor(hwndDlg);
    appkit::View* document = scroll.documentView();
    if (bHorzScroll && bVertScroll) {
        scroll.SetContentSize(width, height);
    } else if (bHorzScroll) {
        // Adding 0.5 rounds to the nearest pixel: 100.3 points at a scale of 2 are 200.6, which
        // becomes 201.
        int documentHeight = document ? (int)(document->Frame().size.height * s + 0.5) : 0;
        if (documentHeight < 1) {
            LTRACEPF("Content view height is zero");
            return;
        }
        scroll.SetContentSize(width, documentHeight);
    } else if (bVertScroll) {
        int documentWidth = document ? (int)(document->Frame().size.width * s + 0.5) : 0;
        if (documentWidth < 1) {
            LTRACEPF("Content view width is zero");
            return;
        }
        scroll.SetContentSize(documentWidth, height);
    } else if (hwndDlg) {
        appkit::Rect frame = hwndDlg->Frame();
        // Frames are in points, so the pixels are divided by the scale: 600 at 2 gives 300. The
        // origin is kept.
        hwndDlg->SetFrame(appkit::MakeRect(frame.origin.x, frame.origin.y, width / s, height / s));
        hwndDlg->SetNeedsDisplay();
    }
}

// Along a scrolling axis the layout gets the full content size, along a fixed one only the visible
// area.
void LEmbeddedWindow::RelayoutWindow()
{
    if (!pParentWindow || !bInitialised || !hwndDlg)
        return;
    int width = 0;
    int height = 0;
    LCustomCocoaScrollView* container = scroll.scrollView();
    // The visible area in the scroll view's window's pixels.
    double containerScale = container ? GetBackingScaleFactor(container) : 1;
    if (bHorzScroll && bVertScroll) {
        width = scroll.GetContentSizeHorizontalPixels();
        height = scroll.GetContentSizeVerticalPixels();
    } else if (bHorzScroll) {
        width = scroll.GetContentSizeHorizontalPixels();
        height = container ? (int)(container->ContentSize().height * containerScale) : 0;
    } else if (bVertScroll) {
        width = container ? (int)(container->ContentSize().width * containerScale) : 0;
        height = scroll.GetContentSizeVerticalPixels();
    } else {
        double s = GetBackingScaleFactor(hwndDlg);
        appkit::Rect bounds = hwndDlg->Bounds();
        // Points are cut to whole numbers before scaling: 100.7 at a scale of 2 gives 200, not
        // 201.
        width = (int)((int)bounds.size.width * s);
        height = (int)((int)bounds.size.height * s);
    }
    // Only a size empty in both directions is skipped; a single zero still reaches LayoutControls.
    if (width < 1 && height < 1)
        return;
    LayoutControls(0, 0, width, height);
}

void LEmbeddedWindow::EnableWindow(bool enable)
{
    // With scrolling, the container stands for the whole window, so it is enabled instead of the
    // inner view.
    LWindowHandle target = Scrolls() && pEmbeddedScrollContainer ? pEmbeddedScrollContainer : hwndDlg;
    if (!target)
        return;
    if (target->HasEnabledState())
        target->SetEnabled(enable);
    target->SetNeedsDisplay();
}

void LEmbeddedWindow::Destroy()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    // Kept until the end: taking it out of its superview may release its last holder.
    LWindowHandle view = hwndDlg;
    if (view)
        view->Retain();
    bClosing = true;
    // hwndDlg and pParentWindow are still set here, so the dialog's teardown can use them;
    // bClosing marks the phase.
    DestroyDialog();
    DestroyPaintControls(view);
    if (view && !Scrolls())
        view->RemoveFromSuperview();
    // wndwMgr is null if setup ended before registration, and then there is nothing to remove.
    if (wndwMgr)
        wndwMgr->removeEmbeddedWindow(this);
    if (view) {
        view->SetAssociatedPointer(kAssociatedParentLWindowKey, nullptr);
        view->SetAssociatedView(kAssociatedParentWindowHandleKey, nullptr);
    }
    pParentWindow = nullptr;
    if (Scrolls()) {
        // The scroll view lets go of its view before it is removed: removing frees it, and its
        // document, this window's view, goes with it.
        scroll.Destroy();
        if (pEmbeddedScrollContainer)
            pEmbeddedScrollContainer->RemoveFromSuperview();
        pEmbeddedScrollContainer = nullptr;
    }
    // This link is cut last, so a lookup from the view still finds this window while the scroll
    // view is being removed.
    if (view)
        view->SetAssociatedPointer(kAssociatedLWindowKey, nullptr);
    hwndDlg = nullptr;
    wndwMgr = nullptr;
    wndw = nullptr;
    bClosing = false;
    // Balances the Retain above and may free the view, so nothing may use it afterwards.
    if (view)
        view->Release();
}
