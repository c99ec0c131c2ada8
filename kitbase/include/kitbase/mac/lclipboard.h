#pragma once
// Text on the system clipboard in three flavours (UTF-8, 16-bit units and the old plain text,
// each with its terminator), and typed data there. A copy is one LClipboard object: its first
// StartCopyOperation clears the clipboard, the texts rendered after it go into item 1. Main
// thread only.

#include "kitbase/gen/lstringlong.h"
#include "kitbase/mac/lcfstring.h"

class LClipboard {
public:
    LClipboard();
    ~LClipboard();
    LClipboard(const LClipboard&) = delete;
    LClipboard& operator=(const LClipboard&) = delete;

    // Clears the clipboard for this copy (once per object).
    void StartCopyOperation();
    bool HasText();
    // The clipboard's text as UTF-8; empty when it holds none.
    void PasteText(LStringLongTemplate<char>& out);
    // Some item has a flavour that conforms to the type.
    bool HasAppleFormat(const LCFString& type);

    bool bCopyStarted = false;
};

// Puts the UTF-8 text (with its terminator) in the three text flavours into the clipboard that
// StartCopyOperation cleared.
void LClipboardRenderText(const char* szUTF8);
bool LClipboardHasText();
// PasteText; true when the text is not empty.
bool LClipboardPasteText(LStringLongTemplate<char>& out);
