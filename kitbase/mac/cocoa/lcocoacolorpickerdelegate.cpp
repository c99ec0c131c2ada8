/*
 * Records the colour of a colour panel when its window is closed, and ends the modal session. The
 * caller asks for the colour once that session has returned.
 */
#include "kitbase/mac/lcocoacolorpickerdelegate.h"

#include "kitbase/gen/ldebug.h"
#include "platform/appkit/application.h"
#include "platform/appkit/colorpanel.h"

LCocoaColorPickerDelegate::LCocoaColorPickerDelegate(appkit::ColorPanel* colorPanel) : panel(colorPanel)
{
    LDebug::LogPrettyFunctionF("- (id)initWithPanel:(NSColorPanel *)thePanel", false, "%s", "");
}

LCocoaColorPickerDelegate::~LCocoaColorPickerDelegate()
{
    LDebug::LogPrettyFunctionF("- (void)dealloc", false, "%s", "");
}

bool LCocoaColorPickerDelegate::WindowShouldClose(appkit::Window& window)
{
    (void)window;
    LDebug::LogPrettyFunctionF("- (BOOL)windowShouldClose:(id)sender", false, "%s", "");
    bIsClosed = true;
    // Read before the modal session is stopped, so that the colour is there when the modal loop
    // returns.
    if (panel) {
        chosenColor = panel->Color();
        hasChosenColor = true;
    }
    appkit::Application::StopModalWithCode(appkit::Application::kModalStop);
    return true;
}

// Returns false and leaves color untouched as long as no colour has been recorded.
bool LCocoaColorPickerDelegate::getChosenColor(appkit::RGBAColor& color) const
{
    if (hasChosenColor)
        color = chosenColor;
    return hasChosenColor;
}
