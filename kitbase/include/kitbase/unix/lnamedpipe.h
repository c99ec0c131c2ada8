#pragma once
// Named pipes: local stream sockets whose socket file lives at a path made from a short name.
// The listener thread accepts connections and hands each to NewConnection; the variant with
// threads gives every connection its own detached thread. The two blocking transfers run under
// a process interface, so a stop request ends them.
//
// Only this user reaches a listener: the socket file is 0600 in a 0700 folder, and every
// accepted connection whose peer is another user is closed, unread, with a trace line.

#include <poll.h>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lthread.h"
#include "kitbase/gen/ltypes.h"

// A connected socket, copied by value; it does not close on destruction.
class LNamedPipeRef {
public:
    LNamedPipeRef() = default;
    explicit LNamedPipeRef(int descriptor) : fd(descriptor) {}

    // The socket file path of a name: ".spipe.<name>" in the user's caches folder, or in the
    // application's "Shared" folder for the application's shared name. The third argument is
    // not used.
    static void MakeFilePath(char* path, const char* name, const char*);
    // The name of the application's own service socket, whose file lives in the "Shared"
    // folder. The application sets it at start-up, before any thread opens a pipe; null or
    // empty: none. Names longer than 63 characters are refused (false).
    static bool SetSharedName(const char* name);

    // Connects to the listener of the name; the second argument is not used. Leaves the pipe
    // closed when there is no socket file, the path does not fit a socket address or the
    // connection fails. A connected socket is non-blocking and close-on-exec. True when open.
    bool _Open(const char* name, const char*);
    // Closes the socket (the caller owns it).
    void Close();
    bool IsOpen() const { return fd != -1; }

    int fd = -1;
};

// An accepted connection handed to NewConnection. The listener closes the descriptor when
// NewConnection returns; a handler that keeps the connection takes it and sets fd to -1.
class LServerPipe {
public:
    int fd = -1;
};

// The listener thread. A subclass serves one connection at a time inside NewConnection, while
// later clients wait in the backlog; like every thread subclass it stops the thread in its own
// destructor.
class LPipeListener : public LThread {
public:
    LPipeListener();
    ~LPipeListener() override;

    // Stops and awaits a running listener, then listens on the name's socket file; false when
    // the listener thread could not be started.
    bool Start(const char* name);
    virtual void Stop();

    void ThreadFunction() override;
    virtual void NewConnection(LServerPipe& pipe) = 0;

    char szFilePath[LSTR];
    // Also serve peers running as root (a helper the program started with administrator rights).
    bool bAcceptRootPeer = false;
};

// The base of the per-connection threads of LPipeListenerWithThreads<T>. It owns the connection
// and closes it when destroyed; the subclass reads and writes it in its ThreadFunction.
class LPipeListenerThreadBase : public LDetachedThread {
public:
    LPipeListenerThreadBase();
    ~LPipeListenerThreadBase() override;

    LNamedPipeRef GetPipe() const { return LNamedPipeRef(fd); }

    int fd = -1;
};

// A listener that gives every connection its own detached thread T (derived from
// LPipeListenerThreadBase) and can stop them all. A connection it cannot serve (its threads at
// their limit, or no thread could be started) is closed at once with a trace line, and the
// listener goes on.
template <class T>
class LPipeListenerWithThreads : public LPipeListener, public LDetachedThreadsOwner {
public:
    // Live connection threads of one listener at most. Each costs seven descriptors (its three
    // signals and the connection), so a client opening connections without end takes less than
    // half of the program's 4096.
    static constexpr int kMaxConnectionThreads = 256;

    LPipeListenerWithThreads() = default;
    // The listener stops first: a connection accepted during destruction would otherwise be
    // handed to an owner that is already gone.
    ~LPipeListenerWithThreads() override { StopThreadNow(); }

    void NewConnection(LServerPipe& pipe) override
    {
        LDebug::Log("LPipeListenerWithThreads<T>::NewConnection", false);
        if (GetThreadCount() >= kMaxConnectionThreads) {
            LDebug::Log("LPipeListenerWithThreads<T>::NewConnection connection refused: connection threads at their "
                        "limit of ",
                        kMaxConnectionThreads, false);
            return;
        }
        T* thread = new T;
        thread->fd = pipe.fd;
        pipe.fd = -1;
        // A thread that could not start is deleted, and the connection closed with it.
        if (!StartThread(thread, LTHREAD_PRIORITY_NORMAL))
            LDebug::Log("LPipeListenerWithThreads<T>::NewConnection connection refused: no thread could be started "
                        "for it",
                        false);
    }

    void Stop() override
    {
        LDebug::Log("LPipeListenerWithThreads<T>::Stop", false);
        StopThreadsSoon();
        LPipeListener::Stop();
        StopThreadsNow();
    }
};

// Receives exactly n bytes: LPROCESS_COMPLETE when all arrived, LPROCESS_STOPPED on a stop
// request, LPROCESS_FAILED when the peer closes or the receive fails. One wait for data lasts at
// most sliceMs and is then repeated; the form without a slice waits without limit.
lprresult_t ProcessRecvBytes(LProcessInterface& p, LNamedPipeRef pipe, void* buffer, size_t n, utimems_t sliceMs);
lprresult_t ProcessRecvBytes(LProcessInterface& p, LNamedPipeRef pipe, void* buffer, size_t n);

// Sends all n bytes, waiting up to 200 ms at a time for room; each wait that finds none takes
// 200 ms from timeOutMs, and when 200 ms or less were left the send fails ("Time-Out").
lprresult_t ProcessSend(LProcessInterface& p, LNamedPipeRef pipe, const void* data, size_t n, utimems_t timeOutMs);

// The poll behind ProcessSend's waits for room; tests replace it to count the waits.
typedef int (*LNamedPipePollFunction)(struct pollfd* records, nfds_t count, int timeoutMs);
extern LNamedPipePollFunction gpfnLNamedPipeSendPoll;
