/*
 * Exercises three pointer templates with objects that count their own destruction: LRef on a null
 * dereference, LPtr as sole owner and LCountedPtr as shared owner, the last also across eight
 * threads. The counters live outside the objects and can be read once these are gone. Misuse is
 * checked by its trace text together with the state it leaves. Where a pointer ends up holding
 * something it must not delete, placement new overwrites it with an empty one, so its destructor
 * finds nothing to free.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lptr.h"
#include "support/tracecapture.h"

namespace {

// Refers to a counter owned by the test, which must outlive the object.
struct Tracked {
    explicit Tracked(int& counter) : deletions(counter) {}
    ~Tracked() { deletions++; }
    int& deletions;
    int value = 7;
};

// The counter is atomic because the last release, and with it the destructor, may run on any
// thread.
struct Shared : LCountable {
    explicit Shared(std::atomic<int>& counter) : deletions(counter) {}
    ~Shared() { deletions++; }
    std::atomic<int>& deletions;
};

const char* kHeapLine = "LDEBUGMUSTBEHEAPPTR Passing a pointer to an object on the stack which should be a heap pointer";

// The heap checks know the stacks of registered threads only.
struct RegisteredThread {
    RegisteredThread() { LDebugThreadDataStartThread("TEST"); }
    ~RegisteredThread() { LDebugThreadDataStopThread(); }
};

} // namespace

TEST(Ref, NullDereferenceIsReportedWithoutTouchingAddressZero)
{
    LRef<Tracked> ref;
    TraceCapture capture;
    Tracked* through = ref.operator->();
    EXPECT_NE(through, nullptr);
    // Takes the other way out of a null LRef, the conversion to T&. Both must yield the same
    // non-null substitute, and each raises one assertion, hence the count of 2 below.
    Tracked& asReference = ref;
    EXPECT_EQ(&asReference, through);
    EXPECT_EQ(capture.Count("LRef<T>::operator->() - attempting to dereference a NULL LRef object"), 1);
    EXPECT_EQ(capture.Count("LRef<T>::operatorT&() - attempting to dereference a NULL LPtr object"), 1);
    EXPECT_EQ(capture.Count("ASSERTION FAILED p != nullptr"), 2);
}

TEST(Ptr, AssignDeletesTheOldObjectAndDestructorTheLast)
{
    int deletions = 0;
    {
        LPtr<Tracked> ptr(new Tracked(deletions));
        EXPECT_EQ(ptr->value, 7);
        ptr.Assign(new Tracked(deletions));
        EXPECT_EQ(deletions, 1);
        ptr.Assign(nullptr);
        EXPECT_EQ(deletions, 2);
        EXPECT_TRUE(ptr.IsNull());
        ptr.Assign(new Tracked(deletions));
    }
    EXPECT_EQ(deletions, 3);
}

TEST(Ptr, AssigningTheHeldObjectKeepsIt)
{
    int deletions = 0;
    LPtr<Tracked> ptr(new Tracked(deletions));
    Tracked* held = ptr.get();
    TraceCapture capture;
    // Deleting the old object before storing the new one would leave ptr dangling here, so the
    // call must be reported and change nothing.
    ptr.Assign(held);
    EXPECT_EQ(capture.Count("LPtr<T>::Assign attempting to assign an object to itself! Not allowed!"), 1);
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(ptr.get(), held);
    EXPECT_EQ(ptr->value, 7);
}

TEST(Ptr, StackObjectIsReportedAndStillTaken)
{
    // Declared first and so destroyed last: the thread stays registered while the pointer and the
    // captures go.
    RegisteredThread registered;
    int deletions = 0;
    Tracked onStack(deletions);
    LPtr<Tracked> ptr;
    TraceCapture capture;
    ptr.Assign(&onStack);
    EXPECT_EQ(capture.Count(kHeapLine), 1);
    EXPECT_EQ(ptr.get(), &onStack);
    // The pointer must not delete a stack object: forget it.
    new (&ptr) LPtr<Tracked>();
    TraceCapture quiet;
    ptr.Assign(new Tracked(deletions));
    EXPECT_EQ(quiet.Count(kHeapLine), 0);
}

TEST(CountedPtr, LastHolderDeletes)
{
    std::atomic<int> deletions{0};
    {
        LCountedPtr<Shared> first(new Shared(deletions));
        {
            LCountedPtr<Shared> second(first);
            LCountedPtr<Shared> third;
            third = second;
            LCountedPtr<Shared>& same = third;
            // Self-assignment through another name; it must leave the count unchanged, or the
            // object would go too early or not at all.
            third = same;
        }
        EXPECT_EQ(deletions, 0);
        LCountedPtr<Shared> other(new Shared(deletions));
        // other was the sole holder of its object, so that one is deleted now; the object shared
        // with first goes at the end of the scope, making 2.
        other = first;
        EXPECT_EQ(deletions, 1);
    }
    EXPECT_EQ(deletions, 2);
}

TEST(CountedPtr, ObjectAlreadyCountedIsReported)
{
    std::atomic<int> deletions{0};
    Shared* object = new Shared(deletions);
    LCountedPtr<Shared> first(object);
    TraceCapture capture;
    {
        LCountedPtr<Shared> second(object);
        EXPECT_EQ(capture.Count("LCountedPtr<T>::LCountedPtr the point has already been assigned to a countable object!"),
                  1);
    }
    // The second pointer reset the count to 1, so it deleted the object: the first must not.
    EXPECT_EQ(deletions, 1);
    new (&first) LCountedPtr<Shared>();
}

TEST(CountedPtr, EarlyDeletionIsReported)
{
    std::atomic<int> deletions{0};
    Shared* object = new Shared(deletions);
    LCountedPtr<Shared> holder(object);
    TraceCapture capture;
    // Deletes the object while holder still counts it. The base destructor reports this, and
    // holder then points at freed memory until it is overwritten below.
    delete object;
    EXPECT_EQ(capture.Count("LCountable::~LCountable there is a problem with an early deletion of a countable object"), 1);
    new (&holder) LCountedPtr<Shared>();
}

TEST(CountedPtr, HandlesCopiedAndDroppedOnManyThreads)
{
    std::atomic<int> deletions{0};
    for (int round = 0; round < 20; round++) {
        LCountedPtr<Shared> origin(new Shared(deletions));
        // Holds the threads back until all eight exist, so that their copying overlaps.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        // Every thread ends holding one copy, dropped as the threads finish in any order.
        std::vector<LCountedPtr<Shared>> lastCopies(8, origin);
        for (int t = 0; t < 8; t++) {
            threads.emplace_back([&, t] {
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < 20000; i++) {
                    LCountedPtr<Shared> copy(origin);
                    LCountedPtr<Shared> another;
                    another = copy;
                }
                // Each thread writes only its own element and the vector is not resized meanwhile,
                // so the elements need no lock.
                lastCopies[t] = LCountedPtr<Shared>();
            });
        }
        go.store(true);
        for (auto& thread : threads)
            thread.join();
        // origin still holds this round's object, so only those of earlier rounds are counted. A
        // reference dropped once too often would delete it early and show here.
        EXPECT_EQ(deletions, round);
    }
    EXPECT_EQ(deletions, 20);
}
