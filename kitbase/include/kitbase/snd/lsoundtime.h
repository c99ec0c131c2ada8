#pragma once
// A time in milliseconds with its text forms.

#include <cstdint>

#include "kitbase/snd/lsamples.h"

class LSoundTime {
public:
    LSoundTime() = default;
    constexpr explicit LSoundTime(int64_t milliseconds) : ms(milliseconds) {}
    static constexpr LSoundTime Zero() { return LSoundTime(0); }

    int64_t GetMilliseconds() const { return ms; }
    void SetMilliseconds(int64_t milliseconds) { ms = milliseconds; }

    // The time of a number of frames at a rate (truncated); a rate of 0 or less gives 0.
    void SetSamples(samplecount_t samples, samplerate_t rate);
    // The frames of this time at a rate (truncated).
    samplecount_t GetSamples(samplerate_t rate) const;

    // "h:mm:ss.mmm" (out holds at least 32 characters); negative times lead with "-".
    void _GetText(char* out) const;
    // "h:mm:ss.t", tenths rounded.
    void _GetTextHMMSSF(char* out) const;

    bool operator==(const LSoundTime& other) const { return ms == other.ms; }

private:
    int64_t ms = 0;
};
