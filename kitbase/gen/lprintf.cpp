/*
 * Expands printf-style formats into a writer object, with %H, %J and %U for encoded text beside
 * the usual conversions. tplprintf copies plain runs and splits off each specification;
 * ParseConversion reads its numbers and lengths, BuildFormat makes an equivalent one for snprintf,
 * and AddFormatted runs that in the C locale and passes the characters on. The va_list is shared
 * by all branches: each must take just the argument its conversion stands for, or the later ones
 * read the wrong values. From tvsnprintf on, the functions call the C library directly.
 */
#include "kitbase/gen/lprintf.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <locale.h>
#include <new>
#include <type_traits>

#include "kitbase/gen/ltextencoders.h"

// The 'l', 'll' and 'z' lengths all name 64-bit words here.
static_assert(sizeof(long) == 8 && sizeof(size_t) == 8, "the engine expects an LP64 platform");

namespace {

// Characters of one specification kept; further ones are read and dropped.
constexpr size_t kSpecMax = 257;
// Scratch area of one numeric conversion. Widths and precisions are bounded so that every
// conversion but a fixed-point number of very large magnitude fits in it.
constexpr size_t kScratch = 272;
// At this limit "%.256e" needs a sign, a digit, the point, 256 decimals and an exponent of up to
// six characters, 265 in all, which fits kScratch with its terminator.
constexpr unsigned kMaxWidth = 256;
constexpr unsigned kMaxPrecision = 256;

// Flags such as '-' and '*' are left out, so they end the specification and are taken for the
// conversion letter: "%-5d" writes "%-", uses up one argument word and goes on with "5d" as text.
bool IsSpecChar(int c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == 'l' || c == 'L' || c == 'z';
}

// What ParseConversion found in one specification. A precision of 0 differs from none: "%.f"
// prints no decimals, "%f" prints six.
struct Conversion {
    bool zeroFill = false;
    bool hasWidth = false;
    unsigned width = 0;
    bool hasPrecision = false;
    unsigned precision = 0;
    // Any of 'l', 'L', 'z'.
    bool hasLength = false;
    // The specification's last character is 'L' (long double for the floating conversions).
    bool lastIsL = false;
};

// Reads past all the digits but stops adding once value exceeds max, so it cannot overflow:
// "99999" with max 256 grows to 999, stays there and returns 256. Without digits it returns 0.
unsigned ReadNumber(const char* s, size_t n, size_t& i, unsigned max)
{
    unsigned value = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
        if (value <= max)
            value = value * 10 + (unsigned)(s[i] - '0');
        i++;
    }
    return value > max ? max : value;
}

// [0...][width][.precision][l, L, z...]; false for any other order, which the system's
// formatter would not read the way the engine reads the argument.
bool ParseConversion(const char* s, size_t n, Conversion& conv)
{
    // "08.3l" sets zeroFill, width 8, precision 3 and hasLength and reaches the end; "l5" stops at
    // the 5 and returns false.
    size_t i = 0;
    while (i < n && s[i] == '0') {
        conv.zeroFill = true;
        i++;
    }
    if (i < n && s[i] >= '1' && s[i] <= '9') {
        conv.hasWidth = true;
        conv.width = ReadNumber(s, n, i, kMaxWidth);
    }
    if (i < n && s[i] == '.') {
        i++;
        conv.hasPrecision = true;
        conv.precision = ReadNumber(s, n, i, kMaxPrecision);
    }
    while (i < n && (s[i] == 'l' || s[i] == 'L' || s[i] == 'z')) {
        conv.hasLength = true;
        i++;
    }
    // Looks at the last character only, so "lL" counts as long double and "Ll" does not; the test
    // of n guards an empty specification.
    conv.lastIsL = n > 0 && s[n - 1] == 'L';
    return i == n;
}

// Builds the system's specification: '%', the flags and numbers the conversion allows, the
// length, the conversion character.
void BuildFormat(char* out, size_t size, const Conversion& conv, bool allowZeroAndPrecision, const char* length,
                 char conversion)
{
    // Parts that stay empty vanish from the result. A parsed "08.3" with 'f' becomes "%08.3f";
    // with allowZeroAndPrecision false, as for 'c' and 'p', only the width remains, since C leaves
    // '0' and a precision undefined there.
    char width[16] = "";
    char precision[16] = "";
    if (conv.hasWidth)
        snprintf(width, sizeof(width), "%u", conv.width);
    if (conv.hasPrecision && allowZeroAndPrecision)
        snprintf(precision, sizeof(precision), ".%u", conv.precision);
    snprintf(out, size, "%%%s%s%s%s%c", conv.zeroFill && allowZeroAndPrecision ? "0" : "", width, precision, length,
             conversion);
}

