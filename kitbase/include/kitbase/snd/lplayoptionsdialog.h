#pragma once
// The recordings browser's play-options dialog: the slow and fast play speeds in percent, stored
// as typed when it is closed with "Aceptar". Its other commands go to the browser.

#include "kitbase/mac/ldialog.h"

class LPlayOptionsDialog : public LDialog {
public:
    enum : int { kSlowLabel = 265, kSlow = 266, kFastLabel = 268, kFast = 269 };

    bool Open(LWindowHandle parent);
    void InitDialog() override;
    void EvWindowReady() override;
    void LayoutControls(int width, int height);
    void Command(int command, int detail) override;
    bool CmOk() override;
};
