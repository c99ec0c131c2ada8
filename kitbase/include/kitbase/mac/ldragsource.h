#pragma once
// A window's drag source: the drag session it started, forgotten when that drag ends. Main
// thread only.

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
