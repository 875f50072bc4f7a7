/*
 * Parses the "HOST:PORT" text of a discovery target through BridgeAddress.
 */
#include "discovery/udptarget.h"

#include "discovery/bridgeaddress.h"

std::optional<UdpTarget> UdpTarget::parse(const QString& text, QString* error) {
    const auto address = BridgeAddress::parse(text);
    // A hostname, or an address without an explicit port, falls through to the error.
    if (address && address->hostIsIPv4() && address->hasPort())
        return UdpTarget(address->host(), address->port());
    if (error) {
        *error = QStringLiteral(
                     "Invalid target \"%1\": expected IPv4-ADDRESS:PORT, "
                     "for example 239.255.255.250:1900.")
                     .arg(text.left(80));
    }
    return std::nullopt;
}
