#pragma once
// A list of heap copies of strings. Users read list and count directly; the entry after the
// last string is always null.

#include <cstddef>
#include <type_traits>

template <class T>
class LStringListTemplate {
    static_assert(std::is_same_v<T, char>, "string lists hold UTF-8");

public:
    LStringListTemplate();
    ~LStringListTemplate();
    LStringListTemplate(const LStringListTemplate&) = delete;
    LStringListTemplate& operator=(const LStringListTemplate&) = delete;

    // Appends a copy of the text.
    void Add(const T* text);
    // Frees every string and keeps the array.
    void Clear();

    T** list = nullptr;
    size_t count = 0;
    // Strings the array can hold; the array has capacity + 1 entries.
    size_t capacity = 0;
};

typedef LStringListTemplate<char> LStringList;

extern template class LStringListTemplate<char>;
