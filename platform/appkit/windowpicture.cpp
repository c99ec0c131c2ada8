/*
 * Takes two PNG pictures of a window, one of what the screen shows and one of what its widget
 * draws by itself. WindowPicturesPrepare stops the text cursor from blinking, so that the pictures
 * do not depend on the moment they are taken. WindowPicturesSave gives the reason in its last
 * argument whenever it returns false.
 */
#include "platform/appkit/windowpicture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "window_p.h"

namespace appkit {

void WindowPicturesPrepare()
{
    QApplication::setCursorFlashTime(0);
}

bool WindowPicturesSave(Window& window, const std::string& screenFile, const std::string& drawnFile, std::string& why)
{
    QWidget* widget = WindowWidgetOf(window);
    if (!widget || !widget->isVisible()) {
        why = "the window is not shown";
        return false;
    }
    QScreen* screen = widget->screen();
    if (!screen) {
        why = "the window is on no screen";
        return false;
    }
    // Both at once, with nothing handled in between.
    QPixmap shown = screen->grabWindow(widget->winId());
    QPixmap drawn = widget->grab();
    // Both pictures are checked before either file is written.
    if (shown.isNull() || drawn.isNull()) {
        why = "a picture could not be taken";
        return false;
    }
    if (!shown.save(QString::fromStdString(screenFile), "PNG") || !drawn.save(QString::fromStdString(drawnFile), "PNG")) {
        why = "a picture could not be written";
        return false;
    }
    return true;
}

} // namespace appkit
