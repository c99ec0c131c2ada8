#pragma once
// Open panels answered by script while the object lives, in place of the user: every panel shown
// is written down as it was shown and takes the next answer queued (a path chosen, or Cancel). A
// panel with no answer queued, or answers left over at the end, fail the test.

#include <deque>
#include <string>
#include <vector>

#include "platform/appkit/openpanel.h"

class OpenPanelLog {
public:
    OpenPanelLog();
    ~OpenPanelLog();
    OpenPanelLog(const OpenPanelLog&) = delete;
    OpenPanelLog& operator=(const OpenPanelLog&) = delete;

    // The next panel chooses this path, or is cancelled.
    void Choose(const std::string& path);
    void Cancel();

    // The panels as they were shown.
    std::vector<appkit::OpenPanel> shown;

private:
    // chosen false: Cancel.
    struct Reply {
        bool chosen;
        std::string path;
    };
    std::deque<Reply> replies;
};
