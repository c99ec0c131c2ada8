#pragma once
// Random bytes from the system's secure generator, for values an outsider must not guess (the
// state of a sign-in).

#include <cstddef>

namespace sec {

// Fills bytes with count random bytes; false when the generator could not give them.
bool RandomBytes(void* bytes, size_t count);

} // namespace sec
