#pragma once
// Tree nodes (NSTreeNode): a node represents one object, which it owns, and holds its child nodes
// in order. Nodes are counted: a parent holds one count of each child, and whoever else keeps a
// node (a list of nodes to select again, a view's rows) holds one of its own, so a node taken out
// of its tree stays valid until the last holder lets go. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace appkit {

// An object of the data a tree holds (a row, a cell): answers a value for a key, itself such an
// object, which is what sort descriptors compare.
class KeyValueObject {
public:
    virtual ~KeyValueObject() = default;
    // Null when the object has no value for the key.
    virtual const KeyValueObject* ValueForKey(const std::string& key) const
    {
        (void)key;
        return nullptr;
    }
};

// How to order objects (NSSortDescriptor): by their values for the key, with the comparison
// given (negative: left before right), ascending or descending.
struct SortDescriptor {
    std::string key;
    bool ascending = true;
    std::function<int(const KeyValueObject* left, const KeyValueObject* right)> compare;
    // Optional, for sorts of many objects: given the values for the key of all the objects being
    // sorted, returns a comparison of two of them by their places in that list that answers as
    // compare does on the two values. A sort then reads each object's value once (into a compact
    // table of its own making) instead of at every comparison. The values stay valid while the
    // comparison is used; without it, or when it returns nothing, compare is used.
    std::function<std::function<int(size_t left, size_t right)>(const std::vector<const KeyValueObject*>& values)>
        prepare = nullptr;

    // The order of two represented objects by this descriptor (ascending or not).
    int Compare(const KeyValueObject* left, const KeyValueObject* right) const;
};

class TreeNode {
public:
    // A node with one count for the caller, representing the object (may be null).
    explicit TreeNode(std::unique_ptr<KeyValueObject> object);
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    void Retain() { ++retainCount; }
    void Release();
    int RetainCount() const { return retainCount; }

    KeyValueObject* RepresentedObject() const { return object.get(); }
    TreeNode* ParentNode() const { return parent; }
    const std::vector<TreeNode*>& ChildNodes() const { return children; }
    bool IsLeaf() const { return children.empty(); }
    // The node's place among its parent's children; 0 without a parent.
    size_t IndexInParent() const { return index; }
    // The places from the top of the tree down to this node.
    std::vector<size_t> IndexPath() const;

    // The child goes in at the index (the end when past it), taken from any earlier parent; the
    // parent holds a count of it.
    void InsertChild(TreeNode* child, size_t at);
    void AppendChild(TreeNode* child) { InsertChild(child, children.size()); }
    // The child leaves the tree with its own children; the parent's count is given up.
    void RemoveChildAt(size_t at);
    void RemoveAllChildren();

    // Orders the children by the descriptors (the first that tells them apart decides; equal ones
    // keep their order), and every level below with recursively.
    void SortWithSortDescriptors(const std::vector<SortDescriptor>& descriptors, bool recursively);

    // Grows whenever the children of this node or of a node below it change, or MarkChanged is
    // called on one of them: what was derived from the subtree is current while it stays the same.
    uint64_t Generation() const { return generation; }
    // Something the walks over the tree read changed on this node (a flag of its object).
    void MarkChanged();

private:
    ~TreeNode();
    void Renumber(size_t from);

    std::unique_ptr<KeyValueObject> object;
    TreeNode* parent = nullptr;
    std::vector<TreeNode*> children;
    size_t index = 0;
    uint64_t generation = 0;
    int retainCount = 1;
};

} // namespace appkit
