// The desktop's notification service (org.freedesktop.Notifications) as the user notification
// centre. Notify hands back the service's id for each notification; clicks (ActionInvoked) and
// closes by the person (NotificationClosed, reason 2) come back as signals on the main thread.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "image_p.h"
#include "sessionbus_p.h"
#include "platform/appkit/image.h"
#include "platform/appkit/usernotificationcenter.h"

namespace {

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kInterface[] = "org.freedesktop.Notifications";
// The action a click on the notification's body invokes; it shows no button.
const char kDefaultAction[] = "default";
// NotificationClosed's reason when the person closed it.
constexpr uint kClosedByUser = 2;

// A picture as the service takes it: "image-data", (iiibiiay), straight RGBA bytes.
struct NotificationImageData {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray bytes;
};

} // namespace

Q_DECLARE_METATYPE(NotificationImageData)

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImageData& image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
             << image.channels << image.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImageData& image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample >>
        image.channels >> image.bytes;
    argument.endStructure();
    return argument;
}

// Where the bus library looks for the session bus: the address variable, the user's bus socket
// in the runtime folder, or a bus it starts for the display. Without any of them there is no bus
// to ask, and the bus library is not started at all.
// The service may read the body as markup: the texts are shown as they are.
QString BodyText(const appkit::UserNotification& notification)
{
    QString text = QString::fromStdString(notification.informativeText);
    if (!notification.subtitle.empty())
        text = QString::fromStdString(notification.subtitle) + (text.isEmpty() ? QString() : "\n" + text);
    return text.toHtmlEscaped();
}

} // namespace

namespace appkit {

class DesktopNotificationReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void(uint, const QString&)> onAction;
    std::function<void(uint, uint)> onClosed;

public slots:
    void ActionInvoked(uint id, const QString& action)
    {
        if (onAction)
            onAction(id, action);
    }
    void NotificationClosed(uint id, uint reason)
    {
        if (onClosed)
            onClosed(id, reason);
    }
};

namespace {

class DesktopUserNotificationCenter : public UserNotificationCenter,
                                      public std::enable_shared_from_this<DesktopUserNotificationCenter> {
public:
    // The receiver goes with the application object when that goes first (at the process's end).
    ~DesktopUserNotificationCenter() override { delete receiver.data(); }

    void SetDelegate(std::shared_ptr<UserNotificationCenterDelegate> to) override { delegate = std::move(to); }
    std::shared_ptr<UserNotificationCenterDelegate> Delegate() override { return delegate; }

    bool DeliverNotification(const UserNotification& notification, std::string* error) override
    {
        if (!Connect(error))
            return false;
        QVariantMap hints;
        if (Image* image = notification.ContentImage(); image && !image->data_()->representations.empty()) {
            QImage picture = image->data_()->representations.front().convertToFormat(QImage::Format_RGBA8888);
            NotificationImageData data;
            data.width = picture.width();
            data.height = picture.height();
            data.rowStride = (int)picture.bytesPerLine();
            data.bytes = QByteArray((const char*)picture.constBits(), (qsizetype)picture.sizeInBytes());
            hints.insert("image-data", QVariant::fromValue(data));
        }
        // The notification's body can be clicked; it shows no button.
        QStringList actions{kDefaultAction, QString()};
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
        call << QCoreApplication::applicationName() << 0u << QString() << QString::fromStdString(notification.title)
             << BodyText(notification) << actions << hints << -1;
        auto sent = std::make_shared<Sent>();
        sent->notification = notification;
        pending.push_back(sent);
        // Never waits for the service: its id comes with the reply.
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), receiver);
        std::weak_ptr<DesktopUserNotificationCenter> self = weak_from_this();
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver, [self, sent](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            if (auto center = self.lock())
                center->Replied(sent, QDBusPendingReply<uint>(*w));
        });
        return true;
    }

    void RemoveAllDeliveredNotifications() override
    {
        for (auto& [id, notification] : live)
            Close(id);
        live.clear();
        // Those still waiting for their id are closed when it comes.
        for (auto& sent : pending)
            sent->removed = true;
    }

private:
    struct Sent {
        UserNotification notification;
        bool removed = false;
    };

    bool Connect(std::string* error)
    {
        if (!appkit::SessionBusMayExist()) {
            if (error)
                *error = "no session bus: no address, no bus in the runtime folder and no display";
            return false;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            if (error)
                *error = "no session bus: " + bus.lastError().message().toStdString();
            return false;
        }
        if (receiver)
            return true;
        qDBusRegisterMetaType<NotificationImageData>();
        receiver = new DesktopNotificationReceiver;
        receiver->setParent(QCoreApplication::instance());
        std::weak_ptr<DesktopUserNotificationCenter> self = weak_from_this();
        receiver->onAction = [self](uint id, const QString& action) {
            if (auto center = self.lock())
                center->Activated(id, action);
        };
        receiver->onClosed = [self](uint id, uint reason) {
            if (auto center = self.lock())
                center->Closed(id, reason);
        };
        bus.connect(kService, kPath, kInterface, "ActionInvoked", receiver, SLOT(ActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, "NotificationClosed", receiver, SLOT(NotificationClosed(uint, uint)));
        return true;
    }

    void Replied(const std::shared_ptr<Sent>& sent, const QDBusPendingReply<uint>& reply)
    {
        std::erase(pending, sent);
        if (reply.isError())
            return;
        uint id = reply.value();
        if (sent->removed)
            Close(id);
        else
            live[id] = sent->notification;
    }

    void Close(uint id)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
        call << id;
        QDBusConnection::sessionBus().send(call);
    }

    void Activated(uint id, const QString& action)
    {
        auto found = live.find(id);
        if (found == live.end() || !delegate)
            return;
        UserNotification notification = found->second;
        delegate->DidActivateNotification(notification, action == kDefaultAction
                                                            ? kUserNotificationActivationTypeContentsClicked
                                                            : kUserNotificationActivationTypeActionButtonClicked);
    }

    void Closed(uint id, uint reason)
    {
        auto found = live.find(id);
        if (found == live.end())
            return;
        UserNotification notification = found->second;
        live.erase(found);
        if (reason == kClosedByUser && delegate)
            delegate->DidDismissAlert(notification);
    }

    std::shared_ptr<UserNotificationCenterDelegate> delegate;
    QPointer<DesktopNotificationReceiver> receiver;
    // Shown, by the service's id.
    std::map<uint, UserNotification> live;
    // Sent, their id not come yet.
    std::vector<std::shared_ptr<Sent>> pending;
};

} // namespace

std::shared_ptr<UserNotificationCenter> MakeDesktopUserNotificationCenter()
{
    return std::make_shared<DesktopUserNotificationCenter>();
}

} // namespace appkit

#include "desktopusernotificationcenter.moc"
