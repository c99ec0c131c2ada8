/*
 * Shows short texts beside controls and points, in two ways. UpdateTool hands the text to the
 * control's own tooltip, while bubble and trackable tips use a borderless panel with a balloon
 * view. For a panel, the window methods set the parent, the text and the position in that order,
 * since the panel measures its text to choose a place that fits on the screen; the view then draws
 * its arrow on the matching side. Showing starts a timer and two mouse monitors, and hiding stops
 * them; the timer, a click or the parent's loss of focus hides the tip.
 */
#include "kitbase/mac/ltooltip.h"

#include <cstring>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lkey.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lcontrolservices.h"
#include "platform/appkit/application.h"
#include "platform/appkit/eventmonitor.h"
#include "platform/appkit/screen.h"
#include "platform/corefoundation/notificationcenter.h"
#include "platform/corefoundation/runloop.h"

namespace {

constexpr uint32_t kHideAfterMs = 10000;
// Left, right and other mouse-down events.
constexpr uint64_t kMouseDownMask = 0x200000A;
// Wide and high enough for any tip's text.
constexpr double kTextContainerSize = 1000;
constexpr double kFillGrey = 235.0 / 255.0;

// NSContainsRect: an empty rectangle is never contained.
bool Contains(const appkit::Rect& outer, const appkit::Rect& inner)
{
    if (inner.size.width <= 0 || inner.size.height <= 0)
        return false;
    return inner.MinX() >= outer.MinX() && inner.MaxX() <= outer.MaxX() && inner.MinY() >= outer.MinY() &&
           inner.MaxY() <= outer.MaxY();
}

appkit::Point Centre(const appkit::Rect& r)
{
    return appkit::Point{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

} // namespace

// ---- LCocoaTooltipView

LCocoaTooltipView::LCocoaTooltipView(const appkit::Rect& frameRect, const char* tipText, bool bubbleTipShape)
    : appkit::BalloonView(frameRect), bBubbletip(bubbleTipShape)
{
    // The bubble's sizes must be in place before setText, which lays out the view with them.
    if (bubbleTipShape) {
        fArrowSize = 7;
        fTextMargin = 5;
        fCornerRadius = 3;
        arrowSide = kArrowTop;
    }
    setText(tipText);
}

void LCocoaTooltipView::setText(const char* tipText)
{
    bHasText = tipText != nullptr && *tipText;
    nszText = tipText ? tipText : "";
    relayout();
}

void LCocoaTooltipView::setArrowSide(int side)
{
    arrowSide = side;
}

appkit::Size LCocoaTooltipView::sizeText() const
{
    if (!bHasText)
        return appkit::Size{};
    return appkit::SizeOfWrappedText(nszText, appkit::SmallSystemFontSize(), kTextContainerSize);
}

// The text plus a margin on both sides: 100 by 14 with a bubble's margin of 5 gives 110 by 24.
appkit::Size LCocoaTooltipView::sizeTextContainer() const
{
    if (!bHasText)
        return appkit::Size{};
    appkit::Size used = sizeText();
    return appkit::Size{used.width + 2 * fTextMargin, used.height + 2 * fTextMargin};
}

// The side is an argument so that isTooltipFit can measure a place without changing the view. A
// container of 110 by 24 with an arrow of 7 gives 110 by 31 for a top arrow, 117 by 24 for a left
// one and 117 by 31 for one at a corner.
appkit::Size LCocoaTooltipView::getSizeWithArrow(int side) const
{
    if (!bHasText)
        return appkit::Size{};
    appkit::Size c = sizeTextContainer();
    double a = fArrowSize;
    switch (side) {
    case kArrowTop:
    case kArrowBottom:
        return appkit::Size{c.width, c.height + a};
    case kArrowTopRight:
    case kArrowTopLeft:
    case kArrowBottomRight:
    case kArrowBottomLeft:
        return appkit::Size{c.width + a, c.height + a};
    case kArrowLeft:
    case kArrowRight:
        return appkit::Size{c.width + a, c.height};
    default:
        return c;
    }
}

appkit::Size LCocoaTooltipView::getSize() const
{
    return getSizeWithArrow(arrowSide);
}

// Computes the frame, the text position and the outline from the text and arrowSide, so it has to
// run after either changes. The outline comes last because balloonShape reads textFrame.
void LCocoaTooltipView::relayout()
{
    if (!bHasText) {
        SetText("", appkit::Rect{}, appkit::SmallSystemFontSize());
        return;
    }
    appkit::Size size = getSize();
    SetFrame(appkit::MakeRect(Frame().origin.x, Frame().origin.y, size.width, size.height));
    double a = fArrowSize;
    appkit::Point origin;
    // In this view y grows downwards, so an arrow at the top or left pushes the body away from the
    // origin. For the remaining sides the body starts at (0, 0) and the arrow takes the room
    // beyond it.
    switch (arrowSide) {
    case kArrowTop:
    case kArrowTopRight:
        origin = appkit::Point{0, a};
        break;
    case kArrowTopLeft:
        origin = appkit::Point{a, a};
        break;
    case kArrowBottomLeft:
    case kArrowLeft:
        origin = appkit::Point{a, 0};
        break;
    default:
        break;
    }
    appkit::Size container = sizeTextContainer();
    textFrame = appkit::MakeRect(origin.x, origin.y, container.width, container.height);
    appkit::Rect inset = appkit::MakeRect(origin.x + fTextMargin, origin.y + fTextMargin,
                                          container.width - 2 * fTextMargin, container.height - 2 * fTextMargin);
    SetText(nszText, inset, appkit::SmallSystemFontSize());
    SetShape(balloonShape(appkit::MakeRect(0, 0, size.width, size.height)));
}

appkit::BalloonShape LCocoaTooltipView::balloonShape(const appkit::Rect& r) const
{
    appkit::BalloonShape outline;
    outline.fillGrey = kFillGrey;
    outline.shadowOffset = appkit::Size{0.5, 0.5};
    outline.cornerRadius = fCornerRadius;
    // Half a unit inside the text frame on each side: 110 by 24 at (0, 7) becomes 109 by 23 at
    // (0.5, 7.5).
    appkit::Rect body = appkit::MakeRect(textFrame.origin.x + 0.5, textFrame.origin.y + 0.5,
                                         textFrame.size.width - 1, textFrame.size.height - 1);
    outline.body = body;
    if (!bBubbletip)
        return outline;
    double a = fArrowSize;
    double minX = body.MinX(), maxX = body.MaxX(), minY = body.MinY(), maxY = body.MaxY();
    double midX = (minX + maxX) / 2, midY = (minY + maxY) / 2;
    auto set = [&](appkit::Point p0, appkit::Point p1, appkit::Point p2) {
        outline.hasArrow = true;
        outline.arrow[0] = p0;
        outline.arrow[1] = p1;
        outline.arrow[2] = p2;
    };
    // The middle point is the arrow's tip, on the edge of r; the other two lie on the body. With
    // that body and a top arrow of 7 they are (48, 7.5), (55, 0) and (62, 7.5). A corner arrow
    // instead has its base cut across the corner, one arrow size along each edge.
    switch (arrowSide) {
    case kArrowTop:
        set({midX - a, minY}, {midX, r.MinY()}, {midX + a, minY});
        break;
    case kArrowTopRight:
        set({maxX - a, minY}, {r.MaxX(), r.MinY()}, {maxX, minY + a});
        break;
    case kArrowTopLeft:
        set({minX, minY + a}, {r.MinX(), r.MinY()}, {minX + a, minY});
        break;
    case kArrowBottom:
        set({midX - a, maxY}, {midX, r.MaxY()}, {midX + a, maxY});
        break;
    case kArrowBottomRight:
        set({maxX, maxY - a}, {r.MaxX(), r.MaxY()}, {maxX - a, maxY});
        break;
    case kArrowBottomLeft:
        set({minX + a, maxY}, {r.MinX(), r.MaxY()}, {minX, maxY - a});
        break;
    case kArrowLeft:
        set({minX, midY - a}, {r.MinX(), midY}, {minX, midY + a});
        break;
    case kArrowRight:
        set({maxX, midY - a}, {r.MaxX(), midY}, {maxX, midY + a});
        break;
    default:
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Unknown arrow type. Arrow will not be drawn.");
        break;
    }
    return outline;
}

// ---- LCocoaTooltipImpl

LCocoaTooltipImpl::LCocoaTooltipImpl(const char* text, bool bubbleTipShape)
    : appkit::Window(appkit::Rect{}, appkit::kWindowStyleBorderless | appkit::kWindowStyleNonactivatingPanel, true),
      nszText(text ? text : ""), bBubbletip(bubbleTipShape)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Text: %s", text ? text : "");
    // Clicks pass through the tip to what lies below it.
    SetIgnoresMouseEvents(true);
    view = new LCocoaTooltipView(appkit::MakeRect(0, 0, 1, 1), text, bubbleTipShape);
    SetContentView(view);
    // The panel keeps the view through its count of it.
    view->Release();
    if (text && *text)
        resizeContent();
    timer = std::make_unique<cf::Timer>([this] { hide(); });
}

LCocoaTooltipImpl::~LCocoaTooltipImpl()
{
    // The timer, the monitors and the observer call back through this object's pointer, so they
    // must be gone before the object is.
    invalidateTimer();
    removeMonitors();
    removeParentObserver();
    if (parent)
        parent->Release();
}

void LCocoaTooltipImpl::removeParentObserver()
{
    if (parentWindowObserver)
        cf::NotificationCenter::Default().RemoveObserver(parentWindowObserver);
    parentWindowObserver = 0;
}

void LCocoaTooltipImpl::setParentWindow(appkit::Window* window)
{
    // The old observer watches the old parent, so it is removed here and a new one is added below,
    // even when the window is the same.
    if (parentWindowObserver) {
        if (!parent)
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid parent window");
        else
            removeParentObserver();
    }
    // Retained before the old parent is released: if both are the same window, releasing first
    // could destroy it.
    if (window)
        window->Retain();
    if (parent)
        parent->Release();
    parent = window;
    if (!parent || parentWindowObserver)
        return;
    parentWindowObserver = cf::NotificationCenter::Default().AddObserver(
        appkit::kWindowDidResignKeyNotification, parent, [this](const std::string&, const void*) {
            LDebug::Log("Parent window lost focus. Hiding tooltip", false);
            hide();
        });
}

void LCocoaTooltipImpl::setText(const char* text)
{
    nszText = text ? text : "";
    view->setText(text);
    appkit::Size size = view->getSize();
    // A text without a size leaves the panel's frame as it was. Otherwise the panel is laid out at
    // its last anchor until the next move.
    if (size.width >= 1 && size.height >= 1)
        updateTooltip();
}

// The arrow points back at the anchor, so its side is opposite to where the tip lies: places 0 to
// 2 are below the anchor, 3 to 5 above it, 6 to its right and 7 to its left. A place out of range
// gives no arrow.
int LCocoaTooltipImpl::getArrowSideFor(int place) const
{
    static const int sides[] = {kArrowTopLeft, kArrowTop, kArrowTopRight, kArrowBottomLeft,
                                kArrowBottom,  kArrowBottomRight, kArrowLeft, kArrowRight};
    if (place < 0 || place > 7) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Unknown place of tooltip.");
        return kArrowNone;
    }
    return sides[place];
}

