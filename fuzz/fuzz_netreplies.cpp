// The response reader of HTTP (into the byte vector of the general request, the raw GET's buffer
// and the string of the bearer requests) and the SMTP session's reply reader on any bytes, as a
// peer that sends them and closes its side. Nothing may fault, hang, overflow or leak.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzinput.h"
#include "kitbase/gen/larray.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/mac/lsslsocket.h"
#include "kitbase/net/lemailsmtp.h"
#include "kitbase/net/lhttp.h"
#include "kitbase/net/lhttpresponse.h"
#include "kitbase/net/loauthhttp.h"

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
    // Two bytes: the reader, and the raw GET's buffer size.
    FuzzChoices choices(data, size, 2);
    const uint32_t which = choices.Next() >> 16;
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
    switch (which & 7) {
    case 0: {
        int status = 0;
        LByteVector body;
        ProcessHTTPReceiveResponseTemplated(p, s, status, body, 200);
        break;
    }
    case 1: {
        // A buffer of 1 to 4096 bytes: what the raw GET keeps always ends inside it.
        const size_t room = 1 + (which >> 3) % 4096;
        std::vector<char> buffer(room, 'z');
        int status = 0;
        size_t bodyAt = 0;
        ProcessHTTPGetTemplated(p, s, "fuzz", "/", buffer.data(), buffer.size(), 200, &status, &bodyAt);
        if (bodyAt >= room || !memchr(buffer.data(), 0, room))
            abort();
        break;
    }
    case 2: {
        LHTTPResponseReader reader(p, s, "fuzz");
        LCStringLong response;
        if (reader.ReadStatusLine(200) == LPROCESS_COMPLETE)
            LOAuthHTTPReadResponseBody(reader, response);
        break;
    }
    case 3: {
        bool startTLS = false;
        int code = 0;
        ProcessSendEmailSMTPRecvEhloResponse(p, s, startTLS, code);
        break;
    }
    default:
        for (int i = 0; i < 4; i++) {
            int code = 0;
            char text[LSTR] = {};
            if (ProcessSendEmailSMTPRecv(p, s, code, text) != LPROCESS_COMPLETE)
                break;
        }
        break;
    }
    close(pair[1]);
    return 0;
}
