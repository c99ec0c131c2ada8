// The readers of an HTTP server's response and of an SMTP server's replies on any bytes, as a
// peer that sends them and closes its side. Nothing may fault, hang, overflow or leak.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "fuzzinput.h"
#include "kitbase/gen/larray.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/mac/lsslsocket.h"
#include "kitbase/net/lemailsmtp.h"
#include "kitbase/net/lhttp.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A server's odd answer may be an error line by design: only faults stop the run here.
    FuzzTraceErrorsOnly(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // What one write to a local stream socket holds without a reader.
    if (size > 60000)
        return 0;
    LDebugQuietInformation quiet;
    FuzzChoices choices(data, size, 1);
    const uint32_t which = choices.Next() >> 24;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    for (size_t done = 0; done < size;) {
        ssize_t n = write(pair[1], data + done, size - done);
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    shutdown(pair[1], SHUT_WR);
    LSSLSocketTCP s;
    s.socket.s = pair[0];
    LProcessInterfaceVoid p;
    if (which & 1) {
        int status = 0;
        LByteVector body;
        ProcessHTTPReceiveResponseTemplated(p, s, status, body, 200);
    } else if (which & 2) {
        bool startTLS = false;
        int code = 0;
        ProcessSendEmailSMTPRecvEhloResponse(p, s, startTLS, code);
    } else {
        for (int i = 0; i < 4; i++) {
            int code = 0;
            char text[LSTR] = {};
            if (ProcessSendEmailSMTPRecv(p, s, code, text) != LPROCESS_COMPLETE)
                break;
        }
    }
    close(pair[1]);
    return 0;
}
