/*
 * Tests SSDP discovery: the fixed search message, how a bridge address is derived from one reply,
 * and how a list of replies is reduced to unique bridge addresses. The timing tests drive
 * SsdpSearch::run against loopback sockets that answer on a schedule. The second argument to run
 * is the quiet time that ends the search after the last datagram, and the third is a hard cap on
 * total length. The result reports kept datagrams, dropped repeats, oversized datagrams, whether
 * the cap ended the search, and whether a socket could be made. Floods check that kept datagrams
 * and resident memory stay bounded.
 */
#include "discovery/ssdpsearch.h"

#include "loopbackresponder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

// AddressSanitizer, as GCC (__SANITIZE_ADDRESS__) and clang (__has_feature) each say it.
#if defined(__SANITIZE_ADDRESS__)
#define LUMORA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMORA_TEST_ASAN 1
#endif
#endif
#ifndef LUMORA_TEST_ASAN
// Defaults to 0 so the flood test's #if always sees a defined value when neither compiler reports
// AddressSanitizer.
#define LUMORA_TEST_ASAN 0
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Builds a complete bridge-style reply with fixed headers and a bridge marker in SERVER, so each
// case differs only in its LOCATION text.
QByteArray bridgeReply(const QByteArray& location) {
    return "HTTP/1.1 200 OK\r\nHOST: 239.255.255.250:1900\r\nEXT:\r\nCACHE-CONTROL: max-age=100\r\n"
           "LOCATION: " +
           location +
           "\r\nSERVER: Linux/3.14.0 UPnP/1.0 IpBridge/1.17.0\r\nhue-bridgeid: 001788FFFEA1B2C3\r\n"
           "ST: upnp:rootdevice\r\nUSN: "
           "uuid:2f402f80-da50-11e1-9b23-001788a1b2c3::upnp:rootdevice\r\n\r\n";
}

// A well-formed reply whose SERVER has no bridge marker: run keeps it as a datagram, but
// bridgeAddresses never turns it into an address.
const QByteArray MediaServerReply =
    "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:9000/dms.xml\r\n"
    "SERVER: Linux UPnP/1.0 MiniDLNA/1.3\r\nST: upnp:rootdevice\r\n\r\n";

UdpTarget loopback(quint16 port) {
    return UdpTarget(QStringLiteral("127.0.0.1"), port);
}

// Truncates to whole milliseconds on the monotonic clock, so the elapsed-time bounds are not
// affected by wall-clock changes.
qint64 msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Pins the exact bytes and length of the search, and the TotalCapMs constant, so any change to
// either fails here first.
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
        // Fields are data, sender IP and sender port; the last field is false in every datagram in
        // this file.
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
    // Each entry is a delay in milliseconds and a reply. The third entry carries an extra value,
    // and the test expects that reply's sender port to differ from the responder's own port.
    LoopbackResponder responder({
        {0, MediaServerReply},
        {50, bridgeReply("http://127.0.0.1:8081/description.xml")},
        {100, bridgeReply("http://127.0.0.1:8082/description.xml"), 1},
    });
    // Replies arrive at 0, 50 and 100 ms, all within the 300 ms quiet time, so all three are kept
    // and the 5000 ms cap is never reached.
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

// Uses run's default arguments: one reply at 0 ms, then the search ends after about one second of
// silence, with 600 ms allowed for scheduling.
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

// The timeline is 0, 300 and 600 ms, then the search ends near 1000 ms, before the 1300 ms reply
// arrives. The second media-server reply matches the first byte for byte, so it counts in dropped
// rather than datagrams.
TEST(SsdpSearch, nonBridgeRepliesKeepListeningAndLateRepliesAreMissed) {
    // Gaps of 300 ms stay within a 400 ms quiet time; the last gap does not.
    LoopbackResponder responder({
        {0, MediaServerReply},
        {300, MediaServerReply},
        {600, bridgeReply("http://127.0.0.1:8081/description.xml")},
        {1300, bridgeReply("http://127.0.0.1:8082/description.xml")},
    });
    const auto result = SsdpSearch::run(loopback(responder.port()), 400, 5000);
    // The repeated media-server reply keeps the search listening but is kept once.
    EXPECT_EQ(result.datagrams.size(), 2);
    EXPECT_EQ(result.dropped, 1);
    EXPECT_EQ(SsdpSearch::bridgeAddresses(result.datagrams), QStringList{"127.0.0.1:8081"});
}

