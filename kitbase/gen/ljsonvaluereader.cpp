#include "kitbase/gen/ljsonvaluereader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first '"', '\\' or NUL at or after p.
#if defined(__SSE2__)
// Sixteen bytes at a time with aligned loads: an aligned block never crosses into the next page,
// so the bytes read past the terminator are harmless (the sanitizers are told so).
__attribute__((no_sanitize("address", "thread"))) inline const char* FindQuoteOrEscape(const char* p)
{
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i escape = _mm_set1_epi8('\\');
    const __m128i zero = _mm_setzero_si128();
    size_t skew = (uintptr_t)p & 15;
    const __m128i* block = (const __m128i*)(p - skew);
    for (unsigned mask = ~0u << skew;; mask = ~0u, block++) {
        __m128i v = _mm_load_si128(block);
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, escape)),
                                    _mm_cmpeq_epi8(v, zero));
        unsigned found = (unsigned)_mm_movemask_epi8(hits) & mask;
        if (found)
            return (const char*)block + __builtin_ctz(found);
    }
}
#else
inline const char* FindQuoteOrEscape(const char* p)
{
    while (*p && *p != '"' && *p != '\\')
        p++;
    return p;
}
#endif

// Copies n bytes (n > 0) in a few word moves: names are short, and a general copy's set-up
// costs more than the copy.
inline void CopyShort(char* to, const char* from, size_t n)
{
    if (n >= 8) {
        uint64_t v;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            memcpy(&v, from + i, 8);
            memcpy(to + i, &v, 8);
        }
        if (i < n) {
            memcpy(&v, from + n - 8, 8);
            memcpy(to + n - 8, &v, 8);
        }
    } else if (n >= 4) {
        uint32_t a, b;
        memcpy(&a, from, 4);
        memcpy(&b, from + n - 4, 4);
        memcpy(to, &a, 4);
        memcpy(to + n - 4, &b, 4);
    } else {
        for (size_t i = 0; i < n; i++)
            to[i] = from[i];
    }
}

