/*
 * Switches the process-wide time zone and locale, and puts the earlier ones back in the
 * destructors.
 */
#include "support/scopedlocale.h"

#include <clocale>
#include <ctime>

ScopedTimeZone::ScopedTimeZone(const char* name)
{
    zone.emplace("TZ", name);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    zone.reset();
    // Has to follow the reset: tzset reads TZ again, and would otherwise keep the test's zone.
    tzset();
}

ScopedLocale::ScopedLocale(const char* name)
{
    // A null name only asks. The answer is copied because a later setlocale call may overwrite it.
    saved = setlocale(LC_ALL, nullptr);
    set = setlocale(LC_ALL, name) != nullptr;
}

ScopedLocale::~ScopedLocale()
{
    setlocale(LC_ALL, saved.c_str());
}
