#pragma once
// The library's arrays: small templates over one contiguous block that always record how many
// elements the block holds, so that every access and copy is checked against it. Misuse is
// reported to the trace and execution goes on.
//
// Ordinary allocations are limited to LMEMORY_STANDARDNEW_MAXBYTES (larger requests are reported
// and still attempted; an ordinary allocation the system cannot satisfy ends the program, as any
// new does). Large buffers use the ...Large calls, which leave the array empty when the
// allocation fails; the caller must then test IsValid() before using the array again.
//
// An access that is reported as out of range (or on a missing block) never touches memory outside
// the block: it yields the calling thread's stray element (LArrayStrayItem), a scratch object
// that belongs to no array. What it holds is of no meaning.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "kitbase/gen/ldebug.h"

#define LMEMORY_STANDARDNEW_MAXBYTES 1000000

// Decides whether a ...Large allocation of the given byte count may go to the system; false
// makes it fail as if the system had no memory. Null (the default) lets every one through.
// Tests install one to exercise the failure path.
typedef bool (*LArrayLargeAllocationTest)(size_t bytes);
extern LArrayLargeAllocationTest gpfnLArrayLargeAllocationTest;

// The target of an access that was reported as outside the block.
template <class T>
T& LArrayStrayItem()
{
    static thread_local std::remove_cv_t<T> item{};
    return item;
}

// A report with the condition text given apart from the test (the text names the owner's
// variables, which a template's code spells differently).
#define LARRAY_ASSERT(cond, condText, message)                                                    \
    do {                                                                                          \
        if (!(cond))                                                                              \
            LDebug::LogAssert(condText, message, __FILE__, __LINE__);                             \
    } while (0)
#define LARRAY_ASSERTFUNC(cond, condText)                                                         \
    do {                                                                                          \
        if (!(cond))                                                                              \
            LDebug::LogAssertFunction(__PRETTY_FUNCTION__, condText, __FILE__, __LINE__);         \
    } while (0)

template <class T>
inline bool LArrayWithinStandardLimit(size_t n)
{
    return n <= LMEMORY_STANDARDNEW_MAXBYTES / sizeof(T);
}

// n default-constructed elements from an allocation that yields null instead of failing.
template <class T>
T* LArrayNewLarge(size_t n)
{
    if (n > ((size_t)-1) / sizeof(T))
        return nullptr;
    if (gpfnLArrayLargeAllocationTest && !gpfnLArrayLargeAllocationTest(n * sizeof(T)))
        return nullptr;
    return new (std::nothrow) T[n]();
}

// Element copies inside the capacity changes: by assignment, and bytewise.
template <class T>
void _LArrayCopy(T* dest, const T* src, size_t n)
{
    if (!n)
        return;
    if (!dest || !src) {
        LDEBUGPF("input parameter is nullptr");
        return;
    }
    for (size_t i = 0; i < n; i++)
        dest[i] = src[i];
}

template <class T>
void _LArrayCopyDirect(T* dest, const T* src, size_t n)
{
    if (!n)
        return;
    if (!dest || !src) {
        LDEBUGPF("input parameter is nullptr");
        return;
    }
    memmove((void*)dest, (const void*)src, n * sizeof(T));
}

// A view of a block, copied by value, never owning it.
template <class T>
class LArrayRef {
public:
    size_t DebugArraySize = 0;
    T* p = nullptr;
    bool bLargeAllocation = false;
    bool bTested = false;

    LArrayRef() = default;
    LArrayRef(T* block, size_t n) : DebugArraySize(n), p(block) {}

    bool IsValid()
    {
        bTested = true;
        return p != nullptr;
    }

    T* get()
    {
        LASSERT(!bLargeAllocation || bTested,
                "LArrayRef<T>::get must call IsValid() after using SetArrayCapacityLarge");
        return p;
    }
    const T* get() const
    {
        LASSERT(!bLargeAllocation || bTested,
                "LArrayRef<T>::get must call IsValid() after using SetArrayCapacityLarge");
        return p;
    }

