// Sockets, connects and sends.
#include "kitbase/net/lipsocket.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/net/lipsocketslices.h"

LIPSocketPollFunction gpfnLIPSocketPoll = poll;

void LIPSocketRef::SetSendBufferSizeBytes(int bytes)
{
    LASSERTTEXT(bytes >= 8192, "iSizeBytes >= 8192");
    const int before = GetSendBufferSizeBytes();
    if (setsockopt(s, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0)
        LTRACEUNIXERRORMSG("LIPSocketRef::SetSendBufferSizeBytes setsockopt SO_SNDBUF");
    LTRACEPF("%d -> %d", before, GetSendBufferSizeBytes());
}

void LIPSocketRef::SetReceiveBufferSizeBytes(int bytes)
{
    const int before = GetReceiveBufferSizeBytes();
    if (setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
        LTRACEUNIXERRORMSG("LIPSocketRef::SetReceiveBufferSizeBytes setsockopt SO_RCVBUF");
    LTRACEPF("%d -> %d", before, GetReceiveBufferSizeBytes());
}

int LIPSocketRef::GetSendBufferSizeBytes() const
{
    int bytes = 0;
    socklen_t length = sizeof bytes;
    return getsockopt(s, SOL_SOCKET, SO_SNDBUF, &bytes, &length) == 0 ? bytes : -1;
}

int LIPSocketRef::GetReceiveBufferSizeBytes() const
{
    int bytes = 0;
    socklen_t length = sizeof bytes;
    return getsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, &length) == 0 ? bytes : -1;
}

void LIPSocketTCP::Close()
{
    if (s >= 0) {
        close(s);
        s = -1;
    }
}

bool LIPSocketSlices::EmptySlice(const char* caller)
{
    if (left <= LIPSOCKET_SLICE_MS) {
        LDebug::Log(caller, " Time-Out", false);
        return false;
    }
    left -= LIPSOCKET_SLICE_MS;
    return true;
}

int LIPSocketSlices::Poll(int descriptor, short events, short& returned)
{
    struct pollfd record = {descriptor, events, 0};
    int ready = gpfnLIPSocketPoll(&record, 1, (int)LIPSOCKET_SLICE_MS);
    returned = record.revents;
    // An interrupted slice counts as an empty one: the budget still ends.
    if (ready < 0 && errno == EINTR)
        return 0;
    return ready;
}

lprresult_t ProcessConnect(LProcessInterface& p, LIPSocketTCP& socket, const char* host, uint16_t defaultPort,
                           utimems_t timeOutMs)
{
    char name[LSTR];
    const uint16_t port = SplitPortFromAddr(host, name, defaultPort);
    LIPAddressMultiHomed addresses;
    addresses.Resolve(name);
    if (addresses.GetCount() == 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "no address for \"%s\"", name);
        return LPROCESS_FAILED;
    }
    for (int i = 0; i < addresses.GetCount(); i++) {
        char text[INET_ADDRSTRLEN];
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "\"%s\" trying %s:%u", name,
                                   addresses.GetHost(i).GetText(text), (unsigned)port);
        lprresult_t result = ProcessConnect(p, socket, LIPAddressWithPort(addresses.GetHost(i), port), timeOutMs);
        if (result != LPROCESS_FAILED)
            return result;
    }
    return LPROCESS_FAILED;
}

lprresult_t ProcessConnect(LProcessInterface& p, LIPSocketTCP& socket, const LIPAddressWithPort& address,
                           utimems_t timeOutMs)
{
    return LIPSocketConnectAddress(p, socket, address, timeOutMs, LIPSOCKET_RECEIVE_BUFFER_BYTES);
}

lprresult_t LIPSocketConnectAddress(LProcessInterface& p, LIPSocketTCP& socket, const LIPAddressWithPort& address,
                                    utimems_t timeOutMs, int receiveBufferBytes)
{
    socket.Close();
    if (p.IsToStop())
        return LPROCESS_STOPPED;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LTRACEUNIXERRORMSG("ProcessConnect socket");
        return LPROCESS_FAILED;
    }
    socket.s = fd;
    int on = 1;
    if (ioctl(fd, FIONBIO, &on) != 0)
        LTRACEUNIXERRORMSG("ProcessConnect ioctl FIONBIO");
    socket.SetSendBufferSizeBytes(LIPSOCKET_SEND_BUFFER_BYTES);
    if (receiveBufferBytes > 0)
        socket.SetReceiveBufferSizeBytes(receiveBufferBytes);
    // (Created close-on-exec. SIGPIPE is kept off by every send's MSG_NOSIGNAL.)
    if (address.GetAddress().IsNone()) {
        LDebug::Log("ProcessConnect no address", false);
        socket.Close();
        return LPROCESS_FAILED;
    }
    int started;
    do {
        started = connect(fd, reinterpret_cast<const sockaddr*>(static_cast<const sockaddr_in*>(&address)),
                          sizeof(sockaddr_in));
    } while (started != 0 && errno == EINTR);
    if (started == 0)
        return LPROCESS_COMPLETE;
    if (errno != EINPROGRESS) {
        LTRACEUNIXERRORMSG("ProcessConnect connect");
        socket.Close();
        return LPROCESS_FAILED;
    }
    LIPSocketSlices slices(timeOutMs);
    for (;;) {
        short events = 0;
        int ready = slices.Poll(fd, POLLOUT, events);
        if (ready > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            if (events == POLLOUT && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                return LPROCESS_COMPLETE;
            char text[INET_ADDRSTRLEN];
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s:%u refused (events 0x%x, %s)",
                                       address.GetAddress().GetText(text), (unsigned)address.GetPort(),
                                       (unsigned)events, strerror(error));
            socket.Close();
            return LPROCESS_FAILED;
        }
        if (ready < 0) {
            LTRACEUNIXERRORMSG("ProcessConnect poll");
            socket.Close();
            return LPROCESS_FAILED;
        }
        if (p.IsToStop()) {
            socket.Close();
            return LPROCESS_STOPPED;
        }
        if (!slices.EmptySlice("ProcessSocketConnect")) {
            socket.Close();
            return LPROCESS_FAILED;
        }
    }
}

lprresult_t ProcessSend(LProcessInterface& p, LIPSocketTCPRef socket, const void* data, size_t size,
                        utimems_t timeOutMs)
{
    LASSERTTEXT(socket.IsOpen(), "s.IsOpen()");
    if (p.IsToStop())
        return LPROCESS_STOPPED;
    const char* at = static_cast<const char*>(data);
    size_t left = size;
    LIPSocketSlices slices(timeOutMs);
    for (;;) {
        if (left == 0)
            return LPROCESS_COMPLETE;
        ssize_t sent = send(socket.s, at, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            at += sent;
            left -= (size_t)sent;
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            LTRACEUNIXERRORMSG("ProcessSend send");
            return LPROCESS_FAILED;
        }
        short events = 0;
        int ready = slices.Poll(socket.s, POLLOUT, events);
        if (ready < 0) {
            LTRACEUNIXERRORMSG("ProcessSend poll");
            return LPROCESS_FAILED;
        }
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        if (ready == 0 && !slices.EmptySlice("ProcessSend"))
            return LPROCESS_FAILED;
    }
}
