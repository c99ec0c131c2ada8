/*
 * Turns Qt drop events into DraggingInfo and writes the chosen operation back on the event. A
 * single record for the process ties the events of one drag together by the address of their mime
 * data.
 */
#include "dragging_p.h"

#include <QMimeData>
#include <QPointer>

#include "nativewidget_p.h"
#include "pasteboard_p.h"

namespace appkit {

namespace {

// The drag in progress (main thread): what it carries, its pasteboard (one count) and number.
struct CurrentDrag {
    // Becomes null when Qt deletes the mime data, so a later drag whose data lands on the same
    // address is not taken for this one.
    QPointer<QMimeData> data;
    PasteboardRef pasteboard = nullptr;
    unsigned long sequence = 0;
};

CurrentDrag& Current()
{
    static auto* current = new CurrentDrag;
    return *current;
}

} // namespace

DraggingInfo DraggingInfoFromQt(const QWidget* widget, const QDropEvent& event)
{
    CurrentDrag& drag = Current();
    const QMimeData* carried = event.mimeData();
    if (!drag.pasteboard || !carried || drag.data.data() != carried) {
        PasteboardRelease(drag.pasteboard);
        drag.pasteboard = carried ? PasteboardCreateFromMimeData(*carried) : nullptr;
        drag.data = const_cast<QMimeData*>(carried);
        // Counts up with each new pasteboard, so the first drag is number 1.
        drag.sequence++;
    }
    DraggingInfo info;
    info.hasSource = event.source() != nullptr;
    info.locationInWindow = LocationInWindow(widget, event.position());
    if (event.possibleActions() & Qt::CopyAction)
        info.sourceOperationMask |= kDragOperationCopy;
    if (event.possibleActions() & Qt::MoveAction)
        info.sourceOperationMask |= kDragOperationMove;
    info.pasteboardName = PasteboardGetName(drag.pasteboard);
    info.sequenceNumber = drag.sequence;
    return info;
}

void AnswerDrag(QDropEvent& event, unsigned operation)
{
    // Copy wins when the operation has both bits.
    if (operation & kDragOperationCopy) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else if (operation & kDragOperationMove) {
        event.setDropAction(Qt::MoveAction);
        event.accept();
    } else {
        event.ignore();
    }
}

} // namespace appkit
