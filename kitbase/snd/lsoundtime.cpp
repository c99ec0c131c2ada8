/*
 * Keeps a time in milliseconds, converts it to and from sample counts, and prints it as hours,
 * minutes, seconds and a fraction.
 */
#include "kitbase/snd/lsoundtime.h"

#include <cinttypes>
#include <cstdio>

#include "kitbase/gen/ldebug.h"

void LSoundTime::SetSamples(samplecount_t samples, samplerate_t rate)
{
    if (rate <= 0) {
        LTRACEF("LSoundTime::SetSamples samplerate <= 0");
        ms = 0;
        return;
    }
    // Whole seconds are taken out first to keep the product small: 66150 samples at 44100 give
    // 1000 + 22050 * 1000 / 44100 = 1500 ms.
    ms = (samples / rate) * 1000 + ((samples % rate) * 1000) / rate;
}

samplecount_t LSoundTime::GetSamples(samplerate_t rate) const
{
    return (samplecount_t)rate * (ms / 1000) + ((samplecount_t)rate * (ms % 1000)) / 1000;
}

namespace {

// The magnitude of a time; INT64_MIN has none in 64 bits, so it is taken one short.
uint64_t Magnitude(int64_t v) { return v < 0 ? (uint64_t)(-(v + 1)) + 1 : (uint64_t)v; }

} // namespace

void LSoundTime::_GetText(char* out) const
{
    uint64_t m = Magnitude(ms);
    snprintf(out, 32, "%s%" PRIu64 ":%.2d:%.2d.%.3d", ms < 0 ? "-" : "", m / 3600000, (int)(m / 60000 % 60),
             (int)(m / 1000 % 60), (int)(m % 1000));
}

void LSoundTime::_GetTextHMMSSF(char* out) const
{
    // Adding 50 rounds to the nearest tenth and carries: 59,960 ms becomes 60,010 and prints as
    // 0:01:00.0.
    uint64_t m = Magnitude(ms) + 50;
    snprintf(out, 32, "%s%" PRIu64 ":%.2d:%.2d.%.1d", ms < 0 ? "-" : "", m / 3600000, (int)(m / 60000 % 60),
             (int)(m / 1000 % 60), (int)(m % 1000 / 100));
}
