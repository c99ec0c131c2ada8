#pragma once
// Named signal objects: signals between processes of the same user. The waiter listens on a
// local-domain socket whose file is the signal's name in the application's private data folder
// (0700; the file itself 0600); a signaller connects to it and writes one byte. A connection
// from a process of another user is closed, with an error line, before its byte is read.

#include <cstdint>
#include <sys/un.h>

#include "kitbase/gen/ltypes.h"

class LSignalObjectNamedWaiter {
public:
    explicit LSignalObjectNamedWaiter(const char* name);
    ~LSignalObjectNamedWaiter();
    LSignalObjectNamedWaiter(const LSignalObjectNamedWaiter&) = delete;
    LSignalObjectNamedWaiter& operator=(const LSignalObjectNamedWaiter&) = delete;

    // True when a signaller of this user connected within ms; its connection is kept in
    // connection (replacing an earlier one) for the caller to read the byte from.
    bool WaitSignal(utimems_t ms);

    struct sockaddr_un address = {};
    int socketListen = -1;
    int connection = -1;
};

class LSignalObjectNamedSignaller {
public:
    explicit LSignalObjectNamedSignaller(const char* name);

    // Connects and writes one byte of value 1; a failure is an error line.
    void Signal();

    struct sockaddr_un address = {};
};

#include "kitbase/gen/lprocessinterface.h"

// The worker half of the named-signal self test, run in a worker process registered as
// "LUnitTestSignalObjectNamedProcess": signals "LUnitTestSignalObjectNamedA", waits up to
// 10000 ms on "LUnitTestSignalObjectNamedB", then signals A again.
struct LUnitTestSignalObjectNamedProcessData {
    int32_t magic;
};
lprresult_t Process(LProcessInterface& p, LUnitTestSignalObjectNamedProcessData& data);