// Numbers are data more often than not: the point is the decimal separator whatever the
// user's locale.
locale_t CLocale()
{
    // Created on first use, once even when threads race for it, and kept for the life of the
    // process. It is null if newlocale fails.
    static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c;
}

// Puts the calling thread in the C locale for the life of the object; uselocale leaves the other
// threads alone. When there is no C locale, saved stays null and the destructor has nothing to
// restore.
class ScopedCLocale {
public:
    ScopedCLocale()
    {
        locale_t c = CLocale();
        if (c)
            saved = uselocale(c);
    }
    ~ScopedCLocale()
    {
        if (saved)
            uselocale(saved);
    }

private:
    locale_t saved = (locale_t)0;
};

// Hands on n characters without looking for a terminator, so a %c given 0 still passes its one
// byte.
template <class T, class Writer>
void AddAll(Writer& writer, const char* text, size_t n)
{
    if constexpr (std::is_same_v<T, char>) {
        writer.AddCharacters(text, n);
    } else {
        // The step through unsigned char keeps bytes from 128 up from turning into negative values
        // in a wider T.
        for (size_t i = 0; i < n; i++)
            writer.AddChar((T)(unsigned char)text[i]);
    }
}

// The type V must be the one that format names, as snprintf cannot check it; the callers build the
// format and choose the argument side by side.
template <class T, class Writer, class V>
void AddFormatted(Writer& writer, const char* format, V value)
{
    ScopedCLocale locale;
    char scratch[kScratch];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = snprintf(scratch, sizeof(scratch), format, value);
    // A conversion that fails adds nothing, and the rest of the format is still processed.
    if (n < 0)
        return;
    // n leaves out the terminator, so a length equal to the size of scratch would already have
    // been cut.
    if ((size_t)n < sizeof(scratch)) {
        AddAll<T>(writer, scratch, (size_t)n);
        return;
    }
    // Only a fixed-point number of very large magnitude gets here.
    char* large = new (std::nothrow) char[(size_t)n + 1];
    // Without memory the number is left out rather than written cut short.
    if (!large)
        return;
    snprintf(large, (size_t)n + 1, format, value);
#pragma GCC diagnostic pop
    AddAll<T>(writer, large, (size_t)n);
    delete[] large;
}

} // namespace

