/*
 * Carries byte streams between programs of one machine over local-domain sockets that are found by
 * name. MakeFilePath turns a name into a socket file path for both ends, so _Open on the client
 * side meets the file LPipeListener binds. The listener's thread polls its socket together with
 * soStop, checks each accepted peer's user and hands the connection to NewConnection. Connected
 * descriptors are non-blocking; ProcessRecvBytes and ProcessSend do the waiting and watch the
 * caller's process for a stop. SetSharedName has to run before paths are made from that name, at
 * both ends alike, or they look in different folders.
 */
#include "kitbase/unix/lnamedpipe.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lsignalobject.h"
#include "llocalsocket.h"

// ProcessSend waits through this pointer, so another function can take poll's place. It must
// return 0 when the time runs out, because the time-out is counted from those zeros.
LNamedPipePollFunction gpfnLNamedPipeSendPoll = poll;

namespace {

constexpr int kListenBacklog = 5;
// The longest single wait in ProcessSend, and so about the longest a stop request goes unnoticed
// there.
constexpr utimems_t kSendWaitMs = 200;
// The application's service socket name (SetSharedName).
char szSharedName[64] = "";
// The pause after an accept that found no descriptor or memory left, before trying again.
constexpr utimems_t kAcceptPauseMs = 100;

bool IsRetryableAcceptError(int error)
{
    // The client hung up before we took it, or a signal interrupted the call.
    return error == EWOULDBLOCK || error == EAGAIN || error == ECONNABORTED || error == EINTR || error == EPROTO;
}

// Out of descriptors or memory: passes once connections end.
bool IsExhaustionAcceptError(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

// Takes up to 63 characters; a longer name is refused and the earlier one stays in force. Null
// clears the name, after which MakeFilePath uses the temporary folder for every pipe.
bool LNamedPipeRef::SetSharedName(const char* name)
{
    if (name && strlen(name) >= sizeof(szSharedName))
        return false;
    snprintf(szSharedName, sizeof(szSharedName), "%s", name ? name : "");
    return true;
}

// A pipe named "abc" gets the file ".spipe.abc", in the shared data folder when "abc" is the
// shared name and otherwise in the temporary folder. The match is exact, including case.
void LNamedPipeRef::MakeFilePath(char* path, const char* name, const char*)
{
    char folder[LSTR];
    if (szSharedName[0] && strcmp(name, szSharedName) == 0)
        LFile::GetSharedDataFolderApp(folder);
    else
        LFile::GetTempFolder(folder);
    char file[LSTR];
    snprintf(file, sizeof(file), ".spipe.%s", name);
    LFile::_MakeFilePath(path, folder, file, "");
}

bool LNamedPipeRef::_Open(const char* name, const char*)
{
    LDebug::Log("LNamedPipeRef::_Open ", name, false);
    // Set first, so that every early return below leaves the object closed.
    fd = -1;
    char path[LSTR];
    MakeFilePath(path, name, nullptr);
    if (!LFile::TestFileExists(path)) {
        LTRACEF("LNamedPipeRef::_Open Pipe file \"%s\" does not exist", path);
        return false;
    }
    struct sockaddr_un address;
    socklen_t length;
    if (!LLocalSocketMakeAddress(address, length, path)) {
        LDebug::Log("LNamedPipeRef::_Open path too long for a socket address: ", path, true);
        return false;
    }
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        LDebug::Log("LNamedPipeRef::_Open socket FAILED", true);
        LTRACEUNIXERRORMSG("Unix Error: ");
        return false;
    }
    if (connect(s, (const struct sockaddr*)&address, length) != 0) {
        LDebug::Log("LNamedPipeRef::_Open connect FAILED ", path, false);
        LTRACEUNIXERRORMSG("Unix Error: ");
        close(s);
        return false;
    }
    // Made non-blocking only after connect: on a non-blocking socket, connect would fail at once
    // when the listener's backlog is full instead of waiting for a place.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    fd = s;
    return true;
}

void LNamedPipeRef::Close()
{
    // A second call does nothing, which matters because the system may already have given the old
    // number to another file.
    if (fd != -1)
        close(fd);
    fd = -1;
}

LPipeListener::LPipeListener() : LThread("LPipeListener")
{
    LDebug::Log("LPipeListener::LPipeListener", false);
    szFilePath[0] = 0;
}

LPipeListener::~LPipeListener()
{
    LDebug::Log("LPipeListener::~LPipeListener", false);
    StopThreadNow();
}

// The running thread is stopped before szFilePath is rewritten, since that thread reads it. True
// means only that the thread was started: a failure to bind or listen happens later, on the
// thread, and shows up in the log alone.
bool LPipeListener::Start(const char* name)
{
    LDebug::Log("LPipeListener::Start: ", name, false);
    StopThreadNow();
    LNamedPipeRef::MakeFilePath(szFilePath, name, nullptr);
    return LThread::Start(LTHREAD_PRIORITY_NORMAL);
}

void LPipeListener::Stop()
{
    LDebug::Log("LPipeListener::Stop", false);
    StopThreadNow();
}

// Runs from preparing the socket file to removing it. The early returns come before anything is
// bound. Once the socket exists, every path goes through the close and unlink at the end, whether
// listening failed, a stop came or accept broke down.
void LPipeListener::ThreadFunction()
{
    LDebug::Log("LPipeListener::ThreadFunction", false);
    // bind refuses a path that already exists, so a file left by an earlier run has to go.
    unlink(szFilePath);
    struct sockaddr_un address;
    socklen_t length;
    if (!LLocalSocketMakeAddress(address, length, szFilePath)) {
        LDebug::Log("LPipeListener::ThreadFunction path too long for a socket address: ", szFilePath, true);
        LDebug::Log("LPipeListener::~ThreadFunction", false);
        return;
    }
    if (!LLocalSocketMakeFolderPrivate(szFilePath, "LPipeListener::ThreadFunction")) {
        LDebug::Log("LPipeListener::~ThreadFunction", false);
        return;
    }
    // Non-blocking because a client can vanish between poll and accept: a blocking accept would
    // then sit waiting, deaf to soStop.
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) {
        LDebug::Log("LPipeListener::ThreadFunction socket FAILED", true);
        LTRACEUNIXERRORMSG("Unix Error: ");
        LDebug::Log("LPipeListener::~ThreadFunction", false);
        return;
    }
    // The socket's own mode becomes the file's at bind, so the file is never open to others,
    // not even for a moment.
    fchmod(s, 0600);
    LDebug::Log("LPipeListener::ThreadFunction ", szFilePath, false);
    // The socket is bound under a name of its own and appears under the client's name only once
    // it listens: a client that finds the file can connect at once instead of being refused.
    char preparing[LSTR];
    struct sockaddr_un preparingAddress;
    socklen_t preparingLength;
    // Both the buffer and the address must hold the four extra characters of ".new". With a
    // 108-byte sun_path, a 103-character path still fits as 107, while one of 104 to 107
    // characters fits only without the suffix and is bound directly under its final name.
    bool throughPreparingName =
        snprintf(preparing, sizeof(preparing), "%s.new", szFilePath) < (int)sizeof(preparing) &&
        LLocalSocketMakeAddress(preparingAddress, preparingLength, preparing);
    if (throughPreparingName) {
        unlink(preparing);
        address = preparingAddress;
        length = preparingLength;
    }
    const char* boundPath = throughPreparingName ? preparing : szFilePath;
    bool listening = false;
    if (bind(s, (const struct sockaddr*)&address, length) != 0) {
        LDEBUGF("LPipeListener::ThreadFunction bind FAILED errno: %d", errno);
    } else {
        // Sets the mode by name as well, before listen, so no client can have connected yet.
        chmod(boundPath, 0600);
        // The order is bind, listen, rename. The rename moves only the name; the listening socket
        // behind it stays the same, and clients reach it through the new path.
        listening = listen(s, kListenBacklog) == 0;
        if (!listening) {
            LDEBUGF("LPipeListener::ThreadFunction listen FAILED errno: %d", errno);
        } else if (throughPreparingName && rename(preparing, szFilePath) != 0) {
            LTRACEUNIXERRORMSG("LPipeListener::ThreadFunction rename FAILED: ");
            listening = false;
        }
        if (!listening)
            unlink(boundPath);
    }

