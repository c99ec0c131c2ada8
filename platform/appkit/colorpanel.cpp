/*
 * Provides one shared window holding the toolkit's colour chooser. A pick in the chooser arrives
 * through its signal and is stored as the panel's colour. SetColor stores the value and moves the
 * chooser, whose signal, if its colour changes, stores the colour again as the chooser holds it.
 */
#include "platform/appkit/colorpanel.h"

#include <QColorDialog>

#include "nativewidget_p.h"
#include "platform/appkit/view.h"

namespace appkit {

struct ColorPanelAccess {
    static void Picked(ColorPanel* panel, const QColor& picked)
    {
        panel->color = RGBAColor{picked.redF(), picked.greenF(), picked.blueF(), picked.alphaF()};
    }
};

namespace {

constexpr double kPanelWidth = 540;
constexpr double kPanelHeight = 400;

// The toolkit's colour chooser as the panel's content, without buttons of its own: the panel is
// closed through its close box.
class ChooserView : public View {
public:
    ChooserView(const Rect& rect, QColorDialog* chooser) : View(rect, new NativeWidget(chooser)) {}

protected:
    ~ChooserView() override = default;
};

QColorDialog* MakeChooser()
{
    auto* chooser = new QColorDialog();
    // A dialog is a window of its own by default; with these flags it can sit inside the panel as
    // an ordinary child widget.
    chooser->setWindowFlags(Qt::Widget);
    chooser->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog | QColorDialog::ShowAlphaChannel);
    return chooser;
}

} // namespace

ColorPanel* ColorPanel::SharedColorPanel()
{
    // Created at the first call and kept from then on, so later calls return the same panel with
    // its last colour.
    static ColorPanel* shared = nullptr;
    if (!shared)
        shared = new ColorPanel();
    return shared;
}

ColorPanel::ColorPanel()
    : Window(MakeRect(0, 0, kPanelWidth, kPanelHeight), kWindowStyleTitled | kWindowStyleClosable, true)
{
    SetTitle("Colores");
    // The shared pointer outlives a close, so closing must not release the panel.
    SetReleasedWhenClosed(false);
    QColorDialog* chooser = MakeChooser();
    // Set before the signal is connected, so this starting white does not arrive as a pick.
    chooser->setCurrentColor(QColor::fromRgbF(1, 1, 1, 1));
    ColorPanel* self = this;
    QObject::connect(chooser, &QColorDialog::currentColorChanged, chooser,
                     [self](const QColor& picked) { ColorPanelAccess::Picked(self, picked); });
    auto* content = new ChooserView(MakeRect(0, 0, kPanelWidth, kPanelHeight), chooser);
    SetContentView(content);
    // Gives up the reference held since creation, now that the window has the view.
    content->Release();
}

void ColorPanel::SetColor(const RGBAColor& value)
{
    color = value;
    if (auto* chooser = dynamic_cast<QColorDialog*>(WidgetOf(ContentView())))
        chooser->setCurrentColor(
            QColor::fromRgbF((float)value.red, (float)value.green, (float)value.blue, (float)value.alpha));
}

} // namespace appkit
