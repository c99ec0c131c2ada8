#pragma once
// The fuzzer's bytes as a file of the process that no other process sees (a memory file), so
// that readers of paths and descriptors take it as they take a file from outside.

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzFile {
public:
    FuzzFile(const uint8_t* data, size_t size);
    ~FuzzFile();
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;

    int Descriptor() const { return fd; }
    // A path that opens the file ("/proc/self/fd/N").
    const std::string& Path() const { return path; }

private:
    int fd = -1;
    std::string path;
};

// Takes bytes off the front of the input for the choices a target makes (seek targets, flags).
class FuzzChoices {
public:
    FuzzChoices(const uint8_t*& data, size_t& size, size_t bytes);
    uint32_t Next();

private:
    uint8_t taken[32] = {};
    size_t count = 0;
    size_t at = 0;
};

// The trace for a fuzz run: information lines are not written (each input would write dozens),
// nothing goes to a trace file, and an error line (the program's fault: an assertion, an error
// trace) stops the run when asked, so that the fuzzer keeps the input.
void FuzzTraceErrorsOnly(bool stopOnErrorLine = true);
