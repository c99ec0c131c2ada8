#pragma once
// The player's time read-out: one line of large bold text centred on an LCD box. The owner
// writes the text and repaints. Main thread only.

#include "kitbase/gui/llcddisplay.h"

class LSndTimeDisplay : public LLCDDisplay {
public:
    LSndTimeDisplay();

    void Prepaint(LPaintContext& pd) override;
    void SetText(const char* text);
    const char* GetText() const { return szText; }

    // Where the last paint put the text's top left, in the control's pixels (a text wider than
    // the control starts left of it).
    int lastTextX = 0;
    int lastTextY = 0;

private:
    char szText[260];
};
