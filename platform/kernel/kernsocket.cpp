/*
 * Wraps Unix-domain stream sockets in a small heap-allocated handle. A handle comes from
 * sock_socket_local_stream, is set up and connected, and ends in sock_close, which frees the
 * descriptor and the handle together. Sends go through two replaceable function pointers that
 * start at the system versions, so the way bytes leave can be swapped without changing the
 * callers.
 */
#include "platform/kernel/kernsocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kern {

struct KernSocket {
    int fd;
};

SockSendFunction gpfnSockSend = SockSendSystem;
SockSendvFunction gpfnSockSendv = SockSendvSystem;

int sock_socket_local_stream(socket_t* out)
{
    *out = nullptr;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    *out = new KernSocket{fd};
    return 0;
}

int sock_set_nonblocking(socket_t so)
{
    int flags = fcntl(so->fd, F_GETFL);
    if (flags < 0 || fcntl(so->fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return errno;
    return 0;
}

// Linux doubles the size asked for, so sock_get_send_buffer reads back more than was set: 65536
// comes back as 131072 where the system limit allows it.
int sock_set_send_buffer(socket_t so, int bytes)
{
    return setsockopt(so->fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0 ? 0 : errno;
}

int sock_get_send_buffer(socket_t so, int* bytes)
{
    socklen_t length = sizeof *bytes;
    return getsockopt(so->fd, SOL_SOCKET, SO_SNDBUF, bytes, &length) == 0 ? 0 : errno;
}

int sock_connect_local(socket_t so, const char* path)
{
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path, 103);
    address.sun_path[103] = 0;
    return connect(so->fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

// Does not block even on a blocking socket: a full buffer gives EAGAIN with *sent at 0. Success
// may be partial, so the caller goes on from *sent. MSG_NOSIGNAL makes a gone peer an EPIPE rather
// than a SIGPIPE.
int SockSendSystem(socket_t so, const void* data, size_t size, size_t* sent)
{
    *sent = 0;
    ssize_t n = send(so->fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0)
        return errno;
    *sent = size_t(n);
    return 0;
}

int sock_send(socket_t so, const void* data, size_t size, size_t* sent)
{
    return gpfnSockSend(so, data, size, sent);
}

int SockSendvSystem(socket_t so, const SockPiece* pieces, int count, size_t* sent)
{
    *sent = 0;
    // Checked first, since the loop below fills a fixed array on the stack.
    if (count < 0 || count > kSockSendvMaxPieces)
        return EINVAL;
    struct iovec vectors[kSockSendvMaxPieces];
    for (int i = 0; i < count; i++) {
        vectors[i].iov_base = const_cast<void*>(pieces[i].data);
        vectors[i].iov_len = pieces[i].size;
    }
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_iov = vectors;
    message.msg_iovlen = size_t(count);
    // May stop inside a piece: with pieces of 4 and 100 bytes and 50 sent, the second still has 54
    // to go.
    ssize_t n = sendmsg(so->fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0)
        return errno;
    *sent = size_t(n);
    return 0;
}

int sock_sendv(socket_t so, const SockPiece* pieces, int count, size_t* sent)
{
    return gpfnSockSendv(so, pieces, count, sent);
}

int sock_peer_process(socket_t so)
{
    if (!so)
        return 0;
    struct ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (getsockopt(so->fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return 0;
    return int(credentials.pid);
}

bool sock_peer_closed(socket_t so)
{
    if (!so)
        return true;
    struct pollfd p = {so->fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    // POLLRDHUP counts as closed even while bytes sent before the close are unread.
    if (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))
        return true;
    char byte;
    // The peek leaves the byte for the real reader; 0 means end of stream, while an error gives -1
    // and counts as open.
    return recv(so->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void sock_close(socket_t so)
{
    if (!so)
        return;
    close(so->fd);
    delete so;
}

} // namespace kern
