/*
 * Opens a non-blocking local stream socket at a given path and writes frames to it. _Open leaves a
 * connected socket in so or none at all, and notes the send buffer's size beside it;
 * ProcessSendPieces uses that note to turn away frames that cannot fit. Both send loops go on
 * after a partial send and hand errors to SendFailed, which closes the pipe only for ENOTCONN and
 * EPIPE. After any other incomplete send the pipe stays open, perhaps with part of a frame on it,
 * so the caller must close it before sending a new frame.
 */
#include "lnamedpipe.h"

#include <cerrno>

#include "ldebug.h"
#include "platform/kernel/sysctl.h"

namespace kvad {

void LNamedPipe::Close()
{
    if (so) {
        kern::sock_close(so);
        so = nullptr;
    }
    sendBufferBytes = 0;
    sendBufferError = 0;
}

int LNamedPipe::SetSendBuffer(int bytes)
{
    if (!so)
        return ENOTCONN;
    const int err = kern::sock_set_send_buffer(so, bytes);
    // The size is read back even when the setting failed, so the note follows what the socket
    // really has; only the setting's error is returned.
    sendBufferError = kern::sock_get_send_buffer(so, &sendBufferBytes);
    return err;
}

void LNamedPipe::_Open(const char* path, bool)
{
    LTRACEF("LNamedPipe::_Open: %s", path ? path : "");
    if (!path || !path[0])
        return;
    // The old connection goes before the path is checked, so a refused path leaves the pipe
    // closed, while an empty one has returned above and leaves it as it was.
    Close();
    // Only the user's own folders: a socket elsewhere may be anybody's, and the sound is private.
    if (!kern::IsInUsersOwnFolders(path)) {
        LDEBUGF("LNamedPipe::_Open refused, the path is not in the user's own folders: %s", path);
        return;
    }
    int err = kern::sock_socket_local_stream(&so);
    if (err != 0) {
        LDEBUGF("LNamedPipe::_Open socket failed! err = %d", err);
        so = nullptr;
        return;
    }
    // Set before connecting, so that neither the connect nor a later send waits.
    err = kern::sock_set_nonblocking(so);
    if (err != 0) {
        LDEBUGF("LNamedPipe::_Open sock_ioctl failed with error: %d", err);
        Close();
        return;
    }
    int size = kSendBufferBytes;
    err = kern::sock_set_send_buffer(so, size);
    if (err != 0)
        LTRACEF("LNamedPipe::_Open sock_setsockopt failed! err = %d, bufsize = %d", err, size);
    err = kern::sock_get_send_buffer(so, &size);
    if (err != 0)
        LDEBUGF("LNamedPipe::Write getting current send buffer size Failed! err = %d", err);
    sendBufferError = err;
    // A failed read leaves 0 here, and sendBufferError keeps ProcessSendPieces from taking that 0
    // as a limit.
    sendBufferBytes = err == 0 ? size : 0;
    LTRACEF("LNamedPipe::_Open initial buf size: %d", size);
    LTRACEF("LNamedPipe::_Open trying to connect: %s", path);
    err = kern::sock_connect_local(so, path);
    if (err == 0) {
        LTRACEF("PIPE CONNECTION ESTABLISHED!");
        return;
    }
    if (err == ENOENT)
        LDEBUGF("LNamedPipe::_Open sock_connect return ENOENT, the socket doesn't exist: %s", path);
    else if (err == EINPROGRESS)
        LDEBUGF("LNamedPipe::_Open sock_connect returned EINPROGRESS, connection may establish later!");
    else if (err == ECONNREFUSED)
        LDEBUGF("LNamedPipe::_Open sock_connect returned ECONNREFUSED when trying to connect to %s", path);
    else
        LDEBUGF("LNamedPipe::_Open sock_connect failed with err = %d", err);
    // Every connect error ends here, EINPROGRESS too: an unfinished connect is given up, so a
    // non-null so after _Open means connected.
    Close();
}

namespace {

// A send that failed: logged, and a peer that has gone closes the socket.
LProcessResult SendFailed(LNamedPipe& pipe, int err, unsigned long size)
{
    if (err == ENOTCONN) {
        LDEBUGF("ProcessSend [ERROR] Socket is not connected");
        pipe.Close();
    } else if (err == EPIPE) {
        LDEBUGF("ProcessSend [ERROR] Broken pipe");
        pipe.Close();
    } else if (err == EMSGSIZE) {
        LDEBUGF("ProcessSend [ERROR] Message too long! BufferSize = %lu", size);
    } else {
        LDEBUGF("ProcessSend [ERROR] sock_sendmbuf Failed. err = %d", err);
    }
    return LPROCESS_FAILED;
}

} // namespace

LProcessResult ProcessSend(LProcessInterface& process, LNamedPipe& pipe, const void* data, unsigned long size)
{
    if (!pipe.IsConnected())
        return LPROCESS_FAILED;
    if (size == 0)
        return LPROCESS_COMPLETE;
    if (process.IsToStop())
        return LPROCESS_STOPPED;
    const char* at = static_cast<const char*>(data);
    while (pipe.IsConnected()) {
        size_t sent = 0;
        int err = kern::sock_send(pipe.so, at, size, &sent);
        if (err != 0)
            return SendFailed(pipe, err, size);
        if (sent >= size)
            return LPROCESS_COMPLETE;
        LTRACEF("ProcessSend continue sending remainder");
        at += sent;
        size -= sent;
        if (process.IsToStop())
            return LPROCESS_STOPPED;
    }
    return LPROCESS_FAILED;
}

LProcessResult ProcessSendPackage(LProcessInterface& process, LNamedPipe& pipe, const void* header,
                                  unsigned long headerSize, const void* payload, unsigned long payloadSize)
{
    kern::SockPiece pieces[2] = {{header, headerSize}, {payload, payloadSize}};
    return ProcessSendPieces(process, pipe, pieces, 2);
}

LProcessResult ProcessSendPieces(LProcessInterface& process, LNamedPipe& pipe, kern::SockPiece* pieces, int count)
{
    if (!pipe.IsConnected())
        return LPROCESS_FAILED;
    unsigned long size = 0;
    for (int i = 0; i < count; i++)
        size += pieces[i].size;
    // The buffer's size as the socket connected (asking on every send cost a system call a tick).
    if (pipe.sendBufferError != 0)
        LDEBUGF("ProcessSendPackage sock_getsockopt Failed! err = %d", pipe.sendBufferError);
    else if (size > (unsigned long)pipe.sendBufferBytes)
        return LPROCESS_FAILED;
    if (size == 0)
        return LPROCESS_COMPLETE;
    if (process.IsToStop())
        return LPROCESS_STOPPED;
    int first = 0;
    while (pipe.IsConnected()) {
        size_t sent = 0;
        int err = kern::sock_sendv(pipe.so, pieces + first, count - first, &sent);
        if (err != 0)
            return SendFailed(pipe, err, size);
        // Once this test has failed, sent is below the sum of the pieces left, which is what stops
        // the loop over the pieces inside the array.
        if (sent >= size)
            return LPROCESS_COMPLETE;
        LTRACEF("ProcessSend continue sending remainder");
        // Taken off before the loop below uses sent up. With pieces of 8, 8, 8 and 3528 bytes
        // (3552) and 20 sent, 3532 remain; the loop passes two pieces and leaves sent at 4, so the
        // third piece starts 4 bytes in with 4 to go.
        size -= sent;
        // The rest: the pieces the socket took whole are passed over, the one it took part of starts later.
        for (; sent >= pieces[first].size; first++)
            sent -= pieces[first].size;
        // This changes the caller's array, so the same array cannot be used to send the frame
        // again after a partial send.
        pieces[first].data = static_cast<const char*>(pieces[first].data) + sent;
        pieces[first].size -= sent;
        if (process.IsToStop())
            return LPROCESS_STOPPED;
    }
    return LPROCESS_FAILED;
}

} // namespace kvad
