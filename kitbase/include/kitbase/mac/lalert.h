#pragma once
// Message boxes: one alert record filled on the stack and run application-modal over the
// caller's window, and the display functions built on it. Main thread only. Every answer is 1, 2
// or 3 for the first, second or third button (or true for the first); anything else the alert
// gives back (Escape, closed) counts as the second button.

#include <cstdint>

#include "kitbase/gen/lstringlong.h"

// The caller's window view, or null.
typedef void* LAlertParentView;

// The alert styles.
constexpr int64_t LALERT_STYLE_WARNING = 0;
constexpr int64_t LALERT_STYLE_INFORMATIONAL = 1;
constexpr int64_t LALERT_STYLE_CRITICAL = 2;

// The button Return chooses, which also has the focus when the alert opens, numbered as the
// answers are: for yes/no the second is no, for yes/no/cancel it is cancel. A question before a
// file is replaced or deleted has the answer that keeps it as its default.
constexpr int LALERT_DEFAULT_FIRST = 1;
constexpr int LALERT_DEFAULT_SECOND = 2;

class LAlert {
public:
    // The texts are copied: the caption cut to 259 characters, the informative text whole.
    LAlert(LAlertParentView parent, const char* text, const char* caption);
    LAlert(const LAlert&) = delete;
    LAlert& operator=(const LAlert&) = delete;

    // Shows the alert and returns 1, 2 or 3 for the button chosen. Afterwards bCheckBoxState
    // holds the check box's state when the alert closed.
    int _Run();

    // Sets a fixed-size text, cut to 259 characters.
    static void CopyText(char (&target)[260], const char* text);

    // An error, warning or information alert with the one button "Aceptar".
    static void DisplayOkError(LAlertParentView parent, const char* text, const char* caption);
    static void DisplayOkWarning(LAlertParentView parent, const char* text, const char* caption);
    static void DisplayOkInfo(LAlertParentView parent, const char* text, const char* caption);

    LAlertParentView parentView;
    int64_t style = LALERT_STYLE_INFORMATIONAL;
    bool bCheckBox = false;
    char szCheckBoxText[260] = {};
    // In: the state shown; out: the state when the alert closed.
    bool bCheckBoxState = false;
    LStringLongTemplate<char> text;
    char szCaption[260] = {};
    char szFirstButton[260] = {};
    // Empty: no such button.
    char szSecondButton[260] = {};
    char szOtherText[260] = {};
    // LALERT_DEFAULT_FIRST, LALERT_DEFAULT_SECOND or 3.
    int iDefaultButton = LALERT_DEFAULT_FIRST;
};

class LAlertWithButtonText : public LAlert {
public:
    // One button with the caller's text.
    static void DisplayOkError(LAlertParentView parent, const char* text, const char* caption, const char* ok);
    static void DisplayOkInfo(LAlertParentView parent, const char* text, const char* caption, const char* ok);
    // True when ok (yes) was chosen.
    static bool DisplayOkCancel(LAlertParentView parent, const char* text, const char* caption, const char* ok,
                                const char* cancel);
    static bool DisplayYesNo(LAlertParentView parent, const char* text, const char* caption, const char* yes,
                             const char* no, int defaultButton = LALERT_DEFAULT_FIRST);
    static bool DisplayYesNoWarning(LAlertParentView parent, const char* text, const char* caption, const char* yes,
                                    const char* no, int defaultButton = LALERT_DEFAULT_FIRST);
    // Buttons: yes, cancel, no. 1 yes, 2 cancel (also Escape), 3 no.
    static int DisplayYesNoCancel(LAlertParentView parent, const char* text, const char* caption, const char* yes,
                                  const char* no, const char* cancel);
};

class LAlertWithButtonTextAndCheckBox : public LAlert {
public:
    LAlertWithButtonTextAndCheckBox(LAlertParentView parent, const char* text, const char* caption);

    // The same with a check box titled checkText, shown in the given state; state holds the box's
    // setting when the alert has closed, whichever button closed it.
    static void DisplayOkInfo(LAlertParentView parent, const char* text, const char* caption, const char* checkText,
                              bool& state, const char* ok);
    static bool DisplayYesNo(LAlertParentView parent, const char* text, const char* caption, const char* checkText,
                             bool& state, const char* yes, const char* no, int defaultButton = LALERT_DEFAULT_FIRST);
    static int DisplayYesNoCancel(LAlertParentView parent, const char* text, const char* caption,
                                  const char* checkText, bool& state, const char* yes, const char* no,
                                  const char* cancel, int defaultButton = LALERT_DEFAULT_FIRST);
};

// The yes/no/cancel alert standing on its own (no parent window), with the check box when
// checkText is set: the trace's program-error alert is shown through this.
int LAlertDisplayYesNoCancel(const char* text, const char* caption, const char* checkText, bool* checkState,
                             const char* yes, const char* no, const char* cancel);
// True while a window draws, when no alert may run: the trace's pending alert is then shown by a
// call posted to the main loop, once the drawing has ended.
bool LAlertHoldWhileDrawing();
