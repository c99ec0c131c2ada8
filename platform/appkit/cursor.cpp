/*
 * Keeps the wanted cursor kind and a count of hides, and shows the two through a single Qt
 * override cursor. Setters change the state first and then call Apply, so a change made before a
 * GUI application exists is kept and shows with the next call after that.
 */
#include "platform/appkit/cursor.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>

namespace appkit {

namespace {

CursorKind gCurrent = CursorKind::Arrow;
int gHideCount = 0;
bool gOverride = false;

Qt::CursorShape Shape(CursorKind kind)
{
    switch (kind) {
    case CursorKind::PointingHand:
        return Qt::PointingHandCursor;
    case CursorKind::IBeam:
        return Qt::IBeamCursor;
    case CursorKind::Wait:
        return Qt::WaitCursor;
    case CursorKind::Arrow:
        break;
    }
    return Qt::ArrowCursor;
}

bool HaveApplication()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// The application's one override cursor shows what is current: hidden, or the kind set.
void Apply()
{
    if (!HaveApplication())
        return;
    QCursor cursor(gHideCount > 0 ? Qt::BlankCursor : Shape(gCurrent));
    // The first call pushes an entry on Qt's override stack; later calls replace it, so the stack
    // does not grow.
    if (gOverride) {
        QGuiApplication::changeOverrideCursor(cursor);
    } else {
        QGuiApplication::setOverrideCursor(cursor);
        gOverride = true;
    }
}

} // namespace

void CursorSet(CursorKind kind)
{
    gCurrent = kind;
    Apply();
}

CursorKind CurrentCursor()
{
    return gCurrent;
}

void CursorHide()
{
    ++gHideCount;
    Apply();
}

void CursorUnhide()
{
    // An unhide without a matching hide leaves the count at zero.
    if (gHideCount > 0)
        --gHideCount;
    Apply();
}

bool CursorIsHidden()
{
    return gHideCount > 0;
}

} // namespace appkit
