#include "kitbase/gen/ldatetime.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ltypes.h"
#include "platform/iokit/machine.h"

const char* const LDateTime::szMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

constexpr time_t kDaysSinceBuildLimit = 77846400; // 901 days
constexpr time_t kBuildInFutureLimit = -172800;   // two days ahead
constexpr time_t kLargestTime = 2147483647;

// Reads one decimal number the way the C library's "%d" does: blanks, an optional sign, digits.
// Returns the position after it, or null when no digit follows.
const char* ReadNumber(const char* p, int& value)
{
    while (*p && isspace((unsigned char)*p))
        p++;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    if (!isdigit((unsigned char)*p))
        return nullptr;
    long long v = 0;
    while (isdigit((unsigned char)*p)) {
        if (v < INT_MAX)
            v = v * 10 + (*p - '0');
        p++;
    }
    if (v > INT_MAX)
        v = INT_MAX;
    value = (int)(negative ? -v : v);
    return p;
}

// Up to count numbers separated by sep; stops at the first mismatch, leaving later fields as
// they are.
void ReadFields(const char* p, char sep, int* fields, int count)
{
    for (int i = 0; i < count; i++) {
        if (i > 0) {
            if (*p != sep)
                return;
            p++;
        }
        p = ReadNumber(p, fields[i]);
        if (!p)
            return;
    }
}

// Local time from fields (month 0-11); daylight saving time decided by the system. -1 when the
// system cannot represent it.
time_t MakeLocal(int year, int month0, int day, int hour, int minute, int second)
{
    struct tm t;
    memset(&t, 0, sizeof(t));
    t.tm_year = LDateTime::ApplyYearRule(year) - 1900;
    t.tm_mon = month0;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

// Stands in for the system-version selectors: the running kernel's release numbers.
unsigned char SystemVersionPart(int index)
{
    unsigned parts[3] = {0, 0, 0};
    if (!iokit::SystemVersion(parts[0], parts[1], parts[2]))
        return 0;
    unsigned v = parts[index];
    return (unsigned char)(v > 255 ? 255 : v);
}

} // namespace

int LDateTime::ApplyYearRule(int year)
{
    if (year < 70)
        return 2000 + year;
    if (year < 1900)
        return 1900 + year;
    return year;
}

void LDateTime::GetDateTime(time_t t, char* date, char* time)
{
    date[0] = 0;
    time[0] = 0;
    if (t == 0)
        return;
    LDateTimeDecoder d(t);
    // Years past 9999 would not fit the caller's buffer: cut.
    char text[64];
    snprintf(text, sizeof(text), "%.4d-%.2d-%.2d", d.GetYear(), d.GetMonth(), d.GetDay());
    snprintf(date, 11, "%.10s", text);
    snprintf(text, sizeof(text), "%.2d:%.2d:%.2d", d.GetHour(), d.GetMinute(), d.GetSecond());
    snprintf(time, 9, "%.8s", text);
}

void LDateTime::GetDateTime(char* out) const
{
    char date[16];
    char time[16];
    GetDateTime(ttTime, date, time);
    snprintf(out, LSTR, "%s %s", date, time);
}

void LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(time_t& t, const char* text)
{
    if (!text || !*text) {
        t = 0;
        return;
    }
    int date[3] = {0, 1, 1};
    int time[3] = {0, 0, 0};
    ReadFields(text, '-', date, 3);
    // The time stands at a fixed place; a shorter text has none.
    if (strnlen(text, 12) > 11)
        ReadFields(text + 11, ':', time, 3);
    time_t result = MakeLocal(date[0], date[1] - 1, date[2], time[0], time[1], time[2]);
    if (result != (time_t)-1)
        t = result;
}

void LDateTime::SetDateTime(time_t& t, int year, int month, int day, int hour, int minute, int second)
{
    // Month INT_MIN has no month before it: the time is not representable.
    if (month == INT_MIN)
        return;
    time_t result = MakeLocal(year, month - 1, day, hour, minute, second);
    if (result != (time_t)-1)
        t = result;
}

int LDateTime::GetNumberOfDaysInMonth(int year, int month)
{
    switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
        return 31;
    case 4: case 6: case 9: case 11:
        return 30;
    case 2:
        return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 29 : 28;
    default:
        LDebug::Log("LDateTime::GetNumberOfDaysInMonth  Invalid month: ", month, true);
        return 0;
    }
}

