/*
 * Keeps private copies of texts in a growing pointer array that ends with a null entry. Add copies
 * and appends, while Clear frees the texts but keeps the array for reuse.
 */
#include "kitbase/gen/lstringlist.h"

#include <cstring>

#include "kitbase/gen/ldebug.h"

namespace {
constexpr size_t kInitialEntries = 256;
}

template <class T>
LStringListTemplate<T>::LStringListTemplate()
{
    list = new T*[kInitialEntries];
    list[0] = nullptr;
    capacity = kInitialEntries - 1;
}

template <class T>
LStringListTemplate<T>::~LStringListTemplate()
{
    Clear();
    delete[] list;
}

template <class T>
void LStringListTemplate<T>::Add(const T* text)
{
    LDEBUGVALIDPTRREAD(text);
    if (!text)
        return;
    size_t n = strlen(text);
    T* copy = new T[n + 1];
    memcpy(copy, text, n + 1);
    if (count == capacity) {
        // One entry is reserved for the closing null. A full list of 255 grows to 8 * 255 + 8 =
        // 2048 entries, so capacity becomes 2047.
        size_t entries = 8 * count + 8;
        T** grown = new T*[entries];
        memcpy(grown, list, count * sizeof(T*));
        delete[] list;
        list = grown;
        capacity = entries - 1;
    }
    list[count++] = copy;
    list[count] = nullptr;
}

template <class T>
void LStringListTemplate<T>::Clear()
{
    for (size_t i = 0; i < count; i++)
        delete[] list[i];
    count = 0;
    list[0] = nullptr;
}

template class LStringListTemplate<char>;
