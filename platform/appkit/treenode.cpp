/*
 * Implements a tree of reference-counted nodes, each able to own one represented object, and sorts
 * siblings by the values those objects give for the descriptors' keys. A parent holds a counted
 * reference to each child, while the child's parent pointer is plain and its index mirrors its
 * place in the parent's list. Changes to a child list keep those indexes in step and raise the
 * generation of the node and its ancestors, so a change deep down shows at the root.
 */
#include "platform/appkit/treenode.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace appkit {

int SortDescriptor::Compare(const KeyValueObject* left, const KeyValueObject* right) const
{
    if (!compare)
        return 0;
    // A missing object reaches the comparison function as null, so that function has to cope with
    // it.
    const KeyValueObject* a = left ? left->ValueForKey(key) : nullptr;
    const KeyValueObject* b = right ? right->ValueForKey(key) : nullptr;
    int order = compare(a, b);
    return ascending ? order : -order;
}

TreeNode::TreeNode(std::unique_ptr<KeyValueObject> represented) : object(std::move(represented)) {}

TreeNode::~TreeNode()
{
    for (TreeNode* child : children) {
        child->parent = nullptr;
        child->index = 0;
        child->Release();
    }
}

void TreeNode::Release()
{
    if (--retainCount == 0)
        delete this;
}

std::vector<size_t> TreeNode::IndexPath() const
{
    std::vector<size_t> path;
    // The root adds nothing, so its own path is empty. The second child of the root's first child
    // collects {1, 0} here, which reverses to {0, 1}.
    for (const TreeNode* node = this; node->parent; node = node->parent)
        path.push_back(node->index);
    std::reverse(path.begin(), path.end());
    return path;
}

void TreeNode::MarkChanged()
{
    for (TreeNode* node = this; node; node = node->parent)
        node->generation++;
}

void TreeNode::Renumber(size_t from)
{
    for (size_t at = from; at < children.size(); at++)
        children[at]->index = at;
}

void TreeNode::InsertChild(TreeNode* child, size_t at)
{
    if (!child || child == this)
        return;
    // Retained before it leaves its earlier parent, whose RemoveChildAt() releases what may be the
    // last reference.
    child->Retain();
    if (TreeNode* earlier = child->parent)
        earlier->RemoveChildAt(child->index);
    // The position counts after the removal above: moving A to 2 within [A, B, C] gives [B, C, A].
    // Larger positions append.
    at = std::min(at, children.size());
    children.insert(children.begin() + (std::ptrdiff_t)at, child);
    child->parent = this;
    Renumber(at);
    MarkChanged();
}

void TreeNode::RemoveChildAt(size_t at)
{
    if (at >= children.size())
        return;
    TreeNode* child = children[at];
    children.erase(children.begin() + (std::ptrdiff_t)at);
    Renumber(at);
    child->parent = nullptr;
    child->index = 0;
    MarkChanged();
    child->Release();
}

void TreeNode::RemoveAllChildren()
{
    std::vector<TreeNode*> gone;
    gone.swap(children);
    MarkChanged();
    for (TreeNode* child : gone) {
        child->parent = nullptr;
        child->index = 0;
        child->Release();
    }
}

void TreeNode::SortWithSortDescriptors(const std::vector<SortDescriptor>& descriptors, bool recursively)
{
    // Each child's values for the descriptors' keys are looked up once, not at every comparison:
    // a descriptor that prepares its comparison gets them all in one list, the others in a table
    // of child by descriptor.
    const size_t keys = descriptors.size();
    const size_t count = children.size();
    // One row per child: with 2 descriptors, the values of child 3 lie at 6 and 7.
    std::vector<const KeyValueObject*> values(count * keys);
    std::vector<std::function<int(size_t, size_t)>> prepared(keys);
    std::vector<const KeyValueObject*> column;
    for (size_t at = 0; at < keys; at++) {
        const SortDescriptor& descriptor = descriptors[at];
        for (size_t n = 0; n < count; n++)
            values[n * keys + at] = children[n]->object ? children[n]->object->ValueForKey(descriptor.key) : nullptr;
        if (descriptor.prepare && count > 1) {
            column.resize(count);
            for (size_t n = 0; n < count; n++)
                column[n] = values[n * keys + at];
            prepared[at] = descriptor.prepare(column);
        }
    }
    std::vector<size_t> order(count);
    for (size_t n = 0; n < count; n++)
        order[n] = n;
    // Positions are sorted, not nodes, because a prepared comparison knows the children by their
    // place in its column.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (size_t at = 0; at < keys; at++) {
            const SortDescriptor& descriptor = descriptors[at];
            int result;
            if (prepared[at])
                result = prepared[at](a, b);
            else if (descriptor.compare)
                result = descriptor.compare(values[a * keys + at], values[b * keys + at]);
            else
                continue;
            if (result != 0)
                return descriptor.ascending ? result < 0 : result > 0;
        }
        return false;
    });
    std::vector<TreeNode*> sorted(count);
    for (size_t n = 0; n < count; n++)
        sorted[n] = children[order[n]];
    children.swap(sorted);
    Renumber(0);
    if (recursively)
        for (TreeNode* child : children)
            child->SortWithSortDescriptors(descriptors, true);
    // Sorted descendants mark this node too, so a recursive sort can raise its generation by more
    // than one.
    MarkChanged();
}

} // namespace appkit
