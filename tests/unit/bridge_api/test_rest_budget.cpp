// The traffic budget of a bridge against the simulator enforcing the bridge's own
// budget: what leaves, when, in which order, and how a busy bridge is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "bridge_api/restbudget.h"
#include "bridge_api/shutdown.h"
#include "bridge_api/threadregistry.h"
#include "sim/bridgesim.h"
#include "support/qtwait.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

long ms(Clock::duration d) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

class RestBudgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        Shutdown::reset();
        sim::BridgeOptions o;
        o.whitelist = {sim::kLumoraKey};
        o.rateLimit = true;  // the simulator answers 429 beyond the budget
        bridge = std::make_unique<sim::BridgeSim>(o);
        ASSERT_TRUE(bridge->start());
        budget = std::make_unique<RestBudget>(QStringLiteral("Sim"),
                                              [this](const QString& l) { log << l; });
    }
    void TearDown() override {
        ASSERT_TRUE(waitUntil([] { return ThreadRegistry::count() == 0; }, 10000));
    }
    QString url(const std::string& path) const {
        return QString::fromStdString("http://" + bridge->address() + "/api/" + sim::kLumoraKey +
                                      path);
    }
    void put(const std::string& path, const QString& body, Worker::Handler h = nullptr,
             QObject* owner = nullptr) {
        budget->submit(url(path), QStringLiteral("PUT"), body, 0, owner, std::move(h));
    }
    std::vector<sim::JournalEntry> puts() const {
        std::vector<sim::JournalEntry> out;
        for (const auto& e : bridge->journal())
            if (e.method == "PUT") out.push_back(e);
        return out;
    }
    // The most requests that arrived within any window of `windowMs`.
    static int busiestWindow(const std::vector<sim::JournalEntry>& hits, long windowMs) {
        int most = 0;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            int n = 0;
            for (std::size_t j = i; j < hits.size(); ++j)
                n += ms(hits[j].arrival - hits[i].arrival) < windowMs;
            most = std::max(most, n);
        }
        return most;
    }

    std::unique_ptr<sim::BridgeSim> bridge;
    std::unique_ptr<RestBudget> budget;
    QStringList log;
};

