#pragma once
// Pointers of the class library: LRef refers without owning, LPtr owns one heap object, and
// LCountedPtr shares an LCountable object that counts its holders.

#include <atomic>

#include "kitbase/gen/ldebug.h"

// Refers to an object (may be null) without owning it. Dereferencing a null reference is
// reported; what it then yields is zero-filled storage, never memory at address 0.
template <class T>
class LRef {
public:
    LRef(T* object = nullptr) : p(object) {}

    T* operator->() const
    {
        if (!p) {
            LDebug::Log("LRef<T>::operator->() - attempting to dereference a NULL LRef object", true);
            LASSERTFUNC(p != nullptr);
            return NullStandIn();
        }
        return p;
    }
    operator T&() const
    {
        if (!p) {
            LDebug::Log("LRef<T>::operatorT&() - attempting to dereference a NULL LPtr object", true);
            LASSERTFUNC(p != nullptr);
            return *NullStandIn();
        }
        return *p;
    }

    T* get() const { return p; }
    bool IsNull() const { return p == nullptr; }

protected:
    T* p;

private:
    static T* NullStandIn()
    {
        alignas(T) static unsigned char storage[sizeof(T)] = {};
        return reinterpret_cast<T*>(storage);
    }
};

// Owns one heap object: reassigning or destroying the pointer deletes it.
template <class T>
class LPtr : public LRef<T> {
public:
    LPtr() : LRef<T>(nullptr) {}
    explicit LPtr(T* q) : LRef<T>(nullptr) { Assign(q); }
    ~LPtr() { delete this->p; }
    LPtr(const LPtr&) = delete;
    LPtr& operator=(const LPtr&) = delete;

    void Assign(T* q)
    {
        LDEBUGMUSTBEHEAPPTR(q);
        if (q && q == this->p) {
            // Deleting it here would leave the pointer dangling: keep holding it.
            LDebug::Log("LPtr<T>::Assign attempting to assign an object to itself! Not allowed!", true);
            return;
        }
        delete this->p;
        this->p = q;
    }

    // Hands the object to the caller; the pointer holds nothing afterwards.
    T* Detach()
    {
        T* q = this->p;
        this->p = nullptr;
        return q;
    }
};

// Base of objects shared through LCountedPtr. The count is atomic: handles are copied and dropped
// on several threads at once.
class LCountable {
protected:
    LCountable() : countedPtrs(0) {}
    // A copy is a new object: nobody holds it yet.
    LCountable(const LCountable&) : countedPtrs(0) {}
    LCountable& operator=(const LCountable&) { return *this; }
    ~LCountable()
    {
        if (countedPtrs.load() != 0)
            LDebug::Log("LCountable::~LCountable there is a problem with an early deletion of a countable object",
                        true);
    }

private:
    template <class T>
    friend class LCountedPtr;
    std::atomic<int> countedPtrs;
};

// Shares an object derived from LCountable; the last holder deletes it.
template <class T>
class LCountedPtr : public LRef<T> {
public:
    LCountedPtr() : LRef<T>(nullptr) {}
    LCountedPtr(T* object) : LRef<T>(object)
    {
        LDEBUGMUSTBEHEAPPTR(object);
        if (!object)
            return;
        if (object->countedPtrs.load() != 0)
            LDebug::Log("LCountedPtr<T>::LCountedPtr the point has already been assigned to a countable object!",
                        true);
        object->countedPtrs.store(1);
    }
    LCountedPtr(const LCountedPtr& other) : LRef<T>(other.p) { AddHolder(); }
    LCountedPtr& operator=(const LCountedPtr& other)
    {
        if (other.p != this->p) {
            T* old = this->p;
            this->p = other.p;
            AddHolder();
            Release(old);
        }
        return *this;
    }
    ~LCountedPtr()
    {
        Release(this->p);
        this->p = nullptr;
    }

private:
    void AddHolder()
    {
        if (this->p)
            this->p->countedPtrs.fetch_add(1);
    }
    static void Release(T* object)
    {
        if (object && object->countedPtrs.fetch_sub(1) == 1)
            delete object;
    }
};
