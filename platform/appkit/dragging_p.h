#pragma once
// Drags as the window system delivers them to a widget, in Cocoa's terms.

#include <QDropEvent>
#include <QWidget>

#include "platform/appkit/dragging.h"

namespace appkit {

// The drag of the event as the view's widget sees it. The first event of a drag makes the drag's
// pasteboard from what it carries; the events after it, over any widget, share that pasteboard
// and its sequence number until another drag begins.
DraggingInfo DraggingInfoFromQt(const QWidget* widget, const QDropEvent& event);
// Accepts the event with the operation (copy before move), or ignores it for none.
void AnswerDrag(QDropEvent& event, unsigned operation);

} // namespace appkit
