#pragma once
// A view: one rectangle of a window's view tree, backed by one widget. Views are counted: the
// last Release deletes the view and its widget (the widget never deletes the view). The tree
// owns its subviews (one count each); the widgets' parentage follows the tree. Frames are in
// points in the superview's coordinates; every view is flipped (origin top-left, y down).
// Main thread only.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/dragging.h"
#include "platform/appkit/event.h"
#include "platform/appkit/font.h"
#include "platform/appkit/geometry.h"

namespace cg {
class Context;
}

namespace appkit {

class NativeWidget;
class PasteboardItemDataProvider;
class Window;

// Posted with the view as its object whenever a view's frame changes.
extern const char kViewFrameDidChangeNotification[];

// How a view follows its superview's size: its width, its height, or both grow and shrink by what
// the superview's do; with the flexible left margin the view keeps its distance to the right edge
// instead of the left (it moves by what the superview's width changes by).
enum AutoresizingMask : unsigned {
    kViewNotSizable = 0,
    kViewMinXMargin = 1,
    kViewWidthSizable = 2,
    kViewHeightSizable = 16
};

class View {
public:
    // A plain view with its own empty widget.
    explicit View(const Rect& frame);
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    void Retain();
    // Deletes the view when the count reaches zero. Retain may come from any thread (a queued
    // command keeps its target view); the last Release is the main thread's.
    void Release();
    int RetainCount() const { return retainCount.load(); }

    const Rect& Frame() const { return frame; }
    void SetFrame(const Rect& frame);
    Rect Bounds() const { return MakeRect(0, 0, frame.size.width, frame.size.height); }

    // A rectangle of this view to the window's base coordinates (points from the bottom-left of
    // the window's frame, y up) and back; unchanged for a view outside any window.
    Rect ConvertRectToBase(const Rect& rect) const;
    Rect ConvertRectFromBase(const Rect& rect) const;

    // The tip the window system shows while the pointer rests on the view; null clears it.
    void SetToolTip(const char* text);
    bool HasToolTip() const { return hasToolTip; }
    const std::string& ToolTip() const { return toolTip; }

    // Where the control's visible body lies inside its frame: the widget is placed at the frame
    // less these insets, so a frame moved outward by them puts the body on the layout rectangle.
    const EdgeInsets& AlignmentRectInsets() const { return alignmentInsets; }

    View* Superview() const { return superview; }
    const std::vector<View*>& Subviews() const { return subviews; }
    // Retains the subview, taking it from its earlier superview.
    void AddSubview(View* view);
    // The same, behind every other subview.
    void AddSubviewAtBack(View* view);
    // Takes the view out of its superview (or out of its window as content view) and releases it.
    void RemoveFromSuperview();
    // The window whose content view is this view or an ancestor; null when none.
    Window* GetWindow() const;
    // In a superview, or the content view of a window.
    bool IsInHierarchy() const;
    bool IsDescendantOf(const View* ancestor) const;

    // Marks the whole view for display (counted, but no further drawing, while the view draws).
    void SetNeedsDisplay();
    // How often the view was marked (tests read it).
    int DisplayRequests() const { return displayRequests; }
    // Marks a rectangle of the view (points) for display; the rectangles are kept for tests (the
    // latest kKeptDirtyRects / 2 at least, oldest first).
    void SetNeedsDisplayInRect(const Rect& rect);
    const std::vector<Rect>& DirtyRects() const { return dirtyRects; }
    static constexpr size_t kKeptDirtyRects = 1024;
    // Draws the view now.
    void Display();
    // Moves what the view shows by the distance (points) and marks the view; the distances are
    // kept for tests.
    void ScrollBy(double dx, double dy);
    const std::vector<Size>& Scrolls() const { return scrolls; }

    // Views that draw themselves answer true; DrawRect then paints the dirty rectangle (points)
    // into the context, whose matrix starts as Cocoa's for a flipped view: user space is the
    // view's points from its top left.
    // A subclass says so by overriding this or through SetDrawsItself.
    virtual bool DrawsItself() const { return drawsItselfFlag; }
    virtual void DrawRect(cg::Context& context, const Rect& dirty)
    {
        (void)context, (void)dirty;
    }
    // The view itself was hidden or shown again.
    virtual void ViewDidHide() {}
    virtual void ViewDidUnhide() {}
    // Whether the user is resizing the window (never on this window system: sizes arrive whole).
    bool InLiveResize() const { return false; }

