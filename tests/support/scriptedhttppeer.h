#pragma once
// An HTTP peer on 127.0.0.1, plain or TLS (the test's good certificate), that answers every
// connection with the bytes the test wrote for it, exactly, and keeps every request as it came:
// for the replies no real server sends (a chunk cut short, a size that is no number) and for the
// exact bytes of a request.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

class ScriptedHTTPPeer {
public:
    // How a connection ends after the reply.
    enum Ending {
        kClose,  // closed in order
        kHold,   // left open, silent, until the client closes it
        kReset,  // reset
    };

    // extraBytes: what the request carries beyond its head and its Content-Length (a request
    // whose text after the head is not counted). tls: the connections are TLS (kClose then sends
    // the close alert before the end of the stream; kHold and kReset send none).
    ScriptedHTTPPeer(std::string reply, Ending ending = kClose, size_t extraBytes = 0, bool tls = false);
    ~ScriptedHTTPPeer();
    ScriptedHTTPPeer(const ScriptedHTTPPeer&) = delete;
    ScriptedHTTPPeer& operator=(const ScriptedHTTPPeer&) = delete;

    bool Listening() const { return port > 0; }
    // "http://127.0.0.1:<port>" + path, or (TLS) "https://localhost:<port>" + path.
    std::string URL(const std::string& path) const;
    // "127.0.0.1:<port>", or (TLS) "localhost:<port>": the name the certificate carries.
    std::string Host() const;
    // The requests so far, each as its bytes arrived.
    std::vector<std::string> Requests();
    // Waits until n requests arrived (a bound only against a broken build).
    bool WaitForRequests(size_t n);

    int port = 0;

private:
    void Serve();
    void Answer(int connection);
    // One wait for the connection's next bytes and their read (through TLS when it is); 0 when
    // the client went, the wait ended or the peer is going.
    long Read(int connection, SSL* ssl, char* buffer, size_t size, int waitMs);

    std::string reply;
    Ending ending;
    size_t extra;
    SSL_CTX* context = nullptr;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::thread thread;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::string> requests;
};
