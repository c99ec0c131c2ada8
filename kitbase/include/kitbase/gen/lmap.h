#pragma once
// A short key/value map: an unordered list of nodes, newest key first, searched linearly. For a
// few dozen entries at most. Keys are either text (LMapStringKeyTemplate<char>, at most 259
// characters kept, compared case-sensitively) or plain values compared for equality; values
// are stored unchanged, owned (LMapPtrValue<T>) or copied (short strings).

#include <cstring>

#include "kitbase/gen/llist.h"
#include "kitbase/gen/lptr.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/ltypes.h"

template <class T>
class LMapStringKeyTemplate;

// A copy of the key text, cut to 259 characters.
template <>
class LMapStringKeyTemplate<char> {
public:
    explicit LMapStringKeyTemplate(const char* key) { Cut(sz, key); }

    // A probe is cut the same way before comparing, so a longer key still finds its node.
    bool Equals(const char* key) const
    {
        char probe[LSTR];
        Cut(probe, key);
        return tstrcmp(sz, probe) == 0;
    }
    const char* c_str() const { return sz; }

    char sz[LSTR];

private:
    static void Cut(char* to, const char* key)
    {
        LDEBUGVALIDPTRREAD(key);
        size_t n = key ? strnlen(key, LSTR - 1) : 0;
        memcpy(to, key ? key : "", n);
        to[n] = 0;
    }
};

// A value that owns one heap object, as LPtr does.
template <class T>
class LMapPtrValue : public LPtr<T> {
};

// How a map takes and compares its keys: plain keys by value and ==.
template <class K>
struct LMapKeyTraits {
    typedef K Arg;
    static bool Equal(const K& stored, const K& key) { return stored == key; }
};

template <>
struct LMapKeyTraits<LMapStringKeyTemplate<char>> {
    typedef const char* Arg;
    static bool Equal(const LMapStringKeyTemplate<char>& stored, const char* key) { return stored.Equals(key); }
};

// How a map stores its values: plain values are copied, owned values take the object.
template <class V>
struct LMapValueTraits {
    typedef const V& Arg;
    static void Set(V& slot, const V& value) { slot = value; }
};

template <class T>
struct LMapValueTraits<LMapPtrValue<T>> {
    typedef T* Arg;
    static void Set(LMapPtrValue<T>& slot, T* object) { slot.Assign(object); }
};

template <class K, class V>
class LMap {
public:
    typedef typename LMapKeyTraits<K>::Arg KeyArg;
    typedef typename LMapValueTraits<V>::Arg ValueArg;

    class Node : public LListable {
    public:
        explicit Node(KeyArg k) : key(k), value() {}

        K key;
        V value;
    };

    // Overwrites the value of the node with this key, or adds a new node at the front.
    void SetValue(KeyArg key, ValueArg value)
    {
        Node* node = Find(key);
        if (!node) {
            node = new Node(key);
            nodes.AddTop(node);
        }
        LMapValueTraits<V>::Set(node->value, value);
    }

    bool DoesExist(KeyArg key) const { return Find(key) != nullptr; }

    // The first node (from the newest) whose key equals key, or null.
    Node* Find(KeyArg key) const
    {
        for (Node* node = nodes.pHead; node; node = LList<Node>::NextOf(node)) {
            if (LMapKeyTraits<K>::Equal(node->key, key))
                return node;
        }
        return nullptr;
    }

    // Removes the node with this key and its owned value; nothing when there is none.
    void Delete(KeyArg key)
    {
        LListIterator<Node> it(nodes);
        while (it) {
            if (LMapKeyTraits<K>::Equal(it->key, key)) {
                delete nodes.Detach(it);
                return;
            }
            it.Next();
        }
    }

    // Newest first; walked with LList<Node>::NextOf. Destroying the map deletes every node.
    LList<Node> nodes;
};
