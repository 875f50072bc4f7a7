/*
 * Encodes mDNS queries and decodes replies. Reader wraps the packet with bounds-checked big-endian
 * reads and name decompression. parse walks the header, skips the questions, reads each record's
 * fixed fields and hands its data to readRdata by type. Any read that fails turns the whole parse
 * into a failure() result, so no records come back from a partly read packet.
 */
#include "discovery/dnsmessage.h"

#include <optional>

namespace {

constexpr int HeaderBytes = 12;
constexpr int MaxPointerJumps = 64;
constexpr quint16 ClassMask = 0x7fff;

class Reader {
public:
    explicit Reader(const QByteArray& packet)
        : m_data(reinterpret_cast<const quint8*>(packet.constData())), m_size(packet.size()) {}

    qsizetype size() const { return m_size; }

    std::optional<quint8> u8(qsizetype at) const {
        // Each read returns nullopt instead of touching bytes outside the packet.
        if (at < 0 || at >= m_size) return std::nullopt;
        return m_data[at];
    }
    std::optional<quint16> u16(qsizetype at) const {
        if (at < 0 || at + 2 > m_size) return std::nullopt;
        // Network byte order: the bytes 0x01 0x02 give 258.
        return static_cast<quint16>((m_data[at] << 8) | m_data[at + 1]);
    }
    std::optional<quint32> u32(qsizetype at) const {
        if (at < 0 || at + 4 > m_size) return std::nullopt;
        return (quint32(m_data[at]) << 24) | (quint32(m_data[at + 1]) << 16) |
               (quint32(m_data[at + 2]) << 8) | quint32(m_data[at + 3]);
    }
    QByteArray bytes(qsizetype at, qsizetype length) const {
        // Precondition: at and length lie inside the packet; callers check this before calling.
        return QByteArray(reinterpret_cast<const char*>(m_data + at), length);
    }

    // Reads a possibly compressed name at `at`. *next is the offset just after
    // the name's bytes at `at` (after the first pointer, if any). Pointers
    // must point backwards, and both jumps and the name length are bounded,
    // so a crafted loop ends in an error instead of spinning.
    bool name(qsizetype at, QString* out, qsizetype* next) const {
        // A name at `at` holding 03 w w w 00 reads as www, with *next set to at + 5.
        QString text;
        int length = 0;
        int jumps = 0;
        qsizetype pos = at;
        qsizetype after = -1;
        for (;;) {
            const auto len = u8(pos);
            if (!len) return false;
            // A zero length ends the name; a root name leaves the text empty.
            if (*len == 0) {
                if (after < 0) after = pos + 1;
                break;
            }
            // The two top bits mark a pointer whose 14-bit offset spans this byte and the next: C0
            // 0C points to offset 12, just past the header.
            if ((*len & 0xc0) == 0xc0) {
                const auto low = u8(pos + 1);
                if (!low) return false;
                const qsizetype target = ((*len & 0x3f) << 8) | *low;
                // Every jump has to move to an earlier offset, and together with the jump limit
                // this rules out loops.
                if (target >= pos || ++jumps > MaxPointerJumps) return false;
                // Only the first pointer fixes *next, since the bytes at the pointer's target
                // belong to other data.
                if (after < 0) after = pos + 2;
                pos = target;
                continue;
            }
            // Length bytes whose top bits are 01 or 10 are other label types, and these are
            // refused.
            if ((*len & 0xc0) != 0) return false;
            if (pos + 1 + *len > m_size) return false;
            length += *len + 1;
            if (length > DnsMessage::MaxNameLength) return false;
            QString label = QString::fromUtf8(bytes(pos + 1, *len));
            // Escaping keeps a dot or backslash inside a label from reading as a separator in the
            // dotted text.
            label.replace(u'\\', QStringLiteral("\\\\")).replace(u'.', QStringLiteral("\\."));
            if (!text.isEmpty()) text += u'.';
            text += label;
            pos += 1 + *len;
        }
        *out = text;
        *next = after;
        return true;
    }

private:
    const quint8* m_data;
    qsizetype m_size;
};

DnsMessage::Parsed failure(const QString& why) {
    DnsMessage::Parsed parsed;
    parsed.error = why;
    return parsed;
}

bool readRdata(const Reader& reader, qsizetype at, qsizetype end, DnsMessage::Record* record) {
    qsizetype next = 0;
    switch (record->type) {
        case DnsMessage::Ptr:
            // next must not pass the record's data end, though pointers inside the name may still
            // reach earlier parts of the packet.
            return reader.name(at, &record->target, &next) && next <= end;
        case DnsMessage::Srv: {
            // SRV data is priority and weight (4 bytes), the port, then the target; 7 bytes covers
            // the fixed 6 plus at least one name byte.
            const auto port = reader.u16(at + 4);
            if (end - at < 7 || !port) return false;
            record->port = *port;
            return reader.name(at + 6, &record->target, &next) && next <= end;
        }
        case DnsMessage::Txt:
            for (qsizetype pos = at; pos < end;) {
                // pos < end, and parse has checked end against the packet size, so this read
                // succeeds. Each string is a length byte followed by that many bytes, and empty
                // strings are dropped.
                const quint8 len = *reader.u8(pos);
                if (pos + 1 + len > end) return false;
                if (len > 0) record->texts.append(QString::fromUtf8(reader.bytes(pos + 1, len)));
                pos += 1 + len;
            }
            return true;
        case DnsMessage::A:
            // An A record holds exactly four bytes, written out as dotted decimal.
            if (end - at != 4) return false;
            record->ipv4 = QStringLiteral("%1.%2.%3.%4")
                               .arg(*reader.u8(at))
                               .arg(*reader.u8(at + 1))
                               .arg(*reader.u8(at + 2))
                               .arg(*reader.u8(at + 3));
            return true;
        default:
            // Other types, such as AAAA, are kept without reading their data.
            return true;
    }
}

}  // namespace

