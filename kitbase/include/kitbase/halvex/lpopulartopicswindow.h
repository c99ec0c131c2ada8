#pragma once
// The suite window's pane of featured tasks: a heading and, under it, each task with a bullet
// and a green "Ejecutar". A click on a task starts its program (message 1).

#include "kitbase/halvex/ltopicwindowbase.h"

class LPopularTopicsWindow : public LTopicWindowBase, public LPaintControlPrePaint {
public:
    void Init(LHalvexSuiteDialog& window, int cid);
    void Prepaint(LPaintContext& pd) override;
    void EvMouseMove(int x, int y) override;
    void EvMouseOut() override;
    void EvLButtonDown(int x, int y) override;
    void EvRButtonDown(int x, int y) override;

    // The task under the point, or null.
    SubTopicData* TaskAt(int x, int y);

private:
    void RepaintTask(const SubTopicData* task);
};
