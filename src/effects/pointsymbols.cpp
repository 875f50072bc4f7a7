/*
 * Checks and builds point symbol texts. readSymbol and readNumber check typed input and give a
 * reason through the optional why, and the stage functions produce fixed symbol texts with one
 * character chosen. selectionText and readSelection write and read a selection as a hex head
 * followed by four-character entries of two decimal slot digits and two hex light digits.
 * pointSymbolBody and transmitBody wrap them in JSON.
 */
#include "effects/pointsymbols.h"

#include "bridge_api/bridgereply.h"

namespace pointsymbol {
namespace {

bool isHex(QChar c) {
    const char16_t u = c.unicode();
    // Only ASCII counts: full-width and other-script digits are refused.
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

bool isDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// A character for a message: itself when printable, else its code.
QString shown(QChar c) {
    if (c.isPrint() && !c.isSpace()) return QStringLiteral("\"%1\"").arg(c);
    // A non-breaking space shows as "U+00A0": four hex digits, zero-padded, uppercased by toUpper.
    return QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
}

void tell(QString* why, const QString& text) {
    // why may be null when the caller only needs the yes or no.
    if (why) *why = text;
}

}  // namespace

std::optional<QString> readSymbol(QStringView text, QString* why) {
    const QStringView s = text.trimmed();
    // Length is tested before the characters, so a wrong-length text is reported by its length
    // whatever it holds.
    if (s.size() != kSymbolLength) {
        tell(why, QStringLiteral("a symbol is %1 hexadecimal digits, not %2 characters")
                      .arg(kSymbolLength)
                      .arg(s.size()));
        return std::nullopt;
    }
    for (const QChar c : s) {
        if (!isHex(c)) {
            tell(why, QStringLiteral("%1 is not a hexadecimal digit").arg(shown(c)));
            return std::nullopt;
        }
    }
    // The result is uppercased, so lowercase input gives the same symbol.
    return s.toString().toUpper();
}

std::optional<int> readNumber(QStringView text, int maxValue, QString* why) {
    const QStringView s = text.trimmed();
    if (s.isEmpty()) {
        tell(why, QStringLiteral("a whole number from 0 to %1 is needed").arg(maxValue));
        return std::nullopt;
    }
    qint64 value = 0;
    for (const QChar c : s) {
        if (!isDigit(c)) {
            tell(why, QStringLiteral("%1 is not a digit; a whole number from 0 to %2 is needed")
                          .arg(shown(c))
                          .arg(maxValue));
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - '0');
        // The bound is tested after every digit, so value never exceeds maxValue before the next
        // multiply and cannot overflow. With a maxValue of 255, "300" stops at 300, and "007"
        // gives 7.
        if (value > maxValue) {
            tell(why,
                 QStringLiteral("%1 is more than %2").arg(s.toString(), QString::number(maxValue)));
            return std::nullopt;
        }
    }
    return static_cast<int>(value);
}

QString stageOneSymbol(int slot, int digit) {
    const QString d = QString::number(digit);
    // Slot 2 ignores digit; every slot other than 1 and 2 takes the default text.
    switch (slot) {
        case 1:
            return QStringLiteral("0") + d +
                   QStringLiteral("00F0FFFF000033330000333300003333000044");
        case 2:
            return QStringLiteral("0F00F0FFFF000033330000333300003333000044");
        default:
            return QStringLiteral("0") + d +
                   QStringLiteral("000044FFA05040400FF0000000000000000000");
    }
}

QString stageTwoSymbol(int k, int digit) {
    static const char* const kFirst[] = {"4", "8", "B", "F"};
    // A k from 0 to 3 picks a fixed first character; any other k uses digit.
    const QString x = k >= 0 && k < 4 ? QString::fromLatin1(kFirst[k]) : QString::number(digit);
    return QStringLiteral("0") + x + QStringLiteral("000044FFA05040400FF0000000000000000000");
}

bool fitsSelection(const SelectionEntry& entry) {
    // Entries outside these ranges are left out by selectionText without notice.
    return entry.slot >= 0 && entry.slot <= 99 && entry.light >= 0 &&
           entry.light <= kMaxSelectableLight;
}

QString selectionText(const QString& head, const QList<SelectionEntry>& entries) {
    QString out = head;
    out.reserve(head.size() + entries.size() * kEntryLength);
    for (const SelectionEntry& e : entries) {
        if (!fitsSelection(e)) continue;
        // Slot 7 with light 26 gives "071a": arg writes hex in lowercase, which readSelection
        // accepts.
        out += QStringLiteral("%1%2")
                   .arg(e.slot, 2, 10, QLatin1Char('0'))
                   .arg(e.light, 2, 16, QLatin1Char('0'));
    }
    return out;
}

std::optional<Selection> readSelection(QStringView text, QString* why) {
    // The length must be the head plus a whole number of entries; a selection with no entries is
    // allowed.
    if (text.size() < kHeadLength || (text.size() - kHeadLength) % kEntryLength != 0) {
        tell(why, QStringLiteral("a selection is a %1-digit head and %2-character entries, not "
                                 "%3 characters")
                      .arg(kHeadLength)
                      .arg(kEntryLength)
                      .arg(text.size()));
        return std::nullopt;
    }
    Selection out;
    for (qsizetype i = 0; i < kHeadLength; ++i) {
        if (!isHex(text[i])) {
            tell(why, QStringLiteral("the head holds %1").arg(shown(text[i])));
            return std::nullopt;
        }
    }
    // The head is kept as typed, not uppercased.
    out.head = text.first(kHeadLength).toString();
    for (qsizetype i = kHeadLength; i < text.size(); i += kEntryLength) {
        const QStringView entry = text.sliced(i, kEntryLength);
        if (!isDigit(entry[0]) || !isDigit(entry[1]) || !isHex(entry[2]) || !isHex(entry[3])) {
            tell(why,
                 QStringLiteral("entry %1 (%2) is not two decimal and two hexadecimal digits")
                     .arg(QString::number((i - kHeadLength) / kEntryLength + 1), entry.toString()));
            return std::nullopt;
        }
        // Both parts were checked above, so neither toInt call can fail.
        out.entries.append({entry.first(2).toInt(), entry.sliced(2).toInt(nullptr, 16)});
    }
    return out;
}

QString pointSymbolBody(const QList<QPair<int, QString>>& symbols) {
    QStringList members;
    for (const auto& [slot, symbol] : symbols)
        members << jsonQuoted(QString::number(slot)) + QLatin1Char(':') + jsonQuoted(symbol);
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString transmitBody(QStringView selection, int durationMs) {
    // One arg() call: a selection typed as "%0..." must not take the duration's place.
    return QStringLiteral("{\"symbolselection\":%1,\"duration\":%2}")
        .arg(jsonQuoted(selection.toString()), QString::number(durationMs));
}

}  // namespace pointsymbol
