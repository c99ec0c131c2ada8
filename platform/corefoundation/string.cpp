/*
 * Converts text between byte encodings and the UTF-16 units a String holds, and orders UTF-8
 * strings with their digit runs taken as numbers. The creators yield either a whole new String or
 * nullptr, never a partial one. One strict decoder serves both creation and the well-formedness
 * check, so the two accept the same input. Reading back as UTF-8 fills a buffer of the caller's,
 * and the comparison works on std::string alone.
 */
#include "platform/corefoundation/string.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string>

#include <QCollator>
#include <QLocale>
#include <QString>

namespace cf {

namespace {

// Decodes one well-formed sequence at p (n bytes left); 0 when it is not one.
size_t DecodeUTF8(const unsigned char* p, size_t n, char32_t& code)
{
    // The caller must pass n of at least 1, since the lead byte is read before n is checked. It
    // gives the length and the first payload bits, and each later byte adds six: E2 82 AC goes
    // 0x2, 0x82, 0x20AC.
    unsigned char lead = p[0];
    size_t need;
    char32_t min;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        need = 2;
        code = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        need = 3;
        code = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        need = 4;
        code = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, so a sequence cut off by the end of the input is refused without
    // reading past it.
    if (n < need)
        return 0;
    for (size_t i = 1; i < need; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms through min (C0 80 would give 0, below 0x80), values past the Unicode
    // range and surrogates. code has been written by then, so it means something only when the
    // result is not 0.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return need;
}

} // namespace

StringRef StringCreateWithBytesUTF8(const char* bytes, size_t length)
{
    if (!bytes && length)
        return nullptr;
    std::u16string units;
    // Enough for any input: a sequence never makes more units than it has bytes, the longest being
    // four bytes for two units.
    units.reserve(length);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t at = 0;
    while (at < length) {
        char32_t code = 0;
        size_t used = DecodeUTF8(p + at, length - at, code);
        if (!used)
            return nullptr;
        at += used;
        if (code >= 0x10000) {
            // Splits the code into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D
            // give D83D and lower ten bits 0x200 give DE00.
            code -= 0x10000;
            units.push_back(char16_t(0xD800 + (code >> 10)));
            units.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(char16_t(code));
        }
    }
    return new String(std::move(units));
}

StringRef StringCreateWithCStringUTF8(const char* text)
{
    return text ? StringCreateWithBytesUTF8(text, strlen(text)) : nullptr;
}

bool IsWellFormedUTF8(const char* bytes, size_t length)
{
    if (!bytes)
        return length == 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    size_t at = 0;
    while (at < length) {
        // ASCII skips the decoder, which would accept such a byte anyway.
        if (p[at] < 0x80) {
            at++;
            continue;
        }
        char32_t code = 0;
        size_t used = DecodeUTF8(p + at, length - at, code);
        if (!used)
            return false;
        at += used;
    }
    return true;
}

StringRef StringCreateWithCharacters(const char16_t* units, size_t count)
{
    if (!units && count)
        return nullptr;
    return new String(std::u16string(units ? units : u"", count));
}

// Unlike the creators above, a null pointer fails here even with length 0.
StringRef StringCreateWithBytesMacRoman(const char* bytes, size_t length)
{
    if (!bytes)
        return nullptr;
    iconv_t cd = iconv_open("UTF-16LE", "MACINTOSH");
    if (cd == (iconv_t)-1)
        return nullptr;
    std::string out(length * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes);
    size_t inLeft = length;
    char* to = out.data();
    size_t toLeft = out.size();
    size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
    iconv_close(cd);
    if (done == (size_t)-1)
        return nullptr;
    size_t bytesOut = out.size() - toLeft;
    std::u16string units(bytesOut / 2, u'\0');
    // Joins the bytes low first, as UTF-16LE lays them out, so the result does not depend on the
    // byte order of the machine.
    for (size_t i = 0; i < units.size(); i++)
        units[i] = char16_t((unsigned char)out[2 * i] | ((unsigned char)out[2 * i + 1] << 8));
    return new String(std::move(units));
}

size_t StringGetLength(StringRef string)
{
    return string ? string->units.size() : 0;
}

// A start equal to the length copies nothing. count is cut to what is left, the rest of out stays
// untouched and no terminator is added.
void StringGetCharacters(StringRef string, size_t start, size_t count, char16_t* out)
{
    if (!string || !out || start > string->units.size())
        return;
    count = std::min(count, string->units.size() - start);
    memcpy(out, string->units.data() + start, count * sizeof(char16_t));
}

// On failure the buffer, if it has any room, still holds a terminated string: the whole characters
// written before the one that did not fit or was an unpaired surrogate.
bool StringGetCStringUTF8(StringRef string, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return false;
    buffer[0] = 0;
    if (!string)
        return false;
    const std::u16string& u = string->units;
    size_t at = 0;
    for (size_t i = 0; i < u.size(); i++) {
        char32_t code = u[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            i++;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            buffer[at] = 0;
            return false;
        }
        char seq[4];
        size_t n;
        if (code < 0x80) {
            seq[0] = char(code);
            n = 1;
        } else if (code < 0x800) {
            seq[0] = char(0xC0 | (code >> 6));
            seq[1] = char(0x80 | (code & 0x3F));
            n = 2;
        } else if (code < 0x10000) {
            seq[0] = char(0xE0 | (code >> 12));
            seq[1] = char(0x80 | ((code >> 6) & 0x3F));
            seq[2] = char(0x80 | (code & 0x3F));
            n = 3;
        } else {
            seq[0] = char(0xF0 | (code >> 18));
            seq[1] = char(0x80 | ((code >> 12) & 0x3F));
            seq[2] = char(0x80 | ((code >> 6) & 0x3F));
            seq[3] = char(0x80 | (code & 0x3F));
            n = 4;
        }
        // The extra byte keeps room for the terminator. A two-byte character needs a size of 3;
        // with 2 the result is false and an empty string.
        if (at + n + 1 > size) {
            buffer[at] = 0;
            return false;
        }
        memcpy(buffer + at, seq, n);
        at += n;
    }
    buffer[at] = 0;
    return true;
}

size_t StringGetMaximumSizeUTF8(size_t length)
{
    // Three bytes is the most a single unit needs; a surrogate pair takes four for its two. The
    // terminator is not counted, so StringGetCStringUTF8 may need one byte more.
    return length * 3;
}

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Code point order (UTF-8 bytes compared unsigned give it) with runs of digits compared by their
// value; of runs of equal value, the one with fewer leading zeros first when nothing else differs.
int CompareCodePointsNumeric(const std::string& a, const std::string& b)
{
    size_t i = 0;
    size_t j = 0;
    int zeros = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t startA = i;
            size_t startB = j;
            while (i < a.size() && a[i] == '0')
                i++;
            while (j < b.size() && b[j] == '0')
                j++;
            size_t valueA = i;
            size_t valueB = j;
            while (i < a.size() && IsDigit(a[i]))
                i++;
            while (j < b.size() && IsDigit(b[j]))
                j++;
            // Without leading zeros the longer run is the larger value; of equal lengths, the
            // first differing digit decides.
            if (i - valueA != j - valueB)
                return i - valueA < j - valueB ? -1 : 1;
            if (int order = a.compare(valueA, i - valueA, b, valueB, j - valueB))
                return order < 0 ? -1 : 1;
            // Only the first run that differs in zeros is remembered; later ones do not change it.
            if (!zeros && valueA - startA != valueB - startB)
                zeros = valueA - startA < valueB - startB ? -1 : 1;
            continue;
        }
        // Unsigned, because where char is signed the bytes from 0x80 up would sort before ASCII.
        auto x = (unsigned char)a[i];
        auto y = (unsigned char)b[j];
        if (x != y)
            return x < y ? -1 : 1;
        i++;
        j++;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return zeros;
}

} // namespace

int StringCompareNumericInLocale(const std::string& a, const std::string& b)
{
    // The toolkit's collator compares plainly in the C locale, whatever its numeric mode.
    if (QLocale().language() == QLocale::C)
        return CompareCodePointsNumeric(a, b);
    // One collator per thread, made again only when the locale changes.
    thread_local QCollator collator;
    thread_local QString name;
    QLocale locale;
    // The name is empty on a thread's first call, which forces the set-up; after that the default
    // locale is looked at on each call, so a change takes effect at once.
    if (name.isEmpty() || name != locale.name()) {
        collator = QCollator(locale);
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseSensitive);
        name = locale.name();
    }
    return collator.compare(QString::fromUtf8(a.data(), (qsizetype)a.size()),
                            QString::fromUtf8(b.data(), (qsizetype)b.size()));
}

} // namespace cf
