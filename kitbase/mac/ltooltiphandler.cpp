/*
 * Binds a tooltip to one control of a window: after InitToolTipHandler has stored both, SetToolTip
 * and ClearToolTip pass the shared tool to that window, and while IsActive is false they only log
 * and return.
 */
#include "kitbase/mac/ltooltiphandler.h"

#include "kitbase/gen/ldebug.h"

void LToolTipHandler::InitToolTipHandler(LMacWindow& window, int cid)
{
    pWindow = &window;
    idControl = cid;
    // A zero id is logged but still stored, together with the window.
    if (cid == 0)
        LDebug::Log("LToolTipHandler::InitToolTipHandler   idControl is invalid", true);
}

void LToolTipHandler::SetToolTip(const char* text, const LRectangle& rect)
{
    if (!IsActive()) {
        LDebug::Log("LToolTipHandler::SetToolTip   InitToolTipHandler(&, idControl) must be called to use a tooltip "
                    "this way",
                    true);
        return;
    }
    pWindow->UpdateTool(tip, idControl, text, &rect, nullptr, 0);
}

void LToolTipHandler::ClearToolTip()
{
    if (!IsActive()) {
        LDebug::LogPrettyFunctionF("void LToolTipHandler::ClearToolTip()", false,
                                   "InitToolTipHandler(&, idControl) must be called to use a tooltip this way");
        return;
    }
    pWindow->RemoveTool(tip, idControl);
}
