#include "kitbase/gen/lsignalobject.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "kitbase/gen/ldebug.h"
#include "platform/corefoundation/clock.h"

namespace {

// The thread sanitizer does not see that the byte a set writes into the pipe is what wakes the
// poll of a waiter: to it, what the setter did before the set and what the waiter does after
// the wake look unordered (a thread's last set of soFinished, then its object destroyed by the
// thread that waited for it). It does order a write before a later read of the same pipe, so a
// poll that finds a descriptor readable reads nothing from it: that read takes nothing out of
// the pipe and tells the tool what the wake means.
#if defined(__SANITIZE_THREAD__)
void AcquireReadable(const struct pollfd* records, size_t count)
{
    int saved = errno;
    char none;
    for (size_t i = 0; i < count; i++)
        if (records[i].fd >= 0 && (records[i].revents & POLLIN))
            (void)!read(records[i].fd, &none, 0);
    errno = saved;
}
#else
void AcquireReadable(const struct pollfd*, size_t) {}
#endif

uint64_t MonotonicMs()
{
    return cf::MonotonicNanoseconds() / 1000000u;
}

bool PollReadable(const LSignalObjectRef* a, const LSignalObjectRef* b, const LSignalObjectRef* c, utimems_t ms)
{
    struct pollfd records[3];
    size_t count = 0;
    for (const LSignalObjectRef* ref : {a, b, c}) {
        if (!ref)
            continue;
        records[count].fd = ref->filedes[0];
        records[count].events = POLLIN;
        records[count].revents = 0;
        count++;
    }
    return LSignalObjectPoll(records, count, ms) > 0;
}

} // namespace

int LSignalObjectPoll(struct pollfd* records, size_t count, utimems_t ms)
{
    const uint64_t deadline = MonotonicMs() + ms;
    utimems_t left = ms;
    for (;;) {
        int timeout = left == LINFINITE ? -1 : (left > (utimems_t)INT_MAX ? INT_MAX : (int)left);
        int result = poll(records, (nfds_t)count, timeout);
        if (result > 0)
            AcquireReadable(records, count);
        if (result >= 0 || errno != EINTR)
            return result;
        if (ms != LINFINITE) {
            uint64_t now = MonotonicMs();
            left = now >= deadline ? 0 : (utimems_t)(deadline - now);
        }
    }
}

LSignalObject::LSignalObject()
{
    Make();
}

bool LSignalObject::Make()
{
    if (IsMade())
        return true;
    // Created with both flags at once, so a child started meanwhile never inherits the pipe.
    if (pipe2(filedes, O_NONBLOCK | O_CLOEXEC) != 0) {
        int error = errno;
        filedes[0] = filedes[1] = -1;
        LTRACEF("LSignalObject::LSignalObject-- EFault(%d) EMFILE(%d), ENFILE(%d), errno(%d): ", EFAULT, EMFILE,
                ENFILE, error);
        errno = error;
        return false;
    }
    return true;
}

LSignalObject::~LSignalObject()
{
    if (filedes[0] >= 0)
        close(filedes[0]);
    if (filedes[1] >= 0)
        close(filedes[1]);
}

void LSignalObject::Signal()
{
    // Read before the set: once the byte is in, a waiter may destroy this object.
    const int writeEnd = filedes[1];
    if (writeEnd < 0)
        return;
    const unsigned char one = 1;
    ssize_t written;
    do {
        written = write(writeEnd, &one, 1);
    } while (written < 0 && errno == EINTR);
    // A full pipe (EAGAIN) is already set.
}

bool LSignalObjectRef::IsSignaled() const
{
    return PollReadable(this, nullptr, nullptr, 0);
}

bool LSignalObjectRef::WaitSignal(utimems_t ms) const
{
    return PollReadable(this, nullptr, nullptr, ms);
}

bool LSignalObjectRef::WaitSignalDual(LSignalObjectRef other, utimems_t ms) const
{
    return PollReadable(this, &other, nullptr, ms);
}

bool LSignalObjectRef::WaitSignalDualForever(LSignalObjectRef other) const
{
    return WaitSignalDual(other, LINFINITE);
}

bool LSignalObjectRef::WaitSignalTriple(LSignalObjectRef a, LSignalObjectRef b, utimems_t ms) const
{
    return PollReadable(this, &a, &b, ms);
}

bool LSignalObjectRef::WaitSignalTripleForever(LSignalObjectRef a, LSignalObjectRef b) const
{
    return WaitSignalTriple(a, b, LINFINITE);
}

void LSignalObjectRef::Reset() const
{
    if (filedes[0] < 0)
        return;
    unsigned char buffer[256];
    for (;;) {
        ssize_t n = read(filedes[0], buffer, sizeof(buffer));
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

void LSignalObjectGroup::Add(LSignalObjectRef signal)
{
    if (nCount >= LSIGNALOBJECTGROUP_MAX) {
        LDebug::Log("LSignalObjectGroup::Add exceeds maximum allowed signals", true);
        return;
    }
    fds[nCount].fd = signal.filedes[0];
    fds[nCount].events = POLLIN;
    fds[nCount].revents = 0;
    nCount++;
}

bool LSignalObjectGroup::IsSignaled() const
{
    LASSERTFUNC(GetCount() != 0);
    return Select(0);
}

bool LSignalObjectGroup::Select(utimems_t ms) const
{
    LTRACEF("LSignalObjectGroup::Select uTimeOut=%u", ms);
    if (!nCount) {
        LDEBUGPF("No objects in group");
        return false;
    }
    // The group is shared by its waiters: poll writes into a copy of this call's own.
    struct pollfd records[LSIGNALOBJECTGROUP_MAX];
    memcpy(records, fds, nCount * sizeof(records[0]));
    return LSignalObjectPoll(records, nCount, ms) > 0;
}

bool LSignalObjectGroup::WaitSignalGroup(utimems_t ms) const
{
    LTRACEF("LSignalObjectGroup::WaitSignalGroup uTimeOut=%u", ms);
    return Select(ms);
}

void LSignalObjectGroup::GetFileDescriptors(LVector<int>& out) const
{
    out.SetSize(nCount);
    for (size_t i = 0; i < nCount; i++)
        out[i] = fds[i].fd;
}
