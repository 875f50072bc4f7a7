#pragma once

#include <QString>
#include <string_view>

#include "bridge_api/bridgereply.h"

// Reads typed fields from a JSON object the way the model reads a bridge's
// objects: a missing member gives false, 0, 0.0 or empty text; a value that
// cannot be taken as the field's type (null for a boolean, an object for a
// number, a path running into an array) makes the reader fail, and every later
// read returns the default, so the caller can stop at the first fault.
class JsonFields {
public:
    explicit JsonFields(const OrderedJson& root) : m_root(root) {}

    bool ok() const { return m_ok; }

    bool boolean(std::string_view path);
    // Integers are clamped to 32 bits; a non-integer value goes through its text (0 if that fails).
    int integer(std::string_view path);
    qint64 integer64(std::string_view path);
    double real(std::string_view path);
    // Element `index` of the array at `path`.
    double realAt(std::string_view path, std::size_t index);
    // Strings as they are, any other value as compact JSON; cut to kMaxText (cutText).
    QString text(std::string_view path);

    static constexpr int kMaxText = 1024;

private:
    // nullptr: missing (default, no fault). Sets the fault when the path runs into a non-object.
    const OrderedJson* find(std::string_view path);

    const OrderedJson& m_root;
    bool m_ok = true;
};

// A member name as a light, group or sensor number, or -1 when it is none.
// Only canonical decimal numbers count ("7", never "007", "+7" or "7 "), so
// that two names never stand for one object.
int memberNumber(const std::string& name);

// `text` cut to at most `max` UTF-16 units at a boundary between whole
// characters, so no emoji or accented letter is split in two.
QString cutText(const QString& text, int max = JsonFields::kMaxText);
