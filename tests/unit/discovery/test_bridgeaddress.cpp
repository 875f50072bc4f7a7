/*
 * Tests the parsers for a typed bridge address and for a UDP discovery target. A parameterized
 * table pairs each input with whether it is accepted and the host and port expected, and checks
 * that BridgeAddress::parse and isValidBridgeAddress agree. Further tests cover host name length
 * limits and toString. They also cover UdpTarget's IPv4-with-port rule, its error text and its
 * multicast defaults.
 */
#include "discovery/bridgeaddress.h"
#include "discovery/udptarget.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// host and port are compared only when valid is true, and port 0 stands for an address given
// without a port.
struct AddressCase {
    const char* text;
    bool valid;
    const char* host = "";
    int port = 0;
};

// Makes GoogleTest print the input text when a case fails, instead of the struct's raw bytes.
void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class BridgeAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(BridgeAddressTest, acceptsOnlyHostOrIpv4WithOptionalPort) {
    const AddressCase& c = GetParam();
    const auto parsed = BridgeAddress::parse(QString::fromUtf8(c.text));
    // The boolean check and the full parse must give the same verdict for every row.
    EXPECT_EQ(isValidBridgeAddress(QString::fromUtf8(c.text)), c.valid);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (c.valid) {
        EXPECT_EQ(parsed->host(), QString::fromUtf8(c.host));
        EXPECT_EQ(parsed->port(), c.port);
    }
}

// The table expects the following. Blanks around the text are trimmed, but inner blanks are
// rejected. A port must be 1 to 65535, with no sign. Paths, queries, fragments, schemes, user info
// and IPv6 are refused. IPv4 needs four decimal parts of 0 to 255 with no leading zero. Name
// labels allow only letters, digits and inner hyphens, and no label may be empty. The non-ASCII
// literal is split in two because a \x escape would otherwise swallow the following hex digit c.
INSTANTIATE_TEST_SUITE_P(
    Table, BridgeAddressTest,
    ::testing::Values(AddressCase{"192.168.1.2", true, "192.168.1.2", 0},
                      AddressCase{"10.0.0.1:8080", true, "10.0.0.1", 8080},
                      AddressCase{"127.0.0.1:65535", true, "127.0.0.1", 65535},
                      AddressCase{"0.0.0.0", true, "0.0.0.0", 0},
                      AddressCase{"bridge.local", true, "bridge.local", 0},
                      AddressCase{"hue-bridge", true, "hue-bridge", 0},
                      AddressCase{"Hue-Bridge.Local:80", true, "Hue-Bridge.Local", 80},
                      AddressCase{"  192.168.1.2  ", true, "192.168.1.2", 0},
                      AddressCase{"\t10.0.0.1:8080\n", true, "10.0.0.1", 8080},
                      AddressCase{"1.2.3.4/evil", false}, AddressCase{"1.2.3.4:80/api", false},
                      AddressCase{"1.2.3.4?x=1", false}, AddressCase{"1.2.3.4#frag", false},
                      AddressCase{"a b", false}, AddressCase{"1.2.3.4 :80", false},
                      AddressCase{"http://x", false}, AddressCase{"x@y", false},
                      AddressCase{"user:pw@1.2.3.4", false}, AddressCase{"1.2.3.256", false},
                      AddressCase{"1.2.3", false}, AddressCase{"1.2.3.4.5", false},
                      AddressCase{"2130706433", false}, AddressCase{"01.2.3.4", false},
                      AddressCase{"1.2.3.-4", false}, AddressCase{":80", false},
                      AddressCase{"host:", false}, AddressCase{"host:0", false},
                      AddressCase{"host:65536", false}, AddressCase{"host:+80", false},
                      AddressCase{"host:99999999999", false}, AddressCase{"1.2.3.4:80:90", false},
                      AddressCase{"[::1]", false}, AddressCase{"::1", false},
                      AddressCase{"-bridge", false}, AddressCase{"bridge-", false},
                      AddressCase{"a..b", false}, AddressCase{"bridge.", false},
                      AddressCase{".bridge", false}, AddressCase{"br_idge", false},
                      AddressCase{"br\xc3\xbc"
                                  "cke",
                                  false},
                      AddressCase{"", false}, AddressCase{"   ", false},
                      // Hexadecimal and octal IPv4 forms, which libcurl reads as addresses.
                      AddressCase{"0x7f.0.0.1", false}, AddressCase{"0x7f000001", false},
                      AddressCase{"192.168.0x1.1", false}, AddressCase{"8.0.0X0", false},
                      AddressCase{"0X7F.1", false}, AddressCase{"0x.0x.0x.0x", false},
                      AddressCase{"0x7f.0.0.1:80", false}, AddressCase{"0177.0.0.1", false},
                      // Names that merely look hexadecimal stay names.
                      AddressCase{"0xbridge", true, "0xbridge", 0},
                      AddressCase{"0x7f.local", true, "0x7f.local", 0},
                      AddressCase{"cafe.0x1", true, "cafe.0x1", 0},
                      AddressCase{"x7f.0.0.1", true, "x7f.0.0.1", 0}));

