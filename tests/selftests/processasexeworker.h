#pragma once
// The data block of the test worker's job (processasexeworker.cpp).

#include <cstdint>

#include "kitbase/gen/lprocessinterface.h"

struct WorkerScript {
    enum Behaviour : int32_t {
        // Status texts of 70,000 and 65,536 bytes, level 2 and 3, an error, indeterminate progress
        // on and off, progress 0.1, 0.2, 0.3 and 1.0; answer 42, complete.
        kReports,
        // Unknown codes, a status; answer 7, failed.
        kUnknownCodes,
        // A status text that ends before its length, then the worker ends.
        kCutText,
        // A status, then a crash.
        kCrash,
        // Silent for good.
        kSilent,
        // Waits for the parent's stop and answers it.
        kUntilStopped,
        // Sends the start of a status text, then nothing more, for good.
        kStallsInMessage,
    };
    Behaviour behaviour;
    int32_t answer;
};

lprresult_t Process(LProcessInterface& p, WorkerScript& script);
