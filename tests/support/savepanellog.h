#pragma once
// Save panels answered by script while the object lives, in place of the user: every panel is
// written down as it was shown and runs the next answer queued (which may act on the panel first,
// as the user picking a file type in its pop-up). A panel with no answer queued, or answers left
// over at the end, fail the test.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/savepanel.h"

class SavePanelLog {
public:
    SavePanelLog();
    ~SavePanelLog();
    SavePanelLog(const SavePanelLog&) = delete;
    SavePanelLog& operator=(const SavePanelLog&) = delete;

    // The next panel chooses this path, or is cancelled; an action runs first while it is up.
    void Choose(const std::string& path, std::function<void(appkit::SavePanel&)> action = nullptr);
    void Cancel();

    // The panels as they were shown, before any answer.
    std::vector<appkit::SavePanel> shown;

private:
    struct Reply {
        bool chosen;
        std::string path;
        std::function<void(appkit::SavePanel&)> action;
    };
    std::deque<Reply> replies;
};
