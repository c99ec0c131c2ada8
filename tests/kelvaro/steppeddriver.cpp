/*
 * Passes calls through to a NullDriver held behind the private Impl, whose manual clock moves only
 * in AdvanceMs.
 */
#include "steppeddriver.h"

#include "support/nulldriver.h"

struct SteppedDriver::Impl {
    NullDriver driver;
    // Must stay below driver: members are built in declaration order, and this initialiser calls
    // into it.
    kern::ManualClock& clock = driver.UseManualClock();
};

SteppedDriver::SteppedDriver() : impl(std::make_unique<Impl>()) {}

SteppedDriver::~SteppedDriver() = default;

bool SteppedDriver::Load()
{
    return impl->driver.Load();
}

void SteppedDriver::AdvanceMs(uint64_t ms)
{
    impl->clock.AdvanceMs(ms);
    // Without this wait the caller could check results before the driver's threads had acted on
    // the new time.
    impl->clock.Settle();
}

void SteppedDriver::Play(bool playing)
{
    impl->driver.system.Play(playing);
}

void SteppedDriver::Feed(const float* frames, uint32_t count)
{
    impl->driver.system.Feed(frames, count);
}

void SteppedDriver::SetVolume(uint32_t channel, int32_t value)
{
    impl->driver.system.SetVolume(channel, value);
}

void SteppedDriver::SetMute(bool muted)
{
    impl->driver.system.SetMute(muted);
}
