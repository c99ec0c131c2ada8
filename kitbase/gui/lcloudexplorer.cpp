// The cloud folder browser and its save-as form for uploads.
#include "kitbase/gui/lcloudexplorer.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lcocoalistviewimpl.h"
#include "kitbase/mac/lcocoatextinputimpl.h"
#include "kitbase/mac/lcocoatextstaticimpl.h"
#include "kitbase/mac/lcocoatreeviewimpl.h"
#include "kitbase/mac/lprogressdialog.h"
#include "kitbase/mac/lusersettings.h"

namespace {

// Rounds half up by truncating after adding 0.5, so 2.5 gives 3. Truncation goes toward zero, so
// this is nearest-integer rounding only for values that are not negative.
int Round(double value)
{
    return (int)(value + 0.5);
}

const char kListingCaption[] = "Recuperando información de archivo...";

// The last component of a path ("" for a path ending in '/').
const char* LastComponent(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

LCloudExplorer::LCloudExplorer(LCloud& cloudService, const char* caption, const char* startPath)
    : cloud(cloudService), szCaption(caption)
{
    szCurrentFolder[0] = 0;
    tstrlcpy(szStartPath, startPath ? startPath : "", LSTR);
    szSizeName[0] = 0;
}

LCloudExplorer::~LCloudExplorer()
{
    listing.Clear();
}

// Keeps the size name beyond this call because DestroyDialog stores the window size under it. A
// null name becomes "", and then no size is stored.
bool LCloudExplorer::Open(LWindowHandle parent, const char* sizeName)
{
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", sizeName ? sizeName : "");
    tstrlcpy(szSizeName, sizeName ? sizeName : "", LSTR);
    return LResizableDialog::Open(parent, szSizeName, 100, 25, 85, 25);
}

void LCloudExplorer::FileListFlagsSet(LListFlags& flags)
{
    flags.bSingleSelection = true;
}

void LCloudExplorer::InitDialog()
{
    CoolButtonContainerInit(*this);
    if (szCaption)
        SetCaption(szCaption);

    AddTreeView(kCloudExplorerFolderTree, LTreeFlags(0));
    TVInit(kCloudExplorerFolderTree);
    static const tvimres folderImages[] = {316, 0};
    TVSetImages(kCloudExplorerFolderTree, folderImages);
    HandleTVSelChange(kCloudExplorerFolderTree, kCmCloudExplorerFolderChange);

    LListFlags flags;
    flags.bSortableHeader = true;
    FileListFlagsSet(flags);
    AddList(kCloudExplorerFileList, flags);
    UpdateTool(tooltips, kCloudExplorerFileList, "Los archivos ya están en la nube", nullptr);
    static const LVColDynamic columns[] = {
        {"Nombre de archivo", 50, 0, false},
        {"Tamaño", 20, 1, true},
        {nullptr, 0, 0, false},
    };
    LVInit(kCloudExplorerFileList, columns);
    LVSorterInit(*this, kCloudExplorerFileList);
    static const lvimres fileImages[] = {315, 0};
    LVSetImages(kCloudExplorerFileList, fileImages);
    HandleLVDoubleClick(kCloudExplorerFileList, kCmCloudExplorerFileDoubleClick);
    HandleLVSelChange(kCloudExplorerFileList, kCmCloudExplorerFileClick);
    AddOkCancel("Cargar");
}

// Resets the tree to a lone root item. The root has to exist before the posted command arrives,
// because CmStartPathApply selects it and walks down from it.
void LCloudExplorer::EvWindowReady()
{
    LResizableDialog::EvWindowReady();
    TVClear(kCloudExplorerFolderTree);
    TVAddItemFirst(kCloudExplorerFolderTree, "/", 0, 0, nullptr);
    LVSorterSort();
    // The first listing runs once the window is on screen.
    PostCommand(kCmCloudExplorerStartPath);
}

void LCloudExplorer::DestroyDialog()
{
    DestroyKeyHandler();
    ResizableHandlerSet(nullptr);
    // The size is stored while there is still a window to measure, so this stays ahead of the base
    // class's DestroyDialog.
    if (szSizeName[0])
        WindowSizeSettingsStore(szSizeName);
    CoolButtonContainerDestroy(*this);
    LResizableDialog::DestroyDialog();
}

void LCloudExplorer::Command(int command, int detail)
{
    switch (command) {
    case kCmCloudExplorerFileDoubleClick:
        CmFileListDoubleClick();
        return;
    case kCmCloudExplorerFolderChange:
        CmFolderListSelChange();
        return;
    case kCmCloudExplorerStartPath:
        CmStartPathApply();
        return;
    default:
        LMacWindow::Command(command, detail);
    }
}

// The tree takes half the room inside the margins, but at most 28 character widths, and the list
// gets the rest. With cw = 7 and width = 600, m is 14, room 572, half 196 and gap 9, so the tree
// is 196 wide and the list 367.
void LCloudExplorer::LayoutControls(int width, int height)
{
    LayoutOkCancelHelp(0, 0, width, height);
    const double cw = charWidthPixels, ch = charHeightPixels;
    const int m = Round(2 * cw);
    int room = width - 2 * m;
    if (room < 0)
        room = 0;
    const int half = Round(56 * cw) / 2;
    const int treeWidth = room / 2 < half ? room / 2 : half;
    const int controlHeight = height - Round(1.23 * ch) - 2 * Round(0.94 * ch);
    const int gap = Round(1.25 * cw);
    MoveControlPixels(kCloudExplorerFolderTree, m, 0, treeWidth, controlHeight);
    MoveControlPixels(kCloudExplorerFileList, m + treeWidth + gap, 0, room - treeWidth - gap, controlHeight);
}

// Climbs from the item to the root and puts each name in front of what is collected so far: for b
// inside a, joined is "/b" and then "/a/b". The root's own text is left out, as it would double
// the first slash. A null item or the root itself gives "/". path must hold LSTR bytes.
void LCloudExplorer::FolderPathOf(LTreeItem item, char* path) const
{
    path[0] = 0;
    const LTreeItem root = TVGetRoot(kCloudExplorerFolderTree);
    char joined[LSTR] = "";
    for (LTreeItem at = item; at && at != root; at = TVGetParent(kCloudExplorerFolderTree, at)) {
        char text[LSTR];
        TVGetText(kCloudExplorerFolderTree, at, text);
        // snprintf must not write to a buffer it also reads from, and joined is one of its
        // sources, hence the second buffer.
        char longer[LSTR * 2];
        snprintf(longer, sizeof longer, "/%s%s", text, joined);
        tstrlcpy(joined, longer, LSTR);
    }
    tstrlcpy(path, joined[0] ? joined : "/", LSTR);
}

// Rows carry an entry's uID, not a pointer, so a row is resolved by searching the current listing.
// Callers must handle null, the result for an id that is not in it.
LCloudFile* LCloudExplorer::FindEntry(uint32_t id) const
{
    for (LCloudFile* f = listing.pHead; f; f = LList<LCloudFile>::NextOf(f))
        if (f->uID == id)
            return f;
    return nullptr;
}

// Runs for the user's selections and for those made by CmStartPathApply. UpdateList must come
// first, because FillListView shows whatever listing then holds.
void LCloudExplorer::CmFolderListSelChange()
{
    LTreeItem item = TVGetSel(kCloudExplorerFolderTree);
    char path[LSTR];
    FolderPathOf(item, path);
    UpdateList(path);
    FillListView();
}

// Replaces listing with the contents of path and records path as the current folder, from which
// CmOk builds the upload target. During the walk it reports into the walk's progress dialog;
// otherwise it opens one of its own.
void LCloudExplorer::UpdateList(const char* path)
{
    listing.Clear();
    const char* name = LastComponent(path);
    if (!name[0])
        name = path;
    // The service's result is not examined: whatever entries arrived are shown.
    if (bWalking && pWalk) {
        pWalk->SetStatus(name, 0);
        // Each listing of the walk gets an equal share of the progress. For "/a/b" dWalkLevels is
        // 3, so the root starts at 0 and a at 1/3, each 1/3 long. The fallback to 1 avoids a
        // division by zero.
        const double levels = dWalkLevels > 0 ? dWalkLevels : 1;
        LProcessInterfaceSubProcess step(*pWalk, dWalkDone / levels, 1 / levels);
        cloud.GetFileList(step, path, listing);
        dWalkDone += 1;
    } else {
        LProcessDialogRunInterface progress(hwndDlg, kListingCaption);
        progress.SetStatus(name, 0);
        cloud.GetFileList(progress, path, listing);
    }
    tstrlcpy(szCurrentFolder, path, LSTR);
}

// Brings the children of the selected tree item in line with listing and refills the file list.
// Folder items that still match are kept, not rebuilt, so the items below them stay in the tree.
void LCloudExplorer::FillListView()
{
    LVClear(kCloudExplorerFileList);
    if (TVGetCount(kCloudExplorerFolderTree) == 0)
        TVAddItemFirst(kCloudExplorerFolderTree, "/", 0, 0, nullptr);
    LTreeItem item = TVGetSel(kCloudExplorerFolderTree);
    if (!item)
        item = TVGetRoot(kCloudExplorerFolderTree);
    // Folders the listing no longer holds leave the tree.
    for (LTreeItem child = TVGetFirstChild(kCloudExplorerFolderTree, item); child;) {
        // The sibling is fetched first because child may be deleted below and could no longer lead
        // to it.
        LTreeItem next = TVGetNextChild(kCloudExplorerFolderTree, child);
        char text[LSTR];
        TVGetText(kCloudExplorerFolderTree, child, text);
        bool listed = false;
        for (LCloudFile* f = listing.pHead; f && !listed; f = LList<LCloudFile>::NextOf(f))
            listed = f->bFolder && strcmp(f->szName, text) == 0;
        if (!listed)
            TVDeleteItem(kCloudExplorerFolderTree, child);
        child = next;
    }
    for (LCloudFile* f = listing.pHead; f; f = LList<LCloudFile>::NextOf(f)) {
        if (f->bFolder) {
            LTreeItem existing = nullptr;
            for (LTreeItem child = TVGetFirstChild(kCloudExplorerFolderTree, item); child && !existing;
                 child = TVGetNextChild(kCloudExplorerFolderTree, child)) {
                char text[LSTR];
                TVGetText(kCloudExplorerFolderTree, child, text);
                if (strcmp(text, f->szName) == 0)
                    existing = child;
            }
            if (existing)
                TVSetUserData(kCloudExplorerFolderTree, existing, f->uID);
            else
                TVAddItemSorted(kCloudExplorerFolderTree, f->szName, 0, f->uID, item);
        } else if (!bWalking) {
            // Folders merely passed through on the walk add no rows here; only the one where it
            // ends does.
            int row = LVAddString(kCloudExplorerFileList, f->szName, 0, f->uID);
            char size[64];
            // The division drops the remainder: 1535 bytes show as "1 kB" and anything below 1024
            // as "0 kB".
            snprintf(size, sizeof size, "%zu kB", (size_t)(f->nSize / 1024));
            LVSetColumnString(kCloudExplorerFileList, row, 1, size);
        }
    }
    LVSelectNone(kCloudExplorerFileList);
}

// Opens szStartPath by selecting one folder after another from the root down. A child can be found
// only once its parent has been listed, so the loop needs each TVSelectItem to have run
// CmFolderListSelChange before it returns. If a component is missing or the user stops, the
// deepest folder reached is shown.
void LCloudExplorer::CmStartPathApply()
{
    const LTreeItem root = TVGetRoot(kCloudExplorerFolderTree);
    if (strcmp(szStartPath, "/") == 0 || !szStartPath[0]) {
        TVSelectItem(kCloudExplorerFolderTree, root);
        return;
    }
    {
        LProcessDialogRunInterface progress(hwndDlg, kListingCaption);
        pWalk = &progress;
        bWalking = true;
        dWalkLevels = 1;
        for (const char* c = szStartPath; *c; c++)
            dWalkLevels += *c == '/';
        dWalkDone = 0;
        TVSelectItem(kCloudExplorerFolderTree, root);
        LTreeItem current = root;
        // strtok_r overwrites the separators in its input, so it works on a copy, and parts points
        // into that copy. parts cannot overflow, since each component takes at least one character
        // and the copy holds fewer than LSTR.
        char components[LSTR];
        tstrlcpy(components, szStartPath, LSTR);
        // The components, empty ones (doubled or outer slashes) left out.
        char* parts[LSTR];
        int count = 0;
        for (char* save = nullptr, *part = strtok_r(components, "/", &save); part; part = strtok_r(nullptr, "/", &save))
            parts[count++] = part;
        for (int i = 0; i < count && !progress.IsToStop(); i++) {
            LTreeItem match = nullptr;
            for (LTreeItem child = TVGetFirstChild(kCloudExplorerFolderTree, current); child && !match;
                 child = TVGetNextChild(kCloudExplorerFolderTree, child)) {
                char text[LSTR];
                TVGetText(kCloudExplorerFolderTree, child, text);
                if (strcmp(text, parts[i]) == 0)
                    match = child;
            }
            if (!match)
                break;
            // The last component is listed with bWalking off, so that FillListView adds its files.
            // UpdateList then opens a separate progress dialog for it.
            if (i == count - 1)
                bWalking = false;
            TVSelectItem(kCloudExplorerFolderTree, match);
            current = match;
        }
        if (bWalking) {
            // The walk ended early: the folder reached is listed again to show its files (the
            // tree sends no selection change for the item it has selected already).
            bWalking = false;
            if (TVGetSel(kCloudExplorerFolderTree) == current)
                CmFolderListSelChange();
            else
                TVSelectItem(kCloudExplorerFolderTree, current);
        }
        // pWalk points at a local object that ends with this block. Later selections must find the
        // walk switched off, or UpdateList would report into a dialog that is gone.
        pWalk = nullptr;
        dWalkLevels = 0;
        dWalkDone = 0;
        bWalking = false;
    }
    LDebug::Log("void LCloudExplorer::FolderLoadRecursiveInit()", false);
}

// Treats a double-click on a file like pressing OK. With no current row, or an id missing from
// listing, nothing happens.
void LCloudExplorer::CmFileListDoubleClick()
{
    const int row = LVGetCurSel(kCloudExplorerFileList);
    LCloudFile* entry = row >= 0 ? FindEntry((uint32_t)LVGetItemData(kCloudExplorerFileList, row)) : nullptr;
    if (!entry)
        return;
    if (entry->bFolder) {
        LDebug::Log("Double clicked on a folder. But, this should not have been listed in the first place.", false);
        return;
    }
    PostCommand(IDOK);
}

// ---- The upload form

void LCloudExplorerUpload::InitDialog()
{
    LCloudExplorer::InitDialog();
    if (!szCaption)
        SetCaption("Subir");
    LInputFlags input;
    AddInput(kCloudExplorerNameField, input);
    UpdateTool(tooltips, kCloudExplorerNameField, "Especifique el nombre del archivo que desea cargar.", nullptr);
    AddPullDownList(kCloudExplorerTypeList);
    for (const char* const* type = ppszFileTypes; type && *type; type++)
        PDLAddString(kCloudExplorerTypeList, *type);
    AddStatic(kCloudExplorerNameLabel, "Nombre del archivo:", LStaticFlags(2));
    AddStatic(kCloudExplorerTypeLabel, "Guardar como tipo:", LStaticFlags(2));
    SetButtonText(IDOK, "Cargar");
    char chosen[LSTR] = "";
    LUserSettingGetString(LCLOUDEXPLORER_SECTION, LCLOUDEXPLORER_FORMAT_ITEM, "", chosen);
    // The type saved by CmOk is selected again; if it is not among the types offered now, the
    // first one is.
    const int stored = chosen[0] ? PDLFindString(kCloudExplorerTypeList, chosen) : -1;
    PDLSetCurSel(kCloudExplorerTypeList, stored >= 0 ? stored : 0);
    HandlePDLSelChange(kCloudExplorerTypeList, kCmCloudExplorerTypeChange);
    SetText(kCloudExplorerNameField, szDefaultName ? szDefaultName : "");
    SetFocus(kCloudExplorerNameField);
    HandleEditTextChange(kCloudExplorerNameField, kCloudExplorerNameField);
}

void LCloudExplorerUpload::Command(int command, int detail)
{
    switch (command) {
    case kCmCloudExplorerFileClick:
        CmFileListClick();
        LMacWindow::Command(command, detail);
        return;
    case kCmCloudExplorerTypeChange:
        CmFileTypeChange();
        LMacWindow::Command(command, detail);
        return;
    default:
        LCloudExplorer::Command(command, detail);
    }
}

// Tests only that the field is not empty. A name such as "..." enables OK and is turned down later
// by CmOk.
void LCloudExplorerUpload::EnableControls()
{
    EnableControl(GetControlHandle(hwndDlg, IDOK), GetTextLength(kCloudExplorerNameField) > 0);
}

void LCloudExplorerUpload::LayoutControls(int width, int height)
{
    LCloudExplorer::LayoutControls(width, height);
    const double cw = charWidthPixels, ch = charHeightPixels;
    const int m = Round(2 * cw);
    const int line = Round(1.23 * ch);
    const int gap = Round(0.94 * ch);
    // The base layout supplies x, y and width of both lists; only their height changes, to make
    // room for two more rows. With ch = 16 and height = 400, line is 20 and gap 15, so listHeight
    // is 400 - 90 - 60 = 250 and the rows start at 265 and 300.
    const int listHeight = height - 6 * gap - 3 * line;
    int x = 0, y = 0, w = 0, h = 0;
    GetControlPixels(kCloudExplorerFolderTree, x, y, w, h);
    MoveControlPixels(kCloudExplorerFolderTree, x, y, w, listHeight);
    GetControlPixels(kCloudExplorerFileList, x, y, w, h);
    MoveControlPixels(kCloudExplorerFileList, x, y, w, listHeight);
    int labelWidth = MeasureControlWidthForTextPixels(kCloudExplorerNameLabel);
    const int typeLabelWidth = MeasureControlWidthForTextPixels(kCloudExplorerTypeLabel);
    if (typeLabelWidth > labelWidth)
        labelWidth = typeLabelWidth;
    const int fieldX = m + labelWidth + m;
    int row = listHeight + y + gap;
    const int half = Round(56 * cw) / 2;
    MoveControlPixels(kCloudExplorerNameLabel, m, row, labelWidth, line);
    MoveControlPixels(kCloudExplorerNameField, fieldX, row, half < width - m - fieldX ? half : width - m - fieldX,
                      line);
    row += line + gap;
    const int quarter = Round(56 * cw) / 4;
    MoveControlPixels(kCloudExplorerTypeLabel, m, row, labelWidth, line);
    MoveControlPixels(kCloudExplorerTypeList, fieldX, row,
                      quarter < width - m - fieldX ? quarter : width - m - fieldX, line);
}

// Reduces a name to a single path component by dropping control characters, colons, both slashes
// and leading dots: "../a:b.txt" becomes "ab.txt". Returns false if nothing is left, as for a null
// name. out must hold LSTR bytes; longer names are cut.
bool LCloudExplorerUpload::CleanFileName(char* out, const char* name)
{
    size_t kept = 0;
    // Read as unsigned because the UTF-8 bytes of accented letters are 128 or more; as negative
    // signed values they would be dropped by the test against 32.
    for (const unsigned char* c = (const unsigned char*)(name ? name : ""); *c && kept < LSTR - 1; c++) {
        if (*c < 32 || *c == ':' || *c == '\\' || *c == '/')
            continue;
        if (*c == '.' && kept == 0)
            continue;
        out[kept++] = (char)*c;
    }
    out[kept] = 0;
    return kept > 0;
}

// Compares everything from the last dot on, ignoring case, so the types must include their dot:
// "x.TXT" matches ".txt", and "a.tar.gz" is judged by ".gz" alone. Dots in folder names do not
// count. A null type array gives false.
bool LCloudExplorerUpload::HasOneOfTypes(const char* name, const char* const* types)
{
    const char* base = name;
    for (const char* c = name; *c; c++)
        if (*c == '/' || *c == '\\')
            base = c + 1;
    const char* dot = strrchr(base, '.');
    if (!dot || !dot[0])
        return false;
    for (const char* const* type = types; type && *type; type++)
        if ((*type)[0] && strcasecmp(dot, *type) == 0)
            return true;
    return false;
}

// Cleans the name in the field itself, so after true the callers read the cleaned text back with
// GetText. The field is written only if cleaning changed something.
bool LCloudExplorerUpload::ParseFileName()
{
    char name[LSTR];
    GetText(kCloudExplorerNameField, name);
    char cleaned[LSTR];
    if (!CleanFileName(cleaned, name)) {
        SetText(kCloudExplorerNameField, "");
        return false;
    }
    if (strcmp(cleaned, name) != 0)
        SetText(kCloudExplorerNameField, cleaned);
    return true;
}

void LCloudExplorerUpload::CmFileListClick()
{
    const int row = LVGetCurSel(kCloudExplorerFileList);
    LCloudFile* entry = row >= 0 ? FindEntry((uint32_t)LVGetItemData(kCloudExplorerFileList, row)) : nullptr;
    if (!entry || entry->bFolder)
        return;
    char name[LSTR];
    tstrlcpy(name, LastComponent(entry->szPath), LSTR);
    char* dot = strrchr(name, '.');
    // A dot in first place is kept, so ".profile" stays whole, while "photo.final.png" becomes
    // "photo.final".
    if (dot && dot != name)
        *dot = 0;
    SetText(kCloudExplorerNameField, name);
    LDebug::Log("LCloudExplorerUpload::CmFileListClick clicked on file ", name, false);
}

void LCloudExplorerUpload::CmFileListDoubleClick()
{
    // The name has to be in the field before IDOK is posted, because CmOk takes it from there.
    CmFileListClick();
    LCloudExplorer::CmFileListDoubleClick();
}

// Swaps a known extension for the chosen type and otherwise appends it. With ".pdf" and ".png" on
// offer and ".png" chosen, "report.pdf" becomes "report.png", but "report.v2" becomes
// "report.v2.png".
void LCloudExplorerUpload::CmFileTypeChange()
{
    if (!ParseFileName())
        return;
    char name[LSTR];
    GetText(kCloudExplorerNameField, name);
    // strrchr cannot return null here: HasOneOfTypes is true only for a name with a dot, and the
    // cleaned name has no slashes, so both find the same one.
    if (HasOneOfTypes(name, ppszFileTypes))
        *strrchr(name, '.') = 0;
    char type[LSTR] = "";
    PDLGetText(kCloudExplorerTypeList, type);
    char longer[LSTR * 2];
    snprintf(longer, sizeof longer, "%s%s", name, type);
    tstrlcpy(name, longer, LSTR);
    SetText(kCloudExplorerNameField, name);
}

// Returns false, with the focus back in the name field, if no usable name is left. A known
// extension typed by the user wins over the chosen type, which is appended only when there is
// none. The path is written only if the caller supplied szRemotePathOut.
bool LCloudExplorerUpload::CmOk()
{
    if (!ParseFileName()) {
        PopupBoxError("Por favor introduzca un nombre válido para el archivo que está guardando.",
                      "El nombre del archivo no es válido.");
        SetFocus(kCloudExplorerNameField);
        return false;
    }
    char name[LSTR];
    GetText(kCloudExplorerNameField, name);
    char type[LSTR] = "";
    PDLGetText(kCloudExplorerTypeList, type);
    if (!HasOneOfTypes(name, ppszFileTypes)) {
        char longer[LSTR * 2];
        snprintf(longer, sizeof longer, "%s%s", name, type);
        tstrlcpy(name, longer, LSTR);
    }
    if (szRemotePathOut) {
        LFile::_MakeFilePath(szRemotePathOut, szCurrentFolder, name, "");
        for (char* c = szRemotePathOut; *c; c++)
            if (*c == '\\')
                *c = '/';
    }
    LUserSettingSetString(LCLOUDEXPLORER_SECTION, LCLOUDEXPLORER_FORMAT_ITEM, type);
    return true;
}
