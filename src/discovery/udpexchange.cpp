/*
 * Wraps one QUdpSocket bound to an ephemeral IPv4 port for blocking discovery exchanges. open must
 * succeed first: until then send and receive report "socket not open" and localPort gives 0. send
 * writes one datagram to a dotted-quad peer. receive then waits for a single reply, separating a
 * time-out, which the caller may retry, from a real failure. Errors come back as text.
 */
#include "discovery/udpexchange.h"

#include "discovery/bridgeaddress.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>
#include <QVariant>

#include <algorithm>

UdpExchange::UdpExchange() = default;
UdpExchange::~UdpExchange() = default;

QString UdpExchange::open() {
    // A second open keeps the socket and port already bound and reports success.
    if (m_socket) return QString();
    auto socket = std::make_unique<QUdpSocket>();
    // Discovery talks to the local network only: never ask the system's proxy
    // configuration (libproxy may start threads or even fetch a proxy script).
    socket->setProxy(QNetworkProxy::NoProxy);
    // On a failed bind the new socket is destroyed here, so m_socket stays null and isOpen stays
    // false.
    if (!socket->bind(QHostAddress::AnyIPv4, 0)) return socket->errorString();
    m_socket = std::move(socket);
    return QString();
}

bool UdpExchange::isOpen() const {
    return m_socket != nullptr;
}

quint16 UdpExchange::localPort() const {
    return m_socket ? m_socket->localPort() : 0;
}

QString UdpExchange::send(const QString& host, quint16 port, const QByteArray& data,
                          int multicastTtl) {
    if (!m_socket) return QStringLiteral("socket not open");
    QHostAddress peer;
    // Only dotted quads: QHostAddress would also take hexadecimal and short forms.
    if (!BridgeAddress::isIPv4(host) || !peer.setAddress(host))
        return QStringLiteral("not an IPv4 address: %1").arg(host);
    if (peer.isMulticast())
        m_socket->setSocketOption(QAbstractSocket::MulticastTtlOption, multicastTtl);
    const qint64 sent = m_socket->writeDatagram(data, peer, port);
    if (sent < 0) return m_socket->errorString();
    // A non-negative count that differs from the payload size is still reported as an error.
    if (sent != data.size()) return QStringLiteral("datagram cut short");
    return QString();
}

UdpExchange::Receive UdpExchange::receive(std::chrono::milliseconds timeout, int bufferSize,
                                          Datagram* out, QString* error) {
    if (!m_socket) {
        *error = QStringLiteral("socket not open");
        return Receive::Failed;
    }
    // A datagram already queued is taken without waiting; a negative timeout is clamped to 0, so
    // the wait only polls.
    if (!m_socket->hasPendingDatagrams() &&
        !m_socket->waitForReadyRead(static_cast<int>(std::max<qint64>(0, timeout.count())))) {
        // A time-out, or an ICMP error from an earlier send: the caller's clock
        // decides whether to wait on.
        if (m_socket->error() == QAbstractSocket::SocketTimeoutError ||
            m_socket->state() == QAbstractSocket::BoundState)
            return Receive::TimedOut;
        *error = m_socket->errorString();
        return Receive::Failed;
    }
    // Woken without a datagram to read: treated like a time-out, so the caller's loop decides.
    if (!m_socket->hasPendingDatagrams()) return Receive::TimedOut;

    // Read before receiving, since receiveDatagram(keep) drops the excess. For example, a
    // 1500-byte datagram with bufferSize 1024 gives 1024 bytes and truncated true; a bufferSize of
    // 0 or less keeps 1 byte.
    const qint64 full = m_socket->pendingDatagramSize();
    const qint64 keep = std::max(1, bufferSize);
    const QNetworkDatagram datagram = m_socket->receiveDatagram(keep);
    // An invalid datagram is not a failure either; the caller simply waits on.
    if (!datagram.isValid()) return Receive::TimedOut;
    out->truncated = full > keep;
    out->data = datagram.data();
    out->senderIp = datagram.senderAddress().toString();
    out->senderPort = static_cast<quint16>(datagram.senderPort());
    return Receive::Datagram;
}
