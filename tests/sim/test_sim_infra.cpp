// The simulator as test equipment: journal timing, faults, several bridges,
// discovery responders, robustness against bad input, fast stop.
#include "sim/simcluster.h"
#include "simclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

using namespace simtest;
using namespace std::chrono_literals;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Builds options whose whitelist holds only kKey, so requests made with that key pass the user
// check. Clearing the list, as the cluster test does for one bridge, turns the same requests into
// type 1 "unauthorized user" errors.
sim::BridgeOptions opts()
{
    sim::BridgeOptions o;
    o.whitelist = {kKey};
    return o;
}

TEST(Journal, RecordsArrivalBeforeInjectedLatency)
{
    sim::BridgeSim bridge(opts());
    ASSERT_TRUE(bridge.start());
    sim::Fault slow;
    slow.kind = sim::FaultKind::Latency;
    // No path or method is set on this fault, and the single PUT below is still delayed by it.
    slow.latencyMs = 300;
    bridge.setFault(slow);
    auto before = SteadyClock::now();
    Reply r = call(bridge.port(), "PUT", api("/lights/1/state"), R"({"on":false})");
    auto after = SteadyClock::now();
    ASSERT_TRUE(r.ok);
    // The caller sees at least the full 300 ms, because the reply is held back for the whole
    // latency.
    EXPECT_GE(after - before, 300ms);
    auto j = bridge.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].method, "PUT");
    EXPECT_EQ(j[0].path, api("/lights/1/state"));
    EXPECT_EQ(j[0].body, R"({"on":false})");
    EXPECT_EQ(j[0].status, 200);
    EXPECT_EQ(j[0].reply, r.body);
    // arrival is a steady_clock time point, so it can be compared directly with the test's own
    // readings.
    EXPECT_GE(j[0].arrival, before);
    // the stamp is taken on arrival, so the whole delay lies after it
    EXPECT_GE(after - j[0].arrival, 290ms);
    // arrival_us is the same instant in microseconds since the steady_clock epoch. This is the
    // number the HTTP journal reports and the one used to order entries.
    EXPECT_EQ(j[0].arrival_us,
              std::chrono::duration_cast<std::chrono::microseconds>(j[0].arrival.time_since_epoch()).count());
    // clearJournal empties the record, so later counts start from zero.
    bridge.clearJournal();
    EXPECT_TRUE(bridge.journal().empty());
}

TEST(Journal, KeepsOrderAndIsReadableOverHttp)
{
    sim::BridgeSim bridge(opts());
    ASSERT_TRUE(bridge.start());
    // The replies are ignored. waitForRequests then confirms that all five requests were
    // journalled within 2 s.
    for (int i = 1; i <= 5; ++i)
        call(bridge.port(), "PUT", api("/lights/" + std::to_string(i) + "/state"), R"({"alert":"select"})");
    ASSERT_TRUE(bridge.waitForRequests(5, 2000ms));
    auto j = bridge.journal();
    // Strictly increasing stamps are required. Each call finishes before the next starts, so every
    // entry lands in a later microsecond than the one before.
    for (std::size_t i = 1; i < j.size(); ++i)
        EXPECT_LT(j[i - 1].arrival_us, j[i].arrival_us);
    // GET /sim/journal returns the same entries as a JSON array with the same field names, in
    // arrival order.
    Json http = call(bridge.port(), "GET", "/sim/journal").json();
    ASSERT_EQ(http.size(), 5u);
    EXPECT_EQ(http[4]["path"], api("/lights/5/state"));
    EXPECT_EQ(http[4]["arrival_us"], j[4].arrival_us);
    EXPECT_EQ(bridge.journal().size(), 5u); // control routes are not journalled
    // The journal read over HTTP did not add a sixth entry, so waiting for six times out after 50
    // ms and returns false.
    EXPECT_FALSE(bridge.waitForRequests(6, 50ms));
}

