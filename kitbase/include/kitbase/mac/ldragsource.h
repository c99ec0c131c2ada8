#pragma once
// A window's drag source: the drag session it started, forgotten when that drag ends. Main
// thread only.

#include <cstddef>

#include "platform/appkit/pasteboard.h"
#include "platform/corefoundation/data.h"

namespace appkit {
class DraggingSession;
}

class LDragSource {
public:
    virtual ~LDragSource() = default;

    // The drag it started; null when none runs.
    appkit::DraggingSession* draggingSession() const { return session; }
    void setDraggingSession(appkit::DraggingSession* started) { session = started; }

    // A drag ended: the source forgets its own session; another session is refused with the
    // error "Different drag session" and the source keeps its own.
    virtual void EvDraggingEnded(appkit::DraggingSession* ended);

private:
    appkit::DraggingSession* session = nullptr;
};

// The bytes of a drag a view starts: a copy kept for the drag, put on the asking pasteboard under
// whatever type it asks for.
class LDragSourceDataProvider : public appkit::PasteboardItemDataProvider {
public:
    LDragSourceDataProvider(const void* data, size_t dataSize);
    ~LDragSourceDataProvider() override;
    LDragSourceDataProvider(const LDragSourceDataProvider&) = delete;
    LDragSourceDataProvider& operator=(const LDragSourceDataProvider&) = delete;

    void ProvideDataForType(appkit::PasteboardRef pasteboard, appkit::PasteboardItemID item,
                            const char* type) override;

    cf::DataRef dragData = nullptr;
};
