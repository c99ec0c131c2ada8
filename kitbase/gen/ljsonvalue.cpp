#include "kitbase/gen/ljsonvalue.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/ljsonvaluewriter.h"
#include "kitbase/gen/lstringprimitives.h"

namespace {

// The storage of a child vector, taken out of one vector and put into another.
template <class V>
struct VectorStorage {
    decltype(V::p) p = nullptr;
    size_t size = 0;
    size_t capacity = 0;
};

template <class V>
VectorStorage<V> TakeStorage(V& vector)
{
    VectorStorage<V> s{vector.p, vector.Size, vector._nCapacity};
    vector.p = nullptr;
    vector.Size = 0;
    vector._nCapacity = 0;
    vector.DebugArraySize = 0;
    vector.bLargeAllocation = false;
    vector.bTested = false;
    return s;
}

// A child vector's storage: capacity default values in one block, from pool or (null) the heap,
// never from the array allocation, so that a document's arrays come from its pool.
template <class T>
T* NewChildren(size_t capacity, LBlockPool* pool)
{
    LARRAY_ASSERT(LArrayWithinStandardLimit<T>(capacity), "((_Size * sizeof(T)) <= LMEMORY_STANDARDNEW_MAXBYTES)",
                  "LVector::SetSizeNoCopy  Large allocations should be done with SetSizeLargeNoCopy()");
    void* block = nullptr;
    if (capacity <= SIZE_MAX / sizeof(T))
        block = pool ? pool->Allocate(capacity * sizeof(T)) : LBlockPool::AllocateFromHeap(capacity * sizeof(T));
    if (!block)
        throw std::bad_alloc();
    T* values = (T*)block;
    for (size_t i = 0; i < capacity; i++)
        new (values + i) T;
    return values;
}

template <class T>
void FreeChildren(T* values, size_t capacity)
{
    if (!values)
        return;
    for (size_t i = 0; i < capacity; i++)
        values[i].~T();
    LBlockPool::Free(values);
}

template <class V>
void InstallStorage(V& vector, const VectorStorage<V>& s)
{
    FreeChildren(vector.p, vector._nCapacity);
    vector.p = s.p;
    vector.Size = s.size;
    vector._nCapacity = s.capacity;
    vector.DebugArraySize = s.capacity;
    vector.bLargeAllocation = false;
    vector.bTested = false;
}

} // namespace

template <class T>
LJSONValueTemplate<T>::~LJSONValueTemplate()
{
    ReleaseEntries();
}

template <class T>
void LJSONValueTemplate<T>::ReleaseEntries()
{
    // Front to back, members first and then children, as the reader made them and laid them
    // in memory: each next member is fetched while the one before is destroyed, where a large
    // tree would otherwise cost a full wait for memory per member. (An array's delete would
    // destroy the children back to front.)
    if (!listNamed.pHead && !vectorChildren.p)
        return;
    // The chunks are counted off, and the strings leave the registry, in batches (the registry
    // calls end first: the chunks' memory waits for them).
    LBlockPool::FreeBatch batch;
    LDebugLongStringBatch registryBatch;
    LJSONValueNamedTemplate<T>* member = listNamed.pHead;
    listNamed.pHead = nullptr;
    while (member) {
        LJSONValueNamedTemplate<T>* next = GetNextMember(member);
        if (next)
            LBlockPool::PrefetchAhead(next, LJSONValueNamedTemplate<T>::BlockBytes(member->nNameRoom));
        delete member;
        member = next;
    }
    if (!vectorChildren.p)
        return;
    for (size_t i = 0; i < vectorChildren.Size; i++)
        vectorChildren.p[i].ReleaseEntries();
    VectorStorage<LVector<LJSONValueTemplate<T>>> storage = TakeStorage(vectorChildren);
    FreeChildren(storage.p, storage.capacity);
}

template <class T>
void LJSONValueTemplate<T>::ReserveChildren(size_t n, LBlockPool* pool)
{
    if (n <= vectorChildren._nCapacity)
        return;
    // Growing by doubling keeps a long array from costing a move of every child per element.
    size_t capacity = vectorChildren._nCapacity * 2;
    if (capacity < n)
        capacity = n;
    // Small arrays are the common case: two children take fewer lines than four.
    if (capacity < 2)
        capacity = 2;
    LJSONValueTemplate* grown = NewChildren<LJSONValueTemplate>(capacity, pool);
    size_t count = vectorChildren.Size;
    for (size_t i = 0; i < count; i++)
        grown[i].Assign(vectorChildren.p[i]);
    InstallStorage(vectorChildren, VectorStorage<LVector<LJSONValueTemplate<T>>>{grown, count, capacity});
}

