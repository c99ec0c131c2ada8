#include "platform/appkit/treenode.h"

#include <algorithm>
#include <utility>
#include <vector>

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
    // Each child's values for the descriptors' keys are looked up once, not at every comparison.
    const size_t keys = descriptors.size();
    std::vector<const KeyValueObject*> values;
    values.reserve(children.size() * keys);
    std::vector<std::pair<TreeNode*, size_t>> entries;
    entries.reserve(children.size());
    for (TreeNode* child : children) {
        entries.emplace_back(child, values.size());
        for (const SortDescriptor& descriptor : descriptors)
            values.push_back(child->object ? child->object->ValueForKey(descriptor.key) : nullptr);
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
        for (size_t at = 0; at < keys; at++) {
            const SortDescriptor& descriptor = descriptors[at];
            if (!descriptor.compare)
                continue;
            int order = descriptor.compare(values[a.second + at], values[b.second + at]);
            if (order != 0)
                return descriptor.ascending ? order < 0 : order > 0;
        }
        return false;
    });
    for (size_t at = 0; at < entries.size(); at++)
        children[at] = entries[at].first;
    Renumber(0);
    if (recursively)
        for (TreeNode* child : children)
            child->SortWithSortDescriptors(descriptors, true);
    MarkChanged();
}

} // namespace appkit
