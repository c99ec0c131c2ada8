#pragma once
// Encoders that make UTF-8 text safe inside HTML, a JSON string or a URI, and the URI decoder.
// They work byte by byte and write through any writer of lprintf.h (AddChar); none of them
// writes a terminator, the writer's owner does. With a fixed writer every output character is
// subject to its limit, so an entity or escape can be cut in the middle.

#include <cstddef>
#include <type_traits>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"

namespace ltextencoders {

inline const char kHexDigits[] = "0123456789ABCDEF";

template <class Writer>
void AddText(Writer& writer, const char* text)
{
    while (*text)
        writer.AddChar(*text++);
}

inline int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// Decodes the unit at text[i] and moves i past it. False for an escape cut by the text's end:
// i then stands at the terminator and nothing was written.
template <class Writer>
bool DecodeUnit(Writer& writer, const char* text, size_t& i)
{
    char c = text[i];
    if (c == '+') {
        writer.AddChar(' ');
        i++;
        return true;
    }
    if (c != '%') {
        writer.AddChar(c);
        i++;
        return true;
    }
    if (!text[i + 1]) {
        i += 1;
        return false;
    }
    if (!text[i + 2]) {
        i += 2;
        return false;
    }
    int byte = HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]);
    i += 3;
    if (!byte)
        LDebug::Log("LURIDecodeToWriterDirect  Zero result or invalid escape character", true);
    else
        writer.AddChar((char)byte);
    return true;
}

inline bool InSet(char c, const char* set)
{
    if (!c)
        return false;
    for (; *set; set++) {
        if (*set == c)
            return true;
    }
    return false;
}

} // namespace ltextencoders

// HTML encoding with line-break markup: one line break (CR, LF or CR LF) becomes "<br>", two
// become "<p>", each further one adds a "<br>" before the "<p>".
template <class Writer, class T>
void LHTMLEncodeToWriter(Writer& writer, const T* text)
{
    LDEBUGVALIDPTRREAD(text);
    if (!text)
        return;
    bool pending = false;
    bool paragraph = false;
    T first = 0;
    for (const T* p = text;; p++) {
        T c = *p;
        if (c == '\r' || c == '\n') {
            if (!pending) {
                pending = true;
                first = c;
                paragraph = false;
            } else if (c == first) {
                if (paragraph)
                    ltextencoders::AddText(writer, "<br>");
                else
                    paragraph = true;
            }
            continue;
        }
        if (paragraph) {
            ltextencoders::AddText(writer, "<p>");
            paragraph = false;
            pending = false;
        } else if (pending) {
            ltextencoders::AddText(writer, "<br>");
            pending = false;
        }
        if (!c)
            return;
        switch (c) {
        case '"':
            ltextencoders::AddText(writer, "&quot;");
            break;
        case '&':
            ltextencoders::AddText(writer, "&amp;");
            break;
        case '\'':
            ltextencoders::AddText(writer, "&#39;");
            break;
        case '<':
            ltextencoders::AddText(writer, "&lt;");
            break;
        case '>':
            ltextencoders::AddText(writer, "&gt;");
            break;
        default:
            writer.AddChar(c);
        }
    }
}

// HTML encoding of the double quote, ampersand, less-than and greater-than signs only.
template <class Writer, class T>
void LHTMLEncodeToWriterSimple(Writer& writer, const T* text)
{
    LDEBUGVALIDPTRREAD(text);
    if (!text)
        return;
    for (; *text; text++) {
        switch (*text) {
        case '"':
            tplstrcpy(writer, "&quot;");
            break;
        case '&':
            tplstrcpy(writer, "&amp;");
            break;
        case '<':
            tplstrcpy(writer, "&lt;");
            break;
        case '>':
            tplstrcpy(writer, "&gt;");
            break;
        default:
            writer.AddChar(*text);
        }
    }
}

