#pragma once
// What the machine is: processor, graphics adapters, screens, word size, as the platform's
// registry queries answer; the screens come from the window system.

#include <cstdint>

#include "kitbase/gen/lstringlist.h"

// The processor's brand text (at most 259 characters); empty, with a trace line, when it cannot
// be read.
void LMachineGetCPUDescription(char* out);
// One description per graphics adapter among the PCI devices; empty when there is none. A
// device list that cannot be read writes the error line "IOServiceGetMatchingServices Error".
void LMachineGetGPUDescriptions(LStringListTemplate<char>& list);
// True when the system runs 64-bit x86 code.
bool LIsOS64Bit();
// A display name for a device's registry entry into out (260 bytes): the product name of a
// FireWire unit or of a USB device of this system's USB class, else the entry's registry name;
// empty, with a trace line, when the entry has no name.
void LGetDeviceName(char* out, uint32_t entry);
// The system's USB device class: "IOUSBHostDevice" after 10.10, "IOUSBDevice" up to it.
const char* LUSBDeviceClassName();