// Takes the origin of rect as the anchor and moves the rectangle so that the arrow's tip meets it.
// Screen y grows upwards, so a tip below the anchor goes down by its full height: 110 by 31 at
// (300, 200) in place 1 gets the origin (245, 169), with its top edge at 200.
appkit::Rect LCocoaTooltipImpl::offsetTooltipRect(const appkit::Rect& rect) const
{
    float w = (float)rect.size.width;
    float h = (float)rect.size.height;
    float dx = 0;
    float dy = 0;
    switch (tooltipPlace) {
    case 0: dx = 0; dy = -h; break;
    case 1: dx = -w / 2; dy = -h; break;
    case 2: dx = -w; dy = -h; break;
    case 3: dx = 0; dy = 0; break;
    case 4: dx = -w / 2; dy = 0; break;
    case 5: dx = -w; dy = 0; break;
    case 6: dx = 0; dy = -h / 2; break;
    case 7: dx = -w; dy = -h / 2; break;
    default:
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Unknown place of tooltip.");
        break;
    }
    return appkit::MakeRect(rect.origin.x + dx, rect.origin.y + dy, rect.size.width, rect.size.height);
}

// Tests tooltipPlace at nsPoint against the main screen, so callers set both first. The answer is
// also false when there is no main screen.
bool LCocoaTooltipImpl::isTooltipFit() const
{
    appkit::Size size = view->getSizeWithArrow(getArrowSideFor(tooltipPlace));
    appkit::Rect at = offsetTooltipRect(appkit::MakeRect(nsPoint.x, nsPoint.y, size.width, size.height));
    appkit::Screen main;
    if (!appkit::MainScreen(main))
        return false;
    return Contains(main.frame, at);
}

