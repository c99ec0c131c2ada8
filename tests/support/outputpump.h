#pragma once
// Stands for an output device of the null hardware: while enabled, pulls what the player's ring
// holds in slices of at most 512 frames from the unit opened last, as fast as it comes (so that
// nothing underruns and the played sound is exactly what the player was given) or at a real
// device's pace. The player may close the unit meanwhile (the hardware keeps what closed units
// played).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "kitbase/mac/lsoundplayerllca.h"
#include "platform/coreaudio/nullaudiohardware.h"
#include "platform/coreaudio/nullaudiooutputunit.h"

class OutputPump {
public:
    // framesPerSecond > 0 plays like a real device: no more than that many frames a second
    // (counted from when it was last enabled), so what it cannot take yet stays queued.
    // enabledAtStart false: a device that takes nothing until the test enables it.
    OutputPump(ca::NullAudioHardware& h, LSoundPlayerLLCA& p, uint32_t framesPerSecond = 0, bool enabledAtStart = true)
        : enabled(enabledAtStart), hw(h), player(p)
    {
        thread = std::thread([this, framesPerSecond] {
            using Clock = std::chrono::steady_clock;
            Clock::time_point since;
            uint64_t pulled = 0;
            bool wasEnabled = false;
            while (!quit.load()) {
                const bool on = enabled.load();
                if (on && !wasEnabled) {
                    since = Clock::now();
                    pulled = 0;
                }
                wasEnabled = on;
                samplecount_t want = std::min<samplecount_t>(512, player.GetBufferedFrames());
                if (on && framesPerSecond > 0) {
                    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since);
                    const uint64_t due = uint64_t(elapsed.count()) * framesPerSecond / 1000000;
                    want = std::min<samplecount_t>(want, samplecount_t(due > pulled ? due - pulled : 0));
                }
                if (on && want > 0 && hw.PullLastOutputUnit(uint32_t(want))) {
                    pulled += uint64_t(want);
                    taken.fetch_add(uint64_t(want));
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
    }
    ~OutputPump()
    {
        quit = true;
        thread.join();
    }
    OutputPump(const OutputPump&) = delete;
    OutputPump& operator=(const OutputPump&) = delete;
    std::atomic<bool> enabled;
    // Frames the device has taken in all.
    uint64_t Taken() const { return taken.load(); }

private:
    ca::NullAudioHardware& hw;
    LSoundPlayerLLCA& player;
    std::atomic<bool> quit{false};
    std::atomic<uint64_t> taken{0};
    std::thread thread;
};
