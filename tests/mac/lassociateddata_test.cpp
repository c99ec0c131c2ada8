#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "kitbase/mac/lassociateddata.h"
#include "lwindowtestsupport.h"
#include "platform/appkit/view.h"
#include "support/tracecapture.h"

namespace {

const char kFirstKey = 0;
const char kSecondKey = 0;

class AssociatedDataTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        view = new appkit::View(appkit::MakeRect(0, 0, 10, 10));
        other = new appkit::View(appkit::MakeRect(0, 0, 10, 10));
    }
    void TearDown() override
    {
        if (view)
            view->Release();
        if (other)
            other->Release();
        WindowTest::TearDown();
    }

    appkit::View* view = nullptr;
    appkit::View* other = nullptr;
};

} // namespace

// Each key of each view holds its own value, the last one set; a key never set gives 0.
TEST_F(AssociatedDataTest, EachKeyOfEachViewHoldsTheLastValueSetUnderIt)
{
    EXPECT_EQ(LAssociatedData::getDataForObject(view, &kFirstKey), 0u);
    EXPECT_EQ(LAssociatedData::getDataForObject(view), 0u);

    LAssociatedData::setData(7, view, &kFirstKey);
    LAssociatedData::setData(UINTPTR_MAX, view, &kSecondKey);
    LAssociatedData::setData(42, view);
    LAssociatedData::setData(9, other, &kFirstKey);
    EXPECT_EQ(LAssociatedData::getDataForObject(view, &kFirstKey), 7u);
    EXPECT_EQ(LAssociatedData::getDataForObject(view, &kSecondKey), UINTPTR_MAX);
    EXPECT_EQ(LAssociatedData::getDataForObject(view), 42u);
    EXPECT_EQ(LAssociatedData::getDataForObject(view, kAssociatedDataKey), 42u);
    EXPECT_EQ(LAssociatedData::getDataForObject(other, &kFirstKey), 9u);
    EXPECT_EQ(LAssociatedData::getDataForObject(other, &kSecondKey), 0u);

    // Replaced, also by 0.
    LAssociatedData::setData(8, view, &kFirstKey);
    EXPECT_EQ(LAssociatedData::getDataForObject(view, &kFirstKey), 8u);
    LAssociatedData::setData(0, view, &kSecondKey);
    EXPECT_EQ(LAssociatedData::getDataForObject(view, &kSecondKey), 0u);
    EXPECT_EQ(LAssociatedData::getDataForObject(view, &kFirstKey), 8u);

    // A pointer fits whole.
    int target = 0;
    LAssociatedData::setData(reinterpret_cast<uintptr_t>(&target), view, &kFirstKey);
    EXPECT_EQ(reinterpret_cast<int*>(LAssociatedData::getDataForObject(view, &kFirstKey)), &target);
}

// An object attached directly is kept by the view until it is replaced, cleared or the view goes;
// a key holds a value or an object, and asking it for the other kind gives nothing.
TEST_F(AssociatedDataTest, AnObjectAttachedDirectlyLivesAsLongAsTheViewKeepsIt)
{
    auto first = std::make_shared<std::string>("first");
    std::weak_ptr<std::string> firstGone = first;
    LAssociatedData::setDataDirect(first, view, &kFirstKey);
    first.reset();
    ASSERT_FALSE(firstGone.expired());
    EXPECT_EQ(*std::static_pointer_cast<std::string>(LAssociatedData::getDataDirect(view, &kFirstKey)), "first");
    EXPECT_EQ(LAssociatedData::getDataForObject(view, &kFirstKey), 0u);

    // Replaced: the first goes.
    auto second = std::make_shared<std::string>("second");
    std::weak_ptr<std::string> secondGone = second;
    LAssociatedData::setDataDirect(std::move(second), view, &kFirstKey);
    EXPECT_TRUE(firstGone.expired());
    EXPECT_EQ(*std::static_pointer_cast<std::string>(LAssociatedData::getDataDirect(view, &kFirstKey)), "second");

    // A value in its place: the object goes, and the key gives no object.
    LAssociatedData::setData(5, view, &kFirstKey);
    EXPECT_TRUE(secondGone.expired());
    EXPECT_EQ(LAssociatedData::getDataDirect(view, &kFirstKey), nullptr);
    EXPECT_EQ(LAssociatedData::getDataForObject(view, &kFirstKey), 5u);

    // Cleared with null.
    auto third = std::make_shared<int>(3);
    std::weak_ptr<int> thirdGone = third;
    LAssociatedData::setDataDirect(std::move(third), view, &kSecondKey);
    LAssociatedData::setDataDirect(nullptr, view, &kSecondKey);
    EXPECT_TRUE(thirdGone.expired());
    EXPECT_EQ(LAssociatedData::getDataDirect(view, &kSecondKey), nullptr);

    // The view goes: so does what it kept.
    auto last = std::make_shared<int>(4);
    std::weak_ptr<int> lastGone = last;
    LAssociatedData::setDataDirect(std::move(last), other, &kFirstKey);
    other->Release();
    other = nullptr;
    EXPECT_TRUE(lastGone.expired());
}

// Another key's plain pointer on the view is not taken for a value.
TEST_F(AssociatedDataTest, APlainPointerUnderTheKeyIsNoValue)
{
    int target = 0;
    view->SetAssociatedPointer(&kFirstKey, &target);
    EXPECT_EQ(LAssociatedData::getDataForObject(view, &kFirstKey), 0u);
    EXPECT_EQ(LAssociatedData::getDataDirect(view, &kFirstKey), nullptr);
}

TEST_F(AssociatedDataTest, ANullViewIsRefusedAndSaidInTheTrace)
{
    TraceCapture trace;
    LAssociatedData::setData(1, nullptr, &kFirstKey);
    LAssociatedData::setData(1, nullptr);
    EXPECT_EQ(LAssociatedData::getDataForObject(nullptr, &kFirstKey), 0u);
    EXPECT_EQ(LAssociatedData::getDataForObject(nullptr), 0u);
    LAssociatedData::setDataDirect(std::make_shared<int>(1), nullptr, &kFirstKey);
    EXPECT_EQ(LAssociatedData::getDataDirect(nullptr, &kFirstKey), nullptr);
    EXPECT_EQ(trace.Count("Invalid object"), 6) << trace.Text();
    EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();
}

// The holder's own accessors.
TEST(AssociatedDataHolder, KeepsItsValue)
{
    LAssociatedData holder;
    EXPECT_EQ(holder.data(), 0u);
    holder.setData(UINTPTR_MAX - 1);
    EXPECT_EQ(holder.data(), UINTPTR_MAX - 1);
    EXPECT_EQ(LAssociatedData(17).data(), 17u);
}
