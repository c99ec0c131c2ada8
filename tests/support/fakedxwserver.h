#pragma once
// A DXW call-recording server for the tests (fakedxwserver.py, run with the system's python3)
// on a loopback address: it keeps what each connection sent in a folder of its own.

#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"

struct FakeDXWServerOptions {
    // The reply to every login in hexadecimal ("3c00" accepts), or "silent".
    std::string reply = "3c00";
    // A server that answers slowly.
    int replyDelayMs = 0;
    // Replies wait until the test calls Answer.
    bool replyWhenTold = false;
    std::string bind = "127.0.0.1";
    // Addresses whose port (the same as the server's) is held without listening: refused.
    std::vector<std::string> hold;
};

class FakeDXWServer {
public:
    explicit FakeDXWServer(const FakeDXWServerOptions& options = {});
    FakeDXWServer(const FakeDXWServer&) = delete;
    FakeDXWServer& operator=(const FakeDXWServer&) = delete;

    // Whether it listens (else Why() tells what it said).
    bool Listening() const { return port > 0; }
    std::string Why() const { return program ? program->StderrText() : "not started"; }
    int Port() const { return port; }
    // "address:port".
    std::string Server() const;

    // Lets the replies held back go.
    void Answer() const;

    // The connections accepted so far.
    int Connections() const;
    // Waits until connection k (from 1) has ended; false when it does not (a broken build).
    bool WaitForClosed(int k, int seconds = 60) const;
    // The closing line's counts of connection k: frames kept, frames without their header.
    int Frames(int k) const;
    int BadFrames(int k) const;

    // What connection k sent: the login block, the name block, and the path of its frames as a
    // ".gsm" file (33 bytes a frame).
    std::string Login(int k) const;
    std::string Name(int k) const;
    std::string StreamPath(int k) const;

private:
    // The count after "key=" on connection k's closing line; -1 without one.
    int ClosedCount(int k, const char* key) const;

    std::string folder;
    std::unique_ptr<RunningProgram> program;
    int port = 0;
};
