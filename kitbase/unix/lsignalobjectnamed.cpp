/*
 * Lets one process wake another by name over a local stream socket. Both sides derive the same
 * path from the name and the user data folder; the waiter binds and listens there, and a signaller
 * connects, sends one byte and closes. The connection itself is the signal: WaitSignal accepts it
 * without reading the byte. Connections queue in the listen backlog, so a signal sent before the
 * wait begins is still found, provided the waiter object already exists.
 */
#include "kitbase/unix/lsignalobjectnamed.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lsignalobject.h"
#include "llocalsocket.h"

namespace {

const char* ErrorText(int error)
{
    const char* text = strerror(error);
    return text ? text : "!!! NULL !!!";
}

// The socket's address for a name; false (with an error line) when the path does not fit.
bool MakeNamedAddress(struct sockaddr_un& address, socklen_t& length, const char* name)
{
    char folder[LSTR];
    char path[LSTR];
    LFile::GetUserDataFolderApp(folder);
    if (!folder[0] || !LFile::_MakeFilePath(path, folder, name, "") ||
        !LLocalSocketMakeAddress(address, length, path)) {
        LDEBUGF("LSignalObjectNamed: no socket path for the name \"%s\"", name);
        memset(&address, 0, sizeof(address));
        return false;
    }
    return true;
}

} // namespace

LSignalObjectNamedWaiter::LSignalObjectNamedWaiter(const char* name)
{
    const char* function = "LSignalObjectNamedWaiter::LSignalObjectNamedWaiter(const tchar *)";
    socklen_t length = 0;
    if (!MakeNamedAddress(address, length, name ? name : ""))
        return;
    if (!LLocalSocketMakeFolderPrivate(address.sun_path, function))
        return;
    // Non-blocking, because a signaller may vanish between poll and accept, and accept could then
    // wait beyond the caller's limit.
    socketListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socketListen < 0) {
        LDebug::LogPrettyFunctionF(function, true, "%s %s", "socket failed: ", ErrorText(errno));
        return;
    }
    // A socket file left by an earlier run would make bind fail; ENOENT just means there was none.
    if (unlink(address.sun_path) != 0 && errno != ENOENT)
        LDebug::LogPrettyFunctionF(function, false, "%s %s", "unlink failed: ", ErrorText(errno));
    if (bind(socketListen, (struct sockaddr*)&address, length) != 0) {
        LDebug::LogPrettyFunctionF(function, true, "%s %s", "bind failed: ", ErrorText(errno));
        return;
    }
    // The program's file-creation mask is 0: the socket is made the user's alone here.
    if (chmod(address.sun_path, 0600) != 0)
        LDebug::LogPrettyFunctionF(function, true, "%s %s", "chmod failed: ", ErrorText(errno));
    if (listen(socketListen, 5) != 0)
        LDebug::LogPrettyFunctionF(function, true, "%s %s", "listen failed: ", ErrorText(errno));
}

LSignalObjectNamedWaiter::~LSignalObjectNamedWaiter()
{
    if (connection >= 0)
        close(connection);
    if (socketListen >= 0) {
        close(socketListen);
        unlink(address.sun_path);
    }
}

// Returns true for one accepted connection, false on timeout or error. The limit covers the whole
// call, so a retry gets just the time left; with ms at 0 a signal already queued is still taken.
bool LSignalObjectNamedWaiter::WaitSignal(utimems_t ms)
{
    if (socketListen < 0)
        return false;
    const int64_t end = LClockMonotonicNs() + (int64_t)ms * 1000000;
    for (;;) {
        utimems_t left = ms;
        if (ms != LINFINITE) {
            int64_t rest = end - LClockMonotonicNs();
            // Rounded up, so 1.2 ms becomes 2 and 0.3 ms becomes 1; rounding down would poll with
            // 0 and give up early.
            left = rest > 0 ? (utimems_t)((rest + 999999) / 1000000) : 0;
        }
        struct pollfd record = {socketListen, POLLIN, 0};
        int ready = LSignalObjectPoll(&record, 1, left);
        if (ready < 0) {
            LDEBUGF("LSignalObjectNamedWaiter::WaitSignal select failed: %s", ErrorText(errno));
            return false;
        }
        if (ready == 0)
            return false;
        int accepted = accept4(socketListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) {
            int error = errno;
            // The signaller hung up before we took it: wait on.
            if (error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EINTR)
                continue;
            LDebug::LogPrettyFunctionF("bool LSignalObjectNamedWaiter::WaitSignal(utimems_t)", true,
                                       "accept failed: [%d] [%s]", error, ErrorText(error));
            return false;
        }
        // Another user's process gets nothing read and no signal: the wait goes on.
        if (!LLocalSocketPeerIsThisUser(accepted, false, "LSignalObjectNamedWaiter::WaitSignal")) {
            close(accepted);
            continue;
        }
        // The new connection stays open until the next signal or the destructor, since closing it
        // at once could make the signaller's send fail.
        if (connection >= 0)
            close(connection);
        connection = accepted;
        return true;
    }
}

LSignalObjectNamedSignaller::LSignalObjectNamedSignaller(const char* name)
{
    socklen_t length = 0;
    MakeNamedAddress(address, length, name ? name : "");
}

void LSignalObjectNamedSignaller::Signal()
{
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        LDEBUGF("LSignalObjectNamedSignaller::Signal connect failed: %s", ErrorText(errno));
        return;
    }
    // The constructor keeps the address but not its length, so it is worked out again: with
    // sun_path at offset 2, a path of 6 characters gives 2 + 6 + 1 = 9, the last for the closing
    // zero.
    socklen_t length = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + strlen(address.sun_path) + 1);
    if (!address.sun_path[0] || connect(s, (struct sockaddr*)&address, length) != 0) {
        LDEBUGF("LSignalObjectNamedSignaller::Signal connect failed: %s", ErrorText(errno));
        close(s);
        return;
    }
    const char byte = 1;
    // Without MSG_NOSIGNAL, a waiter that has gone would bring SIGPIPE, which by default ends this
    // process.
    if (send(s, &byte, 1, MSG_NOSIGNAL) != 1)
        LDEBUGF("LSignalObjectNamedSignaller::Signal write failed: %s", ErrorText(errno));
    close(s);
}
