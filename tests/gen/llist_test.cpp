/*
 * Exercises an intrusive singly linked list, its iterators, its appender and its element base
 * through small key-carrying elements. The lists link elements through their own pNext and delete
 * what they still hold, so tests allocate elements with new, hand them over, and only delete what
 * Detach gives back. Results are read in two ways: the helpers turn the chain into vectors of
 * keys, and a TraceCapture counts the messages that misuse writes. Destroyed Items also leave
 * their keys in a vector shared by the whole program, so tests that check deletion empty it first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "kitbase/gen/llist.h"
#include "support/tracecapture.h"

namespace {

// Keys of destroyed Items in order of destruction. It is never reset on its own, and copies or
// detached Items add to it as well.
std::vector<int> gDeleted;

struct Item : LListable {
    int key;
    int tag;
    explicit Item(int itemKey, int itemTag = 0) : key(itemKey), tag(itemTag) {}
    ~Item() { gDeleted.push_back(key); }
    bool operator<(const Item& other) const { return key < other.key; }
};

// An element whose list part is not its first base.
struct Base {
    virtual ~Base() = default;
    double payload = 1.5;
};
// Base comes first and holds data, so the LListable part lies at an offset inside the object. A
// list that took the address of the link for the address of the element would read key and payload
// from the wrong place.
struct LateItem : Base, LListable {
    int key;
    explicit LateItem(int itemKey) : key(itemKey) {}
    bool operator<(const LateItem& other) const { return key < other.key; }
};

// Follows pNext directly instead of using an iterator, so reading a list does not depend on the
// tested flag that the iterators check. An empty list gives an empty vector.
template <class T>
std::vector<int> Keys(const LList<T>& list)
{
    std::vector<int> keys;
    for (const T* e = list.pHead; e; e = (const T*)e->pNext)
        keys.push_back(e->key);
    return keys;
}

// Writes each element as key.tag, for example "5.1", so that elements with equal keys can be told
// apart when their order matters.
std::vector<std::string> KeyTags(const LList<Item>& list)
{
    std::vector<std::string> out;
    for (const Item* e = list.pHead; e; e = (const Item*)e->pNext)
        out.push_back(std::to_string(e->key) + "." + std::to_string(e->tag));
    return out;
}

// An iterator moved to the n-th element (tested).
LListIterator<Item> At(LList<Item>& list, int n)
{
    LListIterator<Item> it(list);
    // The condition tests the iterator before every Next, so an n past the end stops at the end
    // instead of stepping on. The conversion after the loop tests the final position too; without
    // it the caller would get an iterator that still counts as untested.
    for (int i = 0; i < n && it; i++)
        it.Next();
    (void)(bool)it;
    return it;
}

// Appends in the given order; the list takes ownership of the new Items.
void Fill(LList<Item>& list, std::initializer_list<int> keys)
{
    for (int key : keys)
        list.AddBottom(new Item(key));
}

} // namespace

TEST(List, AddTopBottomAndOrdered)
{
    LList<Item> list;
    list.AddBottom(new Item(2));
    list.AddTop(new Item(1));
    list.AddBottom(new Item(3));
    EXPECT_EQ(Keys(list), (std::vector<int>{1, 2, 3}));

    LList<Item> ordered;
    ordered.AddOrdered(new Item(5, 0));
    EXPECT_EQ(Keys(ordered), (std::vector<int>{5}));
    // Only the first entry names std::pair, which fixes the type of the others. The 5.1 and 5.2
    // entries arrive after 5.0 and must land behind it, not in front.
    for (auto [key, tag] : {std::pair{2, 0}, {8, 0}, {5, 1}, {1, 0}, {5, 2}, {9, 0}})
        ordered.AddOrdered(new Item(key, tag));
    // Equal keys keep their order of arrival.
    EXPECT_EQ(KeyTags(ordered), (std::vector<std::string>{"1.0", "2.0", "5.0", "5.1", "5.2", "8.0", "9.0"}));
}

TEST(List, AddAfterAndBefore)
{
    LList<Item> list;
    Fill(list, {1, 2, 3});
    TraceCapture capture;
    // Positions are counted afresh before each insertion. 20 goes after 2, giving 1 2 20 3; 0 goes
    // before the head, giving 0 1 2 20 3; index 3 is then 20, so 25 lands between 2 and 20.
    auto it = At(list, 1);
    list.AddAfter(new Item(20), it);
    auto head = At(list, 0);
    list.AddBefore(new Item(0), head);
    auto third = At(list, 3);
    list.AddBefore(new Item(25), third);
    EXPECT_EQ(Keys(list), (std::vector<int>{0, 1, 2, 25, 20, 3}));
    EXPECT_TRUE(capture.ErrorLines().empty()) << capture.Text();

    // No element: AddAfter says so and adds at the front.
    auto end = At(list, 99);
    list.AddAfter(new Item(-1), end);
    EXPECT_EQ(capture.Count("**LList<T>::AddAfter called with an invalid iterator"), 1);
    EXPECT_EQ(Keys(list).front(), -1);

    // An element from another list: the new one ends up last.
    LList<Item> other;
    Fill(other, {7});
    auto foreign = At(other, 0);
    list.AddBefore(new Item(99), foreign);
    EXPECT_EQ(Keys(list).back(), 99);
}

TEST(List, DetachHandsTheElementBack)
{
    LList<Item> list;
    Fill(list, {1});
    auto it = At(list, 0);
    Item* item = list.Detach(it);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(list.pHead, nullptr);
    // Despite its name, LLIST_IS_ATTACHED marks an element that is in no list. The add methods
    // demand this value, so Detach has to restore it before the element can be added again.
    EXPECT_EQ(item->pNext, (void*)LLIST_IS_ATTACHED);
    EXPECT_FALSE(static_cast<bool>(it));

    TraceCapture capture;
    LList<Item> other;
    other.AddTop(item);
    EXPECT_TRUE(capture.ErrorLines().empty());

    Fill(other, {2, 3});
    auto middle = At(other, 1);
    Item* two = other.Detach(middle);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->key, 2);
    EXPECT_EQ(Keys(other), (std::vector<int>{1, 3}));
    // The iterator now holds the following element, untested.
    EXPECT_FALSE(middle.bTested);
    // The conversion to bool is what marks the new position as tested, so it has to come before
    // the arrow operator below.
    ASSERT_TRUE(static_cast<bool>(middle));
    EXPECT_EQ(middle->key, 3);
    // A detached element belongs to the caller; neither list would delete it.
    delete two;

    auto end = At(other, 5);
    EXPECT_EQ(other.Detach(end), nullptr);
    EXPECT_EQ(capture.Count("**LList<T>::Detach called with an invalid iterator"), 1);

    LList<Item> third;
    Fill(third, {8, 9});
    // The iterator is tested and points to a real element, but one of another list. Detach returns
    // null, clears the iterator and leaves both lists as they were.
    auto foreign = At(third, 1);
    EXPECT_EQ(other.Detach(foreign), nullptr);
    EXPECT_EQ(capture.Count("**LList<T>::Detach called but item not found in the list"), 1);
    EXPECT_EQ(foreign.p, nullptr);
    EXPECT_EQ(Keys(other), (std::vector<int>{1, 3}));
    EXPECT_EQ(Keys(third), (std::vector<int>{8, 9}));
}

TEST(List, AddingAMemberAgainIsReportedAndRefused)
{
    LList<Item> list;
    Fill(list, {1, 2});
    // The head's pNext points to the second element, so it differs from the marker for a detached
    // element and every add below must refuse it.
    Item* member = list.pHead;
    auto it = At(list, 1);
    struct Case {
        const char* message;
        std::function<void()> add;
    } cases[] = {
        {"LList<T>::AddTop NewItem is already a member of a LList", [&] { list.AddTop(member); }},
        {"LList<T>::AddBottom NewItem is already a member of a LList", [&] { list.AddBottom(member); }},
        {"LList<T>::AddOrdered NewItem is already a member of a LList", [&] { list.AddOrdered(member); }},
        {"LList<T>::AddAfter NewItem is already a member of a LList", [&] { list.AddAfter(member, it); }},
        {"LList<T>::AddBefore NewItem is already a member of a LList", [&] { list.AddBefore(member, it); }},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the expected count of one belongs to that call alone.
        TraceCapture capture;
        c.add();
        EXPECT_EQ(capture.Count(std::string("ASSERTION FAILED (NewItem->pNext == (void*)LLIST_IS_ATTACHED) \"") +
                                c.message + "\""),
                  1)
            << capture.Text();
        // The chain must be untouched. Had AddTop relinked the head, its pNext would point to
        // itself and this walk would never end.
        EXPECT_EQ(Keys(list), (std::vector<int>{1, 2}));
    }

    TraceCapture capture;
    LList<Item> built;
    // The appender has its own check and message. The element still belongs to the first list, so
    // if it were accepted here both lists would delete it.
    LListAddIterator<Item> add(built);
    add.Add(member);
    EXPECT_EQ(capture.Count("ASSERTION FAILED (NewItem->pNext == (void*)(LLIST_IS_ATTACHED)) \"LListAddIterator::Add  "
                            "NewItem is already a member of an LList\""),
              1)
        << capture.Text();
    EXPECT_EQ(built.pHead, nullptr);
}

TEST(List, StackElementIsReported)
{
    LDebugThreadDataStartThread("TEST");
    {
        // The inner scope ends the capture, the list and the stack element before the thread data
        // is stopped.
        TraceCapture capture;
        LList<Item> list;
        Item onStack(4);
        list.AddTop(&onStack);
        EXPECT_EQ(capture.Count("**LDEBUGMUSTBEHEAPPTR Passing a pointer to an object on the stack which should be a "
                                "heap pointer"),
                  1)
            << capture.Text();
        // The add went on; take it back before the list would delete it.
        auto it = At(list, 0);
        EXPECT_EQ(list.Detach(it), &onStack);
    }
    LDebugThreadDataStopThread();
}

TEST(List, ClearDeletesFrontToBack)
{
    gDeleted.clear();
    {
        // The scope covers both ways of deletion: Clear removes 4, 5 and 6 and leaves the list
        // usable, then the destructor removes 7 and 8, also front to back.
        LList<Item> list;
        Fill(list, {4, 5, 6});
        list.Clear();
        EXPECT_EQ(list.pHead, nullptr);
        EXPECT_EQ(gDeleted, (std::vector<int>{4, 5, 6}));
        Fill(list, {7, 8});
    }
    EXPECT_EQ(gDeleted, (std::vector<int>{4, 5, 6, 7, 8}));
}

TEST(List, SecondDestructionIsReported)
{
    // A raw buffer has no destructor of its own and explicit destructor calls free no memory, so
    // exactly the two calls below run.
    alignas(Item) unsigned char storage[sizeof(Item)];
    Item* item = new (storage) Item(1);
    TraceCapture capture;
    item->~Item();
    EXPECT_TRUE(capture.ErrorLines().empty());
    item->~Item();
    EXPECT_EQ(capture.Count("**LListable::~LListable A listable object has been deleted twice. Check you are not "
                            "calling delete on an object which was also added to the LList."),
              1);
}

TEST(List, CopiedElementStartsDetached)
{
    LList<Item> list;
    Fill(list, {1, 2});
    // The source is linked to a second element. If the copy took over that link it would pass for
    // a list member and could not be added anywhere.
    Item copy(*list.pHead);
    EXPECT_EQ(copy.pNext, (void*)LLIST_IS_ATTACHED);
    EXPECT_FALSE(copy.bDeleted);
    Item assigned(9);
    assigned = *list.pHead;
    EXPECT_EQ(assigned.pNext, (void*)LLIST_IS_ATTACHED);
}

TEST(List, SortByOperatorLess)
{
    LList<Item> list;
    // Sort returns false for lists of zero and one element and true once there are two to put in
    // order.
    EXPECT_FALSE(list.Sort());
    Fill(list, {3});
    EXPECT_FALSE(list.Sort());
    list.AddTop(new Item(4));
    EXPECT_TRUE(list.Sort());
    EXPECT_EQ(Keys(list), (std::vector<int>{3, 4}));

    std::vector<int> keys;
    // The fixed seed gives the same keys on each run. With 500 values from 0 to 49, duplicates are
    // certain.
    std::mt19937 random(7);
    for (int i = 0; i < 500; i++)
        keys.push_back((int)(random() % 50));
    LList<Item> many;
    for (int key : keys)
        many.AddTop(new Item(key));
    EXPECT_TRUE(many.Sort());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(Keys(many), keys);
}

TEST(List, SortOfMoreThan125000ElementsTripsTheArrayLimit)
{
    LList<Item> list;
    LListAddIterator<Item> add(list);
    // Counting down puts key 1 last, so finding it at the head afterwards shows that the sort
    // still completed although the limit was reported.
    for (int i = 125001; i > 0; i--)
        add.Add(new Item(i));
    TraceCapture capture;
    EXPECT_TRUE(list.Sort());
    EXPECT_EQ(capture.Count("LArray::LArray  Large allocations should be done with SetArrayCapacityLarge()"), 1);
    EXPECT_EQ(list.pHead->key, 1);
}

TEST(List, SortWithFunctionIsStable)
{
    LList<Item> list;
    int tag = 0;
    // The tags number the arrivals: 3.0, 1.1, 3.2, 2.3, 1.4, 3.5, 0.6. A stable sort keeps them
    // rising within each key.
    for (int key : {3, 1, 3, 2, 1, 3, 0})
        list.AddBottom(new Item(key, tag++));
    TraceCapture capture;
    list.Sort([](const Item& a, const Item& b) { return a.key < b.key; });
    EXPECT_EQ(KeyTags(list), (std::vector<std::string>{"0.6", "1.1", "1.4", "2.3", "3.0", "3.2", "3.5"}));
    EXPECT_EQ(capture.Count("  LList<T>::Sort"), 1);

    // Descending, and an already sorted list stays as it is.
    list.Sort([](const Item& a, const Item& b) { return a.key > b.key; });
    EXPECT_EQ(KeyTags(list), (std::vector<std::string>{"3.0", "3.2", "3.5", "2.3", "1.1", "1.4", "0.6"}));
    list.Sort([](const Item& a, const Item& b) { return a.key > b.key; });
    EXPECT_EQ(KeyTags(list), (std::vector<std::string>{"3.0", "3.2", "3.5", "2.3", "1.1", "1.4", "0.6"}));
    // Checked before the next call, which is meant to write an error line.
    EXPECT_TRUE(capture.ErrorLines().empty());

    // A function that answers true on equals is refused.
    list.Sort([](const Item& a, const Item& b) { return a.key <= b.key; });
    EXPECT_EQ(capture.Count("**LList<T>::Sort supplied pFN method must return false on equals"), 1);
    EXPECT_EQ(KeyTags(list), (std::vector<std::string>{"3.0", "3.2", "3.5", "2.3", "1.1", "1.4", "0.6"}));

    LList<Item> empty;
    empty.Sort([](const Item& a, const Item& b) { return a.key < b.key; });
    EXPECT_EQ(empty.pHead, nullptr);
}

TEST(List, CopyReplacesTheDestination)
{
    LList<Item> source, destination;
    Fill(source, {1, 2, 3});
    Fill(destination, {8, 9});
    // Emptied after filling, so that the exact match below proves the copy destroyed the two old
    // destination elements and no other Item.
    gDeleted.clear();
    LListCopy(destination, source);
    EXPECT_EQ(gDeleted, (std::vector<int>{8, 9}));
    EXPECT_EQ(Keys(destination), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Keys(source), (std::vector<int>{1, 2, 3}));
    for (Item* e = destination.pHead; e; e = (Item*)e->pNext) {
        // The destination must hold new elements; a shared one would be deleted by both lists.
        EXPECT_NE(e, source.pHead);
    }
}

TEST(List, AppenderBuildsInOrder)
{
    LList<Item> list;
    {
        LListAddIterator<Item> add(list);
        for (int i = 1; i <= 4; i++)
            add.Add(new Item(i));
    }
    EXPECT_EQ(Keys(list), (std::vector<int>{1, 2, 3, 4}));
    // Made on a list that holds elements, it appends after them instead of losing them.
    LListAddIterator<Item> more(list);
    more.Add(new Item(5));
    // Read while the appender still exists, so the chain has to be complete after Add and not only
    // once the appender is gone.
    EXPECT_EQ(Keys(list), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(List, IteratorMisuseIsReported)
{
    LList<Item> list;
    Fill(list, {1, 2});
    TraceCapture capture;
    LListIterator<Item> it(list);
    // An untested iterator still delivers its element and merely reports the access. Neither
    // GetPtr nor the arrow operator counts as a test, which is why Next below reports as well.
    EXPECT_EQ(it.GetPtr()->key, 1);
    EXPECT_EQ(capture.Count("**LListIterator<T>::GetPtr called when iterator has not been tested."), 1);
    EXPECT_EQ(it->key, 1);
    EXPECT_EQ(capture.Count("**LListIterator<T>::operator-> called when iterator has not been tested."), 1);
    it.Next();
    EXPECT_EQ(capture.Count("**LListIterator<T>::Next called when iterator has not been tested. Check you are not "
                            "calling Next in the same branch after Delete."),
              1);
    // Still advanced.
    ASSERT_TRUE(static_cast<bool>(it));
    EXPECT_EQ(it->key, 2);
    it.Next();
    EXPECT_FALSE(static_cast<bool>(it));
    // The iterator has been tested and found at its end, so this Next gives the "not valid"
    // message instead of the "not been tested" one.
    it.Next();
    EXPECT_EQ(capture.Count("**LListIterator<T>::Next called when iterator is not valid. Check you are not calling "
                            "Next in the same branch after Delete."),
              1);
    EXPECT_EQ(it.GetPtr(), nullptr);
    EXPECT_EQ(capture.Count("ASSERTION FAILED p != nullptr"), 1);

    const LList<Item>& constList = list;
    LListConstIterator<Item> cit(constList);
    EXPECT_EQ(cit.Get()->key, 1);
    EXPECT_EQ((*cit).key, 1);
    cit.Next();
    EXPECT_EQ(capture.Count("**LListConstIterator<T>::Get called when ConstIterator has not been tested."), 1);
    EXPECT_EQ(capture.Count("**LListConstIterator<T>::operator* called when ConstIterator has not been tested."), 1);
    EXPECT_EQ(capture.Count("**LListConstIterator<T>::Next called when ConstIterator has not been tested. Check you "
                            "are not calling Next in the same branch after Delete."),
              1);
    ASSERT_TRUE(static_cast<bool>(cit));
    cit.Next();
    EXPECT_FALSE(static_cast<bool>(cit));
    cit.Next();
    EXPECT_EQ(capture.Count("**LListConstIterator<T>::Next called when ConstIterator is not valid. Check you are not "
                            "calling Next in the same branch after Delete."),
              1);

    // The ordinary walk reports nothing.
    TraceCapture quiet;
    int sum = 0;
    // The loop condition tests the iterator before each access and each Next, which is the order
    // the checks ask for. Both walks add 1 and 2, giving 6.
    for (LListIterator<Item> walk(list); walk; walk.Next())
        sum += walk->key;
    for (LListConstIterator<Item> walk(constList); walk; walk.Next())
        sum += walk->key;
    EXPECT_EQ(sum, 6);
    EXPECT_TRUE(quiet.ErrorLines().empty()) << quiet.Text();
}

TEST(List, ElementWithTheLinkAfterAnotherBase)
{
    LList<LateItem> list;
    list.AddBottom(new LateItem(3));
    list.AddTop(new LateItem(1));
    list.AddOrdered(new LateItem(2));
    EXPECT_EQ(Keys(list), (std::vector<int>{1, 2, 3}));
    list.AddTop(new LateItem(0));
    list.AddTop(new LateItem(9));
    // The list is 9 0 1 2 3 at this point, so the sort has to move the head to the end.
    EXPECT_TRUE(list.Sort());
    EXPECT_EQ(Keys(list), (std::vector<int>{0, 1, 2, 3, 9}));
    LListIterator<LateItem> it(list);
    ASSERT_TRUE(static_cast<bool>(it));
    // Reads a member of the first base through the iterator, which only works if the pointer leads
    // to the whole element and not to its link part.
    EXPECT_EQ(it->payload, 1.5);
    LateItem* first = list.Detach(it);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->key, 0);
    delete first;
    LList<LateItem> copy;
    LListCopy(copy, list);
    EXPECT_EQ(Keys(copy), (std::vector<int>{1, 2, 3, 9}));
}
