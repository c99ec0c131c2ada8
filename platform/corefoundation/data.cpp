/*
 * Holds a copy of the caller's bytes; a null DataRef reads as length 0 with a null pointer.
 */
#include "platform/corefoundation/data.h"

namespace cf {

DataRef DataCreate(const unsigned char* bytes, size_t length)
{
    // Null bytes with length 0 pass and give an empty Data.
    if (!bytes && length)
        return nullptr;
    return new Data(std::vector<unsigned char>(bytes, bytes + length));
}

size_t DataGetLength(DataRef data)
{
    return data ? data->bytes.size() : 0;
}

const unsigned char* DataGetBytePtr(DataRef data)
{
    return data && !data->bytes.empty() ? data->bytes.data() : nullptr;
}

} // namespace cf
