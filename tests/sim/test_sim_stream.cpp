// The simulated bridge's entertainment stream: who may stream when, the DTLS
// session with the client key (driven by Lumora's own stream client), what reaches
// the lights and the journal, and the REST budget it can enforce.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <memory>

#include "sim/bridgesim.h"
#include "simclient.h"
#include "stream/dtlsstream.h"
#include "support/qtwait.h"

using namespace simtest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kClientKey = "0123456789ABCDEF0123456789ABCDEF";
const std::string kOther = "83b7780291a6ceffbe0bd049104df";  // another app of the fixture

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::BridgeOptions o;
        o.whitelist = {kKey};
        o.clientKeys[kKey] = kClientKey;
        o.streamTimeout = 1500ms;
        bridge = std::make_unique<sim::BridgeSim>(o);
        ASSERT_TRUE(bridge->start());
    }
    Reply rest(const std::string &method, const std::string &path, const std::string &body = {},
               const std::string &user = kKey)
    {
        return call(bridge->port(), method, "/api/" + user + path, body);
    }
    // An entertainment group of lights 1 and 2; its id.
    std::string makeGroup()
    {
        Json r = rest("POST", "/groups", R"({"name":"Music","type":"Entertainment","class":"Other","lights":["1","2"]})")
                     .json();
        return r[0]["success"]["id"].get<std::string>();
    }
    void activate(const std::string &group, bool on = true)
    {
        Json r = rest("PUT", "/groups/" + group, on ? R"({"stream":{"active":true}})" : R"({"stream":{"active":false}})")
                     .json();
        ASSERT_TRUE(r[0].contains("success")) << r.dump();
    }
    // Lumora's stream client, with its events counted on this thread.
    struct Client {
        explicit Client(std::uint16_t port, std::string key, std::vector<std::pair<int, StreamScene::Rgb>> lights)
        {
            scene->setLights(lights);
            DtlsStream::Config c;
            c.host = QStringLiteral("127.0.0.1");
            c.port = port;
            c.identity = QString::fromStdString(kKey);
            c.keyHex = QString::fromStdString(key);
            stream = std::make_unique<DtlsStream>(c, scene);
            QObject::connect(stream.get(), &DtlsStream::established, &receiver, [this] { up = true; });
            QObject::connect(stream.get(), &DtlsStream::failed, &receiver,
                             [this](const QString &w, bool handshake) {
                                 why = w;
                                 inHandshake = handshake;
                                 failed = true;
                             });
            stream->start();
        }
        std::shared_ptr<StreamScene> scene = std::make_shared<StreamScene>();
        QObject receiver;
        std::unique_ptr<DtlsStream> stream;
        bool up = false, failed = false, inHandshake = false;
        QString why;
    };

    std::unique_ptr<sim::BridgeSim> bridge;
};

