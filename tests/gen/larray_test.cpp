/*
 * Pins down how the growing vector, the plain, sized and aligned arrays and the bounded copy
 * behave, seen through their fields and the lines they write to the trace. A TraceCapture must be
 * open before a call to collect its reports, and the tests look for the messages word for word, so
 * rewording one in the library breaks a test here. Much turns on one protocol: after a ...Large
 * call the owner has to ask IsValid() before the next use, and bLargeAllocation and bTested hold
 * that state. A report does not end the run, so the tests also check what the call left behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/loptimizations.h"
#include "support/scopedoverride.h"
#include "support/tracecapture.h"

namespace {

// Makes every ...Large allocation fail while it lives.
class FailingLargeAllocations {
    // The hook's false answer is taken as a failed allocation, so the failure paths run without
    // using up memory. Ordinary allocations made meanwhile still succeed.
    ScopedOverride<LArrayLargeAllocationTest> failing{gpfnLArrayLargeAllocationTest, [](size_t) { return false; }};
};

const char* kSetSizeUntested = "LVector<T>::SetSize must call IsValid() after using SetArrayCapacityLarge";

// Values start at 1, so a kept element can be told from a new one, which reads 0.
void Fill(LVector<int>& v)
{
    for (size_t i = 0; i < v.Size; i++)
        v[i] = (int)(i + 1);
}

} // namespace

TEST(Vector, GrowthDoublesOrTakesTheRequest)
{
    // Capacity becomes the larger of twice the old one and the request: 3 to 5 gives 6, since
    // doubling covers it, while 3 to 10 gives 10, since 6 would be too small. From 0 doubling
    // gives nothing, so the request decides.
    struct Case {
        size_t start, request, capacity;
    } cases[] = {{3, 5, 6}, {3, 10, 10}, {0, 7, 7}, {4, 8, 8}, {4, 9, 9}};
    for (const Case& c : cases) {
        LVector<int> v(c.start);
        Fill(v);
        v.SetSize(c.request);
        EXPECT_EQ(v._nCapacity, c.capacity) << c.start << "->" << c.request;
        EXPECT_EQ(v.DebugArraySize, c.capacity);
        EXPECT_EQ(v.Size, c.request);
        for (size_t i = 0; i < c.start; i++)
            EXPECT_EQ(v[i], (int)(i + 1));
    }
}

TEST(Vector, ShrinkingKeepsCapacityAndSameSizeChangesNothing)
{
    LVector<int> v(6);
    TraceCapture capture;
    // Only Size drops; the block of 6 stays, so growing back within it needs no new allocation.
    v.SetSize(2);
    EXPECT_EQ(v._nCapacity, 6u);
    EXPECT_EQ(v.Size, 2u);

    // Same size after an acknowledged large allocation: not even the flags move.
    v.SetSizeLarge(4);
    ASSERT_TRUE(v.IsValid());
    // A SetSize to a different size clears bLargeAllocation (see
    // AcknowledgedLargeAllocationIsQuiet), so the flags still being set shows that the call
    // returned early.
    v.SetSize(4);
    EXPECT_TRUE(v.bLargeAllocation);
    EXPECT_TRUE(v.bTested);
    EXPECT_TRUE(capture.ErrorLines().empty());
}

TEST(Vector, ExplicitCapacityKeepsTheFirstElements)
{
    LVector<int> v(5);
    Fill(v);
    // A capacity below Size cuts Size to it, and the elements that still fit are carried over.
    v.SetArrayCapacity(2);
    EXPECT_EQ(v._nCapacity, 2u);
    EXPECT_EQ(v.Size, 2u);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    // Zero gives the block up altogether: p is null afterwards, unlike LArray::SetArraySize(0),
    // which leaves a valid block of no elements.
    v.SetArrayCapacity(0);
    EXPECT_EQ(v.p, nullptr);
    EXPECT_EQ(v.Size, 0u);
    EXPECT_EQ(v.DebugArraySize, 0u);
}

TEST(Vector, NoCopyDropsTheContents)
{
    LVector<int> v(3);
    Fill(v);
    // The old first element was 1, so reading 0 shows that nothing was carried into the new block.
    // Twice 3 is 6, below the request, hence a capacity of 8.
    v.SetSizeNoCopy(8);
    EXPECT_EQ(v._nCapacity, 8u);
    EXPECT_EQ(v.Size, 8u);
    EXPECT_EQ(v[0], 0);
    // The capacity form without copy leaves no elements in use, only room for 4; SetArrayCapacity
    // would have kept those that fit.
    v.SetArrayCapacityNoCopy(4);
    EXPECT_EQ(v.Size, 0u);
    EXPECT_EQ(v._nCapacity, 4u);
}

TEST(Vector, FailedLargeAllocationEmptiesTheVectorAndMustBeTested)
{
    LVector<int> v(3);
    Fill(v);
    TraceCapture capture;
    {
        // The override ends with this scope, so the SetSize further down allocates normally.
        FailingLargeAllocations failing;
        v.SetSizeLarge(100);
    }
    // The old three elements are lost as well: a failed large request leaves an empty vector, not
    // the former one. Code that needs the old contents must keep them elsewhere before asking.
    EXPECT_EQ(v.Size, 0u);
    EXPECT_EQ(v._nCapacity, 0u);
    EXPECT_EQ(v.DebugArraySize, 0u);
    EXPECT_EQ(v.p, nullptr);
    // The failure itself writes no error. These two flags are the only sign that an answer is
    // still owed, and the next SetSize reads them.
    EXPECT_TRUE(v.bLargeAllocation);
    EXPECT_FALSE(v.bTested);
    EXPECT_TRUE(capture.ErrorLines().empty()) << capture.Text();

    // Without IsValid the next use reports the omission.
    v.SetSize(2);
    EXPECT_EQ(capture.Count(kSetSizeUntested), 1);
}

TEST(Vector, AcknowledgedLargeAllocationIsQuiet)
{
    LVector<int> v(3);
    Fill(v);
    TraceCapture capture;
    v.SetSizeLarge(100);
    EXPECT_FALSE(v.bTested);
    ASSERT_TRUE(v.IsValid());
    EXPECT_EQ(v.Size, 100u);
    // Growing through the large form copies the old elements, as the ordinary one does.
    EXPECT_EQ(v[2], 3);
    // An ordinary size change after the test ends the large state, so later calls owe no
    // IsValid().
    v.SetSize(5);
    EXPECT_FALSE(v.bLargeAllocation);
    EXPECT_TRUE(capture.ErrorLines().empty()) << capture.Text();

    FailingLargeAllocations failing;
    LVector<int> w;
    w.SetSizeLarge(10);
    // Asking is what counts, not the answer: a false result also settles the debt.
    EXPECT_FALSE(w.IsValid());
    EXPECT_EQ(w.Size, 0u);
}

TEST(Vector, SetSizeLargeWithoutIsValidIsReported)
{
    LVector<unsigned char> v;
    v.SetSizeLarge(10);
    // Opened after the first large call, so the one line counted below comes from the second call
    // finding the first untested.
    TraceCapture capture;
    v.SetSizeLarge(20);
    EXPECT_EQ(capture.Count("LVector<T>::SetSizeLarge must call IsValid() after using SetArrayCapacityLarge"), 1);
    // The second allocation owes its own test; this settles it before v is destroyed.
    v.IsValid();
}

TEST(Arrays, StandardLimitIsOneMillionBytes)
{
    // For each entry quiet is the largest count within the limit and loud is one element more.
    // With 4-byte ints 250000 elements make exactly 1,000,000 bytes and pass, while 250001 make
    // 1,000,004 and are reported; LArray<char> needs 1000001 elements for that. The objects live
    // and die inside run, so anything their destructors report is captured too.
    struct Case {
        const char* what;
        void (*run)(size_t);
        size_t quiet, loud;
        const char* message;
    } cases[] = {
        {"LVector(n)", [](size_t n) { LVector<int> v(n); }, 250000, 250001,
         "LVectorRef::LVectorRef  Large allocations should be done with SetSizeLarge()"},
        {"LVector::SetSize", [](size_t n) { LVector<int> v; v.SetSize(n); }, 250000, 250001,
         "LVector::SetSize  Large allocations should be done with SetSizeLarge()"},
        {"LVector::SetSizeNoCopy", [](size_t n) { LVector<int> v; v.SetSizeNoCopy(n); }, 250000, 250001,
         "LVector::SetSizeNoCopy  Large allocations should be done with SetSizeLargeNoCopy()"},
        {"LArray(n)", [](size_t n) { LArray<int> a(n); }, 250000, 250001,
         "LArray::LArray  Large allocations should be done with SetArrayCapacityLarge()"},
        {"LArray::SetArraySize", [](size_t n) { LArray<char> a; a.SetArraySize(n); }, 1000000, 1000001,
         "LArray::SetArraySize()  Large allocations should be done with SetArrayCapacityLarge()"},
        {"LSizedArray(n)", [](size_t n) { LSizedArray<int> a(n); }, 250000, 250001,
         "LSizedArray::LSizedArray(1)  Large allocations should be done with SetArrayCapacityLarge() then SetSize()"},
        {"LSizedArray::SetArrayCapacity", [](size_t n) { LSizedArray<int> a; a.SetArrayCapacity(n); }, 250000,
         250001, "LSizedArray::SetArrayCapacity()  Large allocations should be done with SetArrayCapacityLarge()"},
    };
    for (const Case& c : cases) {
        TraceCapture capture;
        c.run(c.quiet);
        EXPECT_TRUE(capture.ErrorLines().empty()) << c.what << capture.Text();
        c.run(c.loud);
        EXPECT_EQ(capture.Count(c.message), 1) << c.what << capture.Text();
    }

    // The capacity change reports in the function form.
    TraceCapture capture;
    LVector<int> v;
    v.SetArrayCapacity(250001);
    // The limit only reports: the block is still allocated at the full size asked for.
    EXPECT_EQ(v._nCapacity, 250001u);
    EXPECT_EQ(capture.Count("ASSERTION FAILED (_nCapacity * sizeof(T)) <= LMEMORY_STANDARDNEW_MAXBYTES"), 1)
        << capture.Text();
}

TEST(Arrays, LargeAllocationOfLArrayMustBeTested)
{
    TraceCapture capture;
    {
        LArray<int> a;
        a.SetArrayCapacityLarge(50);
        EXPECT_EQ(a.DebugArraySize, 50u);
        // Neither access settles the debt, so get(), operator[] and finally the destructor
        // complain, each with its own message.
        a.get();
        EXPECT_EQ(capture.Count("LArrayRef<T>::get must call IsValid() after using SetArrayCapacityLarge"), 1);
        a[0] = 1;
        EXPECT_EQ(capture.Count("LArrayRef<T>::operator[] must call IsValid() after using SetArrayCapacityLarge"), 1);
    }
    // Read after the inner scope closes, because the destructor writes this line; the capture has
    // to outlive the array.
    EXPECT_EQ(capture.Count("LArray::~LArray Must use IsValid() to test success of SetArrayCapacityLarge"), 1);

    TraceCapture quiet;
    {
        FailingLargeAllocations failing;
        LArray<int> a(4);
        a.SetArrayCapacityLarge(50);
        // IsValid() answers false here and still counts as the test, so neither the size change
        // nor the destructor reports anything.
        EXPECT_FALSE(a.IsValid());
        EXPECT_EQ(a.DebugArraySize, 0u);
        // An ordinary size change clears both flags.
        a.SetArraySize(3);
        EXPECT_FALSE(a.bLargeAllocation);
        EXPECT_FALSE(a.bTested);
    }
    EXPECT_TRUE(quiet.ErrorLines().empty()) << quiet.Text();
}

TEST(Arrays, ZeroLengthArrayIsValid)
{
    LArray<int> a;
    a.SetArraySize(0);
    // DebugArraySize is 0 both here and after a failed allocation. Only the pointer, and with it
    // IsValid(), tells an empty array from a failure.
    EXPECT_NE(a.p, nullptr);
    EXPECT_TRUE(a.IsValid());
    EXPECT_EQ(a.DebugArraySize, 0u);
}

TEST(SizedArray, CapacityChangeKeepsSizeOverNewElements)
{
    LSizedArray<int> a(4);
    a[0] = 9;
    // Unlike LVector, the contents do not survive: a[0] was 9 and reads 0 afterwards, while Size
    // stays 4 and now covers fresh zeroed elements. Elements must be written again after a
    // capacity change.
    a.SetArrayCapacity(8);
    EXPECT_EQ(a.Size, 4u);
    EXPECT_EQ(a.DebugArraySize, 8u);
    for (size_t i = 0; i < 8; i++)
        EXPECT_EQ(a.p[i], 0);

    // A smaller block cuts the size to it, so Size never exceeds the block.
    a.SetArrayCapacity(2);
    EXPECT_EQ(a.Size, 2u);

    a.reset();
    EXPECT_EQ(a.p, nullptr);
    EXPECT_EQ(a.Size, 0u);
    EXPECT_EQ(a.DebugArraySize, 0u);
}

TEST(SizedArray, SizeBeyondCapacityIsReportedAndCut)
{
    LSizedArray<int> a(4);
    TraceCapture capture;
    a.SetSize(3);
    EXPECT_EQ(a.Size, 3u);
    EXPECT_TRUE(capture.ErrorLines().empty());
    // SetSize never allocates here: 9 over a block of 4 is reported and Size becomes 4.
    a.SetSize(9);
    EXPECT_EQ(capture.Count("LSizedArray::SetSize called with Size > Capacity. Call SetCapacity if required"), 1);
    EXPECT_EQ(a.Size, 4u);

    a.SetArrayCapacityLarge(6);
    // 5 fits the block of 6, so the report is about the missing IsValid(), not about the size.
    a.SetSize(5);
    EXPECT_EQ(capture.Count("LSizedArray<T>::SetSize must call IsValid() after using SetArrayCapacityLarge"), 1);
}

TEST(Arrays, OutOfRangeAccessIsReportedAndStaysInTheBlock)
{
    // A view of 10 over a block of 20: element 10 belongs to someone else.
    int backing[20];
    for (int i = 0; i < 20; i++)
        backing[i] = 100 + i;
    LArrayRef<int> view(backing, 10);

    TraceCapture capture;
    // Index 10 is the first past the view yet still inside backing, so a stray write would show up
    // in the loop below, which checks the full 20 elements. The caller gets some other element to
    // write to.
    view[10] = -1;
    EXPECT_EQ(capture.Count("The size of array is 10, and you are trying to access item 10"), 1) << capture.Text();
    view[1000000] = -1;
    EXPECT_EQ(capture.Count("The size of array is 10, and you are trying to access item 1000000"), 1);
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(backing[i], 100 + i);

    LSizedArrayRef<int> sized(backing, 10);
    // Two limits apply: Size, now 5, and the block's 10. Index 7 passes only the first and still
    // reaches its element; index 12 passes both and is diverted, with a different message.
    sized.Size = 5;
    // Past Size but in the block: reported, and still the block's element.
    EXPECT_EQ(sized[7], 107);
    EXPECT_EQ(capture.Count("LSizedArrayRef<T>::operator[] attempting to access an item bigger than its size"), 1);
    sized[12] = -1;
    EXPECT_EQ(capture.Count("LSizedArrayRef<T>::operator[] array bounds error"), 1);
    // The const operator[] is a separate overload and has to make the same check, so the count
    // rises to 2.
    const LSizedArrayRef<int>& constSized = sized;
    (void)constSized[15];
    EXPECT_EQ(capture.Count("LSizedArrayRef<T>::operator[] array bounds error"), 2);
    EXPECT_EQ(backing[12], 112);
    EXPECT_EQ(backing[15], 115);

    // No block at all.
    LArrayRef<int> empty;
    // Even without a block operator[] returns something writable, so the assignment is reported
    // instead of going through a null pointer.
    empty[0] = 5;
    EXPECT_EQ(capture.Count("LArrayRef<T>::operator[] attempting to access an invalid LArray object"), 1);
    LSizedArrayRef<int> emptySized;
    emptySized[0] = 5;
    EXPECT_EQ(capture.Count("LSizedArrayRef<T>::operator[] attempting to access an invalid LArray object"), 1);
}

TEST(Arrays, CopyIsBoundedByBothBlocks)
{
    unsigned char source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char backing[8] = {};
    TraceCapture capture;
    LArrayCopy(LArrayRef<unsigned char>(backing, 8), LArrayRef<unsigned char>(source, 8), 8);
    EXPECT_EQ(memcmp(backing, source, 8), 0);
    EXPECT_TRUE(capture.ErrorLines().empty());

    memset(backing, 0, sizeof(backing));
    // Six asked for, four fit: elements 0 to 3 are copied, and backing[4] staying 0 shows that the
    // copy stopped at the view's end and not at the array's.
    LArrayCopy(LArrayRef<unsigned char>(backing, 4), LArrayRef<unsigned char>(source, 8), 6);
    EXPECT_EQ(capture.Count("LArrayCopy called when the destination array is not big enough to hold the array! "
                            "Call SetArraySize first."),
              1);
    EXPECT_EQ(backing[3], 4);
    EXPECT_EQ(backing[4], 0);

    memset(backing, 0, sizeof(backing));
    // Now the source is the shorter one: two of the six are copied and the rest of the destination
    // is left alone.
    LArrayCopy(LArrayRef<unsigned char>(backing, 8), LArrayRef<unsigned char>(source, 2), 6);
    EXPECT_EQ(backing[1], 2);
    EXPECT_EQ(backing[2], 0);

    LArrayCopy(LArrayRef<unsigned char>(nullptr, 8), LArrayRef<unsigned char>(source, 8), 3);
    EXPECT_EQ(capture.Count("input parameter is nullptr"), 1);
    // Nothing to copy, nothing to report.
    LArrayCopy(LArrayRef<unsigned char>(), LArrayRef<unsigned char>(), 0);
    EXPECT_EQ(capture.Count("input parameter is nullptr"), 1);
}

TEST(AlignedArray, LayoutHasGuardsAroundAnAlignedBlock)
{
    LAlignedArray<16, double> a;
    a.SetArraySize(4);
    const char* p = (const char*)a.p;
    EXPECT_EQ((uintptr_t)p % 16, 0u);
    ptrdiff_t lead = p - (const char*)a.pRawBlock;
    // The lead runs from 9 to 24 bytes, 16 possible values, as many as there are positions of the
    // raw block relative to a 16-byte boundary.
    EXPECT_GE(lead, 9);
    EXPECT_LE(lead, 24);
    // Both guards are compared with their closing NUL: 4 letters and 1 before the block, 24
    // characters and 1 after it. Four doubles take 32 bytes, so the rear guard starts at p + 32.
    EXPECT_EQ(memcmp(p - 5, "Good", 5), 0);
    EXPECT_EQ(memcmp(p + 32, "Boundary Not Overwritten", 25), 0);
    EXPECT_EQ(a.DebugArraySize, 4u);

    for (size_t i = 0; i < 4; i++)
        a[i] = (double)i;
    TraceCapture capture;
    // Element 4 would lie at p + 32, right on the rear guard. The guard still being whole shows
    // that the write was diverted.
    a[4] = 99.0;
    EXPECT_EQ(capture.Count("LAlignedArray<T>::operator[] array bounds error"), 1);
    EXPECT_EQ(memcmp(p + 32, "Boundary Not Overwritten", 25), 0);

    LAlignedArray<16, unsigned long> none;
    (void)none[0];
    EXPECT_EQ(capture.Count("LAlignedArray<T>::operator[] attempting to access an invalid LAlignedArray object"), 1);
}

TEST(Arrays, ListComparePtrNeverAnswersEqual)
{
    int one = 1, alsoOne = 1, two = 2;
    int* pOne = &one;
    int* pAlsoOne = &alsoOne;
    int* pTwo = &two;
    // The values are compared, not the addresses, and equal values give -1 in both directions. A
    // search that waits for 0 would never find a match, and the order among equal items means
    // nothing.
    EXPECT_EQ((LListArrayComparePtr<int*, int>(&pOne, &pAlsoOne)), -1);
    EXPECT_EQ((LListArrayComparePtr<int*, int>(&pAlsoOne, &pOne)), -1);
    EXPECT_EQ((LListArrayComparePtr<int*, int>(&pOne, &pTwo)), -1);
    EXPECT_EQ((LListArrayComparePtr<int*, int>(&pTwo, &pOne)), 1);
}
