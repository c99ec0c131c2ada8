#pragma once
// A plain HTTP peer on 127.0.0.1 that answers every connection with the bytes the test wrote for
// it, exactly, and keeps every request as it came: for the replies no real server sends (a
// chunk cut short, a size that is no number) and for the exact bytes of a request.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedHTTPPeer {
public:
    // How a connection ends after the reply.
    enum Ending {
        kClose,  // closed in order
        kHold,   // left open, silent, until the client closes it
        kReset,  // reset
    };

    // extraBytes: what the request carries beyond its head and its Content-Length (a request
    // whose text after the head is not counted).
    ScriptedHTTPPeer(std::string reply, Ending ending = kClose, size_t extraBytes = 0);
    ~ScriptedHTTPPeer();
    ScriptedHTTPPeer(const ScriptedHTTPPeer&) = delete;
    ScriptedHTTPPeer& operator=(const ScriptedHTTPPeer&) = delete;

    bool Listening() const { return port > 0; }
    // "http://127.0.0.1:<port>" + path.
    std::string URL(const std::string& path) const;
    // The requests so far, each as its bytes arrived.
    std::vector<std::string> Requests();
    // Waits until n requests arrived (a bound only against a broken build).
    bool WaitForRequests(size_t n);

    int port = 0;

private:
    void Serve();
    void Answer(int connection);

    std::string reply;
    Ending ending;
    size_t extra;
    int listener = -1;
    int wake[2] = {-1, -1};
    std::thread thread;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::string> requests;
};
