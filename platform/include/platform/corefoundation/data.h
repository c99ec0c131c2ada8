#pragma once
// Foundation data objects: immutable, counted byte blocks.

#include <cstddef>
#include <vector>

#include "platform/corefoundation/object.h"

namespace cf {

class Data final : public Object {
public:
    explicit Data(std::vector<unsigned char> b) : bytes(std::move(b)) {}
    const std::vector<unsigned char> bytes;
};
typedef const Data* DataRef;

// A copy of length bytes (none for length 0); one count for the caller.
DataRef DataCreate(const unsigned char* bytes, size_t length);
size_t DataGetLength(DataRef data);
// Null for an empty or null object.
const unsigned char* DataGetBytePtr(DataRef data);

} // namespace cf
