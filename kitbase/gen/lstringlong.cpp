/*
 * Implements a growable, terminated text buffer for char and wchar_t. A string either has no
 * buffer, or owns one whose capacity counts the terminator while its length does not. Operations
 * that need another buffer fill the new one first, then swap it in, move its entry in the debug
 * registry and free the old one, so a failed allocation leaves the former text in place. The
 * formatting functions meet in one helper that picks an overwriting or an appending writer.
 */
#include "kitbase/gen/lstringlong.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "kitbase/gen/lblockpool.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"

namespace {

// Length of a text, counting at most max characters (so a missing terminator is never read past).
template <class T>
size_t BoundedLength(const T* text, size_t max)
{
    size_t n = 0;
    while (n < max && text[n])
        n++;
    return n;
}

template <class T>
size_t TextLength(const T* text)
{
    size_t n = 0;
    while (text[n])
        n++;
    return n;
}

// First occurrence of find (lenFind > 0) in text, looking at no more than max characters and
// stopping at the text's terminator.
template <class T>
const T* Search(const T* text, size_t max, const T* find, size_t lenFind)
{
    // The inner loop cannot run past the terminator, because find has no zero among its lenFind
    // characters. Searching "aab" for "ab" fails at i = 0 after one match and returns text + 1.
    for (size_t i = 0; i < max && text[i]; i++) {
        size_t j = 0;
        while (j < lenFind && i + j < max && text[i + j] == find[j])
            j++;
        if (j == lenFind)
            return text + i;
    }
    return nullptr;
}

// Format lengths from which a hint to reserve more is logged, if the buffer is no larger than the
// format. Formatting goes ahead either way.
constexpr size_t kFormatWarnSprintf = LSTR;
constexpr size_t kFormatWarnAppend = 130;

// The caller starts and ends args; it is used up here and must not be read again afterwards.
size_t FormatInto(LStringLongTemplate<char>& s, bool append, const char* format, va_list args)
{
    if (append) {
        LStringLongTemplateAppender<char> writer(s);
        return tplprintf(writer, format, args);
    }
    LStringLongTemplateWriter<char> writer(s);
    return tplprintf(writer, format, args);
}

} // namespace

template <class T>
const T* LStringLongTemplate<T>::EmptyText()
{
    static const T empty[1] = {0};
    return empty;
}

// n counts characters including the terminator, which the caller has to write. Zero, or a count
// whose byte size would exceed PTRDIFF_MAX, is refused before the multiplication can wrap; the
// result is then null and the failure is logged.
template <class T>
T* LStringLongTemplate<T>::NewBuffer(size_t n)
{
    T* buffer = nullptr;
    if (n && n <= (size_t)PTRDIFF_MAX / sizeof(T))
        buffer = (T*)LBlockPool::AllocateFromHeap(n * sizeof(T));
    if (!buffer)
        LDebug::Log("LStringLongTemplate<T> could not allocate characters: ", (unsigned long)n, true);
    return buffer;
}

template <class T>
void LStringLongTemplate<T>::DeleteBuffer(T* buffer)
{
    if (!buffer)
        return;
    // A block whose chunk this thread still holds cannot be reused before the held calls are
    // made.
    if (LBlockPool::IsHeldByBatch(buffer))
        LDebugLongStringRemoveHeld(buffer);
    else
        LDebugLongStringRemove(buffer);
    // Freed only after its entry is removed: the address may be handed out again at once, and a
    // late removal would then hit the new owner's entry.
    LBlockPool::Free(buffer);
}

// Moves the text into a buffer of n characters, cutting it if it does not fit. False means that
// nothing changed. With keep pointing to a null pointer, the old buffer is handed over there and
// the caller must free it; otherwise it is freed here.
template <class T>
bool LStringLongTemplate<T>::Reallocate(size_t n, T** keep)
{
    T* buffer = NewBuffer(n);
    if (!buffer)
        return false;
    // Leaves room for the terminator: a length of 10 moved into n = 4 keeps 3 characters and puts
    // the zero at index 3.
    size_t copy = length < n ? length : n - 1;
    T* old = sz;
    if (old)
        memcpy(buffer, old, copy * sizeof(T));
    buffer[copy] = 0;
    sz = buffer;
    length = copy;
    size = n;
    Register(old, buffer);
    if (old) {
        if (keep && !*keep)
            *keep = old;
        else
            LBlockPool::Free(old);
    }
    return true;
}

