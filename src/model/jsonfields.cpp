/*
 * Implements the fault-tracking field reader: every accessor resolves its dotted path through
 * find(), which gives nullptr for a missing member and clears m_ok when the path crosses a value
 * that is neither an object nor null. Once m_ok is false, find() returns nullptr at once, so all
 * later reads give their defaults. Free helpers turn member names into numbers and cut text at
 * character boundaries.
 */
#include "model/jsonfields.h"

#include <QTextBoundaryFinder>

#include <charconv>
#include <cmath>
#include <limits>

namespace {
// Saturates rather than wraps: 3000000000 gives 2147483647.
int clampInt(qint64 v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Succeeds only when from_chars consumes the whole string, so "12a", "+7" and "" fail, and so does
// a value outside the qint64 range.
bool parseInt64(std::string_view s, qint64& out) {
    if (s.empty()) return false;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    auto r = std::from_chars(first, last, out);
    return r.ec == std::errc() && r.ptr == last;
}
}  // namespace

const OrderedJson* JsonFields::find(std::string_view path) {
    if (!m_ok) return nullptr;
    // Walk the dotted path by hand: a step into anything but an object is a fault.
    const OrderedJson* node = &m_root;
    while (!path.empty()) {
        const auto dot = path.find('.');
        const std::string_view name = path.substr(0, dot);
        path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        if (!node->is_object()) {
            // A null part way along a path counts as missing, not as a fault: "state.on" on
            // {"state":null} gives nullptr with m_ok still true.
            if (!node->is_null()) m_ok = false;
            return nullptr;
        }
        auto it = node->find(std::string(name));
        if (it == node->end()) return nullptr;
        node = &*it;
    }
    return node;
}

bool JsonFields::boolean(std::string_view path) {
    const OrderedJson* v = find(path);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    // Numbers count as true when nonzero, so 0.0 reads false and 2 reads true.
    if (v->is_number()) return v->get<double>() != 0;
    m_ok = false;
    return false;
}

qint64 JsonFields::integer64(std::string_view path) {
    const OrderedJson* v = find(path);
    if (!v) return 0;
    if (v->is_number_integer()) {
        // Unsigned values above the qint64 range saturate at its maximum instead of turning
        // negative.
        if (v->is_number_unsigned()) {
            const auto u = v->get<std::uint64_t>();
            return u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                       ? std::numeric_limits<qint64>::max()
                       : static_cast<qint64>(u);
        }
        return v->get<qint64>();
    }
    if (v->is_object() || v->is_array()) {
        m_ok = false;
        return 0;
    }
    // Other values go through their text: "12" reads 12, 12.5 or true read 0.
    qint64 out = 0;
    const std::string t = v->is_string() ? v->get<std::string>() : v->dump();
    return parseInt64(t, out) ? out : 0;
}

int JsonFields::integer(std::string_view path) {
    return clampInt(integer64(path));
}

double JsonFields::real(std::string_view path) {
    const OrderedJson* v = find(path);
    if (!v) return 0.0;
    if (v->is_number()) {
        const double d = v->get<double>();
        // An infinite or NaN double reads as 0.0 without setting a fault.
        return std::isfinite(d) ? d : 0.0;
    }
    m_ok = false;
    return 0.0;
}

double JsonFields::realAt(std::string_view path, std::size_t index) {
    const OrderedJson* v = find(path);
    if (!v) return 0.0;
    if (!v->is_array()) {
        m_ok = false;
        return 0.0;
    }
    // An index past the end is a missing value, not a fault: a one-element "xy" gives its y as
    // 0.0.
    if (index >= v->size()) return 0.0;
    const OrderedJson& e = (*v)[index];
    if (!e.is_number()) {
        m_ok = false;
        return 0.0;
    }
    const double d = e.get<double>();
    return std::isfinite(d) ? d : 0.0;
}

QString JsonFields::text(std::string_view path) {
    const OrderedJson* v = find(path);
    if (!v) return {};
    return cutText(jsonText(*v));
}

int memberNumber(const std::string& name) {
    // Eleven or more characters cannot fit an int; ten digits still can overflow, which the range
    // check below catches, for example "9999999999".
    if (name.empty() || name.size() > 10) return -1;
    for (const char c : name)
        if (c < '0' || c > '9') return -1;
    // A lone "0" is still accepted; only a leading zero before other digits is refused.
    if (name.size() > 1 && name[0] == '0') return -1;
    qint64 n = 0;
    if (!parseInt64(name, n) || n > std::numeric_limits<int>::max()) return -1;
    return static_cast<int>(n);
}

QString cutText(const QString& text, int max) {
    if (text.size() <= max) return text;
    if (max <= 0) return QString();
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    characters.setPosition(max);
    // When position max falls inside a character, such as between the two halves of a surrogate
    // pair at units 4 and 5 with max 5, the cut moves back to that character's start, giving 4
    // units; a failed search (-1) becomes 0.
    const qsizetype end = characters.isAtBoundary() ? max : characters.toPreviousBoundary();
    return text.left(std::max<qsizetype>(end, 0));
}
