#pragma once
// Window tests on a real X server: what the server shows of a widget against what the widget
// draws itself.

#include <QImage>
#include <QRect>
#include <string>

class QWidget;

// The X server's pixels of the area of the widget (its own coordinates; an empty area is the
// whole widget), as RGB32.
QImage ShownPixels(QWidget* widget, QRect area = QRect());

// Runs the main loop until the X server's pixels of the area of the widget (its own coordinates;
// an empty area is the whole widget) are the ones the widget draws, or the bound passes (it only
// keeps a broken build from hanging). Empty when they are the same; otherwise what differs (the
// sizes, or how many pixels and within which rectangle), whether the window is exposed and where
// its frame is, with both pictures kept as <keepAs>-shown.png and <keepAs>-drawn.png and the
// whole screen as <keepAs>-screen.png for a person to look at.
std::string ShownAsDrawn(QWidget* widget, const std::string& keepAs, QRect area = QRect(), int seconds = 30);