    bool IsHidden() const { return hidden; }
    void SetHidden(bool hide);
    bool IsHiddenOrHasHiddenAncestor() const;

    int Tag() const { return tag; }
    void SetTag(int value) { tag = value; }
    // The name a view is known by among views of its kind (cells reused by identifier).
    const std::string& Identifier() const { return identifier; }
    void SetIdentifier(const std::string& value) { identifier = value; }
    // Followed when the superview's frame changes size; none by default.
    unsigned GetAutoresizingMask() const { return autoresizingMask; }
    void SetAutoresizingMask(unsigned mask) { autoresizingMask = mask; }

    // Objects tied to this view by key (an address). A plain pointer is not owned; an associated
    // view is retained until replaced or cleared. Setting null clears the key.
    void SetAssociatedPointer(const void* key, void* value);
    void* AssociatedPointer(const void* key) const;
    void SetAssociatedView(const void* key, View* view);
    View* AssociatedView(const void* key) const;
    // An object kept (shared) by the view until replaced or cleared.
    void SetAssociatedObject(const void* key, std::shared_ptr<void> object);
    std::shared_ptr<void> AssociatedObject(const void* key) const;

    // Keyboard focus in Cocoa's terms.
    virtual bool AcceptsFirstResponder() const { return false; }
    // Asked when the view is to take the focus; false refuses it (the window itself then takes
    // it).
    virtual bool BecomeFirstResponder() { return true; }
    // Asked when the view is to lose the focus; false keeps it.
    virtual bool ResignFirstResponder() { return true; }
    // A stop of the window's key-view loop (Tab moves the focus there).
    virtual bool CanBecomeKeyView() const { return AcceptsFirstResponder(); }
    // The widget that holds the keyboard focus while the view is first responder: by default the
    // view's own.
    virtual NativeWidget* FocusNative() const { return native; }

    // Mouse events (Cocoa's responder methods), delivered to a plain view's own widget. While a
    // button is down the pressed view gets the drags and the up; entering and leaving are
    // worked out from the pointer's position against the views' rectangles, also during a drag.
    // MouseEntered is given null when it does not come from an event. By default the buttons and
    // moves go on up to the superview, as a responder passes what it does not handle to the next.
    virtual void MouseDown(const Event& event);
    virtual void MouseUp(const Event& event);
    virtual void MouseDragged(const Event& event);
    virtual void RightMouseDown(const Event& event);
    virtual void RightMouseUp(const Event& event);
    virtual void RightMouseDragged(const Event& event);
    virtual void MouseMoved(const Event& event);
    virtual void MouseEntered(const Event* event) { (void)event; }
    virtual void MouseExited(const Event* event) { (void)event; }
    virtual void ScrollWheel(const Event& event) { (void)event; }
    // Keys reaching the view; by default handed on to the view's widget unchanged.
    virtual void KeyDown(const Event& event);
    virtual void KeyUp(const Event& event);
    // A modifier key went down or up (the event's flags tell the state after it).
    virtual void FlagsChanged(const Event& event);
    // The pointer is over the view now.
    bool IsMouseInside() const;

    // Drags over the view (NSDraggingDestination). A view takes part in drags once registered
    // for dragged types (any drag then reaches it; the types are kept for the view to read).
    void RegisterForDraggedTypes(const std::vector<std::string>& types);
    void UnregisterDraggedTypes();
    const std::vector<std::string>& RegisteredDraggedTypes() const { return draggedTypes; }
    // A drag came in: the operation it would take.
    virtual unsigned DraggingEntered(const DraggingInfo& info)
    {
        (void)info;
        return kDragOperationNone;
    }
    virtual unsigned DraggingUpdated(const DraggingInfo& info)
    {
        (void)info;
        return kDragOperationNone;
    }
    virtual void DraggingExited(const DraggingInfo& info) { (void)info; }
    // The drag over the view ended (dropped here or not).
    virtual void DraggingEnded(const DraggingInfo& info) { (void)info; }
    virtual bool PrepareForDragOperation(const DraggingInfo& info)
    {
        (void)info;
        return false;
    }
    virtual bool PerformDragOperation(const DraggingInfo& info)
    {
        (void)info;
        return false;
    }

