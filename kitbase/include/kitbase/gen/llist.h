#pragma once
// The library's intrusive singly linked list. Every element type derives from LListable, which
// holds the link, so adding allocates nothing and an element is in at most one list. A list owns
// its elements: clearing or destroying it deletes them. Misuse is reported to the trace and the
// program goes on.
//
// Walking by hand: for (T* e = list.pHead; e; e = (T*)e->pNext).

#include <cstdint>
#include <cstdlib>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/ldebug.h"

// The link value of an element that is in no list (0 marks the last element of a list).
#define LLIST_IS_ATTACHED 1

class LListable {
public:
    // The next element (the element type's address, not this part's), 0 at the end of a list,
    // LLIST_IS_ATTACHED while in no list.
    void* pNext = (void*)LLIST_IS_ATTACHED;
    // Set by the destructor, so that a second destruction of the same memory is noticed. Volatile:
    // the store happens as the object dies and must not be optimised away.
    volatile bool bDeleted = false;

    LListable() = default;
    // A copy never shares the original's link.
    LListable(const LListable&) {}
    LListable& operator=(const LListable&) { return *this; }
    ~LListable()
    {
        if (bDeleted)
            LDebug::Log("LListable::~LListable A listable object has been deleted twice. Check you are not calling "
                        "delete on an object which was also added to the LList.",
                        true);
        bDeleted = true;
    }
};

template <class T>
class LList;

template <class T>
class LListIterator {
public:
    T* p;
    bool bTested = false;

    explicit LListIterator(LList<T>& list) : p(list.pHead) {}

    // The test that must come before each use of the element.
    explicit operator bool()
    {
        bTested = true;
        return p != nullptr;
    }

    T* GetPtr()
    {
        if (!bTested)
            LDebug::Log("LListIterator<T>::GetPtr called when iterator has not been tested.", true);
        LASSERTFUNC(p != nullptr);
        return p;
    }
    T* operator->()
    {
        if (!bTested)
            LDebug::Log("LListIterator<T>::operator-> called when iterator has not been tested.", true);
        LASSERTFUNC(p != nullptr);
        return p;
    }

    void Next()
    {
        if (!bTested)
            LDebug::Log("LListIterator<T>::Next called when iterator has not been tested. Check you are not calling "
                        "Next in the same branch after Delete.",
                        true);
        if (!p)
            LDebug::Log("LListIterator<T>::Next called when iterator is not valid. Check you are not calling Next in "
                        "the same branch after Delete.",
                        true);
        else
            p = (T*)static_cast<LListable*>(p)->pNext;
        bTested = false;
    }
};

template <class T>
class LListConstIterator {
public:
    const T* p;
    bool bTested = false;

    explicit LListConstIterator(const LList<T>& list) : p(list.pHead) {}

    explicit operator bool()
    {
        bTested = true;
        return p != nullptr;
    }

    const T* Get()
    {
        if (!bTested)
            LDebug::Log("LListConstIterator<T>::Get called when ConstIterator has not been tested.", true);
        LASSERTFUNC(p != nullptr);
        return p;
    }
    const T& operator*()
    {
        if (!bTested)
            LDebug::Log("LListConstIterator<T>::operator* called when ConstIterator has not been tested.", true);
        LASSERTFUNC(p != nullptr);
        return *p;
    }
    const T* operator->()
    {
        if (!bTested)
            LDebug::Log("LListConstIterator<T>::operator-> called when ConstIterator has not been tested.", true);
        LASSERTFUNC(p != nullptr);
        return p;
    }

    void Next()
    {
        if (!bTested)
            LDebug::Log("LListConstIterator<T>::Next called when ConstIterator has not been tested. Check you are not "
                        "calling Next in the same branch after Delete.",
                        true);
        if (!p)
            LDebug::Log("LListConstIterator<T>::Next called when ConstIterator is not valid. Check you are not "
                        "calling Next in the same branch after Delete.",
                        true);
        else
            p = (const T*)static_cast<const LListable*>(p)->pNext;
        bTested = false;
    }
};

