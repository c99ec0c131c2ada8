/*
 * Null-tolerant helpers for C strings: length, comparison, copying, case change in place, and
 * conversion between integers and text. A null text is treated as an empty one, and nothing is
 * written through a null buffer. The logical compare stands on the digit-run helpers, so numbers
 * inside names are ordered by value. The digit-run value and the text parser both stop at the
 * 64-bit limits instead of wrapping.
 */
#include "kitbase/gen/lstringprimitives.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "kitbase/gen/ldebug.h"

size_t tstrlen(const tchar* text)
{
    LDEBUGVALIDPTRREAD(text);
    return text ? strlen(text) : 0;
}

// Counts 16-bit units, not characters: a UTF-16 surrogate pair counts as 2.
size_t lstrlen(const unsigned short* text)
{
    size_t n = 0;
    if (text) {
        while (text[n])
            n++;
    }
    return n;
}

size_t lstrlen(const char16_t* text)
{
    return lstrlen((const unsigned short*)text);
}

int tstrcmp(const tchar* a, const tchar* b)
{
    LDEBUGVALIDPTRREAD(a);
    LDEBUGVALIDPTRREAD(b);
    return strcmp(a ? a : "", b ? b : "");
}

int tstricmp(const tchar* a, const tchar* b)
{
    LDEBUGVALIDPTRREAD(a);
    LDEBUGVALIDPTRREAD(b);
    return strcasecmp(a ? a : "", b ? b : "");
}

// The copy has no bound of its own, so the caller must provide room for the whole text and its
// terminator.
tchar* tstrcpy(tchar* to, const tchar* from)
{
    // An empty registry slot would match a null pointer.
    if (from)
        LDEBUGMUSTBESHORTSTR(from);
    LDEBUGVALIDPTRWRITE(to);
    LDEBUGVALIDPTRREAD(from);
    if (!to)
        return to;
    return strcpy(to, from ? from : "");
}

size_t tstrlcpy(tchar* to, const tchar* from, size_t size)
{
    LDEBUGVALIDPTRWRITE(to);
    LDEBUGVALIDPTRREAD(from);
    if (!from)
        from = "";
    // The full source length is returned even when the copy is cut, so a result of size or more
    // means text was lost. With "abcdef" and size 4, "abc" is stored and 6 is returned.
    size_t length = strlen(from);
    if (to && size) {
        size_t n = length < size - 1 ? length : size - 1;
        memcpy(to, from, n);
        to[n] = 0;
    }
    return length;
}

char* strlwr(char* text)
{
    LDEBUGVALIDPTRWRITE(text);
    if (text) {
        // The cast matters: tolower() is defined for unsigned char values and EOF, and a plain
        // char above 0x7F may be negative.
        for (char* p = text; *p; p++)
            *p = (char)tolower((unsigned char)*p);
    }
    return text;
}

char* strupr(char* text)
{
    LDEBUGVALIDPTRWRITE(text);
    if (text) {
        for (char* p = text; *p; p++)
            *p = (char)toupper((unsigned char)*p);
    }
    return text;
}

char* itoa(long value, char* buffer, int radix)
{
    LDEBUGVALIDPTRWRITE(buffer);
    if (!buffer)
        return buffer;
    // 11 octal digits or a sign and 10 decimal digits, and the terminator.
    const size_t kRoom = 12;
    // Only the low 32 bits are printed, whatever the width of long. In base 16, -1 gives ffffffff;
    // in base 10 the same bits are read back as signed.
    uint32_t low = (uint32_t)value;
    if (radix == 8) {
        snprintf(buffer, kRoom, "%o", low);
    } else if (radix == 16) {
        snprintf(buffer, kRoom, "%x", low);
    } else {
        if (radix != 10) {
            LDebug::LogPrettyFunctionF("char *ltoa(long, char *, int)", true, "%s %d",
                                       "ltoa()/itoa() on LUNIXLIKE do not currently handle iRadix:%d, using base "
                                       "10 instead.",
                                       radix);
        }
        snprintf(buffer, kRoom, "%d", (int32_t)low);
    }
    return buffer;
}

