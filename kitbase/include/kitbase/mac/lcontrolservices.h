#pragma once
// What the window classes call of the controls: the balloon tip, the shared mouse capture and
// the paint controls. The calls are fixed here; the controls fill them in.

#include <vector>

#include "kitbase/mac/lcocoawindow.h"

// Creates the window's balloon tip (empty text, balloon shape) and releases it.
void LMacWindowBubbleTipCreate(LMacWindow::BubbleTip& tip);
void LMacWindowBubbleTipRelease(LMacWindow::BubbleTip& tip);
// Forgets the control and hides the tip; nothing while the window is not valid.
void LMacWindowBubbleTipHide(LMacWindow& window, LMacWindow::BubbleTip& tip);
// Releases the shared mouse capture when the mouse handler of the view holds it.
void LMacWindowReleaseCaptureOfView(LWindowHandle view);
// Destroys the paint control attached to the view, when the view is a paint-control view.
void LMacWindowDestroyPaintControlOfView(LWindowHandle view);
// The views below a view that teardown walks (a tab view gives its pages, also the hidden ones).
void LMacWindowTeardownSubviews(LWindowHandle view, std::vector<LWindowHandle>& out);
// A rectangle in points of the window view with each edge moved to the nearest device pixel;
// the zero rectangle without a view.
appkit::Rect LMacWindowAlignedRect(LWindowHandle windowView, const appkit::Rect& rect);
