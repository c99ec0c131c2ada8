#pragma once
// Message boxes with caller-named buttons. Main thread only; each runs modally and returns the
// button chosen.

#include <cstdint>

// The caller's window view, or null.
typedef void* LAlertParentView;

class LAlert {
public:
    // An error or an information alert with one button "Aceptar"; returns once dismissed.
    static void DisplayOkError(LAlertParentView parent, const char* text, const char* caption);
    static void DisplayOkInfo(LAlertParentView parent, const char* text, const char* caption);
    static void DisplayOkWarning(LAlertParentView parent, const char* text, const char* caption);
};

class LAlertWithButtonText {
public:
    // One button.
    static void DisplayOkError(LAlertParentView parent, const char* text, const char* caption, const char* ok);
    // 1 ok, 2 cancel (also Escape).
    static int DisplayOkCancel(LAlertParentView parent, const char* text, const char* caption, const char* ok,
                               const char* cancel);
    // 1 yes, 3 no; Escape answers no.
    static int DisplayYesNo(LAlertParentView parent, const char* text, const char* caption, const char* yes,
                            const char* no);
    // Buttons on screen: yes, cancel, no. 1 yes, 2 cancel (also Escape), 3 no.
    static int DisplayYesNoCancel(LAlertParentView parent, const char* text, const char* caption, const char* yes,
                                  const char* no, const char* cancel);
};

class LAlertWithButtonTextAndCheckBox {
public:
    // The same with a check box shown in the given state; state holds the box's setting when the
    // alert has closed.
    static int DisplayYesNoCancel(LAlertParentView parent, const char* text, const char* caption,
                                  const char* checkText, bool& state, const char* yes, const char* no,
                                  const char* cancel);
};

// The yes/no/cancel alert standing on its own (no parent window), with the check box when
// checkText is set: the trace's program-error alert is shown through this.
int LAlertDisplayYesNoCancel(const char* text, const char* caption, const char* checkText, bool* checkState,
                             const char* yes, const char* no, const char* cancel);
