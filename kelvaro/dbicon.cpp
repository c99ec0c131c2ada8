/*
 * Loads a numbered picture resource, works out its size at the window's scale once, and paints it
 * at that size on a cleared background.
 */
#include "dbicon.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lpaintsurface.h"

CTDBIcon::~CTDBIcon()
{
    picture.Release();
}

bool CTDBIcon::SetBitmapFromResource(LWindow& window, int cid, int resource)
{
    LDebug::Log("CTDBIcon::SetBitmapFromResource", false);
    Init(window, cid);
    char name[16];
    snprintf(name, sizeof name, "%d", resource);
    if (!picture.LoadFromResource(name)) {
        LDebug::Log("LGuiJPG::LoadFromResource(int) unable to load resource: ", resource, true);
        // Zeroed so that a failed load keeps no size from an earlier picture.
        pictureWidth = pictureHeight = 0;
        return false;
    }
    // The picture's size in points, shown at the window's scale.
    picture.GetSize(pictureWidth, pictureHeight);
    double scale = LMacWindow::GetBackingScaleFactor(window.hwndDlg);
    // Adding 0.5 before the cast rounds to the nearest pixel: 33 points at scale 1.5 make 49.5,
    // shown as 50.
    pictureWidth = (int)(pictureWidth * scale + 0.5);
    pictureHeight = (int)(pictureHeight * scale + 0.5);
    Update();
    return true;
}

void CTDBIcon::Paint(LPaintContext& pd)
{
    Clear(pd);
    if (picture.IsValid())
        picture.DrawTransparent(pd.cgContext, 0, 0, pictureWidth, pictureHeight, 1.0f);
}
