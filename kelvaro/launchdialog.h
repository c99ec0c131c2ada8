#pragma once
// "Abrir URL": asks for a web address (a stream the recorder is to capture), remembering the
// last ones typed.

#include "kitbase/mac/ldialog.h"

class LaunchDialog : public LDialog {
public:
    // url: a buffer of 260 bytes that OK fills with the text typed; prompt: the window's title;
    // section: the settings section of the most-recently-used list. All three outlive the dialog.
    LaunchDialog(char* url, const char* prompt, const char* section);

    // The prompt as the title; the list from the history, the most recent entry shown.
    void InitDialog() override;
    // The text, without blanks around it and with blanks inside percent-encoded, into the buffer,
    // and opened in the browser; once opened it goes to the head of the history. An address that
    // cannot be opened is named in an alert and the dialog stays up.
    bool CmOk() override;
    // OK opened an address.
    bool Opened() const { return opened; }
    // The help page "launch".
    void CmHelp() override;

private:
    char* url;
    const char* prompt;
    const char* section;
    bool opened = false;
};
