#pragma once
// The user's Trash: here the freedesktop Trash. An item on the volume of the user's data folder
// goes to the home trash (Trash in the data folder), any other to the .Trash-<uid> folder at
// the top of its own volume, so that the move is always a rename and never a copy. Each trashed
// item gets an info file that records where it came from and when.

#include <string>

namespace cs {

enum TrashStep {
    kTrashDone = 0,
    // The item, its volume or a name for it in the trash could not be found (error may be 0).
    kTrashNoPlace,
    // The trash folders could not be made.
    kTrashNoFolder,
    // The info file could not be written.
    kTrashInfoFile,
    // The item could not be renamed into the trash; nothing was left behind.
    kTrashRename,
};

// Moves the entry at the absolute path (a link is moved itself, not followed) into the trash.
// Returns the step that failed, with the system's error in error (may be null).
TrashStep MoveObjectToTrash(const std::string& path, int* error);

} // namespace cs
