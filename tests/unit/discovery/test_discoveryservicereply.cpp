/*
 * Tests DiscoveryServiceReply::parse, which turns a discovery-service JSON body into an ok flag,
 * an address list, a count of skipped entries and an error text. A table of bodies checks which
 * entries are kept and which are counted as skipped. It also checks that an unreadable body fails
 * with no addresses. A second test checks the caps on entry count, body size and nesting depth.
 */
#include "discovery/discoveryservicereply.h"

#include <gtest/gtest.h>

namespace {

// skipped counts array entries that were present but not taken as addresses.
struct ReplyCase {
    const char* name;
    QByteArray body;
    bool ok;
    QStringList addresses;
    int skipped = 0;
};

TEST(DiscoveryServiceReply, readsAddressesAndSkipsWhatIsNotOne) {
    // Only IPv4 addresses, with an optional port, are kept: trimmed, in array order, with
    // duplicates. The eleven bad entries include a host name, non-string values, non-object items
    // and an out-of-range part. Any body that is not one whole JSON array fails.
    const ReplyCase cases[] = {
        {"vendor reply",
         R"([{"id":"001788fffea1b2c3","internalipaddress":"192.168.1.2","port":443}])",
         true,
         {"192.168.1.2"}},
        {"old form with macaddress",
         R"([{"id":"x","internalipaddress":"10.0.0.7","macaddress":"00:17:88:a1:b2:c3"}])",
         true,
         {"10.0.0.7"}},
        {"array order and duplicates kept",
         R"([{"internalipaddress":"10.0.0.9"},{"internalipaddress":"10.0.0.10"},{"internalipaddress":"10.0.0.9"}])",
         true,
         {"10.0.0.9", "10.0.0.10", "10.0.0.9"}},
        {"IP:PORT", R"([{"internalipaddress":"127.0.0.1:8081"}])", true, {"127.0.0.1:8081"}},
        {"blanks trimmed", R"([{"internalipaddress":" 10.0.0.1 "}])", true, {"10.0.0.1"}},
        {"empty array", "[]", true, {}},
        {"empty array with blanks", " \n[ ]\n", true, {}},
        {"bad entries skipped",
         R"([{"internalipaddress":"1.2.3.4/x"},{"internalipaddress":"a b"},{"internalipaddress":"http://evil"},
             {"internalipaddress":"bridge.local"},{"internalipaddress":5},{"internalipaddress":null},
             {"id":"no address"},"10.0.0.1",[],42,{"internalipaddress":"1.2.3.999"},
             {"internalipaddress":"10.0.0.2"}])",
         true,
         {"10.0.0.2"},
         11},
        {"object, not array", R"({"internalipaddress":"10.0.0.1"})", false, {}},
        {"HTML error page", "<html><body>429 Too Many Requests</body></html>", false, {}},
        {"empty body", "", false, {}},
        {"truncated JSON", R"([{"internalipaddress":"10.0.0.1"})", false, {}},
        {"trailing garbage", R"([{"internalipaddress":"10.0.0.1"}] x)", false, {}},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = DiscoveryServiceReply::parse(c.body);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.addresses, c.addresses);
        EXPECT_EQ(result.skipped, c.skipped);
        // error is set exactly when ok is false.
        EXPECT_EQ(result.error.isEmpty(), c.ok);
    }
}

TEST(DiscoveryServiceReply, refusesOversizedBodyAndExcessEntries) {
    QByteArray many = "[";
    for (int i = 0; i < 100; ++i)
        many += (i ? "," : "") + QByteArray(R"({"internalipaddress":"10.0.)") +
                QByteArray::number(i / 250) + '.' + QByteArray::number(i % 250 + 1) + "\"}";
    many += "]";
    const auto capped = DiscoveryServiceReply::parse(many);
    ASSERT_TRUE(capped.ok);
    ASSERT_EQ(capped.addresses.size(), DiscoveryServiceReply::MaxEntries);
    EXPECT_EQ(capped.addresses.first(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(capped.addresses.last(), QStringLiteral("10.0.0.64"));
    EXPECT_EQ(capped.skipped, 100 - DiscoveryServiceReply::MaxEntries);

    // Valid JSON, but one byte past the limit.
    QByteArray padded = R"([{"internalipaddress":"10.0.0.1","pad":")";
    // The filler is sized so that the three closing bytes bring the body to exactly MaxBodyBytes +
    // 1.
    padded += QByteArray(DiscoveryServiceReply::MaxBodyBytes - padded.size() - 3 + 1, 'x');
    padded += "\"}]";
    ASSERT_EQ(padded.size(), DiscoveryServiceReply::MaxBodyBytes + 1);
    EXPECT_FALSE(DiscoveryServiceReply::parse(padded).ok);
    // Removing one filler x just before the closing quote brings the body to MaxBodyBytes, which
    // is accepted, so the limit is inclusive.
    padded.remove(padded.size() - 4, 1);
    EXPECT_TRUE(DiscoveryServiceReply::parse(padded).ok);

    // Deep nesting within the size limit is refused as unreadable, without a
    // crash; shallow nesting beside an address is read.
    const QByteArray deep = QByteArray(30000, '[') + QByteArray(30000, ']');
    const auto nested = DiscoveryServiceReply::parse(deep);
    EXPECT_FALSE(nested.ok);
    // A refused body yields no addresses.
    EXPECT_TRUE(nested.addresses.isEmpty());
    const auto shallow =
        DiscoveryServiceReply::parse(R"([{"internalipaddress":"10.0.0.1","x":)" +
                                     QByteArray(20, '[') + QByteArray(20, ']') + "}]");
    EXPECT_TRUE(shallow.ok);
    EXPECT_EQ(shallow.addresses, QStringList{QStringLiteral("10.0.0.1")});
}

}  // namespace