    while (listening) {
        LDebug::Log("LPipeListener::ThreadFunction soStop is ", soStop.IsSignaled() ? "signalled" : "not signalled",
                    false);
        struct pollfd records[2] = {{s, POLLIN, 0}, {soStop.filedes[0], POLLIN, 0}};
        int ret = LSignalObjectPoll(records, 2, LINFINITE);
        if (ret < 0) {
            LDebug::Log("LPipeListener::ThreadFunction ret < 0", true);
            break;
        }
        // The stop comes first: clients waiting in the backlog must not keep the listener alive.
        if (records[1].revents & POLLIN) {
            LDebug::Log("LPipeListener::ThreadFunction stop signal", false);
            break;
        }
        if (records[0].revents & POLLIN) {
            LDebug::Log("LPipeListener::ThreadFunction new connection", false);
            int connection = accept4(s, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (connection < 0) {
                int error = errno;
                // The client poll reported is gone again, so there is nothing to close.
                if (error == EWOULDBLOCK || error == EAGAIN) {
                    LDebug::Log("LPipeListener::ThreadFunction accept failed, error was EWOULDBLOCK. Assuming that "
                                "the other end has hung up.",
                                false);
                    continue;
                }
                if (IsRetryableAcceptError(error)) {
                    LDebug::Log("LPipeListener::ThreadFunction accept interrupted, listening on. errno = ", error,
                                false);
                    continue;
                }
                if (IsExhaustionAcceptError(error)) {
                    // The client stays in the backlog; connections ending free what it needs.
                    LDebug::Log("LPipeListener::ThreadFunction accept found no descriptor or memory left, pausing. "
                                "errno = ",
                                error, false);
                    // The waiting client keeps the socket readable, so polling again at once would
                    // spin. Waiting on soStop rather than sleeping lets a stop cut the pause
                    // short.
                    soStop.WaitSignal(kAcceptPauseMs);
                    continue;
                }
                LDebug::Log("LPipeListener::ThreadFunction accept failed. errno = ", error, true);
                break;
            }
            // Checked before NewConnection, so a refused peer's bytes are never read here.
            if (!LLocalSocketPeerIsThisUser(connection, bAcceptRootPeer, "LPipeListener::ThreadFunction")) {
                close(connection);
                continue;
            }
            LServerPipe pipe;
            pipe.fd = connection;
            // Runs on the listener's thread, so further clients wait in the backlog until it
            // returns. A handler that keeps the connection must leave -1 in pipe.fd, or the
            // descriptor is closed right below.
            NewConnection(pipe);
            if (pipe.fd != -1)
                close(pipe.fd);
            continue;
        }
        LDebug::Log("LPipeListener::ThreadFunction  iSelectResult >= 0 but neither ISSET s nor soStop!", true);
    }

    close(s);
    unlink(szFilePath);
    LDebug::Log("LPipeListener::~ThreadFunction", false);
}

LPipeListenerThreadBase::LPipeListenerThreadBase() : LDetachedThread("LDetachedThread")
{
    LDebug::Log("LDetachedThread::LDetachedThread", false);
}

LPipeListenerThreadBase::~LPipeListenerThreadBase()
{
    // The thread function reads the connection: it has ended before the descriptor goes.
    StopThreadNow();
    if (fd != -1)
        close(fd);
    fd = -1;
}

// Completes only with all n bytes. sliceMs limits one wait, not the whole call: a wait that ends
// without data is simply followed by another until the bytes arrive, the connection fails or the
// process is to stop. After a stop or failure the buffer may hold part of the data, and the caller
// is not told how much.
lprresult_t ProcessRecvBytes(LProcessInterface& p, LNamedPipeRef pipe, void* buffer, size_t n, utimems_t sliceMs)
{
    if (!pipe.IsOpen()) {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "p.IsOpen()", __FILE__, __LINE__);
        return LPROCESS_FAILED;
    }
    // Dealt with here because recv for zero bytes also returns 0, which the loop reads as a
    // hang-up.
    if (n == 0)
        return LPROCESS_COMPLETE;
    const bool forever = sliceMs == LINFINITE;
    // The socket stands in for a signal: readable means data or the peer's hang-up.
    LSignalObjectRef readable;
    readable.filedes[0] = pipe.fd;
    char* at = (char*)buffer;
    size_t got = 0;
    lprresult_t wait = forever ? p.ProcessWaitSignalForever(readable) : p.ProcessWaitSignal(readable, sliceMs);
    while (!p.IsToStop()) {
        if (wait == LPROCESS_COMPLETE) {
            // The sliced form looks for a stop before taking bytes from the socket. The endless
            // form looks after recv, so there a stop outweighs even a read that has just completed
            // the buffer.
            if (!forever && p.IsToStop())
                return LPROCESS_STOPPED;
            ssize_t received;
            do {
                received = recv(pipe.fd, at + got, n - got, MSG_DONTWAIT);
            } while (received < 0 && errno == EINTR);
            if (forever && p.IsToStop())
                return LPROCESS_STOPPED;
            // A hang-up fails the call even after some bytes: with n = 10 and 4 received, the
            // result is LPROCESS_FAILED.
            if (received == 0 || (received < 0 && errno != EWOULDBLOCK && errno != EAGAIN)) {
                LDebug::Log("ProcessRecvBytes(LNamedPipeRef) recv CLOSED or FAILED!", false);
                return LPROCESS_FAILED;
            }
            // Nothing there after all: wait again rather than spin.
            if (received > 0)
                got += (size_t)received;
            // For n = 8 a first recv may bring 5 bytes; the next then asks for 3 at offset 5.
            if (got == n)
                return LPROCESS_COMPLETE;
        }
        wait = forever ? p.ProcessWaitSignalForever(readable) : p.ProcessWaitSignal(readable, sliceMs);
    }
    return LPROCESS_STOPPED;
}

