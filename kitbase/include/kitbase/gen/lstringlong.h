#pragma once
// The growable heap string. Nothing here throws: misuse is reported to the trace and the
// string stays usable. Every buffer is entered in the trace's long-string registry so that
// unbounded copies can warn when they are handed one.

#include <cstddef>
#include <type_traits>

#include "kitbase/gen/ltypes.h"

// Marks the first argument of a printf-style constructor as a format.
template <class T>
struct LStringPrintFormatTemplate {
    explicit LStringPrintFormatTemplate(const T* _format) : format(_format) {}
    const T* format;
};
typedef LStringPrintFormatTemplate<char> LStringPrintFormat;

template <class T>
class LStringLongTemplateWriter;

template <class T>
class LStringLongTemplate {
public:
    LStringLongTemplate() {}
    LStringLongTemplate(const T* text);
    explicit LStringLongTemplate(size_t reserve);
    LStringLongTemplate(const LStringLongTemplate& c);
    // Formats like sprintf (with the library's own conversions); the arguments go through
    // the C argument list, so only plain values and pointers can be passed.
    template <class... A>
    LStringLongTemplate(LStringPrintFormatTemplate<T> format, A... args)
        requires std::is_same_v<T, char>
    {
        InitFormat(format.format, args...);
    }
    ~LStringLongTemplate();

    LStringLongTemplate& operator=(const T* text);
    LStringLongTemplate& operator=(const LStringLongTemplate& c);

    // Takes over the other's buffer; the other is left without one.
    void Assign(LStringLongTemplate& other);
    // Takes over buffer, a block of capacity characters from LBlockPool (either kind) whose
    // first n characters hold the text (n < capacity); the terminator is written, the old
    // buffer freed. Buffers are such blocks, so a document's strings can come from its pool.
    void AdoptBuffer(T* buffer, size_t n, size_t capacity);
    void Append(const T* text);
    void Append(const T* _sz, size_t n);
    void Append(const LStringLongTemplate& a);
    void AssignSubString(const T* text, size_t start, size_t count);
    // Replaces every occurrence of find; a replacement that contains find is not searched again.
    void ReplaceText(const T* find, const T* replace);
    // Makes room for n characters (terminator included), keeping the text; never shrinks.
    // False when the memory could not be had (the string is left as it was).
    bool GrowToSize(size_t n);
    void Clear();
    // After writing into get() directly: the length of the text now in the buffer.
    void UpdateLength();

    // Replaces the text with formatted text; returns its length.
    size_t sprintf(const T* format, ...)
        requires std::is_same_v<T, char>;
    // Appends formatted text; returns the new total length.
    size_t tsprintfappend(const T* format, ...)
        requires std::is_same_v<T, char>;

    // The text; a constant empty text when there is no buffer.
    const T* c_str() const { return sz ? sz : EmptyText(); }
    // The buffer for writing; null (with an error line) when there is none.
    T* get();
    size_t GetLength() const { return length; }
    bool IsEmpty() const { return length == 0; }
    bool Equals(const T* text) const;

    // Read directly by the writers and by code that fills the buffer itself.
    T* sz = nullptr;
    size_t length = 0;
    size_t size = 0;

private:
    friend class LStringLongTemplateWriter<T>;

    static const T* EmptyText();
    // Allocates a buffer of n characters (an LBlockPool heap block); null with an error line
    // when it cannot.
    static T* NewBuffer(size_t n);
    static void DeleteBuffer(T* buffer);
    // Installs a new buffer of n characters holding the current text. The old buffer is freed,
    // or handed to *keep when keep is given and *keep is still empty (so text being read from
    // it stays valid).
    bool Reallocate(size_t n, T** keep);
    void CopyFrom(const T* text, size_t n);
    // Frees the old buffer and installs buffer (registered in its place) with n characters of
    // text and the given capacity.
    void InstallBuffer(T* buffer, size_t n, size_t capacity);
    // Enters buffer in the long-string registry in the place of old (null: none).
    static void Register(const T* old, const T* buffer);
    void Free();
    void InitFormat(const T* format, ...)
        requires std::is_same_v<T, char>;
};

typedef LStringLongTemplate<char> LStringLong;
typedef LStringLongTemplate<char> LCStringLong;

// Replace or append formatted text without the formatting members' size warnings.
size_t sprintf(LStringLongTemplate<char>& s, const char* format, ...);
size_t tsprintfappend(LStringLongTemplate<char>& s, const char* format, ...);

extern template class LStringLongTemplate<char>;
extern template class LStringLongTemplate<wchar_t>;
