#pragma once
// Drags as a view that is dragged over sees them (NSDraggingInfo), and their operations.

#include <string>

#include "platform/appkit/geometry.h"

namespace appkit {

// Drag operations, Cocoa's bits.
enum DragOperation : unsigned { kDragOperationNone = 0, kDragOperationCopy = 1, kDragOperationMove = 16 };

// What a drag tells the view it is over (NSDraggingInfo).
struct DraggingInfo {
    // The drag was started in this application.
    bool hasSource = false;
    // Where the pointer is: window base points.
    Point locationInWindow;
    // What the source allows.
    unsigned sourceOperationMask = kDragOperationNone;
    // The drag's pasteboard (PasteboardCreate with this name opens it); empty: none.
    std::string pasteboardName;
    // The same for every view one drag passes over, a new one for each drag.
    unsigned long sequenceNumber = 0;
};

// One drag started from a view (NSDraggingSession); the view keeps it while it runs.
class DraggingSession {
public:
    DraggingSession() = default;
    DraggingSession(const DraggingSession&) = delete;
    DraggingSession& operator=(const DraggingSession&) = delete;
};

// Where a drag from a view may go, as the source is asked.
enum DraggingContext { kDraggingContextOutsideApplication = 0, kDraggingContextWithinApplication = 1 };

} // namespace appkit
