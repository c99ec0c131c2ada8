/*
 * A string held inside the object in a fixed array of LSTR elements, so nothing is allocated and
 * longer text is cut. A marker and a guard value reveal damage: member functions test the marker
 * and log when it is wrong, then carry on, and the destructor tests both and clears them.
 * Formatting goes through a separate buffer and is cut at a UTF-8 character boundary before it is
 * stored.
 */
#include "kitbase/gen/lstringshort.h"

#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lprintf.h"

namespace {

// Where to cut text at n bytes without leaving part of a UTF-8 sequence at the end.
size_t CutAtCharacter(const char* text, size_t n)
{
    // Walks back over continuation bytes (10xxxxxx) so that lead ends just past the byte that
    // starts the last sequence. The limit of five steps bounds the walk on malformed text.
    size_t lead = n;
    while (lead > 0 && n - lead < 5 && ((unsigned char)text[lead - 1] & 0xC0) == 0x80)
        lead--;
    if (lead == 0)
        return n;
    unsigned char b = (unsigned char)text[lead - 1];
    size_t sequence = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
    // The last sequence is dropped whole if it would run past n. For "ab" and a lone 0xC3 with n
    // 3, lead is 3 and the sequence is 2 long; 2 + 2 is more than 3, so the cut moves to 2.
    return lead - 1 + sequence > n ? lead - 1 : n;
}

} // namespace

template <class T>
LStringShortTemplate<T>::LStringShortTemplate(const LStringShortTemplate& other)
{
    if (other.marker != kMarker)
        LDebug::Log("LStringShortTemplate<T>::operator= working on an invalid object (copy from)", true);
    // The length search is bounded, so a damaged source without a terminator is not read past its
    // array.
    size_t n = strnlen(other.text, LSTR - 1);
    memcpy(text, other.text, n);
    text[n] = 0;
}

template <class T>
LStringShortTemplate<T>::~LStringShortTemplate()
{
    if (marker != kMarker)
        LDebug::Log("LStringShortTemplate<T>::~LStringShortTemplate object corrupt or boundary start overwritten", true);
    if (guard != kGuard)
        LDebug::Log("LStringShortTemplate<T>::~LStringShortTemplate object corrupt or boundary end overwritten", true);
    // A destroyed object no longer passes the marker test. Volatile, or the compiler would drop
    // stores into an object whose life is ending.
    *(volatile uint8_t*)&marker = 0;
    *(volatile uint8_t*)&guard = 0;
}

template <class T>
LStringShortTemplate<T>& LStringShortTemplate<T>::operator=(const LStringShortTemplate& other)
{
    if (marker != kMarker)
        LDebug::Log("LStringShortTemplate<T>::operator= working on an invalid object", true);
    if (other.marker != kMarker)
        LDebug::Log("LStringShortTemplate<T>::operator= working on an invalid object (copy from)", true);
    if (&other != this) {
        size_t n = strnlen(other.text, LSTR - 1);
        memmove(text, other.text, n);
        text[n] = 0;
    }
    return *this;
}

template <class T>
size_t LStringShortTemplate<T>::sprintf(const T* format, ...)
{
    if (marker != kMarker)
        LDebug::Log("LStringShortTemplate<T>::tsprintf working on an invalid object", true);
    // Formatted aside first: the object's own text may be one of the arguments. The extra room
    // tells whether the text had to be cut.
    T formatted[LSTR + 8];
    va_list args;
    va_start(args, format);
    size_t n;
    {
        LFixedLengthStringWriterTemplate<T> writer(formatted, sizeof(formatted));
        n = tplprintf(writer, format, args);
    }
    va_end(args);
    // The result is the length actually stored, which may be below LSTR - 1 when a partial
    // character was dropped.
    if (n > LSTR - 1)
        n = CutAtCharacter(formatted, LSTR - 1);
    memcpy(text, formatted, n * sizeof(T));
    text[n] = 0;
    return n;
}

template <class T>
const T* LStringShortTemplate<T>::c_str() const
{
    if (marker != kMarker)
        LDebug::Log("LStringShortTemplate<T>::c_str working on an invalid object", true);
    return text;
}

template <class T>
size_t LStringShortTemplate<T>::GetLength() const
{
    if (marker != kMarker)
        LDebug::Log("LStringShortTemplate<T>::GetLength working on an invalid object", true);
    // Yields LSTR, one more than a valid text can have, if the terminator has been overwritten.
    return strnlen(text, LSTR);
}

template <class T>
bool LStringShortTemplate<T>::IsEmpty() const
{
    if (marker != kMarker)
        LDebug::Log("LStringShortTemplate<T>::IsEmpty working on an invalid object", true);
    return text[0] == 0;
}

template <class T>
void LStringShortTemplate<T>::Clear()
{
    if (marker != kMarker)
        LDebug::Log("LStringShortTemplate<T>::Clear working on an invalid object", true);
    text[0] = 0;
}

// The member bodies are in this source file, so this instantiation is what makes them available to
// other files. Another element type would need its own line here.
template class LStringShortTemplate<char>;
