#pragma once
// The waiting slices of the socket calls and their time-out budget.

#include <poll.h>

#include "kitbase/gen/ltypes.h"

class LIPSocketSlices {
public:
    explicit LIPSocketSlices(utimems_t timeOutMs) : left(timeOutMs) {}

    // One slice of poll on the descriptor: what poll returns (an interrupted slice is an empty
    // one), with the returned events.
    int Poll(int descriptor, short events, short& returned);
    // Books a slice in which nothing happened: false (traced as the caller's "Time-Out") when
    // the budget had 200 ms or less left.
    bool EmptySlice(const char* caller);

private:
    utimems_t left;
};
