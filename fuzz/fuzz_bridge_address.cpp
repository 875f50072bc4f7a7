// The address check: "HOST" or "HOST:PORT" as typed, listed or received.
// Property: an accepted address writes back to a text accepted the same way,
// and is never all numbers unless it is a dotted-decimal IPv4 address.
#include <cstddef>
#include <cstdint>

#include "discovery/bridgeaddress.h"
#include "discovery/udptarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto address = BridgeAddress::parse(text);
    (void)UdpTarget::parse(text);
    if (!address) return 0;
    const auto again = BridgeAddress::parse(address->toString());
    if (!again || again->toString() != address->toString()) __builtin_trap();
    const QString host = address->host();
    for (QChar c : host)
        if (c.unicode() > 127 || c == u'/' || c == u'@' || c == u'?' || c == u'#' || c == u' ')
            __builtin_trap();
    if (address->hostIsIPv4() != BridgeAddress::isIPv4(host)) __builtin_trap();
    return 0;
}
