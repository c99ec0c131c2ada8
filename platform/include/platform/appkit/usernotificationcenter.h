#pragma once
// The user notification centre (NSUserNotificationCenter): shows the application's notifications
// on the desktop and tells its delegate when one was clicked or dismissed.
//
// Two backends: the desktop's notification service (org.freedesktop.Notifications on the session
// bus) and an in-process recording one for tests (recordingusernotificationcenter.h). One backend
// serves the process at a time. Delivering and removing are main-thread calls; the delegate may
// be called on any thread.

#include <memory>
#include <string>

namespace appkit {

class Image;

// How a notification was activated.
enum UserNotificationActivationType : int {
    kUserNotificationActivationTypeNone = 0,
    kUserNotificationActivationTypeContentsClicked = 1,
    kUserNotificationActivationTypeActionButtonClicked = 2,
};

// One notification, without an action button. The identifier tells it apart from the
// application's others.
struct UserNotification {
    UserNotification() = default;
    UserNotification(const UserNotification& other);
    UserNotification& operator=(const UserNotification& other);
    ~UserNotification();

    std::string identifier;
    std::string title;
    std::string subtitle;
    std::string informativeText;
    // The picture shown beside the texts (retained); null for none.
    void SetContentImage(Image* image);
    Image* ContentImage() const { return contentImage; }

private:
    Image* contentImage = nullptr;
};

// Told about the application's notifications; called on whichever thread the backend tells on.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // Whether the notification is shown also while the application is in front.
    virtual bool ShouldPresentNotification(const UserNotification& notification)
    {
        (void)notification;
        return false;
    }
    virtual void DidActivateNotification(const UserNotification& notification, int activationType) = 0;
    // The person closed the notification.
    virtual void DidDismissAlert(const UserNotification& notification) = 0;
};

class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;

    // The delegate (kept until replaced; null removes it).
    virtual void SetDelegate(std::shared_ptr<UserNotificationCenterDelegate> delegate) = 0;
    virtual std::shared_ptr<UserNotificationCenterDelegate> Delegate() = 0;
    // Shows the notification. False when nothing was delivered (no notification service), with
    // the reason in error (may be null).
    virtual bool DeliverNotification(const UserNotification& notification, std::string* error) = 0;
    // Takes every notification of the application off the desktop.
    virtual void RemoveAllDeliveredNotifications() = 0;
};

// The backend that serves the process: the desktop's, made on first use, unless one was
// installed.
std::shared_ptr<UserNotificationCenter> DefaultUserNotificationCenter();
// Installs a backend (null: back to the desktop's) and returns the one it replaces.
std::shared_ptr<UserNotificationCenter> SetDefaultUserNotificationCenter(
    std::shared_ptr<UserNotificationCenter> center);

// The desktop's backend, made afresh. It reaches the session bus on the first delivery; without
// one it delivers nothing and says why. Main thread only.
std::shared_ptr<UserNotificationCenter> MakeDesktopUserNotificationCenter();

} // namespace appkit
