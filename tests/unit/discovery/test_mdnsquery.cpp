/*
 * Tests mDNS discovery of bridges. DnsMessage builds the single query and parses replies,
 * MdnsQuery::bridgesFrom turns received datagrams into bridge entries, and MdnsQuery::run sends
 * the query and gathers replies over UDP. PacketBuilder writes DNS replies byte by byte, including
 * compression pointers and hand-set record counts, so tests can produce both valid and
 * deliberately broken packets. Valid replies must yield PTR, SRV, TXT and A data merged into
 * bridge entries, with a repeated reply adding no new entry. Every malformed or cut packet must
 * fail to parse and be counted as rejected instead of yielding a bridge.
 */
#include "discovery/dnsmessage.h"
#include "discovery/mdnsquery.h"

#include "loopbackresponder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

// Builds DNS replies byte by byte, the way a responder lays them out.
class PacketBuilder {
public:
    // The 12-byte header starts zeroed, and the default flags mark the message as a response;
    // clearing byte 2 later turns such a reply into a query.
    explicit PacketBuilder(quint16 flags = 0x8400) : m_data(12, '\0') { put16At(2, flags); }

    // A name as labels; returns its offset for later pointers.
    int name(const QString& dotted, int pointerTo = -1) {
        // The returned offset lets later names point back here.
        const int at = m_data.size();
        // Skipping an empty name matters because splitting an empty string still yields one empty
        // label; with a pointer, an empty name becomes a bare pointer.
        if (!dotted.isEmpty()) {
            for (const QByteArray& label : dotted.toUtf8().split('.')) {
                m_data.append(static_cast<char>(label.size()));
                m_data.append(label);
            }
        }
        // A pointer has its top two bits set (0xc000), and its low 14 bits hold the offset it
        // points to.
        if (pointerTo >= 0)
            put16(static_cast<quint16>(0xc000 | pointerTo));
        else
            m_data.append('\0');
        return at;
    }
    // Starts a record whose owner name is already written; returns the offset
    // of its data.
    int recordHead(quint16 type, quint16 rdLength) {
        put16(type);
        put16(0x8001);  // IN, cache-flush
        // The TTL is written as two 16-bit halves, 0 and 120, making 120 seconds.
        put16(0);
        put16(120);
        put16(rdLength);
        // Returns where the data starts, so rdLength sits two bytes before it and can be patched
        // once the real data length is known.
        return m_data.size();
    }
    int ptr(const QString& owner, const QString& target) {
        name(owner);
        // The target is encoded without compression into a separate buffer, so its length is known
        // before rdLength is written.
        QByteArray rdata;
        for (const QByteArray& label : target.toUtf8().split('.'))
            rdata.append(static_cast<char>(label.size())).append(label);
        rdata.append('\0');
        recordHead(DnsMessage::Ptr, static_cast<quint16>(rdata.size()));
        const int at = m_data.size();
        m_data.append(rdata);
        return at;
    }
    void srv(const QString& owner, quint16 port, const QString& target) {
        name(owner);
        // Four zero bytes fill priority and weight, then the port follows big-endian, so 8081
        // becomes 0x1f 0x91.
        QByteArray rdata(4, '\0');
        rdata.append(static_cast<char>(port >> 8)).append(static_cast<char>(port & 0xff));
        for (const QByteArray& label : target.toUtf8().split('.'))
            rdata.append(static_cast<char>(label.size())).append(label);
        rdata.append('\0');
        recordHead(DnsMessage::Srv, static_cast<quint16>(rdata.size()));
        m_data.append(rdata);
    }
    void txt(const QString& owner, const QList<QByteArray>& texts) {
        name(owner);
        QByteArray rdata;
        // Each TXT string is prefixed by its own length byte, with no terminator.
        for (const QByteArray& text : texts)
            rdata.append(static_cast<char>(text.size())).append(text);
        recordHead(DnsMessage::Txt, static_cast<quint16>(rdata.size()));
        m_data.append(rdata);
    }
    void a(const QString& owner, quint8 a0, quint8 a1, quint8 a2, quint8 a3) {
        name(owner);
        recordHead(DnsMessage::A, 4);
        m_data.append(static_cast<char>(a0)).append(static_cast<char>(a1));
        m_data.append(static_cast<char>(a2)).append(static_cast<char>(a3));
    }
    void put16(quint16 value) {
        m_data.append(static_cast<char>(value >> 8));
        m_data.append(static_cast<char>(value & 0xff));
    }
    void put16At(int at, quint16 value) {
        m_data[at] = static_cast<char>(value >> 8);
        m_data[at + 1] = static_cast<char>(value & 0xff);
    }
    // Record counts are set by hand: questions at 4, answers at 6, ...
    void setCounts(quint16 qd, quint16 an, quint16 ns, quint16 ar) {
        put16At(4, qd);
        put16At(6, an);
        put16At(8, ns);
        put16At(10, ar);
    }
    QByteArray& data() { return m_data; }

private:
    QByteArray m_data;
};