TEST(RestBudgetRules, KindsKeysAndMergedStates) {
    const QString api = QStringLiteral("http://10.0.0.2/api/key");
    const struct {
        const char* path;
        const char* method;
        RestBudget::Kind kind;
        bool replaces;
    } cases[] = {
        {"/lights/3/state", "PUT", RestBudget::Kind::Light, true},
        {"/lights/3/state/", "PUT", RestBudget::Kind::Light, true},
        {"/lights/3", "PUT", RestBudget::Kind::Light, false},  // a rename is no state
        {"/lights/3/state", "GET", RestBudget::Kind::Light, false},
        {"/groups/2/action", "PUT", RestBudget::Kind::Group, true},
        {"/groups/2", "PUT", RestBudget::Kind::Group, false},
        {"/groups", "POST", RestBudget::Kind::Group, false},
        {"/groups/2", "GET", RestBudget::Kind::Light, false},
        // a point-symbol show paces its transmissions itself
        {"/groups/2/transmitsymbol", "PUT", RestBudget::Kind::Light, false},
        {"/config", "PUT", RestBudget::Kind::Light, false},
        {"/schedules/1", "DELETE", RestBudget::Kind::Light, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString u = api + QLatin1String(c.path);
        EXPECT_EQ(RestBudget::kindOf(u, QLatin1String(c.method)), c.kind);
        EXPECT_EQ(!RestBudget::replaceKey(u, QLatin1String(c.method)).isEmpty(), c.replaces);
    }
    // The newest values win, the members it leaves out stay.
    EXPECT_EQ(RestBudget::mergeBodies(R"({"on":true,"bri":10})", R"({"bri":200,"hue":5})"),
              QStringLiteral(R"({"on":true,"bri":200,"hue":5})"));
    EXPECT_EQ(RestBudget::mergeBodies(QStringLiteral("not json"), R"({"bri":1})"),
              QStringLiteral(R"({"bri":1})"));
    // Switching off replaces a waiting state whole: a light that is off refuses colours.
    EXPECT_TRUE(RestBudget::replacesWhole(R"({"on":false,"transitiontime":6})"));
    EXPECT_FALSE(RestBudget::replacesWhole(R"({"on":true,"hue":5})"));
    EXPECT_FALSE(RestBudget::replacesWhole(R"({"bri":5})"));
    EXPECT_FALSE(RestBudget::replacesWhole(QStringLiteral("not json")));
}

// A burst of 25 light commands and 2 group commands leaves paced, ten light commands
// and one group command a second, all in the order given; the bridge that enforces
// its budget never has to refuse one.
TEST_F(RestBudgetTest, ABurstLeavesWithinTheBudgetInOrder) {
    const auto start = Clock::now();
    for (int i = 1; i <= 25; ++i)
        put("/lights/" + std::to_string(i % 16 + 1), QStringLiteral(R"({"bri":%1})").arg(i));
    for (int g = 1; g <= 2; ++g)
        budget->submit(url("/groups/" + std::to_string(g) + "/action"), QStringLiteral("PUT"),
                       QStringLiteral(R"({"hue":%1})").arg(g), 0, nullptr, nullptr);
    EXPECT_EQ(budget->status().queued, 25 + 2 - 1);
    // every request in and answered: the journal holds a request before its answer
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto all = puts();
            return all.size() == 27 && std::all_of(all.begin(), all.end(), [](const auto& e) {
                       return e.status != 0;
                   });
        },
        8000));
    std::vector<sim::JournalEntry> lights, groups;
    for (const auto& e : puts()) {
        EXPECT_EQ(e.status, 200) << e.path;  // no 429 from the bridge's own budget
        (e.path.find("/groups/") != std::string::npos ? groups : lights).push_back(e);
    }
    EXPECT_LE(busiestWindow(lights, 850), 10);
    EXPECT_LE(busiestWindow(groups, 850), 1);
    // 25 light commands take 2.4 s; the group commands wait behind them
    EXPECT_GE(ms(lights.back().arrival - start), 2350);
    EXPECT_LT(ms(lights.back().arrival - start), 3200);
    // The first group command left with the last light command (its own budget was free
    // then), never before: which of the two threads reaches the bridge first is chance.
    EXPECT_GE(ms(groups.front().arrival - start), 2350);
    EXPECT_LT(std::abs(ms(groups.front().arrival - lights.back().arrival)), 100);
    for (std::size_t i = 0; i < lights.size(); ++i)
        EXPECT_NE(lights[i].body.find("\"bri\":" + std::to_string(i + 1) + "}"), std::string::npos)
            << i << " " << lights[i].body;
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].body, R"({"hue":2})");
    EXPECT_GE(ms(groups[1].arrival - groups[0].arrival), 990);
    EXPECT_TRUE(log.isEmpty());
}

// While a light's state waits for its turn, a newer one takes its place: the bridge
// gets one request with the newest values (and what the older one set besides).
TEST_F(RestBudgetTest, TheNewestStateOfAQueuedLightReplacesTheOlder) {
    put("/lights/1", R"({"name":"a"})");  // leaves at once; the rest wait their turn
    int handled = 0;
    QObject light;  // the light both changes come from
    put("/lights/3/state", R"({"on":true,"bri":10})", [&](Worker*) { ++handled; }, &light);
    put("/lights/4/state", R"({"bri":20})");
    put("/lights/3/state", R"({"bri":30,"hue":1000})", [&](Worker*) { ++handled; }, &light);
    EXPECT_EQ(budget->status().queued, 2);
    ASSERT_TRUE(waitUntil([&] { return puts().size() == 3; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return handled > 0; }));
    const auto all = puts();
    EXPECT_EQ(all[1].path, "/api/" + std::string(sim::kLumoraKey) + "/lights/3/state");
    EXPECT_EQ(all[1].body, R"({"on":true,"bri":30,"hue":1000})");
    EXPECT_EQ(all[2].body, R"({"bri":20})");
    EXPECT_EQ(bridge->lightState("3")["bri"], 30);
    // both handlers hear the one reply: a sender counting its requests gets each answer
    ASSERT_TRUE(waitUntil([&] { return handled == 2; }));
}

// A flash: its end is planned for later and keeps its own moment, so the flash is
// seen; it takes no place of the start still waiting for its turn.
TEST_F(RestBudgetTest, AStatePlannedForLaterKeepsItsMoment) {
    put("/lights/1", R"({"name":"a"})");  // leaves at once; the flash waits its turn
    put("/lights/3/state", R"({"on":true,"hue":100})");
    budget->submit(url("/lights/3/state"), QStringLiteral("PUT"), R"({"on":false})", 700, nullptr,
                   nullptr);
    EXPECT_EQ(budget->status().queued, 2);
    ASSERT_TRUE(waitUntil([&] { return puts().size() == 3; }, 5000));
    const auto all = puts();
    EXPECT_EQ(all[1].body, R"({"on":true,"hue":100})");
    EXPECT_EQ(all[2].body, R"({"on":false})");
    EXPECT_GE(ms(all[2].arrival - all[1].arrival), 500);
}

