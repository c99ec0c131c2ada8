#pragma once
// Application-modal alerts over Qt widgets: a headline, an informative text, up to three buttons
// and an optional check box. Main thread only. Tests never show one: a scripted answer stands in
// for the user.

#include <functional>
#include <string>
#include <vector>

namespace appkit {

class Window;

enum AlertStyle {
    kAlertStyleWarning = 0,
    kAlertStyleInformational = 1,
    kAlertStyleCritical = 2,
};

// What RunModal answers: the button chosen (first, second, third in screen order), or the modal
// run stopped or aborted (Escape, closed, no window system to show it on).
enum AlertResponse {
    kAlertFirstButtonReturn = 1000,
    kAlertSecondButtonReturn = 1001,
    kAlertThirdButtonReturn = 1002,
    kAlertResponseStop = -1000,
    kAlertResponseAbort = -1001,
};

struct Alert {
    // The caller's view (kept for the record; the alert reads only attachedTo).
    void* parentView = nullptr;
    // The window the alert's window is attached to as a child, above it; null: an alert of its
    // own. Either way the alert is centred on the screen (the parent's screen when attached).
    Window* attachedTo = nullptr;
    int style = kAlertStyleInformational;
    std::string messageText;
    std::string informativeText;
    // In screen order; at most three are shown.
    std::vector<std::string> buttons;
    // The button Return chooses, which also has the focus when the alert opens: 0 the first.
    size_t defaultButton = 0;
    bool showsCheckBox = false;
    std::string checkBoxTitle;
    // In: the state shown; out: the state when the alert closed.
    bool checkBoxState = false;
};

// Shows the alert application-modal and returns an AlertResponse. The buttons stand from the
// right in the order given, the default one (the first unless defaultButton names another)
// chosen by Return and focused; Escape chooses the second (with one button, that one); closing the alert any other way answers kAlertResponseStop. Without a widget
// application object (no window system) nothing is shown and the answer is kAlertResponseAbort.
long RunModal(Alert& alert);

// Tests: the script answers in place of the user (it may change checkBoxState). An empty
// function restores the real alert.
using AlertScript = std::function<long(Alert& alert)>;
void SetAlertScript(AlertScript script);

} // namespace appkit
