#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

class QUdpSocket;

// One UDP socket on an ephemeral local port, for the discovery searches:
// send one datagram, then wait for replies with a time-out. Blocking; meant
// for short, bounded exchanges on the thread that asked (no event loop needed).
class UdpExchange {
public:
    struct Datagram {
        QByteArray data;
        QString senderIp;
        quint16 senderPort = 0;
        // The datagram was larger than the receive buffer; data is cut off.
        bool truncated = false;
    };

    enum class Receive { Datagram, TimedOut, Failed };

    UdpExchange();
    ~UdpExchange();
    UdpExchange(const UdpExchange&) = delete;
    UdpExchange& operator=(const UdpExchange&) = delete;

    // Creates the socket, bound to any local address and an ephemeral port.
    // Error text, empty on success.
    QString open();
    bool isOpen() const;
    quint16 localPort() const;

    // Sends data to an IPv4 host and port; a multicast host gets a TTL of
    // multicastTtl. Error text, empty on success.
    QString send(const QString& host, quint16 port, const QByteArray& data, int multicastTtl = 1);

    // Waits up to timeout for one datagram (at most bufferSize bytes are
    // kept). On Failed, *error holds the reason.
    Receive receive(std::chrono::milliseconds timeout, int bufferSize, Datagram* out,
                    QString* error);

private:
    std::unique_ptr<QUdpSocket> m_socket;
};
