#pragma once
// Foundation URLs: here file URLs only, in the POSIX path style.

#include <string>

#include "platform/corefoundation/string.h"

namespace cf {

class URL final : public Object {
public:
    URL(std::string p, bool directory) : path(std::move(p)), isDirectory(directory) {}
    const std::string path;
    const bool isDirectory;
};
typedef const URL* URLRef;

// Null for a null or empty path. A relative path stays relative until URLCopyAbsoluteURL.
URLRef URLCreateWithFileSystemPath(const char* path, bool isDirectory);
// The path made absolute against the current folder (a new count either way).
URLRef URLCopyAbsoluteURL(URLRef url);
// The path without a trailing '/' (except the root).
StringRef URLCopyFileSystemPath(URLRef url);
bool URLHasDirectoryPath(URLRef url);
// A URL text ("file:///a%20b/c", percent escapes decoded); null when it is no file URL.
URLRef URLCreateWithString(const char* text);
// The text of a file URL ("file:///a%20b/c").
std::string URLGetString(URLRef url);

} // namespace cf
