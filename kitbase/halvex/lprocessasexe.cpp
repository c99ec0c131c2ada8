#include "kitbase/halvex/lprocessasexe.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lsignalobject.h"
#include "kitbase/unix/lpipeinout.h"
#include "kitbase/unix/lthreadidentity.h"
#include "platform/corefoundation/bundle.h"

extern bool gAppIsRunningAsProcess;

namespace {

// Waits are cut into slices of this length, with a stop test between them.
constexpr utimems_t kSliceMs = 300;
constexpr int64_t kKeepAliveNs = 1000000000;

std::vector<std::pair<std::string, LProcessAsExeEntry>>& Entries()
{
    static auto* entries = new std::vector<std::pair<std::string, LProcessAsExeEntry>>;
    return *entries;
}

bool WriteAll(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n) {
        ssize_t written = write(fd, p, n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        p += written;
        n -= (size_t)written;
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t n)
{
    char* p = static_cast<char*>(data);
    while (n) {
        ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= (size_t)got;
    }
    return true;
}

// The worker's process runs its entries through this hook of the foundation.
struct LProcessAsExeHookInstaller {
    LProcessAsExeHookInstaller() { gpfnLProcessAsExeImpl = LProcessAsExeImpl; }
} gLProcessAsExeHookInstaller;

} // namespace

void LProcessAsExeInstallEntry(const char* name, LProcessAsExeEntry entry)
{
    for (const auto& known : Entries())
        if (known.first == name)
            LDEBUGF("Process has already been installed: %s", name);
    Entries().emplace_back(name, std::move(entry));
}

lprresult_t LProcessAsExeImpl(LProcessInterface& p, void* data, size_t size, const char* name, bool)
{
    std::string program;
    int error = 0;
    if (!name || !cf::BundleCopyExecutablePath(program, &error)) {
        LDEBUGF("Couldn't open process: %s", name ? name : "(null)");
        return LPROCESS_FAILED;
    }
    const char* argv[] = {program.c_str(), "-exe", name, nullptr};
    LPipeInOut pipe;
    if (!pipe._Open(argv)) {
        LDEBUGF("Couldn't open process: \"%s\" -exe %s", program.c_str(), name);
        return LPROCESS_FAILED;
    }
    uint64_t blockSize = size;
    if (!WriteAll(pipe.outfp, &blockSize, sizeof(blockSize)) || (size && !WriteAll(pipe.outfp, data, size))) {
        LDEBUGF("LProcessAsExeImpl: the worker %s did not take its data", name);
        return LPROCESS_FAILED;
    }
    bool stopSent = false;
    for (;;) {
        if (!stopSent && p.IsToStop()) {
            const char stop = 's';
            WriteAll(pipe.outfp, &stop, 1);
            stopSent = true;
        }
        struct pollfd record = {pipe.infp, POLLIN, 0};
        if (LSignalObjectPoll(&record, 1, 100) <= 0)
            continue;
        unsigned char code = 0;
        if (pipe.Read(&code, 1) != 1)
            break;
        if (code == LPROCESSASEXE_KEEPALIVE)
            continue;
        if (code == 'R') {
            unsigned char result = LPROCESS_FAILED;
            if (pipe.Read(&result, 1) != 1)
                break;
            LTRACEF("LProcessAsExeImpl: the worker %s returned %d", name, (int)result);
            return result <= LPROCESS_FAILED ? (lprresult_t)result : LPROCESS_FAILED;
        }
    }
    LDEBUGF("LProcessAsExeImpl: the worker %s ended without a result", name);
    return LPROCESS_FAILED;
}

int LProcessAsExeRun(const char* name)
{
    gAppIsRunningAsProcess = true;
    char threadName[LSTR];
    int32_t id = LGetCurrentThreadId();
    snprintf(threadName, sizeof(threadName), "%.4s%d%d%d", name ? name : "", id % 10, (id / 10) % 10,
             (id / 100) % 10);
    LDebugThreadDataSetName(threadName);
    const LProcessAsExeEntry* entry = nullptr;
    for (const auto& known : Entries())
        if (name && known.first == name) {
            entry = &known.second;
            break;
        }
    uint64_t size = 0;
    if (!entry || !ReadAll(STDIN_FILENO, &size, sizeof(size)) || size > (1u << 30)) {
        LDEBUGF("LProcessAsExeRun: no worker entry or no data for \"%s\"", name ? name : "");
        return 1;
    }
    std::vector<char> block(size);
    if (size && !ReadAll(STDIN_FILENO, block.data(), size))
        return 1;
    LProcessAsExeInterface p(STDIN_FILENO, STDOUT_FILENO);
    lprresult_t result = (*entry)(p, block.data(), block.size());
    const unsigned char report[2] = {'R', (unsigned char)result};
    return WriteAll(STDOUT_FILENO, report, sizeof(report)) ? 0 : 1;
}

// ---- LProcessAsExeInterface

bool LProcessAsExeInterface::IsToStop()
{
    int64_t now = LClockMonotonicNs();
    if (now - lastKeepAliveNs >= kKeepAliveNs) {
        const unsigned char alive = LPROCESSASEXE_KEEPALIVE;
        WriteAll(outputFd, &alive, 1);
        lastKeepAliveNs = now;
    }
    // Any byte from the parent, or the parent going away, is a stop.
    struct pollfd record = {inputFd, POLLIN, 0};
    return poll(&record, 1, 0) > 0;
}

lprresult_t LProcessAsExeInterface::ProcessWait(utimems_t ms)
{
    LSignalObject never;
    lprresult_t result = ProcessWaitSignal(never, ms);
    return result == LPROCESS_STOPPED ? LPROCESS_STOPPED : LPROCESS_COMPLETE;
}

lprresult_t LProcessAsExeInterface::ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms)
{
    LSignalObjectGroup group;
    group.Add(signal);
    return ProcessWaitSignalObjectGroup(group, ms);
}

lprresult_t LProcessAsExeInterface::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms)
{
    const int64_t end = LClockMonotonicNs() + (int64_t)ms * 1000000;
    for (;;) {
        if (IsToStop())
            return LPROCESS_STOPPED;
        utimems_t slice = kSliceMs;
        if (ms != LINFINITE) {
            int64_t left = end - LClockMonotonicNs();
            if (left <= 0)
                return LPROCESS_FAILED;
            slice = (utimems_t)std::min<int64_t>(kSliceMs, (left + 999999) / 1000000);
        }
        if (group.GetCount() == 0) {
            poll(nullptr, 0, (int)slice);
            continue;
        }
        if (group.Select(slice))
            return LPROCESS_COMPLETE;
    }
}
