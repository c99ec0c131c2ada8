#pragma once
// Fixed-size ring buffers that move samples and bytes between threads. One slot always stays
// empty, so that a full buffer and an empty one differ. Counts are in items of T.
//
// The writer moves only the write position and the reader only the read position, each
// published with release and read with acquire, so one writer and one reader may share a buffer
// without a lock (the audio callbacks, which must not lock); any other sharing needs the
// owner's lock around each call.

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lsignalobject.h"

template <typename T>
class LRingBufferThreadUnsafe {
    static_assert(std::is_trivially_copyable_v<T>, "items are moved as bytes");

public:
    explicit LRingBufferThreadUnsafe(size_t capacity)
    {
        LDebug::Log("LRingBufferThreadUnsafe<T>::LRingBufferThreadUnsafe: ", (unsigned long)capacity, false);
        if (capacity < (size_t)-1 / sizeof(T))
            Items = new (std::nothrow) T[capacity + 1];
        if (Items) {
            BufferSize = capacity + 1;
        } else {
            // A buffer that holds nothing: every write and read is clamped to 0.
            LDEBUGPF("no memory for %zu items", capacity);
            BufferSize = 1;
        }
    }
    ~LRingBufferThreadUnsafe()
    {
        LDebug::Log("LRingBufferThreadUnsafe<T>::~LRingBufferThreadUnsafe", false);
        delete[] Items;
    }
    LRingBufferThreadUnsafe(const LRingBufferThreadUnsafe&) = delete;
    LRingBufferThreadUnsafe& operator=(const LRingBufferThreadUnsafe&) = delete;

    // The usable capacity (the slots less the one that stays empty).
    size_t GetCapacity() const { return BufferSize - 1; }

    size_t GetItemsReadAvailable() const
    {
        return ReadAvailable(ReadPosition.load(std::memory_order_acquire), WritePosition.load(std::memory_order_acquire));
    }

    size_t GetItemsWriteAvailable() const
    {
        return WriteAvailable(ReadPosition.load(std::memory_order_acquire), WritePosition.load(std::memory_order_acquire));
    }

    // Copies nItems in after what was written before; more than the free space is reported and
    // only the free space is filled. Returns the number of items written.
    size_t Write(const void* items, size_t nItems)
    {
        const size_t write = WritePosition.load(std::memory_order_relaxed);
        const size_t read = ReadPosition.load(std::memory_order_acquire);
        const size_t free = WriteAvailable(read, write);
        if (nItems > free) {
            LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "nItems <= GetItemsWriteAvailable()", __FILE__, __LINE__);
            nItems = free;
        }
        if (!(write < BufferSize)) {
            LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "WritePosition < BufferSize", __FILE__, __LINE__);
            return 0;
        }
        if (!nItems)
            return 0;
        const size_t first = nItems <= BufferSize - write ? nItems : BufferSize - write;
        memcpy((void*)(Items + write), items, first * sizeof(T));
        if (first < nItems)
            memcpy((void*)Items, (const T*)items + first, (nItems - first) * sizeof(T));
        WritePosition.store((write + nItems) % BufferSize, std::memory_order_release);
        return nItems;
    }

    // Copies nItems out in the order written; more than is available is reported and only what
    // is available is read (the rest of the caller's buffer is left as it was). Returns the
    // number of items read.
    size_t Read(void* items, size_t nItems)
    {
        const size_t read = ReadPosition.load(std::memory_order_relaxed);
        const size_t write = WritePosition.load(std::memory_order_acquire);
        const size_t available = ReadAvailable(read, write);
        if (nItems > available) {
            LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "nItems <= GetItemsReadAvailable()", __FILE__, __LINE__);
            nItems = available;
        }
        if (!(read < BufferSize)) {
            LDebug::LogAssertFunction(__PRETTY_FUNCTION__, "ReadPosition < BufferSize", __FILE__, __LINE__);
            return 0;
        }
        if (!nItems)
            return 0;
        const size_t first = nItems <= BufferSize - read ? nItems : BufferSize - read;
        memcpy(items, (const void*)(Items + read), first * sizeof(T));
        if (first < nItems)
            memcpy((T*)items + first, (const void*)Items, (nItems - first) * sizeof(T));
        ReadPosition.store((read + nItems) % BufferSize, std::memory_order_release);
        return nItems;
    }

    // The reader's: moves past up to nItems of the oldest items without copying them (never
    // more than are there). Returns the number of items passed over.
    size_t Skip(size_t nItems)
    {
        const size_t read = ReadPosition.load(std::memory_order_relaxed);
        const size_t available = ReadAvailable(read, WritePosition.load(std::memory_order_acquire));
        if (nItems > available)
            nItems = available;
        if (!nItems || !(read < BufferSize))
            return 0;
        ReadPosition.store((read + nItems) % BufferSize, std::memory_order_release);
        return nItems;
    }

protected:
    size_t ReadAvailable(size_t read, size_t write) const
    {
        size_t result = write >= read ? write - read : write + BufferSize - read;
        LASSERTFUNC(result < BufferSize);
        return result < BufferSize ? result : 0;
    }
    size_t WriteAvailable(size_t read, size_t write) const
    {
        size_t result = read > write ? read - write - 1 : read + BufferSize - write - 1;
        LASSERTFUNC(result < BufferSize);
        return result < BufferSize ? result : 0;
    }

    // The slots: the capacity + 1.
    size_t BufferSize = 1;
    T* Items = nullptr;
    // The slot of the next item to read, and the slot the next item is written to.
    std::atomic<size_t> ReadPosition{0};
    std::atomic<size_t> WritePosition{0};
};

// A ring buffer with the two signals of the producer/consumer protocol: the writer sets the
// written signal after each write and the reader the read signal after each read, so each side
// can sleep until the other has moved.
template <typename T>
class LRingBuffer : public LRingBufferThreadUnsafe<T> {
public:
    explicit LRingBuffer(size_t capacity) : LRingBufferThreadUnsafe<T>(capacity) {}

    LSignalObjectRef GetWrittenSignal() { return soWritten; }
    LSignalObjectRef GetReadSignal() { return soRead; }
    void SignalWritten() { soWritten.Signal(); }
    void SignalRead() { soRead.Signal(); }

private:
    LSignalObject soWritten;
    LSignalObject soRead;
};