// Here every repeat arrives within the 1000 ms quiet time, so only the 1800 ms cap can end the
// search. The elapsed time must land between 1800 and 2300 ms.
TEST(SsdpSearch, aDeviceThatNeverStopsCannotHoldTheSearchPastTheCap) {
    LoopbackResponder responder({{0, MediaServerReply}}, 500);
    const auto start = Clock::now();
    const auto result = SsdpSearch::run(loopback(responder.port()), 1000, 1800);
    const qint64 elapsed = msSince(start);
    EXPECT_TRUE(result.reachedCap);
    EXPECT_GE(elapsed, 1800);
    EXPECT_LT(elapsed, 2300);
    // The same datagram over and over is kept once.
    EXPECT_EQ(result.datagrams.size(), 1);
    EXPECT_GE(result.dropped, 2);
    EXPECT_LE(result.dropped, 4);
}

TEST(SsdpSearch, oversizedDatagramIsIgnored) {
    // Appending BufferSize bytes makes the datagram longer than the buffer. It is counted in
    // oversized and discarded whole, so its bridge LOCATION is never read.
    QByteArray huge = bridgeReply("http://127.0.0.1:8081/description.xml");
    huge += QByteArray(SsdpSearch::BufferSize, 'x');
    // The media reply sent 50 ms later shows the search keeps listening after an oversized
    // datagram.
    LoopbackResponder responder({{0, huge}, {50, MediaServerReply}});
    const auto result = SsdpSearch::run(loopback(responder.port()), 300, 5000);
    EXPECT_EQ(result.oversized, 1);
    ASSERT_EQ(result.datagrams.size(), 1);
    EXPECT_EQ(result.datagrams[0].data, MediaServerReply);
    EXPECT_TRUE(SsdpSearch::bridgeAddresses(result.datagrams).isEmpty());
}

TEST(SsdpSearch, silenceEndsTheSearchAfterTheReceiveTimeout) {
    // A socket that never answers, so only the 300 ms quiet time can end the search; 800 ms allows
    // for scheduling delay.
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
    // A soft limit of zero open files makes any new descriptor fail, so run cannot create its UDP
    // client.
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    // The limits are restored right after run and before any expectation, so later tests can open
    // files again even if a check fails.
    const auto result = SsdpSearch::run(loopback(9), 100, 100);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_FALSE(result.clientCreated);
    EXPECT_EQ(result.logLines, QStringList{"Could not create UDP client."});
    EXPECT_FALSE(result.error.isEmpty());
    // Pins the fixed receive-failure text alongside the socket-failure log line.
    EXPECT_EQ(SsdpSearch::receiveFailedText(), QStringLiteral("exception in repeat proc."));
}

namespace {
// Resident memory of this process in KiB.
long residentKiB() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        // If statm cannot be read or parsed, resident stays 0, so the reading is 0 KiB.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    // Field two of statm counts resident pages. With 4096-byte pages the factor is 4, so 1000
    // pages gives 4000 KiB.
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Answers the search with 4 KB datagrams as fast as it can, from one or two
// sockets, each datagram different (varied) or all the same.
class Flooder {
public:
    Flooder(bool varied, int forMs) {
        // The thread polls in 50 ms steps until the search arrives, which gives it the search's
        // address to reply to. It then floods until forMs has passed, and ends with one bridge
        // reply unless stopped.
        m_thread = std::thread([this, varied, forMs] {
            QByteArray search;
            sockaddr_in peer{};
            while (!m_stop && !m_main.receive(50, &search, &peer)) {
            }
            const auto end = Clock::now() + std::chrono::milliseconds(forMs);
            QByteArray datagram = MediaServerReply + QByteArray(4096, 'x');
            for (quint32 i = 0; !m_stop && Clock::now() < end; ++i) {
                // Writes the loop counter just after the media-reply text, so every varied
                // datagram differs and none can be dropped as a repeat.
                if (varied) std::memcpy(datagram.data() + MediaServerReply.size(), &i, sizeof i);
                m_main.sendTo(peer, datagram);
                // Every 64th datagram also goes out from the second socket, giving the search a
                // second sender to cap separately.
                if (i % 64 == 0) m_second.sendTo(peer, datagram);
                // m_sent counts only the main socket's sends.
                ++m_sent;
            }
            if (!m_stop) m_main.sendTo(peer, bridgeReply("http://127.0.0.1:8081/description.xml"));
        });
    }
    // Stops the loop and joins before any member is destroyed, because the thread uses both
    // sockets and both atomics.
    ~Flooder() {
        m_stop = true;
        m_thread.join();
    }
    quint16 port() const { return m_main.port(); }
    long sent() const { return m_sent; }

private:
    LoopbackSocket m_main;
    LoopbackSocket m_second;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_sent{0};
    std::thread m_thread;
};
}  // namespace

