#pragma once
// A string of fixed capacity (259 characters and the terminator) that lives on the stack or
// inside other records and never allocates. Guard bytes on both sides of the text catch
// overwrites and use after destruction; misuse is reported to the trace and the call goes on.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/ltypes.h"

template <class T>
class LStringShortTemplate {
    static_assert(std::is_same_v<T, char>, "short strings hold UTF-8");

public:
    LStringShortTemplate() { text[0] = 0; }
    LStringShortTemplate(const LStringShortTemplate& other);
    // Formats like sprintf; output past 259 characters is dropped, and a UTF-8 character the
    // cut would split goes with it.
    template <class... A>
    LStringShortTemplate(LStringPrintFormatTemplate<T> format, A... args)
    {
        text[0] = 0;
        sprintf(format.format, args...);
    }
    ~LStringShortTemplate();

    LStringShortTemplate& operator=(const LStringShortTemplate& other);

    // Replaces the text with formatted text (cut as above); returns the characters kept.
    size_t sprintf(const T* format, ...);
    const T* c_str() const;
    size_t GetLength() const;
    bool IsEmpty() const;
    void Clear();

private:
    static constexpr uint8_t kMarker = 0xEE;
    static constexpr uint8_t kGuard = 0xFF;

    uint8_t marker = kMarker;
    T text[LSTR];
    uint8_t guard = kGuard;
};

typedef LStringShortTemplate<char> LStringShort;

extern template class LStringShortTemplate<char>;
