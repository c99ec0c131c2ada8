#pragma once
// Where a file that is open for writing lies: whether the path it was created under still names
// it, and putting it back there when its folder was removed or moved while it was written.

namespace cs {

enum OpenFilePlace {
    // The path names the open file.
    kOpenFileInPlace = 0,
    // The path names nothing, or another file: the open file was unlinked or moved.
    kOpenFileAway,
    // The descriptor could not be asked.
    kOpenFileUnknown,
};

// Compares the open file (fd) with what the path names (device and inode; a file without links
// is away wherever the path points).
OpenFilePlace OpenFilePlaceOf(int fd, const char* path);

enum OpenFileRestore {
    // The file was linked under the path again: the descriptor writes on into it.
    kOpenFileRelinked = 0,
    // The file system could not link it: a copy was made under the path from the descriptor, and
    // the descriptor now refers to the copy (same position, a shared lock taken like the
    // writer's), so later writes go into the copy.
    kOpenFileCopied,
    // Neither worked; error holds the system's error. Nothing was left under the path.
    kOpenFileNotRestored,
};

// Puts the open file back under the path: the missing folders are made (mode 0777 reduced by the
// creation mask), then the file is linked there through the process's descriptor table, or else
// copied. An existing file at the path is never replaced. The caller owns fd and must not write
// to it meanwhile.
OpenFileRestore RestoreOpenFile(int fd, const char* path, int* error);

} // namespace cs
