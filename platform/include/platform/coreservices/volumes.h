#pragma once
// The volume a path lies on.

#include <cstdint>
#include <string>

namespace cs {

// The folder the volume holding the path is mounted on ("/" when no other holds it). False when
// the path does not exist or cannot be resolved.
bool VolumeMountPoint(const char* path, std::string& mountPoint);

// The bytes this user may still write on the volume that holds the path (the superuser's reserve
// left out). False when the volume cannot be asked.
bool VolumeAvailableBytes(const char* path, uint64_t& bytes);

// What a failed create or write says about its volume or folder.
enum WriteFailure {
    // Anything else (or no system error given).
    kWriteFailureOther = 0,
    // The volume (or the user's quota on it) is full.
    kWriteFailureFull,
    // The folder or file may not be written: permissions.
    kWriteFailureDenied,
    // The volume is mounted read-only: no permission would help.
    kWriteFailureReadOnly,
    // The device went away or stopped answering (a disk pulled out, a network share gone).
    kWriteFailureGone,
};

// The kind of a system error of a create or write.
WriteFailure ClassifyWriteFailure(int error);

} // namespace cs
