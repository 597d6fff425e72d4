#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

/** The one bit-exact comparison of the tests: index of the first of count floats whose
    bits differ (so 0.0 and -0.0 differ, and a NaN equals the same NaN), or -1. */
inline long firstMismatch (const float* a, const float* b, size_t count)
{
    if (std::memcmp (a, b, count * sizeof (float)) == 0)
        return -1;

    for (size_t i = 0; i < count; ++i)
        if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
            return (long) i;

    return -1;
}

/** As above for two vectors; 0 when their sizes differ. */
inline long firstMismatch (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;

    return firstMismatch (a.data(), b.data(), a.size());
}
