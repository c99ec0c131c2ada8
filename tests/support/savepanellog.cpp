/*
 * Installs a handler that answers each save panel from the front of the reply queue, and takes it
 * away in the destructor, since it captures this object and must not outlive it.
 */
#include "support/savepanellog.h"

#include <gtest/gtest.h>

SavePanelLog::SavePanelLog()
{
    appkit::SetSavePanelScript([this](appkit::SavePanel& panel) -> long {
        // Copied before the action or the chosen path can change the panel.
        shown.push_back(panel);
        if (replies.empty()) {
            ADD_FAILURE() << "a save panel with no answer queued: " << panel.title;
            return appkit::kModalResponseCancel;
        }
        // Taken off the queue before the action runs, so a panel opened by the action gets the
        // next answer, not this one again.
        Reply reply = replies.front();
        replies.pop_front();
        if (reply.action)
            reply.action(panel);
        if (!reply.chosen)
            return appkit::kModalResponseCancel;
        panel.path = reply.path;
        return appkit::kModalResponseOK;
    });
}

SavePanelLog::~SavePanelLog()
{
    appkit::SetSavePanelScript(nullptr);
    EXPECT_TRUE(replies.empty()) << replies.size() << " save panel answers were not used";
}

void SavePanelLog::Choose(const std::string& path, std::function<void(appkit::SavePanel&)> action)
{
    replies.push_back(Reply{true, path, std::move(action)});
}

void SavePanelLog::Cancel()
{
    replies.push_back(Reply{false, {}, nullptr});
}
