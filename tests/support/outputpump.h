#pragma once
// Stands for an output device of the null hardware: while enabled, pulls what the player's ring
// holds in slices of at most 512 frames from the unit opened last, so that nothing underruns
// and the played sound is exactly what the player was given. The player may close the unit
// meanwhile (the hardware keeps what closed units played).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "kitbase/mac/lsoundplayerllca.h"
#include "platform/coreaudio/nullaudiohardware.h"
#include "platform/coreaudio/nullaudiooutputunit.h"

class OutputPump {
public:
    OutputPump(ca::NullAudioHardware& h, LSoundPlayerLLCA& p) : hw(h), player(p)
    {
        thread = std::thread([this] {
            while (!quit.load()) {
                samplecount_t buffered = player.GetBufferedFrames();
                if (!enabled.load() || buffered <= 0 ||
                    !hw.PullLastOutputUnit(uint32_t(std::min<samplecount_t>(512, buffered))))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    std::atomic<bool> enabled{true};

private:
    ca::NullAudioHardware& hw;
    LSoundPlayerLLCA& player;
    std::atomic<bool> quit{false};
    std::thread thread;
};