// One row of the parametrised fault table. name becomes the test-name suffix, and httpStatus is
// non-zero only for the HttpStatus kind.
struct FaultCase {
    const char *name;
    sim::FaultKind kind;
    int httpStatus;
    bool replied;     // an HTTP reply arrives at all
    int status;       // its status
    bool parses;      // its body is valid JSON
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, ClientSeesTheFaultOnTheRouteOnly)
{
    const FaultCase &c = GetParam();
    sim::BridgeSim bridge(opts());
    ASSERT_TRUE(bridge.start());
    sim::Fault f;
    f.kind = c.kind;
    f.httpStatus = c.httpStatus;
    // The trailing "$" anchors the pattern at the end of the path. Together with the PUT filter,
    // the GET of /lights/1 below stays outside the fault.
    f.path = "/lights/1/state$";
    f.method = "PUT";
    bridge.setFault(f);
    Reply r = call(bridge.port(), "PUT", api("/lights/1/state"), R"({"on":true})");
    // For Drop no reply arrives, so ok is false and the status and body checks are skipped.
    EXPECT_EQ(r.ok, c.replied);
    if (c.replied) {
        EXPECT_EQ(r.status, c.status);
        // For example, Error yields 200 with a JSON error array, while Truncate and Malformed
        // yield 200 with a body that fails to parse (is_discarded).
        EXPECT_EQ(!r.json().is_discarded(), c.parses) << r.body;
    }
    // other routes and methods are untouched
    Reply other = call(bridge.port(), "PUT", api("/lights/2/state"), R"({"on":true})");
    EXPECT_EQ(other.body, R"([{"success":{"/lights/2/state/on":true}}])");
    EXPECT_TRUE(call(bridge.port(), "GET", api("/lights/1")).json().is_object());
    // clearFaults removes every installed fault, after which the same PUT on light 1 succeeds
    // normally.
    bridge.clearFaults();
    EXPECT_EQ(call(bridge.port(), "PUT", api("/lights/1/state"), R"({"on":true})").body,
              R"([{"success":{"/lights/1/state/on":true}}])");
}

