#pragma once
// The cloud folder browser: a modal, resizable dialog over any cloud service with the folder tree
// on the left and the files of the selected folder on the right; every folder is listed from the
// service when it is selected, under a progress window. LCloudExplorerUpload makes it the save-as
// dialog of an upload: folder, file name and type, and on OK the composed remote path. Main
// thread only.

#include <cstdint>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/mac/lcoolbuttoncontainer.h"
#include "kitbase/mac/llistviewsorter.h"
#include "kitbase/mac/lresizabledialog.h"
#include "kitbase/net/lcloud.h"

struct LListFlags;

// Control ids and commands.
constexpr int kCloudExplorerFileList = 101;
constexpr int kCloudExplorerFolderTree = 102;
constexpr int kCloudExplorerTypeList = 201;
constexpr int kCloudExplorerNameField = 202;
constexpr int kCloudExplorerNameLabel = 203;
constexpr int kCloudExplorerTypeLabel = 204;
constexpr int kCmCloudExplorerFileDoubleClick = 1001;
constexpr int kCmCloudExplorerFileClick = 1002;
constexpr int kCmCloudExplorerTypeChange = 1003;
constexpr int kCmCloudExplorerFolderChange = 1004;
constexpr int kCmCloudExplorerStartPath = 1005;

// The type chosen last.
#define LCLOUDEXPLORER_SECTION "Cloud"
#define LCLOUDEXPLORER_FORMAT_ITEM "FileFormat"

class LCloudExplorer : public LResizableDialog, public LCoolButtonContainer, public LListViewSorter {
public:
    // The caption is kept (not copied) and may be null; the start path is copied.
    LCloudExplorer(LCloud& cloudService, const char* caption, const char* startPath);
    ~LCloudExplorer() override;

    void LayoutControls(int width, int height) override;
    // Runs the dialog modally over the parent, its size kept under sizeName; true for OK.
    virtual bool Open(LWindowHandle parent, const char* sizeName);
    virtual void CmFileListDoubleClick();
    virtual void CmFolderListSelChange();
    virtual void FileListFlagsSet(LListFlags& flags);

    void InitDialog() override;
    void EvWindowReady() override;
    void DestroyDialog() override;
    void Command(int command, int detail) override;

    // Opens the start path, level by level, under one progress window.
    void CmStartPathApply();
    // Lists the folder from the service into the listing; it becomes the current folder.
    void UpdateList(const char* path);
    // Shows the listing: the selected folder's child items and the file rows.
    void FillListView();
    // The remote path of a tree item (LSTR): its texts up to the root item joined by '/'.
    void FolderPathOf(LTreeItem item, char* path) const;
    // The listing's entry with the id, or null.
    LCloudFile* FindEntry(uint32_t id) const;

    LCloud& cloud;
    LList<LCloudFile> listing;
    char szCurrentFolder[LSTR];
    const char* szCaption;
    char szStartPath[LSTR];
    bool bWalking = false;
    LProcessInterface* pWalk = nullptr;
    double dWalkLevels = 0;
    double dWalkDone = 0;
    // The name the size is kept under (given to Open).
    char szSizeName[LSTR];
    LToolTip tooltips;
};

class LCloudExplorerUpload : public LCloudExplorer {
public:
    using LCloudExplorer::LCloudExplorer;

    void InitDialog() override;
    bool CmOk() override;
    void EnableControls() override;
    void Command(int command, int detail) override;
    void LayoutControls(int width, int height) override;
    void CmFileListDoubleClick() override;

    void CmFileListClick();
    void CmFileTypeChange();
    // Cleans the name field; false (the field emptied) when nothing usable is left.
    bool ParseFileName();

    // The name as the field keeps it (out: LSTR): control characters, leading dots, ':', '\\'
    // and '/' dropped; false when nothing is left.
    static bool CleanFileName(char* out, const char* name);
    // Whether the name's extension (from its last '.', after the last '/' or '\\') is one of the
    // types, letter case ignored.
    static bool HasOneOfTypes(const char* name, const char* const* types);

    // Set by the creator before Open, not owned: the offered extensions (each with its dot, the
    // list ending in null), the buffer of LSTR bytes that takes the remote path on OK, and the
    // name shown first (may be null).
    const char* const* ppszFileTypes = nullptr;
    char* szRemotePathOut = nullptr;
    const char* szDefaultName = nullptr;
};
