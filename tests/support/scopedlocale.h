#pragma once
// Time zone and locale for the life of a scope, restored afterwards.

#include <optional>
#include <string>

#include "support/scopedenv.h"

// Sets TZ (a POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3" needs no zone database).
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnv> zone;
};

// Sets every locale category; IsSet() is false when the locale is not installed.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool IsSet() const { return set; }

private:
    std::string saved;
    bool set = false;
};

// The comma-decimal locale the tests also run under (scripts/setup generates it).
#define KELVARO_TEST_COMMA_LOCALE "es_ES.UTF-8"
