/*
 * Checks the red-black tree in three ways: exact shapes after a few insertions, the structural
 * rules after thousands, and the walk's order against a stable sort. Shape renders a tree as text,
 * CheckTree describes a broken rule or returns an empty text, and InOrderKeys collects keys
 * through GetFirst and GetNext. Values carry a tag, which tells equal keys apart, and a counter,
 * which shows that the tree deletes what it was given.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lrbtree.h"
#include "support/tracecapture.h"

namespace {

// A value that counts its deletions and remembers the order of insertion.
struct Tagged {
    // counter may be null; the destructor then counts nothing.
    Tagged(int itemTag, int* counter) : tag(itemTag), deletions(counter) {}
    ~Tagged()
    {
        if (deletions)
            (*deletions)++;
    }
    int tag;
    int* deletions;
};

typedef LRBTree<LStringLongKey, Tagged> Tree;
typedef Tree::Node Node;

// The shape as text: key(colour left right), "." for a missing child; 'B' black, 'R' red.
std::string Shape(const Node* n)
{
    if (!n)
        return ".";
    // Writes the node before its two subtrees, so one string fixes both structure and colours: a
    // lone black b gives "bB(. .)".
    return std::string(n->key.c_str()) + (n->colour == LRBTREE_RED ? "R" : "B") + "(" + Shape(n->left) + " " +
           Shape(n->right) + ")";
}

void Add(Tree& tree, const char* key, int tag = 0, int* deletions = nullptr)
{
    // The tree takes over the new Tagged and deletes it with its node.
    tree.Add(LStringLongKey(key), new Tagged(tag, deletions));
}

std::vector<std::string> InOrderKeys(const Tree& tree)
{
    std::vector<std::string> keys;
    for (const Node* n = tree.GetFirst(); n; n = Tree::GetNext(n))
        keys.push_back(n->key.c_str());
    return keys;
}

// Checks the red-black rules and the links below n; returns the black height, -1 when broken.
int CheckSubtree(const Node* n, std::string& problem)
{
    // A missing child counts as a black leaf of height 1, so a lone black node has height 2.
    if (!n)
        return 1;
    for (const Node* child : {n->left, n->right}) {
        // A later finding overwrites an earlier one in problem, so the text names the last break
        // found, not the first.
        if (child && child->_parent != n)
            problem = std::string("parent link broken at ") + child->key.c_str();
        if (child && n->colour == LRBTREE_RED && child->colour == LRBTREE_RED)
            problem = std::string("red node with red child at ") + n->key.c_str();
    }
    // Rotations may bring an equal key to the left; the in-order walk still keeps their order.
    if (n->left && strcmp(n->left->key.c_str(), n->key.c_str()) > 0)
        problem = std::string("left key greater at ") + n->key.c_str();
    if (n->right && strcmp(n->right->key.c_str(), n->key.c_str()) < 0)
        problem = std::string("right key smaller at ") + n->key.c_str();
    int left = CheckSubtree(n->left, problem);
    int right = CheckSubtree(n->right, problem);
    if (left != right)
        problem = std::string("black heights differ at ") + n->key.c_str();
    // The left height can stand for both sides, since a difference has already been written to
    // problem.
    return left + (n->colour == LRBTREE_BLACK ? 1 : 0);
}

std::string CheckTree(const Tree& tree)
{
    std::string problem;
    // The root is checked here because CheckSubtree compares a node only with its children and
    // never looks at what is above its starting node.
    if (tree.root && (tree.root->colour != LRBTREE_BLACK || tree.root->_parent))
        problem = "root not black or has a parent";
    CheckSubtree(tree.root, problem);
    return problem;
}

struct RegisteredThread {
    RegisteredThread() { LDebugThreadDataStartThread("TEST"); }
    ~RegisteredThread() { LDebugThreadDataStopThread(); }
};

} // namespace

TEST(RBTree, ShapesOfSmallInsertions)
{
    struct Case {
        std::vector<const char*> keys;
        const char* shape;
    } cases[] = {
        {{"b"}, "bB(. .)"},
        {{"b", "a", "c"}, "bB(aR(. .) cR(. .))"},
        // An equal key goes right of the first: recolouring makes both children black.
        {{"b", "a", "c", "a"}, "bB(aB(. aR(. .)) cB(. .))"},
        // Rising keys: one left rotation.
        {{"1", "2", "3"}, "2B(1R(. .) 3R(. .))"},
        // Falling keys: one right rotation.
        {{"3", "2", "1"}, "2B(1R(. .) 3R(. .))"},
        // Zig-zags: a rotation at the parent, then at the grandparent.
        {{"1", "3", "2"}, "2B(1R(. .) 3R(. .))"},
        {{"3", "1", "2"}, "2B(1R(. .) 3R(. .))"},
        {{"a", "a", "a"}, "aB(aR(. .) aR(. .))"},
        {{"1", "2", "3", "4"}, "2B(1B(. .) 3B(. 4R(. .)))"},
        {{"1", "2", "3", "4", "5"}, "2B(1B(. .) 4B(3R(. .) 5R(. .)))"},
    };
    // Take the keys 1 to 5: 4 lands red under red 3 with a red uncle 1, so 1 and 3 turn black. 5
    // then lands under red 4 with no uncle, and a left rotation at 3 puts 4 on top with 3 and 5 as
    // red children.
    for (const Case& c : cases) {
        Tree tree;
        std::string order;
        for (const char* key : c.keys) {
            Add(tree, key);
            order += key;
        }
        EXPECT_EQ(Shape(tree.root), c.shape) << "keys " << order;
        EXPECT_EQ(CheckTree(tree), "") << "keys " << order;
    }
}

TEST(RBTree, InOrderWalkKeepsEqualKeysInInsertionOrder)
{
    Tree tree;
    Add(tree, "b", 1);
    Add(tree, "a", 2);
    Add(tree, "c", 3);
    Add(tree, "a", 4);
    EXPECT_EQ(InOrderKeys(tree), (std::vector<std::string>{"a", "a", "b", "c"}));
    const Node* first = tree.GetFirst();
    EXPECT_EQ(first->value->tag, 2);
    EXPECT_EQ(Tree::GetNext(first)->value->tag, 4);
}

TEST(RBTree, ManyInsertionsKeepTheRulesAndTheOrder)
{
    // The fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    Tree tree;
    std::vector<std::pair<std::string, int>> added;
    for (int i = 0; i < 3000; i++) {
        // Few distinct keys, so that most are repeated; some share prefixes and case.
        std::string key;
        // One to three letters out of a, A and b allow 3 + 9 + 27 = 39 different keys for 3000
        // insertions.
        int n = (int)(random() % 3) + 1;
        for (int j = 0; j < n; j++)
            key += "aAb"[random() % 3];
        Add(tree, key.c_str(), i);
        added.push_back({key, i});
        // The check visits the whole tree, so it runs on every 97th insertion and once more after
        // the loop.
        if (i % 97 == 0) {
            ASSERT_EQ(CheckTree(tree), "") << "after " << i + 1 << " insertions";
        }
    }
    ASSERT_EQ(CheckTree(tree), "");
    // A stable sort leaves equal keys in the order they were added, which is what the tree's walk
    // must give too. strcmp compares bytes, so "A" comes before "a".
    std::stable_sort(added.begin(), added.end(),
                     [](const auto& a, const auto& b) { return strcmp(a.first.c_str(), b.first.c_str()) < 0; });
    size_t i = 0;
    for (const Node* n = tree.GetFirst(); n; n = Tree::GetNext(n), i++) {
        // Stops before added is indexed past its end if the walk yields too many nodes; too few
        // are caught by the count after the loop.
        ASSERT_LT(i, added.size());
        ASSERT_EQ(n->key.c_str(), added[i].first);
        ASSERT_EQ(n->value->tag, added[i].second) << "equal keys out of insertion order at " << i;
    }
    EXPECT_EQ(i, added.size());
    for (const auto& [key, tag] : added) {
        // With repeated keys, any of the equal nodes will do, so only the key is compared and not
        // the tag.
        const Node* found = tree.Find(key.c_str());
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(found->key.c_str(), key);
    }
    EXPECT_EQ(tree.Find("c"), nullptr);
    EXPECT_EQ(tree.Find(""), nullptr);
}

TEST(RBTree, FreeingTakesEveryValue)
{
    int deletions = 0;
    {
        Tree tree;
        tree.DeleteNodeTree(tree.root);
        EXPECT_EQ(tree.root, nullptr);
        for (const char* key : {"m", "c", "x", "a", "e", "m"})
            Add(tree, key, 0, &deletions);
        // Besides freeing the nodes this must clear root: the tree is used again below, and its
        // destructor would otherwise free the same nodes twice. m was added twice and both values
        // count, which makes 6.
        tree.DeleteNodeTree(tree.root);
        EXPECT_EQ(deletions, 6);
        EXPECT_EQ(tree.root, nullptr);
        EXPECT_EQ(tree.GetFirst(), nullptr);
        // This seventh value is left for the tree's destructor.
        Add(tree, "again", 0, &deletions);
    }
    EXPECT_EQ(deletions, 7);
}

TEST(RBTree, AbsentKeyTextCountsAsEmpty)
{
    Tree tree;
    tree.Add(LStringLongKey(), new Tagged(1, nullptr));
    Add(tree, "a", 2);
    // The key without text sorts ahead of "a", so the walk starts at tag 1.
    EXPECT_EQ(tree.GetFirst()->value->tag, 1);
    ASSERT_NE(tree.Find(""), nullptr);
    EXPECT_EQ(tree.Find("")->value->tag, 1);
}

TEST(RBTree, StackValueIsReportedAndStillTaken)
{
    RegisteredThread registered;
    Tree tree;
    Tagged onStack(1, nullptr);
    TraceCapture capture;
    tree.Add(LStringLongKey("k"), &onStack);
    EXPECT_EQ(capture.Count("LDEBUGMUSTBEHEAPPTR Passing a pointer to an object on the stack which should be a heap pointer"),
              1);
    EXPECT_EQ(tree.Find("k")->value, &onStack);
    // Not the tree's to delete.
    tree.root->value = nullptr;
}

TEST(RBTree, RedParentWithoutGrandparentIsReported)
{
    Tree tree;
    Add(tree, "a");
    Add(tree, "b");
    // Break the tree: a red root under a red child.
    tree.root->colour = LRBTREE_RED;
    TraceCapture capture;
    // Called directly on the red child b, whose red parent a is the root and so has no parent. The
    // assertion must fire once, and the root must still end up black.
    tree.Rebalance(tree.root->right);
    EXPECT_EQ(capture.Count("ASSERTION FAILED pX->_parent->_parent != nullptr"), 1) << capture.Text();
    EXPECT_EQ(tree.root->colour, LRBTREE_BLACK);
}
