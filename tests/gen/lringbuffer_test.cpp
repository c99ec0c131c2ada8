/*
 * Checks the ring buffer step by step on one thread, where Inspected exposes positions and slots,
 * and then by streaming a million samples between two threads. One slot always stays free, so
 * equal positions mean empty and a capacity of 4 needs five slots. Counts larger than what fits or
 * is available are clamped and leave an assertion in the trace. The two streaming tests share
 * RunProducerConsumer, once with a lock around the buffer calls and once without.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "kitbase/gen/lringbuffer.h"
#include "kitbase/unix/llockobject.h"
#include "support/tracecapture.h"

namespace {

// Shows the positions and slots the buffer keeps to itself.
template <typename T>
class Inspected : public LRingBufferThreadUnsafe<T> {
public:
    using LRingBufferThreadUnsafe<T>::LRingBufferThreadUnsafe;
    // The base class depends on T, so its members are found only through this->.
    size_t Slots() const { return this->BufferSize; }
    size_t ReadAt() const { return this->ReadPosition.load(); }
    size_t WriteAt() const { return this->WritePosition.load(); }
    T Slot(size_t i) const { return this->Items[i]; }
};

} // namespace

TEST(RingBuffer, CapacityFourHasFiveSlots)
{
    // Started before the buffer, because the constructor's own trace line is checked below.
    TraceCapture capture;
    Inspected<int> buffer(4);
    EXPECT_EQ(buffer.Slots(), 5u);
    EXPECT_EQ(buffer.GetItemsWriteAvailable(), 4u);
    EXPECT_EQ(buffer.GetItemsReadAvailable(), 0u);
    const int items[4] = {1, 2, 3, 4};
    EXPECT_EQ(buffer.Write(items, 4), 4u);
    EXPECT_EQ(buffer.GetItemsWriteAvailable(), 0u);
    EXPECT_EQ(buffer.GetItemsReadAvailable(), 4u);
    EXPECT_TRUE(capture.Contains("  LRingBufferThreadUnsafe<T>::LRingBufferThreadUnsafe: 4"));
    EXPECT_TRUE(capture.ErrorLines().empty());
}

TEST(RingBuffer, WrapTable)
{
    // Capacity 4 (5 slots). Each step: write, read or skip n items, then the positions and counts.
    struct Step {
        char op;
        size_t n;
        // readable is writeAt - readAt modulo the 5 slots: readAt 2 and writeAt 1 give 4. readable
        // and writable add up to 4 in every row.
        size_t readAt, writeAt, readable, writable;
    };
    // The rows are one sequence on one buffer, each starting where the row before it ended, so
    // changing a row means working out the later ones again.
    const Step steps[] = {
        {'w', 3, 0, 3, 3, 1},
        {'r', 2, 2, 3, 1, 3},
        // Two items at slots 3 and 4, one at slot 0.
        {'w', 3, 2, 1, 4, 0},
        {'r', 4, 1, 1, 0, 4},
        // A piece that ends on the array's end puts the position at 0.
        {'w', 4, 1, 0, 4, 0},
        {'r', 4, 0, 0, 0, 4},
        // Nothing moves for zero items.
        {'w', 0, 0, 0, 0, 4},
        {'r', 0, 0, 0, 0, 4},
        {'w', 4, 0, 4, 4, 0},
        {'r', 4, 4, 4, 0, 4},
        {'w', 1, 4, 0, 1, 3},
        {'r', 1, 0, 0, 0, 4},
        // Skipping passes over the oldest items, across the array's end too, and never past
        // what was written; the next read goes on after them.
        {'w', 4, 0, 4, 4, 0},
        {'s', 3, 3, 4, 1, 3},
        {'w', 3, 3, 2, 4, 0},
        {'s', 2, 0, 2, 2, 2},
        {'s', 9, 2, 2, 0, 4},
        {'s', 1, 2, 2, 0, 4},
        {'w', 1, 2, 3, 1, 3},
        {'r', 1, 3, 3, 0, 4},
    };
    TraceCapture capture;
    Inspected<int> buffer(4);
    int next = 100;  // the next value written
    int expect = 100; // the next value read
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); i++) {
        const Step& s = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        if (s.op == 'w') {
            std::vector<int> items;
            for (size_t k = 0; k < s.n; k++)
                items.push_back(next++);
            // In the rows with zero items data() may be null, so a count of 0 must not touch the
            // pointer.
            EXPECT_EQ(buffer.Write(items.data(), s.n), s.n);
        } else if (s.op == 's') {
            // Taken before Skip changes it: skipping 9 with 2 readable must return 2.
            const size_t readable = buffer.GetItemsReadAvailable();
            const size_t skipped = buffer.Skip(s.n);
            EXPECT_EQ(skipped, std::min(s.n, readable));
            // Skipped values are never read, so the next expected value jumps over them.
            expect += int(skipped);
        } else {
            // -1 is never written to the buffer, so an item that Read left untouched cannot pass
            // the comparison.
            std::vector<int> items(s.n, -1);
            EXPECT_EQ(buffer.Read(items.data(), s.n), s.n);
            for (int v : items)
                EXPECT_EQ(v, expect++);
        }
        EXPECT_EQ(buffer.ReadAt(), s.readAt);
        EXPECT_EQ(buffer.WriteAt(), s.writeAt);
        EXPECT_EQ(buffer.GetItemsReadAvailable(), s.readable);
        EXPECT_EQ(buffer.GetItemsWriteAvailable(), s.writable);
    }
    EXPECT_TRUE(capture.ErrorLines().empty());
}

TEST(RingBuffer, SecondWriteWrapsIntoTheRightSlots)
{
    Inspected<short> buffer(4);
    const short first[3] = {1, 2, 3};
    const short second[3] = {4, 5, 6};
    short out[4];
    // Fills slots 0 to 2, and the read then leaves only the 3 in slot 2. The second write puts 4
    // and 5 into slots 3 and 4 and wraps the 6 round to slot 0.
    buffer.Write(first, 3);
    buffer.Read(out, 2);
    buffer.Write(second, 3);
    EXPECT_EQ(buffer.Slot(3), 4);
    EXPECT_EQ(buffer.Slot(4), 5);
    EXPECT_EQ(buffer.Slot(0), 6);
    ASSERT_EQ(buffer.Read(out, 4), 4u);
    EXPECT_EQ(std::vector<short>(out, out + 4), (std::vector<short>{3, 4, 5, 6}));
}

TEST(RingBuffer, TooLargeCountsAreReportedAndClamped)
{
    TraceCapture capture;
    LRingBufferThreadUnsafe<unsigned char> buffer(4);
    const unsigned char items[6] = {1, 2, 3, 4, 5, 6};
    // Six items are offered and four fit: 1 to 4 are stored, and the result tells the caller that
    // 5 and 6 were not taken.
    EXPECT_EQ(buffer.Write(items, 6), 4u);
    EXPECT_EQ(capture.Count("ASSERTION FAILED nItems <= GetItemsWriteAvailable()"), 1);
    EXPECT_EQ(buffer.GetItemsReadAvailable(), 4u);
    // A full buffer takes nothing more.
    EXPECT_EQ(buffer.Write(items, 1), 0u);
    EXPECT_EQ(capture.Count("ASSERTION FAILED nItems <= GetItemsWriteAvailable()"), 2);

    // 0xEE marks bytes that must stay as they are: eight are asked for but only four are there, so
    // out[4] onwards keeps the mark.
    unsigned char out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(buffer.Read(out, 8), 4u);
    EXPECT_EQ(capture.Count("ASSERTION FAILED nItems <= GetItemsReadAvailable()"), 1);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 8),
              (std::vector<unsigned char>{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(buffer.GetItemsReadAvailable(), 0u);
    EXPECT_EQ(buffer.GetItemsWriteAvailable(), 4u);
}

TEST(RingBuffer, BufferThatCannotBeAllocatedHoldsNothing)
{
    TraceCapture capture;
    // That many ints exceed the address space, so the allocation has to fail. The buffer must then
    // act as one of capacity 0 and leave an error in the trace.
    LRingBufferThreadUnsafe<int> buffer((size_t)-1 / 2);
    EXPECT_EQ(buffer.GetCapacity(), 0u);
    EXPECT_EQ(buffer.GetItemsWriteAvailable(), 0u);
    int item = 1;
    EXPECT_EQ(buffer.Write(&item, 1), 0u);
    EXPECT_EQ(buffer.Read(&item, 1), 0u);
    EXPECT_FALSE(capture.ErrorLines().empty());
}

namespace {

// The producer/consumer protocol over two threads: each side resets its wake-up signal before
// looking, moves what it can, signals the other, and sleeps until the other has moved.
void RunProducerConsumer(bool locked)
{
    constexpr size_t kCapacity = 1000;
    constexpr int kTotal = 1000000;
    LRingBuffer<short> buffer(kCapacity);
    LLockObject lock;
    // Lets both variants share one body. Asking for the count and moving the items happen inside
    // one call, so under the lock they form a single step.
    auto guarded = [&](auto&& call) {
        if (!locked)
            return call();
        LLockObjectScope hold(lock);
        return call();
    };

    std::thread producer([&] {
        std::vector<short> chunk;
        int next = 0;
        // The chunk sizes run 8, 57, 400, 1300 and so on, never above 1501. A chunk of 1300
        // exceeds the capacity of 1000 and so needs more than one write.
        size_t size = 1;
        while (next < kTotal) {
            // Chunks of changing sizes, some larger than the buffer.
            size = size * 7 % 1501 + 1;
            chunk.clear();
            for (size_t i = 0; i < size && next < kTotal; i++)
                chunk.push_back((short)(next++ & 0x7FFF));
            size_t done = 0;
            while (done < chunk.size()) {
                // Must come before the free space is read: if the consumer reads in between, its
                // signal stays set and the wait below returns at once. A reset after the look
                // could wipe out that signal.
                buffer.GetReadSignal().Reset();
                size_t n = guarded([&] {
                    size_t free = buffer.GetItemsWriteAvailable();
                    size_t want = chunk.size() - done;
                    // Asking for more than is free would raise the assertion. Without the lock the
                    // consumer can only increase the free space in the meantime, so the count
                    // remains valid.
                    return buffer.Write(chunk.data() + done, want < free ? want : free);
                });
                done += n;
                buffer.SignalWritten();
                // Waits only when part of the chunk did not fit. The result of the wait is
                // ignored, as the loop looks at the buffer again either way.
                if (done < chunk.size())
                    buffer.GetReadSignal().WaitSignal(200);
            }
        }
    });

    std::vector<short> got;
    got.reserve(kTotal);
    std::vector<short> chunk(777);
    while (got.size() < (size_t)kTotal) {
        buffer.GetWrittenSignal().Reset();
        size_t n = guarded([&] {
            size_t available = buffer.GetItemsReadAvailable();
            return buffer.Read(chunk.data(), chunk.size() < available ? chunk.size() : available);
        });
        // Only the first n items are new; the rest of chunk is left over from earlier reads.
        got.insert(got.end(), chunk.begin(), chunk.begin() + (long)n);
        buffer.SignalRead();
        if (n == 0)
            buffer.GetWrittenSignal().WaitSignal(1000);
    }
    producer.join();

    ASSERT_EQ(got.size(), (size_t)kTotal);
    // The mask keeps samples within 0 to 32767, which a short can hold. Neighbouring samples
    // differ, so a lost, doubled or swapped one shows up at its index.
    for (int i = 0; i < kTotal; i++)
        ASSERT_EQ(got[i], (short)(i & 0x7FFF)) << "sample " << i;
    EXPECT_EQ(buffer.GetItemsReadAvailable(), 0u);
}

} // namespace

TEST(RingBuffer, ProducerAndConsumerUnderALockLoseNoSample)
{
    TraceCapture capture;
    RunProducerConsumer(true);
    EXPECT_TRUE(capture.ErrorLines().empty());
}

TEST(RingBuffer, OneWriterAndOneReaderWithoutALockLoseNoSample)
{
    TraceCapture capture;
    // Going without a lock depends on there being exactly one writer and one reader; two writers
    // could see the same free space and fill the same slots.
    RunProducerConsumer(false);
    EXPECT_TRUE(capture.ErrorLines().empty());
}
