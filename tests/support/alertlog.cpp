/*
 * Takes over alert display for as long as an AlertLog lives. The handler set by the constructor
 * copies the alert into the log, runs the test's callback, then picks the answer: a queued reply
 * first, otherwise the default button or a test failure. The destructor removes that handler,
 * which holds a pointer to the object, before it checks that the queue is empty.
 */
#include "support/alertlog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/appkit/window.h"

std::string AlertLog::Shown::Line() const
{
    std::string line = std::to_string(style) + " " + messageText + ": " + informativeText + " ";
    for (const std::string& button : buttons)
        line += "[" + button + "]";
    if (showsCheckBox)
        line += " {" + checkBoxTitle + (checkBoxState ? " on}" : " off}");
    return line;
}

std::string AlertLog::Shown::DefaultButton() const
{
    return defaultButton < buttons.size() ? buttons[defaultButton] : std::string();
}

AlertLog::AlertLog()
{
    appkit::SetAlertScript([this](appkit::Alert& alert) -> long {
        Shown entry;
        static_cast<appkit::Alert&>(entry) = alert;
        entry.attachedVisible = alert.attachedTo && alert.attachedTo->IsVisible();
        // Stored before the callback runs, so the callback already finds this alert at the end of
        // the log.
        shown.push_back(entry);
        if (whileShown)
            whileShown(alert);
        if (replies.empty() && answerWithTheDefault)
            return appkit::kAlertFirstButtonReturn + (long)std::min<size_t>(alert.defaultButton, 2);
        if (replies.empty()) {
            ADD_FAILURE() << "an alert with no answer queued: " << entry.Line();
            return appkit::kAlertResponseAbort;
        }
        Reply reply = replies.front();
        replies.pop_front();
        // Changes the caller's alert; the logged copy keeps the state from before the answer.
        if (reply.checkBox >= 0)
            alert.checkBoxState = reply.checkBox != 0;
        return reply.response;
    });
}

AlertLog::~AlertLog()
{
    appkit::SetAlertScript(nullptr);
    EXPECT_TRUE(replies.empty()) << replies.size() << " alert answers were not used";
}

void AlertLog::Answer(long response, int checkBox)
{
    replies.push_back(Reply{response, checkBox});
}

std::vector<std::string> AlertLog::Lines() const
{
    std::vector<std::string> lines;
    for (const Shown& entry : shown)
        lines.push_back(entry.Line());
    return lines;
}
