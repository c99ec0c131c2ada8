// The program's two modal file dialogs: the folder chooser and the save panel with its pop-up of
// file-type groups. Both run over the calling window with the main menus disabled meanwhile.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lalert.h"
#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lsavepanel.h"
#include "kitbase/mac/lstandardfolders.h"
#include "kitbase/mac/lsystemversion.h"
#include "platform/appkit/font.h"
#include "platform/appkit/openpanel.h"
#include "platform/appkit/savepanel.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/corefoundation/runloop.h"

namespace {

constexpr const char kNoExtensionText[] =
    "Se proporcionó un archivo sin extensión. ¿Desea repetir la selección de manera que pueda añadir uno?";
constexpr const char kNoExtensionTitle[] = "La selección no tiene extensión de archivo";
// The chosen extension fills the first place and the default one the second; the snprintf call in
// the save dialog depends on this order.
constexpr const char kOtherExtensionText[] = "Se proporcionó un archivo con la extensión \"%s\" mientras que la "
                                             "predeterminada es \"%s\". ¿Desea repetir la selección?";
constexpr const char kOtherExtensionTitle[] = "La selección tiene una extensión de archivo diferente";
constexpr const char kRepeatButton[] = "Repetir selección";
constexpr const char kCancelButton[] = "Cancelar";

// The answers of the extension questions.
enum { kAnswerRepeat = 1, kAnswerCancel = 2, kAnswerAccept = 3 };

// The folder exists and can be reached.
bool FolderUsable(const char* folder)
{
    // The folder must not be null, which both dialogs check beforehand. An empty string fails
    // before the disk is touched.
    return folder[0] && access(folder, F_OK) == 0 && LFile::TestFolderExists(folder);
}

// Copies a path into a buffer of LSTR; false (with a trace) when it does not fit: cut, it would
// name another file.
bool CopyPath(char* out, const std::string& path)
{
    // LSTR counts the terminator, so LSTR - 1 characters is the longest path that fits. On failure
    // the caller's buffer is left as it was.
    if (path.size() >= LSTR) {
        LDEBUGPF("The chosen path is longer than %d characters: %s", LSTR - 1, path.c_str());
        return false;
    }
    memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// What both dialogs do around their run: a program window under the view is made usable and
// becomes the panel's parent; the main menus are disabled while the panel is up.
long RunPanelFrame(appkit::View* parent, const std::function<long(appkit::Window* attachedTo)>& run)
{
    // Stays null without a view, without a window for it, or when the window's content view
    // belongs to no LWindow; the panel then runs without a parent.
    appkit::Window* attachedTo = nullptr;
    if (parent) {
        appkit::Window* window = LMacWindow::GetCocoaWindow(parent);
        LWindow* owner = window ? LCocoaWindow::GetThisProperty(window->ContentView()) : nullptr;
        if (window && owner) {
            // A window that is disabled, hidden or not the key window is shown first, before the
            // panel is attached to it.
            if (!window->IsEnabled() || !window->IsKeyWindow() || !window->IsVisible()) {
                LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s", "Showing parent window");
                owner->ShowWindow(true);
            }
            attachedTo = window;
        }
    }
    // Each disable needs its enable: a return added between these calls would leave the menus off.
    LMainMenu::DisableMenus();
    long response = run(attachedTo);
    LMainMenu::EnableMenus();
    return response;
}

// The delayed stop of the delegate; made on first use, on the main thread.
cf::Timer* gDelegateTimer = nullptr;
// The panel run the timer was last started for, 0 for none. Comparing it with the running panel
// keeps a late timer from stopping a different one.
long gDelegateRun = 0;

} // namespace

// ---- File types

void LParseFileTypes(std::vector<std::string>& extensions, std::vector<int>* groupIndices,
                     std::vector<std::string>& groupNames, const char* defaultExt, int& defaultGroup,
                     float& maxGroupNameWidth, const char* fileTypes)
{
    // fileTypes holds pairs of zero-terminated strings, a name and its patterns, closed by an
    // empty string. The pairs "Images", "*.png;*.jpg" and "All", "*.*" give the names Images and
    // All, the extensions png and jpg, and the group indices 0 and -1.
    LTRACEPF("%s", defaultExt ? defaultExt : "");
    // Returns before touching an output, so the caller's starting values stand.
    if (!fileTypes || !fileTypes[0])
        return;
    maxGroupNameWidth = 0;
    const char* wanted = defaultExt ? defaultExt : "";
    // Patterns are compared without their period, so ".txt" and "txt" find the same group.
    if (wanted[0] == '.')
        wanted++;
    // Groups count from 1, which leaves 0 in defaultGroup to mean that no match has been found
    // yet.
    int group = 1;
    const char* pair = fileTypes;
    while (pair[0]) {
        const char* name = pair;
        // The patterns begin right behind the terminator of the name.
        const char* patterns = name + strlen(name) + 1;
        // Parsing stops before the name is stored, so names and indices keep the same length and
        // the earlier groups remain.
        if (!patterns[0]) {
            LDEBUGPF("%s", "Invalid file type associated with a file type group");
            return;
        }
        groupNames.push_back(name);
        float width = (float)appkit::SizeWithSystemFont(name, appkit::SystemFontSize()).width;
        if (width > maxGroupNameWidth)
            maxGroupNameWidth = width;
        bool first = true;
        // Each round skips "*." and takes the text up to the next semicolon or the end: in
        // "*.png;*.jpg" first png, then jpg.
        for (const char* start = strstr(patterns, "*."); start; start = strstr(start, "*.")) {
            start += 2;
            const char* end = strchr(start, ';');
            if (!end)
                end = start + strlen(start);
            LASSERTTEXT(end > start, "szEachPatternEnd > szEachPatternStart");
            std::string extension(start, (size_t)(end - start));
            if (extension == "*") {
                // -1 marks a group that opens with "*" and so allows every type. Nothing is added
                // to the extensions for it.
                if (first && groupIndices)
                    groupIndices->push_back(-1);
            } else if (!extension.empty()) {
                // Only the first group with a match is taken, since defaultGroup is no longer 0
                // afterwards. Case is ignored.
                if (defaultGroup == 0 && wanted[0] && strcasecmp(wanted, extension.c_str()) == 0)
                    defaultGroup = group;
                // Recorded before the extension is added, so it is the position of the group's
                // first one.
                if (first && groupIndices)
                    groupIndices->push_back((int)extensions.size());
                extensions.push_back(extension);
            } else {
                // start already lies behind the "*.", so the search moves on, and first stays true
                // for the next pattern of the group.
                continue;
            }
            first = false;
            start = end;
        }
        // Patterns without a single "*.": the group keeps its place without types of its own.
        if (first && groupIndices)
            groupIndices->push_back((int)extensions.size());
        group++;
        // Steps over the terminator to the next name; an empty string there ends the loop.
        pair = patterns + strlen(patterns) + 1;
    }
}

std::unique_ptr<LSavePanelFileTypesControl> LSavePanelFileTypesControl::init()
{
    LDebug::Log("LSavePanelFileTypesControl::init Use initWithSavePanel!", true);
    return nullptr;
}

// Takes its own copies of the three lists, so the caller's may go afterwards. The panel is held by
// plain pointer and written to on every selection, so it must live as long as selections can
// arrive.
std::unique_ptr<LSavePanelFileTypesControl> LSavePanelFileTypesControl::initWithSavePanel(
    appkit::SavePanel* panel, const std::vector<std::string>* fileGroups, const std::vector<std::string>* fileTypes,
    const std::vector<int>* fileTypeIndices, int defaultGroupIndex, float maxGroupNameWidth, bool isSavePanel)
{
    if (!fileGroups || fileGroups->empty()) {
        LDebug::Log("LSavePanelFileTypesControl::initWithSavePanel Invalid array of file groups", true);
        return nullptr;
    }
    if (!fileTypes || fileTypes->empty()) {
        LDebug::Log("LSavePanelFileTypesControl::initWithSavePanel Invalid array of file types", true);
        return nullptr;
    }
    if (!fileTypeIndices || fileTypeIndices->empty()) {
        LDebug::Log("LSavePanelFileTypesControl::initWithSavePanel Invalid array of indices", true);
        return nullptr;
    }
    std::unique_ptr<LSavePanelFileTypesControl> control(new LSavePanelFileTypesControl());
    control->pPanel = panel;
    control->groupNames = *fileGroups;
    control->fileTypes = *fileTypes;
    control->fileTypeIndices = *fileTypeIndices;
    // Groups count from 1 here, while the panel and handleSelection count from 0. A default of 0,
    // when no group matched, becomes group 1, which is index 0 in the panel.
    control->iDefaultGroup = defaultGroupIndex < 1 ? 1 : defaultGroupIndex;
    control->iSelectedGroup = control->iDefaultGroup;
    control->fMaxGroupNameWidth = maxGroupNameWidth;
    control->bIsSavePanel = isSavePanel;
    control->label = isSavePanel ? "Formato:" : "Habilitar:";
    control->popUpWidth = maxGroupNameWidth + 60;
    control->accessoryWidth = maxGroupNameWidth + 120;
    if (panel) {
        panel->allowedFileTypes = control->fileTypes;
        panel->groupLabel = control->label;
        panel->groupNames = control->groupNames;
        panel->popUpWidth = control->popUpWidth;
        panel->selectedGroup = control->iSelectedGroup - 1;
        LSavePanelFileTypesControl* self = control.get();
        // The panel gets a plain pointer to the control, so this callback must be cleared before
        // the control is freed, as BrowseSaveFilePathOverwrite does.
        panel->groupSelected = [self](int index) { self->handleSelection(index); };
    }
    // The panel starts with the default group's types.
    control->handleSelection(control->iSelectedGroup - 1);
    return control;
}

// Narrows the panel's allowed types to those of one group, index counting from 0. A group runs
// from its own start to that of the next: with png, jpg, txt and the starts 0 and 2, index 0
// allows png and jpg, index 1 only txt.
void LSavePanelFileTypesControl::handleSelection(int index)
{
    // An index outside either list is ignored and the previous selection stays.
    if (index < 0 || index >= (int)groupNames.size() || index >= (int)fileTypeIndices.size())
        return;
    iSelectedGroup = index + 1;
    if (pPanel)
        pPanel->selectedGroup = index;
    int start = fileTypeIndices[(size_t)index];
    // A negative start marks the group for every type. The list is emptied, the same state the
    // save dialog sets when it has no types at all.
    if (start < 0) {
        if (pPanel)
            pPanel->allowedFileTypes.clear();
        return;
    }
    int end = (int)fileTypes.size();
    if (index + 1 < (int)fileTypeIndices.size() && fileTypeIndices[(size_t)index + 1] != -1)
        end = fileTypeIndices[(size_t)index + 1];
    LASSERTTEXT(end >= start, "iTypeIndexEnd >= iTypeIndexStart");
    if (end < start || start > (int)fileTypes.size())
        return;
    if (pPanel)
        pPanel->allowedFileTypes.assign(fileTypes.begin() + start, fileTypes.begin() + end);
}

// Accepts every path. Its real work is to start a timer that ends the modal run with OK if the
// same panel is still running when it fires.
bool LSavePanelDelegate::panelValidateURL(const std::string& path)
{
    (void)path;
    // Made once and then shared by all later panels. The callback captures nothing and reads
    // gDelegateRun, because the delegate is a local of the save call and may be gone when the
    // timer fires.
    if (!gDelegateTimer)
        gDelegateTimer = new cf::Timer([] {
            if (gDelegateRun != 0 && appkit::RunningSavePanel() == gDelegateRun) {
                LDebug::Log("Manually stopping modal session", false);
                appkit::StopRunningSavePanel(appkit::kModalResponseOK);
            }
        });
    // Set before the start, so the callback compares against this run and not an earlier one.
    gDelegateRun = run;
    gDelegateTimer->Start(100);
    return true;
}

// ---- The folder chooser

bool LFile::BrowseFolder(appkit::View* parent, char* folder, const char* title, const char* okText)
{
    // This shorter form lets the user create folders.
    LBrowseFolderFlags flags;
    flags.bAllowCreateFolder = true;
    return BrowseFolder(parent, folder, title, flags, okText);
}

// folder is both input and output: it names the starting folder and receives the chosen one. It
// must hold LSTR characters.
bool LFile::BrowseFolder(appkit::View* parent, char* folder, const char* title, const LBrowseFolderFlags& flags,
                         const char* okText)
{
    LTRACEPF("%s", title ? title : "");
    if (!folder)
        return false;
    if (okText)
        LASSERTTEXT(okText[0] != 0, "szOKButtonText[0] != 0");
    appkit::OpenPanel panel;
    panel.title = title ? title : "";
    // An empty button text trips the assertion above, but still falls back to the standard wording
    // here.
    panel.prompt = okText && okText[0] ? okText : "Seleccione";
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.canCreateDirectories = flags.bAllowCreateFolder;
    // The Desktop path goes into the caller's own buffer, which can therefore have changed even
    // when the user cancels.
    if (!FolderUsable(folder))
        GetUserSpecialFolder(folder, LSTANDARDFOLDER_DESKTOP, "Desktop");
    panel.directory = folder;
    // The parent is set inside the callback because RunPanelFrame settles it only after preparing
    // the window.
    long response = RunPanelFrame(parent, [&panel](appkit::Window* attachedTo) {
        panel.attachedTo = attachedTo;
        return appkit::RunModal(panel);
    });
    // An OK without a path counts as a cancel.
    if (response != appkit::kModalResponseOK || panel.path.empty())
        return false;
    return CopyPath(folder, panel.path);
}

// ---- The save panel

bool LFile::BrowseSaveFilePathOverwrite(appkit::View* parent, char* filePath, const char* title, char* folder,
                                        const char* fileTypes, const char* defaultExt)
{
    // For callers that don't need the chosen group; the value is dropped.
    int selectedGroup = 0;
    return BrowseSaveFilePathOverwrite(parent, filePath, title, folder, fileTypes, defaultExt, selectedGroup);
}

// filePath and folder supply the suggestion and are overwritten only on success. selectedGroup is
// output alone and is set after each run, even a cancelled one.
bool LFile::BrowseSaveFilePathOverwrite(appkit::View* parent, char* filePath, const char* title, char* folder,
                                        const char* fileTypes, const char* defaultExt, int& selectedGroup)
{
    LTRACEPF("%s", title ? title : "");
    const char* ext = defaultExt ? defaultExt : "";
    appkit::SavePanel panel;
    panel.title = title ? title : "";
    // An unusable folder is only logged; the panel then opens without a directory set here.
    if (folder && !FolderUsable(folder))
        LDebug::LogPrettyFunctionF("LFile::BrowseSaveFilePathOverwrite", true,
                                   "LFile::BrowseSaveFilePathOverwrite Default folder \"%s\" doesn't exist", folder);
    else if (folder)
        panel.directory = folder;

    std::vector<std::string> extensions;
    std::vector<int> groupIndices;
    std::vector<std::string> groupNames;
    int defaultGroup = 0;
    float widest = 0;
    LParseFileTypes(extensions, &groupIndices, groupNames, ext, defaultGroup, widest, fileTypes);
    panel.allowsOtherFileTypes = false;
    panel.extensionHidden = false;
    std::unique_ptr<LSavePanelFileTypesControl> control;
    // Both lists are needed, as initWithSavePanel refuses empty ones. A lone group "All" with
    // "*.*" has a name but no extension, so it gets no pop-up and no restriction.
    if (!groupNames.empty() && !extensions.empty())
        control = LSavePanelFileTypesControl::initWithSavePanel(&panel, &groupNames, &extensions, &groupIndices,
                                                                defaultGroup, widest, true);
    else
        panel.allowedFileTypes.clear();

    // Without a filePath the name stays empty and "Sin título" is suggested.
    char name[LSTR] = "";
    if (filePath)
        _GetFileNameFromPath(name, filePath);
    std::string suggested = name[0] ? name : "Sin título";
    // A period is added only if the default has none: an unnamed file becomes "Sin título.txt" for
    // both "txt" and ".txt".
    if (ext[0] == '.')
        suggested += ext;
    else if (ext[0])
        suggested = suggested + "." + ext;
    panel.nameFieldStringValue = suggested;

    LSavePanelDelegate delegate;
    bool withDelegate = LIsSystemVersionAbove10(14);
    if (withDelegate) {
        LASSERTTEXT(!panel.validate, "pSavePanel.delegate == nil");
        panel.validate = [&delegate](const std::string& path) {
            // The run is read at validation time, because only then is this panel the running one.
            delegate.run = appkit::RunningSavePanel();
            return delegate.panelValidateURL(path);
        };
    }
    long response = RunPanelFrame(parent, [&panel](appkit::Window* attachedTo) {
        panel.attachedTo = attachedTo;
        return appkit::RunModal(panel);
    });
    // The validator refers to the local delegate, so it is removed as soon as the run is over.
    if (withDelegate)
        panel.validate = nullptr;
    LTRACEPF("%s %d", "runModal result:", (int)response);
    // The order matters: the group is read while the control exists, then the panel's callback is
    // cleared, and only then is the control freed. Without a control the group is 0.
    selectedGroup = control ? control->getSelectedGroup() : 0;
    panel.groupSelected = nullptr;
    control.reset();

    if (response != appkit::kModalResponseOK || panel.path.empty())
        return false;
    const std::string path = panel.path;
    // The extension is questioned only if the caller gave a default one.
    if (ext[0]) {
        char chosenExt[LSTR];
        _GetFileExtensionFromPath(chosenExt, path.c_str());
        // Starts as accepted, so a matching extension passes without a question.
        int answer = kAnswerAccept;
        if (!chosenExt[0]) {
            answer = LAlertWithButtonText::DisplayYesNoCancel(parent, kNoExtensionText, kNoExtensionTitle, kRepeatButton,
                                                              "Continuar sin una extensión", kCancelButton);
        } else {
            // Both with their period, or both without, as the default is written.
            const char* shownExt = ext[0] == '.' ? chosenExt : chosenExt + 1;
            // With two or more known types a different extension is no surprise and isn't
            // questioned. Case is ignored, so ".TXT" matches ".txt".
            if (extensions.size() < 2 && strcasecmp(shownExt, ext) != 0) {
                // Room for the format and two full extensions, so snprintf cuts nothing. The
                // result is then limited to LSTR - 1 characters, and a negative return gives an
                // empty text.
                std::string text(sizeof(kOtherExtensionText) + 2 * LSTR, '\0');
                int n = snprintf(text.data(), text.size(), kOtherExtensionText, chosenExt, ext);
                text.resize(n < 0 ? 0 : std::min((size_t)n, (size_t)LSTR - 1));
                std::string use = std::string("Usar ") + chosenExt;
                answer = LAlertWithButtonText::DisplayYesNoCancel(parent, text.c_str(), kOtherExtensionTitle,
                                                                  kRepeatButton, use.c_str(), kCancelButton);
            }
        }
        // Starts over with the same arguments. filePath and folder have not been written yet, so
        // the new panel offers the original suggestion, and the inner call sets selectedGroup
        // again.
        if (answer == kAnswerRepeat)
            return BrowseSaveFilePathOverwrite(parent, filePath, title, folder, fileTypes, defaultExt, selectedGroup);
        // Any other answer than accept is a cancel and leaves both paths untouched.
        if (answer != kAnswerAccept)
            return false;
    }
    // Without a buffer, or with a path too long for it, the result is false even after an OK, and
    // folder is not updated.
    if (!filePath || !CopyPath(filePath, path))
        return false;
    // filePath already holds the chosen path here, so folder receives the one the user ended in.
    if (folder)
        _GetFolderFromPath(folder, filePath);
    return true;
}
