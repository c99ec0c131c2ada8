#include <gtest/gtest.h>

#include <QColorDialog>

#include "appkit/nativewidget_p.h"
#include "kitbase/mac/lcocoacolorpickerdelegate.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/application.h"
#include "platform/appkit/colorpanel.h"
#include "platform/corefoundation/runloop.h"
#include "support/tracecapture.h"

// The panel runs modally; the user picks a colour in it and closes it: the delegate keeps that
// colour and the modal run ends with the stop code.
TEST_F(WindowTest, ColorPickerKeepsTheColourShownWhenThePanelCloses)
{
    appkit::ColorPanel* panel = appkit::ColorPanel::SharedColorPanel();
    ASSERT_EQ(panel, appkit::ColorPanel::SharedColorPanel());
    panel->SetColor(appkit::RGBAColor{1, 1, 1, 1});
    TraceCapture trace;
    {
        LCocoaColorPickerDelegate delegate(panel);
        panel->SetDelegate(&delegate);
        appkit::RGBAColor chosen;
        EXPECT_FALSE(delegate.isClosed());
        EXPECT_FALSE(delegate.getChosenColor(chosen));

        auto* chooser = dynamic_cast<QColorDialog*>(appkit::WidgetOf(panel->ContentView()));
        ASSERT_NE(chooser, nullptr);
        cf::RunLoop::Post([&] {
            EXPECT_EQ(appkit::Application::ModalWindow(), panel);
            chooser->setCurrentColor(QColor(51, 102, 153));
            panel->PerformClose();
        });
        EXPECT_EQ(appkit::Application::RunModalForWindow(*panel), appkit::Application::kModalStop);
        EXPECT_TRUE(delegate.isClosed());
        ASSERT_TRUE(delegate.getChosenColor(chosen));
        EXPECT_NEAR(chosen.red, 0.2, 1e-4);
        EXPECT_NEAR(chosen.green, 0.4, 1e-4);
        EXPECT_NEAR(chosen.blue, 0.6, 1e-4);
        EXPECT_NEAR(chosen.alpha, 1, 1e-4);
        EXPECT_FALSE(panel->IsVisible());
        EXPECT_EQ(appkit::Application::ModalDepth(), 0);
        panel->SetDelegate(nullptr);
    }
    EXPECT_EQ(trace.Count("initWithPanel"), 1);
    EXPECT_EQ(trace.Count("windowShouldClose"), 1);
    EXPECT_EQ(trace.Count("dealloc"), 1);
    EXPECT_TRUE(trace.ErrorLines().empty());
}
