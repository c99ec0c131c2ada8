/*
 * Answers open panels from a queue: Choose and Cancel append replies, and the script installed by
 * the constructor takes them off the front, oldest first.
 */
#include "support/openpanellog.h"

#include <gtest/gtest.h>

OpenPanelLog::OpenPanelLog()
{
    appkit::SetOpenPanelScript([this](appkit::OpenPanel& panel) -> long {
        // Copied before path is set below, so the record lacks the scripted answer.
        shown.push_back(panel);
        if (replies.empty()) {
            ADD_FAILURE() << "an open panel with no answer queued: " << panel.title;
            return appkit::kModalResponseCancel;
        }
        Reply reply = replies.front();
        replies.pop_front();
        if (!reply.chosen)
            return appkit::kModalResponseCancel;
        panel.path = reply.path;
        return appkit::kModalResponseOK;
    });
}

OpenPanelLog::~OpenPanelLog()
{
    // The script captures this, so it must not outlive the object.
    appkit::SetOpenPanelScript(nullptr);
    EXPECT_TRUE(replies.empty()) << replies.size() << " open panel answers were not used";
}

void OpenPanelLog::Choose(const std::string& path)
{
    replies.push_back(Reply{true, path});
}

void OpenPanelLog::Cancel()
{
    replies.push_back(Reply{false, {}});
}
