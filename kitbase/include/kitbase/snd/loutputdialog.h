#pragma once
// The recordings browser's folder dialog: shows the default recordings folder and stores it when
// it is closed with "Aceptar". Its other commands go to the browser, which owns it.

#include "kitbase/mac/ldialog.h"

class LOutputDialog : public LDialog {
public:
    enum : int { kLabel = 1050, kFolder = 209, kBrowse = 210 };

    // Runs the dialog modally over the parent window.
    bool Open(LWindowHandle parent);
    void InitDialog() override;
    void EvWindowReady() override;
    void LayoutControls(int width, int height);
    void Command(int command, int detail) override;
    // Stores the field's folder when it exists; the dialog closes either way.
    bool CmOk() override;
};

// The commands a small dialog of the browser handles itself rather than passing to the browser.
bool LFindPlayDialogOwnCommand(int command);
