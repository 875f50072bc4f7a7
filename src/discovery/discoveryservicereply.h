#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads the discovery service's answer to GET /api/nupnp: a JSON array of
// objects whose string member "internalipaddress" is a bridge's LAN address,
// e.g. [{"id":"001788fffea1b2c3","internalipaddress":"192.168.1.2","port":443}].
// The body comes from the internet, so it is bounded and every entry checked.
class DiscoveryServiceReply {
public:
    static constexpr qsizetype MaxBodyBytes = 64 * 1024;
    static constexpr int MaxEntries = 64;

    struct Result {
        // False when the body is too large or not a JSON array; the caller
        // then leaves the list as it is (no sorted mode) and says nothing.
        bool ok = false;
        // Addresses ("IP" or "IP:PORT") in array order, duplicates kept: the
        // list decides what counts as equal.
        QStringList addresses;
        // Entries that were not objects with a valid IPv4 "internalipaddress",
        // and entries beyond MaxEntries.
        int skipped = 0;
        // Why ok is false; for diagnostics only.
        QString error;
    };

    static Result parse(const QByteArray& body);
};
