#pragma once
// The settings sheet "Preferencias de Kelvaro" with its one page, "General": where recordings go,
// WAV or MP3, and streaming to a DXW call-recording server instead of files.

#include "kitbase/mac/lpropertysheet.h"

class LGeneralPage : public LPropertyPage {
public:
    // Fills the controls from the settings (the access code from the password store).
    void InitDialog() override;
    // Checks the DXW details and the folder (offering to create a missing one) and stores
    // everything; false keeps the sheet open and stores nothing.
    bool CmOk() override;
    // DXW on: the server and code apply; off: the folder and format do.
    void EnableControls() override;
    void Command(int command, int detail) override;
    // The help page "general".
    void CmHelp() override;
    ~LGeneralPage() override;

    // "...": the folder chooser, starting at the folder shown.
    void CmBrowse();
    // "Cambiar configuración...": the chosen format's own settings.
    void CmOutputSettings();
};

// Runs the sheet modally over the window of parent (null: none); true after OK.
bool SetDlg(LWindowHandle parent);
