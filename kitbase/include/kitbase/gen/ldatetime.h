#pragma once
// A point in time: seconds since 1970-01-01 00:00:00 UTC, printed, parsed and decomposed in the
// computer's local time zone. 0 means "not set". The one text form is YYYY-MM-DD HH:MM:SS.

#include <cstdint>
#include <ctime>

class LDateTime {
public:
    LDateTime() : ttTime(0) {}
    explicit LDateTime(time_t t) : ttTime(t) {}

    time_t ttTime;

    // A time before or at 1970-01-01 00:00:00 UTC is none.
    bool IsValid() const { return ttTime > 0; }

    static const char* const szMonths[12];

    // date gets "%.4d-%.2d-%.2d" (at least 11 bytes), time "%.2d:%.2d:%.2d" (at least 9 bytes);
    // both are empty when t is 0.
    static void GetDateTime(time_t t, char* date, char* time);
    // "date time" into out (LSTR bytes); an unset time gives a single blank.
    void GetDateTime(char* out) const;

    // Parses YYYY-MM-DD HH:MM:SS as local time (the time is read from position 11). An empty text
    // stores 0; a time the system cannot represent leaves t unchanged.
    static void SetDateYYYYHMMHDDTimeHHCMMCSS(time_t& t, const char* text);
    // Month 1-12; out-of-range fields are normalised by the system. A time the system cannot
    // represent (and month INT_MIN, which has no month before it) leaves t unchanged.
    static void SetDateTime(time_t& t, int year, int month, int day, int hour, int minute, int second);

    // Days of month 1-12 of the year; 0 with an error line for any other month.
    static int GetNumberOfDaysInMonth(int year, int month);

    // The same local time of day n months later (n may be negative); the day is clamped to the
    // length of the target month.
    LDateTime AdjustByMonths(int n) const;

    // Local midnight of the day the program was built, with sanity warnings against the clock.
    static LDateTime GetBuildDate();
    // The same from a build-date text "Mmm dd yyyy" and the current time.
    static LDateTime GetBuildDate(const char* buildDateText, time_t now);

    // Local midnight of the release date of the running system version.
    static LDateTime OSReleaseDate();
    // The same for a given version and current time.
    static LDateTime OSReleaseDate(unsigned char major, unsigned char minor, time_t now);

    // Two-digit and short years: below 70 is 20xx, 70 to 1899 is 19xx.
    static int ApplyYearRule(int year);
};

// A time of day: seconds after midnight.
class LDayTime {
public:
    LDayTime() : iSeconds(0) {}
    explicit LDayTime(int32_t seconds) : iSeconds(seconds) {}

    int32_t iSeconds;
};

// The local calendar fields of a non-zero time. A time the system cannot break down, or whose year
// no int holds, gives all-zero fields (year 1900, month 1, day 0).
class LDateTimeDecoder {
public:
    explicit LDateTimeDecoder(time_t tt);
    explicit LDateTimeDecoder(const LDateTime& dt);

    int GetYear() const { return tmLocal.tm_year + 1900; }
    int GetMonth() const { return tmLocal.tm_mon + 1; }
    int GetDay() const { return tmLocal.tm_mday; }
    int GetHour() const { return tmLocal.tm_hour; }
    int GetMinute() const { return tmLocal.tm_min; }
    int GetSecond() const { return tmLocal.tm_sec; }

private:
    void Decode(time_t tt);
    struct tm tmLocal;
};
