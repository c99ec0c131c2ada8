/*
 * Passes mouse, keyboard and drag-and-drop events of an AppKit view to the handler objects
 * attached to it, and falls back to the base view for keys they decline. A button press sets
 * bMouseDown, which the later drag, exit and release steps read, so a press has to reach a view
 * before its drag counts. While a handler holds the mouse capture, drags and releases go to it
 * instead. currentDraggedView is shared by the views and holds back enter and exit notices
 * elsewhere during a drag. The content view adds background painting, relayout of embedded windows
 * and group enabling of its children.
 */
#include "kitbase/mac/lcocoaviewbase.h"

#include <algorithm>
#include <set>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/ldragsource.h"
#include "kitbase/mac/ldroptarget.h"
#include "kitbase/mac/lembeddedwindow.h"
#include "kitbase/mac/lkeyhandler.h"
#include "kitbase/mac/lmousehandler.h"
#include "kitbase/mac/lpaintcontrolprepaint.h"
#include "platform/appkit/application.h"
#include "platform/appkit/scrollview.h"
#include "platform/appkit/textfield.h"
#include "platform/appkit/window.h"
#include "platform/appkit/pasteboard.h"
#include "platform/corefoundation/uti.h"
#include "platform/corefoundation/notificationcenter.h"
#include "platform/corefoundation/runloop.h"

// Names the view whose button drag was last seen. It is not retained, so the destructor clears it
// when it points at the dying view.
LCocoaViewBase* LCocoaViewBase::currentDraggedView = nullptr;

namespace {

void Trace(const char* function, const char* text)
{
    // The text goes through "%s", so a percent sign in it is not read as a format.
    LDebug::LogPrettyFunctionF(function, false, "%s", text);
}

} // namespace

LCocoaViewBase::LCocoaViewBase(const appkit::Rect& rect, LWindow* window) : appkit::View(rect), pWindow(window)
{
}

LCocoaViewBase::~LCocoaViewBase()
{
    // The handler is not deleted here, only unlinked in both directions, so that it cannot reach a
    // view that is gone. The local copy is needed because the member is nulled first.
    if (pMouseHandler) {
        LMouseHandler* handler = pMouseHandler;
        pMouseHandler = nullptr;
        handler->cocoaView = nullptr;
        handler->pWindow = nullptr;
    }
    pKeyHandler = nullptr;
    trackingArea = false;
    if (currentDraggedView == this)
        currentDraggedView = nullptr;
}

bool LCocoaViewBase::ModalWindowHasFocus() const
{
    // A view inside the modal window itself gets false and goes on working; only another window's
    // modal state counts, and only while that modal window is key.
    appkit::Window* modal = appkit::Application::ModalWindow();
    return modal && modal != GetWindow() && modal->IsKeyWindow();
}

bool LCocoaViewBase::AcceptsFirstResponder() const
{
    // A handler of its own is enough. Failing that, the view still accepts focus when the parent
    // window associated with its content view has a key handler, unless its own window is the
    // running modal one.
    if (pMouseHandler || pKeyHandler)
        return true;
    appkit::Window* own = GetWindow();
    const appkit::View* content = own ? own->ContentView() : nullptr;
    auto* parent = content ? static_cast<LWindow*>(content->AssociatedPointer(kAssociatedParentLWindowKey)) : nullptr;
    if (parent && parent->hwndDlg && own != appkit::Application::ModalWindow()) {
        auto* parentView = dynamic_cast<LCocoaViewBase*>(parent->hwndDlg);
        if (parentView && parentView->keyHandler())
            return true;
    }
    return false;
}

void LCocoaViewBase::setMouseHandler(LMouseHandler* handler)
{
    // Setting the same handler again must change nothing, or a pointer already inside would cause
    // a second entered notice.
    if (handler == pMouseHandler)
        return;
    pMouseHandler = handler;
    // Dropped first, so that removing the handler leaves no tracking; a new handler gets it back
    // from createTrackingArea below.
    trackingArea = false;
    if (!handler) {
        Trace(__PRETTY_FUNCTION__, "Removing mouse handler");
        return;
    }
    Trace(__PRETTY_FUNCTION__, "Adding mouse handler");
    handler->cocoaView = this;
    // A handler that already has a window keeps it; only an empty one takes the view's.
    if (!handler->pWindow)
        handler->pWindow = pWindow;
    createTrackingArea();
    // Already under the pointer: it is in at once.
    if (IsMouseInside())
        MouseEntered(nullptr);
}

