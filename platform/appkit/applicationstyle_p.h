#pragma once
// Styles that answer a few questions our own way over the desktop's style.

#include <QApplication>
#include <QPointer>
#include <QStyle>

namespace appkit {

// One style of the kind per application, owned by it (never a static object).
template <class StyleKind>
QStyle* ApplicationOwnedStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new StyleKind;
        style->setParent(qApp);
    }
    return style;
}

} // namespace appkit