void LCocoaTooltipImpl::resizeContent()
{
    appkit::Size size = view->getSize();
    appkit::Rect current = Frame();
    SetFrame(appkit::MakeRect(current.origin.x, current.origin.y, size.width, size.height), false);
}

void LCocoaTooltipImpl::updateTooltip()
{
    view->setArrowSide(getArrowSideFor(tooltipPlace));
    view->relayout();
    // Placed with the size it has with this arrow: the size of the arrow it had before would put
    // the arrow's tip beside the anchor.
    appkit::Size size = view->getSize();
    SetFrame(offsetTooltipRect(appkit::MakeRect(nsPoint.x, nsPoint.y, size.width, size.height)), false);
    view->SetNeedsDisplay();
}

// Tries below, above, left and right of the control, and takes the first place that fits. If none
// does, the tip is anchored at the control's centre.
void LCocoaTooltipImpl::moveToControl(appkit::View* control)
{
    if (nszText.empty()) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Please set the text to place tooltip properly.");
        return;
    }
    hwndControl = control;
    appkit::Window* window = control ? control->GetWindow() : nullptr;
    appkit::Rect r{};
    if (window)
        r = window->ConvertRectToScreen(control->ConvertRectToBase(control->Bounds()));
    appkit::Point centre = Centre(r);
    const struct {
        appkit::Point anchor;
        int place;
    } tries[] = {
        {{centre.x, r.MinY()}, 1},
        {{centre.x, r.MaxY()}, 4},
        {{r.MinX(), centre.y}, 7},
        {{r.MaxX(), centre.y}, 6},
    };
    for (const auto& attempt : tries) {
        nsPoint = attempt.anchor;
        tooltipPlace = attempt.place;
        if (isTooltipFit()) {
            updateTooltip();
            return;
        }
    }
    // Place 6 is tried first at the centre; if it does not fit, moveToPoint goes through places 0
    // to 5.
    tooltipPlace = 6;
    moveToPoint(centre, false);
}

