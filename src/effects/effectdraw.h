#pragma once

#include <QtGlobal>
#include <functional>

// Where the effects get their random numbers: a uniform integer from `lo`
// (included) to `hi` (excluded), lo < hi. The program uses its one seeded
// generator; tests pass their own.
using RandomRange = std::function<qint64(qint64 lo, qint64 hi)>;
RandomRange programRandom();

// Uniform from the smaller bound (included) to the larger (excluded); the bound
// itself when both are equal. Bounds may come in either order.
qint64 drawOnce(qint64 a, qint64 b, const RandomRange& random);
// Two values drawn as drawOnce, then one between them by the same rule: values
// near the middle of the range come more often, the larger bound never.
qint64 drawTwice(qint64 a, qint64 b, const RandomRange& random);