template <class T>
LJSONValueTemplate<T>* LJSONValueTemplate<T>::AddChild(LJSONValueTemplate& value)
{
    return AddChild(value, nullptr);
}

template <class T>
LJSONValueTemplate<T>* LJSONValueTemplate<T>::AddChild(LJSONValueTemplate& value, LBlockPool& pool)
{
    return AddChild(value, &pool);
}

template <class T>
LJSONValueTemplate<T>* LJSONValueTemplate<T>::AddChild(LJSONValueTemplate& value, LBlockPool* pool)
{
    size_t n = vectorChildren.Size;
    // value may be one of this value's children, which the growth moves.
    bool own = vectorChildren.p && &value >= vectorChildren.p && &value < vectorChildren.p + n;
    size_t ownIndex = own ? (size_t)(&value - vectorChildren.p) : 0;
    ReserveChildren(n + 1, pool);
    vectorChildren.Size = n + 1;
    LJSONValueTemplate* child = &vectorChildren.p[n];
    child->Assign(own ? vectorChildren.p[ownIndex] : value);
    return child;
}

template <class T>
LJSONValueTemplate<T>* LJSONValueTemplate<T>::DetachChild(int index)
{
    size_t n = vectorChildren.Size;
    if (index < 0 || (size_t)index >= n)
        return nullptr;
    LJSONValueTemplate* detached = new LJSONValueTemplate;
    detached->Assign(vectorChildren.p[index]);
    for (size_t i = (size_t)index; i + 1 < n; i++)
        vectorChildren.p[i].Assign(vectorChildren.p[i + 1]);
    vectorChildren.Size = n - 1;
    return detached;
}

template <class T>
void LJSONValueTemplate<T>::Assign(LJSONValueTemplate& source)
{
    if (&source == this)
        return;
    // Everything is taken out of source before anything of ours goes: source may live inside
    // this value.
    LJSONValueNamedTemplate<T>* members = source.listNamed.pHead;
    source.listNamed.pHead = nullptr;
    VectorStorage<LVector<LJSONValueTemplate<T>>> children = TakeStorage(source.vectorChildren);
    LStringLongTemplate<T> text;
    text.Assign(source.sString);
    int kind = source.type;
    auto scalar = source.Value;
    source.type = JSON_TYPE_INVALID;
    source.Value.dValue = 0;

    LList<LJSONValueNamedTemplate<T>> old;
    old.pHead = listNamed.pHead;
    listNamed.pHead = members;
    VectorStorage<LVector<LJSONValueTemplate<T>>> oldChildren = TakeStorage(vectorChildren);
    InstallStorage(vectorChildren, children);
    sString.Assign(text);
    type = kind;
    Value = scalar;
    // The old members go with the list; the old children here.
    FreeChildren(oldChildren.p, oldChildren.capacity);
}

template <class T>
LJSONValueNamedTemplate<T>* LJSONValueTemplate<T>::FindMember(const T* name) const
{
    if (!name)
        return nullptr;
    for (LJSONValueNamedTemplate<T>* m = listNamed.pHead; m; m = GetNextMember(m)) {
        if (strcmp(m->szName, name) == 0)
            return m;
    }
    return nullptr;
}

template <class T>
LJSONValueNamedTemplate<T>* LJSONValueTemplate<T>::FindOrAddMember(const T* name)
{
    LASSERTFUNC(name != nullptr);
    if (!name)
        name = "";
    // One walk finds the member or the end of the list.
    LJSONValueNamedTemplate<T>* last = nullptr;
    for (LJSONValueNamedTemplate<T>* m = listNamed.pHead; m; m = GetNextMember(m)) {
        if (strcmp(m->szName, name) == 0)
            return m;
        last = m;
    }
    LJSONValueNamedTemplate<T>* member = new LJSONValueNamedTemplate<T>;
    member->SetName(name);
    // A name cut to the buffer may now equal a member already present.
    if (strlen(name) >= LSTR) {
        if (LJSONValueNamedTemplate<T>* existing = FindMember(member->szName)) {
            delete member;
            return existing;
        }
    }
    static_cast<LListable*>(member)->pNext = nullptr;
    if (last)
        static_cast<LListable*>(last)->pNext = member;
    else
        listNamed.pHead = member;
    return member;
}

