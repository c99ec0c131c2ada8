#include "platform/corefoundation/calendar.h"

#include <QDateTime>

#include <cmath>

namespace cf {

double StartOfLocalDay(double seconds)
{
    // Whole milliseconds toward the past, so that a time just before midnight stays on its day.
    QDateTime at = QDateTime::fromMSecsSinceEpoch((qint64)std::floor(seconds * 1000), Qt::LocalTime);
    return at.date().startOfDay(Qt::LocalTime).toMSecsSinceEpoch() / 1000.0;
}

} // namespace cf