template <class T>
class LList {
public:
    // The first element, null when the list is empty.
    T* pHead = nullptr;

    LList() = default;
    ~LList() { Clear(); }
    LList(const LList&) = delete;
    LList& operator=(const LList&) = delete;

    static T* NextOf(const T* item) { return (T*)static_cast<const LListable*>(item)->pNext; }

    void AddTop(T* NewItem)
    {
        if (!CanAdd(NewItem, "LList<T>::AddTop NewItem is already a member of a LList"))
            return;
        LinkTop(NewItem);
    }

    void AddBottom(T* NewItem)
    {
        if (!CanAdd(NewItem, "LList<T>::AddBottom NewItem is already a member of a LList"))
            return;
        SetNext(NewItem, nullptr);
        if (!pHead) {
            pHead = NewItem;
            return;
        }
        T* last = pHead;
        while (NextOf(last))
            last = NextOf(last);
        SetNext(last, NewItem);
    }

    // Before the first element the new one sorts before; after any equal ones.
    void AddOrdered(T* NewItem)
    {
        if (!CanAdd(NewItem, "LList<T>::AddOrdered NewItem is already a member of a LList"))
            return;
        if (!pHead || *NewItem < *pHead) {
            LinkTop(NewItem);
            return;
        }
        T* previous = pHead;
        while (NextOf(previous) && !(*NewItem < *NextOf(previous)))
            previous = NextOf(previous);
        LinkAfter(previous, NewItem);
    }

    void AddAfter(T* NewItem, LListIterator<T>& iterator)
    {
        if (!CanAdd(NewItem, "LList<T>::AddAfter NewItem is already a member of a LList"))
            return;
        T* item = iterator.GetPtr();
        if (!item) {
            LDebug::Log("LList<T>::AddAfter called with an invalid iterator", true);
            LinkTop(NewItem);
            return;
        }
        LinkAfter(item, NewItem);
    }

    // An element that is not in this list puts the new one at the end.
    void AddBefore(T* NewItem, LListIterator<T>& iterator)
    {
        if (!CanAdd(NewItem, "LList<T>::AddBefore NewItem is already a member of a LList"))
            return;
        T* item = iterator.GetPtr();
        if (!item || item == pHead) {
            LinkTop(NewItem);
            return;
        }
        T* previous = pHead;
        while (NextOf(previous) && NextOf(previous) != item)
            previous = NextOf(previous);
        LinkAfter(previous, NewItem);
    }

    // Unlinks the iterator's element and hands it to the caller; the iterator moves on to the
    // following element (untested). Null when there is no element or it is not in this list.
    T* Detach(LListIterator<T>& iterator)
    {
        T* item = iterator.GetPtr();
        if (!item) {
            LDebug::Log("LList<T>::Detach called with an invalid iterator", true);
            return nullptr;
        }
        T* following = NextOf(item);
        iterator.p = following;
        iterator.bTested = false;
        if (item == pHead) {
            pHead = following;
        } else {
            T* previous = pHead;
            while (previous && NextOf(previous) != item)
                previous = NextOf(previous);
            if (!previous) {
                LDebug::Log("LList<T>::Detach called but item not found in the list", true);
                return nullptr;
            }
            SetNext(previous, following);
        }
        static_cast<LListable*>(item)->pNext = (void*)LLIST_IS_ATTACHED;
        return item;
    }

    // Deletes the elements front to back, each already unlinked.
    void Clear()
    {
        while (pHead) {
            T* item = pHead;
            pHead = NextOf(item);
            static_cast<LListable*>(item)->pNext = (void*)LLIST_IS_ATTACHED;
            delete item;
        }
    }

