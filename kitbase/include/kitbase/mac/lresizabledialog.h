#pragma once
// A dialog the user resizes: its size is given, limited and remembered (under a settings name)
// in character units, and its controls are laid out again by the subclass's LayoutControls
// whenever the size changes. Runs modally (Open) or floating (OpenModeless).

#include "kitbase/mac/ldialog.h"
#include "kitbase/mac/lmackeydialog.h"
#include "kitbase/mac/lresizable.h"

class LResizableDialog : public LMacKeyDialog<LDialog>, public LResizable {
public:
    LResizableDialog();

    using LDialog::Close;
    // A floating dialog closes with IDOK, a modal one with IDCANCEL.
    void Close() override;

    // Opens a modal resizable dialog of width x height characters (at least minWidth x
    // minHeight; a size stored under name wins) centred on the screen, and runs it: true only when
    // it was closed with IDOK. A dialog that is open already is only shown (false).
    bool Open(LWindowHandle parent, const char* name, int width, int height, int minWidth, int minHeight,
              int unused1 = 0, int unused2 = 0);
    // The same as a floating panel that can also be miniaturised; returns at once.
    bool OpenModeless(LWindowHandle parent, const char* name, int width, int height, int minWidth, int minHeight,
                      int unused = 0);

private:
    bool Create(const char* name, int width, int height, int minWidth, int minHeight, unsigned styleMask,
                bool panel);
};
