#pragma once
// The main bundle: here the running program's own file, whose folder is the install folder.

#include <string>

namespace cf {

// The absolute path of the running program's executable file. False, with the system's error
// in error (may be null), when the system does not tell.
bool BundleCopyExecutablePath(std::string& path, int* error);

} // namespace cf
