#pragma once
// The system's string functions with the trace's pointer checks. A null pointer is reported and
// then read as the empty text, never through.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kitbase/gen/ltypes.h"

// Length in bytes (strlen).
size_t tstrlen(const tchar* text);
// Length in 16-bit units of a text ended by a 0 unit; no checks.
size_t lstrlen(const unsigned short* text);
size_t lstrlen(const char16_t* text);
// Case-sensitive byte comparison (strcmp).
int tstrcmp(const tchar* a, const tchar* b);
// Comparison ignoring the case of ASCII letters (strcasecmp).
int tstricmp(const tchar* a, const tchar* b);
// Unbounded copy (strcpy). Handing it a long string's buffer is reported: use tstrlcpy.
tchar* tstrcpy(tchar* to, const tchar* from);
// Bounded copy (strlcpy): at most size - 1 bytes and the terminator; returns the length of from.
// Byte-wise, so a cut may split a UTF-8 character (utf8strlcpy does not).
size_t tstrlcpy(tchar* to, const tchar* from, size_t size);

// Each byte through tolower / toupper in place: ASCII letters change, every other byte stays.
char* strlwr(char* text);
char* strupr(char* text);

// The low 32 bits of value in radix 8, 10 or 16 (lower-case digits; a negative value in radix 8
// or 16 shows its 32-bit two's complement). Any other radix is reported and gives base 10.
// buffer holds at least 12 characters.
char* itoa(long value, char* buffer, int radix);

// 64-bit integers in radix 8, 10 or 16; buffer holds at least 23 characters.
// A signed decimal as settings store it: leading characters below '!' skipped, one '+' or '-',
// digits up to the first non-digit (none, or a null text: 0); a value past the range stops at
// its end.
int64_t LTextToInt64Saturated(const char* text);
char* LInt64ToText(int64_t value, char* buffer, int radix);
char* LUInt64ToText(uint64_t value, char* buffer, int radix);
template <class I>
    requires std::is_integral_v<I>
char* i64tot(I value, char* buffer, int radix)
{
    if constexpr (std::is_signed_v<I>)
        return LInt64ToText((int64_t)value, buffer, radix);
    else
        return LUInt64ToText((uint64_t)value, buffer, radix);
}

// Natural order: runs of digits compare by value, other bytes after upper-casing ASCII letters
// (as signed bytes, so UTF-8 sequences sort before ASCII). Below zero when a sorts first.
int LStringCompareLogical(const char* a, const char* b);

// First case-insensitive (ASCII) occurrence of find in text, or null. An empty find is found at
// the start.
template <class T>
const T* stristrTemplate(const T* text, const T* find)
{
    if (!text || !find)
        return nullptr;
    size_t findLength = 0;
    while (find[findLength])
        findLength++;
    size_t textLength = 0;
    while (text[textLength])
        textLength++;
    if (findLength > textLength)
        return nullptr;
    for (size_t start = 0; start + findLength <= textLength; start++) {
        size_t i = 0;
        while (i < findLength && toupper((unsigned char)text[start + i]) == toupper((unsigned char)find[i]))
            i++;
        if (i == findLength)
            return text + start;
    }
    return nullptr;
}

// True when text begins with prefix (case-sensitive; an empty prefix gives true).
template <class T>
bool LStringStartsWith(const T* text, const T* prefix)
{
    if (!text || !prefix)
        return false;
    for (; *prefix; prefix++, text++) {
        if (*text != *prefix)
            return false;
    }
    return true;
}

// Removes every occurrence of c in place; returns text. The character 0 changes nothing.
template <class T>
T* LStringRemoveChar(T* text, T c)
{
    if (!text || !c)
        return text;
    T* to = text;
    for (const T* from = text; *from; from++) {
        if (*from != c)
            *to++ = *from;
    }
    *to = 0;
    return text;
}
