#pragma once
// Running out of file descriptors on purpose.

#include <sys/resource.h>
#include <vector>

// Lowers the open-files limit to the given number and takes every descriptor left below it, so
// that the next pipe, socket or open fails with EMFILE; gives both back when it goes.
class ExhaustedDescriptors {
public:
    explicit ExhaustedDescriptors(rlim_t limit = 64);
    ~ExhaustedDescriptors();
    ExhaustedDescriptors(const ExhaustedDescriptors&) = delete;
    ExhaustedDescriptors& operator=(const ExhaustedDescriptors&) = delete;

    // Whether the limit was lowered and the descriptors taken.
    bool IsExhausted() const { return exhausted; }
    // Gives the descriptors back early (the limit stays lowered until destruction).
    void Release();

private:
    struct rlimit saved = {};
    bool limited = false;
    bool exhausted = false;
    std::vector<int> held;
};