    // By T's operator<, through an array of element pointers and qsort; equal elements end in
    // no defined order. True when there were two or more elements.
    bool Sort()
    {
        uint32_t count = 0;
        for (T* item = pHead; item; item = NextOf(item))
            count++;
        if (count < 2)
            return false;
        LArray<T*> items(count);
        uint32_t i = 0;
        for (T* item = pHead; item; item = NextOf(item))
            items[i++] = item;
        qsort(items.p, count, sizeof(T*), [](const void* a, const void* b) {
            return LListArrayComparePtr<T*, T>((T* const*)a, (T* const*)b);
        });
        for (i = 0; i + 1 < count; i++)
            SetNext(items[i], items[i + 1]);
        SetNext(items[count - 1], nullptr);
        pHead = items[0];
        return true;
    }

    // By a function that answers true when its first argument sorts strictly before its second.
    // Stable: equal elements keep their order. Each element in turn goes before the first of the
    // already sorted ones that it sorts before.
    void Sort(bool (*pFN)(const T& a, const T& b))
    {
        LDebug::Log("LList<T>::Sort", false);
        if (!pHead)
            return;
        if (pFN(*pHead, *pHead)) {
            LDebug::Log("LList<T>::Sort supplied pFN method must return false on equals", true);
            return;
        }
        T* rest = pHead;
        pHead = nullptr;
        T* last = nullptr;
        while (rest) {
            T* item = rest;
            rest = NextOf(rest);
            // Appending is the common case of an input that is nearly in order.
            if (last && !pFN(*item, *last)) {
                LinkAfter(last, item);
                last = item;
                continue;
            }
            if (!pHead || pFN(*item, *pHead)) {
                LinkTop(item);
                if (!last)
                    last = item;
                continue;
            }
            T* previous = pHead;
            while (NextOf(previous) && !pFN(*item, *NextOf(previous)))
                previous = NextOf(previous);
            LinkAfter(previous, item);
            if (previous == last)
                last = item;
        }
    }

private:
    static void SetNext(T* item, T* next) { static_cast<LListable*>(item)->pNext = next; }

    void LinkTop(T* NewItem)
    {
        SetNext(NewItem, pHead);
        pHead = NewItem;
    }

    static void LinkAfter(T* item, T* NewItem)
    {
        SetNext(NewItem, NextOf(item));
        SetNext(item, NewItem);
    }

    // The checks of every add. An element that is already in a list is reported and left where
    // it is: linking it again would tie two lists together.
    static bool CanAdd(T* NewItem, const char* message)
    {
        LDEBUGMUSTBEHEAPPTR(NewItem);
        LASSERT(NewItem->pNext == (void*)LLIST_IS_ATTACHED, message);
        return NewItem->pNext == (void*)LLIST_IS_ATTACHED;
    }
};

// Appends in constant time per element. Made on an empty list in the ordinary case; on a list
// that already holds elements it appends after them.
template <class T>
class LListAddIterator {
public:
    explicit LListAddIterator(LList<T>& target) : list(target)
    {
        for (T* item = list.pHead; item; item = LList<T>::NextOf(item))
            last = item;
    }

    void Add(T* NewItem)
    {
        LDEBUGMUSTBEHEAPPTR(NewItem);
        LASSERT(NewItem->pNext == (void*)(LLIST_IS_ATTACHED),
                "LListAddIterator::Add  NewItem is already a member of an LList");
        if (NewItem->pNext != (void*)LLIST_IS_ATTACHED)
            return;
        static_cast<LListable*>(NewItem)->pNext = nullptr;
        if (last)
            static_cast<LListable*>(last)->pNext = NewItem;
        else
            list.pHead = NewItem;
        last = NewItem;
    }

private:
    LList<T>& list;
    // The element the next one goes after; null while the next one becomes the head.
    T* last = nullptr;
};

// Clears the destination, then appends a copy of every element of the source, in order.
template <class T>
void LListCopy(LList<T>& destination, const LList<T>& source)
{
    destination.Clear();
    T* last = nullptr;
    for (const T* item = source.pHead; item; item = LList<T>::NextOf(item)) {
        T* copy = new T(*item);
        static_cast<LListable*>(copy)->pNext = nullptr;
        if (last)
            static_cast<LListable*>(last)->pNext = copy;
        else
            destination.pHead = copy;
        last = copy;
    }
}