    T& operator[](size_t i) { return *Item(i); }
    const T& operator[](size_t i) const { return *Item(i); }

private:
    T* Item(size_t i) const
    {
        LASSERT(!bLargeAllocation || bTested,
                "LArrayRef<T>::operator[] must call IsValid() after using SetArrayCapacityLarge");
        LASSERT(p != nullptr, "LArrayRef<T>::operator[] attempting to access an invalid LArray object");
        if (i >= DebugArraySize) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true,
                                       "The size of array is %zu, and you are trying to access item %zu",
                                       DebugArraySize, i);
            return &LArrayStrayItem<T>();
        }
        if (!p)
            return &LArrayStrayItem<T>();
        return p + i;
    }
};

// A view that also records how many elements are in use (Size <= DebugArraySize).
template <class T>
class LSizedArrayRef : public LArrayRef<T> {
public:
    size_t Size = 0;

    LSizedArrayRef() = default;
    LSizedArrayRef(T* block, size_t n) : LArrayRef<T>(block, n), Size(n) {}

    T& operator[](size_t i) { return *Item(i); }
    const T& operator[](size_t i) const { return *Item(i); }

private:
    T* Item(size_t i) const
    {
        LASSERT(i < Size, "LSizedArrayRef<T>::operator[] attempting to access an item bigger than its size");
        LASSERT(LArrayRef<T>::p != nullptr,
                "LSizedArrayRef<T>::operator[] attempting to access an invalid LArray object");
        LASSERT(i < LArrayRef<T>::DebugArraySize, "LSizedArrayRef<T>::operator[] array bounds error");
        // Past Size but inside the block is still the caller's memory.
        if (!LArrayRef<T>::p || i >= LArrayRef<T>::DebugArraySize)
            return &LArrayStrayItem<T>();
        return LArrayRef<T>::p + i;
    }
};

// Owns its block; contents are never kept across a size change.
template <class T>
class LArray : public LArrayRef<T> {
public:
    LArray() = default;
    explicit LArray(size_t NumberOfItemsInArray)
    {
        LARRAY_ASSERT(LArrayWithinStandardLimit<T>(NumberOfItemsInArray), "((NumberOfItemsInArray * sizeof(T)) <= LMEMORY_STANDARDNEW_MAXBYTES)",
                "LArray::LArray  Large allocations should be done with SetArrayCapacityLarge()");
        this->p = new T[NumberOfItemsInArray]();
        this->DebugArraySize = NumberOfItemsInArray;
    }
    ~LArray()
    {
        LASSERT(!LArrayRef<T>::bLargeAllocation || LArrayRef<T>::bTested,
                "LArray::~LArray Must use IsValid() to test success of SetArrayCapacityLarge");
        delete[] this->p;
    }
    LArray(const LArray&) = delete;
    LArray& operator=(const LArray&) = delete;

    void SetArraySize(size_t NewNumberOfItemsInArray)
    {
        LARRAY_ASSERT(LArrayWithinStandardLimit<T>(NewNumberOfItemsInArray), "((NewNumberOfItemsInArray * sizeof(T)) <= LMEMORY_STANDARDNEW_MAXBYTES)",
                "LArray::SetArraySize()  Large allocations should be done with SetArrayCapacityLarge()");
        delete[] this->p;
        this->p = nullptr;
        this->DebugArraySize = 0;
        this->p = new T[NewNumberOfItemsInArray]();
        this->DebugArraySize = NewNumberOfItemsInArray;
        this->bLargeAllocation = false;
        this->bTested = false;
    }
    void SetArrayCapacity(size_t n) { SetArraySize(n); }

    void SetArrayCapacityLarge(size_t n)
    {
        delete[] this->p;
        this->p = LArrayNewLarge<T>(n);
        this->DebugArraySize = this->p ? n : 0;
        this->bLargeAllocation = true;
        this->bTested = false;
    }
};

// Owns its block and records the size in use.
template <class T>
class LSizedArray : public LSizedArrayRef<T> {
public:
    LSizedArray() = default;
    explicit LSizedArray(size_t Capacity)
    {
        LARRAY_ASSERT(LArrayWithinStandardLimit<T>(Capacity), "((Capacity * sizeof(T)) <= LMEMORY_STANDARDNEW_MAXBYTES)",
                "LSizedArray::LSizedArray(1)  Large allocations should be done with SetArrayCapacityLarge() then SetSize()");
        this->p = new T[Capacity]();
        this->DebugArraySize = Capacity;
        this->Size = Capacity;
    }
    ~LSizedArray() { delete[] this->p; }
    LSizedArray(const LSizedArray&) = delete;
    LSizedArray& operator=(const LSizedArray&) = delete;

