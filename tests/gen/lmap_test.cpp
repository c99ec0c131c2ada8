/*
 * Checks LMap's order, key comparison, value ownership and deletion, partly through its calls and
 * partly by walking its node list from the head. New keys go in at the front, and setting an
 * existing key changes its node where it stands. String keys are kept only up to a fixed length,
 * which decides which long keys count as equal. Values held by pointer belong to the map, and a
 * counting object shows when each one is destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kitbase/gen/lmap.h"
#include "kitbase/gen/lstringshort.h"
#include "support/tracecapture.h"

namespace {

typedef LMap<LMapStringKeyTemplate<char>, unsigned int> NumberMap;

// Counts its own destructions in the caller's variable, which must therefore outlive any map that
// holds such an object.
struct Owned {
    explicit Owned(int& counter) : deletions(counter) {}
    ~Owned() { deletions++; }
    int& deletions;
};
typedef LMap<LMapStringKeyTemplate<char>, LMapPtrValue<Owned>> OwnedMap;

// The nodes from the front: key and value.
std::vector<std::pair<std::string, unsigned>> Nodes(const NumberMap& map)
{
    std::vector<std::pair<std::string, unsigned>> nodes;
    for (const NumberMap::Node* n = map.nodes.pHead; n; n = LList<NumberMap::Node>::NextOf(n))
        nodes.push_back({n->key.c_str(), n->value});
    return nodes;
}

typedef std::vector<std::pair<std::string, unsigned>> NodeList;

} // namespace

TEST(Map, NewestKeyFirstAndOverwriteInPlace)
{
    NumberMap map;
    map.SetValue("a", 1);
    map.SetValue("b", 2);
    map.SetValue("a", 3);
    // "a" was set last but stays behind "b", because overwriting does not move a node.
    EXPECT_EQ(Nodes(map), (NodeList{{"b", 2}, {"a", 3}}));
    EXPECT_TRUE(map.DoesExist("a"));
    EXPECT_FALSE(map.DoesExist("c"));
    ASSERT_NE(map.Find("a"), nullptr);
    EXPECT_EQ(map.Find("a")->value, 3u);
}

TEST(Map, KeysDifferingInCaseAreTwoEntries)
{
    NumberMap map;
    map.SetValue("Key", 1);
    map.SetValue("key", 2);
    map.SetValue("KEY", 3);
    EXPECT_EQ(Nodes(map), (NodeList{{"KEY", 3}, {"key", 2}, {"Key", 1}}));
    EXPECT_FALSE(map.DoesExist("kEY"));
}

TEST(Map, KeyLongerThanStoredKeepsOneNodeAndIsFound)
{
    std::string longKey(300, 'k');
    longKey[100] = 'x';
    NumberMap map;
    map.SetValue(longKey.c_str(), 1);
    map.SetValue(longKey.c_str(), 2);
    map.SetValue(longKey.c_str(), 3);
    // Setting the same 300-character key three times must leave one node. If the full key were
    // compared with the stored 259 characters, it would never match and each call would add
    // another node.
    EXPECT_EQ(Nodes(map), (NodeList{{longKey.substr(0, 259), 3}}));
    EXPECT_TRUE(map.DoesExist(longKey.c_str()));
    // Only 259 characters are kept: the stored text and any key that begins with it are alike.
    EXPECT_TRUE(map.DoesExist(longKey.substr(0, 259).c_str()));
    EXPECT_TRUE(map.DoesExist((longKey.substr(0, 259) + "different tail").c_str()));
    // One character fewer than the stored text is a different key; only text beyond the 259th
    // character is disregarded.
    EXPECT_FALSE(map.DoesExist(longKey.substr(0, 258).c_str()));
    map.Delete(longKey.c_str());
    EXPECT_TRUE(Nodes(map).empty());

    // A key of exactly 259 characters is kept whole and is not a prefix match of a shorter one.
    std::string exact(259, 'e');
    map.SetValue(exact.c_str(), 4);
    map.SetValue(exact.substr(0, 258).c_str(), 5);
    EXPECT_EQ(Nodes(map).size(), 2u);
}

TEST(Map, DeleteRemovesOnlyTheMatchingNode)
{
    NumberMap map;
    map.SetValue("a", 1);
    map.SetValue("b", 2);
    map.SetValue("c", 3);
    // An absent key changes nothing. The deletions after it take a middle node, the head and the
    // last one left, and the final call runs on an empty map.
    map.Delete("absent");
    EXPECT_EQ(Nodes(map), (NodeList{{"c", 3}, {"b", 2}, {"a", 1}}));
    map.Delete("b");
    EXPECT_EQ(Nodes(map), (NodeList{{"c", 3}, {"a", 1}}));
    map.Delete("c");
    map.Delete("a");
    EXPECT_TRUE(Nodes(map).empty());
    map.Delete("a");
}

TEST(Map, OwnedValuesAreDeletedOnReplaceDeleteAndDestruction)
{
    // Declared outside the block because the map's destructor still adds to it. Replacing "one"
    // gives 1 and deleting "two" gives 2; the second "one" and "three" go with the map, which
    // makes 4.
    int deletions = 0;
    {
        OwnedMap map;
        map.SetValue("one", new Owned(deletions));
        map.SetValue("two", new Owned(deletions));
        map.SetValue("one", new Owned(deletions));
        EXPECT_EQ(deletions, 1);
        map.Delete("two");
        EXPECT_EQ(deletions, 2);
        map.Delete("absent");
        EXPECT_EQ(deletions, 2);
        map.SetValue("three", new Owned(deletions));
    }
    EXPECT_EQ(deletions, 4);
}

TEST(Map, OwnedValueSetToItsOwnObjectIsKept)
{
    int deletions = 0;
    OwnedMap map;
    Owned* object = new Owned(deletions);
    map.SetValue("k", object);
    TraceCapture capture;
    // Hands over the pointer the map already holds. Deleting the old value as in a normal
    // replacement would leave the node with a dead object, so the assignment is refused with an
    // error and the object stays.
    map.SetValue("k", object);
    EXPECT_EQ(capture.Count("LPtr<T>::Assign attempting to assign an object to itself! Not allowed!"), 1);
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(map.Find("k")->value.get(), object);
}

TEST(Map, IntegerKeysWithShortStringValues)
{
    // Integer keys have no reserved value: -1 is stored like any other, and 0 is simply absent
    // here. Setting 7 again replaces its text.
    LMap<int, LStringShortTemplate<char>> map;
    map.SetValue(7, LStringShortTemplate<char>(LStringPrintFormatTemplate<char>("/path/%d.wav"), 7));
    map.SetValue(-1, LStringShortTemplate<char>(LStringPrintFormatTemplate<char>("minus")));
    map.SetValue(7, LStringShortTemplate<char>(LStringPrintFormatTemplate<char>("seven")));
    ASSERT_NE(map.Find(7), nullptr);
    EXPECT_STREQ(map.Find(7)->value.c_str(), "seven");
    EXPECT_STREQ(map.Find(-1)->value.c_str(), "minus");
    EXPECT_FALSE(map.DoesExist(0));
    map.Delete(7);
    EXPECT_FALSE(map.DoesExist(7));
    EXPECT_TRUE(map.DoesExist(-1));
}

TEST(Map, ReverseLookUpWalksFromTheNewest)
{
    NumberMap map;
    map.SetValue("text/uri-list", 10);
    map.SetValue("public.file-url", 11);
    map.SetValue("alias", 10);
    const char* found = nullptr;
    // Two keys carry the value 10. Walking from the head meets "alias" before "text/uri-list", so
    // the key added last wins. The pointer found refers to the node's own key and is used while
    // the map still holds it.
    for (const NumberMap::Node* n = map.nodes.pHead; n; n = LList<NumberMap::Node>::NextOf(n)) {
        if (n->value == 10) {
            found = n->key.c_str();
            break;
        }
    }
    EXPECT_STREQ(found, "alias");
}