void LCocoaViewBase::setKeyHandler(LKeyHandler* handler)
{
    // One key handler cannot directly replace another. With A set, passing B is logged and A
    // stays; pass null first, then B.
    if (handler && pKeyHandler && handler != pKeyHandler) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Keyboard events handler is already set");
        return;
    }
    pKeyHandler = handler;
}

void LCocoaViewBase::setDragSource(LDragSource* source)
{
    LTRACEPF("%p", (void*)source);
    pDragSource = source;
}

void LCocoaViewBase::setDropTarget(LDropTarget* target)
{
    LTRACEPF("%p", (void*)target);
    pDropTarget = target;
}

void LCocoaViewBase::setDragDropHandler(LDragDropHandler* handler)
{
    // The view is registered for file URLs and promised files only as long as a handler is set, so
    // drag types follow this call and not setDropTarget.
    pDragDropHandler = handler;
    if (handler)
        RegisterForDraggedTypes({cf::kUTTypeFileURL, appkit::kPasteboardTypeFileURLPromise});
    else
        UnregisterDraggedTypes();
}

bool LCocoaViewBase::DropTargetTakesPart(const appkit::DraggingInfo& info) const
{
    // A target takes drags that have a source, and drags without one only if its format is files.
    // The other dragging methods ask here, so the choice between target and pDragDropHandler is
    // made by one rule.
    return pDropTarget && (info.hasSource || pDropTarget->GetDropFormat() == kLDragFormatFiles);
}

unsigned LCocoaViewBase::DraggingEntered(const appkit::DraggingInfo& info)
{
    // A target that takes part picks the operation itself; a plain handler means copy, and with
    // neither the drag is refused.
    if (DropTargetTakesPart(info))
        return pDropTarget->EvDraggingEntered(info, this);
    return pDragDropHandler ? appkit::kDragOperationCopy : appkit::kDragOperationNone;
}

unsigned LCocoaViewBase::DraggingUpdated(const appkit::DraggingInfo& info)
{
    if (DropTargetTakesPart(info)) {
        LTRACEPF("%s", "");
        pDropTarget->EvDraggingUpdated(info, this);
        return appkit::kDragOperationCopy;
    }
    return pDragDropHandler ? appkit::kDragOperationCopy : appkit::kDragOperationNone;
}

void LCocoaViewBase::DraggingExited(const appkit::DraggingInfo& info)
{
    // The target's exit ends its drag as well.
    if (DropTargetTakesPart(info))
        pDropTarget->EvDraggingExited(info, this);
}

void LCocoaViewBase::DraggingEnded(const appkit::DraggingInfo& info)
{
    if (DropTargetTakesPart(info))
        pDropTarget->EvDraggingEnded();
}

bool LCocoaViewBase::PrepareForDragOperation(const appkit::DraggingInfo& info)
{
    return pDragDropHandler || DropTargetTakesPart(info);
}

bool LCocoaViewBase::PerformDragOperation(const appkit::DraggingInfo& info)
{
    // The target comes first, and pDragDropHandler sees the drop only when the target takes no
    // part. In that case success is reported whatever the handler did, since its call gives
    // nothing back here.
    if (DropTargetTakesPart(info))
        return pDropTarget->EvPerformDragOperation(info, this);
    if (pDragDropHandler) {
        pDragDropHandler->EvDragDrop(info, this);
        return true;
    }
    return false;
}

unsigned LCocoaViewBase::DraggingSourceOperationMask(appkit::DraggingContext context)
{
    (void)context;
    // Copy and move are offered alike inside and outside the application, as the context is not
    // looked at.
    return pDragSource ? appkit::kDragOperationCopy | appkit::kDragOperationMove : appkit::kDragOperationNone;
}

void LCocoaViewBase::DraggingSessionEnded(appkit::DraggingSession& session, const appkit::Point& screenPoint,
                                          unsigned operation)
{
    (void)screenPoint;
    (void)operation;
    if (!pDragSource)
        return;
    // The source hears of the end first, even when there is no press left to finish below.
    pDragSource->EvDraggingEnded(&session);
    // A drag session swallows the button release, so MouseUp may not come and the press is ended
    // here. If MouseUp did run, bMouseDown is already false and no second release is sent.
    if (!bMouseDown || !pMouseHandler || !IsEnabled())
        return;
    // The state is reset before the handler is called, so that whatever it does in EvLButtonUp
    // finds the drag finished.
    currentDraggedView = nullptr;
    bMouseDown = false;
    bMouseDragging = false;
    const appkit::Event* current = appkit::Application::CurrentEvent();
    // A release is passed on only if one is really the current event; a session ended in another
    // way just resets the flags.
    if (current && current->type == appkit::kEventLeftMouseUp) {
        LTRACEPF("Calling EvMouseUp");
        int x = 0;
        int y = 0;
        pMouseHandler->MousePositionGet(*current, x, y);
        pMouseHandler->EvLButtonUp(x, y);
    }
}

