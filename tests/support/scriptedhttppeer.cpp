/*
 * One thread accepts connections and carries each to its end before it takes the next. Answer
 * reads a request, records it under the lock, wakes waiting tests, then sends the fixed reply and
 * ends the connection as asked. The wake pipe is polled in Serve and in Read; its byte is never
 * taken out, so once written it stops the current wait and the later ones too.
 */
#include "support/scriptedhttppeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <openssl/ssl.h>

#include "support/netpeers.h"

ScriptedHTTPPeer::ScriptedHTTPPeer(std::string text, Ending end, size_t extraBytes, bool tls)
    : reply(std::move(text)), ending(end), extra(extraBytes)
{
    if (tls) {
        const TestCertificates& certificates = TestCertificates::Get();
        context = SSL_CTX_new(TLS_server_method());
        // A failed step here or below returns with port still 0 and no thread started, which is
        // what Listening() reports.
        if (!certificates.ok || !context ||
            SSL_CTX_use_certificate_chain_file(context, certificates.goodCert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, certificates.key.c_str(), SSL_FILETYPE_PEM) != 1)
            return;
    }
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 8) != 0 ||
        pipe2(wake, O_CLOEXEC) != 0)
        return;
    // The address was bound with port 0, so the system chose one and getsockname tells which.
    socklen_t length = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    // Started last, because Serve uses the listener, the pipe and the context set up above.
    thread = std::thread([this] { Serve(); });
}

ScriptedHTTPPeer::~ScriptedHTTPPeer()
{
    // Written before the join, or a thread waiting in poll for a client would never end.
    if (wake[1] >= 0 && write(wake[1], "x", 1) < 0) {
    }
    if (thread.joinable())
        thread.join();
    // Closed only after the join, since the thread polls these descriptors.
    for (int fd : {listener, wake[0], wake[1]})
        if (fd >= 0)
            close(fd);
    SSL_CTX_free(context);
}

std::string ScriptedHTTPPeer::URL(const std::string& path) const
{
    return (context ? "https://" : "http://") + Host() + path;
}

std::string ScriptedHTTPPeer::Host() const
{
    return (context ? "localhost:" : "127.0.0.1:") + std::to_string(port);
}

long ScriptedHTTPPeer::Read(int connection, SSL* ssl, char* buffer, size_t size, int waitMs)
{
    // Bytes that OpenSSL has already decrypted no longer show on the socket, so with some pending
    // the poll is skipped; it could wait for data already in hand.
    if (!ssl || SSL_pending(ssl) == 0) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(fds, 2, waitMs) <= 0 || fds[1].revents)
            return 0;
    }
    if (!ssl)
        return (long)recv(connection, buffer, size, 0);
    // A record that is only partly there is waited for (bounded by the connection's receive
    // time-out).
    const int n = SSL_read(ssl, buffer, (int)size);
    return n > 0 ? n : 0;
}

std::vector<std::string> ScriptedHTTPPeer::Requests()
{
    std::lock_guard<std::mutex> hold(lock);
    return requests;
}

bool ScriptedHTTPPeer::WaitForRequests(size_t n)
{
    std::unique_lock<std::mutex> hold(lock);
    // The condition is also tested before the first wait, so requests that came earlier count.
    // False after 60 seconds without enough of them.
    return arrived.wait_for(hold, std::chrono::seconds(60), [&] { return requests.size() >= n; });
}

void ScriptedHTTPPeer::Serve()
{
    for (;;) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            Answer(connection);
    }
}

void ScriptedHTTPPeer::Answer(int connection)
{
    SSL* ssl = nullptr;
    if (context) {
        // Bounds each blocking receive inside SSL_accept and SSL_read, which do not watch the wake
        // pipe.
        timeval wait{30, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ssl = SSL_new(context);
        if (!ssl || SSL_set_fd(ssl, connection) != 1 || SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            close(connection);
            return;
        }
    }
    // The head, then its Content-Length and the extra bytes.
    std::string request;
    // npos means that the end of the head has not been seen; afterwards this is the full length of
    // the request in bytes.
    size_t want = std::string::npos;
    char buffer[65536];
    while (want == std::string::npos || request.size() < want) {
        long n = Read(connection, ssl, buffer, sizeof buffer, 30000);
        if (n <= 0)
            break;
        request.append(buffer, size_t(n));
        size_t end = request.find("\r\n\r\n");
        if (want == std::string::npos && end != std::string::npos) {
            size_t length = 0;
            // Walks the head line by line. The last line's break is the start of the blank-line
            // mark, so next is found each time and at then passes end. If the header is repeated,
            // the last one counts.
            for (size_t at = 0; at < end;) {
                size_t next = request.find("\r\n", at);
                if (strncasecmp(request.c_str() + at, "Content-Length:", 15) == 0)
                    length = strtoul(request.c_str() + at + 15, nullptr, 10);
                at = next + 2;
            }
            // With the mark at offset 60, a Content-Length of 5 and 2 extra bytes, want is 60 + 4
            // + 5 + 2 = 71.
            want = end + 4 + length + extra;
        }
    }
    {
        // Recorded before the reply goes out, so a client that has its answer can find its request
        // here. A request that broke off early is kept as far as it came.
        std::lock_guard<std::mutex> hold(lock);
        requests.push_back(request);
    }
    arrived.notify_all();
    size_t sent = 0;
    while (sent < reply.size()) {
        // A call may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an error instead of a SIGPIPE.
        long n = ssl ? SSL_write(ssl, reply.data() + sent, int(reply.size() - sent))
                     : (long)send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    if (ending == kReset) {
        // Linger switched on with a time of zero makes close send a reset instead of an orderly
        // end.
        linger l{1, 0};
        setsockopt(connection, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    } else {
        if (ending == kClose) {
            if (ssl)
                SSL_shutdown(ssl);
            // Ends only the sending side, so the client sees the end of the stream while its own
            // bytes can still be read below.
            shutdown(connection, SHUT_WR);
        }
        // Until the client goes (what it still sends is read, so the close resets nothing).
        while (Read(connection, ssl, buffer, sizeof buffer, 60000) > 0) {
        }
    }
    SSL_free(ssl);
    close(connection);
}
