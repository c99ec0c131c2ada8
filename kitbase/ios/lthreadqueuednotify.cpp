#include "kitbase/ios/lthreadqueuednotify.h"

#include <atomic>
#include <cstring>
#include <new>

#include "kitbase/gen/ldebug.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/corefoundation/runloop.h"

// One posted message: the identifier, the length (or a plain integer when there are no bytes)
// and the copy of the sender's bytes.
struct LNotifyDataObject {
    unsigned int id = 0;
    size_t length = 0;
    std::unique_ptr<unsigned char[]> bytes;
};

// Hands messages to one receiver on the main thread. Every queued delivery holds the
// dispatcher, so it lives until the last of them has run; detaching cuts the receiver off, so
// those deliveries then do nothing.
class LNotifyMessageDispatcher : public std::enable_shared_from_this<LNotifyMessageDispatcher> {
public:
    typedef void (*Deliver)(void* receiver, const LNotifyDataObject& message);

    LNotifyMessageDispatcher(void* target, Deliver handler) : receiver(target), deliver(handler)
    {
        LDebug::Log("LNotifyMessageDispatcher::LNotifyMessageDispatcher", false);
    }

    // Any thread; never waits.
    void DispatchData(std::shared_ptr<const LNotifyDataObject> message)
    {
        if (draining.load(std::memory_order_acquire)) {
            LDebug::Log("Already draining messages", true);
            return;
        }
        std::shared_ptr<LNotifyMessageDispatcher> self = shared_from_this();
        if (!cf::RunLoop::Post([self, message] { self->Perform(*message); }))
            LDebug::Log("LNotifyMessageDispatcher::DispatchData the main run loop is not set up; message dropped",
                        true);
    }

    // Main thread: stops every delivery from reaching the receiver from now on.
    void DestroyNotify()
    {
        LDebug::Log("LNotifyMessageDispatcher::DestroyNotify", false);
        DrainMessages();
        receiver = nullptr;
    }

    bool IsAttached() const { return receiver != nullptr; }

    // Main thread: delivers at once (the caller checked the thread).
    void PerformNow(const LNotifyDataObject& message)
    {
        if (receiver)
            deliver(receiver, message);
    }

private:
    void Perform(const LNotifyDataObject& message)
    {
        LASSERTFUNC(LIsMainThread());
        if (draining.load(std::memory_order_acquire))
            LDebug::Log("Draining messages", false);
        PerformNow(message);
    }

    // Posts made until the deliveries queued before now have run are refused; the run loop's
    // order makes the completion run after them.
    void DrainMessages()
    {
        LASSERTFUNC(LIsMainThread());
        draining.store(true, std::memory_order_release);
        std::shared_ptr<LNotifyMessageDispatcher> self = shared_from_this();
        if (!cf::RunLoop::Post([self] {
                LDebug::Log("Notified", false);
                self->draining.store(false, std::memory_order_release);
            }))
            draining.store(false, std::memory_order_release);
    }

    // Read and cleared on the main thread only.
    void* receiver;
    Deliver deliver;
    std::atomic<bool> draining{false};
};

namespace {

void DeliverNotify(void* receiver, const LNotifyDataObject&)
{
    static_cast<LThreadQueuedNotify*>(receiver)->EvNotify();
}

void DeliverNotifyData(void* receiver, const LNotifyDataObject& message)
{
    static_cast<LQueuedNotifyDataHandler*>(receiver)->EvNotify(message.id, message.bytes.get(), message.length);
}

} // namespace

LThreadQueuedNotify::LThreadQueuedNotify() : notifier(std::make_shared<LNotifyMessageDispatcher>(this, DeliverNotify))
{
}

LThreadQueuedNotify::~LThreadQueuedNotify()
{
    if (notifier->IsAttached())
        ThreadQueuedNotifyDestroy();
}

void LThreadQueuedNotify::PostQueueNotify()
{
    static const std::shared_ptr<const LNotifyDataObject> kNoData = std::make_shared<const LNotifyDataObject>();
    if (LIsMainThread())
        notifier->PerformNow(*kNoData);
    else
        notifier->DispatchData(kNoData);
}

void LThreadQueuedNotify::ThreadQueuedNotifyDestroy()
{
    LASSERTFUNC(LIsMainThread());
    if (notifier->IsAttached())
        notifier->DestroyNotify();
}

LQueuedNotifyDataHandler::LQueuedNotifyDataHandler()
    : handler(std::make_shared<LNotifyMessageDispatcher>(this, DeliverNotifyData))
{
}

LQueuedNotifyDataHandler::~LQueuedNotifyDataHandler()
{
    LASSERTFUNC(LIsMainThread());
    handler->DestroyNotify();
}

void LQueuedNotifyDataSender::NotifyData(unsigned int id, const void* data, size_t length)
{
    if (!pHandler)
        return;
    auto message = std::make_shared<LNotifyDataObject>();
    message->id = id;
    message->length = length;
    if (data) {
        // At least one byte, so that a copy of nothing still arrives as a non-null pointer.
        message->bytes.reset(new (std::nothrow) unsigned char[length ? length : 1]);
        if (!message->bytes) {
            LDEBUGPF("no memory for %zu bytes; message %u dropped", length, id);
            return;
        }
        memcpy(message->bytes.get(), data, length);
    }
    pHandler->handler->DispatchData(std::move(message));
}