lprresult_t ProcessRecvBytes(LProcessInterface& p, LNamedPipeRef pipe, void* buffer, size_t n)
{
    return ProcessRecvBytes(p, pipe, buffer, n, LINFINITE);
}

// Sends all n bytes or reports why not; after a failure or stop, part of the data may already be
// with the peer. The stop is checked once before the first send and again after each wait.
lprresult_t ProcessSend(LProcessInterface& p, LNamedPipeRef pipe, const void* data, size_t n, utimems_t timeOutMs)
{
    if (!pipe.IsOpen()) {
        LDebug::Log("ProcessSend(LNamedPipeRef) pipe closed!", true);
        return LPROCESS_FAILED;
    }
    if (p.IsToStop())
        return LPROCESS_STOPPED;
    const char* at = (const char*)data;
    size_t left = n;
    utimems_t remaining = timeOutMs;
    for (;;) {
        // Never blocks, and a broken connection is an error, not SIGPIPE.
        ssize_t sent = send(pipe.fd, at, left, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) {
            at += sent;
            left -= (size_t)sent;
            if (left == 0)
                return LPROCESS_COMPLETE;
        } else if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EINTR) {
            LDebug::Log("ProcessSend(LNamedPipeRef) send FAILED", false);
            return LPROCESS_FAILED;
        }
        // Reached after a partial send too, since a socket that took only part of the data is
        // probably full.
        struct pollfd record = {pipe.fd, POLLOUT, 0};
        int ready = gpfnLNamedPipeSendPoll(&record, 1, (int)kSendWaitMs);
        if (ready < 0 && errno != EINTR) {
            LDebug::Log("ProcessSend(LNamedPipeRef) select FAILED", true);
            return LPROCESS_FAILED;
        }
        // Only waits that run out are charged, in whole steps. A time-out of 1000 fails at the
        // fifth such wait in total, 500 at the third (500, 300, 100), after about 600 ms, and 0
        // still allows one. Progress does not refill the allowance, and a wait ended early by room
        // in the socket or a signal costs nothing.
        if (ready == 0) {
            if (remaining <= kSendWaitMs) {
                LDebug::Log("ProcessSend(LNamedPipeRef) Time-Out", true);
                return LPROCESS_FAILED;
            }
            remaining -= kSendWaitMs;
        }
        if (p.IsToStop())
            return LPROCESS_STOPPED;
    }
}
