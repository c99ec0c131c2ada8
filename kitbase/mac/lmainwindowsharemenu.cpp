// The share menu that drops down under the toolbar's Share item.
#include "kitbase/gen/ldebug.h"
#include "kitbase/mac/lmainwindow.h"

namespace {

// The toolbar's Share item.
constexpr int kCmShare = 9303;

} // namespace

void LMainWindow::ShowShareLinkButtonMenu()
{
    LTRACEPF("%s", "");
    LRectangle item;
    GetToolBarItemBounds(kCmShare, item);
    LDebug::Log("void LMacWindow::DisplayPopupMenuAtPointLeftAlign(LPopupMenu &, const POINT &)", false);
    // The menu's top-left corner at the item's bottom-left corner.
    DisplayPopupMenuAtPointLeftAlign(GetShareMenu(), LPoint{item.left, item.bottom});
}
