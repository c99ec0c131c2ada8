#pragma once
// Worker processes: the program started again as "<program> -exe <entry name>" runs one
// registered entry on a data block its parent hands it, and reports its result.
//
// Between parent and worker (the worker's standard input and output):
//   parent -> worker: the block's size (8 bytes, native order) and the block; later one byte
//                     of any value asks the worker to stop (so does the parent going away);
//   worker -> parent: the keep-alive byte 19 at most once a second while the entry asks
//                     whether to stop, and at the end 'R' and the result as one byte.

#include <cstddef>
#include <functional>

#include "kitbase/gen/lprocessinterface.h"

constexpr unsigned char LPROCESSASEXE_KEEPALIVE = 19;

typedef std::function<lprresult_t(LProcessInterface& p, void* data, size_t size)> LProcessAsExeEntry;

// Registers an entry; a name registered twice is an error line and is added again (the first
// stays the one found).
void LProcessAsExeInstallEntry(const char* name, LProcessAsExeEntry entry);
// Registers Process(LProcessInterface&, T&) under the name; the block must be a T.
template <class T>
void LProcessAsExeInstall(const char* name)
{
    LProcessAsExeInstallEntry(name, [](LProcessInterface& p, void* data, size_t size) -> lprresult_t {
        if (size != sizeof(T))
            return LPROCESS_FAILED;
        return Process(p, *static_cast<T*>(data));
    });
}

// The parent's side: starts the worker, hands it the block, serves it until it ends and returns
// its result ("Couldn't open process:" and LPROCESS_FAILED when it cannot be started; a worker
// that ends without a result is LPROCESS_FAILED).
lprresult_t LProcessAsExeImpl(LProcessInterface& p, void* data, size_t size, const char* name, bool unused);

// The worker's side, for "-exe <name>": reads the block, runs the entry, reports the result.
// Returns the process's exit status (0 when the result was reported).
int LProcessAsExeRun(const char* name);

// The interface a worker's entry gets: stop requests come from the parent.
class LProcessAsExeInterface : public LProcessInterface {
public:
    LProcessAsExeInterface(int input, int output) : inputFd(input), outputFd(output) {}

    bool IsToStop() override;
    lprresult_t ProcessWait(utimems_t ms) override;
    lprresult_t ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms) override;
    lprresult_t ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms) override;

private:
    int inputFd;
    int outputFd;
    int64_t lastKeepAliveNs = 0;
};
