#pragma once
// The library's own formatted printing. The engine walks the format itself and writes through
// a small writer: one over a caller's fixed buffer (cuts at its limit) and two over a long
// string (grow it). It adds %H (HTML-encoded text), %J (JSON-escaped text) and %U (URI-encoded
// text). A conversion specification takes only digits, '.', 'l', 'L' and 'z'; anything the
// system's formatter cannot serve safely is written literally. Floating-point numbers are
// written with the point whatever the user's locale, since most of this text is data.
//
// No format attribute is given to these functions: the compiler's printf checks would reject
// the library's own conversions.

#include <cstdarg>
#include <cstddef>

#include "kitbase/gen/lblockpool.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringlong.h"

// A writer over a caller's buffer of size characters. At most size - 1 characters are stored
// (later ones are dropped silently); the terminator is written when the writer ends. A size of
// 0 (or a null buffer) writes nothing at all, not even the terminator.
template <class T>
class LFixedLengthStringWriterTemplate {
public:
    LFixedLengthStringWriterTemplate(T* _buffer, size_t size)
        : buffer(size ? _buffer : nullptr), limit(size && _buffer ? size - 1 : 0)
    {
    }
    ~LFixedLengthStringWriterTemplate() { TerminateString(); }
    LFixedLengthStringWriterTemplate(const LFixedLengthStringWriterTemplate&) = delete;
    LFixedLengthStringWriterTemplate& operator=(const LFixedLengthStringWriterTemplate&) = delete;

    void AddChar(T c)
    {
        if (position < limit)
            buffer[position++] = c;
    }
    void AddCharacters(const T* text, size_t n)
    {
        if (!text)
            return;
        size_t room = limit - position;
        if (n > room)
            n = room;
        for (size_t i = 0; i < n; i++)
            buffer[position + i] = text[i];
        position += n;
    }
    void Add(const T* text)
    {
        if (!text)
            return;
        while (*text && position < limit)
            buffer[position++] = *text++;
    }
    void TerminateString()
    {
        if (buffer)
            buffer[position] = 0;
    }
    // Characters written so far.
    size_t GetLength() const { return position; }
    // The most characters that may be written.
    size_t GetLimit() const { return limit; }
    T* GetBuffer() const { return buffer; }

private:
    T* buffer;
    size_t position = 0;
    size_t limit;
};
typedef LFixedLengthStringWriterTemplate<char> LFixedLengthStringWriter;

// A writer over a long string: starts with 260 characters of room, empties the string and
// writes at its length, growing it by a factor of 4. The buffer the string had when the writer
// was made stays valid until the writer ends, so the string's own text may be an argument.
template <class T>
class LStringLongTemplateWriter {
public:
    explicit LStringLongTemplateWriter(LStringLongTemplate<T>& s) : LStringLongTemplateWriter(s, false) {}
    ~LStringLongTemplateWriter()
    {
        TerminateString();
        LBlockPool::Free(pRetained);
    }
    LStringLongTemplateWriter(const LStringLongTemplateWriter&) = delete;
    LStringLongTemplateWriter& operator=(const LStringLongTemplateWriter&) = delete;

    void AddChar(T c)
    {
        LASSERTFUNC(pStringLong != nullptr);
        LASSERTFUNC(pStringLong->size > 0);
        LASSERTFUNC(pStringLong->size > pStringLong->length);
        if (pStringLong->length >= pStringLong->size)
            return;
        pStringLong->sz[pStringLong->length++] = c;
        // No room for the terminator is kept: a character that cannot get it is dropped.
        if (pStringLong->length == pStringLong->size && !Grow(GrownSize(pStringLong->length)))
            pStringLong->length--;
    }
    void AddCharacters(const T* text, size_t n)
    {
        LASSERTFUNC(pStringLong != nullptr);
        if (!text || !n)
            return;
        if (pStringLong->length + n >= pStringLong->size && !Grow(GrownSize(pStringLong->length + n)))
            return;
        T* to = pStringLong->sz + pStringLong->length;
        for (size_t i = 0; i < n; i++)
            to[i] = text[i];
        pStringLong->length += n;
    }
    void Add(const T* text)
    {
        if (!text)
            return;
        size_t n = 0;
        while (text[n])
            n++;
        AddCharacters(text, n);
    }
    void TerminateString()
    {
        LASSERTFUNC(pStringLong != nullptr);
        if (pStringLong->sz)
            pStringLong->sz[pStringLong->length] = 0;
    }
    size_t GetLength() const
    {
        LASSERTFUNC(pStringLong != nullptr);
        return pStringLong->length;
    }

protected:
    LStringLongTemplateWriter(LStringLongTemplate<T>& s, bool keepText);