// The point is in screen coordinates with y upwards, or downwards from the top if topLeftOrigin is
// set. The current place is kept while it fits, so a tip that follows the pointer does not change
// sides needlessly.
void LCocoaTooltipImpl::moveToPoint(appkit::Point point, bool topLeftOrigin)
{
    if (nszText.empty()) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Please set the text to place tooltip properly.");
        return;
    }
    nsPoint = point;
    if (topLeftOrigin) {
        appkit::Screen screen;
        // The flip uses the height of the control's screen, or of the main screen if the control
        // has no window: y 100 on a screen 900 high becomes 800.
        appkit::Window* window = hwndControl ? hwndControl->GetWindow() : nullptr;
        bool found = window ? window->GetScreen(screen) : appkit::MainScreen(screen);
        nsPoint.y = (found ? screen.frame.size.height : 0) - point.y;
    }
    if (!isTooltipFit()) {
        int tried = tooltipPlace;
        bool placed = false;
        // The place that has just failed is skipped, and 6 and 7 are not tried here. If nothing
        // fits, place 0 is used all the same.
        for (int place = 0; place <= 5 && !placed; place++) {
            if (place == tried)
                continue;
            tooltipPlace = place;
            placed = isTooltipFit();
        }
        if (!placed)
            tooltipPlace = 0;
    }
    updateTooltip();
}

// The point is in the control's own coordinates; a rectangle of zero size carries it through the
// conversions. Without a window it is taken as a screen point.
void LCocoaTooltipImpl::moveToPoint(appkit::Point point, appkit::View* atControl)
{
    hwndControl = atControl;
    appkit::Window* window = atControl ? atControl->GetWindow() : nullptr;
    appkit::Point onScreen = point;
    if (window)
        onScreen = window->ConvertRectToScreen(atControl->ConvertRectToBase(appkit::MakeRect(point.x, point.y, 0, 0)))
                       .origin;
    moveToPoint(onScreen, false);
}

void LCocoaTooltipImpl::show()
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    // A tip is not shown for a parent without focus, in line with the observer that hides it when
    // the focus is lost.
    if (parent && !parent->IsKeyWindow()) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Parent window not in focus");
        return;
    }
    invalidateTimer();
    timer->Start(kHideAfterMs);
    // Each monitor is added only if absent, so repeated shows do not stack them. The global one
    // sees clicks in other applications, the local one clicks in this application.
    if (!globalEventMonitor)
        globalEventMonitor =
            appkit::AddGlobalMonitorForEvents(kMouseDownMask, [this](const appkit::Event&) { hide(); });
    if (!localEventMonitor)
        localEventMonitor = appkit::AddLocalMonitorForEvents(kMouseDownMask, [this](const appkit::Event&, appkit::View*) {
            hide();
            return false;
        });
    SetLevel(appkit::kPopUpMenuWindowLevel);
    // Brings the panel to the front without making it the key window; taking the focus from the
    // parent would make the observer hide the tip again.
    OrderFrontRegardless();
    bIsShown = true;
}