void LCocoaViewBase::createTrackingArea()
{
    if (!pMouseHandler)
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "pMouseHandler != nullptr", __FILE__, __LINE__);
    // Entered and exited, moved, in the key window, during drags, over the visible rectangle.
    trackingArea = true;
}

void LCocoaViewBase::updateTrackingAreas()
{
    // The test comes first because createTrackingArea asserts that there is a handler.
    if (pMouseHandler)
        createTrackingArea();
}

void LCocoaViewBase::MouseDown(const appkit::Event& event)
{
    // Runs even for a disabled view or one without a handler, and before the handler, which then
    // finds text editing already ended.
    LViewLoseEditControlFocus(this);
    // A view left over from an earlier drag would keep blocking enter and exit notices in the
    // other views.
    currentDraggedView = nullptr;
    if (pMouseHandler && IsEnabled()) {
        // Set before the call, so a drag or release processed from inside EvMouseDown finds the
        // press recorded.
        bMouseDown = true;
        pMouseHandler->EvMouseDown(event);
    }
}

void LCocoaViewBase::RightMouseDown(const appkit::Event& event)
{
    // Same order as in MouseDown. Both buttons share the one bMouseDown flag.
    LViewLoseEditControlFocus(this);
    currentDraggedView = nullptr;
    if (pMouseHandler && IsEnabled()) {
        bMouseDown = true;
        pMouseHandler->EvRightMouseDown(event);
    }
}

// The up of either button: the capture's holder takes it, else the view's handler when the down
// was its own.
bool LCocoaViewBase::buttonUpCommon(const appkit::Event& event, bool right)
{
    // The holder may belong to another view. This view's press is cleared all the same, so it does
    // not stay pressed, and false tells MouseUp to skip its own end of a drag.
    if (LMouseHandler* holder = LCocoaMouseCaptureImpl::sharedMouseCapture().getCapture()) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "Calling for current mouse capture");
        bMouseDown = false;
        if (right)
            holder->EvRightMouseUp(event);
        else
            holder->EvMouseUp(event);
        return false;
    }
    // A release whose press was not recorded here is ignored, for example when the button went
    // down over another view and was let go over this one.
    if (!bMouseDown || !pMouseHandler || !IsEnabled())
        return false;
    bMouseDown = false;
    if (right)
        pMouseHandler->EvRightMouseUp(event);
    else
        pMouseHandler->EvMouseUp(event);
    return true;
}

void LCocoaViewBase::MouseUp(const appkit::Event& event)
{
    // buttonUpCommon has to be the first operand: it delivers the release, and the drag flag is
    // only looked at afterwards.
    if (!buttonUpCommon(event, false) || !bMouseDragging)
        return;
    // For a press, a drag out of the view and a release outside, the handler gets EvMouseUp and
    // then EvMouseOut. The handler is tested again below because EvMouseUp may have removed it.
    currentDraggedView = nullptr;
    bMouseDragging = false;
    // The exit seen during the drag was held back: it comes now.
    if (!bMouseIn && pMouseHandler)
        pMouseHandler->EvMouseOut();
}

void LCocoaViewBase::RightMouseUp(const appkit::Event& event)
{
    buttonUpCommon(event, true);
}

void LCocoaViewBase::MouseMoved(const appkit::Event& event)
{
    if (ModalWindowHasFocus()) {
        appkit::Window* own = GetWindow();
        const appkit::View* content = own ? own->ContentView() : nullptr;
        auto* parent = content ? static_cast<LWindow*>(content->AssociatedPointer(kAssociatedParentLWindowKey)) : nullptr;
        appkit::Window* modal = appkit::Application::ModalWindow();
        // Moves are dropped only when the associated parent window is valid, sits at modal panel
        // level and is not the running modal window. In other cases they still reach the handler
        // although a modal window has the focus.
        if (parent && parent->IsWindowValid() && parent->wndw &&
            parent->wndw->Level() == appkit::kModalPanelWindowLevel && parent->wndw != modal) {
            Trace(__PRETTY_FUNCTION__, "A modal window is in focus");
            return;
        }
    }
    if (pMouseHandler && IsEnabled()) {
        int x = 0;
        int y = 0;
        pMouseHandler->MousePositionGet(event, x, y);
        pMouseHandler->EvMouseMove(x, y);
    }
}

