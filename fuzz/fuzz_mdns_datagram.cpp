// An mDNS reply datagram: the DNS message and the bridges read from it.
#include <cstddef>
#include <cstdint>

#include "discovery/dnsmessage.h"
#include "discovery/mdnsquery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray packet(reinterpret_cast<const char*>(data), qsizetype(size));
    const DnsMessage::Parsed parsed = DnsMessage::parse(packet);
    // However the bytes are formed, the parser keeps no more records than DnsMessage::MaxRecords
    // and no name longer than DnsMessage::MaxNameLength.
    if (parsed.records.size() > DnsMessage::MaxRecords) __builtin_trap();
    for (const DnsMessage::Record& r : parsed.records)
        if (r.name.size() > DnsMessage::MaxNameLength) __builtin_trap();
    UdpExchange::Datagram datagram;
    datagram.data = packet;
    datagram.senderIp = QStringLiteral("127.0.0.1");
    int rejected = 0;
    // The same datagram is passed twice, so repeated replies are exercised too, and the bridges
    // returned must stay within MaxBridges.
    const QList<MdnsBridge> bridges = MdnsQuery::bridgesFrom({datagram, datagram}, &rejected);
    if (bridges.size() > MdnsQuery::MaxBridges) __builtin_trap();
    for (const MdnsBridge& b : bridges) (void)b.address();
    return 0;
}
