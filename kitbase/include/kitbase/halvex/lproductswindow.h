#pragma once
// The suite window's scrollable list of programs: a title, a description and an "Ejecutar"
// button per program. A click on the title opens the program's page (message 2), a click on the
// button starts it (message 1) when the button is let go.

#include "kitbase/halvex/ltopicwindowbase.h"

class LProductsWindow : public LTopicWindowBase, public LPaintControlPrePaintScrollable {
public:
    LGuiFont fontTitle;
    LGuiFont fontTitleHovered;
    LGuiFont fontButton;
    LGuiFont fontDescription;
    // The entries whose texts the last paint drew.
    int rowsDrawn = 0;

    void Init(LHalvexSuiteDialog& window, int cid);
    void PaintScrolled(LPaintContext& pd, int& height, int& width, bool measureOnly) override;
    void EvMouseMove(int x, int y) override;
    void EvLButtonDown(int x, int y) override;
    void EvRButtonDown(int x, int y) override;
    void EvLButtonUp(int x, int y) override;
    void EvRButtonUp(int x, int y) override;
    void EvMouseOut() override;

    // The program entry under the point (view pixels), or null.
    TopicData* EntryAt(int x, int y);

private:
    void RepaintEntry(const SubTopicData* entry);
    void ClearPressedAndHot();
};
