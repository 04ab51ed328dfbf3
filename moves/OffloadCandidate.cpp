/*
 * Hashes each field that the defaulted operator== compares, so equal candidates hash equal. The
 * presence flag keeps an absent lastUsed apart from a present one.
 */
#include "moves/OffloadCandidate.h"

#include <QHashFunctions>

size_t qHash(const OffloadCandidate &c, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, c.url);
    seed = combine(seed, c.bytes);
    seed = combine(seed, c.lastUsed ? 1 : 0);
    if (c.lastUsed)
        seed = combine(seed, *c.lastUsed);
    seed = combine(seed, c.category);
    seed = combine(seed, c.displayName);
    return seed;
}
