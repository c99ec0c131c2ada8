#pragma once
// The library's views: LCocoaViewBase turns the view's mouse and key events into calls on its
// handlers; LCocoaWindowContentView is the content view of every window and embedded window,
// which enables and disables the window's controls at once and keeps its radio-button groups.
// Beside them, what every view can do: end a text field's editing before a click, and the edit
// keys of text controls. Main thread only.

#include <cstdint>
#include <vector>

#include "kitbase/mac/lcocoawindow.h"
#include "platform/appkit/view.h"

class LMouseHandler;
class LKeyHandler;
class LDragSource;
class LDropTarget;

// A simple drop handler: the view's drops, whatever they carry, go to its one operation.
class LDragDropHandler {
public:
    virtual ~LDragDropHandler() = default;
    virtual void EvDragDrop(const appkit::DraggingInfo& info, appkit::View* view) = 0;
};

class LCocoaViewBase : public appkit::View {
public:
    LCocoaViewBase(const appkit::Rect& rect, LWindow* window);

    LWindow* kitbaseWindow() const { return pWindow; }
    void setMouseHandler(LMouseHandler* handler);
    LMouseHandler* mouseHandler() const { return pMouseHandler; }
    // Refused (traced) while another handler is set; null always clears.
    void setKeyHandler(LKeyHandler* handler);
    LKeyHandler* keyHandler() const { return pKeyHandler; }
    bool isOpaque() const { return _opaque; }
    void setOpaque(bool opaque) { _opaque = opaque; }
    void createTrackingArea();
    void updateTrackingAreas();
    bool hasTrackingArea() const { return trackingArea; }

    // Dragging participants (not owned). A drop target takes part in a drag that comes from this
    // program or when its format is files; a drop handler takes every drag (the view is then
    // registered for file URLs and file promises).
    void setDragSource(LDragSource* source);
    LDragSource* dragSource() const { return pDragSource; }
    void setDropTarget(LDropTarget* target);
    LDropTarget* dropTarget() const { return pDropTarget; }
    void setDragDropHandler(LDragDropHandler* handler);
    LDragDropHandler* dragDropHandler() const { return pDragDropHandler; }

    unsigned DraggingEntered(const appkit::DraggingInfo& info) override;
    unsigned DraggingUpdated(const appkit::DraggingInfo& info) override;
    void DraggingExited(const appkit::DraggingInfo& info) override;
    void DraggingEnded(const appkit::DraggingInfo& info) override;
    bool PrepareForDragOperation(const appkit::DraggingInfo& info) override;
    bool PerformDragOperation(const appkit::DraggingInfo& info) override;
    // Drags from the view: copy and move with a drag source, none without.
    unsigned DraggingSourceOperationMask(appkit::DraggingContext context) override;
    // The drag source forgets the session; a press the drag swallowed the up of is ended (the
    // handler gets the left button's up when the current event is one).
    void DraggingSessionEnded(appkit::DraggingSession& session, const appkit::Point& screenPoint,
                              unsigned operation) override;

    // The view whose mouse drag is in progress, or null.
    static LCocoaViewBase* draggedView() { return currentDraggedView; }

    bool AcceptsFirstResponder() const override;
    bool HasEnabledState() const override { return false; }

    void MouseDown(const appkit::Event& event) override;
    void RightMouseDown(const appkit::Event& event) override;
    void MouseUp(const appkit::Event& event) override;
    void RightMouseUp(const appkit::Event& event) override;
    void MouseMoved(const appkit::Event& event) override;
    void MouseDragged(const appkit::Event& event) override;
    void RightMouseDragged(const appkit::Event& event) override;
    void MouseEntered(const appkit::Event* event) override;
    void MouseExited(const appkit::Event* event) override;
    void ScrollWheel(const appkit::Event& event) override;
    void KeyDown(const appkit::Event& event) override;
    void KeyUp(const appkit::Event& event) override;
    void FlagsChanged(const appkit::Event& event) override;

    // Button and drag state, for tests and for the drag code.
    bool bMouseDown = false;
    bool bMouseDragging = false;
    bool bMouseIn = false;

protected:
    ~LCocoaViewBase() override;

private:
    bool mouseDraggedCommon(const appkit::Event& event);
    // True when the view's own handler took the up.
    bool buttonUpCommon(const appkit::Event& event, bool right);
    bool crossingCommon(const char* function, bool inside);
    bool ModalWindowHasFocus() const;
    bool DropTargetTakesPart(const appkit::DraggingInfo& info) const;

    LWindow* pWindow;
    LMouseHandler* pMouseHandler = nullptr;
    LKeyHandler* pKeyHandler = nullptr;
    LDragSource* pDragSource = nullptr;
    LDropTarget* pDropTarget = nullptr;
    LDragDropHandler* pDragDropHandler = nullptr;
    bool trackingArea = false;
    bool _opaque = false;
    static LCocoaViewBase* currentDraggedView;
};

class LCocoaWindowContentView : public LCocoaViewBase {
public:
    LCocoaWindowContentView(const appkit::Rect& frameRect, LMacWindow* window);

    // Disabling disables the enabled direct subviews and remembers the ones that were disabled
    // already; enabling enables all but those. The view's own widget is left alone (the window
    // system would pass its state on to every control).
    void SetEnabled(bool enable) override;
    bool IsEnabled() const override;
    bool HasEnabledState() const override { return true; }

    // The group the window's next radio buttons join; every group made current is kept.
    void setCurrentRadioButtonGroup(appkit::View* group);
    appkit::View* currentRadioButtonGroup() const { return _currentRadioButtonGroup; }
    void setIsParentEmbeddedWindow(bool value) { _isParentEmbeddedWindow = value; }
    // With a paint background attached (kPaintBackgroundKey) the view draws it instead of the
    // window's colour, and tells it of frame changes; an embedded window is laid out again.
    bool DrawsItself() const override;
    void DrawRect(cg::Context& context, const appkit::Rect& dirty) override;
    void handleFrameChange();
    bool isParentEmbeddedWindow() const { return _isParentEmbeddedWindow; }

    LMacWindow* kitbaseWindow;
    bool bEmbeddedWindowView = false;

protected:
    ~LCocoaWindowContentView() override;

private:
    std::vector<appkit::View*> arrDisabledChildren;
    bool enabled = true;
    std::vector<appkit::View*> arrRBGroups;
    appkit::View* _currentRadioButtonGroup = nullptr;
    bool _isParentEmbeddedWindow = false;
    // An embedded window's relayout is running (its own frame changes do not start another).
    bool bCallingRelayoutWindow = false;
    uint64_t frameObserver = 0;
};

// Ends the editing of a text field of the view's window before a click is handled; once per
// event however many views ask.
void LViewLoseEditControlFocus(appkit::View* view);
// The edit keys of a text control (cut, copy, paste, select all, undo, redo); a plain key is
// handed to the control again on the next pass of the main loop. True when the key was used.
bool LViewPerformKeyEquivalentCommon(appkit::View* view, const appkit::Event& event);
// The window's flag that the first responder was made to resign for the current event.
void LWindowSetFirstResponderResignDone(appkit::Window* window, bool done);
bool LWindowFirstResponderResignDone(appkit::Window* window);