TEST_F(StreamTest, ActivationRules)
{
    // an entertainment group needs its class and lights that can render a stream
    const struct {
        const char *body;
        int error;
        const char *address;
    } refused[] = {
        {R"({"name":"E","type":"Entertainment","lights":["1"]})", 5, "/groups/class"},
        {R"({"name":"E","type":"Entertainment","class":"Other","lights":["1","14"]})", 7, "/groups/lights"},
    };
    for (const auto &c : refused) {
        Json r = rest("POST", "/groups", c.body).json();
        EXPECT_EQ(r[0]["error"]["type"], c.error) << r.dump();
        EXPECT_EQ(r[0]["error"]["address"], c.address) << r.dump();
    }
    const std::string g = makeGroup();
    Json group = rest("GET", "/groups/" + g).json();
    EXPECT_EQ(group["class"], "Other");
    EXPECT_EQ(group["stream"], Json::parse(R"({"proxymode":"auto","proxynode":"/bridge","active":false,"owner":null})"));
    // a room has no stream
    EXPECT_EQ(rest("PUT", "/groups/1", R"({"stream":{"active":true}})").json()[0]["error"]["type"], 6);

    activate(g);
    group = rest("GET", "/groups/" + g).json();
    EXPECT_EQ(group["stream"]["active"], true);
    EXPECT_EQ(group["stream"]["owner"], kKey);
    // one stream per bridge: another app cannot claim it, its owner can again
    Json other = rest("PUT", "/groups/" + g, R"({"stream":{"active":true}})", kOther).json();
    EXPECT_EQ(other[0]["error"]["type"], 307) << other.dump();
    const std::string g2 = makeGroup();
    EXPECT_EQ(rest("PUT", "/groups/" + g2, R"({"stream":{"active":true}})").json()[0]["error"]["type"], 307);
    activate(g);
    EXPECT_TRUE(bridge->streamInfo().active);
    // switching off ends it; deleting the group of a running stream ends it too
    activate(g, false);
    EXPECT_FALSE(bridge->streamInfo().active);
    EXPECT_EQ(rest("GET", "/groups/" + g).json()["stream"]["owner"], nullptr);
    activate(g2);
    rest("DELETE", "/groups/" + g2);
    EXPECT_FALSE(bridge->streamInfo().active);
    // a stream that nothing arrives on ends by itself (1.5 s here, 10 s by default)
    activate(g);
    const auto started = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return !bridge->streamInfo().active; }, 4000));
    EXPECT_GE(Clock::now() - started, 1400ms);
}

TEST_F(StreamTest, MessagesReachTheGroupsLightsAndTheJournal)
{
    const std::string g = makeGroup();
    activate(g);
    const Json outside = bridge->lightState("3");
    // red on light 1, dim blue on light 2, and light 3, which is not in the group
    Client client(bridge->port(), kClientKey, {{1, {1, 0, 0}}, {2, {0, 0, 0.5}}, {3, {0, 1, 0}}});
    ASSERT_TRUE(waitUntil([&] { return client.up || client.failed; }, 3000)) << "no answer";
    ASSERT_TRUE(client.up) << client.why.toStdString();
    ASSERT_TRUE(bridge->waitForStreamMessages(60, 3000ms));
    client.stream->stop();
    client.stream->wait();
    const auto journal = bridge->streamJournal();
    // 50 messages a second, numbered in turn
    const double seconds = std::chrono::duration<double>(journal.back().arrival - journal.front().arrival).count();
    const double rate = (journal.size() - 1) / seconds;
    EXPECT_GT(rate, 40);
    EXPECT_LT(rate, 55);
    for (std::size_t i = 1; i < journal.size(); ++i)
        EXPECT_EQ(journal[i].sequence, (journal[i - 1].sequence + 1) % 256);
    const sim::StreamRecord &last = journal.back();
    EXPECT_TRUE(last.applied);
    EXPECT_FALSE(last.xy);
    ASSERT_EQ(last.lights.size(), 3u);
    EXPECT_EQ(last.lights[1].id, 2);
    EXPECT_EQ(last.lights[1].value[2], 32768); // half of 65535, rounded
    Json red = bridge->lightState("1");
    EXPECT_EQ(red["on"], true);
    EXPECT_EQ(red["bri"], 254);
    EXPECT_EQ(red["colormode"], "xy");
    EXPECT_NEAR(red["xy"][0].get<double>(), 0.64, 0.01);
    EXPECT_NEAR(red["xy"][1].get<double>(), 0.33, 0.01);
    EXPECT_EQ(bridge->lightState("2")["bri"], 128);
    EXPECT_EQ(bridge->lightState("3"), outside);
    EXPECT_EQ(bridge->streamCounters().handshakes, 1u);
}