QByteArray DnsMessage::buildQuery(const QString& name, quint16 type, bool unicastResponse,
                                  quint16 id) {
    QByteArray encoded;
    // A trailing or doubled dot gives an empty label, which makes the result empty.
    const QList<QByteArray> labels = name.toUtf8().split('.');
    for (const QByteArray& label : labels) {
        if (label.isEmpty() || label.size() > 63) return QByteArray();
        encoded.append(static_cast<char>(label.size()));
        encoded.append(label);
    }
    encoded.append('\0');
    // The count includes the final zero byte: _http._tcp.local encodes as 1+5+1+4+1+5+1 = 18
    // bytes.
    if (encoded.size() > MaxNameLength) return QByteArray();

    // Class 1 is IN, and the top bit is the QU bit.
    const quint16 questionClass = 1 | (unicastResponse ? 0x8000 : 0);
    QByteArray packet;
    auto put16 = [&packet](quint16 value) {
        packet.append(static_cast<char>(value >> 8));
        packet.append(static_cast<char>(value & 0xff));
    };
    // Header order: id, flags, one question, then zero answer, authority and additional counts.
    put16(id);
    put16(0);  // standard query, no flags
    put16(1);  // one question
    put16(0);
    put16(0);
    put16(0);
    packet.append(encoded);
    put16(type);
    put16(questionClass);
    return packet;
}

DnsMessage::Parsed DnsMessage::parse(const QByteArray& packet) {
    if (packet.size() > MaxPacketBytes) return failure(QStringLiteral("packet too large"));
    const Reader reader(packet);
    if (reader.size() < HeaderBytes) return failure(QStringLiteral("packet shorter than a header"));

    Parsed parsed;
    // These header reads cannot fail, because the size has already been checked against the 12
    // header bytes.
    parsed.id = *reader.u16(0);
    parsed.isResponse = (*reader.u16(2) & 0x8000) != 0;
    const int questions = *reader.u16(4);
    // Up to 3 * 65535 records could be declared, so the sum is capped at MaxRecords before any of
    // them is read.
    const int records = *reader.u16(6) + *reader.u16(8) + *reader.u16(10);
    if (records > MaxRecords) return failure(QStringLiteral("too many records"));

    qsizetype pos = HeaderBytes;
    for (int i = 0; i < questions; ++i) {
        QString ignored;
        // Each question is a name followed by type and class, 4 bytes that are skipped.
        if (!reader.name(pos, &ignored, &pos) || pos + 4 > reader.size())
            return failure(QStringLiteral("question %1 is cut off or malformed").arg(i));
        pos += 4;
    }

    for (int i = 0; i < records; ++i) {
        Record record;
        if (!reader.name(pos, &record.name, &pos))
            return failure(QStringLiteral("name of record %1 is malformed").arg(i));
        const auto type = reader.u16(pos);
        const auto recordClass = reader.u16(pos + 2);
        const auto ttl = reader.u32(pos + 4);
        const auto rdLength = reader.u16(pos + 8);
        // After the name comes a fixed part of type, class, TTL and data length, 10 bytes in all.
        if (!type || !recordClass || !ttl || !rdLength)
            return failure(QStringLiteral("record %1 is cut off").arg(i));
        record.type = *type;
        // Drops the top bit, which mDNS uses as the cache-flush flag.
        record.recordClass = *recordClass & ClassMask;
        record.ttl = *ttl;
        const qsizetype dataStart = pos + 10;
        const qsizetype dataEnd = dataStart + *rdLength;
        if (dataEnd > reader.size())
            return failure(QStringLiteral("data of record %1 runs past the end").arg(i));
        if (!readRdata(reader, dataStart, dataEnd, &record))
            return failure(QStringLiteral("data of record %1 is malformed").arg(i));
        parsed.records.append(std::move(record));
        // Moving to dataEnd, not to wherever readRdata stopped, keeps the walk aligned to the
        // declared lengths.
        pos = dataEnd;
    }
    parsed.ok = true;
    return parsed;
}
