#include "discovery/ssdpsearch.h"

#include "loopbackresponder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

QByteArray bridgeReply(const QByteArray& location) {
    return "HTTP/1.1 200 OK\r\nHOST: 239.255.255.250:1900\r\nEXT:\r\nCACHE-CONTROL: max-age=100\r\n"
           "LOCATION: " +
           location +
           "\r\nSERVER: Linux/3.14.0 UPnP/1.0 IpBridge/1.17.0\r\nhue-bridgeid: 001788FFFEA1B2C3\r\n"
           "ST: upnp:rootdevice\r\nUSN: "
           "uuid:2f402f80-da50-11e1-9b23-001788a1b2c3::upnp:rootdevice\r\n\r\n";
}

const QByteArray MediaServerReply =
    "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:9000/dms.xml\r\n"
    "SERVER: Linux UPnP/1.0 MiniDLNA/1.3\r\nST: upnp:rootdevice\r\n\r\n";

UdpTarget loopback(quint16 port) {
    return UdpTarget(QStringLiteral("127.0.0.1"), port);
}

qint64 msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(SsdpSearch, searchMessageIsTheExact95Bytes) {
    const QByteArray message = SsdpSearch::searchMessage();
    EXPECT_EQ(message.size(), 95);
    EXPECT_EQ(
        message,
        QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                   "MX: 10\r\nST: ssdp:all\r\n\r\n"));
    EXPECT_EQ(SsdpSearch::TotalCapMs, 12000);
}