template <class Writer, class T>
size_t tplprintf(Writer& writer, const T* format, va_list args)
{
    if (!format) {
        LDebug::Log("tplprintf szFormat is NULL!", true);
        return 0;
    }
    const T* p = format;
    while (*p) {
        if (*p != '%') {
            const T* run = p;
            while (*p && *p != '%')
                p++;
            writer.AddCharacters(run, (size_t)(p - run));
            continue;
        }
        const T* start = p++;
        char conv[kSpecMax + 1];
        size_t nSpec = 0;
        while (*p && IsSpecChar(*p)) {
            // p moves on even when conv is full, so an overlong specification is still consumed as
            // a whole.
            if (nSpec < kSpecMax)
                conv[nSpec++] = (char)*p;
            p++;
        }
        conv[nSpec] = 0;
        T conversion = *p;
        if (!conversion) {
            // A specification cut by the format's end is text.
            writer.AddCharacters(start, (size_t)(p - start));
            break;
        }
        p++;

        Conversion parsed;
        // The text conversions and '%' look at neither servable nor parsed, so "%10s" writes its
        // string without padding.
        bool servable = ParseConversion(conv, nSpec, parsed);
        char systemFormat[48];
        // In this switch, continue means the conversion has been served, while break leads to the
        // code below that copies the specification as text and skips an argument.
        switch (conversion) {
        case '%':
            writer.AddChar('%');
            continue;
        case 's': {
            const T* text = va_arg(args, const T*);
            if (!text)
                LDebug::Log("tplprintf NULL found in place of string", true);
            else
                writer.Add(text);
            continue;
        }
        case 'H': {
            const T* text = va_arg(args, const T*);
            if (!text)
                LDebug::Log("tplprintf NULL found in place of %H", true);
            else
                LHTMLEncodeToWriter(writer, text);
            continue;
        }
        case 'J': {
            const T* text = va_arg(args, const T*);
            if (!text)
                LDebug::Log("tplprintf NULL found in place of %J", true);
            else
                LJSONEscapeStringToWriter(writer, text);
            continue;
        }
        case 'U': {
            const T* text = va_arg(args, const T*);
            if (!text) {
                LDebug::Log("tplprintf NULL found in place of %U", true);
            } else {
                // Encoded one character at a time, up to the terminator.
                for (; *text; text++)
                    LURIEncodeToWriterDirect(writer, (char)*text);
            }
            continue;
        }
        case 'Q':
            LDebug::Log("tplprintf please define BUILD_SUPPORT_SQL if you want to use %Q in printf format", true);
            servable = false;
            break;
        case 'V':
            LDebug::Log("tplprintf please define BUILD_SUPPORT_JAVASCRIPTINPRINTF if you want to use %V in printf "
                        "format",
                        true);
            servable = false;
            break;
        case 'e':
        case 'f':
        case 'g':
            if (!servable)
                break;
            // Only a final 'L' reads a long double. "%lf" reads a double, as in C, and goes to
            // snprintf as "%f".
            if (parsed.lastIsL) {
                BuildFormat(systemFormat, sizeof(systemFormat), parsed, true, "L", (char)conversion);
                AddFormatted<T>(writer, systemFormat, va_arg(args, long double));
            } else {
                BuildFormat(systemFormat, sizeof(systemFormat), parsed, true, "", (char)conversion);
                AddFormatted<T>(writer, systemFormat, va_arg(args, double));
            }
            continue;
        case 'd':
        case 'i':
            if (!servable)
                break;
            // Any length letter selects 64 bits, so "%ld" and "%zd" both become "%lld" and take a
            // long long; without one an int is taken.
            BuildFormat(systemFormat, sizeof(systemFormat), parsed, true, parsed.hasLength ? "ll" : "",
                        (char)conversion);
            if (parsed.hasLength)
                AddFormatted<T>(writer, systemFormat, va_arg(args, long long));
            else
                AddFormatted<T>(writer, systemFormat, va_arg(args, int));
            continue;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            if (!servable)
                break;
            // As for the signed conversions: "%zu" becomes "%llu", while "%08x" keeps its form and
            // takes an unsigned int.
            BuildFormat(systemFormat, sizeof(systemFormat), parsed, true, parsed.hasLength ? "ll" : "",
                        (char)conversion);
            if (parsed.hasLength)
                AddFormatted<T>(writer, systemFormat, va_arg(args, unsigned long long));
            else
                AddFormatted<T>(writer, systemFormat, va_arg(args, unsigned int));
            continue;
        case 'c':
            if (!servable)
                break;
            // A character: one byte, whatever length was given.
            BuildFormat(systemFormat, sizeof(systemFormat), parsed, false, "", 'c');
            AddFormatted<T>(writer, systemFormat, va_arg(args, int));
            continue;
        case 'p':
            if (!servable)
                break;
            BuildFormat(systemFormat, sizeof(systemFormat), parsed, false, "", 'p');
            AddFormatted<T>(writer, systemFormat, va_arg(args, void*));
            continue;
        default:
            servable = false;
            break;
        }
        // Anything the system's formatter cannot serve ('*', flags, unknown letters, a
        // specification out of order) is written as it stands; it takes one argument word.
        (void)va_arg(args, uint64_t);
        // p already stands behind the conversion letter, so the copy runs from '%' through that
        // letter.
        writer.AddCharacters(start, (size_t)(p - start));
    }
    // The length is the writer's own figure, not a count of what this call added.
    return writer.GetLength();
}

// The body of tplprintf is visible only here, so each writer type used elsewhere needs its own
// line.
template size_t tplprintf(LFixedLengthStringWriterTemplate<char>&, const char*, va_list);
template size_t tplprintf(LStringLongTemplateWriter<char>&, const char*, va_list);
template size_t tplprintf(LStringLongTemplateAppender<char>&, const char*, va_list);

// Overloads the C library's name; a writer as first argument selects this one.
size_t sprintf(LFixedLengthStringWriterTemplate<char>& writer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t n = tplprintf(writer, format, args);
    va_end(args);
    return n;
}

size_t tplsnprintf(char* buffer, size_t size, const char* format, ...)
{
    LDEBUGVALIDPTRWRITE(buffer);
    va_list args;
    va_start(args, format);
    size_t n;
    {
        LFixedLengthStringWriterTemplate<char> writer(buffer, size);
        n = tplprintf(writer, format, args);
    }
    va_end(args);
    return n;
}

// Goes to the system's formatter, so %H, %J and %U are not available and the decimal separator
// follows the current locale. The result is the length the full text needs, even when the buffer
// was too small, or negative on error.
int tvsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
    return vsnprintf(buffer, size, format, args);
}

int cvsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
    return vsnprintf(buffer, size, format, args);
}

int tsnprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int csnprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int wsnprintf(wchar_t* buffer, size_t size, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vswprintf(buffer, size, format, args);
    va_end(args);
    // vswprintf returns a negative value when the text does not fit, instead of the length needed,
    // so the terminator is set here for that case too. A null buffer or a size of 0 has no last
    // place to write to.
    if (buffer && size && (n < 0 || (size_t)n >= size))
        buffer[size - 1] = 0;
    return n;
}