// A sender that stops (a show's Stop): what it queued and was not sent yet goes nowhere
// and its handlers stay quiet; a request another sender shares goes on without its handler.
TEST_F(RestBudgetTest, WithdrawnRequestsAreNotSent) {
    QObject show, other;
    int showHandled = 0, otherHandled = 0;
    const auto submit = [&](const char* path, const char* body, int delayMs, QObject* owner,
                            int& handled) {
        budget->submit(url(path), QStringLiteral("PUT"), QString::fromUtf8(body), delayMs, owner,
                       [&handled](Worker*) { ++handled; });
    };
    put("/lights/1", R"({"name":"a"})");  // leaves at once; the rest wait their turn
    submit("/lights/2/state", R"({"on":true})", 300, &show, showHandled);
    submit("/lights/3/state", R"({"on":true,"bri":1})", 0, &show, showHandled);
    submit("/lights/3/state", R"({"hue":2})", 0, &other, otherHandled);  // joins the show's
    submit("/lights/4/state", R"({"on":true,"bri":4})", 0, &other, otherHandled);
    EXPECT_EQ(budget->withdraw(&show), 2);
    EXPECT_EQ(budget->withdraw(&show), 0);
    EXPECT_EQ(budget->status().queued, 2);
    ASSERT_TRUE(waitUntil([&] { return otherHandled == 2; }, 5000));
    // a last request, planned after the withdrawn one's moment: nothing else comes before it
    budget->submit(url("/lights/5"), QStringLiteral("PUT"), R"({"name":"end"})", 400, nullptr,
                   nullptr);
    ASSERT_TRUE(waitUntil([&] { return puts().size() == 4; }, 5000));
    const auto all = puts();
    const std::string api = "/api/" + std::string(sim::kLumoraKey);
    EXPECT_EQ(all[1].path, api + "/lights/3/state");
    EXPECT_EQ(all[1].body, R"({"on":true,"bri":1,"hue":2})");
    EXPECT_EQ(all[2].path, api + "/lights/4/state");
    EXPECT_EQ(all[3].path, api + "/lights/5");
    EXPECT_EQ(showHandled, 0);
}

// A bridge that answers 429 (or 503) is left alone 1 s, then 2 s, ... with one log line;
// the refused request goes out again after the pause, and its handler sees the success.
TEST_F(RestBudgetTest, ABusyBridgeIsLeftAloneLongerEachTime) {
    for (const int status : {429, 503}) {
        SCOPED_TRACE(status);
        bridge->clearJournal();
        log.clear();
        sim::Fault f;
        f.kind = sim::FaultKind::HttpStatus;
        f.httpStatus = status;
        f.count = 2;
        bridge->setFault(f);
        QString reply;
        put("/lights/1/state", R"({"bri":77})", [&](Worker* w) { reply = w->FResult; });
        ASSERT_TRUE(waitUntil([&] { return budget->status().backoffMs > 0; }));
        EXPECT_EQ(budget->status().backoffStatus, status);
        EXPECT_TRUE(RestBudget::statusText(budget->status())
                        .contains(QStringLiteral("bridge busy (HTTP %1)").arg(status)));
        ASSERT_TRUE(waitUntil([&] { return !reply.isEmpty(); }, 8000));
        EXPECT_TRUE(reply.contains(QLatin1String("success"))) << reply.toStdString();
        const auto tries = puts();
        ASSERT_EQ(tries.size(), 3u);
        EXPECT_EQ(tries[0].status, status);
        EXPECT_EQ(tries[2].status, 200);
        const long first = ms(tries[1].arrival - tries[0].arrival);
        const long second = ms(tries[2].arrival - tries[1].arrival);
        EXPECT_GE(first, 990);
        EXPECT_LT(first, 1600);
        EXPECT_GE(second, 1990);
        EXPECT_LT(second, 2700);
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log.first().startsWith(
            QStringLiteral("Bridge Sim is busy (HTTP %1): its requests wait").arg(status)));
        // the answer ended the busy spell: the next request leaves at once
        const auto before = Clock::now();
        put("/lights/2/state", R"({"bri":5})");
        ASSERT_TRUE(waitUntil([&] { return puts().size() == 4; }));
        EXPECT_LT(ms(puts()[3].arrival - before), 300);
    }
}

}  // namespace