    // Drags the view starts (NSDraggingSource). BeginDraggingSession offers one item of the
    // types, whose bytes the provider puts when they are read, and runs the window system's drag
    // until it ends; DraggingSessionEnded follows with where (screen points) and how (the
    // operation, none when refused) it ended. The operations allowed are the view's answer for
    // the context; none starts no drag (the end still follows).
    void BeginDraggingSession(const std::vector<std::string>& types, PasteboardItemDataProvider* provider);
    virtual unsigned DraggingSourceOperationMask(DraggingContext context)
    {
        (void)context;
        return kDragOperationNone;
    }
    virtual void DraggingSessionEnded(DraggingSession& session, const Point& screenPoint, unsigned operation)
    {
        (void)session, (void)screenPoint, (void)operation;
    }

    // Edit actions of a view that edits text; false when the view has no such action.
    enum EditAction { kEditCut, kEditCopy, kEditPaste, kEditSelectAll, kEditUndo, kEditRedo };
    virtual bool RespondsToEditAction(EditAction action) const
    {
        (void)action;
        return false;
    }
    virtual bool PerformEditAction(EditAction action)
    {
        (void)action;
        return false;
    }

    // Enabled state of a control view; views that are no controls answer true and ignore it.
    virtual bool IsEnabled() const { return true; }
    virtual void SetEnabled(bool enabled) { (void)enabled; }
    // The view answers IsEnabled/SetEnabled (Cocoa: it responds to isEnabled).
    virtual bool HasEnabledState() const { return false; }

    // The window offers each key to its views before the focused one sees it; true takes it.
    virtual bool PerformKeyEquivalent(const Event& event)
    {
        (void)event;
        return false;
    }

    // Controls that show text: the font (Cocoa: the view answers font) and the control's own
    // text, the first of its title, string and string value. False: the view has none.
    virtual bool RespondsToFont() const { return false; }
    virtual Font GetFont() const { return Font(); }
    virtual void SetFont(const Font& font) { (void)font; }
    virtual bool GetOwnText(std::string& text) const
    {
        (void)text;
        return false;
    }
    // Underline and strike-out over the whole of a control's attributed title (or attributed
    // string value). False when the view has no such text, or it is empty.
    struct WholeTextAttributes {
        bool underline = false;
        bool strikethrough = false;
    };
    virtual bool GetWholeTextAttributes(WholeTextAttributes& attributes) const
    {
        (void)attributes;
        return false;
    }
    virtual bool SetWholeTextAttributes(const WholeTextAttributes& attributes)
    {
        (void)attributes;
        return false;
    }

    // Clicks where none of the view's subviews lies pass to what is below the view (a
    // transparent container over other controls).
    void SetMouseThroughWhereEmpty();

    // The opacity the view and its subviews are drawn with (1 opaque).
    double AlphaValue() const { return alphaValue; }
    void SetAlphaValue(double alpha);

    NativeWidget* Native() const { return native; }


protected:
    void SetDrawsItself(bool draws);
    // A view over a widget a subclass made (adopted; deleted with the view).
    View(const Rect& frame, NativeWidget* adopt);
    void SetAlignmentRectInsets(const EdgeInsets& insets);
    virtual ~View();

private:
    friend class Window;
    void ApplyGeometry();
    void ClearAssociations();

    NativeWidget* native;
    Rect frame;
    EdgeInsets alignmentInsets;
    View* superview = nullptr;
    Window* contentOf = nullptr;
    std::vector<View*> subviews;
    std::atomic<int> retainCount{1};
    bool hidden = false;
    bool drawsItselfFlag = false;
    int tag = 0;
    std::string identifier;
    unsigned autoresizingMask = kViewNotSizable;
    int displayRequests = 0;
    std::vector<Rect> dirtyRects;
    std::vector<Size> scrolls;
    std::vector<std::string> draggedTypes;
    double alphaValue = 1;
    bool hasToolTip = false;
    std::string toolTip;
    struct Associated {
        void* pointer = nullptr;
        View* view = nullptr;
        std::shared_ptr<void> object;
    };
    std::map<const void*, Associated> associations;
};

} // namespace appkit
