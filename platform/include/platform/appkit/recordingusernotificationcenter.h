#pragma once
// The in-process notification centre for tests: it writes down what is delivered and removed,
// and a test clicks or dismisses a notification from any thread, which tells the delegate on
// that thread, as the system's centre may.

#include <vector>

#include "kitbase/gen/lmutex.h"
#include "platform/appkit/usernotificationcenter.h"

namespace appkit {

class RecordingUserNotificationCenter : public UserNotificationCenter {
public:
    void SetDelegate(std::shared_ptr<UserNotificationCenterDelegate> delegate) override;
    std::shared_ptr<UserNotificationCenterDelegate> Delegate() override;
    bool DeliverNotification(const UserNotification& notification, std::string* error) override;
    void RemoveAllDeliveredNotifications() override;

    // Every notification delivered, in order.
    std::vector<UserNotification> Delivered();
    // The identifiers of the notifications on the desktop now.
    std::vector<std::string> Shown();
    // How many times every notification was taken off.
    int Removals();
    // Whether the delegate agreed to show each delivered notification, in order.
    std::vector<bool> Presented();

    // The person clicks the notification (activation type) or closes it: the delegate is told on
    // the calling thread. False (nobody told) when no notification of that identifier was
    // delivered or there is no delegate.
    bool Activate(const std::string& identifier, int activationType);
    bool Dismiss(const std::string& identifier);

private:
    bool Find(const std::string& identifier, UserNotification& out, std::shared_ptr<UserNotificationCenterDelegate>& to);

    // Guards what is recorded and the delegate; taken alone, never while the delegate is asked.
    LMutex mutex;
    std::shared_ptr<UserNotificationCenterDelegate> delegate GUARDED_BY(mutex);
    std::vector<UserNotification> delivered GUARDED_BY(mutex);
    std::vector<bool> presented GUARDED_BY(mutex);
    std::vector<std::string> shown GUARDED_BY(mutex);
    int removals GUARDED_BY(mutex) = 0;
};

} // namespace appkit
