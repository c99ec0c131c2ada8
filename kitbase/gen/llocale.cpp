/*
 * Converts between doubles and decimal text with a point as separator, whatever the locale. ttofl
 * collects the digits before and after the point as integers and joins them at the end; ftotl lets
 * snprintf format six decimals and then replaces the locale's separator.
 */
#include "kitbase/gen/llocale.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"

namespace {

constexpr int kMaxIntegerDigits = 259;
constexpr int kMaxFractionDigits = 6;
constexpr uint64_t kExactLimit = 1ull << 53;

} // namespace

double ttofl(const char* text)
{
    if (!text)
        return 0;
    const unsigned char* p = (const unsigned char*)text;
    while (*p && *p < 33)
        p++;

    uint64_t integer = 0;
    int integerDigits = 0;
    uint64_t fraction = 0;
    int fractionDigits = 0;
    bool inFraction = false;
    bool negative = false;
    for (; *p >= 33; p++) {
        unsigned char c = *p;
        if (c >= '0' && c <= '9') {
            if (inFraction) {
                fraction = fraction * 10 + (c - '0');
                // Digits after the sixth are dropped, not rounded: "0.9999999" reads as 0.999999.
                if (++fractionDigits == kMaxFractionDigits)
                    break;
            } else if (integerDigits < kMaxIntegerDigits) {
                integerDigits++;
                // Limited to the largest signed 64-bit value.
                const uint64_t limit = INT64_MAX;
                unsigned digit = c - '0';
                // Tested before multiplying, so the sum cannot wrap; once at the limit it stays
                // there for the remaining digits.
                integer = integer > (limit - digit) / 10 ? limit : integer * 10 + digit;
            }
        } else if (c == '.' && !inFraction) {
            inFraction = true;
        } else if (c == '-') {
            negative = true;
        }
    }

    // The scale keeps leading zeros of the fraction: "1.05" gives integer 1, fraction 5 and scale
    // 100, hence 105 / 100.
    uint64_t scale = 1;
    for (int i = 0; i < fractionDigits; i++)
        scale *= 10;
    double value;
    // While the digits fit a double exactly, one division rounds the sum only once.
    if (integer <= (kExactLimit - fraction) / scale)
        value = (double)(integer * scale + fraction) / (double)scale;
    else
        value = (double)integer + (double)fraction / (double)scale;
    return negative ? -value : value;
}

char* ftotl(double value, char* out, size_t size)
{
    LDEBUGVALIDPTRWRITE(out);
    if (!out || size == 0)
        return out;
    snprintf(out, size, "%.6lf", value);
    // The locale may have put its own decimal separator in.
    if (char* comma = strchr(out, ','))
        *comma = '.';
    if (char* dot = strstr(out, "\xC2\xB7")) {
        *dot = '.';
        // This separator takes two bytes in UTF-8, so the tail, with its terminator, moves one
        // place left.
        memmove(dot + 1, dot + 2, strlen(dot + 2) + 1);
    }
    return out;
}
