#pragma once
// Virtual time for a test: the library's clock (a TestClock) and the run loop's timers move
// only when the test advances them, together. Made and advanced on the main thread; make it
// before the first timer is armed.

#include <cstdint>

#include "platform/corefoundation/runloop.h"
#include "support/testclock.h"

class VirtualTime {
public:
    VirtualTime() { cf::VirtualTime::Enable(true); }
    ~VirtualTime() { cf::VirtualTime::Enable(false); }
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    // Moves the time on; due timers fire in deadline order as it passes them.
    void AdvanceMs(uint32_t ms)
    {
        cf::VirtualTime::Advance(ms, [this](uint32_t step) { clock.AdvanceMs(step); });
    }
    uint64_t NowMs() const { return cf::VirtualTime::NowMs(); }

private:
    TestClock clock;
};
