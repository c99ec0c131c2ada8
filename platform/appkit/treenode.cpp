#include "platform/appkit/treenode.h"

#include <algorithm>

namespace appkit {

int SortDescriptor::Compare(const KeyValueObject* left, const KeyValueObject* right) const
{
    if (!compare)
        return 0;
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
    child->Retain();
    if (TreeNode* earlier = child->parent)
        earlier->RemoveChildAt(child->index);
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
    std::stable_sort(children.begin(), children.end(), [&](const TreeNode* a, const TreeNode* b) {
        for (const SortDescriptor& descriptor : descriptors) {
            int order = descriptor.Compare(a->object.get(), b->object.get());
            if (order != 0)
                return order < 0;
        }
        return false;
    });
    Renumber(0);
    if (recursively)
        for (TreeNode* child : children)
            child->SortWithSortDescriptors(descriptors, true);
    MarkChanged();
}

} // namespace appkit
