#include "kitbase/gen/ljsonvaluereader.h"

#include <cstddef>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/lstringprimitives.h"
#include "ljsonnumber.h"

namespace {

const char kErrorUnterminated[] = "La cadena no está delimitada por comillas dobles.";
const char kErrorNotQuoted[] = "El texto no está limitado por comillas dobles.";
const char kErrorHexDigit[] = "El caracter no está en el rango [0; F]";
const char kErrorValue[] = "Error al analizar valor.";
const char kErrorRootValue[] = "Debe ser un valor de raíz exacto.";
const char kErrorTooDeep[] = "Demasiados niveles de anidamiento.";
const char kErrorNulInName[] = "Un nombre no puede contener el caracter U+0000.";

template <class T>
inline bool IsBlank(T c)
{
    return (unsigned char)c >= 1 && (unsigned char)c <= 32;
}

// The bytes that end an unquoted token, and the junk after a string value.
template <class T>
inline bool IsDelimiter(T c)
{
    return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0;
}

// The closing quote of the string whose opening quote is at open: a backslash takes the byte
// after it along. Null when the text ends first.
template <class T>
const T* FindClosingQuote(const T* open)
{
    const T* p = open + 1;
    for (;;) {
        T c = *p;
        if (c == '"')
            return p;
        if (!c)
            return nullptr;
        if (c == '\\') {
            if (!p[1])
                return nullptr;
            p += 2;
            continue;
        }
        p++;
    }
}

template <class T>
int HexValue(T c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Four hexadecimal digits at p, none at or past end.
template <class T>
bool Hex4(const T* p, const T* end, unsigned& code)
{
    code = 0;
    for (int i = 0; i < 4; i++) {
        if (p + i >= end)
            return false;
        int v = HexValue(p[i]);
        if (v < 0)
            return false;
        code = code * 16 + (unsigned)v;
    }
    return true;
}

template <class T>
T* PutUTF8(T* o, unsigned code)
{
    if (code < 0x80) {
        *o++ = (T)code;
    } else if (code < 0x800) {
        *o++ = (T)(0xC0 | (code >> 6));
        *o++ = (T)(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *o++ = (T)(0xE0 | (code >> 12));
        *o++ = (T)(0x80 | ((code >> 6) & 0x3F));
        *o++ = (T)(0x80 | (code & 0x3F));
    } else {
        *o++ = (T)(0xF0 | (code >> 18));
        *o++ = (T)(0x80 | ((code >> 12) & 0x3F));
        *o++ = (T)(0x80 | ((code >> 6) & 0x3F));
        *o++ = (T)(0x80 | (code & 0x3F));
    }
    return o;
}

// Replaces the escapes of [from, end) into out, which has room for end - from bytes (no escape
// grows). Returns the bytes written, or -1 for a \u without four hexadecimal digits. A
// surrogate pair becomes the one character it stands for; \u0000 is a NUL byte, which the
// string's length carries.
template <class T>
ptrdiff_t UnescapeInto(const T* from, const T* end, T* out)
{
    T* o = out;
    while (from < end) {
        T c = *from;
        if (c != '\\') {
            *o++ = c;
            from++;
            continue;
        }
        if (from + 1 >= end)
            break;
        T e = from[1];
        from += 2;
        switch (e) {
        case '"':
        case '/':
        case '\\':
            *o++ = e;
            break;
        case 'b':
            *o++ = 8;
            break;
        case 'f':
            *o++ = 12;
            break;
        case 'n':
            *o++ = 10;
            break;
        case 'r':
            *o++ = 13;
            break;
        case 't':
            *o++ = 9;
            break;
        case 'u': {
            unsigned code;
            if (!Hex4(from, end, code))
                return -1;
            from += 4;
            unsigned low;
            if (code >= 0xD800 && code <= 0xDBFF && end - from >= 6 && from[0] == '\\' && from[1] == 'u' &&
                Hex4(from + 2, end, low) && low >= 0xDC00 && low <= 0xDFFF) {
                from += 6;
                o = PutUTF8(o, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
            } else {
                o = PutUTF8(o, code);
            }
            break;
        }
        default:
            // An unknown escape is dropped with its backslash.
            break;
        }
    }
    return o - out;
}

} // namespace

template <class T>
void LJSONValueReaderTemplate<T>::SetErrorText(const T* text)
{
    tstrlcpy(szError, text, LSTR);
}

template <class T>
bool LJSONValueReaderTemplate<T>::UnescapeString(LStringLongTemplate<T>& text)
{
    size_t n = text.GetLength();
    LStringLongTemplate<T> result;
    if (!result.GrowToSize(n + 1))
        return false;
    ptrdiff_t written = UnescapeInto(text.c_str(), text.c_str() + n, result.sz);
    if (written < 0) {
        SetErrorText(kErrorHexDigit);
        return false;
    }
    result.sz[written] = 0;
    result.length = (size_t)written;
    text.Assign(result);
    return true;
}

template <class T>
bool LJSONValueReaderTemplate<T>::GetQuotedString(LStringParserTemplate<T>& _parser, LStringLongTemplate<T>& text)
{
    const T* open = _parser.sz;
    if (*open != '"') {
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "_parser.IsCharacter('\"')", __FILE__, __LINE__);
        if (!*open)
            return false;
    }
    const T* close = FindClosingQuote(open);
    if (!close) {
        SetErrorText(kErrorUnterminated);
        return false;
    }
    text.AssignSubString(open, 0, (size_t)(close - open) + 1);
    _parser.sz = close + 1;
    return UnescapeString(text);
}

template <class T>
bool LJSONValueReaderTemplate<T>::RemoveQuotes(LStringLongTemplate<T>& text)
{
    size_t n = text.GetLength();
    if (n < 2)
        return true;
    const T* s = text.c_str();
    if (s[0] != '"' || s[n - 1] != '"') {
        SetErrorText(kErrorNotQuoted);
        return false;
    }
    LStringLongTemplate<T> inner;
    inner.AssignSubString(s, 1, n - 2);
    text.Assign(inner);
    return true;
}

template <class T>
bool LJSONValueReaderTemplate<T>::ParseValue(const T* token, LJSONValueTemplate<T>& value)
{
    if (!token)
        token = "";
    if (token[0] == '"') {
        LStringLongTemplate<T> text(token);
        if (!RemoveQuotes(text))
            return false;
        value.sString.Assign(text);
        value.type = JSON_TYPE_STRING;
        return true;
    }
    if (strncmp(token, "true", 4) == 0 || strncmp(token, "false", 5) == 0) {
        value.Value.bValue = token[0] == 't';
        value.type = JSON_TYPE_BOOL;
        return true;
    }
    if (strncmp(token, "null", 4) == 0) {
        value.type = JSON_TYPE_NULL;
        return true;
    }
    double number;
    if (!LJSONNumberFromText(token, number)) {
        SetErrorText(kErrorValue);
        return false;
    }
    value.Value.dValue = number;
    value.type = JSON_TYPE_NUMBER;
    return true;
}

template <class T>
bool LJSONValueReaderTemplate<T>::ParseValue(const T* token, LJSONValueNamedTemplate<T>& value)
{
    return ParseValue(token, static_cast<LJSONValueTemplate<T>&>(value));
}

template <class T>
bool LJSONValueReaderTemplate<T>::ReadString(LStringLongTemplate<T>& out)
{
    const T* open = this->sz;
    const T* close = FindClosingQuote(open);
    if (!close) {
        SetErrorText(kErrorUnterminated);
        return false;
    }
    this->sz = close + 1;
    size_t raw = (size_t)(close - open) - 1;
    if (!raw) {
        out.Clear();
        return true;
    }
    if (!out.GrowToSize(raw + 1))
        return false;
    ptrdiff_t written = UnescapeInto(open + 1, close, out.sz);
    if (written < 0) {
        out.Clear();
        SetErrorText(kErrorHexDigit);
        return false;
    }
    out.sz[written] = 0;
    out.length = (size_t)written;
    return true;
}

// Kept out of line: its token buffer must not sit in every frame of the recursion.
template <class T>
__attribute__((noinline)) bool LJSONValueReaderTemplate<T>::ReadToken(LJSONValueTemplate<T>& value)
{
    const T* start = this->sz;
    while (!IsDelimiter(*this->sz))
        this->sz++;
    size_t n = (size_t)(this->sz - start);
    if (!n)
        return false;
    T token[LSTR];
    if (n > LSTR - 1)
        n = LSTR - 1;
    memcpy(token, start, n * sizeof(T));
    token[n] = 0;
    return ParseValue(token, value);
}

// White space may stand before the comma that ends a value.
template <class T>
void LJSONValueReaderTemplate<T>::SkipToComma()
{
    while (IsBlank(*this->sz))
        this->sz++;
    if (*this->sz == ',')
        this->sz++;
}

template <class T>
LJSONValueTemplate<T>* LJSONValueReaderTemplate<T>::Target(LJSONValueTemplate<T>& container, bool keyPending)
{
    if (keyPending && !sKey.IsEmpty())
        return container.FindOrAddMember(sKey.c_str());
    LJSONValueTemplate<T> fresh;
    return container.AddChild(fresh);
}

template <class T>
lprresult_t LJSONValueReaderTemplate<T>::ReadRecursive(LProcessInterface& job, LJSONValueTemplate<T>& container,
                                                       bool bReadingArray)
{
    bool keyPending = false;
    for (;;) {
        while (IsBlank(*this->sz))
            this->sz++;
        T x = *this->sz;
        if (!x)
            return LPROCESS_COMPLETE;
        if (x == '}' || x == ']') {
            this->sz++;
            while (IsBlank(*this->sz))
                this->sz++;
            // After the root's closing bracket a comma is text after the document.
            if (nDepth > 1 && *this->sz == ',')
                this->sz++;
            return LPROCESS_COMPLETE;
        }
        if (keyPending && x != '{' && x != '[') {
            LJSONValueTemplate<T>* target = Target(container, true);
            keyPending = false;
            if (x == '"') {
                if (!ReadString(target->sString))
                    return LPROCESS_FAILED;
                target->type = JSON_TYPE_STRING;
                // Whatever follows the closing quote up to the next delimiter is ignored.
                while (!IsDelimiter(*this->sz))
                    this->sz++;
            } else if (!ReadToken(*target)) {
                return LPROCESS_FAILED;
            }
            SkipToComma();
            continue;
        }
        if (x == '"') {
            if (!ReadString(sKey))
                return LPROCESS_FAILED;
            while (IsBlank(*this->sz))
                this->sz++;
            if (bReadingArray && *this->sz != ':') {
                LJSONValueTemplate<T> fresh;
                LJSONValueTemplate<T>* child = container.AddChild(fresh);
                child->sString.Assign(sKey);
                child->type = JSON_TYPE_STRING;
                if (*this->sz == ',')
                    this->sz++;
                continue;
            }
            // A key: the byte after it is normally the colon. Names are NUL-terminated, so a key
            // holding a NUL could only be kept changed.
            if (memchr(sKey.c_str(), 0, sKey.GetLength())) {
                SetErrorText(kErrorNulInName);
                return LPROCESS_FAILED;
            }
            if (*this->sz)
                this->sz++;
            keyPending = true;
            continue;
        }
        if (x == '[' || x == '{') {
            if (nDepth >= LJSON_MAX_DEPTH) {
                SetErrorText(kErrorTooDeep);
                return LPROCESS_FAILED;
            }
            this->sz++;
            LJSONValueTemplate<T>* target = Target(container, keyPending);
            keyPending = false;
            target->type = x == '[' ? JSON_TYPE_ARRAY : JSON_TYPE_OBJECT;
            nDepth++;
            lprresult_t result = ReadRecursive(job, *target, x == '[');
            nDepth--;
            if (result != LPROCESS_COMPLETE)
                return result;
            continue;
        }
        // An unquoted value without a key belongs in an array.
        LASSERTFUNC(bReadingArray);
        LJSONValueTemplate<T> fresh;
        LJSONValueTemplate<T>* child = container.AddChild(fresh);
        if (!ReadToken(*child))
            return LPROCESS_FAILED;
        SkipToComma();
    }
}

template <class T>
lprresult_t LJSONValueReaderTemplate<T>::ReadRecursive(LProcessInterface& job, LJSONValueNamedTemplate<T>& container,
                                                       bool bReadingArray)
{
    return ReadRecursive(job, static_cast<LJSONValueTemplate<T>&>(container), bReadingArray);
}

template <class T>
lprresult_t LJSONValueReaderTemplate<T>::ReadRoot(LProcessInterface& job, LJSONValueNamedTemplate<T>& value)
{
    while (IsBlank(*this->sz))
        this->sz++;
    T x = *this->sz;
    if (x == '{' || x == '[') {
        this->sz++;
        value.type = x == '[' ? JSON_TYPE_ARRAY : JSON_TYPE_OBJECT;
        nDepth = 1;
        return ReadRecursive(job, value, x == '[');
    }
    if (x == '"') {
        if (!ReadString(value.sString))
            return LPROCESS_FAILED;
        value.type = JSON_TYPE_STRING;
        while (IsBlank(*this->sz))
            this->sz++;
        if (*this->sz == ':') {
            // A bare "name": value without braces.
            LDEBUGPF("Document is empty.");
            return LPROCESS_STOPPED;
        }
        return LPROCESS_COMPLETE;
    }
    if (!ReadToken(value)) {
        if (!x || IsDelimiter(x))
            SetErrorText(kErrorRootValue);
        return LPROCESS_FAILED;
    }
    return LPROCESS_COMPLETE;
}

template <class T>
lprresult_t LJSONValueReaderTemplate<T>::Read(LProcessInterface& job, LJSONValueNamedTemplate<T>& root, const T* text)
{
    if (!text)
        text = "";
    this->sz = text;
    nDepth = 0;
    // One value: a container, a string or a scalar token, and nothing after it but white space.
    LJSONValueNamedTemplate<T> value;
    lprresult_t result = ReadRoot(job, value);
    if (result == LPROCESS_STOPPED)
        return LPROCESS_FAILED;
    if (result == LPROCESS_COMPLETE) {
        while (IsBlank(*this->sz))
            this->sz++;
        bool alone = !*this->sz && root.GetMemberCount() + root.GetChildCount() == 0;
        if (alone) {
            root.Assign(value);
            root.szName[0] = 0;
            return LPROCESS_COMPLETE;
        }
        // The position given is the end of the text, as for a missing value.
        while (*this->sz)
            this->sz++;
        SetErrorText(kErrorRootValue);
    }
    int line = 1;
    int column = 0;
    for (const T* p = text; p < this->sz && *p; p++) {
        if (*p == '\r') {
            line++;
            column = 0;
            if (p + 1 < this->sz && p[1] == '\n')
                p++;
        } else if (*p == '\n') {
            line++;
            column = 0;
        } else {
            column++;
        }
    }
    char message[2 * LSTR];
    tplsnprintf(message, sizeof(message), "Error near(%d:%d): %s", line, column, szError);
    job.SetError(message);
    LDebug::Log(message, false);
    return LPROCESS_FAILED;
}

template class LJSONValueReaderTemplate<char>;
