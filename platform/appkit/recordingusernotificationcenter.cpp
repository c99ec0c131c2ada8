/*
 * Keeps delivered notifications in memory and lets a caller play the user's answer to one of them.
 * Delivery asks the delegate whether to present, then appends to three lists; Activate and Dismiss
 * look the notification up again by its identifier and call the delegate. One mutex guards the
 * delegate, the lists and the removal count, and it is not held while the delegate runs.
 */
#include "platform/appkit/recordingusernotificationcenter.h"

#include <algorithm>

namespace appkit {

void RecordingUserNotificationCenter::SetDelegate(std::shared_ptr<UserNotificationCenterDelegate> to)
{
    LMutexLocker hold(mutex);
    delegate = std::move(to);
}

std::shared_ptr<UserNotificationCenterDelegate> RecordingUserNotificationCenter::Delegate()
{
    LMutexLocker hold(mutex);
    return delegate;
}

bool RecordingUserNotificationCenter::DeliverNotification(const UserNotification& notification, std::string* error)
{
    (void)error;
    std::shared_ptr<UserNotificationCenterDelegate> to = Delegate();
    // Asked outside the lock: a delegate may look at the centre.
    bool present = to && to->ShouldPresentNotification(notification);
    LMutexLocker hold(mutex);
    // Entry i of presented belongs to entry i of delivered, so both are appended under the same
    // lock.
    delivered.push_back(notification);
    presented.push_back(present);
    shown.push_back(notification.identifier);
    return true;
}

void RecordingUserNotificationCenter::RemoveAllDeliveredNotifications()
{
    LMutexLocker hold(mutex);
    // delivered and presented stay whole, so a notification can still be activated or dismissed
    // after this.
    shown.clear();
    removals++;
}

std::vector<UserNotification> RecordingUserNotificationCenter::Delivered()
{
    LMutexLocker hold(mutex);
    return delivered;
}

std::vector<std::string> RecordingUserNotificationCenter::Shown()
{
    LMutexLocker hold(mutex);
    return shown;
}

int RecordingUserNotificationCenter::Removals()
{
    LMutexLocker hold(mutex);
    return removals;
}

std::vector<bool> RecordingUserNotificationCenter::Presented()
{
    LMutexLocker hold(mutex);
    return presented;
}

bool RecordingUserNotificationCenter::Find(const std::string& identifier, UserNotification& out,
                                           std::shared_ptr<UserNotificationCenterDelegate>& to)
{
    LMutexLocker hold(mutex);
    // Searched from the back, so of several deliveries with one identifier the latest is taken.
    auto found = std::find_if(delivered.rbegin(), delivered.rend(),
                              [&](const UserNotification& n) { return n.identifier == identifier; });
    if (found == delivered.rend() || !delegate)
        return false;
    out = *found;
    // The shared copy keeps the delegate alive for the call even if SetDelegate replaces it
    // meanwhile.
    to = delegate;
    return true;
}

bool RecordingUserNotificationCenter::Activate(const std::string& identifier, int activationType)
{
    UserNotification notification;
    std::shared_ptr<UserNotificationCenterDelegate> to;
    if (!Find(identifier, notification, to))
        return false;
    to->DidActivateNotification(notification, activationType);
    return true;
}

bool RecordingUserNotificationCenter::Dismiss(const std::string& identifier)
{
    UserNotification notification;
    std::shared_ptr<UserNotificationCenterDelegate> to;
    if (!Find(identifier, notification, to))
        return false;
    to->DidDismissAlert(notification);
    return true;
}

} // namespace appkit
