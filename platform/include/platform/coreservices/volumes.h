#pragma once
// The volume a path lies on.

#include <string>

namespace cs {

// The folder the volume holding the path is mounted on ("/" when no other holds it). False when
// the path does not exist or cannot be resolved.
bool VolumeMountPoint(const char* path, std::string& mountPoint);

} // namespace cs