template <class T>
void LJSONValueTemplate<T>::SetString(const T* name, const T* text)
{
    LJSONValueNamedTemplate<T>* member = FindOrAddMember(name);
    member->sString = text ? text : "";
    member->type = JSON_TYPE_STRING;
}

template <class T>
void LJSONValueTemplate<T>::SetDouble(const T* name, double value)
{
    LJSONValueNamedTemplate<T>* member = FindOrAddMember(name);
    member->Value.dValue = value;
    member->type = JSON_TYPE_NUMBER;
}

template <class T>
void LJSONValueTemplate<T>::SetBool(const T* name, bool value)
{
    LJSONValueNamedTemplate<T>* member = FindOrAddMember(name);
    member->Value.bValue = value;
    member->type = JSON_TYPE_BOOL;
}

template <class T>
const T* LJSONValueTemplate<T>::GetString() const
{
    LASSERTFUNC(type == JSON_TYPE_STRING);
    return sString.c_str();
}

template <class T>
double LJSONValueTemplate<T>::GetDouble() const
{
    LASSERTFUNC(type == JSON_TYPE_NUMBER);
    return Value.dValue;
}

namespace {

// Truncation toward zero, reduced to the low 32 bits; out-of-range and non-numbers give 0
// instead of the undefined conversion.
uint32_t Low32(double d)
{
    if (!(d > -9.2e18 && d < 9.2e18))
        return 0;
    return (uint32_t)(uint64_t)(int64_t)d;
}

} // namespace

template <class T>
int32_t LJSONValueTemplate<T>::GetInt() const
{
    LASSERTFUNC(type == JSON_TYPE_NUMBER);
    return (int32_t)Low32(Value.dValue);
}

template <class T>
uint32_t LJSONValueTemplate<T>::GetUInt() const
{
    LASSERTFUNC(type == JSON_TYPE_NUMBER);
    LASSERTFUNC(Value.dValue >= 0.0);
    return Low32(Value.dValue);
}

template <class T>
bool LJSONValueTemplate<T>::GetBool() const
{
    LASSERTFUNC(type == JSON_TYPE_BOOL);
    return Value.bValue;
}

template <class T>
void LJSONValueTemplate<T>::Clear()
{
    listNamed.Clear();
    vectorChildren.Size = 0;
    type = JSON_TYPE_INVALID;
}

template <class T>
int LJSONValueTemplate<T>::GetMemberCount() const
{
    int n = 0;
    for (LJSONValueNamedTemplate<T>* m = listNamed.pHead; m; m = GetNextMember(m))
        n++;
    return n;
}

template <class T>
void LJSONValueNamedTemplate<T>::SetName(const T* name)
{
    tstrlcpy(szName, name ? name : "", nNameRoom);
}

template <class T>
LJSONValueNamedTemplate<T>* LJSONValueNamedTemplate<T>::MakeIn(LBlockPool& pool, size_t nameBytes)
{
    size_t room = (nameBytes + 7) & ~(size_t)7;
    if (room < 8)
        room = 8;
    if (room > LSTR)
        room = LSTR;
    void* block = pool.Allocate(BlockBytes(room));
    if (!block)
        throw std::bad_alloc();
    LJSONValueNamedTemplate* member = ::new (block) LJSONValueNamedTemplate;
    member->nNameRoom = (uint16_t)room;
    return member;
}

template <class T>
lprresult_t LJSONValueNamedTemplate<T>::Write(LProcessInterface& job, LStringLongTemplate<T>& text) const
{
    LStringLongTemplate<T> fresh;
    LJSONValueWriterTemplate<T> writer;
    lprresult_t result = writer.Write(job, *this, fresh);
    if (result == LPROCESS_COMPLETE)
        text.Assign(fresh);
    return result;
}

template class LJSONValueTemplate<char>;
template class LJSONValueNamedTemplate<char>;
