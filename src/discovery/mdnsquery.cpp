/*
 * Finds bridges over mDNS: run() sends one PTR query, gathers every reply for the full window and
 * passes the datagrams to bridgesFrom(), which parses them, pools their records and builds one
 * MdnsBridge per distinct PTR target. The Result carries those bridges, a count of unusable
 * replies and any socket error, and addresses() reduces the bridges to a deduplicated list.
 */
#include "discovery/mdnsquery.h"

#include "discovery/dnsmessage.h"

#include <chrono>

namespace {

// A parsed record together with the IP of the datagram that carried it, so a bridge without SRV or
// A records can still be reached at the address that answered.
struct PooledRecord {
    DnsMessage::Record record;
    QString senderIp;
};

// The first match in pool order wins, so the earliest reply decides. The pointer stays valid
// because the pool is not changed after it is filled.
const PooledRecord* findRecord(const QList<PooledRecord>& pool, quint16 type, const QString& name) {
    for (const PooledRecord& pooled : pool) {
        if (pooled.record.type == type && DnsMessage::sameName(pooled.record.name, name))
            return &pooled;
    }
    return nullptr;
}

}  // namespace

QString MdnsBridge::address() const {
    if (port == 0 || port == 80 || port == 443) return ipv4;
    return ipv4 + u':' + QString::number(port);
}

QStringList MdnsQuery::Result::addresses() const {
    QStringList result;
    for (const MdnsBridge& bridge : bridges) {
        const QString address = bridge.address();
        if (!address.isEmpty() && !result.contains(address, Qt::CaseInsensitive))
            result.append(address);
    }
    return result;
}

QByteArray MdnsQuery::queryMessage() {
    return DnsMessage::buildQuery(serviceName(), DnsMessage::Ptr, true);
}

MdnsQuery::Result MdnsQuery::run(const UdpTarget& target, int windowMs) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;

    Result result;
    UdpExchange socket;
    result.error = socket.open();
    if (!result.error.isEmpty()) return result;
    result.clientCreated = true;

    const Clock::time_point endAt = Clock::now() + milliseconds(windowMs);
    // mDNS packets are sent with TTL 255; responders may drop others.
    const QString sendError = socket.send(target.host(), target.port(), queryMessage(), 255);
    if (!sendError.isEmpty()) {
        result.error =
            QStringLiteral("Could not send the query to %1: %2").arg(target.toString(), sendError);
        return result;
    }

    QList<UdpExchange::Datagram> datagrams;
    // Listening lasts the whole window, with no early stop when the line goes quiet. The wait is
    // rounded up, so a fraction of a millisecond left never becomes a zero timeout.
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= endAt) break;
        UdpExchange::Datagram datagram;
        QString receiveError;
        const auto wait = std::chrono::ceil<milliseconds>(endAt - now);
        const auto outcome =
            socket.receive(wait, DnsMessage::MaxPacketBytes, &datagram, &receiveError);
        if (outcome == UdpExchange::Receive::Failed) {
            result.error = receiveError;
            break;
        }
        if (outcome != UdpExchange::Receive::Datagram) continue;
        // Truncated replies count as rejected, while well-formed ones beyond MaxDatagrams are
        // dropped without being counted. After a receive failure, the datagrams already gathered
        // are still parsed.
        if (datagram.truncated)
            ++result.rejected;
        else if (datagrams.size() < MaxDatagrams)
            datagrams.append(std::move(datagram));
    }
    int rejected = 0;
    result.bridges = bridgesFrom(datagrams, &rejected);
    result.rejected += rejected;
    return result;
}

QList<MdnsBridge> MdnsQuery::bridgesFrom(const QList<UdpExchange::Datagram>& datagrams,
                                         int* rejected) {
    QList<PooledRecord> pool;
    int bad = 0;
    for (const UdpExchange::Datagram& datagram : datagrams) {
        const DnsMessage::Parsed parsed = DnsMessage::parse(datagram.data);
        if (!parsed.ok || !parsed.isResponse) {
            ++bad;
            continue;
        }
        for (const DnsMessage::Record& record : parsed.records)
            pool.append({record, datagram.senderIp});
    }
    if (rejected) *rejected = bad;

    QList<MdnsBridge> bridges;
    for (const PooledRecord& pooled : pool) {
        const DnsMessage::Record& ptr = pooled.record;
        if (ptr.type != DnsMessage::Ptr || !DnsMessage::sameName(ptr.name, serviceName())) continue;
        bool known = false;
        for (const MdnsBridge& bridge : bridges)
            known = known || DnsMessage::sameName(bridge.instance, ptr.target);
        if (known) continue;
        // This is tested after the duplicate check, so a repeated PTR for a known instance does
        // not end the scan.
        if (bridges.size() >= MaxBridges) break;

        MdnsBridge bridge;
        bridge.instance = ptr.target;
        // The address falls back in steps: the PTR's sender, then the SRV's sender, then the
        // host's A record unless it is 0.0.0.0.
        bridge.ipv4 = pooled.senderIp;
        if (const PooledRecord* srv = findRecord(pool, DnsMessage::Srv, ptr.target)) {
            bridge.host = srv->record.target;
            bridge.port = srv->record.port;
            bridge.ipv4 = srv->senderIp;
            const PooledRecord* a = findRecord(pool, DnsMessage::A, bridge.host);
            if (a && a->record.ipv4 != QLatin1String("0.0.0.0")) bridge.ipv4 = a->record.ipv4;
        }
        if (const PooledRecord* txt = findRecord(pool, DnsMessage::Txt, ptr.target)) {
            for (const QString& text : txt->record.texts) {
                const qsizetype equals = text.indexOf(u'=');
                // Keys are lowered and the first one wins: "bridgeid=abc" followed by
                // "BridgeID=def" keeps "abc". A text without "=" keeps its key with an empty
                // value.
                const QString key = (equals < 0 ? text : text.left(equals)).toLower();
                if (!key.isEmpty() && !bridge.txt.contains(key))
                    bridge.txt.insert(key, equals < 0 ? QString() : text.mid(equals + 1));
            }
        }
        bridges.append(bridge);
    }
    return bridges;
}
