#pragma once
// Plug-ins: shared libraries opened at run time and bound function by function, and what the
// system knows about a library file before it is opened.

#include <string>

namespace cf {

// Opens the shared library at path with lazy binding and local symbols. Null on failure, with
// the loader's text in error.
void* PlugInOpen(const char* path, std::string& error);
// The address of the named function in an open library; null when it is missing, with the
// loader's text in error.
void* PlugInGetFunction(void* library, const char* name, std::string& error);

// The first of the loader's default library folders that holds a file of that name (links are
// allowed); false when none does.
bool PlugInFindSystemLibrary(const char* fileName, std::string& path);

// True when the system's package manager installed the file at path (an absolute path with no
// links in it), with the digest it recorded for the file (MD5, lower-case hexadecimal) in md5.
bool PlugInGetPackageDigest(const char* path, std::string& md5);

} // namespace cf
