#pragma once
// The virtual device's driver (its own code over the null system side) on a clock the test
// steps, for tests that also include the application's headers: the driver's support classes
// share names with the class library's, so the driver is only seen through this front.
#include <cstdint>
#include <memory>

class SteppedDriver {
public:
    SteppedDriver();
    ~SteppedDriver();
    SteppedDriver(const SteppedDriver&) = delete;
    SteppedDriver& operator=(const SteppedDriver&) = delete;

    // Publishes the device and registers the control variable.
    bool Load();
    // Moves the driver's clock on and returns once its threads wait on it again.
    void AdvanceMs(uint64_t ms);
    // Clients start or stop playing into the device.
    void Play(bool playing);
    // Interleaved stereo floats into the device's mix.
    void Feed(const float* frames, uint32_t count);
    // The device's controls as the system changes them (volume 0..65535 on channel 1 or 2).
    void SetVolume(uint32_t channel, int32_t value);
    void SetMute(bool muted);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
