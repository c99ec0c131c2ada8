#pragma once
// Pasteboards and the window system's transfer data (clipboard and drags).

#include <QMimeData>

#include "platform/appkit/pasteboard.h"

namespace appkit {

// A new pasteboard with a name of its own holding the items the data carries. One count.
PasteboardRef PasteboardCreateFromMimeData(const QMimeData& data);
// The pasteboard's items as transfer data (promised flavours are asked for first).
QMimeData* MimeDataFromPasteboard(PasteboardRef pasteboard);

} // namespace appkit
