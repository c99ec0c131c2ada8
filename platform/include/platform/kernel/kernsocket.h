#pragma once
// Kernel sockets in user space: local stream sockets that never block and never raise SIGPIPE.
// Every call returns 0 or an errno value.

#include <cstddef>

namespace kern {

struct KernSocket;
using socket_t = KernSocket*;

int sock_socket_local_stream(socket_t* out);
int sock_set_nonblocking(socket_t so);
int sock_set_send_buffer(socket_t so, int bytes);
int sock_get_send_buffer(socket_t so, int* bytes);
// Connects to the socket file at path (cut to 103 characters) without waiting.
int sock_connect_local(socket_t so, const char* path);
// Sends what the socket takes now (a full socket gives EAGAIN); *sent is how much it took.
int sock_send(socket_t so, const void* data, size_t size, size_t* sent);
// A piece of memory for sock_sendv.
struct SockPiece {
    const void* data;
    size_t size;
};
// The most pieces one sock_sendv takes (more give EINVAL).
constexpr int kSockSendvMaxPieces = 8;
// Like sock_send, for the pieces one after the other in one call: *sent is how much of them, from
// the first piece's start, the socket took.
int sock_sendv(socket_t so, const SockPiece* pieces, int count, size_t* sent);
void sock_close(socket_t so);
// The process id of the connected peer (the process that listens), 0 when not known.
int sock_peer_process(socket_t so);
// Whether the peer has closed its end (the peer of these sockets never sends, so anything to
// read is the end of the stream). Never waits.
bool sock_peer_closed(socket_t so);

// The send that sock_send goes through (tests watch the pieces with it).
using SockSendFunction = int (*)(socket_t so, const void* data, size_t size, size_t* sent);
extern SockSendFunction gpfnSockSend;
int SockSendSystem(socket_t so, const void* data, size_t size, size_t* sent);
// The send that sock_sendv goes through (tests watch the calls, or cut them short, with it).
using SockSendvFunction = int (*)(socket_t so, const SockPiece* pieces, int count, size_t* sent);
extern SockSendvFunction gpfnSockSendv;
int SockSendvSystem(socket_t so, const SockPiece* pieces, int count, size_t* sent);

} // namespace kern
