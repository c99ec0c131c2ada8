#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/mac/lcocoawindow.h"
#include "platform/appkit/openpanel.h"

bool LFile::BrowseFolder(appkit::View* parent, char* folder, const char* title, const char* okText)
{
    LTRACEPF("%s", title ? title : "");
    if (!folder)
        return false;
    appkit::OpenPanel panel;
    panel.attachedTo = parent ? LMacWindow::GetCocoaWindow(parent) : nullptr;
    panel.title = title ? title : "";
    panel.prompt = okText ? okText : "";
    panel.directory = folder;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.canCreateDirectories = true;
    if (appkit::RunModal(panel) != appkit::kModalResponseOK || panel.path.empty())
        return false;
    // A folder cut to the buffer would be another folder.
    if (panel.path.size() >= LSTR) {
        LDEBUGPF("The chosen folder is longer than %d characters: %s", LSTR - 1, panel.path.c_str());
        return false;
    }
    memcpy(folder, panel.path.c_str(), panel.path.size() + 1);
    return true;
}
