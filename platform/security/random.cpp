// The secure generator over OpenSSL's, which the system seeds.
#include "platform/security/random.h"

#include <climits>

#include <openssl/rand.h>

namespace sec {

bool RandomBytes(void* bytes, size_t count)
{
    if (count > INT_MAX)
        return false;
    return RAND_bytes(static_cast<unsigned char*>(bytes), static_cast<int>(count)) == 1;
}

} // namespace sec
