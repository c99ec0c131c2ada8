#include "support/scopedlocale.h"

#include <clocale>
#include <cstdlib>
#include <ctime>

ScopedTimeZone::ScopedTimeZone(const char* zone)
{
    const char* old = getenv("TZ");
    hadZone = old != nullptr;
    if (old)
        savedZone = old;
    setenv("TZ", zone, 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (hadZone)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

ScopedLocale::ScopedLocale(const char* name)
{
    saved = setlocale(LC_ALL, nullptr);
    set = setlocale(LC_ALL, name) != nullptr;
}

ScopedLocale::~ScopedLocale()
{
    setlocale(LC_ALL, saved.c_str());
}