void LCocoaTooltipImpl::removeMonitors()
{
    if (globalEventMonitor)
        appkit::RemoveMonitor(globalEventMonitor);
    if (localEventMonitor)
        appkit::RemoveMonitor(localEventMonitor);
    // Zero marks the monitors as absent, so hide can run twice and the next show adds new ones.
    globalEventMonitor = 0;
    localEventMonitor = 0;
}

// Called by the timer, the monitors and the focus observer as well as by the window's methods, so
// it must also work on a tip already hidden. The parent observer stays in place.
void LCocoaTooltipImpl::hide()
{
    bIsShown = false;
    invalidateTimer();
    OrderOut();
    removeMonitors();
}

void LCocoaTooltipImpl::invalidateTimer()
{
    if (timer && timer->IsActive())
        timer->Stop();
}

// ---- The window's tips

void LMacWindowBubbleTipCreate(LMacWindow::BubbleTip& tip)
{
    tip.hwndControl = nullptr;
    // Without an application there is no panel; for a valid window the tip methods then log that
    // and return.
    tip.cocoaTipImpl = appkit::Application::Exists() ? new LCocoaTooltipImpl("", true) : nullptr;
}

void LMacWindowBubbleTipRelease(LMacWindow::BubbleTip& tip)
{
    tip.hwndControl = nullptr;
    if (LCocoaTooltipImpl* panel = tip.cocoaTipImpl) {
        tip.cocoaTipImpl = nullptr;
        panel->hide();
        panel->Release();
    }
}

void LMacWindowBubbleTipHide(LMacWindow& window, LMacWindow::BubbleTip& tip)
{
    window.BubbleTipHide(tip);
}

namespace {

// The tip operations act only for a valid window, and only with a panel.
bool CanUseTip(const LMacWindow& window, const LCocoaTooltipImpl* panel, const char* function, const char* missing)
{
    // An invalid window is passed over silently, while a missing panel is logged.
    if (!window.IsWindowValid())
        return false;
    if (!panel) {
        LDebug::LogPrettyFunctionF(function, true, "%s", missing);
        return false;
    }
    return true;
}

} // namespace

LMacWindow::TrackableTip::TrackableTip()
{
    if (appkit::Application::Exists())
        cocoaTipImpl = new LCocoaTooltipImpl("", false);
}

LMacWindow::TrackableTip::~TrackableTip()
{
    if (cocoaTipImpl) {
        cocoaTipImpl->hide();
        cocoaTipImpl->Release();
    }
}

// Sets the text on the control itself; tool and rect play no part. An empty text is logged but
// still set.
void LMacWindow::UpdateTool(LToolTip& tool, int cid, const char* text, const LRectangle* rect,
                            const LKeyToCommandMap* keyMap, int keyCount)
{
    (void)tool;
    (void)rect;
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "");
    if (!text || !*text)
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true,
                                   "szTipText is empty, please use RemoveTool to remove the tooltip");
    std::string shown = text ? text : "";
    // keyCount is tested before the cast, as a negative count would turn into a huge size. With a
    // key described as Ctrl+S, "Save" becomes "Save (Ctrl+S)".
    if (const LKeyToCommandMap* entry = keyCount > 0 ? LFindKey(keyMap, (size_t)keyCount, cid) : nullptr) {
        char description[kLKeyDescriptionSize];
        entry->key.GetDescription(description);
        if (*description) {
            // "%s (%s)", ending after the last whole character that fits.
            std::string full = shown + " (" + description + ")";
            char withKey[LSTR];
            utf8strlcpy(withKey, full.c_str(), sizeof withKey);
            shown = withKey;
        }
    }
    if (LWindowHandle control = GetControlHandle(hwndDlg, cid))
        control->SetToolTip(shown.c_str());
}

void LMacWindow::AddTools(LToolTip& tool, const ToolListItem* items, int count, const LKeyToCommandMap* keyMap,
                          int keyCount)
{
    for (int i = 0; items && i < count; i++)
        UpdateTool(tool, items[i].cid, items[i].text, nullptr, keyMap, keyCount);
}

void LMacWindow::RemoveTool(LToolTip& tool, int cid)
{
    (void)tool;
    if (LWindowHandle control = GetControlHandle(hwndDlg, cid))
        control->SetToolTip(nullptr);
}

