/*
 * Plays the receiving end of the driver's stream on a local socket. Fill moves bytes from the
 * connection into pending, TakeAny cuts whole frames out of it, and Take sets the data path's
 * frames aside in dataPath. Read, Drain and WaitClosed are loops over these. One connection is
 * served at a time, and Hangup makes room for the next.
 */
#include "support/framepeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "lvadframe.h"

FramePeer::FramePeer(std::string p) : path(std::move(p))
{
    unlink(path.c_str());
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The last byte is left out of the copy, so the zeroed address keeps its terminator.
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 5) != 0) {
        if (listener >= 0)
            close(listener);
        listener = -1;
    }
}

FramePeer::~FramePeer()
{
    Hangup();
    if (listener >= 0) {
        close(listener);
        unlink(path.c_str());
    }
}

// The unread bytes and the end mark belong to the old connection and go with it, so a half frame
// cannot run into the next one. Frames in dataPath stay.
void FramePeer::Hangup()
{
    if (connection >= 0)
        close(connection);
    connection = -1;
    pending.clear();
    ended = false;
}

bool FramePeer::Connected()
{
    if (connection >= 0)
        return true;
    // accept4 would block with nobody waiting, so a poll without delay asks first.
    struct pollfd p = {listener, POLLIN, 0};
    if (listener < 0 || poll(&p, 1, 0) != 1)
        return false;
    connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    return connection >= 0;
}

bool FramePeer::Accept(int seconds)
{
    if (Connected())
        return true;
    struct pollfd p = {listener, POLLIN, 0};
    if (listener < 0 || poll(&p, 1, seconds * 1000) != 1)
        return false;
    return Connected();
}

// True only when new bytes came. False covers a timeout, a missing connection and an ended one;
// callers look at ended to tell the last apart.
bool FramePeer::Fill(int timeoutMs)
{
    if (connection < 0 && !Connected()) {
        struct pollfd l = {listener, POLLIN, 0};
        if (listener < 0 || poll(&l, 1, timeoutMs) != 1 || !Connected())
            return false;
    }
    if (ended)
        return false;
    struct pollfd p = {connection, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1)
        return false;
    uint8_t buffer[65536];
    ssize_t n = recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) {
        ended = true;
        return false;
    }
    pending.insert(pending.end(), buffer, buffer + n);
    return true;
}

bool FramePeer::Take(Frame& frame)
{
    for (;;) {
        if (!TakeAny(frame))
            return false;
        if (frame.type != LVADFRAMETYPE_DATAPATH) {
            return true;
        }
        dataPath.push_back(std::move(frame));
    }
}

// A frame is an 8-byte header, little-endian, and its payload: type in 2 bytes, sequence in 2,
// payload length in 4. A length of 3 needs 11 bytes in pending and removes 11; with fewer,
// everything stays until more arrives.
bool FramePeer::TakeAny(Frame& frame)
{
    if (pending.size() < 8)
        return false;
    uint32_t length = uint32_t(pending[4]) | uint32_t(pending[5]) << 8 | uint32_t(pending[6]) << 16 |
                      uint32_t(pending[7]) << 24;
    if (pending.size() < 8 + size_t(length))
        return false;
    frame.type = uint16_t(pending[0] | pending[1] << 8);
    frame.sequence = uint16_t(pending[2] | pending[3] << 8);
    frame.payload.assign(pending.begin() + 8, pending.begin() + 8 + length);
    pending.erase(pending.begin(), pending.begin() + 8 + length);
    return true;
}

// Frames already in the vector count toward count. Buffered frames are taken before ended is
// checked, so those sent just before a close are still delivered.
bool FramePeer::Read(size_t count, std::vector<Frame>& frames, int seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (frames.size() < count) {
        Frame f;
        if (Take(f)) {
            frames.push_back(std::move(f));
            continue;
        }
        if (ended || std::chrono::steady_clock::now() > end)
            return false;
        // The short wait lets the loop look at the deadline again about every 50 ms.
        Fill(50);
    }
    return true;
}

std::vector<FramePeer::Frame> FramePeer::Drain()
{
    std::vector<Frame> frames;
    while (Fill(0)) {
    }
    Frame f;
    while (Take(f))
        frames.push_back(f);
    return frames;
}

bool FramePeer::WaitClosed(int seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ended) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Fill(50);
        // Dropped bytes are never parsed, so data path frames among them do not reach dataPath.
        pending.clear();
    }
    return true;
}
