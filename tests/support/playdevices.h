#pragma once
// The play devices as the device pull-downs list them.

#include <string>

// The first entry from the given one on whose name holds the text; -1 when none does. Entry 0 is
// the system's default output.
int PlayDeviceEntry(const char* text, int from = 1);
// The name of an entry.
std::string PlayDeviceName(int entry);