// The lambda turns each case's name into the instance name, for example
// Kinds/Faults.ClientSeesTheFaultOnTheRouteOnly/busy.
INSTANTIATE_TEST_SUITE_P(Kinds, Faults,
                         ::testing::Values(FaultCase{"error", sim::FaultKind::Error, 0, true, 200, true},
                                           FaultCase{"busy", sim::FaultKind::HttpStatus, 503, true, 503, false},
                                           FaultCase{"overload", sim::FaultKind::HttpStatus, 429, true, 429, false},
                                           FaultCase{"drop", sim::FaultKind::Drop, 0, false, 0, false},
                                           FaultCase{"truncate", sim::FaultKind::Truncate, 0, true, 200, false},
                                           FaultCase{"malformed", sim::FaultKind::Malformed, 0, true, 200, false}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(FaultDetails, ErrorReplyCountAndControlRoute)
{
    sim::BridgeSim bridge(opts());
    ASSERT_TRUE(bridge.start());
    sim::Fault f;
    f.kind = sim::FaultKind::Error;
    // count = 1 limits the fault to a single matching request, so the second GET below gets the
    // normal light object.
    f.count = 1;
    bridge.setFault(f);
    EXPECT_EQ(call(bridge.port(), "GET", api("/lights/1")).body,
              R"([{"error":{"type":901,"address":"/lights/1","description":"Internal error, 404"}}])");
    EXPECT_TRUE(call(bridge.port(), "GET", api("/lights/1")).json().is_object());
    // Faults can also be set over HTTP. Kind "status" with a "status" field gives an HTTP-status
    // fault, and the unanchored pattern "groups" still catches GET on the groups route.
    Reply set = call(bridge.port(), "POST", "/sim/fault", R"({"kind":"status","status":429,"path":"groups"})");
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(call(bridge.port(), "GET", api("/groups")).status, 429);
    // DELETE /sim/fault removes the fault, so the next GET on groups returns 200 again.
    EXPECT_EQ(call(bridge.port(), "DELETE", "/sim/fault").status, 200);
    EXPECT_EQ(call(bridge.port(), "GET", api("/groups")).status, 200);
    // An unknown kind is refused with 400, and so is a pattern that is not a valid regular
    // expression.
    EXPECT_EQ(call(bridge.port(), "POST", "/sim/fault", R"({"kind":"bogus"})").status, 400);
    EXPECT_EQ(call(bridge.port(), "POST", "/sim/fault", R"({"kind":"drop","path":"(["})").status, 400);
    sim::Fault bad;
    bad.kind = sim::FaultKind::Drop;
    bad.path = "([";
    // The in-process setFault rejects the same invalid pattern by throwing std::invalid_argument
    // rather than answering.
    EXPECT_THROW(bridge.setFault(bad), std::invalid_argument);
}

TEST(FaultDetails, HangHoldsUntilClearedAndStopIsStillFast)
{
    sim::BridgeSim bridge(opts());
    ASSERT_TRUE(bridge.start());
    sim::Fault f;
    f.kind = sim::FaultKind::Hang;
    // setFault returns an id, which clearFault uses below to remove just this fault.
    int id = bridge.setFault(f);
    // The client gives up after 300 ms, but the request has already reached the server and is
    // journalled.
    Reply r = call(bridge.port(), "GET", api("/lights"), "", 300ms);
    EXPECT_FALSE(r.ok);
    ASSERT_TRUE(bridge.waitForRequests(1, 1000ms));
    // Status 0 in a journal entry means no reply has been sent for that request.
    EXPECT_EQ(bridge.journal()[0].status, 0);
    // a request waiting when the fault is cleared gets its answer
    std::thread late([&] {
        std::this_thread::sleep_for(200ms);
        bridge.clearFault(id);
    });
    // This request hangs until the helper thread clears the fault after about 200 ms. The 3000 ms
    // timeout leaves room for that delay.
    Reply r2 = call(bridge.port(), "GET", api("/lights/1"), "", 3000ms);
    late.join();
    EXPECT_TRUE(r2.ok);
    EXPECT_TRUE(r2.json().is_object());

    // Re-installing the Hang fault makes the next request hang indefinitely.
    bridge.setFault(f);
    std::thread stuck([&] { call(bridge.port(), "GET", api("/lights"), "", 5000ms); });
    // The third journal entry (two earlier requests plus this one) shows the stuck request is
    // inside the server before stop is called.
    ASSERT_TRUE(bridge.waitForRequests(3, 1000ms));
    auto t0 = SteadyClock::now();
    bridge.stop();
    // stop must return within 1 s even though a handler is still holding a request.
    EXPECT_LT(SteadyClock::now() - t0, 1000ms);
    // join waits for the stuck client call to end, either through the closed connection or through
    // its own timeout.
    stuck.join();
}

TEST(Cluster, BridgesAreIndependentAndListedForDiscovery)
{
    // numbered(3, ...) yields three option sets built from opts(). Emptying the third whitelist
    // makes that bridge reject kKey.
    auto list = sim::SimCluster::numbered(3, opts());
    list[2].whitelist.clear();
    sim::SimCluster cluster(list);
    ASSERT_TRUE(cluster.start());
    std::set<std::uint16_t> ports;
    std::set<std::string> names, serials;
    for (std::size_t i = 0; i < cluster.size(); ++i) {
        ports.insert(cluster.bridge(i).port());
        names.insert(cluster.bridge(i).name());
        serials.insert(cluster.bridge(i).serial());
    }
    // The set sizes prove that every bridge has a distinct port, name and serial.
    EXPECT_EQ(ports.size(), 3u);
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(serials.size(), 3u);
    auto &a = cluster.bridge(0), &b = cluster.bridge(1);
    call(a.port(), "PUT", api("/lights/1/state"), R"({"bri":11})");
    EXPECT_EQ(a.lightState("1")["bri"], 11);
    // The brightness change on bridge a is not visible on bridge b, since each bridge keeps its
    // own state.
    EXPECT_NE(b.lightState("1")["bri"], 11);
    EXPECT_EQ(call(cluster.bridge(2).port(), "GET", api("/lights")).json()[0]["error"]["type"], 1);
    // lightState reads b directly rather than over HTTP, so b's journal stays empty.
    EXPECT_EQ(b.journal().size(), 0u);

    // Any bridge serves /api/nupnp for the whole cluster, listing the bridges in cluster order.
    Json nupnp = call(b.port(), "GET", "/api/nupnp").json();
    ASSERT_EQ(nupnp.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        auto &br = cluster.bridge(i);
        EXPECT_EQ(nupnp[i]["internalipaddress"], br.address());
        EXPECT_EQ(nupnp[i]["port"], br.port());
        std::string id = br.bridgeId();
        // nupnp ids are the bridge id in lower case, so the expected value is lowered before
        // comparison.
        for (auto &ch : id)
            ch = char(std::tolower(ch));
        EXPECT_EQ(nupnp[i]["id"], id);
        // Each bridge's description.xml carries its own serial and a URLBase built from its
        // address.
        std::string xml = call(br.port(), "GET", "/description.xml").body;
        EXPECT_NE(xml.find("<serialNumber>" + br.serial() + "</serialNumber>"), std::string::npos);
        EXPECT_NE(xml.find("<URLBase>http://" + br.address() + "/</URLBase>"), std::string::npos);
    }
}

TEST(Cluster, FixedPortsCountUp)
{
    // The probe cluster learns a port that was free a moment ago, and stop releases it for reuse.
    sim::SimCluster probe(sim::SimCluster::numbered(1, opts()));
    ASSERT_TRUE(probe.start());
    std::uint16_t base = probe.bridge(0).port();
    probe.stop();
    sim::SimCluster cluster(sim::SimCluster::numbered(2, opts()));
    // start(base) places the bridges on consecutive ports from base upward. If another process
    // grabbed them in the meantime, the test is skipped instead of failed.
    if (!cluster.start(base))
        GTEST_SKIP() << "ports taken meanwhile";
    EXPECT_EQ(cluster.bridge(0).port(), base);
    EXPECT_EQ(cluster.bridge(1).port(), base + 1);
}

int udpSocket()
{
    // Creates a UDP socket bound to loopback with port zero, so the kernel picks a free port and
    // responders can reply to it.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    return fd;
}

void sendTo(int fd, std::uint16_t port, const std::string &data)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // htons puts the port in network byte order, as sockaddr_in requires.
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

// Datagrams until `quiet` passes without one.
std::vector<std::string> receiveAll(int fd, std::chrono::milliseconds quiet)
{
    std::vector<std::string> out;
    // The buffer holds 9000 bytes; recv cuts off any longer datagram.
    char buf[9000];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        // poll returns 0 on timeout and a negative value on error, and both end the loop. Each
        // datagram restarts the quiet window, so the call lasts at least quiet.
        if (::poll(&p, 1, int(quiet.count())) <= 0)
            break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0)
            out.emplace_back(buf, std::size_t(n));
    }
    return out;
}

// A standard SSDP M-SEARCH for all services. The tests send it straight to the responder's port
// instead of the multicast group.
const std::string kSearch = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 10\r\nST: ssdp:all\r\n\r\n";

TEST(Ssdp, AnswersSearchesLikeBridges)
{
    sim::SimCluster cluster(sim::SimCluster::numbered(2, opts()));
    ASSERT_TRUE(cluster.start());
    ASSERT_TRUE(cluster.startSsdp(0));
    auto *ssdp = cluster.ssdp();
    // Adds a reply that is not from a bridge, so the search below draws one extra answer that
    // lacks the IpBridge server token.
    ssdp->addForeignReply(sim::SsdpResponder::mediaServerReply(8200));
    int fd = udpSocket();
    sendTo(fd, ssdp->port(), "NOTIFY * HTTP/1.1\r\n\r\n");
    // Building the string with an explicit length of 10 keeps the leading NUL byte in the
    // datagram.
    sendTo(fd, ssdp->port(), std::string("\0\xff garbage", 10));
    // Neither the NOTIFY nor the garbage datagram draws a reply.
    EXPECT_TRUE(receiveAll(fd, 200ms).empty());
    sendTo(fd, ssdp->port(), kSearch);
    auto replies = receiveAll(fd, 300ms);
    // Two bridges plus the foreign reply give three datagrams, with the bridges first and in
    // cluster order.
    ASSERT_EQ(replies.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        auto &b = cluster.bridge(std::size_t(i));
        EXPECT_EQ(replies[std::size_t(i)].rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
        EXPECT_NE(replies[std::size_t(i)].find("SERVER: Linux/3.14.0 UPnP/1.0 IpBridge/1.17.0\r\n"), std::string::npos);
        EXPECT_NE(replies[std::size_t(i)].find("LOCATION: http://" + b.address() + "/description.xml\r\n"), std::string::npos);
        EXPECT_NE(replies[std::size_t(i)].find("hue-bridgeid: " + b.bridgeId() + "\r\n"), std::string::npos);
    }
    EXPECT_EQ(replies[2].find("IpBridge/"), std::string::npos);
    // Only the M-SEARCH is counted as a search; the NOTIFY and the garbage datagram are not.
    EXPECT_EQ(ssdp->searchesSeen(), 1u);

    ssdp->clearForeignReplies();
    // With the foreign reply removed, 3 replies per bridge times 2 bridges gives the 6 expected
    // below.
    ssdp->setRepliesPerBridge(3);
    ssdp->setReplyDelay(400ms);
    auto t0 = SteadyClock::now();
    sendTo(fd, ssdp->port(), kSearch);
    replies = receiveAll(fd, 1500ms);
    EXPECT_EQ(replies.size(), 6u);
    // The 400 ms reply delay means the burst cannot finish sooner than that after the search is
    // sent.
    EXPECT_GE(SteadyClock::now() - t0, 400ms);
    ::close(fd);
}

// Builds a DNS query: the id in big-endian order, then 10 header bytes (flags 0, one question, no
// other records). Next come the length-prefixed labels _hue, _tcp and local, a zero terminator,
// QTYPE 12 (PTR) and QCLASS 1 (IN). For example, id 0x1234 starts the packet with bytes 0x12 0x34.
std::string ptrQuery(std::uint16_t id)
{
    std::string q;
    q += char(id >> 8);
    q += char(id & 0xff);
    q += std::string("\0\0\0\x01\0\0\0\0\0\0", 10);
    for (std::string l : {"_hue", "_tcp", "local"}) {
        q += char(l.size());
        q += l;
    }
    q += std::string("\0\0\x0c\0\x01", 5);
    return q;
}

TEST(Mdns, AnswersHueServiceQueries)
{
    sim::SimCluster cluster(sim::SimCluster::numbered(2, opts()));
    ASSERT_TRUE(cluster.start());
    ASSERT_TRUE(cluster.startMdns(0));
    int fd = udpSocket();
    sendTo(fd, cluster.mdns()->port(), "nonsense");
    // The name is a compression pointer to offset 12, which is the pointer itself.
    sendTo(fd, cluster.mdns()->port(), std::string("\0\x01\0\0\0\x01\0\0\0\0\0\0\xc0\x0c", 14)); // pointer loop
    // Neither the nonsense datagram nor the looping name draws a reply.
    EXPECT_TRUE(receiveAll(fd, 200ms).empty());
    sendTo(fd, cluster.mdns()->port(), ptrQuery(0x1234));
    auto replies = receiveAll(fd, 300ms);
    ASSERT_EQ(replies.size(), 1u);
    const std::string &r = replies[0];
    // Reads a big-endian 16-bit value at byte offset p of the reply.
    auto u16 = [&](std::size_t p) { return (std::uint8_t(r[p]) << 8) | std::uint8_t(r[p + 1]); };
    EXPECT_EQ(u16(0), 0x1234);
    // 0x8400 sets the response bit and the authoritative-answer bit, with every other flag clear.
    EXPECT_EQ(u16(2), 0x8400);
    EXPECT_EQ(u16(6), 2);  // PTR answers
    EXPECT_EQ(u16(10), 6); // SRV, TXT, A per bridge
    for (std::size_t i = 0; i < 2; ++i) {
        auto &b = cluster.bridge(i);
        std::string id = b.bridgeId();
        for (auto &ch : id)
            ch = char(std::tolower(ch));
        // The instance name is "Hue Bridge - " followed by the bridge id from its eleventh
        // character on. In the reply it appears as a length-prefixed label directly before the
        // _hue label.
        std::string instance = "Hue Bridge - " + b.bridgeId().substr(10);
        EXPECT_NE(r.find(char(instance.size()) + instance + "\x04_hue"), std::string::npos);
        // The length byte 0x19 is 25: 9 for "bridgeid=" plus a 16-character lower-case id.
        EXPECT_NE(r.find("\x19" "bridgeid=" + id), std::string::npos);
        // SRV data holds priority 0 and weight 0, the port in big-endian order, then a 12-byte
        // label holding the serial, then the local label.
        std::string srvTail = std::string("\0\0\0\0", 4) + char(b.port() >> 8) + char(b.port() & 0xff) + char(12)
                              + b.serial() + "\x05local";
        EXPECT_NE(r.find(srvTail), std::string::npos);
    }
    // These four bytes are the A record for 127.0.0.1.
    EXPECT_NE(r.find(std::string("\x7f\0\0\x01", 4)), std::string::npos);
    ::close(fd);
}

TEST(Https, DiscoveryServiceWithSelfSignedCertificate)
{
    sim::SimCluster cluster(sim::SimCluster::numbered(2, opts()));
    ASSERT_TRUE(cluster.start());
    const std::string dir = ::testing::TempDir();
    // The certificate and key are placed at these paths. The client below then trusts that same
    // certificate file as its CA, so verification succeeds against the self-signed server.
    ASSERT_TRUE(cluster.startHttpsDiscovery(0, dir + "/sim-cert.pem", dir + "/sim-key.pem"));
    httplib::SSLClient cli("127.0.0.1", cluster.httpsPort());
    cli.set_ca_cert_path((dir + "/sim-cert.pem").c_str());
    cli.enable_server_certificate_verification(true);
    auto r = cli.Get("/api/nupnp");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    // The HTTPS body must equal the cluster's nupnp JSON byte for byte.
    EXPECT_EQ(r->body, cluster.nupnpJson());
}

TEST(Robustness, BadInputGetsAnAnswerAndTheServerLives)
{
    sim::BridgeSim bridge(opts());
    ASSERT_TRUE(bridge.start());
    // Each body or path is malformed in its own way: empty, wrong JSON type, cut off, wrong value
    // types, a non-numeric id, a 300-character key, an over-deep path or an over-long symbol.
    const std::pair<std::string, std::string> cases[] = {
        {api("/lights/1/state"), ""},
        {api("/lights/1/state"), "[1,2,3]"},
        {api("/lights/1/state"), "{\"on\":true"},
        {api("/lights/1/state"), "{\"xy\":[1,2,3],\"bri\":\"x\",\"hue\":1.5,\"ct\":null}"},
        {api("/lights/abc/state"), "{}"},
        {api("/groups/0/action"), "{\"scene\":17}"},
        {api("/groups/1"), "{\"lights\":\"1\"}"},
        {api("/config"), "{\"swupdate\":[]}"},
        {api("/schedules/1"), "{\"command\":{\"address\":1}}"},
        {"/api/" + std::string(300, 'k') + "/lights/1/state", "{}"},
        {api("/lights/1/state/extra/deep"), "{}"},
        {api("/lights/1/pointsymbol"), "{\"1\":\"" + std::string(100, 'A') + "\"}"},
    };
    for (const auto &[path, body] : cases) {
        Reply r = call(bridge.port(), "PUT", path, body);
        // Every bad input must still get HTTP 200 with a JSON array whose first element is an
        // error.
        ASSERT_TRUE(r.ok) << path << " " << body;
        EXPECT_EQ(r.status, 200) << path;
        Json j = r.json();
        ASSERT_TRUE(j.is_array()) << r.body;
        EXPECT_TRUE(j[0].contains("error")) << path << " " << body << " -> " << r.body;
    }
    // A body of 70000 bytes exceeds the request size limit and is refused with 413 rather than a
    // JSON error.
    EXPECT_EQ(call(bridge.port(), "PUT", api("/lights/1/state"), std::string(70000, ' ')).status, 413);
    EXPECT_EQ(call(bridge.port(), "GET", "/index.html").status, 404);
    // Unknown plain routes and unknown /sim control routes both answer 404.
    EXPECT_EQ(call(bridge.port(), "POST", "/sim/nothing").status, 404);
    // After all these requests the server still answers a normal GET.
    EXPECT_TRUE(call(bridge.port(), "GET", api("/lights")).json().is_object());
}

TEST(Lifecycle, StopIsFastAndPortIsFreed)
{
    auto bridge = std::make_unique<sim::BridgeSim>(opts());
    ASSERT_TRUE(bridge->start());
    std::uint16_t port = bridge->port();
    call(port, "GET", api("/lights"));
    auto t0 = SteadyClock::now();
    bridge->stop();
    EXPECT_LT(SteadyClock::now() - t0, 1000ms);
    // Once stopped, nothing listens on the port, so the connection fails within the 300 ms
    // timeout.
    EXPECT_FALSE(call(port, "GET", api("/lights"), "", 300ms).ok);
    sim::BridgeSim again(opts());
    // A new simulator can bind the very same port, which shows stop released it.
    EXPECT_TRUE(again.start(port));
}

} // namespace
