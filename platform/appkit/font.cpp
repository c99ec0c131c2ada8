#include "platform/appkit/font.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>

namespace appkit {

namespace {

bool HaveFonts()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

double SystemFontSize()
{
    if (!HaveFonts())
        return 0;
    QFont font = QApplication::font();
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
}

Size SizeWithSystemFont(const std::string& text, double pointSize)
{
    if (!HaveFonts() || !(pointSize > 0))
        return Size{};
    QFont font = QApplication::font();
    if (pointSize == (int)pointSize)
        font.setPixelSize((int)pointSize);
    else
        font.setPointSizeF(pointSize * 72.0 / 96.0);
    QFontMetricsF metrics(font);
    return Size{metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
}

} // namespace appkit
