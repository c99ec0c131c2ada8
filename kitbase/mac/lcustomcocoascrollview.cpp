/*
 * A scroll view with both scrollers whose document view can be enabled and disabled with it. When
 * the bounds change, it has the bound pScrollView update itself, then redraws the document if a
 * scroller is visible.
 */
#include "kitbase/mac/lcustomcocoascrollview.h"

#include "kitbase/mac/lscrollview.h"

LCustomCocoaScrollView::LCustomCocoaScrollView(const appkit::Rect& rect, int cid) : appkit::ScrollView(rect)
{
    SetTag(cid);
    SetHasVerticalScroller(true);
    SetHasHorizontalScroller(true);
}

void LCustomCocoaScrollView::setSubView(appkit::View* view)
{
    SetDocumentView(view);
    bHasSubView = true;
}

void LCustomCocoaScrollView::SetEnabled(bool enabled)
{
    // A document without an enabled state is skipped, but the scrollers are switched either way.
    if (appkit::View* document = DocumentView(); document && document->HasEnabledState())
        document->SetEnabled(enabled);
    SetScrollersEnabled(enabled);
}

bool LCustomCocoaScrollView::IsEnabled() const
{
    appkit::View* document = DocumentView();
    // With no document, or one without an enabled state, the answer is true whatever SetEnabled
    // was given.
    return document && document->HasEnabledState() ? document->IsEnabled() : true;
}

void LCustomCocoaScrollView::BoundsDidChange()
{
    // Only a scroll view bound to the object that manages its content has anything to update.
    if (!pScrollView)
        return;
    pScrollView->UpdateScroll();
    if (!IsVerticalScrollerVisible() && !IsHorizontalScrollerVisible())
        return;
    if (appkit::View* document = DocumentView())
        document->SetNeedsDisplay();
}