// What the bridge simulator sends: PTR in the answers, SRV, TXT and A in the
// additional section.
QByteArray bridgeReply(const QString& id, const QString& serial, quint16 port) {
    PacketBuilder b;
    // The instance name ends in the service name, and the host is the serial under .local, for
    // example 001788a1b2c3.local.
    const QString instance = QStringLiteral("Hue Bridge - %1._hue._tcp.local").arg(id);
    const QString host = serial + QStringLiteral(".local");
    b.ptr(QStringLiteral("_hue._tcp.local"), instance);
    b.srv(instance, port, host);
    // bridgeid is "001788fffe" followed by the lowercased id, so A1B2C3 gives 001788fffea1b2c3.
    b.txt(instance, {"bridgeid=001788fffe" + id.toLatin1().toLower(), "modelid=BSB002"});
    b.a(host, 127, 0, 0, 1);
    // One answer (the PTR) and three additional records, with no question.
    b.setCounts(0, 1, 0, 3);
    return b.data();
}

TEST(MdnsQuery, queryIsOnePtrQuestionWithTheQuBit) {
    // The expected query has a zero ID and flags and one question, then a 17-byte name (three
    // length-prefixed labels plus the root byte), type PTR 0x000c, and class IN with its top bit
    // set.
    const QByteArray expected(
        "\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00"
        "\x04_hue\x04_tcp\x05local\x00"
        "\x00\x0c\x80\x01",
        12 + 17 + 4);
    EXPECT_EQ(MdnsQuery::queryMessage(), expected);
    // A 64-byte label exceeds the 63-byte label limit, and "a..local" holds an empty label;
    // buildQuery returns empty bytes for both instead of a query.
    EXPECT_TRUE(
        DnsMessage::buildQuery(QString(64, u'a') + QStringLiteral(".local"), DnsMessage::Ptr, true)
            .isEmpty());
    EXPECT_TRUE(
        DnsMessage::buildQuery(QStringLiteral("a..local"), DnsMessage::Ptr, true).isEmpty());
}

TEST(MdnsQuery, readsBridgeFromSimulatorStyleReply) {
    const auto parsed = DnsMessage::parse(
        bridgeReply(QStringLiteral("A1B2C3"), QStringLiteral("001788a1b2c3"), 8081));
    ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
    EXPECT_TRUE(parsed.isResponse);
    // Records come back in packet order: PTR, SRV, TXT, A.
    ASSERT_EQ(parsed.records.size(), 4);
    EXPECT_EQ(parsed.records[0].target, QStringLiteral("Hue Bridge - A1B2C3._hue._tcp.local"));
    EXPECT_EQ(parsed.records[1].port, 8081);
    // The class reads as 1 although 0x8001 was written, because the parser drops the cache-flush
    // bit.
    EXPECT_EQ(parsed.records[1].recordClass, 1);

    const QList<UdpExchange::Datagram> datagrams{
        {bridgeReply(QStringLiteral("A1B2C3"), QStringLiteral("001788a1b2c3"), 8081), "10.1.1.1",
         5353, false}};
    // Each datagram carries its sender's address and port, and the sender's address is only a
    // fallback.
    const auto bridges = MdnsQuery::bridgesFrom(datagrams);
    ASSERT_EQ(bridges.size(), 1);
    const MdnsBridge& bridge = bridges[0];
    EXPECT_EQ(bridge.instance, QStringLiteral("Hue Bridge - A1B2C3._hue._tcp.local"));
    EXPECT_EQ(bridge.host, QStringLiteral("001788a1b2c3.local"));
    EXPECT_EQ(bridge.ipv4, QStringLiteral("127.0.0.1")) << "the A record wins over the sender";
    EXPECT_EQ(bridge.port, 8081);
    EXPECT_EQ(bridge.txt.value(QStringLiteral("bridgeid")), QStringLiteral("001788fffea1b2c3"));
    EXPECT_EQ(bridge.txt.value(QStringLiteral("modelid")), QStringLiteral("BSB002"));
    EXPECT_EQ(bridge.address(), QStringLiteral("127.0.0.1:8081"));
}

