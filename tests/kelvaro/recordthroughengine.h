#pragma once
// One short recording made as the recorder makes it: the capture engine connected to the stepped
// driver, recording what the system plays (a sine) into the recordings folder in the format the
// settings name.

#include <string>

#include "enginerig.h"

// Records the blocks (20 ms each) and returns the recording's path; empty, with why, when no
// single recording came out.
std::string RecordThroughEngine(EngineRig& rig, int blocks, std::string& why);
