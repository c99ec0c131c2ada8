/*
 * Helpers that build paths below the scratch folder, read and write whole files and look at what a
 * path holds, with two scoped classes on top that lay out a program bundle there and fill it with
 * pictures.
 */
#include "support/scratchfiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

std::string ScratchFolder()
{
    const char* tmp = getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset; otherwise paths would start at the root.
    return tmp && *tmp ? tmp : "/tmp";
}

std::string ScratchPath(const std::string& name)
{
    return ScratchFolder() + "/" + name;
}

std::string MakeScratchFolder(const char* prefix)
{
    std::string pattern = ScratchPath(std::string(prefix) + ".XXXXXX");
    // mkdtemp replaces the six X characters in place, so pattern itself holds the final name
    // afterwards. A failure gives an empty string.
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteWholeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

mode_t PathMode(const std::string& path)
{
    struct stat st;
    // The mask drops the file type bits: st_mode 0100644 gives 0644.
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool PathIsFolder(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder member is declared before bundleVariable and so is made first, which the variable's
// initializer relies on.
ScopedScratchBundle::ScopedScratchBundle()
    : folder(MakeScratchFolder("bundle")), bundleVariable("KELVARO_BUNDLE_PATH", folder)
{
    std::error_code error;
    std::filesystem::create_directories(PictureFolder(), error);
}

ScopedProgramPictures::ScopedProgramPictures()
{
    std::error_code error;
    // The bundle member has already made the target folder, so the contents of the source land
    // directly in it.
    std::filesystem::copy(std::string(KELVARO_RESOURCES_DIR) + "/resources", bundle.PictureFolder(),
                          std::filesystem::copy_options::recursive, error);
    EXPECT_FALSE(error) << error.message();
}
