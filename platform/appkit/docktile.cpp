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

QIcon IconOf(const Image& image)
{
    QIcon icon;
    for (const QImage& picture : image.data_()->representations)
        icon.addPixmap(QPixmap::fromImage(picture));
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
    QIcon icon = gContent ? IconOf(*gContent) : *gPlainIcon;
    QGuiApplication::setWindowIcon(icon);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        for (QSystemTrayIcon* tray : QCoreApplication::instance()->findChildren<QSystemTrayIcon*>())
            tray->setIcon(icon);
}

} // namespace appkit
