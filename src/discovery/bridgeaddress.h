#pragma once

#include <QString>

#include <optional>

// An address a bridge is reached at: a host name or dotted IPv4 address with
// an optional port, as typed by the user or reported by discovery. It goes
// into request URLs as "http://" + address + "/api/...", so nothing that
// could change the URL's meaning (scheme, user info, path, query, blanks,
// IPv6 brackets) is accepted.
class BridgeAddress {
public:
    // Longest host name DNS allows; also bounds the work done on typed text.
    static constexpr qsizetype MaxHostLength = 253;

    // Parses "HOST" or "HOST:PORT". Surrounding blanks are trimmed; blanks
    // inside are rejected. HOST is either four decimal octets 0-255 (no
    // leading zeros, which some resolvers read as octal) or a host name of
    // RFC 1123 labels (letters, digits, inner hyphens, 1-63 characters each,
    // dot-separated, not all digits). PORT is 1-65535.
    static std::optional<BridgeAddress> parse(const QString& text);

    // True when text is a dotted IPv4 address and nothing else.
    static bool isIPv4(const QString& text);

    QString host() const { return m_host; }
    // 0 when the address carries no port.
    quint16 port() const { return m_port; }
    bool hasPort() const { return m_port != 0; }
    bool hostIsIPv4() const { return isIPv4(m_host); }

    // "HOST" or "HOST:PORT", without the blanks parse() trimmed.
    QString toString() const;

private:
    BridgeAddress(const QString& host, quint16 port) : m_host(host), m_port(port) {}

    QString m_host;
    quint16 m_port = 0;
};

// The check the address edit uses before pairing.
bool isValidBridgeAddress(const QString& text);
