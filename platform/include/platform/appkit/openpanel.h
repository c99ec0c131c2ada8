#pragma once
// The open panel (NSOpenPanel): an application-modal chooser of an existing file or folder over
// Qt's file dialog. Main thread only. Tests never show one: a scripted answer stands in for the
// user.

#include <functional>
#include <string>

namespace appkit {

class Window;

enum ModalResponse {
    kModalResponseCancel = 0,
    kModalResponseOK = 1,
};

struct OpenPanel {
    // The window the panel is shown over (its transient parent); null: a panel of its own.
    Window* attachedTo = nullptr;
    // The panel's title.
    std::string title;
    // The text of the button that chooses; empty: the platform's own.
    std::string prompt;
    // The folder shown first; empty: the platform's choice.
    std::string directory;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    // The panel offers a button that makes a new folder.
    bool canCreateDirectories = false;
    // Out: the chosen file or folder, an absolute path.
    std::string path;
};

// Shows the panel application-modal and returns kModalResponseOK with path set when the user chose
// something, else kModalResponseCancel (also when there is no window system to show it on).
long RunModal(OpenPanel& panel);

// Tests: the script answers in place of the user (and sets path). An empty function restores the
// real panel.
using OpenPanelScript = std::function<long(OpenPanel& panel)>;
void SetOpenPanelScript(OpenPanelScript script);

} // namespace appkit