// Takes ownership of buffer, which must already hold its text and a terminator at index n. The old
// buffer is freed last, after its registry entry has passed to the new one.
template <class T>
void LStringLongTemplate<T>::InstallBuffer(T* buffer, size_t n, size_t capacity)
{
    T* old = sz;
    sz = buffer;
    length = n;
    size = capacity;
    Register(old, buffer);
    LBlockPool::Free(old);
}

template <class T>
void LStringLongTemplate<T>::Register(const T* old, const T* buffer)
{
    // A buffer just allocated is known to nobody else: its entry may wait for the batch.
    if (old)
        LDebugLongStringReplace(old, buffer);
    else
        LDebugLongStringAddHeld(buffer);
}

// Takes over a buffer filled elsewhere. It must come from LBlockPool, where it will be freed, and
// n must be below capacity to leave a place for the terminator. A refused buffer still belongs to
// the caller.
template <class T>
void LStringLongTemplate<T>::AdoptBuffer(T* buffer, size_t n, size_t capacity)
{
    LASSERTFUNC(buffer && n < capacity);
    if (!buffer || n >= capacity)
        return;
    buffer[n] = 0;
    InstallBuffer(buffer, n, capacity);
}

// Goes back to having no buffer, unlike Clear, which keeps it. A second call finds null and
// changes nothing.
template <class T>
void LStringLongTemplate<T>::Free()
{
    DeleteBuffer(sz);
    sz = nullptr;
    length = 0;
    size = 0;
}

// An exact copy (size = n + 1); made before the old buffer goes, so text may point into it.
template <class T>
void LStringLongTemplate<T>::CopyFrom(const T* text, size_t n)
{
    T* buffer = NewBuffer(n + 1);
    // The string keeps its former text when memory runs out, so an assignment can leave the old
    // value behind.
    if (!buffer)
        return;
    memcpy(buffer, text, n * sizeof(T));
    buffer[n] = 0;
    InstallBuffer(buffer, n, n + 1);
}

template <class T>
LStringLongTemplate<T>::LStringLongTemplate(const T* text)
{
    LDEBUGVALIDPTRREAD(text);
    if (!text) {
        LDebug::Log("LStringLongTemplate<T>::LStringLongTemplate - passed in a nullptr, this is invalid", true);
        return;
    }
    CopyFrom(text, TextLength(text));
}

// The reserve includes the terminator: 10 leaves room for 9 characters. Zero gives a string
// without a buffer.
template <class T>
LStringLongTemplate<T>::LStringLongTemplate(size_t reserve)
{
    LASSERTFUNC(reserve != 0);
    if (!reserve)
        return;
    sz = NewBuffer(reserve);
    if (!sz)
        return;
    sz[0] = 0;
    size = reserve;
    LDebugLongStringAddHeld(sz);
}

template <class T>
LStringLongTemplate<T>::LStringLongTemplate(const LStringLongTemplate& c)
{
    if (!c.sz)
        return;
    // The lengths can differ when the buffer was written through get() without a following
    // UpdateLength.
    if (c.length != BoundedLength(c.sz, c.size))
        LDebug::Log("LStringLongTemplate<T>::LStringLongTemplate c.length != lstrlen(c.c_str())", false);
    // Follows the stored length, but stays inside the source buffer: a length of 8 in a size of 6
    // copies 5 characters.
    CopyFrom(c.sz, c.length < c.size ? c.length : c.size - 1);
}

template <class T>
LStringLongTemplate<T>::~LStringLongTemplate()
{
    // Nothing is written into the dying object: a string without a buffer is not touched
    // beyond a read, and a large tree's strings go without dirtying their memory.
    DeleteBuffer(sz);
}

template <class T>
LStringLongTemplate<T>& LStringLongTemplate<T>::operator=(const T* text)
{
    LDEBUGVALIDPTRREAD(text);
    if (!text) {
        LDebug::Log("LStringLongTemplate<T>::operator= - passed in a nullptr, this is invalid", true);
        Clear();
        return *this;
    }
    CopyFrom(text, TextLength(text));
    return *this;
}

template <class T>
LStringLongTemplate<T>& LStringLongTemplate<T>::operator=(const LStringLongTemplate& c)
{
    if (&c == this)
        return *this;
    // A source without a buffer leaves this string without one too, rather than with an allocated
    // empty text.
    if (!c.sz) {
        Free();
        return *this;
    }
    if (c.length != BoundedLength(c.sz, c.size))
        LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "c.length == lstrlen(c.c_str())", __FILE__, __LINE__);
    CopyFrom(c.sz, c.length < c.size ? c.length : c.size - 1);
    return *this;
}

