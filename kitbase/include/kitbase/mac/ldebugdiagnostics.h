#pragma once
// Crash and hang diagnostics: signal handlers that write the signal and the call stack to the
// trace, the call-stack writer (LDebugCallStack, declared in ldebug.h), and the hang detector, a
// per-user lock file that only a run which did not end in an orderly way leaves behind.

#include <signal.h>

#include <cstddef>
#include <cstdint>

#include "kitbase/gen/ltypes.h"

// The exit code of a run ended by a fault; a parent sees it modulo 256 (154).
#define LDEBUG_FAULT_EXIT_CODE 666

// Its one static object installs the handlers (SIGPIPE ignored; faults traced, then the process
// ends with 666; SIGINT and SIGTERM end the run loop; the other signals are traced).
class LExceptionHandlerInstaller {
public:
    LExceptionHandlerInstaller();
};

void LDebugSignalHandler(int signal, siginfo_t* info, void* context);
void LIntTermSignalHandler(int signal, siginfo_t* info, void* context);
// The system's name of a signal number; "SIG_DFL" for 0, "Unknown signal" above 31.
const char* LDebugSignalName(int signal);

// The text of one code address: the image path and offset, the symbol in double quotes and the
// offset into it, the address. Returns the length of the last piece written, 0 (empty text) when
// the address lies in no image.
size_t PrintFunction(char* out, size_t size, const void* address);

class LHangDetector {
public:
    LHangDetector() = default;
    ~LHangDetector();
    LHangDetector(const LHangDetector&) = delete;
    LHangDetector& operator=(const LHangDetector&) = delete;

    // Reports what an earlier run left and arms the detector for this run.
    void InitAndTest();
    // Disarms: closes and deletes the lock file.
    void Destroy();
    bool IsArmed() const { return fd != -1; }

    char szPath[LSTR] = "";
    int fd = -1;
};
extern LHangDetector gLHangDetector;

// Arm and disarm the static detector (the main window's start and end).
void LDebugHangDetectorInit();
void LDebugHangDetectorDestroy();
