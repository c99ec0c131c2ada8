#include "ljsonnumber.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "kitbase/gen/lprintf.h"

namespace {

locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "%f" with the trailing zeros removed, then one point if the removal reached it; the first
// character stays.
void FixedTrimmed(double value, char* out)
{
    size_t n = tplsnprintf(out, LJSON_NUMBER_MAXCHARS, "%f", value);
    while (n > 1 && out[n - 1] == '0')
        n--;
    if (n > 1 && out[n - 1] == '.')
        n--;
    out[n] = 0;
}

// The shortest text that reads back as value (an exponent when that is shorter).
void Shortest(double value, char* out)
{
    auto result = std::to_chars(out, out + LJSON_NUMBER_MAXCHARS - 1, value);
    *result.ptr = 0;
}

// From here on six decimals would only add digits that a double does not hold.
constexpr double kFixedLimit = 1e21;

} // namespace

bool LJSONNumberFromText(const char* token, double& value)
{
    if (!token)
        return false;
    // Plain decimal numbers, by far the most common, go the quick way.
    const char* digits = token[0] == '-' ? token + 1 : token;
    if (IsDigit(digits[0]) && !(digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))) {
        auto result = std::from_chars(token, token + strlen(token), value);
        if (result.ec == std::errc())
            return true;
    }
    locale_t c = CLocale();
    char* end = nullptr;
    double d = c ? strtod_l(token, &end, c) : strtod(token, &end);
    if (end == token)
        return false;
    value = d;
    return true;
}

bool LJSONTreeNumberText(double value, char* out)
{
    out[0] = 0;
    if (!std::isfinite(value))
        return false;
    if (value == std::trunc(value)) {
        if (value == 0)
            tplsnprintf(out, LJSON_NUMBER_MAXCHARS, "%s", std::signbit(value) ? "-0" : "0");
        else if (std::fabs(value) < 9.2e18)
            tplsnprintf(out, LJSON_NUMBER_MAXCHARS, "%lld", (long long)value);
        else
            Shortest(value, out);
        return true;
    }
    FixedTrimmed(value, out);
    double back = 0;
    if (!LJSONNumberFromText(out, back) || back != value)
        Shortest(value, out);
    return true;
}

bool LJSONStreamNumberText(double value, char* out)
{
    out[0] = 0;
    if (!std::isfinite(value))
        return false;
    if (std::fabs(value) >= kFixedLimit)
        Shortest(value, out);
    else
        FixedTrimmed(value, out);
    return true;
}
