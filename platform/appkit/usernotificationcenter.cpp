#include "platform/appkit/usernotificationcenter.h"

#include <mutex>

#include "platform/appkit/image.h"

namespace appkit {

UserNotification::UserNotification(const UserNotification& other)
    : identifier(other.identifier), title(other.title), subtitle(other.subtitle),
      informativeText(other.informativeText)
{
    SetContentImage(other.contentImage);
}

UserNotification& UserNotification::operator=(const UserNotification& other)
{
    if (this != &other) {
        identifier = other.identifier;
        title = other.title;
        subtitle = other.subtitle;
        informativeText = other.informativeText;
        SetContentImage(other.contentImage);
    }
    return *this;
}

UserNotification::~UserNotification()
{
    SetContentImage(nullptr);
}

void UserNotification::SetContentImage(Image* image)
{
    if (image)
        image->Retain();
    if (contentImage)
        contentImage->Release();
    contentImage = image;
}

namespace {

std::mutex gCenterMutex;
std::shared_ptr<UserNotificationCenter> gCenter;

} // namespace

std::shared_ptr<UserNotificationCenter> DefaultUserNotificationCenter()
{
    std::lock_guard<std::mutex> hold(gCenterMutex);
    if (!gCenter)
        gCenter = MakeDesktopUserNotificationCenter();
    return gCenter;
}

std::shared_ptr<UserNotificationCenter> SetDefaultUserNotificationCenter(std::shared_ptr<UserNotificationCenter> center)
{
    std::lock_guard<std::mutex> hold(gCenterMutex);
    std::shared_ptr<UserNotificationCenter> previous = std::move(gCenter);
    gCenter = std::move(center);
    return previous;
}

} // namespace appkit
