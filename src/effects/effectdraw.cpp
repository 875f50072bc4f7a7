/*
 * Provides the program's bounded random source and the one- and two-stage draws built on any
 * RandomRange.
 */
#include "effects/effectdraw.h"

#include <QRandomGenerator>
#include <algorithm>

RandomRange programRandom() {
    return [](qint64 lo, qint64 hi) { return QRandomGenerator::global()->bounded(lo, hi); };
}

qint64 drawOnce(qint64 a, qint64 b, const RandomRange& random) {
    // Equal bounds return without calling random, whose range needs lo < hi.
    if (a == b) return a;
    return random(std::min(a, b), std::max(a, b));
}

qint64 drawTwice(qint64 a, qint64 b, const RandomRange& random) {
    if (a == b) return a;
    const qint64 u = drawOnce(a, b, random);
    const qint64 v = drawOnce(a, b, random);
    return drawOnce(u, v, random);
}
