/*
 * Reads the JSON that bridges send back. parseJson screens text with a cheap nesting scan before
 * the parser sees it. walkReply turns a reply array into success and error callbacks, which
 * successValue and replyErrors collect. jsonAt follows a dotted path through a parsed value, and
 * nextStep splits that path one step at a time.
 */
#include "bridge_api/bridgereply.h"

#include <cctype>
#include <limits>
#include <string>

// Entries of another length are skipped before any character is compared. For example, "SUCCESS"
// in {"error", "success"} gives 1.
int IndexOfText(const QString& text, const QStringList& list) {
    for (int i = 0; i < list.size(); ++i) {
        const QString& entry = list.at(i);
        if (entry.size() != text.size()) continue;
        bool same = true;
        for (qsizetype k = 0; k < text.size() && same; ++k) {
            QChar a = text.at(k), b = entry.at(k);
            // Folding only pairs below 128 keeps std::tolower within its valid range, so non-ASCII
            // characters must match exactly.
            if (a.unicode() < 128 && b.unicode() < 128)
                same = std::tolower(a.unicode()) == std::tolower(b.unicode());
            else
                same = a == b;
        }
        if (same) return i;
    }
    return -1;
}

// A single pass counts open brackets outside strings, and closers are never matched to their
// openers. For example, "[[1]]" with maxDepth 1 fails at the second '[', while {"a":"[[["} passes
// because those brackets sit inside a string.
bool jsonNestingWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // A backslash makes the next character literal, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > maxDepth) return false;
                break;
            case ']':
            case '}':
                --depth;
                break;
            default:
                break;
        }
    }
    return true;
}

std::optional<OrderedJson> parseJson(std::string_view text) {
    // Reading, copying and printing a value recurse once per level: a deeply
    // nested reply would overflow the stack of whichever thread handles it.
    if (!jsonNestingWithin(text, kMaxJsonDepth)) return std::nullopt;
    // With exceptions off, the parser returns a discarded value on bad input instead of throwing.
    OrderedJson j = OrderedJson::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::optional<OrderedJson> parseJson(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return parseJson(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString jsonText(const OrderedJson& value) {
    // Strings come back without quotes. Anything else is dumped compactly, with invalid UTF-8
    // replaced instead of throwing. For example, 5 gives 5, "on" gives on, and {"a":1} stays
    // {"a":1}.
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(
        value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

QString jsonQuoted(const QString& text) {
    return QString::fromStdString(OrderedJson(text.toStdString())
                                      .dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

bool hasAddressedError(const OrderedJson& element) {
    if (!element.is_object()) return false;
    auto e = element.find("error");
    if (e == element.end() || !e->is_object()) return false;
    auto a = e->find("address");
    return a != e->end() && a->is_string() && !a->get<std::string>().empty();
}

// An element that holds both keys counts as a success. The error type stays 0 unless it is an
// integer. For example, [{"success":{"/lights/1/state/on":true}}] calls onSuccess once with that
// address and true.
bool walkReply(const QString& reply, const SuccessVisitor& onSuccess, const ErrorVisitor& onError) {
    const auto doc = parseJson(reply);
    if (!doc || !doc->is_array()) return false;
    for (const auto& element : *doc) {
        if (!element.is_object()) return false;
        if (auto s = element.find("success"); s != element.end()) {
            if (s->is_object()) {
                for (auto it = s->begin(); it != s->end(); ++it)
                    if (onSuccess) onSuccess(QString::fromStdString(it.key()), it.value());
            } else if (s->is_string()) {
                if (onSuccess) onSuccess(jsonText(*s), *s);
            } else {
                return false;
            }
        } else if (auto e = element.find("error"); e != element.end() && e->is_object()) {
            ReplyError err;
            if (auto t = e->find("type"); t != e->end() && t->is_number_integer())
                err.type = t->get<int>();
            if (auto a = e->find("address"); a != e->end()) err.address = jsonText(*a);
            if (auto d = e->find("description"); d != e->end()) err.description = jsonText(*d);
            if (onError) onError(err);
        } else {
            return false;
        }
    }
    return true;
}

std::optional<OrderedJson> successValue(const QString& reply, const QString& address) {
    std::optional<OrderedJson> found;
    walkReply(
        reply,
        [&](const QString& a, const OrderedJson& v) {
            // A one-entry list gives 0 on a match, and !found keeps the first match even though
            // the walk goes on. The result of walkReply is ignored, so a value found before a
            // malformed element is still returned.
            if (!found && IndexOfText(a, {address}) == 0) found = v;
        },
        nullptr);
    return found;
}

QList<ReplyError> replyErrors(const QString& reply) {
    QList<ReplyError> errors;
    walkReply(reply, nullptr, [&](const ReplyError& e) { errors.append(e); });
    return errors;
}

namespace {
// Splits one step off `path`: a quoted name, a plain name, or an [index].
bool nextStep(std::string_view& path, std::string& name, long& index) {
    // Resetting index to -1 tells the caller the step is a name. The dot between steps is
    // optional.
    index = -1;
    name.clear();
    if (!path.empty() && path.front() == '.') path.remove_prefix(1);
    if (path.empty()) return false;
    if (path.front() == '[') {
        const auto close = path.find(']');
        if (close == std::string_view::npos) return false;
        const std::string digits(path.substr(1, close - 1));
        // Only plain decimal digits form an index, so "[]" or "[-1]" makes the path invalid.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        // An index no array can reach is absent; never let the conversion throw.
        const auto first = digits.find_first_not_of('0');
        // Leading zeros are dropped before digits are counted. More than nine significant digits
        // become LONG_MAX, which the size check in jsonAt rejects. For example, "[007]" gives 7
        // and "[000]" gives 0.
        if (first != std::string::npos && digits.size() - first > 9) {
            index = std::numeric_limits<long>::max();
        } else {
            index = first == std::string::npos ? 0 : std::stol(digits.substr(first));
        }
        path.remove_prefix(close + 1);
        return true;
    }
    if (path.front() == '"') {
        // A quoted name ends at the next quote, with no escapes, and may hold dots and slashes.
        const auto close = path.find('"', 1);
        if (close == std::string_view::npos) return false;
        name = std::string(path.substr(1, close - 1));
        path.remove_prefix(close + 1);
        return true;
    }
    const auto end = path.find_first_of(".[");
    name = std::string(path.substr(0, end));
    path.remove_prefix(end == std::string_view::npos ? path.size() : end);
    return true;
}
}  // namespace

// The result points into root. For example, "[0].error.description" on
// [{"error":{"description":"x"}}] takes element 0, then error, then returns the "x" node.
const OrderedJson* jsonAt(const OrderedJson& root, std::string_view path) {
    const OrderedJson* node = &root;
    std::string name;
    long index = -1;
    while (!path.empty()) {
        // A malformed step gives nullptr, but a path ending in a bare dot returns the node reached
        // so far.
        if (!nextStep(path, name, index)) return path.empty() ? node : nullptr;
        if (index >= 0) {
            // Indexing a non-array, or going past its end (including an oversized index), means
            // the value is absent.
            if (!node->is_array() || static_cast<size_t>(index) >= node->size()) return nullptr;
            node = &(*node)[static_cast<size_t>(index)];
        } else {
            if (!node->is_object()) return nullptr;
            auto it = node->find(name);
            if (it == node->end()) return nullptr;
            node = &*it;
        }
    }
    return node;
}