    // The capacity times 4, doubled until it exceeds used.
    size_t GrownSize(size_t used) const;
    bool Grow(size_t newSize);

    LStringLongTemplate<T>* pStringLong;
    // The buffer the string had when the writer was made, once it has been replaced.
    T* pRetained = nullptr;
};

// The same, keeping the string's text and appending to it.
template <class T>
class LStringLongTemplateAppender : public LStringLongTemplateWriter<T> {
public:
    explicit LStringLongTemplateAppender(LStringLongTemplate<T>& s) : LStringLongTemplateWriter<T>(s, true) {}
};

template <class T>
LStringLongTemplateWriter<T>::LStringLongTemplateWriter(LStringLongTemplate<T>& s, bool keepText) : pStringLong(&s)
{
    if (!keepText && s.length) {
        // The old text may be one of the arguments: write into a fresh buffer.
        s.length = 0;
        s.Reallocate(s.size < LSTR ? LSTR : s.size, &pRetained);
    } else if (!keepText) {
        s.length = 0;
    }
    if (s.size < LSTR)
        s.Reallocate(LSTR, &pRetained);
    TerminateString();
}

template <class T>
size_t LStringLongTemplateWriter<T>::GrownSize(size_t used) const
{
    size_t n = pStringLong->size ? pStringLong->size : LSTR;
    if (n <= ((size_t)-1) / 4)
        n *= 4;
    while (n <= used) {
        if (n > ((size_t)-1) / 2)
            return used + 1;
        n *= 2;
    }
    return n;
}

template <class T>
bool LStringLongTemplateWriter<T>::Grow(size_t newSize)
{
    return pStringLong->Reallocate(newSize, &pRetained);
}

// The engine. Returns the fixed writer's position, or the long string's total length.
template <class Writer, class T>
size_t tplprintf(Writer& writer, const T* format, va_list args);

extern template size_t tplprintf(LFixedLengthStringWriterTemplate<char>&, const char*, va_list);
extern template size_t tplprintf(LStringLongTemplateWriter<char>&, const char*, va_list);
extern template size_t tplprintf(LStringLongTemplateAppender<char>&, const char*, va_list);

template <class Writer>
size_t tplwprintf(Writer& writer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t n = tplprintf(writer, format, args);
    va_end(args);
    return n;
}

// Continues writing at the fixed writer's position.
size_t sprintf(LFixedLengthStringWriterTemplate<char>& writer, const char* format, ...);

// Formats into buffer (size characters, terminator included); returns the characters written.
size_t tplsnprintf(char* buffer, size_t size, const char* format, ...);

// Adds every character of the text through the writer.
template <class Writer, class T>
void tplstrcpy(Writer& writer, const T* text)
{
    LDEBUGVALIDPTRREAD(text);
    writer.Add(text);
}

// The system's bounded formatting under the library's names (standard conversions only).
int tsnprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int csnprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int tvsnprintf(char* buffer, size_t size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
int cvsnprintf(char* buffer, size_t size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
// Wide text (size in wide characters). A cut text is still terminated, which the C library's
// swprintf does not do; the result is then -1 as swprintf gives it.
int wsnprintf(wchar_t* buffer, size_t size, const wchar_t* format, ...);
