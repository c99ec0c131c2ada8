#pragma once
// On-demand components: the shared components folder, and whether a component file may be
// loaded into the program. Code is only run from a file that the system's package manager
// installed, or whose digest matches the one recorded when it was installed; a file (or its
// folder) that others may change, or that belongs to another user, is never trusted.

#include <cstddef>

// folder (LSTR) = "Halvex Software/Components" in the user's data folder, created with its
// parents when missing; true when it exists afterwards.
bool LComponentGetFolder(char* folder);

// path (LSTR) = the component's place in the components folder (also when false); true when
// something is there.
bool LComponentIsComponentInstalled(const char* key, char* path);

// True when the file at path (links followed) may be loaded as the component key. Otherwise
// false with the reason in reason (size bytes, may be null).
bool LComponentIsTrusted(const char* key, const char* path, char* reason, size_t size);

// Records the digest of the file now at path as the installed digest of the component key.
// Called by whatever installs a component that the package manager does not know.
bool LComponentRecordDigest(const char* key, const char* path);
