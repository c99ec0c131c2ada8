#pragma once
// Finding the user's standard folders. Here they follow the freedesktop conventions: the data
// and cache base folders from the environment, the user folders (music, downloads, desktop) from
// the user's folder list in the configuration folder.

#include <string>

namespace cs {

enum FolderType {
    kApplicationSupportFolderType = 1,
    kCachesFolderType,
    kMusicFolderType,
    kDownloadsFolderType,
    kDesktopFolderType,
};

// The user's home folder: $HOME when absolute, else the account's entry, else "/".
std::string HomeFolder();

// The login name of the account the process runs as, from the account database (what a start
// without a login session, from a service or a bare environment, still has); empty when the
// account has no entry there.
std::string AccountUserName();

// The absolute folder the system names for the type (not created, possibly with trailing
// separators); false when it names none.
bool FindFolder(FolderType type, std::string& path);

} // namespace cs
