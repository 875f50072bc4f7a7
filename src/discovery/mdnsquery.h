#pragma once

#include "discovery/udpexchange.h"
#include "discovery/udptarget.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One bridge advertised as _hue._tcp.local.
struct MdnsBridge {
    QString instance;            // "Hue Bridge - A1B2C3._hue._tcp.local"
    QString host;                // SRV target, "<serial>.local"
    QString ipv4;                // A record of host, else the reply's sender
    quint16 port = 0;            // SRV port, 0 without SRV
    QMap<QString, QString> txt;  // TXT pairs, keys in lower case (bridgeid, modelid)

    // The address to list: ipv4, plus ":PORT" unless the port is 443 or 80.
    // Real bridges advertise HTTPS on 443 and are reached over HTTP on 80, so
    // they are listed by plain IP like SSDP and service results.
    QString address() const;
};

// Discovery by mDNS: a PTR query for _hue._tcp.local, answered by modern
// bridges that no longer reply to SSDP.
class MdnsQuery {
public:
    static constexpr int WindowMs = 1500;
    static constexpr int MaxDatagrams = 256;
    static constexpr int MaxBridges = 64;

    static QString serviceName() { return QStringLiteral("_hue._tcp.local"); }

    struct Result {
        bool clientCreated = false;
        QList<MdnsBridge> bridges;
        // Replies that were not well-formed DNS responses.
        int rejected = 0;
        // Socket or send failure, for diagnostics.
        QString error;

        // address() of every bridge, each once (case-insensitive), in order.
        QStringList addresses() const;
    };

    // The query datagram: one question, PTR _hue._tcp.local, QU bit set.
    static QByteArray queryMessage();

    // Sends the query from an ephemeral port and collects replies for the
    // whole window: several bridges may answer, each a little later.
    static Result run(const UdpTarget& target = UdpTarget::mdnsDefault(), int windowMs = WindowMs);

    // Reads the bridges from received datagrams. Records are pooled across
    // datagrams, as a responder may split PTR, SRV, TXT and A. Datagrams that
    // are not valid DNS responses are counted in *rejected and skipped.
    static QList<MdnsBridge> bridgesFrom(const QList<UdpExchange::Datagram>& datagrams,
                                         int* rejected = nullptr);
};
