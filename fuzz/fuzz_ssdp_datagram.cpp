// An SSDP reply datagram: whether it is a bridge's, and the address to list.
#include <cstddef>
#include <cstdint>

#include "discovery/bridgeaddress.h"
#include "discovery/ssdpsearch.h"

// Each input is one reply datagram from a fixed loopback sender; whatever bridgeAddressFor returns
// for it must pass isValidBridgeAddress.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UdpExchange::Datagram datagram;
    datagram.data = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    datagram.senderIp = QStringLiteral("127.0.0.1");
    datagram.senderPort = 1900;
    const QString address = SsdpSearch::bridgeAddressFor(datagram);
    if (!isValidBridgeAddress(address)) __builtin_trap();
    // The same datagram given twice must still be listed at most once.
    const QStringList all = SsdpSearch::bridgeAddresses({datagram, datagram});
    if (all.size() > 1) __builtin_trap();
    // A datagram is listed exactly when isBridgeReply accepts its bytes.
    if (SsdpSearch::isBridgeReply(datagram.data) != (all.size() == 1)) __builtin_trap();
    return 0;
}
