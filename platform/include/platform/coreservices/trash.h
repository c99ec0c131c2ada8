#pragma once
// The user's Trash: here the freedesktop Trash. An item on the volume of the user's data folder
// goes to the home trash (Trash in the data folder). An item on another volume goes to a trash at
// the top of its own volume, so that the move is always a rename and never a copy: .Trash/<uid>
// when the administrator made .Trash there (a real folder with the sticky bit), else .Trash-<uid>,
// made private (0700) or used only when it is the user's own private folder. Each trashed item
// gets an info file that records where it came from (relative to the volume's top there) and when.

#include <string>

namespace cs {

enum TrashStep {
    kTrashDone = 0,
    // The item, its volume or a name for it in the trash could not be found (error may be 0).
    kTrashNoPlace,
    // The trash folders could not be made.
    kTrashNoFolder,
    // The volume's trash folder is not the user's own private folder (a link, another user's, or
    // open to others): nothing is put there.
    kTrashUnsafe,
    // The info file could not be written.
    kTrashInfoFile,
    // The item could not be renamed into the trash; nothing was left behind.
    kTrashRename,
};

// Moves the entry at the absolute path (a link is moved itself, not followed) into the trash.
// Returns the step that failed, with the system's error in error (may be null).
TrashStep MoveObjectToTrash(const std::string& path, int* error);

} // namespace cs
