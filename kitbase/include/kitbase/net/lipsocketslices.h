#pragma once
// The waiting slices of the socket calls and their time-out budget.

#include <poll.h>

#include <cstdint>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"

class LIPSocketSlices {
public:
    // A time-out that is negative as a signed 32-bit value is reported, then used as it is.
    explicit LIPSocketSlices(utimems_t timeOutMs) : left(timeOutMs)
    {
        LASSERTTEXT(int32_t(timeOutMs) >= 0, "TimeOutMS >= 0");
    }

    // One slice of poll on the descriptor: what poll returns (an interrupted slice is an empty
    // one), with the returned events.
    int Poll(int descriptor, short events, short& returned);
    // Books a slice in which nothing happened: false (traced as the caller's "Time-Out") when
    // the budget had 200 ms or less left.
    bool EmptySlice(const char* caller);

private:
    utimems_t left;
};
