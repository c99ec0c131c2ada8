#pragma once
// A red-black tree of long-string keys and owned values. Keys compare with tstrcmp (case-
// sensitive, byte order); a key equal to a node's key goes into that node's right subtree, so
// equal keys are kept in insertion order and Add never replaces.

#include <cstdint>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/lstringprimitives.h"

// A tree key: a long string holding its own copy of the key text.
typedef LStringLongTemplate<char> LStringLongKey;

#define LRBTREE_BLACK 0
#define LRBTREE_RED 1

template <class K, class V>
struct LRBTreeNodeItem {
    LRBTreeNodeItem(const K& itemKey, V* itemValue) : key(itemKey), value(itemValue) {}

    K key;
    // Owned by the node.
    V* value;
    uint8_t colour = LRBTREE_RED;
    LRBTreeNodeItem* left = nullptr;
    LRBTreeNodeItem* right = nullptr;
    LRBTreeNodeItem* _parent = nullptr;
};

template <class K, class V>
class LRBTree {
public:
    typedef LRBTreeNodeItem<K, V> Node;

    LRBTree() {}
    ~LRBTree() { DeleteNodeTree(root); }
    LRBTree(const LRBTree&) = delete;
    LRBTree& operator=(const LRBTree&) = delete;

    // Links a new red node with a copy of key, taking ownership of value, then rebalances.
    void Add(const K& key, V* value);
    void Rebalance(Node* x);
    // Frees a subtree, children first; null does nothing.
    void DeleteNodeTree(Node* node);
    void FreeNode(Node* node);

    // The node whose key equals key (the first met from the root), or null.
    Node* Find(const char* key) const;
    // The in-order walk: ascending keys, equal keys in insertion order.
    Node* GetFirst() const { return root ? Leftmost(root) : nullptr; }
    static Node* GetNext(const Node* node);

    Node* root = nullptr;

private:
    static Node* Leftmost(Node* node);
    void Rotate(Node* n, Node* Node::*rising, Node* Node::*other);
};

template <class K, class V>
void LRBTree<K, V>::Add(const K& key, V* value)
{
    LDEBUGMUSTBEHEAPPTR(value);
    Node* node = new Node(key, value);
    if (!root) {
        root = node;
        Rebalance(node);
        return;
    }
    Node* at = root;
    for (;;) {
        Node*& slot = tstrcmp(at->key.c_str(), node->key.c_str()) > 0 ? at->left : at->right;
        if (!slot) {
            slot = node;
            node->_parent = at;
            break;
        }
        at = slot;
    }
    Rebalance(node);
}

template <class K, class V>
void LRBTree<K, V>::Rebalance(Node* pX)
{
    while (pX != root && pX->_parent->colour == LRBTREE_RED) {
        LASSERTFUNC(pX->_parent->_parent != nullptr);
        Node* p = pX->_parent;
        Node* g = p->_parent;
        if (!g)
            break;
        // The same steps for both sides: near is p's side under g, far the other.
        Node* Node::*near = p == g->left ? &Node::left : &Node::right;
        Node* Node::*far = p == g->left ? &Node::right : &Node::left;
        Node* u = g->*far;
        if (u && u->colour == LRBTREE_RED) {
            p->colour = LRBTREE_BLACK;
            u->colour = LRBTREE_BLACK;
            g->colour = LRBTREE_RED;
            pX = g;
            continue;
        }
        if (pX == p->*far) {
            pX = p;
            Rotate(pX, far, near);
        }
        pX->_parent->colour = LRBTREE_BLACK;
        g->colour = LRBTREE_RED;
        Rotate(g, near, far);
    }
    root->colour = LRBTREE_BLACK;
}

// Lifts n's child on the rising side into n's place; that child's subtree on the other side
// becomes n's subtree on the rising side. (rising = right is a left rotation.)
template <class K, class V>
void LRBTree<K, V>::Rotate(Node* n, Node* Node::*rising, Node* Node::*other)
{
    Node* r = n->*rising;
    n->*rising = r->*other;
    if (r->*other)
        (r->*other)->_parent = n;
    Node* parent = n->_parent;
    r->_parent = parent;
    if (!parent)
        root = r;
    else if (parent->left == n)
        parent->left = r;
    else
        parent->right = r;
    r->*other = n;
    n->_parent = r;
}

template <class K, class V>
void LRBTree<K, V>::DeleteNodeTree(Node* node)
{
    if (!node)
        return;
    DeleteNodeTree(node->left);
    DeleteNodeTree(node->right);
    if (node == root)
        root = nullptr;
    FreeNode(node);
}

template <class K, class V>
void LRBTree<K, V>::FreeNode(Node* node)
{
    delete node->value;
    delete node;
}

template <class K, class V>
typename LRBTree<K, V>::Node* LRBTree<K, V>::Find(const char* key) const
{
    Node* node = root;
    while (node) {
        int c = tstrcmp(node->key.c_str(), key);
        if (c == 0)
            return node;
        node = c < 0 ? node->right : node->left;
    }
    return nullptr;
}

template <class K, class V>
typename LRBTree<K, V>::Node* LRBTree<K, V>::Leftmost(Node* node)
{
    while (node->left)
        node = node->left;
    return node;
}

template <class K, class V>
typename LRBTree<K, V>::Node* LRBTree<K, V>::GetNext(const Node* node)
{
    if (node->right)
        return Leftmost(node->right);
    // Up to the first ancestor reached from a left child.
    while (node->_parent && node->_parent->right == node)
        node = node->_parent;
    return node->_parent;
}
