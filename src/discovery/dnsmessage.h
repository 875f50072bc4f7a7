#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The DNS wire format (RFC 1035, with the mDNS bits of RFC 6762), as far as
// service discovery needs it: building a one-question query and reading the
// PTR, SRV, TXT and A records of a reply. Replies come from anyone on the
// network: every length and compression pointer is checked, and a packet
// that does not add up is rejected as a whole.
class DnsMessage {
public:
    enum Type : quint16 { A = 1, Ptr = 12, Txt = 16, Aaaa = 28, Srv = 33 };

    static constexpr qsizetype MaxPacketBytes = 9000;
    static constexpr int MaxRecords = 256;
    static constexpr int MaxNameLength = 255;

    struct Record {
        QString name;  // owner name, dotted, without the final dot
        quint16 type = 0;
        quint16 recordClass = 0;  // without the mDNS cache-flush bit
        quint32 ttl = 0;
        QString target;     // PTR: the pointed-to name; SRV: the target host
        quint16 port = 0;   // SRV
        QStringList texts;  // TXT: the character strings, e.g. "bridgeid=..."
        QString ipv4;       // A
    };

    struct Parsed {
        bool ok = false;
        QString error;  // why ok is false
        quint16 id = 0;
        bool isResponse = false;
        // Answer, authority and additional records in packet order; records
        // of other types carry only name, type, class and ttl.
        QList<Record> records;
    };

    // A query with one question. unicastResponse sets the QU bit, asking mDNS
    // responders to answer the sender directly. Empty for a name that cannot
    // be encoded (empty label, label over 63 bytes, name over 255).
    static QByteArray buildQuery(const QString& name, quint16 type, bool unicastResponse,
                                 quint16 id = 0);

    static Parsed parse(const QByteArray& packet);

    // Names compare case-insensitively in DNS.
    static bool sameName(const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }
};
