#pragma once
// Storage for vectorised code: an array whose element pointer is aligned to N bytes, with guard
// texts on both sides of the elements so that an overrun is visible in a memory dump.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kitbase/gen/larray.h"

template <size_t N, class T>
class LAlignedArray {
    static_assert(N == 16, "the block layout is laid out for 16-byte alignment");
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                  "elements live in raw memory and are not initialised");

public:
    T* p = nullptr;
    unsigned char* pRawBlock = nullptr;
    size_t DebugArraySize = 0;

    // Bytes of the raw block beyond the elements: up to 24 before them, 25 after, spare.
    static constexpr size_t kOverhead = 57;
    static constexpr size_t kLeadOffset = 24;

    LAlignedArray() = default;
    ~LAlignedArray() { delete[] pRawBlock; }
    LAlignedArray(const LAlignedArray&) = delete;
    LAlignedArray& operator=(const LAlignedArray&) = delete;

    // Contents are not kept; elements are not initialised.
    void SetArraySize(size_t n)
    {
        delete[] pRawBlock;
        pRawBlock = new unsigned char[n * sizeof(T) + kOverhead];
        uintptr_t aligned = ((uintptr_t)pRawBlock + kLeadOffset) & ~(uintptr_t)(N - 1);
        p = (T*)aligned;
        DebugArraySize = n;
        memcpy((char*)p - 5, "Good", 5);
        memcpy((char*)(p + n), "Boundary Not Overwritten", 25);
    }

    T& operator[](size_t i) { return *Item(i); }
    const T& operator[](size_t i) const { return *Item(i); }

private:
    T* Item(size_t i) const
    {
        LASSERT(p != nullptr, "LAlignedArray<T>::operator[] attempting to access an invalid LAlignedArray object");
        LASSERT(i < DebugArraySize, "LAlignedArray<T>::operator[] array bounds error");
        if (!p || i >= DebugArraySize)
            return &LArrayStrayItem<T>();
        return p + i;
    }
};