// Each label is capped at 63 characters and the whole name at 253, and a port does not count
// toward that total.
TEST(BridgeAddress, boundsHostNameLength) {
    // 63-character labels are the most one label may hold.
    const QString label63(63, u'a');
    EXPECT_TRUE(isValidBridgeAddress(label63));
    EXPECT_FALSE(isValidBridgeAddress(QString(64, u'a')));

    // Four labels of 63 plus dots: 255 characters, past the 253 limit.
    const QString tooLong = QStringList({label63, label63, label63, label63}).join(u'.');
    ASSERT_EQ(tooLong.size(), 255);
    EXPECT_FALSE(isValidBridgeAddress(tooLong));
    // Cutting two characters leaves three full labels and a fourth of 61: 3 × 63 + 61 + 3 dots =
    // 253.
    const QString longest = tooLong.left(253);
    EXPECT_TRUE(isValidBridgeAddress(longest));
    EXPECT_TRUE(isValidBridgeAddress(longest + QStringLiteral(":8080")));
    // A single label of 100000 characters is refused.
    EXPECT_FALSE(isValidBridgeAddress(QString(100000, u'a')));
}

TEST(BridgeAddress, toStringDropsBlanksAndKeepsPort) {
    // toString gives the trimmed host and appends ":port" only when a port was given.
    EXPECT_EQ(BridgeAddress::parse(QStringLiteral(" 10.0.0.1:8080 "))->toString(),
              QStringLiteral("10.0.0.1:8080"));
    EXPECT_EQ(BridgeAddress::parse(QStringLiteral("bridge.local"))->toString(),
              QStringLiteral("bridge.local"));
}

// Unlike a bridge address, a UDP target needs an IPv4 literal and an explicit port. Bare hosts,
// names, port 0, ports above 65535, IPv6 and inner blanks are rejected, while blanks around the
// text are trimmed.
TEST(UdpTarget, parsesIpv4AndPortOnly) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {{"127.0.0.1:1900", true},
                          {" 239.255.255.250:1900 ", true},
                          {"224.0.0.251:5353", true},
                          {"127.0.0.1", false},
                          {"localhost:1900", false},
                          {"127.0.0.1:0", false},
                          {"127.0.0.1:70000", false},
                          {"[::1]:1900", false},
                          {"", false},
                          {"127.0.0.1:19 00", false}};
    for (const Case& c : cases) {
        QString error;
        const auto target = UdpTarget::parse(QString::fromUtf8(c.text), &error);
        EXPECT_EQ(target.has_value(), c.valid) << c.text;
        // error stays empty on success, and on failure it must quote the rejected input.
        EXPECT_EQ(error.isEmpty(), c.valid) << c.text;
        if (!c.valid) {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.text))) << error.toStdString();
        }
    }
    // The error argument can be left out.
    const auto target = UdpTarget::parse(QStringLiteral("127.0.0.1:1900"));
    EXPECT_EQ(target->host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(target->port(), 1900);
    // The defaults are the SSDP and mDNS multicast groups with their standard ports.
    EXPECT_EQ(UdpTarget::ssdpDefault().toString(), QStringLiteral("239.255.255.250:1900"));
    EXPECT_EQ(UdpTarget::mdnsDefault().toString(), QStringLiteral("224.0.0.251:5353"));
}

}  // namespace
