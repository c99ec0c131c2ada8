#include "kitbase/mac/lusernotificationmanager.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lmainwindow.h"
#include "platform/appkit/usernotificationcenter.h"
#include "platform/corefoundation/runloop.h"

uint64_t LUserNotificationManager::sentCount = 0;

namespace {

// The activation types the window hears of.
constexpr int kActivationContentsClicked = 1;
constexpr int kActivationCloseClicked = 2;

} // namespace

// The centre's delegate. The centre may call it on any thread and after the manager is gone;
// the manager and the window are cleared (on the main thread) when the manager goes.
class LUserNotificationManager::Delegate : public appkit::UserNotificationCenterDelegate,
                                           public std::enable_shared_from_this<Delegate> {
public:
    std::atomic<LMainWindow*> window{nullptr};
    // Read and written on the main thread only.
    LUserNotificationManager* manager = nullptr;

    bool ShouldPresentNotification(const appkit::UserNotification&) override { return true; }

    void DidActivateNotification(const appkit::UserNotification& notification, int activationType) override
    {
        LTRACEPF("%s", notification.identifier.c_str());
        ScheduleHandleActivation(activationType);
    }

    void DidDismissAlert(const appkit::UserNotification& notification) override
    {
        LTRACEPF("%s", notification.identifier.c_str());
        ScheduleHandleActivation(kActivationCloseClicked);
    }

    // Hands the activation to the main thread without waiting. The current notification is taken
    // away there too, before the window hears of the activation, so that a notification the
    // window sends in answer stays.
    void ScheduleHandleActivation(int type)
    {
        LTRACEPF("%d", type);
        if (!window.load()) {
            LDEBUGPF("Invalid window");
            return;
        }
        std::shared_ptr<Delegate> self = shared_from_this();
        bool posted = cf::RunLoop::Post([self, type] {
            if (self->manager)
                self->manager->RemoveNotification();
            HandleActivation(self->window.load(), type);
        });
        if (!posted)
            LDEBUGPF("No run loop; activation %d dropped", type);
    }
};

LUserNotificationManager::LUserNotificationManager(LMainWindow* window)
    : center(appkit::DefaultUserNotificationCenter()), delegate(std::make_shared<Delegate>())
{
    LTRACEPF("%s", "");
    delegate->window = window;
    delegate->manager = this;
    center->SetDelegate(delegate);
}

LUserNotificationManager::~LUserNotificationManager()
{
    LTRACEPF("%s", "");
    if (timer || notif)
        RemoveNotification();
    if (center->Delegate() == delegate)
        center->SetDelegate(nullptr);
    // An activation still on its way finds neither the manager nor the window.
    delegate->manager = nullptr;
    delegate->window = nullptr;
}

void LUserNotificationManager::SendNotification(const char* text, const char* title, const char* subtitle,
                                                appkit::Image* image, int timeout)
{
    LTRACEPF("%s", "");
    sentCount++;
    RemoveNotification();
    appkit::UserNotification notification;
    notification.informativeText = text ? text : "";
    notification.title = title ? title : "";
    notification.subtitle = subtitle ? subtitle : "";
    notification.SetContentImage(image);
    char identifier[64];
    snprintf(identifier, sizeof identifier, "LNOTIFICATION_%s_%" PRIu64, "Kelvaro", sentCount);
    notification.identifier = identifier;
    std::string error;
    if (center->DeliverNotification(notification, &error)) {
        notif = true;
    } else {
        // The desktop has no notification service: the program goes on without the notice.
        LDEBUGPF("Notification not delivered: %s", error.c_str());
    }
    timer = std::make_unique<cf::Timer>([this] { RemoveNotification(); });
    const uint32_t ms = timeout > 0 ? (uint32_t)std::min<int64_t>((int64_t)timeout * 1000, UINT32_MAX) : 0u;
    if (!timer->Start(ms))
        LDEBUGPF("%s", "The removal timer could not be started");
}

void LUserNotificationManager::RemoveNotification()
{
    if (timer) {
        LDebug::Log("Cancelling timer", false);
        timer->Stop();
        timer.reset();
    }
    notif = false;
    LDebug::Log("Removing notification", false);
    center->RemoveAllDeliveredNotifications();
}

void LUserNotificationManager::HandleActivation(LMainWindow* window, int type)
{
    LTRACEPF("%d", type);
    if (!window || !window->IsWindowValid())
        return;
    switch (type) {
    case kActivationCloseClicked:
        LDebug::Log("Close button clicked", false);
        window->EvNotifyBubbleClosed();
        break;
    case kActivationContentsClicked:
        LDebug::Log("Contents clicked", false);
        window->EvNotifyBubbleLeftClicked();
        break;
    default:
        LTRACEPF("%s %d", "Type:", type);
        break;
    }
}
