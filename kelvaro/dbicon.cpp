#include "dbicon.h"

#include "kitbase/gen/ldebug.h"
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
        pictureWidth = pictureHeight = 0;
        return false;
    }
    picture.GetSize(pictureWidth, pictureHeight);
    Update();
    return true;
}

void CTDBIcon::Paint(LPaintContext& pd)
{
    Clear(pd);
    if (picture.IsValid())
        picture.DrawTransparent(pd.cgContext, 0, 0, 1.0f);
}