// A wrong key never gets a session: the handshake fails within its 2 s and says so;
// an identity that owns no stream is refused at once.
TEST_F(StreamTest, AWrongKeyOrAStrangerIsRefused)
{
    const std::string g = makeGroup();
    activate(g);
    const auto start = Clock::now();
    Client wrong(bridge->port(), "00000000000000000000000000000000", {{1, {1, 1, 1}}});
    ASSERT_TRUE(waitUntil([&] { return wrong.up || wrong.failed; }, 4000));
    EXPECT_FALSE(wrong.up);
    EXPECT_TRUE(wrong.inHandshake);
    EXPECT_LT(Clock::now() - start, 2800ms);
    EXPECT_TRUE(wrong.why.contains(QLatin1String("within 2 s"))) << wrong.why.toStdString();
    EXPECT_TRUE(bridge->streamJournal().empty());
    EXPECT_TRUE(waitUntil([&] { return bridge->streamCounters().refused >= 1; }, 3000));

    activate(g, false);
    Client stranger(bridge->port(), kClientKey, {{1, {1, 1, 1}}});
    ASSERT_TRUE(waitUntil([&] { return stranger.up || stranger.failed; }, 4000));
    EXPECT_FALSE(stranger.up);
    EXPECT_TRUE(stranger.why.contains(QLatin1String("unknown psk identity"))) << stranger.why.toStdString();
}

// The bridge ending the stream (another app took over) reaches the client at once;
// a link that loses every datagram leaves the lights as they were, and the next
// message after the loss puts them right.
TEST_F(StreamTest, EndsAndLossesReachTheClient)
{
    const std::string g = makeGroup();
    activate(g);
    Client client(bridge->port(), kClientKey, {{1, {0, 1, 0}}});
    ASSERT_TRUE(waitUntil([&] { return client.up || client.failed; }, 3000));
    ASSERT_TRUE(client.up) << client.why.toStdString();
    ASSERT_TRUE(bridge->waitForStreamMessages(5, 2000ms));

    bridge->setStreamDrop(1.0);
    const auto dropped = bridge->streamCounters().dropped;
    client.scene->flash(1, {1, 0, 0}, 1, 1, 100, Clock::now());
    ASSERT_TRUE(waitUntil([&] { return bridge->streamCounters().dropped > dropped + 5; }, 2000));
    EXPECT_LT(bridge->lightState("1")["xy"][0].get<double>(), 0.4); // still green
    bridge->clearStreamJournal();
    bridge->setStreamDrop(0.0);
    ASSERT_TRUE(bridge->waitForStreamMessages(1, 500ms));
    EXPECT_NEAR(bridge->lightState("1")["xy"][0].get<double>(), 0.64, 0.01);

    const auto ended = Clock::now();
    bridge->endStream();
    ASSERT_TRUE(waitUntil([&] { return client.failed; }, 2000));
    EXPECT_LT(Clock::now() - ended, 500ms);
    EXPECT_FALSE(client.inHandshake);
    EXPECT_EQ(client.why, QStringLiteral("the bridge ended the stream"));
}

// With the budget enforced, an eleventh light command in a second and a second
// group command are refused with 429, as an overloaded bridge does.
TEST(SimBudget, CommandsBeyondTheBudgetAreRefused)
{
    sim::BridgeOptions o;
    o.whitelist = {kKey};
    o.rateLimit = true;
    sim::BridgeSim bridge(o);
    ASSERT_TRUE(bridge.start());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(call(bridge.port(), "PUT", api("/lights/1/state"), R"({"bri":1})").status, 200) << i;
    const Reply refused = call(bridge.port(), "PUT", api("/lights/2/state"), R"({"bri":1})");
    EXPECT_EQ(refused.status, 429);
    EXPECT_NE(refused.body.find("429 Too Many Requests"), std::string::npos);
    EXPECT_EQ(call(bridge.port(), "GET", api("/lights")).status, 200); // reading is free
    EXPECT_EQ(call(bridge.port(), "PUT", api("/groups/1/action"), R"({"on":true})").status, 200);
    EXPECT_EQ(call(bridge.port(), "PUT", api("/groups/1/action"), R"({"on":true})").status, 429);
    EXPECT_EQ(bridge.journal().back().status, 429);
}

} // namespace
