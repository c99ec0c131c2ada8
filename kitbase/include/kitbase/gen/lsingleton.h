#pragma once
// The one instance of a class that has at most one, null while there is none.

template <class T>
class LSingleton {
public:
    static inline T* pInstance = nullptr;
};
