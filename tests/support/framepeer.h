#pragma once
// The application's end of the virtual device's stream, as a test sees it: a listening socket
// that accepts the driver's connection and reads whole frames.

#include <cstdint>
#include <string>
#include <vector>

class FramePeer {
public:
    struct Frame {
        uint16_t type = 0;
        uint16_t sequence = 0;
        std::vector<uint8_t> payload;
    };

    // Listens at path (a stale file there goes first).
    explicit FramePeer(std::string path);
    ~FramePeer();
    FramePeer(const FramePeer&) = delete;
    FramePeer& operator=(const FramePeer&) = delete;

    bool Listening() const { return listener >= 0; }
    const std::string& Path() const { return path; }
    // Whether a connection is waiting or made, taking it without waiting.
    bool Connected();
    // Waits for a connection.
    bool Accept(int seconds = 20);
    // Reads until count frames are in hand (accepting the connection when needed); false when the
    // connection ends first.
    bool Read(size_t count, std::vector<Frame>& frames, int seconds = 20);
    // Frames already readable, without waiting for more.
    std::vector<Frame> Drain();
    // Waits until the driver has closed its end (what it sent before is dropped).
    bool WaitClosed(int seconds = 20);
    // Ends the current connection.
    void Hangup();

    // The data path's count frames, kept aside as they come: the other reads never see them.
    std::vector<Frame> dataPath;

private:
    bool Fill(int timeoutMs);
    bool Take(Frame& frame);
    bool TakeAny(Frame& frame);

    std::string path;
    int listener = -1;
    int connection = -1;
    std::vector<uint8_t> pending;
    bool ended = false;
};
