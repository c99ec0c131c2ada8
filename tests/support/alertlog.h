#pragma once
// Alerts answered by script while the object lives, in place of the user: every alert shown is
// written down as it was shown (style, caption, text, buttons, check box, the window it is
// attached to) and takes the next answer queued. An alert with no answer queued, or answers left
// over at the end, fail the test.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/alert.h"

class AlertLog {
public:
    // The alert as it was shown (the check box state as it was shown, before any answer).
    struct Shown : appkit::Alert {
        // The window attached to was visible while the alert was up.
        bool attachedVisible = false;

        // "style caption: text [first][second][third]", then " {title on|off}" with a check box.
        std::string Line() const;
        // The text of the button Return chooses (which has the focus).
        std::string DefaultButton() const;
    };

    AlertLog();
    ~AlertLog();
    AlertLog(const AlertLog&) = delete;
    AlertLog& operator=(const AlertLog&) = delete;

    // The next alert answers this (an appkit::AlertResponse); checkBox 0 or 1 leaves the check
    // box in that state first (-1: as shown).
    void Answer(long response, int checkBox = -1);
    // Runs while each alert is up, before it is answered.
    std::function<void(const appkit::Alert& alert)> whileShown;
    // An alert with no answer queued is answered as Return or Space answers it on screen, with
    // its default button, instead of failing the test.
    bool answerWithTheDefault = false;

    std::vector<Shown> shown;
    std::vector<std::string> Lines() const;

private:
    struct Reply {
        long response;
        int checkBox;
    };
    std::deque<Reply> replies;
};