    // Nothing is copied; the caller sets the size next. A size beyond the new block is cut to it.
    void SetArrayCapacity(size_t NewNumberOfItemsInArray)
    {
        LARRAY_ASSERT(LArrayWithinStandardLimit<T>(NewNumberOfItemsInArray), "((NewNumberOfItemsInArray * sizeof(T)) <= LMEMORY_STANDARDNEW_MAXBYTES)",
                "LSizedArray::SetArrayCapacity()  Large allocations should be done with SetArrayCapacityLarge()");
        delete[] this->p;
        this->p = nullptr;
        this->DebugArraySize = 0;
        this->p = new T[NewNumberOfItemsInArray]();
        this->DebugArraySize = NewNumberOfItemsInArray;
        this->Size = std::min(this->Size, this->DebugArraySize);
        this->bLargeAllocation = false;
        this->bTested = false;
    }

    void SetArrayCapacityLarge(size_t n)
    {
        delete[] this->p;
        this->p = LArrayNewLarge<T>(n);
        this->DebugArraySize = this->p ? n : 0;
        this->Size = std::min(this->Size, this->DebugArraySize);
        this->bLargeAllocation = true;
        this->bTested = false;
    }

    // Allocates nothing; a size beyond the block is reported and cut to the block.
    void SetSize(size_t n)
    {
        this->Size = n;
        LASSERT(!LArrayRef<T>::bLargeAllocation || LArrayRef<T>::bTested,
                "LSizedArray<T>::SetSize must call IsValid() after using SetArrayCapacityLarge");
        LASSERT(LSizedArrayRef<T>::Size <= LArrayRef<T>::DebugArraySize,
                "LSizedArray::SetSize called with Size > Capacity. Call SetCapacity if required");
        if (this->Size > this->DebugArraySize)
            this->Size = this->DebugArraySize;
    }

    void reset()
    {
        delete[] this->p;
        this->p = nullptr;
        this->Size = 0;
        this->DebugArraySize = 0;
    }
};

typedef LSizedArray<unsigned char> LSizedByteArray;

// The part of a vector that constructs its first block; only a vector owns one.
template <class T>
class LVectorRef : public LSizedArrayRef<T> {
protected:
    LVectorRef() = default;
    explicit LVectorRef(size_t n)
    {
        this->p = new T[n]();
        this->DebugArraySize = n;
        this->Size = n;
        LARRAY_ASSERT(LArrayWithinStandardLimit<T>(n), "((_Size * sizeof(T)) <= LMEMORY_STANDARDNEW_MAXBYTES)",
                      "LVectorRef::LVectorRef  Large allocations should be done with SetSizeLarge()");
    }
};

// A growable array: the capacity doubles (or grows to the request when that is larger), so an
// index is tested against the capacity and, in the sized view, against Size.
template <class T>
class LVector : public LVectorRef<T> {
public:
    size_t _nCapacity = 0;

    LVector() = default;
    explicit LVector(size_t n) : LVectorRef<T>(n) { _nCapacity = n; }
    ~LVector() { delete[] this->p; }
    LVector(const LVector&) = delete;
    LVector& operator=(const LVector&) = delete;

    void SetSize(size_t n)
    {
        LARRAY_ASSERT(LArrayWithinStandardLimit<T>(n), "((_Size * sizeof(T)) <= LMEMORY_STANDARDNEW_MAXBYTES)",
                      "LVector::SetSize  Large allocations should be done with SetSizeLarge()");
        LASSERT(!LArrayRef<T>::bLargeAllocation || LArrayRef<T>::bTested,
                "LVector<T>::SetSize must call IsValid() after using SetArrayCapacityLarge");
        Grow(n, &LVector::SetArrayCapacity, false);
    }

    // The caller must call IsValid() next.
    void SetSizeLarge(size_t n)
    {
        LASSERT(!LArrayRef<T>::bLargeAllocation || LArrayRef<T>::bTested,
                "LVector<T>::SetSizeLarge must call IsValid() after using SetArrayCapacityLarge");
        Grow(n, &LVector::SetArrayCapacityLarge, true);
    }