bool LCocoaViewBase::mouseDraggedCommon(const appkit::Event& event)
{
    int x = 0;
    int y = 0;
    // The capture holder gets the move even if this view saw no press, with the position worked
    // out by the holder and not by this view's handler.
    if (LMouseHandler* holder = LCocoaMouseCaptureImpl::sharedMouseCapture().getCapture()) {
        holder->MousePositionGet(event, x, y);
        holder->EvMouseMove(x, y);
        return true;
    }
    if (!bMouseDown || !pMouseHandler || !IsEnabled())
        return false;
    // Lets MouseUp know that there is a drag to finish; a press and release without a move in
    // between skips that part.
    bMouseDragging = true;
    // This view's drag; the enclosing content view's when this view starts no drags itself.
    currentDraggedView = this;
    pMouseHandler->MousePositionGet(event, x, y);
    pMouseHandler->EvMouseMove(x, y);
    return false;
}

void LCocoaViewBase::MouseDragged(const appkit::Event& event)
{
    mouseDraggedCommon(event);
}

void LCocoaViewBase::RightMouseDragged(const appkit::Event& event)
{
    mouseDraggedCommon(event);
}

// Entering or leaving: false when it goes no further (a modal window has the focus, no handler,
// disabled, or another view's drag is in progress).
bool LCocoaViewBase::crossingCommon(const char* function, bool inside)
{
    if (ModalWindowHasFocus()) {
        Trace(function, "A modal window is in focus");
        return false;
    }
    if (!pMouseHandler || !IsEnabled())
        return false;
    // Recorded before the drag test, so the view knows where the pointer is even while another
    // view's drag suppresses the notice. The early returns above leave it as it was.
    bMouseIn = inside;
    return !(currentDraggedView && currentDraggedView != this);
}

void LCocoaViewBase::MouseEntered(const appkit::Event* event)
{
    // The event may be null, as setMouseHandler passes none. crossingCommon has already checked
    // that there is a handler.
    if (crossingCommon(__PRETTY_FUNCTION__, true))
        pMouseHandler->EvMouseEntered(event);
}

void LCocoaViewBase::MouseExited(const appkit::Event* event)
{
    if (!crossingCommon(__PRETTY_FUNCTION__, false))
        return;
    // bMouseIn is already false by now, which is how MouseUp knows after a drag that it still owes
    // the handler an EvMouseOut.
    if (bMouseDown) {
        Trace(__PRETTY_FUNCTION__, "Mouse button currently pressed");
        return;
    }
    pMouseHandler->EvMouseExited(event);
}

void LCocoaViewBase::ScrollWheel(const appkit::Event& event)
{
    // Unlike a key, the wheel event goes to the base view as well, whatever the handler did with
    // it.
    if (pMouseHandler && IsEnabled())
        pMouseHandler->EvMouseWheel(event);
    appkit::View::ScrollWheel(event);
}

void LCocoaViewBase::KeyDown(const appkit::Event& event)
{
    // A true result means the handler used the key up. Otherwise, or when the view is disabled,
    // the base class gets it; KeyUp and FlagsChanged work the same way.
    if (pKeyHandler && IsEnabled() && pKeyHandler->EvKeyDown(event))
        return;
    appkit::View::KeyDown(event);
}

void LCocoaViewBase::KeyUp(const appkit::Event& event)
{
    if (pKeyHandler && IsEnabled() && pKeyHandler->EvKeyUp(event))
        return;
    appkit::View::KeyUp(event);
}

void LCocoaViewBase::FlagsChanged(const appkit::Event& event)
{
    if (pKeyHandler && IsEnabled() && pKeyHandler->EvKeyFlagsChanged(event))
        return;
    appkit::View::FlagsChanged(event);
}

// ---- LCocoaWindowContentView

LCocoaWindowContentView::LCocoaWindowContentView(const appkit::Rect& frameRect, LMacWindow* window)
    : LCocoaViewBase(frameRect, static_cast<LWindow*>(window)), kitbaseWindow(window)
{
    setOpaque(true);
    // The callback captures this view by address, so the observer must be removed before the view
    // goes. It listens only to frame changes of this view.
    frameObserver = cf::NotificationCenter::Default().AddObserver(
        appkit::kViewFrameDidChangeNotification, this, [this](const std::string&, const void*) { handleFrameChange(); });
}

