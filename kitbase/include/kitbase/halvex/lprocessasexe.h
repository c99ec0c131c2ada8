#pragma once
// Worker processes: a long job run in a copy of the program started as "<program> -exe <name>".
// The parent hands the job's data block (plain bytes, sizeof(T)) over the worker's standard
// input; the worker answers on its standard output with control codes, which the parent turns
// back into calls on its own job's interface:
//
//   0x00 + block  finished, failed (2)        0x10 + double  progress 0..1
//   0x01 + block  finished, complete (0)      0x11 / 0x12    progress indeterminate on / off
//   0x02          finished, stopped (1)       0x13           heartbeat (restarts the silence clock)
//   0x80..0x83 + 16-bit length + text: error, status level 0, 1, 2
//   0x84..0xFF + 16-bit length + text: read and ignored; 0x03..0x0F, 0x14..0x7F: ignored
//
// Numbers are in the machine's order, texts carry no terminating zero and are at most 65,535
// bytes. To stop the worker the parent writes 0xFF; the worker also stops when its input ends.
// A worker silent for longer than the limit (not even heartbeats, which its stop tests send once
// a second) is killed.

#include <cstddef>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/llist.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/unix/lpipeinout.h"

// The control codes.
enum : unsigned char {
    LPROCESSASEXE_FAILED = 0x00,
    LPROCESSASEXE_COMPLETE = 0x01,
    LPROCESSASEXE_STOPPED = 0x02,
    LPROCESSASEXE_PROGRESS = 0x10,
    LPROCESSASEXE_INDETERMINATE_ON = 0x11,
    LPROCESSASEXE_INDETERMINATE_OFF = 0x12,
    LPROCESSASEXE_HEARTBEAT = 0x13,
    LPROCESSASEXE_ERROR = 0x80,
    LPROCESSASEXE_STATUS0 = 0x81,
    LPROCESSASEXE_STATUS1 = 0x82,
    LPROCESSASEXE_STATUS2 = 0x83,
    // Parent to worker.
    LPROCESSASEXE_STOP = 0xFF,
};
constexpr size_t LPROCESSASEXE_MAXTEXT = 65535;

// How long a worker may stay silent: with the waitless flag, and without it.
extern utimems_t gLProcessAsExeSilenceLimitMs;
extern utimems_t gLProcessAsExeSilenceLimitLongMs;
// The program workers are started from; null: the running program's own executable.
extern const char* gszLProcessAsExeProgram;

// The worker's side of a job's interface, with the data block in and the result out.
class LProcessAsExeInterfaceBase : public LProcessInterface {
public:
    virtual bool ReadData(void* data, size_t size) = 0;
    virtual void SetResultCode(LProcessResult result, void* data, size_t size) = 0;

protected:
    ~LProcessAsExeInterfaceBase() = default;
};

// One registered job.
class LProcessAsExeRegisteredItemBase : public LListable {
public:
    // The name is not copied: it lives as long as the program.
    explicit LProcessAsExeRegisteredItemBase(const char* name) : szName(name) {}
    virtual ~LProcessAsExeRegisteredItemBase() = default;
    virtual LProcessResult RunProcess(LProcessAsExeInterfaceBase& p) = 0;

    const char* szName;
};

// Process(LProcessInterface&, T&) over a block read from the parent; the block goes back with the
// result.
template <class T>
class LProcessAsExeRegisteredItemTemplate : public LProcessAsExeRegisteredItemBase {
public:
    using LProcessAsExeRegisteredItemBase::LProcessAsExeRegisteredItemBase;

    LProcessResult RunProcess(LProcessAsExeInterfaceBase& p) override
    {
        T data;
        if (!p.ReadData(&data, sizeof(T))) {
            LDebug::Log("Couldn't read data", true);
            return LPROCESS_FAILED;
        }
        LProcessResult result = Process(p, data);
        p.SetResultCode(result, &data, sizeof(T));
        return result;
    }
};

