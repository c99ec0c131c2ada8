/*
 * Copies user notifications, each holding a counted reference to its content image, and keeps the
 * shared notification center in a slot that callers can read or replace.
 */
#include "platform/appkit/usernotificationcenter.h"

#include "../common/backendslot.h"
#include "platform/appkit/image.h"

namespace appkit {

UserNotification::UserNotification(const UserNotification& other)
    : identifier(other.identifier), title(other.title), subtitle(other.subtitle),
      informativeText(other.informativeText)
{
    // Goes through the setter so that the copy takes its own reference; contentImage has to be
    // null by now, as the setter releases what it finds there.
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
    // Retaining first keeps the image alive when it is set again while this holds its last
    // reference.
    if (image)
        image->Retain();
    if (contentImage)
        contentImage->Release();
    contentImage = image;
}

namespace {

platform::BackendSlot<UserNotificationCenter> gCenter(MakeDesktopUserNotificationCenter);

} // namespace

std::shared_ptr<UserNotificationCenter> DefaultUserNotificationCenter()
{
    return gCenter.Get();
}

std::shared_ptr<UserNotificationCenter> SetDefaultUserNotificationCenter(std::shared_ptr<UserNotificationCenter> center)
{
    return gCenter.Set(std::move(center));
}

} // namespace appkit
