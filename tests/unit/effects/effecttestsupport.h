#pragma once
// Random sources with known answers for the effect tests.
#include <QString>
#include <ostream>

#include "effects/effectdraw.h"

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace effecttest {
// Always the smallest value the range allows.
inline RandomRange lowest() {
    return [](qint64 lo, qint64) { return lo; };
}
// Always the largest value the range allows.
inline RandomRange highest() {
    return [](qint64, qint64 hi) { return hi - 1; };
}
}  // namespace effecttest
