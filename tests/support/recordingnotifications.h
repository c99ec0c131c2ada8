#pragma once
// Serves the process's user notification centre from a given or the recording one while the
// object lives, and puts the previous centre back afterwards (also when an ASSERT leaves early).

#include <memory>

#include "platform/appkit/recordingusernotificationcenter.h"

class ScopedNotificationCenter {
public:
    explicit ScopedNotificationCenter(std::shared_ptr<appkit::UserNotificationCenter> center)
        : previous(appkit::SetDefaultUserNotificationCenter(std::move(center)))
    {
    }
    ~ScopedNotificationCenter() { appkit::SetDefaultUserNotificationCenter(previous); }
    ScopedNotificationCenter(const ScopedNotificationCenter&) = delete;
    ScopedNotificationCenter& operator=(const ScopedNotificationCenter&) = delete;

private:
    std::shared_ptr<appkit::UserNotificationCenter> previous;
};

class ScopedRecordingNotificationCenter {
public:
    ScopedRecordingNotificationCenter() : center(std::make_shared<appkit::RecordingUserNotificationCenter>()) {}

    appkit::RecordingUserNotificationCenter* operator->() { return center.get(); }
    appkit::RecordingUserNotificationCenter& operator*() { return *center; }

private:
    std::shared_ptr<appkit::RecordingUserNotificationCenter> center;
    ScopedNotificationCenter scope{center};
};