// A sender flooding replies for the whole search used to make the search keep
// every datagram (seen: 462,000 datagrams, 1.87 GB). Kept datagrams are capped
// and memory stays flat.
TEST(SsdpSearch, aFloodOfRepliesKeepsMemoryFlat) {
    // The flood lasts 2000 ms inside a 4000 ms cap with a 1000 ms quiet time. The bridge reply
    // after the flood therefore still arrives while the search is listening.
    for (const bool varied : {true, false}) {
        SCOPED_TRACE(varied ? "varied datagrams" : "one datagram repeated");
        // Sampled before the Flooder exists, so its thread and buffers count toward growth.
        const long before = residentKiB();
        Flooder flood(varied, 2000);
        const auto result = SsdpSearch::run(loopback(flood.port()), 1000, 4000);
        const long grownKiB = residentKiB() - before;
        // Sending more than twice MaxDatagrams guarantees the cap is actually exercised.
        EXPECT_GT(flood.sent(), 2 * SsdpSearch::MaxDatagrams);
        // Two sending sockets, each limited to MaxPerSender kept datagrams.
        EXPECT_LE(result.datagrams.size(), 2 * SsdpSearch::MaxPerSender);
        EXPECT_GT(result.dropped, SsdpSearch::MaxDatagrams);
#if LUMORA_TEST_ASAN
        // AddressSanitizer keeps freed blocks in quarantine (256 MB), so resident
        // memory says nothing there; the plain build checks the bound.
        (void)grownKiB;
#else
        // A bound of 32 MiB, compared against the flood's send rate of 4 KB datagrams.
        EXPECT_LT(grownKiB, 32 * 1024) << "resident memory grew by " << grownKiB << " KiB";
#endif
        if (!varied) {
            EXPECT_EQ(result.datagrams.size(), 3);  // two senders' flood, one bridge
        }
    }
}

TEST(SsdpSearch, keepsAtMostMaxDatagramsFromManySenders) {
    // Forty distinct sender sockets, so the global MaxDatagrams limit is reached before any
    // per-sender limit matters.
    std::vector<std::unique_ptr<LoopbackSocket>> senders;
    for (int i = 0; i < 40; ++i) senders.push_back(std::make_unique<LoopbackSocket>());
    LoopbackSocket target;
    std::atomic<bool> stop{false};
    std::thread sending([&] {
        QByteArray search;
        sockaddr_in peer{};
        while (!stop && !target.receive(50, &search, &peer)) {
        }
        // In 800 sends, the sender is chosen round-robin by i % 40, and the appended number makes
        // every datagram distinct.
        for (quint32 i = 0; i < 40 * 20 && !stop; ++i) {
            QByteArray datagram = MediaServerReply + QByteArray::number(i);
            senders[i % 40]->sendTo(peer, datagram);
            // A 2 ms pause after each round of 40 keeps gaps far below the 300 ms quiet time.
            if (i % 40 == 39) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto result = SsdpSearch::run(loopback(target.port()), 300, 5000);
    // Set after run so the thread leaves its wait loop even if no search reached it, and join
    // never hangs.
    stop = true;
    sending.join();
    EXPECT_EQ(result.datagrams.size(), SsdpSearch::MaxDatagrams);
    EXPECT_GT(result.dropped, 0);
}

}  // namespace