    void SetSizeNoCopy(size_t n)
    {
        LARRAY_ASSERT(LArrayWithinStandardLimit<T>(n), "((_Size * sizeof(T)) <= LMEMORY_STANDARDNEW_MAXBYTES)",
                      "LVector::SetSizeNoCopy  Large allocations should be done with SetSizeLargeNoCopy()");
        Grow(n, &LVector::SetArrayCapacityNoCopy, false);
    }

    // Keeps the first min(Size, n) elements; the new block is in place before the old one goes.
    void SetArrayCapacity(size_t n)
    {
        LARRAY_ASSERTFUNC(LArrayWithinStandardLimit<T>(n), "(_nCapacity * sizeof(T)) <= LMEMORY_STANDARDNEW_MAXBYTES");
        if (n == _nCapacity)
            return;
        T* block = n ? new T[n]() : nullptr;
        size_t kept = std::min(this->Size, n);
        _LArrayCopy(block, (const T*)this->p, kept);
        Install(block, n, kept);
        this->bLargeAllocation = false;
        this->bTested = false;
    }

    // On failure the vector is empty (the old contents are lost); the caller tests IsValid().
    void SetArrayCapacityLarge(size_t n)
    {
        if (n == _nCapacity)
            return;
        T* block = n ? LArrayNewLarge<T>(n) : nullptr;
        if (block) {
            size_t kept = std::min(this->Size, n);
            _LArrayCopy(block, (const T*)this->p, kept);
            Install(block, n, kept);
        } else {
            Install(nullptr, 0, 0);
        }
        this->bLargeAllocation = true;
        this->bTested = false;
    }

    void SetArrayCapacityNoCopy(size_t n)
    {
        LARRAY_ASSERTFUNC(LArrayWithinStandardLimit<T>(n), "(_nCapacity * sizeof(T)) <= LMEMORY_STANDARDNEW_MAXBYTES");
        if (n == _nCapacity)
            return;
        Install(n ? new T[n]() : nullptr, n, 0);
        this->bLargeAllocation = false;
        this->bTested = false;
    }

private:
    // A size change: grows the capacity to the larger of twice itself and n when it is short.
    // The size never exceeds the capacity (a failed large allocation leaves 0).
    void Grow(size_t n, void (LVector::*setCapacity)(size_t), bool large)
    {
        if (n == this->Size)
            return;
        if (_nCapacity < n)
            (this->*setCapacity)(std::max(2 * _nCapacity, n));
        this->Size = std::min(n, _nCapacity);
        this->DebugArraySize = _nCapacity;
        this->bLargeAllocation = large;
        this->bTested = false;
    }

    void Install(T* block, size_t capacity, size_t size)
    {
        T* old = this->p;
        this->p = block;
        _nCapacity = capacity;
        this->DebugArraySize = capacity;
        this->Size = size;
        delete[] old;
    }
};

// A growable byte array (network bodies and the like).
typedef LVector<unsigned char> LByteVector;

// Copies n elements bytewise from one block to another. Neither block is read or written past
// its recorded size: a short destination or source is reported and the copy is cut to fit.
template <class T>
void LArrayCopy(LArrayRef<T> arDestArray, LArrayRef<T> arSrcArray, size_t nItems)
{
    LASSERT(arDestArray.DebugArraySize >= nItems,
            "LArrayCopy called when the destination array is not big enough to hold the array! Call SetArraySize first.");
    LASSERT(!arDestArray.bLargeAllocation || arDestArray.bTested,
            "LArrayCopy must call IsValid() after using SetArrayCapacityLarge");
    LASSERT(!arSrcArray.bLargeAllocation || arSrcArray.bTested,
            "LArrayCopy must call IsValid() after using SetArrayCapacityLarge");
    LASSERT(arSrcArray.DebugArraySize >= nItems,
            "LArrayCopy called when the source array holds fewer items than asked for.");
    if (!nItems)
        return;
    if (!arDestArray.p || !arSrcArray.p) {
        LDEBUGPF("input parameter is nullptr");
        return;
    }
    size_t n = std::min(nItems, std::min(arDestArray.DebugArraySize, arSrcArray.DebugArraySize));
    _LArrayCopyDirect(arDestArray.p, (const T*)arSrcArray.p, n);
}

// The comparison handed to qsort when a list is sorted through an array of element pointers:
// 1 when *b sorts before *a, otherwise -1. It never answers 0.
template <class TP, class T>
int LListArrayComparePtr(TP const* a, TP const* b)
{
    return (**b < **a) ? 1 : -1;
}
