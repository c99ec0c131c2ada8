/*
 * Hands a fuzz target its input in two forms: a few leading bytes taken off as numbers for its
 * choices, and the rest behind a path that file readers can open.
 */
#include "fuzzinput.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldebug.h"

FuzzFile::FuzzFile(const uint8_t* data, size_t size)
{
    fd = memfd_create("fuzz", MFD_CLOEXEC);
    // On failure the descriptor stays -1 and the path empty.
    if (fd < 0)
        return;
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    lseek(fd, 0, SEEK_SET);
    // Opening this path gives a reader its own offset, and it works only while this object keeps
    // the descriptor open.
    path = "/proc/self/fd/" + std::to_string(fd);
}

FuzzFile::~FuzzFile()
{
    if (fd >= 0)
        close(fd);
}

FuzzChoices::FuzzChoices(const uint8_t*& data, size_t& size, size_t bytes)
{
    count = bytes < size ? bytes : size;
    if (count > sizeof taken)
        count = sizeof taken;
    memcpy(taken, data, count);
    data += count;
    size -= count;
}

uint32_t FuzzChoices::Next()
{
    // First byte highest, with zeros once the taken bytes run out: a single 0x80 gives 0x80000000,
    // so one-byte choices sit in the top bits.
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v = (v << 8) | (at < count ? taken[at++] : 0);
    return v;
}

namespace {

void NoFile(const char*) {}

void StopOnErrorLine(const char* message)
{
    fprintf(stderr, "fuzz: an error line of the trace: %s\n", message ? message : "");
    abort();
}

} // namespace

void FuzzTraceErrorsOnly(bool stopOnErrorLine)
{
    setenv("LDEBUGALERTDISABLED", "1", 1);
    gLDebugHooks.pfnAppendToFile = NoFile;
    gLDebugHooks.pfnAfterErrorLine = stopOnErrorLine ? StopOnErrorLine : nullptr;
    // The call stack of an assertion is written by its own step; an assertion stops the run
    // through its error line.
}
