#pragma once
// A small memory file system mounted on a folder while the object lives, so that a test meets a
// truly full disk (ENOSPC), or a read-only one (EROFS). Mounting needs root: otherwise nothing is
// mounted and Why() says so.

#include <cstddef>
#include <string>

class ScopedTmpfs {
public:
    // Mounts a tmpfs of the given size on the folder (made when missing), open to every user;
    // read-only when asked.
    ScopedTmpfs(const std::string& folder, size_t bytes, bool readOnly = false);
    ~ScopedTmpfs();
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool Mounted() const { return mounted; }
    // Mounts it again read-only or writable (what a user may not change, an administrator may).
    bool SetReadOnly(bool readOnly);
    // Why nothing was mounted.
    const std::string& Why() const { return why; }

private:
    std::string folder;
    std::string why;
    bool mounted = false;
};
