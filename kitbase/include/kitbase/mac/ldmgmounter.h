#pragma once
// A disk image opened for the life of the object. The maker's images here are squashfs files:
// attaching one unpacks it (unsquashfs, an argument vector) into a folder of random name inside
// a private temporary folder (0700) made for it; the mounted folder is that folder, empty when
// the image could not be opened. Detaching removes the temporary folder with everything in it.

#include "kitbase/gen/ltypes.h"

class LDMGMounter {
public:
    // image: not copied; kept alive by the caller while the object lives.
    explicit LDMGMounter(const char* image);
    ~LDMGMounter();
    LDMGMounter(const LDMGMounter&) = delete;
    LDMGMounter& operator=(const LDMGMounter&) = delete;

    // The volume's folder; empty when mounting failed.
    const char* GetMountedFolder() const { return szMountedFolder; }

    const char* szImagePath;
    char szTempFolder[LSTR] = {};
    char szMountedFolder[LSTR] = {};
};
