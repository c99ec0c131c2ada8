#pragma once
// The save panel (NSSavePanel): an application-modal chooser of a new file's path over Qt's file
// dialog in save mode, with an optional pop-up of file-type groups beside the name (the panel's
// accessory). Main thread only. Tests never show one: a scripted answer stands in for the user.

#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/openpanel.h"

namespace appkit {

class Window;

struct SavePanel {
    // The window the panel is shown over (its transient parent); null: a panel of its own.
    Window* attachedTo = nullptr;
    std::string title;
    // The folder shown first; empty: the platform's choice.
    std::string directory;
    // The name shown in the name field at first.
    std::string nameFieldStringValue;
    // The types (extensions without the period) the panel lists; empty: any type.
    std::vector<std::string> allowedFileTypes;
    bool allowsOtherFileTypes = true;
    bool extensionHidden = false;

    // The accessory's pop-up: its label, the group names and the entry selected (0-based); no
    // names: no pop-up. Choosing an entry calls groupSelected with its index.
    std::string groupLabel;
    std::vector<std::string> groupNames;
    int selectedGroup = 0;
    std::function<void(int index)> groupSelected;
    // The width of the pop-up in points (the widest name and its margin).
    double popUpWidth = 0;

    // Asked when the user confirms a path; false keeps the panel open. None: every path goes.
    std::function<bool(const std::string& path)> validate;

    // Out: the chosen path, absolute.
    std::string path;
    // Out: the code of a stop asked of the run from outside (StopRunningSavePanel), 0 when none;
    // a scripted run reads it to end as the real panel would.
    long stopCode = 0;
};

// Shows the panel application-modal; kModalResponseOK with path set when the user chose a path,
// else kModalResponseCancel (also when there is no window system to show it on).
long RunModal(SavePanel& panel);

// The number of the save panel running now, scripted or shown (each run takes the next one); 0
// when none runs.
long RunningSavePanel();
// Ends the run of the save panel running now with the code (a shown panel's path being the name
// it shows); a scripted run finds the code in stopCode.
void StopRunningSavePanel(long code);

// Tests: the script answers in place of the user (and sets path). An empty function restores the
// real panel.
using SavePanelScript = std::function<long(SavePanel& panel)>;
void SetSavePanelScript(SavePanelScript script);

} // namespace appkit
