/*
 * Validates bridge addresses typed by users or reported by discovery, splitting them into a host
 * and an optional port. parse bounds the text, trims it, splits at the first colon and checks the
 * port, then accepts the host if isIPv4 or isHostName passes; toString gives back the accepted
 * form.
 */
#include "discovery/bridgeaddress.h"

#include <QStringList>

namespace {

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool allDigits(QStringView text) {
    if (text.isEmpty()) return false;
    for (QChar c : text) {
        if (!isAsciiDigit(c)) return false;
    }
    return true;
}

bool isHostLabel(QStringView label) {
    // 63 characters is the longest DNS label, and a hyphen may appear only inside it.
    if (label.isEmpty() || label.size() > 63) return false;
    if (label.front() == u'-' || label.back() == u'-') return false;
    for (QChar c : label) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'-') return false;
    }
    return true;
}

// A label URL parsers read as a number: decimal, octal (leading 0) or
// hexadecimal ("0x" with or without digits).
bool isNumericLabel(QStringView label) {
    // A bare 0x with no digits also counts, since the loop below then has nothing to reject.
    if (allDigits(label)) return true;
    if (label.size() < 2 || label[0] != u'0' || (label[1] != u'x' && label[1] != u'X'))
        return false;
    for (QChar c : label.mid(2)) {
        if (!isAsciiDigit(c) && !((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

bool isHostName(const QString& host) {
    if (host.isEmpty() || host.size() > BridgeAddress::MaxHostLength) return false;
    // A trailing or doubled dot gives an empty label, which isHostLabel rejects.
    const QStringList labels = host.split(u'.');
    for (const QString& label : labels) {
        if (!isHostLabel(label)) return false;
    }
    // A name made of numbers only (any base) would be read as a (partial,
    // shorthand or hexadecimal) IPv4 address by URL parsers; those must pass isIPv4.
    for (const QString& label : labels) {
        // One non-numeric label is enough: bridge.local passes, while 10.1 and 0xa.1 are refused
        // here.
        if (!isNumericLabel(label)) return true;
    }
    return false;
}

}  // namespace

bool BridgeAddress::isIPv4(const QString& text) {
    // 15 characters is the longest accepted form, as in 255.255.255.255.
    if (text.size() > 15) return false;
    const QStringList octets = text.split(u'.');
    if (octets.size() != 4) return false;
    for (const QString& octet : octets) {
        if (!allDigits(octet) || octet.size() > 3) return false;
        // Rejects 01 or 00 but keeps a single 0.
        if (octet.size() > 1 && octet.front() == u'0') return false;
        if (octet.toInt() > 255) return false;
    }
    return true;
}

std::optional<BridgeAddress> BridgeAddress::parse(const QString& text) {
    // Bound the work before looking closer: host, colon and five digits.
    if (text.size() > 4 * (MaxHostLength + 7)) return std::nullopt;
    const QString trimmed = text.trimmed();
    // 253 host characters plus a colon and five port digits make 259.
    if (trimmed.isEmpty() || trimmed.size() > MaxHostLength + 6) return std::nullopt;

    QString host = trimmed;
    quint16 port = 0;
    // Only the first colon splits; any later colon stays in the port text and fails allDigits, and
    // an empty port as in host: fails too.
    const qsizetype colon = trimmed.indexOf(u':');
    if (colon >= 0) {
        const QString portText = trimmed.mid(colon + 1);
        host = trimmed.left(colon);
        if (!allDigits(portText) || portText.size() > 5) return std::nullopt;
        const int value = portText.toInt();
        // Port 0 is refused because 0 stands for no port; leading zeros pass, so 08080 is kept as
        // 8080 and toString writes host:8080.
        if (value < 1 || value > 65535) return std::nullopt;
        port = static_cast<quint16>(value);
    }

    if (!isIPv4(host) && !isHostName(host)) return std::nullopt;
    return BridgeAddress(host, port);
}

QString BridgeAddress::toString() const {
    if (m_port == 0) return m_host;
    return m_host + u':' + QString::number(m_port);
}

bool isValidBridgeAddress(const QString& text) {
    return BridgeAddress::parse(text).has_value();
}
