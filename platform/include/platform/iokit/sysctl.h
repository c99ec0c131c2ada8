#pragma once
// Setting a control variable of the driver from the application. A string variable is the file of
// the same name in the folder "kelvaro" of the user's runtime folder, which the driver makes when
// it registers the variable; it is opened without being created, so a write fails with ENOENT
// while no driver is loaded.

#include <cstddef>

namespace iokit {

// The longest value a string variable takes, its terminating NUL included.
constexpr size_t kSysctlStringMax = 256;

// Writes size bytes of value (a string with its NUL) into the variable. 0, or the system's error:
// ENOENT no such variable, EINVAL a value longer than the variable takes.
int SysctlSetString(const char* name, const char* value, size_t size);

// Whether a driver is loaded: its program holds the lock on its file in the same folder (a driver
// that was killed leaves the file, never the lock).
bool DriverIsRunning();

} // namespace iokit
