#pragma once
// The client end of the application's stream socket, and the send functions that put whole
// frames on it. Sends never block: a full socket is a failed send.

#include "lprocessinterface.h"
#include "platform/kernel/kernsocket.h"

namespace kvad {

class LNamedPipe {
public:
    LNamedPipe() = default;
    ~LNamedPipe() { Close(); }
    LNamedPipe(const LNamedPipe&) = delete;
    LNamedPipe& operator=(const LNamedPipe&) = delete;

    // Connects to the socket file at path; afterwards connected or not. An empty path changes
    // nothing; a path outside the user's own folders is refused.
    void _Open(const char* path, bool bFullPath);
    bool IsConnected() const { return so != nullptr; }
    // Whether the application has closed its end (it never sends, so this is never data).
    bool IsPeerGone() const { return so && kern::sock_peer_closed(so); }
    // The application's process id, 0 when not connected.
    int PeerProcess() const { return so ? kern::sock_peer_process(so) : 0; }
    void Close();
    // Sets the connected socket's send buffer and takes the size the system gave; 0 or an errno.
    int SetSendBuffer(int bytes);

    kern::socket_t so = nullptr;
    // The socket's send buffer in bytes, asked for once when it connects (or its buffer is set)
    // rather than on every send; sendBufferError is the errno of a failed asking, else 0.
    int sendBufferBytes = 0;
    int sendBufferError = 0;
};

// The send buffer asked for at connect: room for a few seconds of the stream. The application's
// reader is an ordinary thread; on a busy machine it can be away for a second or more, and a full
// socket fails the frame and closes the connection (what the tick sends meanwhile is lost). The
// system charges each packet's bookkeeping to this size (each frame is one packet) and caps the
// request at its own limit (net.core.wmem_max, doubled): on a machine left at the usual limit this
// gives more than a second.
constexpr int kSendBufferBytes = 1 << 20;

// Nothing here waits (the tick sends on the audio path), so neither takes a time-out.
LProcessResult ProcessSend(LProcessInterface& process, LNamedPipe& pipe, const void* data, unsigned long size);
// One frame: the header and the payload in one send (the rest of a send the socket took only part
// of goes in the next, as in ProcessSend). A frame larger than the socket's send buffer is not
// sent at all.
LProcessResult ProcessSendPackage(LProcessInterface& process, LNamedPipe& pipe, const void* header,
                                  unsigned long headerSize, const void* payload, unsigned long payloadSize);
// The same for frames that go together (each a header and its payload, one after the other in
// pieces): one send for all of them, as a reader woken by the first finds the rest with it.
LProcessResult ProcessSendPieces(LProcessInterface& process, LNamedPipe& pipe, kern::SockPiece* pieces, int count);

} // namespace kvad