// Moves the buffer instead of copying it, and leaves other without one. The registry needs no call
// for it, since the address it knows does not change.
template <class T>
void LStringLongTemplate<T>::Assign(LStringLongTemplate& other)
{
    if (&other == this)
        return;
    Free();
    sz = other.sz;
    length = other.length;
    size = other.size;
    other.sz = nullptr;
    other.length = 0;
    other.size = 0;
}

template <class T>
void LStringLongTemplate<T>::Append(const T* text)
{
    LDEBUGVALIDPTRREAD(text);
    if (!text) {
        LDebug::Log("LStringLongTemplate<T>::Append - passed in a nullptr, this is invalid", true);
        return;
    }
    Append(text, TextLength(text));
}

template <class T>
void LStringLongTemplate<T>::Append(const T* _sz, size_t n)
{
    LASSERTFUNC(_sz != nullptr);
    if (!_sz)
        return;
    size_t need = length + n + 1;
    // The text may lie in the old buffer: that one is freed only after the copy.
    T* keep = nullptr;
    if (need > size) {
        LASSERTFUNC(length <= size);
        // Growing by the old size as well as the need keeps repeated appends from reallocating
        // each time. With size 2000, length 1990 and n = 20, need is 2011 and the new size 4011,
        // or LSTR if that is larger.
        size_t grown = size + need;
        if (!Reallocate(grown < LSTR ? LSTR : grown, &keep))
            return;
    }
    // Without a reallocation the source may overlap the place written to, hence memmove. After
    // one, _sz may still point into the old buffer, which keep holds until the copy is done.
    memmove(sz + length, _sz, n * sizeof(T));
    length += n;
    sz[length] = 0;
    LBlockPool::Free(keep);
}

template <class T>
void LStringLongTemplate<T>::Append(const LStringLongTemplate& a)
{
    if (!a.length)
        return;
    LASSERTFUNC(a.sz != sz);
    Append(a.sz, a.length);
}

// Takes at most count characters from start: "hello" with 1 and 3 gives "ell". A start at or
// beyond the end, such as 5 here, frees the buffer. The largest size_t is refused first because
// start + 1 would wrap to 0. The text may lie in this string's own buffer, as CopyFrom copies
// before it frees.
template <class T>
void LStringLongTemplate<T>::AssignSubString(const T* text, size_t start, size_t count)
{
    LDEBUGVALIDPTRREAD(text);
    // Only start + 1 characters are needed to know whether start lies inside the text.
    if (!text || !count || start == (size_t)-1 || BoundedLength(text, start + 1) <= start) {
        Free();
        return;
    }
    CopyFrom(text + start, BoundedLength(text + start, count));
}

// Replaces the occurrences from left to right, building a new buffer for each. A null replace
// deletes them, and an empty find changes nothing. If an allocation fails midway, the replacements
// already made remain.
template <class T>
void LStringLongTemplate<T>::ReplaceText(const T* find, const T* replace)
{
    LDEBUGVALIDPTRREAD(find);
    LDEBUGVALIDPTRREAD(replace);
    if (!sz || !find || !find[0])
        return;
    if (!replace)
        replace = EmptyText();
    // Texts inside this buffer would go with it at the first replacement.
    auto inBuffer = [this](const T* p) {
        // Compared as integers, because ordering pointers into unrelated arrays with < has no
        // specified result.
        return (uintptr_t)p >= (uintptr_t)sz && (uintptr_t)p < (uintptr_t)(sz + size);
    };
    LStringLongTemplate findCopy, replaceCopy;
    if (inBuffer(find)) {
        findCopy = find;
        find = findCopy.c_str();
    }
    if (inBuffer(replace)) {
        replaceCopy = replace;
        replace = replaceCopy.c_str();
    }
    size_t lenFind = TextLength(find);
    size_t lenReplace = TextLength(replace);
    size_t from = 0;
    // InstallBuffer changes both sz and size, so they are read afresh in each round.
    while (from < size) {
        const T* found = Search(sz + from, size - from, find, lenFind);
        if (!found)
            return;
        size_t lenToFound = (size_t)(found - sz);
        // Keeps the subtraction for rest from wrapping below zero when length is smaller than the
        // text found in the buffer.
        if (length < (lenToFound + lenFind)) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true,
                                       "length < (lenToFound + lenFind). LStringLongTemplate::length must be broken?");
            return;
        }
        size_t rest = length - lenToFound - lenFind;
        // For "a-b-c" with "-" replaced by "--", the first match is at 1, rest is 3 and newLength
        // 1 + 2 + 3 = 6, giving "a--b-c".
        size_t newLength = lenToFound + lenReplace + rest;
        T* buffer = NewBuffer(newLength + 1);
        if (!buffer)
            return;
        memcpy(buffer, sz, lenToFound * sizeof(T));
        memcpy(buffer + lenToFound, replace, lenReplace * sizeof(T));
        memcpy(buffer + lenToFound + lenReplace, sz + lenToFound + lenFind, rest * sizeof(T));
        buffer[newLength] = 0;
        InstallBuffer(buffer, newLength, newLength + 1);
        // Continues behind the inserted text, here at 3, so replacing "a" with "aa" comes to an
        // end.
        from = lenToFound + lenReplace;
    }
}

