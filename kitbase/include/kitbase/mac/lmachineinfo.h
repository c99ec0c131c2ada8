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
// The system's USB device class: "IOUSBHostDevice" after 10.10, "IOUSBDevice" up to it.
const char* LUSBDeviceClassName();
