#pragma once
// On-demand components: the shared components folder, and whether a component file may be
// loaded into the program. Code is only run from a file that the system's package manager
// installed, or whose digest matches the one recorded when it was installed; a file (or its
// folder) that others may change, or that belongs to another user, is never trusted.

#include <cstddef>

// folder (LSTR) = "Halvex Software/Components" in the user's data folder, created with its
// parents when missing; true when it exists afterwards.
bool LComponentGetFolder(char* folder);

// path (LSTR) = the component's place in the components folder (also when false); true when a
// file of the component is there that may be loaded (LComponentIsTrusted). A PowerPC build found
// there is deleted (false), so that the next request fetches the right one; a file that cannot be
// trusted is left where it is (false); a folder is no component of this program (false).
bool LComponentIsComponentInstalled(const char* key, char* path);

// True when the file begins with the big-endian 32-bit Mach-O magic of PowerPC programs.
bool LExecutableIsPPC(const char* path);

// The download file's name (remote) and where it is stored (local, beside base), LSTR each:
// "<key>.zip" for the PowerPC-only components, "<key>i.zip" for all others.
void LComponentGetComponentFileName(const char* key, const char* base, char* remote, char* local);

// True when the file at path (links followed) may be loaded as the component key. Otherwise
// false with the reason in reason (size bytes, may be null).
bool LComponentIsTrusted(const char* key, const char* path, char* reason, size_t size);

// Records the digest of the file now at path as the installed digest of the component key.
// Called by whatever installs a component that the package manager does not know.
bool LComponentRecordDigest(const char* key, const char* path);
