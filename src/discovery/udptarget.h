#pragma once

#include <QString>

#include <optional>

// Where a discovery search is sent: an IPv4 address and a UDP port, given as
// "HOST:PORT" (options --ssdp-target and --mdns-target and their environment
// variables). Tests point it at a socket on 127.0.0.1.
class UdpTarget {
public:
    static UdpTarget ssdpDefault() { return UdpTarget(QStringLiteral("239.255.255.250"), 1900); }
    static UdpTarget mdnsDefault() { return UdpTarget(QStringLiteral("224.0.0.251"), 5353); }

    // Accepts "A.B.C.D:PORT" (surrounding blanks trimmed), PORT 1-65535.
    // Anything else gives nullopt and, in *error, a message naming the text
    // and the expected form.
    static std::optional<UdpTarget> parse(const QString& text, QString* error = nullptr);

    UdpTarget(const QString& host, quint16 port) : m_host(host), m_port(port) {}

    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    QString toString() const { return m_host + u':' + QString::number(m_port); }

    bool operator==(const UdpTarget&) const = default;

private:
    QString m_host;
    quint16 m_port;
};
