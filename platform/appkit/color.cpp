#include "platform/appkit/color.h"

#include <QApplication>
#include <QPalette>

namespace appkit {

RGBAColor SystemColorRGBA(SystemColor color)
{
    if (color == SystemColor::LightGray)
        return RGBAColor{2.0 / 3, 2.0 / 3, 2.0 / 3, 1};
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return RGBAColor{};
    QPalette palette = QApplication::palette();
    QColor q = color == SystemColor::WindowFrame   ? palette.color(QPalette::Active, QPalette::Dark)
               : color == SystemColor::ControlText ? palette.color(QPalette::Active, QPalette::ButtonText)
                                                   : palette.color(QPalette::Active, QPalette::WindowText);
    return RGBAColor{q.redF(), q.greenF(), q.blueF(), q.alphaF()};
}

} // namespace appkit
