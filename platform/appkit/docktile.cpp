#include "platform/appkit/docktile.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "image_p.h"
#include "platform/appkit/image.h"

namespace appkit {

namespace {

Image* gContent = nullptr;
// The application's own icon, kept when the first content image replaces it.
QIcon* gPlainIcon = nullptr;
// The icon last set on the desktop, so that showing it again costs nothing.
QIcon* gShownIcon = nullptr;
const Image* gShownImage = nullptr;

// Icons of the last content images (each retained while it is here, so its address names it):
// a badge that blinks shows two pictures in turn, and converting one again each second is work.
struct CachedIcon {
    Image* image = nullptr;
    QIcon icon;
};
CachedIcon gCache[4];
int gNextSlot = 0;

QIcon IconOf(Image& image)
{
    for (CachedIcon& cached : gCache)
        if (cached.image == &image)
            return cached.icon;
    QIcon icon;
    for (const QImage& picture : image.data_()->representations)
        icon.addPixmap(QPixmap::fromImage(picture));
    CachedIcon& slot = gCache[gNextSlot];
    gNextSlot = (gNextSlot + 1) % 4;
    image.Retain();
    if (slot.image)
        slot.image->Release();
    slot.image = &image;
    slot.icon = icon;
    return icon;
}

// Icons exist only with a window system's application object.
bool HasWindowSystem()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

Size DockTile::GetSize()
{
    return Size{128, 128};
}

void DockTile::SetContentImage(Image* image)
{
    if (!HasWindowSystem())
        return;
    if (!gPlainIcon)
        gPlainIcon = new QIcon(QGuiApplication::windowIcon());
    if (image)
        image->Retain();
    if (gContent)
        gContent->Release();
    gContent = image;
    Display();
}

Image* DockTile::ContentImage()
{
    return gContent;
}

void DockTile::Display()
{
    if (!HasWindowSystem() || !gPlainIcon)
        return;
    // The desktop takes a changed icon as a new property of every window: only a change is sent.
    if (gShownIcon && gShownImage == gContent)
        return;
    QIcon icon = gContent ? IconOf(*gContent) : *gPlainIcon;
    if (!gShownIcon)
        gShownIcon = new QIcon;
    *gShownIcon = icon;
    gShownImage = gContent;
    QGuiApplication::setWindowIcon(icon);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        for (QSystemTrayIcon* tray : QCoreApplication::instance()->findChildren<QSystemTrayIcon*>())
            tray->setIcon(icon);
}

} // namespace appkit
