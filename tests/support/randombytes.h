#pragma once
// Reproducible random input for table and round-trip tests: the same seed gives the same bytes,
// as a byte vector or, with RandomBytes<std::string>, as a string.

#include <random>
#include <string>
#include <vector>

template <class Bytes = std::vector<unsigned char>>
Bytes RandomBytes(std::mt19937& rng, size_t n)
{
    Bytes bytes(n, 0);
    for (auto& b : bytes)
        b = (typename Bytes::value_type)rng();
    return bytes;
}
