#pragma once
// The mix-in of dialogs that carry cool buttons (the main dialog, the players, the cloud
// explorer): bound to its window in InitDialog, it configures cool buttons by control id (a
// border only under the mouse, a second command on mouse down), latches them down or up, and
// draws the buttons handed to it for custom drawing. Main thread only.

#include "platform/appkit/geometry.h"

namespace cg {
class Context;
}

class LWindow;
class LPaintContext;

class LCoolButtonContainer {
public:
    LCoolButtonContainer();
    // Not virtual: dialogs are destroyed through their window class.
    ~LCoolButtonContainer();
    LCoolButtonContainer(const LCoolButtonContainer&) = delete;
    LCoolButtonContainer& operator=(const LCoolButtonContainer&) = delete;

    void CoolButtonContainerInit(LWindow& window);
    void CoolButtonContainerDestroy(LWindow& window);

    // border: the border shows only while the mouse is inside. The last flag has no effect.
    void CoolButtonInit(int cid, bool border, bool unused);
    // up: the click command (-1 keeps the button's id); down: the command sent on mouse down.
    void CoolButtonInitUpDown(int cid, int up, int down, bool border, bool unused);
    // Makes the button a latching check button, down and on, or up and off.
    void SetCoolButtonDown(int cid, bool down);

    // From the button's drawing with the dirty rectangle in points: the derived dialog draws in
    // device pixels. False when there is no window or no such control.
    bool EvCoolButtonCustomDraw(int cid, cg::Context* context, const appkit::Rect& dirty);
    virtual void CoolButtonCustomDraw(LPaintContext& pd, int cid);

    LWindow* CoolButtonWindow() const { return pWindow; }

private:
    LWindow* pWindow = nullptr;
};