bool LCocoaWindowContentView::DrawsItself() const
{
    // Tests the same association that DrawRect paints from, so the two agree on whether there is a
    // background.
    return AssociatedPointer(kPaintBackgroundKey) != nullptr;
}

void LCocoaWindowContentView::DrawRect(cg::Context& context, const appkit::Rect& dirty)
{
    (void)dirty;
    // The whole bounds are painted however small the dirty part is; without an associated
    // background nothing is drawn.
    if (auto* background = static_cast<LPaintBackground*>(AssociatedPointer(kPaintBackgroundKey)))
        background->EvPaint(&context, Bounds());
}

void LCocoaWindowContentView::handleFrameChange()
{
    // Told before the relayout guard, so the background also learns of frame changes made during a
    // relayout.
    if (auto* background = static_cast<LPaintBackground*>(AssociatedPointer(kPaintBackgroundKey)))
        background->EvFrameChange();
    // RelayoutWindow may change this view's frame, which brings control back here. The flag stops
    // that at the first level instead of recursing.
    if (bCallingRelayoutWindow)
        return;
    // The window object is read from the view: an embedded window that was torn down has left it.
    LWindow* owner = LCocoaWindow::GetThisProperty(this);
    auto* embedded = owner && owner->IsEmbeddedWindow() ? dynamic_cast<LEmbeddedWindow*>(owner) : nullptr;
    if (!embedded)
        return;
    bCallingRelayoutWindow = true;
    embedded->RelayoutWindow();
    bCallingRelayoutWindow = false;
}

LCocoaWindowContentView::~LCocoaWindowContentView()
{
    // Removed first, so that no frame change reaches the view while its lists are being released.
    // The releases balance the retains in setCurrentRadioButtonGroup and SetEnabled.
    cf::NotificationCenter::Default().RemoveObserver(frameObserver);
    for (appkit::View* group : arrRBGroups)
        group->Release();
    for (appkit::View* child : arrDisabledChildren)
        child->Release();
}

void LCocoaWindowContentView::SetEnabled(bool enable)
{
    // Needed for correctness, not only speed: a second disabling pass would find each child
    // already off, list them all, and the next enabling would turn none of them back on.
    if (enable == enabled)
        return;
    enabled = enable;
    std::vector<appkit::View*> children = Subviews();
    if (!enable) {
        // The list outlives the enabling that used it, so the old references are dropped here
        // before a new one is built.
        for (appkit::View* child : arrDisabledChildren)
            child->Release();
        arrDisabledChildren.clear();
        for (appkit::View* child : children) {
            if (!child->HasEnabledState())
                continue;
            if (child->IsEnabled()) {
                child->SetEnabled(false);
            } else {
                // Children that were already off are remembered. With A on and B off, disabling
                // turns A off and lists B; enabling turns on A alone. The retain keeps B's address
                // from being reused by a new child while it is listed.
                child->Retain();
                arrDisabledChildren.push_back(child);
            }
        }
    } else {
        // A child added while the view was disabled is not on the list and is therefore enabled
        // too.
        for (appkit::View* child : children)
            if (child->HasEnabledState() &&
                std::find(arrDisabledChildren.begin(), arrDisabledChildren.end(), child) == arrDisabledChildren.end())
                child->SetEnabled(true);
    }
    SetNeedsDisplay();
}

bool LCocoaWindowContentView::IsEnabled() const
{
    if (!enabled)
        return false;
    // An embedded view is enabled only if its surroundings are as well: its own flag may be true
    // and the answer still false because the parent is disabled. Without a parent that has such a
    // state, its own flag decides.
    if (_isParentEmbeddedWindow || bEmbeddedWindowView) {
        appkit::View* up = Superview();
        // A scrolled embedded window is its scroll view's document: the scroll view answers with
        // this view's own state, so the state to follow is the scroll view's parent's.
        if (auto* scroller = dynamic_cast<appkit::ScrollView*>(up); scroller && scroller->DocumentView() == this)
            up = scroller->Superview();
        if (up && up->HasEnabledState())
            return up->IsEnabled();
    }
    return true;
}