LDateTime LDateTime::AdjustByMonths(int n) const
{
    LDateTimeDecoder d(*this);
    long long wideYear = d.GetYear();
    long long m = (long long)(d.GetMonth() - 1) + n;
    int month0;
    if (m >= 12) {
        wideYear += m / 12;
        month0 = (int)(m % 12);
    } else if (m >= 0) {
        month0 = (int)m;
    } else {
        long long back = -(m + 1);
        wideYear -= back / 12 + 1;
        month0 = (int)(11 - back % 12);
    }
    // A year no int holds is no time the system can represent either.
    if (wideYear > INT_MAX || wideYear < INT_MIN)
        return LDateTime((time_t)-1);
    int year = (int)wideYear;
    int day = d.GetDay();
    int length = GetNumberOfDaysInMonth(ApplyYearRule(year), month0 + 1);
    if (day > length)
        day = length;
    return LDateTime(MakeLocal(year, month0, day, d.GetHour(), d.GetMinute(), d.GetSecond()));
}

LDateTime LDateTime::GetBuildDate()
{
    return GetBuildDate(__DATE__, time(nullptr));
}

LDateTime LDateTime::GetBuildDate(const char* buildDateText, time_t now)
{
    LDebug::Log("LDateTime::GetBuildDate", false);
    int month0 = 0;
    for (int i = 0; i < 12; i++) {
        if (strncmp(buildDateText, szMonths[i], 3) == 0) {
            month0 = i;
            break;
        }
    }
    int day = 1;
    int year = 0;
    const char* p = buildDateText;
    while (*p && !isspace((unsigned char)*p))
        p++;
    p = ReadNumber(p, day);
    if (p)
        ReadNumber(p, year);
    LDateTime build(MakeLocal(year, month0, day, 0, 0, 0));
    // Saturated: a clock at either end of time_t must not overflow the difference.
    time_t since;
    if (__builtin_sub_overflow(now, build.ttTime, &since))
        since = now < 0 ? std::numeric_limits<time_t>::min() : std::numeric_limits<time_t>::max();
    if (since >= kDaysSinceBuildLimit)
        LDebug::Log("iDaysSinceBuild > 900 - is this broken or wrong version run", true);
    else if (since <= kBuildInFutureLimit)
        LDebug::Log("Build Date seems to be in the future", true);
    return build;
}

LDateTime LDateTime::OSReleaseDate()
{
    static unsigned char major = 0;
    static unsigned char minor = 0;
    if (major == 0)
        major = SystemVersionPart(0);
    if (minor == 0)
        minor = SystemVersionPart(1);
    return OSReleaseDate(major, minor, time(nullptr));
}

LDateTime LDateTime::OSReleaseDate(unsigned char major, unsigned char minor, time_t now)
{
    if (now >= MakeLocal(2020, 9, 15, 0, 0, 0))
        LDebug::Log("May need to update this now for a new macOS release", true);
    if ((major == 10 && minor > 15) || major > 10) {
        LDebug::Log("Unrecognised OS version", true);
        return LDateTime(kLargestTime);
    }
    static const struct {
        unsigned char minor;
        int year, month, day;
    } releases[] = {
        {15, 2019, 10, 7}, {14, 2018, 9, 24}, {13, 2017, 9, 25}, {12, 2016, 9, 20},
        {11, 2015, 9, 30}, {10, 2014, 10, 16}, {9, 2013, 10, 22},
    };
    if (major == 10) {
        for (const auto& r : releases) {
            if (minor == r.minor)
                return LDateTime(MakeLocal(r.year, r.month - 1, r.day, 0, 0, 0));
        }
    }
    LDebug::Log("Unsupported old macOS version", true);
    return LDateTime(kLargestTime);
}

LDateTimeDecoder::LDateTimeDecoder(time_t tt)
{
    LASSERTFUNC(tt != 0);
    Decode(tt);
}

LDateTimeDecoder::LDateTimeDecoder(const LDateTime& dt)
{
    LASSERTFUNC(dt.ttTime != 0);
    Decode(dt.ttTime);
}

void LDateTimeDecoder::Decode(time_t tt)
{
    // A year past INT_MAX - 1900 would overflow GetYear: decoded as a failure, like a time the
    // system cannot break down at all.
    if (!localtime_r(&tt, &tmLocal) || tmLocal.tm_year > INT_MAX - 1900)
        memset(&tmLocal, 0, sizeof(tmLocal));
}