TEST(SsdpSearch, bridgeAddressComesFromSenderAndLocationPort) {
    struct Case {
        const char* name;
        QByteArray data;
        const char* sender;
        const char* address;
    };
    const Case cases[] = {
        {"real bridge, port 80", bridgeReply("http://192.168.1.2:80/description.xml"),
         "192.168.1.2", "192.168.1.2"},
        {"simulated bridge", bridgeReply("http://127.0.0.1:8081/description.xml"), "127.0.0.1",
         "127.0.0.1:8081"},
        {"no path", bridgeReply("http://127.0.0.1:8082"), "127.0.0.1", "127.0.0.1:8082"},
        {"no port", bridgeReply("http://127.0.0.1/description.xml"), "127.0.0.1", "127.0.0.1"},
        {"location names another host", bridgeReply("http://10.9.9.9:8081/description.xml"),
         "127.0.0.1", "127.0.0.1"},
        {"bad port", bridgeReply("http://127.0.0.1:99999/description.xml"), "127.0.0.1",
         "127.0.0.1"},
        {"injected path", bridgeReply("http://127.0.0.1:80@evil/x"), "127.0.0.1", "127.0.0.1"},
        {"https", bridgeReply("https://127.0.0.1:8443/description.xml"), "127.0.0.1", "127.0.0.1"},
        {"lower-case header",
         "HTTP/1.1 200 OK\r\nlocation: http://127.0.0.1:8083/description.xml\r\nSERVER: "
         "IpBridge/1.0\r\n\r\n",
         "127.0.0.1", "127.0.0.1:8083"},
        {"no location", "HTTP/1.1 200 OK\r\nSERVER: IpBridge/1.0\r\n\r\n", "127.0.0.1",
         "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UdpExchange::Datagram datagram{c.data, QString::fromLatin1(c.sender), 1900, false};
        EXPECT_EQ(SsdpSearch::bridgeAddressFor(datagram), QString::fromLatin1(c.address));
    }
}

TEST(SsdpSearch, onlyIpBridgeRepliesCountEachAddressOnce) {
    const QList<UdpExchange::Datagram> datagrams{
        {MediaServerReply, "127.0.0.1", 1900, false},
        {bridgeReply("http://127.0.0.1:8081/description.xml"), "127.0.0.1", 1900, false},
        {"SERVER: ipbridge/1.0\r\n", "10.0.0.5", 1900, false},
        {bridgeReply("http://127.0.0.1:8081/description.xml"), "127.0.0.1", 1901, false},
        {bridgeReply("http://192.168.1.2:80/description.xml"), "192.168.1.2", 1900, false},
        {bridgeReply("http://127.0.0.1:8080/description.xml"), "127.0.0.1", 1900, false},
    };
    EXPECT_EQ(SsdpSearch::bridgeAddresses(datagrams),
              (QStringList{"127.0.0.1:8081", "192.168.1.2", "127.0.0.1:8080"}));
}

TEST(SsdpSearch, findsBridgeAmongOtherRepliesOverLoopback) {
    LoopbackResponder responder({
        {0, MediaServerReply},
        {50, bridgeReply("http://127.0.0.1:8081/description.xml")},
        {100, bridgeReply("http://127.0.0.1:8082/description.xml"), 1},
    });
    const auto result = SsdpSearch::run(loopback(responder.port()), 300, 5000);
    EXPECT_EQ(responder.received(), SsdpSearch::searchMessage());
    ASSERT_TRUE(result.clientCreated);
    EXPECT_TRUE(result.logLines.isEmpty());
    ASSERT_EQ(result.datagrams.size(), 3);
    EXPECT_EQ(result.datagrams[0].data, MediaServerReply);
    EXPECT_EQ(result.datagrams[0].senderIp, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(result.datagrams[0].senderPort, responder.port());
    EXPECT_NE(result.datagrams[2].senderPort, responder.port());
    EXPECT_EQ(SsdpSearch::bridgeAddresses(result.datagrams),
              (QStringList{"127.0.0.1:8081", "127.0.0.1:8082"}));
    EXPECT_FALSE(result.reachedCap);
}

TEST(SsdpSearch, endsOneSecondAfterTheLastDatagram) {
    LoopbackResponder responder({{0, bridgeReply("http://127.0.0.1:8081/description.xml")}});
    const auto start = Clock::now();
    const auto result = SsdpSearch::run(loopback(responder.port()));
    const qint64 elapsed = msSince(start);
    EXPECT_EQ(result.datagrams.size(), 1);
    EXPECT_GE(elapsed, 1000);
    EXPECT_LT(elapsed, 1600);
    EXPECT_FALSE(result.reachedCap);
}

TEST(SsdpSearch, nonBridgeRepliesKeepListeningAndLateRepliesAreMissed) {
    // Gaps of 300 ms stay within a 400 ms quiet time; the last gap does not.
    LoopbackResponder responder({
        {0, MediaServerReply},
        {300, MediaServerReply},
        {600, bridgeReply("http://127.0.0.1:8081/description.xml")},
        {1300, bridgeReply("http://127.0.0.1:8082/description.xml")},
    });
    const auto result = SsdpSearch::run(loopback(responder.port()), 400, 5000);
    EXPECT_EQ(result.datagrams.size(), 3);
    EXPECT_EQ(SsdpSearch::bridgeAddresses(result.datagrams), QStringList{"127.0.0.1:8081"});
}

TEST(SsdpSearch, aDeviceThatNeverStopsCannotHoldTheSearchPastTheCap) {
    LoopbackResponder responder({{0, MediaServerReply}}, 500);
    const auto start = Clock::now();
    const auto result = SsdpSearch::run(loopback(responder.port()), 1000, 1800);
    const qint64 elapsed = msSince(start);
    EXPECT_TRUE(result.reachedCap);
    EXPECT_GE(elapsed, 1800);
    EXPECT_LT(elapsed, 2300);
    EXPECT_GE(result.datagrams.size(), 3);
    EXPECT_LE(result.datagrams.size(), 5);
}

TEST(SsdpSearch, oversizedDatagramIsIgnored) {
    QByteArray huge = bridgeReply("http://127.0.0.1:8081/description.xml");
    huge += QByteArray(SsdpSearch::BufferSize, 'x');
    LoopbackResponder responder({{0, huge}, {50, MediaServerReply}});
    const auto result = SsdpSearch::run(loopback(responder.port()), 300, 5000);
    EXPECT_EQ(result.oversized, 1);
    ASSERT_EQ(result.datagrams.size(), 1);
    EXPECT_EQ(result.datagrams[0].data, MediaServerReply);
    EXPECT_TRUE(SsdpSearch::bridgeAddresses(result.datagrams).isEmpty());
}

TEST(SsdpSearch, silenceEndsTheSearchAfterTheReceiveTimeout) {
    LoopbackSocket silent;
    const auto start = Clock::now();
    const auto result = SsdpSearch::run(loopback(silent.port()), 300, 5000);
    EXPECT_TRUE(result.clientCreated);
    EXPECT_TRUE(result.datagrams.isEmpty());
    EXPECT_GE(msSince(start), 300);
    EXPECT_LT(msSince(start), 800);
}

TEST(SsdpSearch, reportsWhenNoSocketCanBeMade) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const auto result = SsdpSearch::run(loopback(9), 100, 100);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_FALSE(result.clientCreated);
    EXPECT_EQ(result.logLines, QStringList{"Could not create UDP client."});
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(SsdpSearch::receiveFailedText(), QStringLiteral("exception in repeat proc."));
}

}  // namespace