// True when text begins with word (inline: called for every token).
template <class T>
inline bool StartsWith(const T* text, const char* word)
{
    for (; *word; text++, word++)
        if (*text != *word)
            return false;
    return true;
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

// A name's first eight bytes, with its terminator when it is shorter (n is its length; the bytes
// after the terminator are zeros). Put together in a register from loads within the name: a
// copy into memory read back whole would wait for its pieces to be written.
inline uint64_t NameHead(const char* name, size_t n)
{
    size_t m = n + 1;
    if (m >= 8) {
        uint64_t head;
        memcpy(&head, name, 8);
        return head;
    }
    if (m >= 4) {
        uint32_t low, high;
        memcpy(&low, name, 4);
        memcpy(&high, name + m - 4, 4);
        return low | (uint64_t)high << (8 * (m - 4));
    }
    uint64_t head = (unsigned char)name[0];
    if (m > 1)
        head |= (uint64_t)(unsigned char)name[1] << 8;
    if (m > 2)
        head |= (uint64_t)(unsigned char)name[2] << 16;
    return head;
}

// The bit of a name filter for a name of length n and first bytes head.
inline unsigned NameBit(uint64_t head, size_t n)
{
    return (unsigned)(((head ^ (n * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull) >> 56);
}

template <class Filter>
inline bool TestAndSetName(Filter& filter, uint64_t head, size_t n)
{
    unsigned bit = NameBit(head, n);
    uint64_t& word = filter.bits[bit >> 6];
    uint64_t mask = (uint64_t)1 << (bit & 63);
    bool present = word & mask;
    word |= mask;
    return present;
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
    if (StartsWith(token, "true") || StartsWith(token, "false")) {
        value.Value.bValue = token[0] == 't';
        value.type = JSON_TYPE_BOOL;
        return true;
    }
    if (StartsWith(token, "null")) {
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
bool LJSONValueReaderTemplate<T>::ReadString(LStringLongTemplate<T>& out, bool fromPool)
{
    // One pass finds the closing quote and, on the way, the first escape; text without escapes
    // is copied as it stands.
    const T* from = this->sz + 1;
    const T* p = FindQuoteOrEscape(from);
    const T* escape = *p == '\\' ? p : nullptr;
    bEscaped = escape != nullptr;
    while (*p == '\\') {
        if (!p[1])
            break;
        p = FindQuoteOrEscape(p + 2);
    }
    if (*p != '"') {
        SetErrorText(kErrorUnterminated);
        return false;
    }
    const T* close = p;
    this->sz = close + 1;
    size_t raw = (size_t)(close - from);
    out.Clear();
    if (!raw)
        return true;
    // Escapes only shorten the text: raw + 1 characters always suffice.
    T* buffer;
    if (fromPool) {
        buffer = (T*)textPool.Allocate((raw + 1) * sizeof(T));
    } else {
        buffer = out.GrowToSize(raw + 1) ? out.sz : nullptr;
    }
    if (!buffer)
        return false;
    size_t written = raw;
    if (!escape) {
        memcpy(buffer, from, raw * sizeof(T));
    } else {
        size_t plain = (size_t)(escape - from);
        memcpy(buffer, from, plain * sizeof(T));
        ptrdiff_t rest = UnescapeInto(escape, close, buffer + plain);
        if (rest < 0) {
            if (fromPool)
                LBlockPool::Free(buffer);
            out.Clear();
            SetErrorText(kErrorHexDigit);
            return false;
        }
        written = plain + (size_t)rest;
    }
    if (fromPool) {
        out.AdoptBuffer(buffer, written, raw + 1);
    } else {
        buffer[written] = 0;
        out.length = written;
    }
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
LJSONValueTemplate<T>* LJSONValueReaderTemplate<T>::Target(LJSONValueTemplate<T>& container, bool keyPending,
                                                           LJSONValueNamedTemplate<T>*& tail, NameFilter& names)
{
    if (!keyPending || sKey.IsEmpty()) {
        LJSONValueTemplate<T> fresh;
        return container.AddChild(fresh, textPool);
    }
    const T* key = sKey.c_str();
    size_t n = sKey.GetLength();
    if (n >= LSTR) {
        // Cut to the name's room, the key may match a member it does not equal.
        LJSONValueNamedTemplate<T>* member = container.FindOrAddMember(key);
        TestAndSetName(names, NameHead(member->szName, LSTR - 1), LSTR - 1);
        if (!tail)
            tail = container.GetFirstMember();
        while (tail && LJSONValueTemplate<T>::GetNextMember(tail))
            tail = LJSONValueTemplate<T>::GetNextMember(tail);
        return member;
    }
    // The first eight bytes (with the terminator when the key is shorter) tell most names apart
    // without a call; the rest is compared only when they match.
    // A key whose filter bit was clear names no member: the names are not walked.
    size_t compared = n + 1 < 8 ? n + 1 : 8;
    uint64_t head = NameHead(key, n);
    if (TestAndSetName(names, head, n)) {
        uint64_t mask = compared == 8 ? ~(uint64_t)0 : ((uint64_t)1 << (8 * compared)) - 1;
        for (LJSONValueNamedTemplate<T>* m = container.GetFirstMember(); m;
             m = LJSONValueTemplate<T>::GetNextMember(m)) {
            uint64_t name;
            memcpy(&name, m->szName, sizeof(name));
            // A member's buffer may end with its name (MakeIn): a name of more bytes than its
            // room is not compared.
            if ((name & mask) == head &&
                (n + 1 <= 8 || (n + 1 <= m->nNameRoom && memcmp(m->szName + 8, key + 8, n + 1 - 8) == 0)))
                return m;
        }
    }
    LJSONValueNamedTemplate<T>* member = LJSONValueNamedTemplate<T>::MakeIn(nodePool, n + 1);
    CopyShort(member->szName, key, n + 1);
    static_cast<LListable*>(member)->pNext = nullptr;
    if (tail)
        static_cast<LListable*>(tail)->pNext = member;
    else
        container.listNamed.pHead = member;
    tail = member;
    return member;
}

template <class T>
lprresult_t LJSONValueReaderTemplate<T>::ReadRecursive(LProcessInterface& job, LJSONValueTemplate<T>& container,
                                                       bool bReadingArray)
{
    bool keyPending = false;
    // New members go after the last one; a container read again (a repeated key) has some.
    NameFilter names;
    LJSONValueNamedTemplate<T>* tail = container.GetFirstMember();
    for (LJSONValueNamedTemplate<T>* m = tail; m; m = LJSONValueTemplate<T>::GetNextMember(m)) {
        size_t n = strlen(m->szName);
        TestAndSetName(names, NameHead(m->szName, n), n);
        tail = m;
    }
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
            LJSONValueTemplate<T>* target = Target(container, true, tail, names);
            keyPending = false;
            if (x == '"') {
                if (!ReadString(target->sString, true))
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
            // In an array the string is most likely an element: it is read as a value, and
            // becomes the key only when a colon follows.
            LStringLongTemplate<T> element;
            if (!ReadString(bReadingArray ? element : sKey, bReadingArray))
                return LPROCESS_FAILED;
            while (IsBlank(*this->sz))
                this->sz++;
            if (bReadingArray && *this->sz != ':') {
                LJSONValueTemplate<T> fresh;
                LJSONValueTemplate<T>* child = container.AddChild(fresh, textPool);
                child->sString.Assign(element);
                child->type = JSON_TYPE_STRING;
                if (*this->sz == ',')
                    this->sz++;
                continue;
            }
            if (bReadingArray)
                sKey.Assign(element);
            // A key: the byte after it is normally the colon. Names are NUL-terminated, so a key
            // holding a NUL could only be kept changed.
            if (bEscaped && memchr(sKey.c_str(), 0, sKey.GetLength())) {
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
            LJSONValueTemplate<T>* target = Target(container, keyPending, tail, names);
            keyPending = false;
            target->type = x == '[' ? JSON_TYPE_ARRAY : JSON_TYPE_OBJECT;
            nDepth++;
            lprresult_t result = ReadRecursive(job, *target, x == '[');
            nDepth--;
            if (result != LPROCESS_COMPLETE)
                return result;
            continue;
        }
        // An unquoted value without a key belongs in an array; in an object it is the text's
        // fault, kept as a nameless member.
        if (!bReadingArray)
            LDebug::Log("LJSONValueReader a value without a name in an object", false);
        LJSONValueTemplate<T> fresh;
        LJSONValueTemplate<T>* child = container.AddChild(fresh, textPool);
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
        // A lone string's own buffer: a pool chunk would outlive it for nothing.
        if (!ReadString(value.sString, false))
            return LPROCESS_FAILED;
        value.type = JSON_TYPE_STRING;
        while (IsBlank(*this->sz))
            this->sz++;
        if (*this->sz == ':') {
            // A bare "name": value without braces: the text's fault, a plain line.
            LTRACEPF("Document is empty.");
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
    lprresult_t result;
    {
        // The new strings enter the registry a batch at a time.
        LDebugLongStringBatch registryBatch;
        result = ReadRoot(job, value);
    }
    // The document's chunks now belong to its nodes and strings.
    nodePool.Release();
    textPool.Release();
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
