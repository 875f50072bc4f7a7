// The discovery service's reply: a JSON array of bridges with their addresses.
#include <cstddef>
#include <cstdint>

#include "discovery/bridgeaddress.h"
#include "discovery/discoveryservicereply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = DiscoveryServiceReply::parse(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!result.ok && !result.addresses.isEmpty()) __builtin_trap();
    if (result.addresses.size() > DiscoveryServiceReply::MaxEntries) __builtin_trap();
    for (const QString& address : result.addresses)
        if (!isValidBridgeAddress(address)) __builtin_trap();  // only checked addresses go on
    return 0;
}
