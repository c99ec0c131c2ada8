#pragma once
// Control variables of the driver. A string variable is a file of the same name in the folder
// "kelvaro" of the user's runtime folder ($XDG_RUNTIME_DIR): the folder 0700 and the file 0600,
// so only the user can read or set it. The file exists while the variable is registered; the
// application opens it without creating it, so a write fails with ENOENT while no driver is
// loaded.

#include <cstddef>
#include <string>

namespace kern {

struct SysctlString {
    const char* name;
    char* buffer; // the variable's storage, NUL-terminated
    size_t size;
    const char* format;
    const char* description;
    bool registered = false;
};

// The driver's folder in the runtime folder (made 0700 when create is true and it is missing);
// empty when there is no usable runtime folder.
std::string KernelRuntimeFolder(bool create);
// The file that stands for the variable.
std::string SysctlFilePath(const char* name);

// Empties the buffer and makes the file, empty. False (logged) when it cannot.
bool sysctl_register_string(SysctlString* oid);
void sysctl_unregister(SysctlString* oid);
// Takes into the buffer what was last written to the variable. A file that others may write,
// that is not the user's, or that holds more than the buffer can take leaves the buffer empty.
void sysctl_refresh(SysctlString* oid);

// Whether the path names something inside the user's home, caches or runtime folder.
bool IsInUsersOwnFolders(const char* path);

} // namespace kern
