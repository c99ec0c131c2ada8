#pragma once
// The main window's notifications on the desktop. One is shown at a time: a new one, a click, a
// close by the person and the time-out each take the current one away. A click or a close
// reaches the window on the main thread (EvNotifyBubbleLeftClicked, EvNotifyBubbleClosed), and
// is dropped when the window is gone by then. Main thread only, but for the centre's calls of
// its delegate, which may come on any thread.

#include <cstdint>
#include <memory>

namespace appkit {
class Image;
class UserNotificationCenter;
} // namespace appkit
namespace cf {
class Timer;
}
class LMainWindow;

class LUserNotificationManager {
public:
    // Keeps the window (not owned) and becomes the delegate of the default notification centre.
    explicit LUserNotificationManager(LMainWindow* window);
    // Stops its timer, takes its notification away and stops being the centre's delegate.
    ~LUserNotificationManager();
    LUserNotificationManager(const LUserNotificationManager&) = delete;
    LUserNotificationManager& operator=(const LUserNotificationManager&) = delete;

    // Shows a notification (the image may be null) in place of the current one, and takes it
    // away after timeout seconds.
    void SendNotification(const char* text, const char* title, const char* subtitle, appkit::Image* image,
                          int timeout);
    // Takes the current notification away.
    void RemoveNotification();

    // Runs on the main thread for an activation of the given type: 2 the close button, 1 the
    // contents; the window must still exist and be valid.
    static void HandleActivation(LMainWindow* window, int type);

    // Notifications sent by the process so far; each one's identifier carries its number.
    static uint64_t sentCount;

private:
    class Delegate;

    std::shared_ptr<appkit::UserNotificationCenter> center;
    std::shared_ptr<Delegate> delegate;
    std::unique_ptr<cf::Timer> timer;
    // Whether a notification of ours is on the desktop.
    bool notif = false;
};
