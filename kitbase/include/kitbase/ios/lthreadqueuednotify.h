#pragma once
// Notifications from worker threads to the main thread. A post runs a virtual handler later on
// the main thread: in posting order, one handler call per post, and never after the receiving
// object has been detached. Posting is safe from any thread and never waits.

#include <cstddef>
#include <memory>

class LNotifyMessageDispatcher;

// A notification without data: EvNotify runs on the main thread.
class LThreadQueuedNotify {
public:
    LThreadQueuedNotify();
    virtual ~LThreadQueuedNotify();
    LThreadQueuedNotify(const LThreadQueuedNotify&) = delete;
    LThreadQueuedNotify& operator=(const LThreadQueuedNotify&) = delete;

    virtual void EvNotify() = 0;

    // On the main thread EvNotify runs before this returns; elsewhere it is queued.
    void PostQueueNotify();
    // Detaches (main thread): nothing queued reaches EvNotify any more. An owner whose EvNotify
    // uses members of a derived class calls this in its own destructor first.
    void ThreadQueuedNotifyDestroy();

private:
    // Kept until destruction, so that a worker posting while the owner detaches never reads a
    // freed dispatcher; detaching only cuts the dispatcher from this object.
    std::shared_ptr<LNotifyMessageDispatcher> notifier;
};

// The receiving end of notifications that carry an identifier and a copy of some bytes.
class LQueuedNotifyDataHandler {
public:
    LQueuedNotifyDataHandler();
    // Detaches (main thread): nothing queued reaches EvNotify any more.
    virtual ~LQueuedNotifyDataHandler();
    LQueuedNotifyDataHandler(const LQueuedNotifyDataHandler&) = delete;
    LQueuedNotifyDataHandler& operator=(const LQueuedNotifyDataHandler&) = delete;

    // On the main thread. data points at the copy made when posting (valid during the call) and
    // length is its size; a post without data gives null and the sender's length unchanged.
    virtual void EvNotify(unsigned int id, const void* data, size_t length) = 0;

private:
    friend class LQueuedNotifyDataSender;
    std::shared_ptr<LNotifyMessageDispatcher> handler;
};

// The posting end: holds the handler it posts to (none: posts do nothing).
class LQueuedNotifyDataSender {
public:
    explicit LQueuedNotifyDataSender(LQueuedNotifyDataHandler* handler = nullptr) : pHandler(handler) {}

    void SetQueuedNotifyDataHandler(LQueuedNotifyDataHandler* handler) { pHandler = handler; }
    LQueuedNotifyDataHandler* GetQueuedNotifyDataHandler() const { return pHandler; }

    // Copies length bytes of data (none when data is null) and queues them for the handler,
    // also when called on the main thread. The caller may reuse its buffer at once.
    void NotifyData(unsigned int id, const void* data, size_t length);

private:
    LQueuedNotifyDataHandler* pHandler;
};
