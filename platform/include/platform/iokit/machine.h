#pragma once
// What the machine and the running system are, and what memory they have: the registry and
// statistics queries the library asks. Each answers the system's own figure or fails with the
// system's error; what a failure means to the program is the caller's to say.

#include <cstdint>
#include <string>
#include <vector>

namespace iokit {

// The processor's brand text. False when the system names none (error: the system's error, or
// 0 when it was read but holds no brand; may be null).
bool ProcessorBrandText(std::string& brand, int* error);

// One name per graphics adapter ("<maker> <model>" where the system's device list names them,
// else "PCI display controller <vendor>:<device>"). False when the device list cannot be read.
bool DisplayControllerNames(std::vector<std::string>& names);

// True when the system runs 64-bit x86 code.
bool IsOS64Bit();

// The running system's release numbers (major, minor, fix; the missing ones 0). False when the
// system does not tell.
bool SystemVersion(unsigned& major, unsigned& minor, unsigned& fix);

// The running system as people name it: its distribution's name and version where it tells
// them (os-release), then the kernel's name and release ("Debian GNU/Linux 12 (bookworm), Linux
// 6.1.0"). False when the system tells neither.
bool SystemNameAndVersion(std::string& text);

// The release of the desktop system whose services this layer stands in for (major, minor): the
// one the program's choices by system release (driver builds, capture permission) are made for.
void StandInSystemRelease(unsigned& major, unsigned& minor);

// The desktop system's release as its maker numbers them (major, minor), for the program's check
// whether it runs on a release much newer than itself. False (0.0): unknown; this system has no
// such release line.
bool MarketingSystemRelease(unsigned& major, unsigned& minor);

// Bytes of physical memory; false when unknown.
bool PhysicalMemoryBytes(uint64_t& bytes);
// Bytes the system can hand out at once without swapping (free and reclaimable); false, with
// the system's error (0 when the figure is missing), when it cannot be read.
bool AvailableMemoryBytes(int64_t& bytes, int* error);
// The calling process's virtual size in bytes; false, with the system's error, when unknown.
bool ProcessVirtualBytes(int64_t& bytes, int* error);

} // namespace iokit