void LCocoaWindowContentView::setCurrentRadioButtonGroup(appkit::View* group)
{
    // Null is refused and the current group stays as it was.
    if (!group) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Invalid group");
        return;
    }
    // Each group is retained once and held until the destructor, so switching back to an earlier
    // group adds no reference and the current pointer stays valid.
    if (std::find(arrRBGroups.begin(), arrRBGroups.end(), group) == arrRBGroups.end()) {
        group->Retain();
        arrRBGroups.push_back(group);
    }
    _currentRadioButtonGroup = group;
}

// ---- What every view can do

namespace {

std::set<appkit::Window*>& ResignDone()
{
    // Allocated and not freed, so the set still exists for code that runs during static
    // destruction at exit.
    static std::set<appkit::Window*>* windows = new std::set<appkit::Window*>();
    return *windows;
}

} // namespace

void LWindowSetFirstResponderResignDone(appkit::Window* window, bool done)
{
    if (done)
        ResignDone().insert(window);
    else
        ResignDone().erase(window);
}

bool LWindowFirstResponderResignDone(appkit::Window* window)
{
    return ResignDone().count(window) > 0;
}

void LViewLoseEditControlFocus(appkit::View* view)
{
    appkit::Window* window = view ? view->GetWindow() : nullptr;
    // One click can pass through several nested views that each call this; only the first call for
    // a window acts until the mark is cleared.
    if (!window || LWindowFirstResponderResignDone(window))
        return;
    if (dynamic_cast<appkit::TextField*>(window->FirstResponder())) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "Ending field editor editing");
        window->MakeFirstResponder(nullptr);
    }
    // Marked even if no field was being edited. A field that a handler focuses during this click
    // then keeps the focus when an enclosing view calls here.
    LWindowSetFirstResponderResignDone(window, true);
    // Cleared on the next pass (by address only: the window may be gone by then).
    cf::RunLoop::Post([window] { LWindowSetFirstResponderResignDone(window, false); });
}

bool LViewPerformKeyEquivalentCommon(appkit::View* view, const appkit::Event& event)
{
    appkit::Window* window = view ? view->GetWindow() : nullptr;
    // Only the focused view acts on the key; false leaves it to others.
    if (!window || window->FirstResponder() != view)
        return false;
    const std::string& characters = event.charactersIgnoringModifiers;
    // Caps Lock and device bits are removed because the tests below compare for equality: Command
    // with Caps Lock on must still equal plain Command.
    unsigned flags = event.modifierFlags & appkit::kEventModifierDeviceIndependentMask & ~appkit::kEventModifierCapsLock;
    if (flags == appkit::kEventModifierCommand) {
        struct {
            const char* key;
            appkit::View::EditAction action;
            const char* trace;
        } const actions[] = {
            {"x", appkit::View::kEditCut, "Cut"},
            {"c", appkit::View::kEditCopy, "Copy"},
            {"v", appkit::View::kEditPaste, "Paste"},
            {"a", appkit::View::kEditSelectAll, "Select All"},
        };
        // If the view does not support the action, the loop finds nothing and the key ends at the
        // Command test below, which returns false.
        for (const auto& entry : actions)
            if (characters == entry.key && view->RespondsToEditAction(entry.action)) {
                LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", entry.trace);
                return view->PerformEditAction(entry.action);
            }
        // Undo and redo are claimed whatever the action returns, while the table's actions pass
        // their result on.
        if (characters == "z") {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "Undo");
            view->PerformEditAction(appkit::View::kEditUndo);
            return true;
        }
    }
    // The capital letter is meant: charactersIgnoringModifiers still reflects Shift.
    if (flags == (appkit::kEventModifierCommand | appkit::kEventModifierShift) && characters == "Z") {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "Redo");
        view->PerformEditAction(appkit::View::kEditRedo);
        return true;
    }
    // Leaves other shortcuts to the rest of the application. Command+Shift+C, for example, matches
    // neither test above and returns false here.
    if (flags & (appkit::kEventModifierCommand | appkit::kEventModifierOption)) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "Command or Option key press. Returning NO");
        return false;
    }
    if (event.keyCode == appkit::kKeyCodeEscape) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "Escape key press. Returning NO");
        return false;
    }
    // Handed to the control on the next pass, if it still has the focus then.
    view->Retain();
    // Returning true claims the key, so KeyDown has to be called from here. The event is copied
    // into the closure, and the retain keeps the view alive until it runs; the release is reached
    // whether or not the focus has moved.
    cf::RunLoop::Post([view, event] {
        appkit::Window* now = view->GetWindow();
        if (now && now->FirstResponder() == view)
            view->KeyDown(event);
        view->Release();
    });
    return true;
}