// JSON escaping of one character.
template <class Writer, class T>
void LJSONEscapeCharToWriter(Writer& writer, T character)
{
    typedef std::make_unsigned_t<T> U;
    U c = (U)character;
    if (c >= 0x20) {
        if (c == '"' || c == '/' || c == '\\')
            writer.AddChar('\\');
        writer.AddChar(character);
        return;
    }
    writer.AddChar('\\');
    switch (c) {
    case 0x08:
        writer.AddChar('b');
        break;
    case 0x09:
        writer.AddChar('t');
        break;
    case 0x0A:
        writer.AddChar('n');
        break;
    case 0x0C:
        writer.AddChar('f');
        break;
    case 0x0D:
        writer.AddChar('r');
        break;
    default:
        writer.AddChar('u');
        writer.AddChar('0');
        writer.AddChar('0');
        writer.AddChar(ltextencoders::kHexDigits[c >> 4]);
        writer.AddChar(ltextencoders::kHexDigits[c & 15]);
    }
}

// JSON string escaping, without the surrounding quotes. Bytes of 0x80 and above pass unchanged.
template <class Writer, class T>
void LJSONEscapeStringToWriter(Writer& writer, const T* text)
{
    LDEBUGVALIDPTRREAD(text);
    if (!text)
        return;
    for (; *text; text++)
        LJSONEscapeCharToWriter(writer, *text);
}

// The same for a text of the given length, which may hold NUL characters (written as \u0000).
template <class Writer, class T>
void LJSONEscapeStringToWriter(Writer& writer, const T* text, size_t length)
{
    if (!text)
        return;
    for (size_t i = 0; i < length; i++)
        LJSONEscapeCharToWriter(writer, text[i]);
}

// 'A'-'Z', 'a'-'z', '0'-'9', '!', '-', '.', '_' and '~'.
inline bool LURIIsUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// URI encoding of one byte: unreserved bytes unchanged, every other one as '%' and two
// upper-case hexadecimal digits (a blank is "%20", never '+').
template <class Writer>
void LURIEncodeToWriterDirect(Writer& writer, char c)
{
    if (LURIIsUnreserved(c)) {
        writer.AddChar(c);
        return;
    }
    unsigned char b = (unsigned char)c;
    writer.AddChar('%');
    writer.AddChar(ltextencoders::kHexDigits[b >> 4]);
    writer.AddChar(ltextencoders::kHexDigits[b & 15]);
}

// URI encoding into out, which must hold LSTR (260) characters; the encoding is cut at 259
// characters (a cut may leave '%' or '%' and one digit at the end).
void LURIEncode(char* out, const char* text);
void LURIEncodeDirect(char* out, const char* text);
// True when some byte of the text is not unreserved.
bool LURIEncodingIsRequired(const tchar* text);

// URI decoding ('+' is a blank, "%hh" a byte; a zero byte is reported and left out). Each form
// returns the index in the text where decoding stopped (a stop character or the terminator).
template <class Writer>
size_t LURIDecodeToWriterDirect(Writer& writer, const char* text)
{
    LDEBUGVALIDPTRREAD(text);
    if (!text)
        return 0;
    size_t i = 0;
    while (text[i]) {
        if (!ltextencoders::DecodeUnit(writer, text, i))
            break;
    }
    return i;
}

// Decodes up to the first character of stopSet.
template <class Writer>
size_t LURIDecodeToWriterDirect(Writer& writer, const char* text, const char* stopSet)
{
    LDEBUGVALIDPTRREAD(text);
    LDEBUGVALIDPTRREAD(stopSet);
    if (!text)
        return 0;
    if (!stopSet)
        stopSet = "";
    if (!text[0] || ltextencoders::InSet(text[0], stopSet))
        return 0;
    size_t i = 0;
    while (ltextencoders::DecodeUnit(writer, text, i)) {
        if (!text[i] || ltextencoders::InSet(text[i], stopSet))
            break;
    }
    return i;
}

// Decodes up to the stop character.
template <class Writer>
size_t LURIDecodeToWriterDirect(Writer& writer, const char* text, char stop)
{
    LDEBUGVALIDPTRREAD(text);
    if (!text || !text[0] || text[0] == stop)
        return 0;
    size_t i = 0;
    while (ltextencoders::DecodeUnit(writer, text, i)) {
        if (!text[i] || text[i] == stop)
            break;
    }
    return i;
}