TEST(MdnsQuery, realBridgePortsListPlainAddresses) {
    MdnsBridge bridge;
    bridge.ipv4 = QStringLiteral("192.168.1.2");
    // Ports 443, 80 and 0 are left out of address(); any other port, such as 8443, is appended
    // after a colon.
    for (quint16 port : {quint16(443), quint16(80), quint16(0)}) {
        bridge.port = port;
        EXPECT_EQ(bridge.address(), QStringLiteral("192.168.1.2")) << port;
    }
    bridge.port = 8443;
    EXPECT_EQ(bridge.address(), QStringLiteral("192.168.1.2:8443"));
}

TEST(MdnsQuery, followsCompressionAndFallsBackToSender) {
    // Compressed like real responders: the instance points at the question's
    // service name; no A record, so the sender's address is used.
    PacketBuilder b;
    // The question's name is written first, at offset 12, so the records can point at it.
    const int service = b.name(QStringLiteral("_hue._tcp.local"));
    b.put16(DnsMessage::Ptr);
    b.put16(1);
    // The answer's owner is a bare pointer to the question name; its rdLength starts as 0 and is
    // patched once the instance name is in place.
    b.name(QString(), service);
    const int rdataAt = b.recordHead(DnsMessage::Ptr, 0);
    const int instance = b.name(QStringLiteral("Hue Bridge - 0A0B0C"), service);
    // rdLength, two bytes before the data, now gets the real length of the compressed instance
    // name.
    b.put16At(rdataAt - 2, static_cast<quint16>(b.data().size() - rdataAt));
    b.name(QString(), instance);
    const int srvAt = b.recordHead(DnsMessage::Srv, 0);
    // Priority and weight are 0, then the port is 443.
    b.put16(0);
    b.put16(0);
    b.put16(443);
    const int localLabel = service + 5 + 5;  // after "\4_hue\4_tcp"
    // The target points into the middle of the question name, at its last label, which gives
    // 0a0b0c.local.
    b.name(QStringLiteral("0a0b0c"), localLabel);
    b.put16At(srvAt - 2, static_cast<quint16>(b.data().size() - srvAt));
    // One question, one answer and one additional record; the question is not returned as a
    // record, hence two records.
    b.setCounts(1, 1, 0, 1);

    const auto parsed = DnsMessage::parse(b.data());
    ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
    ASSERT_EQ(parsed.records.size(), 2);
    EXPECT_EQ(parsed.records[0].name, QStringLiteral("_hue._tcp.local"));
    EXPECT_EQ(parsed.records[1].name, QStringLiteral("Hue Bridge - 0A0B0C._hue._tcp.local"));
    EXPECT_EQ(parsed.records[1].target, QStringLiteral("0a0b0c.local"));

    const auto bridges = MdnsQuery::bridgesFrom({{b.data(), "192.168.7.7", 5353, false}});
    ASSERT_EQ(bridges.size(), 1);
    // With no A record the sender's address is used, and port 443 is left out of the address.
    EXPECT_EQ(bridges[0].address(), QStringLiteral("192.168.7.7"));
}

