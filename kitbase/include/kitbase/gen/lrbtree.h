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
    LRBTreeNodeItem(const K& key, V* value) : key(key), value(value) {}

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
    void RotateLeft(Node* n);
    void RotateRight(Node* n);
    // Makes replacement take n's place under n's parent (or as the root).
    void ReplaceChild(Node* n, Node* replacement);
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
        if (p == g->left) {
            Node* u = g->right;
            if (u && u->colour == LRBTREE_RED) {
                p->colour = LRBTREE_BLACK;
                u->colour = LRBTREE_BLACK;
                g->colour = LRBTREE_RED;
                pX = g;
                continue;
            }
            if (pX == p->right) {
                pX = p;
                RotateLeft(pX);
            }
            pX->_parent->colour = LRBTREE_BLACK;
            g->colour = LRBTREE_RED;
            RotateRight(g);
        } else {
            Node* u = g->left;
            if (u && u->colour == LRBTREE_RED) {
                p->colour = LRBTREE_BLACK;
                u->colour = LRBTREE_BLACK;
                g->colour = LRBTREE_RED;
                pX = g;
                continue;
            }
            if (pX == p->left) {
                pX = p;
                RotateRight(pX);
            }
            pX->_parent->colour = LRBTREE_BLACK;
            g->colour = LRBTREE_RED;
            RotateLeft(g);
        }
    }
    root->colour = LRBTREE_BLACK;
}

template <class K, class V>
void LRBTree<K, V>::ReplaceChild(Node* n, Node* replacement)
{
    Node* parent = n->_parent;
    replacement->_parent = parent;
    if (!parent)
        root = replacement;
    else if (parent->left == n)
        parent->left = replacement;
    else
        parent->right = replacement;
}

template <class K, class V>
void LRBTree<K, V>::RotateLeft(Node* n)
{
    Node* r = n->right;
    n->right = r->left;
    if (r->left)
        r->left->_parent = n;
    ReplaceChild(n, r);
    r->left = n;
    n->_parent = r;
}

template <class K, class V>
void LRBTree<K, V>::RotateRight(Node* n)
{
    Node* l = n->left;
    n->left = l->right;
    if (l->right)
        l->right->_parent = n;
    ReplaceChild(n, l);
    l->right = n;
    n->_parent = l;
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
