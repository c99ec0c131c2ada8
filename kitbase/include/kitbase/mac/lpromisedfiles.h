#pragma once
// Files a drag promises instead of carrying: the source writes them into a folder the receiver
// names. For a drop target while the drag is over it: a private temporary folder (0700) is given
// to the source, the user chooses whether the files stay there or move to a folder of their own,
// a progress window waits until every file has arrived and stopped growing, the files are moved
// when asked, and their paths are returned. The outcome is kept for the rest of the same drag.
// Main thread only; the waiting runs inside the progress window's event pumping.

#include <cstdint>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringlist.h"
#include "kitbase/gen/ltypes.h"
#include "platform/appkit/dragging.h"

namespace appkit {
class View;
}

// The drag's item flavour that counts one promised file, and the setting of the last folder the
// user moved promised files to.
extern const char kPromisedFileDraggingItemType[];
extern const char kPromisedFilesSettingSection[];
extern const char kPromisedFilesSettingKey[];

// With copy: the promised files fetched into a folder and their final paths listed. Without: only
// the path named by the first item's promise, nothing fetched and nobody asked. The list is
// emptied first. Complete, stopped (the user cancelled) or failed.
lprresult_t LMacPasteBoardGetPromisedFilePaths(const appkit::DraggingInfo* info, appkit::View* view, bool copy,
                                               LStringListTemplate<char>& paths);

// The waiting job's data.
class LMacPasteBoardGetPromisedFilePathsData {
public:
    class Entry : public LListable {
    public:
        char szPath[LSTR];
        uint64_t size = 0;
    };

    // The list argument is not used. moveFolder null or empty: the files stay.
    LMacPasteBoardGetPromisedFilePathsData(LStringListTemplate<char>& unused, const char* pasteFolder,
                                           unsigned fileCount, const char* moveFolder);

    // New entries go to the front; the list owns them.
    LList<Entry> list;
    char szPasteFolder[LSTR];
    char szMoveFolder[LSTR];
    unsigned uFileCount;
};

// Waits until the paste folder holds at least the expected files and a pass of it finds no change
// (passes 1000 ms apart), then moves them when there is a move folder. On completion the list
// holds the final paths.
lprresult_t Process(LProcessInterface& process, LMacPasteBoardGetPromisedFilePathsData& data);