TEST(MdnsQuery, rejectsMaliciousPackets) {
    struct Case {
        const char* name;
        std::function<void(PacketBuilder&)> build;
    };
    const Case cases[] = {
        {"pointer to itself",
         [](PacketBuilder& b) {
             // The name at offset 12 is a pointer to offset 12, that is, to itself.
             b.name(QString(), 12);
             b.recordHead(DnsMessage::A, 4);
             b.data().append(4, '\1');
             b.setCounts(0, 1, 0, 0);
         }},
        {"pointer forward",
         [](PacketBuilder& b) {
             // The question name at 12 points to 14, past its own start, where "x" is written
             // next.
             b.name(QString(), 14);
             b.name(QStringLiteral("x"));
             b.setCounts(1, 0, 0, 0);
             b.put16(1);
             b.put16(1);
         }},
        {"label and pointer back to it (loop through labels)",
         [](PacketBuilder& b) {
             // "abc" at 12 ends in a pointer back to 12, so following it would loop through the
             // label without end.
             b.name(QStringLiteral("abc"), 12);
             b.recordHead(DnsMessage::A, 4);
             b.data().append(4, '\1');
             b.setCounts(0, 1, 0, 0);
         }},
        {"label length past the end",
         [](PacketBuilder& b) {
             // The label claims 63 bytes, but only five follow.
             b.data().append('\x3f');
             b.data().append("short");
             b.setCounts(0, 1, 0, 0);
         }},
        {"reserved label bits",
         [](PacketBuilder& b) {
             // 0x41 has top bits 01, which is neither a label length (00) nor a pointer (11).
             b.data().append('\x41');
             b.data().append(QByteArray(70, 'a'));
             b.setCounts(1, 0, 0, 0);
         }},
        {"pointer cut in half",
         [](PacketBuilder& b) {
             // Only the first byte of a two-byte pointer is present.
             b.data().append('\xc0');
             b.setCounts(0, 1, 0, 0);
         }},
        {"record data past the end",
         [](PacketBuilder& b) {
             b.name(QStringLiteral("x.local"));
             // rdLength claims 400 bytes, but only 4 follow.
             b.recordHead(DnsMessage::A, 400);
             b.data().append(4, '\1');
             b.setCounts(0, 1, 0, 0);
         }},
        {"more answers than present",
         [](PacketBuilder& b) {
             b.a(QStringLiteral("x.local"), 1, 2, 3, 4);
             // 200 answers are claimed, but only one is present.
             b.setCounts(0, 200, 0, 0);
         }},
        {"huge counts",
         [](PacketBuilder& b) {
             b.a(QStringLiteral("x.local"), 1, 2, 3, 4);
             b.setCounts(0xffff, 0xffff, 0xffff, 0xffff);
         }},
        {"A record of 3 bytes",
         [](PacketBuilder& b) {
             b.name(QStringLiteral("x.local"));
             // An A record with 3 data bytes instead of 4.
             b.recordHead(DnsMessage::A, 3);
             b.data().append(3, '\1');
             b.setCounts(0, 1, 0, 0);
         }},
        {"SRV shorter than its fixed part",
         [](PacketBuilder& b) {
             b.name(QStringLiteral("x.local"));
             // 5 bytes is shorter than the 6 bytes of priority, weight and port.
             b.recordHead(DnsMessage::Srv, 5);
             b.data().append(5, '\0');
             b.setCounts(0, 1, 0, 0);
         }},
        {"PTR name running past its record data",
         [](PacketBuilder& b) {
             b.name(QStringLiteral("_hue._tcp.local"));
             // rdLength is 2, but the PTR target written after it is longer, so the name runs past
             // its record.
             b.recordHead(DnsMessage::Ptr, 2);
             b.name(QStringLiteral("abcdef.local"));
             b.setCounts(0, 1, 0, 0);
         }},
        {"TXT string past its record data",
         [](PacketBuilder& b) {
             b.name(QStringLiteral("x.local"));
             b.recordHead(DnsMessage::Txt, 3);
             // The string's length byte says 9, but the record holds only 3 bytes; the 20 bytes
             // after it keep the packet long enough that only the record's bound can catch this.
             b.data().append(
                 "\x09"
                 "ab");
             b.data().append(QByteArray(20, 'z'));
             b.setCounts(0, 1, 0, 0);
         }},
        {"name longer than 255",
         [](PacketBuilder& b) {
             // Five 63-byte labels make a 321-byte name, past the 255-byte limit.
             for (int i = 0; i < 5; ++i) b.data().append('\x3f').append(QByteArray(63, 'n'));
             b.data().append('\0');
             b.recordHead(DnsMessage::A, 4);
             b.data().append(4, '\1');
             b.setCounts(0, 1, 0, 0);
         }},
        {"header only, cut", [](PacketBuilder& b) { b.data().truncate(11); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketBuilder b;
        c.build(b);
        const auto parsed = DnsMessage::parse(b.data());
        EXPECT_FALSE(parsed.ok);
        EXPECT_FALSE(parsed.error.isEmpty());
        // rejected counts datagrams that failed to parse, and each case sends exactly one.
        int rejected = 0;
        EXPECT_TRUE(
            MdnsQuery::bridgesFrom({{b.data(), "127.0.0.1", 5353, false}}, &rejected).isEmpty());
        EXPECT_EQ(rejected, 1);
    }
}

TEST(MdnsQuery, everyCutOffReplyIsRejected) {
    const QByteArray whole =
        bridgeReply(QStringLiteral("A1B2C3"), QStringLiteral("001788a1b2c3"), 8081);
    ASSERT_TRUE(DnsMessage::parse(whole).ok);
    // Every prefix of a valid reply, from empty up to one byte short, must fail to parse.
    for (qsizetype length = 0; length < whole.size(); ++length)
        EXPECT_FALSE(DnsMessage::parse(whole.left(length)).ok) << length;
}

TEST(MdnsQuery, ignoresQueriesAndUnrelatedServices) {
    PacketBuilder other;
    other.ptr(QStringLiteral("_airplay._tcp.local"), QStringLiteral("TV._airplay._tcp.local"));
    other.setCounts(0, 1, 0, 0);
    QByteArray query = bridgeReply(QStringLiteral("A1B2C3"), QStringLiteral("001788a1b2c3"), 8081);
    query[2] = 0;  // QR bit clear: a question from someone else, not an answer
    int rejected = 0;
    EXPECT_TRUE(MdnsQuery::bridgesFrom(
                    {{other.data(), "127.0.0.1", 5353, false}, {query, "127.0.0.1", 5353, false}},
                    &rejected)
                    .isEmpty());
    // Only one of the two datagrams counts as rejected, and neither yields a bridge.
    EXPECT_EQ(rejected, 1);
}

TEST(MdnsQuery, exchangeOverLoopbackCollectsEveryResponderForTheWholeWindow) {
    // The replies include a repeat of the first bridge and one datagram that is not DNS at all.
    LoopbackResponder responder({
        {0, bridgeReply(QStringLiteral("A1B2C3"), QStringLiteral("001788a1b2c3"), 8081)},
        {50, "not dns"},
        {100, bridgeReply(QStringLiteral("D4E5F6"), QStringLiteral("001788d4e5f6"), 443), 1},
        {150, bridgeReply(QStringLiteral("A1B2C3"), QStringLiteral("001788a1b2c3"), 8081)},
    });
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto result =
        MdnsQuery::run(UdpTarget(QStringLiteral("127.0.0.1"), responder.port()), 400);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();

    // The responder received exactly the query bytes.
    EXPECT_EQ(responder.received(), MdnsQuery::queryMessage());
    EXPECT_TRUE(result.clientCreated);
    EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(result.rejected, 1);
    // Two bridges, because the repeated A1B2C3 reply adds none.
    ASSERT_EQ(result.bridges.size(), 2);
    EXPECT_EQ(result.bridges[1].txt.value(QStringLiteral("bridgeid")),
              QStringLiteral("001788fffed4e5f6"));
    // The first bridge keeps port 8081, and the second's port 443 is left out.
    EXPECT_EQ(result.addresses(), (QStringList{"127.0.0.1:8081", "127.0.0.1"}));
    // At least 400 ms shows that run listens for the whole window even after replies arrive; the
    // 900 ms bound leaves slack for a slow machine.
    EXPECT_GE(elapsed, 400);
    EXPECT_LT(elapsed, 900);
}

}  // namespace