// The registry: newest first, so a name registered twice finds the newest entry. Made on first
// use; its entries are deleted at program exit.
class LProcessAsExeBase {
public:
    static LProcessAsExeBase& GetInstance();
    // Takes the entry; a name already there is reported and registered again all the same.
    void Install(LProcessAsExeRegisteredItemBase* item);
    // Takes the entry out again (and deletes it); for registrations that end before the program.
    void Uninstall(LProcessAsExeRegisteredItemBase* item);
    LProcessAsExeRegisteredItemBase* Find(const char* name);

private:
    LList<LProcessAsExeRegisteredItemBase> items;
};

// Registers job T under name (from static initialisation). Returns the entry.
template <class T>
LProcessAsExeRegisteredItemBase* LProcessAsExeInstall(const char* name)
{
    auto* item = new LProcessAsExeRegisteredItemTemplate<T>(name);
    LProcessAsExeBase::GetInstance().Install(item);
    return item;
}

// The parent's side: runs the job registered under name in a worker with the size bytes at data,
// which receive the block the worker hands back. bWaitless: a silence limit of
// gLProcessAsExeSilenceLimitMs and no waiting for the worker after a stop; otherwise
// gLProcessAsExeSilenceLimitLongMs and up to six checks, 200 ms apart, before it is killed.
LProcessResult LProcessAsExeImpl(LProcessInterface& p, void* data, size_t size, const char* name, bool bWaitless);

template <class T>
LProcessResult LProcessAsExe(LProcessInterface& p, T& data, const char* name, bool bWaitless)
{
    return LProcessAsExeImpl(p, &data, sizeof(T), name, bWaitless);
}

// The worker's side, for "-exe <name>": runs the job on the standard input and output.
LProcessResult LProcessAsExeRun(const char* name);

// out (LSTR): the program workers are started from.
void LRunExternalApplicationGetPathToRunExecutableInBackground(char* out);

// The worker's interface over its input (stop requests, the block) and output (the codes).
class LProcessAsExeInterface final : public LProcessAsExeInterfaceBase {
public:
    LProcessAsExeInterface(int input, int output) : inputFd(input), outputFd(output) {}

    bool IsToStop() override;
    lprresult_t ProcessWait(utimems_t ms) override;
    lprresult_t ProcessWaitSignal(LSignalObjectRef signal, utimems_t ms) override;
    lprresult_t ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, utimems_t ms) override;
    void SetError(const char* text) override;
    void SetStatus(const char* text, int level) override;
    void SetProgress(double fraction) override;
    void SetProgressIndeterminateOn() override;
    void SetProgressIndeterminateOff() override;
    bool ReadData(void* data, size_t size) override;
    void SetResultCode(LProcessResult result, void* data, size_t size) override;

private:
    void SendCode(unsigned char code);
    void SendText(unsigned char code, const char* text);
    void Send(const void* bytes, size_t size);

    int inputFd;
    int outputFd;
    // Milliseconds on the monotonic clock.
    int64_t lastHeartbeatMs = 0;
    int64_t nextProgressMs = 0;
};

// The parent's end of the pipes to a worker.
class LProcessAsExeImplPipeInOut : public LPipeInOut {
public:
    // True when the worker is done with: stopped by the job, or ended with no output waiting.
    // Waits up to four times 50 ms through the job.
    bool WaitForCompletion(LProcessInterface& p);
    // Whether the worker has ended (reaped here; a wait without blocking).
    bool HasExited();
    // Kills the worker.
    void Terminate();

private:
    bool bExited = false;
    int iChildPid = -1;
};

// The self test's data: one byte.
struct LUnitTestProcessAsExeData {
    unsigned char byte;
};
// "UnitTestProcessAsExe": status lines, then 100 steps of progress 0.01 each 100 ms apart.
lprresult_t Process(LProcessInterface& p, LUnitTestProcessAsExeData& data);