void LMacWindow::BubbleTipShow(BubbleTip& tip, int cid, const char* text, int icon, const char* heading)
{
    // The icon and the heading are not shown.
    (void)icon;
    (void)heading;
    if (!CanUseTip(*this, tip.cocoaTipImpl, __PRETTY_FUNCTION__, "bt.cocoaTipImpl = nil"))
        return;
    // Hiding also forgets the old control, so if the new one is not found the tip stays hidden and
    // a later BubbleTipMove has nothing to attach to.
    BubbleTipHide(tip);
    LWindowHandle control = GetControlHandle(hwndDlg, cid);
    if (!control) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "%s %d", "Unable to find control ", cid);
        return;
    }
    tip.hwndControl = control;
    tip.cocoaTipImpl->setParentWindow(wndw);
    // The text comes before the move, as moveToControl refuses to place a tip without text. The
    // move also shows the tip.
    BubbleTipSetText(tip, text);
    BubbleTipMove(tip);
}

void LMacWindow::BubbleTipSetText(BubbleTip& tip, const char* text)
{
    if (!CanUseTip(*this, tip.cocoaTipImpl, __PRETTY_FUNCTION__, "bt.cocoaTipImpl = nil"))
        return;
    tip.cocoaTipImpl->setText(text);
}

// Places the tip at its control again and shows it. If the window is not visible the tip is hidden
// instead, which forgets the control, so BubbleTipShow is needed to bring it back.
void LMacWindow::BubbleTipMove(BubbleTip& tip)
{
    if (!CanUseTip(*this, tip.cocoaTipImpl, __PRETTY_FUNCTION__, "bt.cocoaTipImpl = nil"))
        return;
    if (!tip.hwndControl) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "bt.hwndControl = nil");
        return;
    }
    tip.cocoaTipImpl->setParentWindow(wndw);
    if (IsWindowVisible()) {
        tip.cocoaTipImpl->moveToControl(tip.hwndControl);
        tip.cocoaTipImpl->show();
    } else {
        BubbleTipHide(tip);
    }
}

void LMacWindow::BubbleTipHide(BubbleTip& tip)
{
    if (!CanUseTip(*this, tip.cocoaTipImpl, __PRETTY_FUNCTION__, "bt.cocoaTipImpl = nil"))
        return;
    tip.hwndControl = nullptr;
    tip.cocoaTipImpl->hide();
}

void LMacWindow::TrackableTipShowDialog(TrackableTip& tip, int cid, const char* text, int x, int y,
                                        const char* heading)
{
    (void)cid;
    if (!IsWindowValid())
        return;
    LPoint point{x, y};
    ClientToScreen(hwndDlg, &point);
    TrackableTipShow(tip, nullptr, text, point.x, point.y, heading);
}

void LMacWindow::TrackableTipShow(TrackableTip& tip, LWindowHandle control, const char* text, int x, int y,
                                  const char* heading)
{
    (void)control;
    (void)heading;
    if (!CanUseTip(*this, tip.cocoaTipImpl, __PRETTY_FUNCTION__, "tt.cocoaTipImpl = nil"))
        return;
    tip.cocoaTipImpl->setParentWindow(wndw);
    TrackableTipSetText(tip, text);
    TrackableTipMove(tip, x, y);
}

void LMacWindow::TrackableTipSetText(TrackableTip& tip, const char* text)
{
    if (!CanUseTip(*this, tip.cocoaTipImpl, __PRETTY_FUNCTION__, "tt.cocoaTipImpl = nil"))
        return;
    tip.cocoaTipImpl->setText(text);
}

// No control is remembered here, unlike with a bubble tip, so after a hide the next move in a
// visible window shows the tip again.
void LMacWindow::TrackableTipMove(TrackableTip& tip, int x, int y)
{
    if (!CanUseTip(*this, tip.cocoaTipImpl, __PRETTY_FUNCTION__, "tt.cocoaTipImpl = nil"))
        return;
    tip.cocoaTipImpl->setParentWindow(wndw);
    if (!IsWindowVisible()) {
        tip.cocoaTipImpl->hide();
        return;
    }
    // x and y come in pixels with y from the top, while the panel works in points: at a scale of
    // 2, x 301 becomes 150, the fraction dropped.
    double s = GetBackingScaleFactor();
    appkit::Point point{(double)(int)(x / s), (double)(int)(y / s)};
    tip.cocoaTipImpl->moveToPoint(point, true);
    tip.cocoaTipImpl->show();
}
