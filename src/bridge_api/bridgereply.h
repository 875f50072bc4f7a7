#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

using OrderedJson = nlohmann::ordered_json;

// Position of the first entry equal to `text` with ASCII letter case ignored, or -1.
int IndexOfText(const QString& text, const QStringList& list);

struct ReplyError {
    int type = 0;
    QString address;
    QString description;
};

// Deeper than any bridge reply or file the program reads; real ones stay
// under a dozen levels.
inline constexpr int kMaxJsonDepth = 64;

// True when no array or object in the text is nested deeper than maxDepth
// (strings are skipped; the text need not be valid JSON).
bool jsonNestingWithin(std::string_view text, int maxDepth);

// Parses a JSON text keeping member order; nullopt when it is not JSON or is
// nested deeper than kMaxJsonDepth. Every JSON from outside goes through here.
std::optional<OrderedJson> parseJson(std::string_view text);
std::optional<OrderedJson> parseJson(const QString& text);

// Walks a bridge reply (an array of "success" and "error" elements) in order.
// A success object calls onSuccess once per member (address, value); a success
// that is a plain text (a delete) calls it with the text as address and value.
// An error calls onError. Returns false when the text is not such an array, or an
// element is neither; elements before the fault have been handled (the caller
// logs "Exception in " followed by the reply text).
using SuccessVisitor = std::function<void(const QString& address, const OrderedJson& value)>;
using ErrorVisitor = std::function<void(const ReplyError& error)>;
bool walkReply(const QString& reply, const SuccessVisitor& onSuccess, const ErrorVisitor& onError);

// The value of the first success member named `address` (letter case ignored).
std::optional<OrderedJson> successValue(const QString& reply, const QString& address);
// The errors of a reply, in order (empty when it holds none or is not a reply).
QList<ReplyError> replyErrors(const QString& reply);
// True when the text holds an error element whose "address" is a non-empty text.
bool hasAddressedError(const OrderedJson& element);

// Reads a member by dotted path: `config.swupdate.updatestate`,
// `success."/lights/1/name"`, `[0].error.description`, `lights."3".state.on`.
// Returns nullptr when any step is missing.
const OrderedJson* jsonAt(const OrderedJson& root, std::string_view path);

// Text helpers for reply values.
QString jsonText(const OrderedJson& value);  // strings as they are, other values as compact JSON
// A text as a JSON string literal, quotes included, for filling body templates.
QString jsonQuoted(const QString& text);
