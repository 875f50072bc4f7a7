#include "discovery/udpexchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <vector>

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

UdpExchange::~UdpExchange() {
    if (m_fd >= 0) ::close(m_fd);
}

QString UdpExchange::open() {
    if (m_fd >= 0) return QString();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errnoText(errno);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const int error = errno;
        ::close(fd);
        return errnoText(error);
    }
    m_fd = fd;
    return QString();
}

quint16 UdpExchange::localPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

QString UdpExchange::send(const QString& host, quint16 port, const QByteArray& data,
                          int multicastTtl) {
    if (m_fd < 0) return QStringLiteral("socket not open");
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &peer.sin_addr) != 1)
        return QStringLiteral("not an IPv4 address: %1").arg(host);
    if (IN_MULTICAST(ntohl(peer.sin_addr.s_addr))) {
        const unsigned char ttl = static_cast<unsigned char>(multicastTtl);
        ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    }
    ssize_t sent;
    do {
        sent = ::sendto(m_fd, data.constData(), static_cast<size_t>(data.size()), 0,
                        reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return errnoText(errno);
    if (sent != data.size()) return QStringLiteral("datagram cut short");
    return QString();
}

UdpExchange::Receive UdpExchange::receive(std::chrono::milliseconds timeout, int bufferSize,
                                          Datagram* out, QString* error) {
    if (m_fd < 0) {
        *error = QStringLiteral("socket not open");
        return Receive::Failed;
    }
    pollfd waiter{m_fd, POLLIN, 0};
    const int ready = ::poll(&waiter, 1, static_cast<int>(std::max<qint64>(0, timeout.count())));
    if (ready < 0) {
        // A signal is no failure: the caller's clock decides whether to wait on.
        if (errno == EINTR) return Receive::TimedOut;
        *error = errnoText(errno);
        return Receive::Failed;
    }
    if (ready == 0) return Receive::TimedOut;

    std::vector<char> buffer(static_cast<size_t>(std::max(1, bufferSize)));
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t length = ::recvfrom(m_fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (length < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return Receive::TimedOut;
        *error = errnoText(errno);
        return Receive::Failed;
    }
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sender.sin_addr, ip, sizeof ip);
    out->truncated = static_cast<size_t>(length) > buffer.size();
    out->data =
        QByteArray(buffer.data(), static_cast<qsizetype>(std::min<size_t>(length, buffer.size())));
    out->senderIp = QString::fromLatin1(ip);
    out->senderPort = ntohs(sender.sin_port);
    return Receive::Datagram;
}
