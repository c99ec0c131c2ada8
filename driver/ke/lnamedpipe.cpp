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
}

void LNamedPipe::_Open(const char* path, bool)
{
    LTRACEF("LNamedPipe::_Open: %s", path ? path : "");
    if (!path || !path[0])
        return;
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
    Close();
}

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
        if (err != 0) {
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
    if (!pipe.IsConnected())
        return LPROCESS_FAILED;
    int bufferSize = 0;
    int err = kern::sock_get_send_buffer(pipe.so, &bufferSize);
    if (err != 0)
        LDEBUGF("ProcessSendPackage sock_getsockopt Failed! err = %d", err);
    else if (headerSize + payloadSize > (unsigned long)bufferSize)
        return LPROCESS_FAILED;
    LProcessResult r = ProcessSend(process, pipe, header, headerSize);
    const char* at = static_cast<const char*>(payload);
    unsigned long left = payloadSize;
    while (r == LPROCESS_COMPLETE) {
        if (left == 0)
            return LPROCESS_COMPLETE;
        const unsigned long piece = left < kSendPieceBytes ? left : kSendPieceBytes;
        r = ProcessSend(process, pipe, at, piece);
        at += piece;
        left -= piece;
    }
    return r;
}

} // namespace kvad
