#pragma once
// Byte-order helpers of the digests: words read from and written to message bytes in a fixed
// order, whatever the machine's. The compilers turn these into single loads and stores.

#include <cstdint>

inline uint32_t LDigestLoadBigEndian32(const uint8_t* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

inline uint64_t LDigestLoadBigEndian64(const uint8_t* p)
{
    return (uint64_t)LDigestLoadBigEndian32(p) << 32 | LDigestLoadBigEndian32(p + 4);
}

inline uint32_t LDigestLoadLittleEndian32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void LDigestStoreBigEndian32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

inline void LDigestStoreLittleEndian32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// hex (2 * count + 1 bytes) = the bytes as lower-case hexadecimal digits, NUL-terminated.
inline void LDigestBytesToHex(const uint8_t* bytes, unsigned count, char* hex)
{
    static const char kDigits[] = "0123456789abcdef";
    for (unsigned i = 0; i < count; i++) {
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    hex[2 * count] = 0;
}
