#pragma once
// Files and folders of a test inside its scratch world ($TMPDIR).

#include <sys/types.h>

#include <string>

#include "support/scopedenv.h"

// $TMPDIR (the scratch world's; /tmp when unset).
std::string ScratchFolder();
// A new empty folder below $TMPDIR whose name begins with prefix.
std::string MakeScratchFolder(const char* prefix);
// $TMPDIR joined with the name.
std::string ScratchPath(const std::string& name);
// The whole file as bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Replaces the file's content with text.
void WriteWholeFile(const std::string& path, const std::string& text);

// What is at a path itself (a symbolic link is not followed): whether anything is (a dangling
// link too), its permission bits (07777; 0 when nothing is there), whether it is a folder.
bool PathExists(const std::string& path);
mode_t PathMode(const std::string& path);
bool PathIsFolder(const std::string& path);

// A bundle of the program in the scratch world while the object lives: KELVARO_BUNDLE_PATH points
// at it (the earlier value comes back afterwards), and its folder of resource pictures exists.
class ScopedScratchBundle {
public:
    ScopedScratchBundle();
    ScopedScratchBundle(const ScopedScratchBundle&) = delete;
    ScopedScratchBundle& operator=(const ScopedScratchBundle&) = delete;

    const std::string& Folder() const { return folder; }
    // "<bundle>/resources/resources": kind folders (png, tiff...) go below it.
    std::string PictureFolder() const { return folder + "/resources/resources"; }

private:
    std::string folder;
    ScopedEnv bundleVariable;
};

// The program's own resource pictures (as the build copies them), in a scratch bundle while the
// object lives.
class ScopedProgramPictures {
public:
    ScopedProgramPictures();

private:
    ScopedScratchBundle bundle;
};