namespace {

// Signedness matters in base 10 alone; octal and hex show the bit pattern. The buffer must hold 23
// bytes for the longest result.
char* Int64ToText(uint64_t bits, bool isSigned, char* buffer, int radix)
{
    LDEBUGVALIDPTRWRITE(buffer);
    if (!buffer)
        return buffer;
    // 22 octal digits or a sign and 19 decimal digits, and the terminator.
    const size_t kRoom = 23;
    if (radix == 8)
        snprintf(buffer, kRoom, "%llo", (unsigned long long)bits);
    else if (radix == 16)
        snprintf(buffer, kRoom, "%llx", (unsigned long long)bits);
    else {
        if (radix != 10)
            LDEBUGPF("radix %d is not handled, using base 10 instead", radix);
        if (isSigned)
            snprintf(buffer, kRoom, "%lld", (long long)(int64_t)bits);
        else
            snprintf(buffer, kRoom, "%llu", (unsigned long long)bits);
    }
    return buffer;
}

} // namespace

char* LInt64ToText(int64_t value, char* buffer, int radix)
{
    return Int64ToText((uint64_t)value, true, buffer, radix);
}

char* LUInt64ToText(uint64_t value, char* buffer, int radix)
{
    return Int64ToText(value, false, buffer, radix);
}

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

size_t DigitRun(const char* p)
{
    size_t n = 0;
    while (p[n] >= '0' && p[n] <= '9')
        n++;
    return n;
}

// A run too long for 64 bits counts as the largest value.
int64_t DigitRunValue(const char* p, size_t n)
{
    int64_t value = 0;
    for (size_t i = 0; i < n; i++) {
        int digit = p[i] - '0';
        // Tested before multiplying, as signed overflow is undefined. With value
        // 922337203685477580 and digit 8 the limit is 922337203685477579, so the result saturates;
        // with digit 7 it still fits.
        if (value > (INT64_MAX - digit) / 10)
            return INT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// Folds ASCII letters alone, without the locale. The signed result places bytes from 0x80 up
// before ASCII.
signed char UpperAscii(char c)
{
    if (c >= 'a' && c <= 'z')
        c = (char)(c - 'a' + 'A');
    return (signed char)c;
}

} // namespace

int LStringCompareLogical(const char* a, const char* b)
{
    LDEBUGVALIDPTRREAD(a);
    LDEBUGVALIDPTRREAD(b);
    if (!a)
        a = "";
    if (!b)
        b = "";
    for (;;) {
        // Identical bytes are passed over together (names in a list mostly share long starts);
        // each pass begins where a digit run or a character has just ended in both.
        const char* const start = a;
        while (*a == *b && *a) {
            a++;
            b++;
        }
        if (*a == *b)
            return 0;
        // Stopped inside a digit run, or at its end in one text only: the run is compared whole,
        // from its first digit.
        if (IsDigit(*a) || IsDigit(*b)) {
            // Both pointers can step back together because the bytes passed over were identical.
            // For "cat 12" and "cat 10" the scan stops at 2 and 0, then returns to the 1, so 12 is
            // compared with 10.
            while (a > start && IsDigit(a[-1])) {
                a--;
                b--;
            }
        }
        if (!*a)
            return -1;
        if (!*b)
            return 1;
        if (IsDigit(*a) && IsDigit(*b)) {
            size_t runA = DigitRun(a);
            size_t runB = DigitRun(b);
            // Compared by sign, not by difference: the values need not fit an int.
            int64_t valueA = DigitRunValue(a, runA);
            int64_t valueB = DigitRunValue(b, runB);
            if (valueA != valueB)
                return valueA < valueB ? -1 : 1;
            // Leading zeros decide only when both texts end here: "a 1" sorts before "a 01". With
            // more text after the runs they are ignored, so "01a" and "1a" compare equal.
            if (!a[runA] && !b[runB])
                return runA < runB ? -1 : (runA > runB ? 1 : 0);
            a += runA;
            b += runB;
            continue;
        }
        signed char ca = UpperAscii(*a);
        signed char cb = UpperAscii(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        a++;
        b++;
    }
}

int64_t LTextToInt64Saturated(const char* text)
{
    if (!text)
        return 0;
    // Skips blanks and control characters, that is, bytes below '!'. Parsing later ends at the
    // first non-digit, and a text without digits gives 0.
    while (*text && (unsigned char)*text < '!')
        text++;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        const int digit = *text - '0';
        // Negative values are built downwards, since INT64_MIN has no positive counterpart. For a
        // last digit of 8 the bound is -922337203685477580, so INT64_MIN itself is still reached;
        // a 9 there saturates.
        if (negative ? value < (INT64_MIN + digit) / 10 : value > (INT64_MAX - digit) / 10)
            return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + (negative ? -digit : digit);
    }
    return value;
}
