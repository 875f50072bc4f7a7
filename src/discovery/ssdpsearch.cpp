/*
 * Searches for bridges by SSDP. run() sends one M-SEARCH and keeps the replies that pass
 * per-sender and overall limits, stopping when the line goes quiet or the total cap passes.
 * bridgeAddresses() then picks the bridge replies from the kept datagrams and turns each into an
 * address through bridgeAddressFor(), which takes the port from the reply's LOCATION header.
 */
#include "discovery/ssdpsearch.h"

#include "discovery/bridgeaddress.h"

#include <QHash>
#include <QList>

#include <chrono>

namespace {

// The port from a LOCATION header "http://HOST:PORT/..." when HOST is host;
// 0 when absent, different or malformed.
quint16 locationPortFor(const QByteArray& datagram, const QString& host) {
    const QList<QByteArray> lines = datagram.split('\n');
    for (const QByteArray& rawLine : lines) {
        const QByteArray line = rawLine.trimmed();
        const qsizetype colon = line.indexOf(':');
        // Only the first LOCATION header counts: once one is found, the function returns whatever
        // it yields.
        if (colon < 0 || line.left(colon).trimmed().toLower() != "location") continue;
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!value.toLower().startsWith("http://")) return 0;
        QByteArray authority = value.mid(7);
        const qsizetype slash = authority.indexOf('/');
        if (slash >= 0) authority = authority.left(slash);
        const auto address = BridgeAddress::parse(QString::fromLatin1(authority));
        if (!address || !address->hasPort() || address->host() != host) return 0;
        return address->port();
    }
    return 0;
}

}  // namespace

QByteArray SsdpSearch::searchMessage() {
    return QByteArrayLiteral(
        "M-SEARCH * HTTP/1.1\r\n"
        "HOST: 239.255.255.250:1900\r\n"
        "MAN: \"ssdp:discover\"\r\n"
        "MX: 10\r\n"
        "ST: ssdp:all\r\n"
        "\r\n");
}

SsdpSearch::Result SsdpSearch::run(const UdpTarget& target, int receiveTimeoutMs, int totalCapMs) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;

    Result result;
    UdpExchange socket;
    const QString openError = socket.open();
    if (!openError.isEmpty()) {
        result.error = openError;
        result.logLines.append(couldNotCreateClientText());
        return result;
    }
    result.clientCreated = true;

    const Clock::time_point start = Clock::now();
    const QString sendError = socket.send(target.host(), target.port(), searchMessage());
    if (!sendError.isEmpty()) {
        result.error =
            QStringLiteral("Could not send the search to %1: %2").arg(target.toString(), sendError);
        return result;
    }

    // Whether to keep a datagram, decided on arrival so a flood costs no memory.
    QHash<QString, int> perSender;
    // The checks run cheapest first: the overall limit, then the sender's count, then a scan of
    // the kept datagrams for an identical one from the same IP and port. A sender's count grows
    // only for datagrams that are actually kept.
    auto keep = [&](const UdpExchange::Datagram& datagram) {
        if (result.datagrams.size() >= MaxDatagrams) return false;
        const QString sender = datagram.senderIp + u':' + QString::number(datagram.senderPort);
        int& count = perSender[sender];
        if (count >= MaxPerSender) return false;
        for (const UdpExchange::Datagram& kept : std::as_const(result.datagrams)) {
            if (kept.senderPort == datagram.senderPort && kept.senderIp == datagram.senderIp &&
                kept.data == datagram.data)
                return false;
        }
        ++count;
        return true;
    };

    const Clock::time_point capAt = start + milliseconds(totalCapMs);
    // The quiet deadline moves forward on every datagram, kept or not, while the cap is fixed from
    // the send. With the defaults, a device replying every half second keeps the search open until
    // 12 s.
    Clock::time_point quietAt = Clock::now() + milliseconds(receiveTimeoutMs);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= capAt) {
            // reachedCap is true only when the cap fell before the quiet deadline. When both have
            // passed, the search counts as having gone quiet.
            result.reachedCap = now < quietAt;
            break;
        }
        if (now >= quietAt) break;
        // The loop waits until the nearer deadline, rounded up so a fraction of a millisecond left
        // never becomes a zero timeout.
        const auto wait = std::chrono::ceil<milliseconds>(std::min(capAt, quietAt) - now);

        UdpExchange::Datagram datagram;
        QString receiveError;
        switch (socket.receive(wait, BufferSize, &datagram, &receiveError)) {
            case UdpExchange::Receive::Datagram:
                quietAt = Clock::now() + milliseconds(receiveTimeoutMs);
                if (datagram.truncated)
                    ++result.oversized;
                else if (keep(datagram))
                    result.datagrams.append(std::move(datagram));
                else
                    ++result.dropped;
                break;
            case UdpExchange::Receive::TimedOut:
                break;
            case UdpExchange::Receive::Failed:
                // The pass saw no datagram, so the search ends as after a quiet
                // second; a socket that keeps failing must not spin until the cap.
                result.logLines.append(receiveFailedText());
                result.error = receiveError;
                return result;
        }
    }
    return result;
}

bool SsdpSearch::isBridgeReply(const QByteArray& datagram) {
    return datagram.contains("IpBridge/");
}

QString SsdpSearch::bridgeAddressFor(const UdpExchange::Datagram& datagram) {
    const quint16 port = locationPortFor(datagram.data, datagram.senderIp);
    // A reply with port 80 or no usable LOCATION port is listed by plain IP, so a real bridge maps
    // to one address however many of its replies were kept.
    if (port == 0 || port == 80) return datagram.senderIp;
    return datagram.senderIp + u':' + QString::number(port);
}

QStringList SsdpSearch::bridgeAddresses(const QList<UdpExchange::Datagram>& datagrams) {
    QStringList addresses;
    for (const UdpExchange::Datagram& datagram : datagrams) {
        if (!isBridgeReply(datagram.data)) continue;
        const QString address = bridgeAddressFor(datagram);
        // Deduplication keeps the first arrival, so the order follows each bridge's first reply.
        if (!addresses.contains(address, Qt::CaseInsensitive)) addresses.append(address);
    }
    return addresses;
}
