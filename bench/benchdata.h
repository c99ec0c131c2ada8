#pragma once
// Inputs shared by the benchmarks: the same bytes for our component and its peer.

#include <cstddef>
#include <vector>

inline std::vector<unsigned char> BenchBuffer(size_t n)
{
    std::vector<unsigned char> data(n);
    for (size_t i = 0; i < n; i++)
        data[i] = (unsigned char)(i * 131 + 7);
    return data;
}
