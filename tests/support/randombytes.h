#pragma once
// Reproducible random input for table and round-trip tests: the same seed gives the same bytes.

#include <random>
#include <vector>

inline std::vector<unsigned char> RandomBytes(std::mt19937& rng, size_t n)
{
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes)
        b = (unsigned char)rng();
    return bytes;
}
