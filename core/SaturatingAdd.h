#pragma once

#include <QtGlobal>

#include <limits>

// a + b, held at the largest (or smallest) 64-bit figure instead of wrapping round:
// byte counts added from outside figures must never turn negative.
inline qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}
