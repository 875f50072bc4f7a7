/*
 * Turns the discovery service's JSON body into a checked list of bridge addresses: the size first,
 * then the JSON shape, then each entry through BridgeAddress::parse.
 */
#include "discovery/discoveryservicereply.h"

#include "discovery/bridgeaddress.h"

#include "bridge_api/bridgereply.h"

DiscoveryServiceReply::Result DiscoveryServiceReply::parse(const QByteArray& body) {
    Result result;
    if (body.size() > MaxBodyBytes) {
        result.error =
            QStringLiteral("The discovery reply is too large (%1 bytes).").arg(body.size());
        return result;
    }

    const auto parsed =
        parseJson(std::string_view(body.constData(), static_cast<size_t>(body.size())));
    if (!parsed || !parsed->is_array()) {
        result.error = QStringLiteral("The discovery reply is not a JSON array.");
        return result;
    }

    // From here on the reply counts as read, even if every entry is skipped.
    result.ok = true;
    int seen = 0;
    for (const auto& entry : *parsed) {
        // Entries past MaxEntries are still counted into skipped, so the total shows how many were
        // dropped.
        if (++seen > MaxEntries) {
            ++result.skipped;
            continue;
        }
        if (!entry.is_object()) {
            ++result.skipped;
            continue;
        }
        const auto member = entry.find("internalipaddress");
        if (member == entry.end() || !member->is_string()) {
            ++result.skipped;
            continue;
        }
        const auto address =
            BridgeAddress::parse(QString::fromStdString(member->get<std::string>()));
        if (!address || !address->hostIsIPv4()) {
            ++result.skipped;
            continue;
        }
        result.addresses.append(address->toString());
    }
    return result;
}
