#pragma once
// The display name of a device's registry entry. The entries are the sound devices that the
// registry's arrival and removal notifications report, so this belongs to the audio side, not to
// the machine queries of the foundation.

#include <cstdint>

// A display name for a device's registry entry into out (260 bytes): the product name of a
// FireWire unit or of a USB device of this system's USB class, else the entry's registry name;
// empty, with a trace line, when the entry has no name.
void LGetDeviceName(char* out, uint32_t entry);
