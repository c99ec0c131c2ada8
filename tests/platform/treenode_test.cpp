// Sorting a tree's nodes: a descriptor that prepares its comparison once for all the values
// orders them as its plain comparison does, keeps equal ones in their order, in both directions,
// lets a second descriptor break ties, and sorts every level below.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/treenode.h"

namespace {

// A row whose value for every key is a cell with the row's text for that key.
class Cell : public appkit::KeyValueObject {
public:
    explicit Cell(std::string value) : text(std::move(value)) {}
    std::string text;
};

class Row : public appkit::KeyValueObject {
public:
    Row(std::string first, std::string second) : name(std::move(first)), other(std::move(second)) {}
    const appkit::KeyValueObject* ValueForKey(const std::string& key) const override
    {
        return key == "name" ? &name : (key == "other" ? &other : nullptr);
    }
    Cell name;
    Cell other;
};

appkit::TreeNode* Node(const std::string& name, const std::string& other = "")
{
    return new appkit::TreeNode(std::make_unique<Row>(name, other));
}

std::string Names(const appkit::TreeNode* parent)
{
    std::string out;
    for (const appkit::TreeNode* child : parent->ChildNodes()) {
        auto* row = static_cast<const Row*>(child->RepresentedObject());
        out += (out.empty() ? "" : ",") + row->name.text + row->other.text;
    }
    return out;
}

// Case-blind order of the cells' texts.
int CompareTexts(const appkit::KeyValueObject* left, const appkit::KeyValueObject* right)
{
    auto fold = [](const appkit::KeyValueObject* value) {
        std::string text = value ? static_cast<const Cell*>(value)->text : "";
        for (char& c : text)
            c = (char)tolower((unsigned char)c);
        return text;
    };
    return fold(left).compare(fold(right));
}

// The same comparison prepared once: the folded texts in a table, compared by place.
appkit::SortDescriptor Prepared(const std::string& key, bool ascending, int* preparations)
{
    appkit::SortDescriptor descriptor{key, ascending, nullptr};
    descriptor.prepare = [preparations](const std::vector<const appkit::KeyValueObject*>& values) {
        ++*preparations;
        auto table = std::make_shared<std::vector<const appkit::KeyValueObject*>>(values);
        return std::function<int(size_t, size_t)>(
            [table](size_t left, size_t right) { return CompareTexts((*table)[left], (*table)[right]); });
    };
    return descriptor;
}

struct Tree {
    appkit::TreeNode* root = Node("root");
    Tree()
    {
        for (auto [name, other] : std::vector<std::pair<const char*, const char*>>{
                 {"b", "1"}, {"A", "2"}, {"c", "1"}, {"a", "1"}, {"B", "2"}, {"a", "3"}})
            root->AppendChild(Node(name, other));
        for (const char* name : {"z", "Y", "x"})
            root->ChildNodes()[0]->AppendChild(Node(name));
        for (appkit::TreeNode* child : root->ChildNodes())
            child->Release();
        for (appkit::TreeNode* child : root->ChildNodes()[0]->ChildNodes())
            child->Release();
    }
    ~Tree() { root->Release(); }
};

} // namespace

TEST(TreeNodeSort, APreparedComparisonOrdersAsThePlainOneAndKeepsEqualNodesInTheirOrder)
{
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        Tree plain;
        Tree prepared;
        int preparations = 0;
        plain.root->SortWithSortDescriptors({appkit::SortDescriptor{"name", ascending, CompareTexts}}, true);
        prepared.root->SortWithSortDescriptors({Prepared("name", ascending, &preparations)}, true);
        EXPECT_EQ(Names(prepared.root), ascending ? "A2,a1,a3,b1,B2,c1" : "c1,b1,B2,A2,a1,a3");
        EXPECT_EQ(Names(prepared.root), Names(plain.root));
        // The level below is sorted too, through its own preparation (lone children need none).
        appkit::TreeNode* withChildren = nullptr;
        for (appkit::TreeNode* child : prepared.root->ChildNodes())
            if (!child->IsLeaf())
                withChildren = child;
        ASSERT_NE(withChildren, nullptr);
        EXPECT_EQ(Names(withChildren), ascending ? "x,Y,z" : "z,Y,x");
        EXPECT_EQ(preparations, 2);
        for (size_t at = 0; at < prepared.root->ChildNodes().size(); at++)
            EXPECT_EQ(prepared.root->ChildNodes()[at]->IndexInParent(), at);
    }
}

TEST(TreeNodeSort, ASecondDescriptorBreaksTheTiesOfAPreparedFirst)
{
    Tree tree;
    int preparations = 0;
    tree.root->SortWithSortDescriptors(
        {Prepared("name", true, &preparations), appkit::SortDescriptor{"other", false, CompareTexts}}, false);
    EXPECT_EQ(Names(tree.root), "a3,A2,a1,B2,b1,c1");
    EXPECT_EQ(preparations, 1);
}
