#pragma once
// The parts of the save panel (LFile::BrowseSaveFilePathOverwrite): the parser of a compact
// file-types description, the pop-up of file-type groups beside the name, and the panel's
// delegate that ends a run left open after a valid choice. Main thread only.

#include <memory>
#include <string>
#include <vector>

namespace appkit {
struct SavePanel;
} // namespace appkit

// Parses the description (pairs of NUL-terminated strings: a group's name, its patterns
// "*.ext;*.ext2" or "*.*"; an empty string ends it) into the group names, every extension but
// "*.*" in order (without the period), the position of each group's first extension (-1 when its
// first pattern is "*.*"; groupIndices may be null), the 1-based first group that holds the
// default extension (compared without regard to case, its period skipped; 0 when none does) and
// the widest group name in points in the system font. A group without patterns ends the parsing
// (with an error line); the groups before it stay.
void LParseFileTypes(std::vector<std::string>& extensions, std::vector<int>* groupIndices,
                     std::vector<std::string>& groupNames, const char* defaultExt, int& defaultGroup,
                     float& maxGroupNameWidth, const char* fileTypes);

// The pop-up of file-type groups installed on a panel: choosing a group makes the panel allow
// that group's extensions (any type for a group of "*.*").
class LSavePanelFileTypesControl {
public:
    // Null (after an error line) when an array is missing or empty.
    static std::unique_ptr<LSavePanelFileTypesControl> initWithSavePanel(
        appkit::SavePanel* panel, const std::vector<std::string>* fileGroups, const std::vector<std::string>* fileTypes,
        const std::vector<int>* fileTypeIndices, int defaultGroupIndex, float maxGroupNameWidth, bool isSavePanel);
    // Not a way to make one: null after an error line.
    static std::unique_ptr<LSavePanelFileTypesControl> init();

    // The selected group, 1-based.
    int getSelectedGroup() const { return iSelectedGroup; }
    // The pop-up's action: the entry at the index (0-based) was chosen.
    void handleSelection(int index);

    LSavePanelFileTypesControl(const LSavePanelFileTypesControl&) = delete;
    LSavePanelFileTypesControl& operator=(const LSavePanelFileTypesControl&) = delete;

    appkit::SavePanel* pPanel = nullptr;
    std::vector<std::string> groupNames;
    std::vector<std::string> fileTypes;
    std::vector<int> fileTypeIndices;
    int iDefaultGroup = 1;
    int iSelectedGroup = 1;
    float fMaxGroupNameWidth = 0;
    bool bIsSavePanel = true;
    // The label and the pop-up's size in points.
    std::string label;
    double popUpWidth = 0;
    double accessoryWidth = 0;

private:
    LSavePanelFileTypesControl() = default;
};

// The panel's delegate on newer systems: it lets every path through and, 100 ms later, stops the
// panel's run when the panel is still the modal window (a save panel can stay open after a valid
// choice there).
class LSavePanelDelegate {
public:
    bool panelValidateURL(const std::string& path);
    // The run the delegate belongs to (appkit::RunningSavePanel's number).
    long run = 0;
};
