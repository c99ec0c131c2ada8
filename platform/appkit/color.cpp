/*
 * Answers system colours as RGBA values from the active group of the application's palette. Light
 * grey is a constant and works without an application; the others give a default-made colour when
 * no QApplication exists. A colour not named in the chain gets the window text colour.
 */
#include "platform/appkit/color.h"

#include <QApplication>
#include <QPalette>

namespace appkit {

RGBAColor SystemColorRGBA(SystemColor color)
{
    if (color == SystemColor::LightGray)
        return RGBAColor{2.0 / 3, 2.0 / 3, 2.0 / 3, 1};
    // A plain core application has no palette, so the type is tested too.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return RGBAColor{};
    QPalette palette = QApplication::palette();
    QColor q = color == SystemColor::WindowFrame              ? palette.color(QPalette::Active, QPalette::Dark)
               : color == SystemColor::ControlText            ? palette.color(QPalette::Active, QPalette::ButtonText)
               : color == SystemColor::SelectedTextBackground ? palette.color(QPalette::Active, QPalette::Highlight)
               : color == SystemColor::SelectedText ? palette.color(QPalette::Active, QPalette::HighlightedText)
                                                    : palette.color(QPalette::Active, QPalette::WindowText);
    return RGBAColor{q.redF(), q.greenF(), q.blueF(), q.alphaF()};
}

} // namespace appkit
