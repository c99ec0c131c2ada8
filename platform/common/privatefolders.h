#pragma once
// Within the platform layer: folders only their owner may enter.

#include <string>

namespace platform {

// The folder and the missing ones above it, each made with mode 0700. True when the path is a
// folder afterwards (also when it was one already).
bool MakePrivateFolderTree(const std::string& path);

} // namespace platform
