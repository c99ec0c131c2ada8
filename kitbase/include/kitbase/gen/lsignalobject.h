#pragma once
// Signal objects: the system's event. A pipe pair; setting writes one byte, a wait polls the
// read end for readability, and the byte stays until a reset drains the pipe, so one set wakes
// every waiter, now and later, until someone resets. Being descriptors, signals can be waited on
// together with sockets in one poll.

#include <cstddef>
#include <poll.h>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/ltypes.h"

// One poll over the records with a time-out in milliseconds (LINFINITE: no limit). An
// interruption by a system signal goes on waiting for the time that is left. Returns what poll
// returns: the number of ready records, 0 on time-out, -1 on failure (errno set).
int LSignalObjectPoll(struct pollfd* records, size_t count, utimems_t ms);

// The two descriptors of a signal, copied by value; it owns nothing. Every wait and reset works
// on a reference, so a function can take any signal by value.
class LSignalObjectRef {
public:
    // [0] the read end, [1] the write end; -1 when there is no pipe.
    int filedes[2] = {-1, -1};

    // Set now (a test without waiting).
    bool IsSignaled() const;
    // Set within ms; waiting never clears the signal.
    bool WaitSignal(utimems_t ms) const;
    // Either signal set within ms; the caller tells which with IsSignaled on each.
    bool WaitSignalDual(LSignalObjectRef other, utimems_t ms) const;
    bool WaitSignalDualForever(LSignalObjectRef other) const;
    bool WaitSignalTriple(LSignalObjectRef a, LSignalObjectRef b, utimems_t ms) const;
    bool WaitSignalTripleForever(LSignalObjectRef a, LSignalObjectRef b) const;
    // Drains the pipe; afterwards the signal is clear.
    void Reset() const;
};

// Owns the pipe. Both ends are non-blocking and close-on-exec; a reference is made from it
// implicitly.
class LSignalObject : public LSignalObjectRef {
public:
    LSignalObject();
    ~LSignalObject();
    LSignalObject(const LSignalObject&) = delete;
    LSignalObject& operator=(const LSignalObject&) = delete;

    // Makes the pipe when there is none yet (the constructor's attempt failed, for instance for
    // want of descriptors); true when the signal has its pipe. A signal without one is inert:
    // never set, and a wait on it alone never ends early, so its owner asks before relying on it.
    bool Make();
    bool IsMade() const { return filedes[0] >= 0; }

    // Writes one byte; a full pipe leaves the signal set as it is.
    void Signal();
};

#define LSIGNALOBJECTGROUP_MAX 256

// Up to 256 signals waited on together. Records are appended and never removed. Built by one
// thread; once built, any number of threads may wait on it at once (each wait polls its own
// copy of the records). A group is a plain value: a waiter that must add signals of its own
// (a thread's stop signal) copies the group and leaves the caller's alone.
class LSignalObjectGroup {
public:
    // Read ends with readability requested.
    struct pollfd fds[LSIGNALOBJECTGROUP_MAX];
    size_t nCount = 0;

    void Add(LSignalObjectRef signal);
    size_t GetCount() const { return nCount; }
    // Any member set now; the group must not be empty.
    bool IsSignaled() const;
    // Any member set within ms; false for an empty group.
    bool Select(utimems_t ms) const;
    bool WaitSignalGroup(utimems_t ms) const;
    // The read descriptors in group order.
    void GetFileDescriptors(LVector<int>& out) const;
};
