#pragma once
// Values hung on a window object (a view) under a key, the address of a static of its own that
// only these calls use. The view keeps what hangs on it until it is replaced or the view goes.
// Under a key lies either a value (setData) or an object (setDataDirect): the value of a key
// that holds an object is 0, the object of a key that holds a value is null. A null view is
// refused with the trace line "Invalid object". Main thread, like the views themselves.

#include <cstdint>
#include <memory>

#include "platform/appkit/view.h"

// The key of setData and getDataForObject without a key.
extern const char kAssociatedDataKey[];

class LAssociatedData {
public:
    LAssociatedData() = default;
    explicit LAssociatedData(uintptr_t value) : _data(value) {}

    // A new holder of the value replaces whatever was under the key.
    static void setData(uintptr_t data, appkit::View* object, const void* key = kAssociatedDataKey);
    // The value under the key; 0 when nothing is attached.
    static uintptr_t getDataForObject(const appkit::View* object, const void* key = kAssociatedDataKey);

    // The object itself, kept by the view; null clears the key.
    static void setDataDirect(std::shared_ptr<void> data, appkit::View* object, const void* key);
    // The object under the key; null when none.
    static std::shared_ptr<void> getDataDirect(const appkit::View* object, const void* key);

    uintptr_t data() const { return _data; }
    void setData(uintptr_t value) { _data = value; }

private:
    uintptr_t _data = 0;
    // What setDataDirect attached.
    std::shared_ptr<void> object;
};