// Makes room for n characters including the terminator and keeps the text. It does not shrink, and
// n = 0 succeeds even without a buffer.
template <class T>
bool LStringLongTemplate<T>::GrowToSize(size_t n)
{
    if (size >= n)
        return true;
    LASSERTFUNC(length <= size);
    return Reallocate(n, nullptr);
}

// The buffer and its size stay, so later text can reuse them without an allocation.
template <class T>
void LStringLongTemplate<T>::Clear()
{
    if (sz)
        sz[0] = 0;
    length = 0;
}

// To be called after writing through get(), which leaves length as it was. Without a terminator in
// the buffer, the last character is sacrificed for one: 8 nonzero characters in a size of 8 become
// a text of 7.
template <class T>
void LStringLongTemplate<T>::UpdateLength()
{
    if (!sz)
        return;
    length = BoundedLength(sz, size);
    LASSERTFUNC(length < size);
    if (length >= size) {
        length = size - 1;
        sz[length] = 0;
    }
}

template <class T>
T* LStringLongTemplate<T>::get()
{
    if (!sz)
        LDebug::Log("LStringLong.get() called on uninitialized LStringLong returning nullptr", true);
    return sz;
}

template <class T>
bool LStringLongTemplate<T>::Equals(const T* text) const
{
    LDEBUGVALIDPTRREAD(text);
    if (!text)
        return false;
    const T* mine = c_str();
    size_t i = 0;
    while (mine[i] && mine[i] == text[i])
        i++;
    // The loop ends at the end of this text or at the first difference, so one comparison decides:
    // "ab" against "abc" stops at 2, where 0 and 'c' differ.
    return mine[i] == text[i];
}

template <class T>
size_t LStringLongTemplate<T>::sprintf(const T* format, ...)
    requires std::is_same_v<T, char>
{
    size_t formatLength = format ? TextLength(format) : 0;
    if (formatLength >= kFormatWarnSprintf && formatLength >= size) {
        LDebug::Log("LStringLongTemplate<T>::tsprintf please use a reserve constructor for L(C)StringLong if you "
                    "are going to be generating longer strings",
                    true);
        LDebug::Log("LStringLongTemplate<T>::tsprintf recommend significantly more than the format string length: ",
                    (unsigned long)(formatLength + LSTR), true);
    }
    va_list args;
    va_start(args, format);
    size_t n = FormatInto(*this, false, format, args);
    va_end(args);
    return n;
}

template <class T>
size_t LStringLongTemplate<T>::tsprintfappend(const T* format, ...)
    requires std::is_same_v<T, char>
{
    size_t formatLength = format ? TextLength(format) : 0;
    // The format is compared with the whole buffer, not with the room left behind the present
    // text.
    if (formatLength >= kFormatWarnAppend && formatLength >= size) {
        LDebug::Log("LStringLongTemplate<T>::tsprintfappend please use a reserve constructor for L(C)StringLong if "
                    "you are going to be generating longer strings",
                    true);
        LDebug::Log("LStringLongTemplate<T>::tsprintfappend recommend significantly more than twice the format "
                    "string length: ",
                    (int)(formatLength * 2), true);
    }
    va_list args;
    va_start(args, format);
    size_t n = FormatInto(*this, true, format, args);
    va_end(args);
    return n;
}

template <class T>
void LStringLongTemplate<T>::InitFormat(const T* format, ...)
    requires std::is_same_v<T, char>
{
    va_list args;
    va_start(args, format);
    FormatInto(*this, false, format, args);
    va_end(args);
}

// Does the same as the member function, but without the hint about long formats.
size_t sprintf(LStringLongTemplate<char>& s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t n = FormatInto(s, false, format, args);
    va_end(args);
    return n;
}

size_t tsprintfappend(LStringLongTemplate<char>& s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t n = FormatInto(s, true, format, args);
    va_end(args);
    return n;
}

// The template bodies live in this unit, so other character types would not link. The wchar_t
// version goes without the formatting members, whose requires clause admits char alone.
template class LStringLongTemplate<char>;
template class LStringLongTemplate<wchar_t>;
