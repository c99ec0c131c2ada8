#pragma once
// The in-memory form of a JSON document: a value of any kind with its children. The reader
// builds it from text, code builds it member by member, and the tree writer turns it back into
// text (ljsonvaluereader.h, ljsonvaluewriter.h). All text is UTF-8.
//
// An object's members are named values in a list, in insertion order; an array's elements are
// unnamed children held by value in one vector. An object member with an empty name is kept as
// an unnamed child of the object, an array element given a name as a named member of the array.
//
// Pointers into a tree are valid until the next change of the container that holds them: a
// child moves when its parent's child vector grows.

#include <cstddef>
#include <cstdint>
#include <new>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/lblockpool.h"
#include "kitbase/gen/llist.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/ltypes.h"

// The kind of a value.
#define JSON_TYPE_INVALID 0 // moved away or cleared; the writer refuses it
#define JSON_TYPE_NULL 1
#define JSON_TYPE_NUMBER 2
#define JSON_TYPE_STRING 3
#define JSON_TYPE_BOOL 4
#define JSON_TYPE_ARRAY 5
#define JSON_TYPE_OBJECT 6 // the kind of every new value

template <class T>
class LJSONValueNamedTemplate;

template <class T>
class LJSONValueTemplate {
    static_assert(std::is_same_v<T, char>, "JSON text is UTF-8");

public:
    LJSONValueTemplate() { Value.dValue = 0; }
    ~LJSONValueTemplate();
    // Values move (Assign), they are never copied.
    LJSONValueTemplate(const LJSONValueTemplate&) = delete;
    LJSONValueTemplate& operator=(const LJSONValueTemplate&) = delete;

    // Appends a new unnamed child and moves value into it (value is left invalid and empty).
    LJSONValueTemplate* AddChild(LJSONValueTemplate& value);
    // The same; when the children need more room, it comes from pool (the reader's document).
    LJSONValueTemplate* AddChild(LJSONValueTemplate& value, LBlockPool& pool);
    // Removes the unnamed child at index and hands it over as a new heap value; the children
    // after it move up. Null when index is out of range.
    LJSONValueTemplate* DetachChild(int index);
    // Moves the contents of source into this value, replacing everything it held; source is
    // left with kind JSON_TYPE_INVALID, no members, no children and no string buffer. source
    // may be a value inside this one.
    void Assign(LJSONValueTemplate& source);

    // The member called name (exact bytes), created at the end of the member list when missing;
    // then its string, number or flag with the matching kind. What the member held before
    // (members, children) stays attached to it.
    void SetString(const T* name, const T* text);
    void SetDouble(const T* name, double value);
    void SetBool(const T* name, bool value);
    // The first member called name, or null.
    LJSONValueNamedTemplate<T>* FindMember(const T* name) const;
    // The first member called name (cut to LSTR - 1 bytes), appended with kind
    // JSON_TYPE_OBJECT when there is none.
    LJSONValueNamedTemplate<T>* FindOrAddMember(const T* name);

    // Each traces an assertion when the kind does not match, then reads the slot anyway.
    const T* GetString() const;
    double GetDouble() const;
    // Truncated toward zero to 32 bits.
    int32_t GetInt() const;
    // Truncated toward zero and reduced to the low 32 bits; a negative number is traced.
    uint32_t GetUInt() const;
    bool GetBool() const;

    // Deletes the members, sets the child count to 0 and the kind to JSON_TYPE_INVALID.
    void Clear();
    // True when the value has no named members.
    bool IsEmpty() const { return listNamed.pHead == nullptr; }
    int GetChildCount() const { return (int)vectorChildren.Size; }
    // The unnamed child at index (out of range is traced and yields a stray value).
    LJSONValueTemplate& GetChild(int index) { return vectorChildren[(size_t)index]; }
    const LJSONValueTemplate& GetChild(int index) const { return vectorChildren[(size_t)index]; }
    int GetMemberCount() const;
    LJSONValueNamedTemplate<T>* GetFirstMember() const { return listNamed.pHead; }
    static LJSONValueNamedTemplate<T>* GetNextMember(const LJSONValueNamedTemplate<T>* member)
    {
        return LList<LJSONValueNamedTemplate<T>>::NextOf(member);
    }

    int type = JSON_TYPE_OBJECT;
    union {
        double dValue;
        bool bValue;
    } Value;
    LStringLongTemplate<T> sString;
    LList<LJSONValueNamedTemplate<T>> listNamed;
    LVector<LJSONValueTemplate<T>> vectorChildren;

private:
    LJSONValueTemplate* AddChild(LJSONValueTemplate& value, LBlockPool* pool);
    // Makes room for at least n children, moving the present ones; the room comes from pool,
    // or from the heap when it is null.
    void ReserveChildren(size_t n, LBlockPool* pool);
    // Deletes the members and destroys the children, front to back.
    void ReleaseEntries();
};

template <class T>
class LJSONValueNamedTemplate : public LJSONValueTemplate<T>, public LListable {
public:
    LJSONValueNamedTemplate() { szName[0] = 0; }

    // Members come from the heap one by one, or from a document's pool when the reader makes
    // them (MakeIn, lblockpool.h); delete frees either kind.
    static void* operator new(size_t n)
    {
        void* block = LBlockPool::AllocateFromHeap(n);
        if (!block)
            throw std::bad_alloc();
        return block;
    }
    static void operator delete(void* block) { LBlockPool::Free(block); }

    // Replaces the contents of text with the compact JSON text of this value ("name":value
    // when the name is not empty). On failure text is left as it was.
    lprresult_t Write(LProcessInterface& job, LStringLongTemplate<T>& text) const;
    // Stores name, cut at LSTR - 1 bytes (at nNameRoom - 1 for a member made by MakeIn).
    void SetName(const T* name);
    const T* GetName() const { return szName; }

    // A member made in pool with room for a name of nameBytes bytes (its terminator counted)
    // only, rounded up to 8: the reader's members, of which a large listing has millions, take
    // the room their names need instead of the whole name buffer. Freed by delete as any other.
    static LJSONValueNamedTemplate* MakeIn(LBlockPool& pool, size_t nameBytes);

    // The bytes of a member's block whose name has room bytes: the name is its last field (the
    // padding after the buffer stays).
    static constexpr size_t BlockBytes(size_t room) { return sizeof(LJSONValueNamedTemplate) - (LSTR - room) * sizeof(T); }

    // The bytes szName may hold: LSTR, less for a member made by MakeIn.
    uint16_t nNameRoom = LSTR;
    T szName[LSTR];
};

typedef LJSONValueTemplate<char> LJSONValue;
typedef LJSONValueNamedTemplate<char> LCJSONValueNamed;

extern template class LJSONValueTemplate<char>;
extern template class LJSONValueNamedTemplate<char>;
