#pragma once

#include <cstring>
#include <vector>

/** Index of the first element whose bits differ (0 when the sizes differ), or -1. */
inline long firstMismatch (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;

    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return (long) i;

    return -1;
}
