/*
 * Turns scroller actions into the keyCmdScrollBarChanged command for the window; setID turns
 * hasAction on, and while it is off Action sends nothing.
 */
#include "kitbase/mac/lcocoascrollbarimpl.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcommands.h"

LCocoaScrollBarImpl::LCocoaScrollBarImpl(const appkit::Rect& rect, LWindow* window)
    : appkit::Scroller(rect), pWindow(window)
{
    LTRACEPF("%s", "");
}

void LCocoaScrollBarImpl::setID(int cid)
{
    SetTag(cid);
    hasAction = true;
}

void LCocoaScrollBarImpl::scrollBarChanged()
{
    LViewSendCommandWithKey(this, keyCmdScrollBarChanged, pWindow);
}

void LCocoaScrollBarImpl::Action()
{
    if (hasAction)
        scrollBarChanged();
}
