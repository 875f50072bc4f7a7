// The lamp panel's poller against simulated bridges: it follows light changes
// and shows every kind of failure as a bridge that does not answer.
#include "sim/simcluster.h"
#include "simclient.h"
#include "support/qtwait.h"

#include "bridgewatcher.h"
#include "lampcolour.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <memory>

using namespace simtest;

namespace {

// The simulated bridges accept only `kKey`. Any other key is met with the bridge's unauthorized
// error.
sim::BridgeOptions opts() {
    sim::BridgeOptions o;
    o.whitelist = {kKey};
    return o;
}

class LampPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two bridges are built. If starting fails, the test stops here, before any watcher is
        // made.
        cluster = std::make_unique<sim::SimCluster>(sim::SimCluster::numbered(2, opts()));
        ASSERT_TRUE(cluster->start());
    }

    // Each watcher gives up on a request after 1000 ms and polls every 100 ms. The returned
    // pointer owns it, so polling ends when the test drops it.
    std::unique_ptr<BridgeWatcher> watch(std::size_t bridge, const std::string& key = kKey) {
        auto w = std::make_unique<BridgeWatcher>(
            QString::fromStdString(cluster->bridge(bridge).address()), QString::fromStdString(key));
        w->setTimeout(1000);
        w->start(100);
        return w;
    }

    // Searches the current view linearly by id and returns null when no lamp has that id.
    static const LampState* lamp(const BridgeWatcher& w, const QString& id) {
        for (const LampState& l : w.view().lamps)
            if (l.id == id) return &l;
        return nullptr;
    }

    std::unique_ptr<sim::SimCluster> cluster;
};

TEST_F(LampPanelTest, ShowsBothBridgesAndFollowsAPut) {
    auto a = watch(0), b = watch(1);
    // Both watchers must have had a successful read before names and lamps are compared.
    ASSERT_TRUE(waitUntil([&] { return a->view().answering && b->view().answering; }));
    EXPECT_EQ(a->view().name, QString::fromStdString(cluster->bridge(0).name()));
    EXPECT_EQ(b->view().name, QString::fromStdString(cluster->bridge(1).name()));
    // The default fixture gives each bridge 16 lights, read in number order from 1 to 16.
    ASSERT_EQ(a->view().lamps.size(), 16);
    EXPECT_EQ(a->view().lamps.front().id, "1");
    EXPECT_EQ(a->view().lamps.back().id, "16");
    // The simulator's own state for light 2 is the reference for what the watcher read.
    const sim::Json state = cluster->bridge(0).lightState("2");
    const LampState* two = lamp(*a, "2");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->on, state["on"].get<bool>());
    EXPECT_EQ(two->bri, state["bri"].get<int>());
    EXPECT_EQ(two->colormode.toStdString(), state["colormode"].get<std::string>());

    // Light 1 of bridge A to full red; bridge B is not touched.
    ASSERT_EQ(call(cluster->bridge(0).port(), "PUT", api("/lights/1/state"),
                   R"({"on":true,"bri":254,"hue":0,"sat":254})")
                  .status,
              200);
    // The watcher sees the PUT only on a later poll, so the test waits for the colour rather than
    // checking at once.
    ASSERT_TRUE(waitUntil([&] {
        const LampState* one = lamp(*a, "1");
        return one && lampColour(*one) == QColor(255, 0, 0);
    }));
    EXPECT_EQ(lamp(*a, "1")->colormode, "hs");
    // Bridge B keeps its own state, so its light 1 must not have turned red.
    EXPECT_NE(lampColour(*lamp(*b, "1")), QColor(255, 0, 0));

    // An xy colour on bridge B, then switched off.
    call(cluster->bridge(1).port(), "PUT", api("/lights/1/state"),
         R"({"on":true,"bri":254,"xy":[0.15,0.06]})");
    ASSERT_TRUE(waitUntil([&] {
        const LampState* one = lamp(*b, "1");
        // This is the blue primary, so blue should be near 255 and red near 0.
        return one && one->colormode == "xy" && lampColour(*one).blue() > 250 &&
               lampColour(*one).red() < 5;
    }));
    call(cluster->bridge(1).port(), "PUT", api("/lights/1/state"), R"({"on":false})");
    // Switching off gives the off grey whatever colour the lamp had.
    ASSERT_TRUE(waitUntil([&] { return lampColour(*lamp(*b, "1")) == offGrey(); }));
}

TEST_F(LampPanelTest, PollsAFewTimesASecondOneAtATime) {
    auto a = watch(0);  // every 100 ms
    // Two polls are waited for before the journal is cleared, so start-up traffic does not count.
    // `before` marks where the counted polls begin.
    ASSERT_TRUE(waitUntil([&] { return a->polls() >= 2; }));
    cluster->bridge(0).clearJournal();
    QElapsedTimer clock;
    clock.start();
    const int before = a->polls();
    ASSERT_TRUE(waitUntil([&] { return a->polls() >= before + 8; }));
    EXPECT_LT(clock.elapsed(), 4000);  // a few a second, even on a loaded machine

    const std::vector<sim::JournalEntry> journal = cluster->bridge(0).journal();
    // Eight polls are counted, but the check asks for at least seven journal entries.
    ASSERT_GE(journal.size(), 7u);
    for (const auto& e : journal) {
        EXPECT_EQ(e.method, "GET");
        EXPECT_EQ(e.path, "/api/" + kKey);
    }
    // Paced by the interval, never a burst: no more requests than 100 ms steps allow.
    // One request may arrive late on a loaded machine (seen: 90 ms), so two arrivals
    // can lie close; the count over the whole span cannot grow.
    const auto spanMs = (journal.back().arrival_us - journal.front().arrival_us) / 1000;
    EXPECT_LE(std::int64_t(journal.size()) - 1, spanMs / 100 + 2) << spanMs << " ms";
}

TEST_F(LampPanelTest, FailuresGreyTheBridgeAndItRecovers) {
    auto a = watch(0);
    ASSERT_TRUE(waitUntil([&] { return a->view().answering; }));
    sim::BridgeSim& bridge = cluster->bridge(0);

    struct Step {
        sim::FaultKind kind;
        const char* problem;
    };
    // Each fault is paired with the start of its expected problem text. Drop's empty prefix
    // matches any text, so for that fault only the loss of answering is checked.
    const Step steps[] = {
        {sim::FaultKind::Malformed, "reply is not JSON"},
        {sim::FaultKind::Truncate, "reply is not JSON"},
        {sim::FaultKind::HttpStatus, "HTTP status 503"},
        {sim::FaultKind::Hang, "no reply within 1000 ms"},
        {sim::FaultKind::Drop, ""},
    };
    for (const Step& s : steps) {
        sim::Fault fault;
        fault.kind = s.kind;
        // setFault returns an id, and clearFault later takes that id to remove just this fault.
        const int id = bridge.setFault(fault);
        // The 5000 ms limit leaves room for the 1000 ms reply timeout plus the poll interval.
        ASSERT_TRUE(waitUntil([&] { return !a->view().answering; }, 5000)) << s.problem;
        EXPECT_TRUE(a->view().problem.startsWith(QString::fromLatin1(s.problem)))
            << a->view().problem.toStdString();
        // The lamps stay, drawn grey.
        ASSERT_EQ(a->view().lamps.size(), 16);
        EXPECT_EQ(lampColour(a->view().lamps.front(), a->view().answering), unreachableGrey());
        bridge.clearFault(id);
        // The bridge must answer again before the next fault, so every step starts from a working
        // view.
        ASSERT_TRUE(waitUntil([&] { return a->view().answering; }, 5000)) << s.problem;
    }

    // The full datastore reply is larger than 1000 bytes, so the next poll fails with the size
    // problem.
    a->setMaxReplyBytes(1000);
    ASSERT_TRUE(waitUntil([&] { return !a->view().answering; }));
    EXPECT_TRUE(a->view().problem.startsWith("reply larger than 1000 bytes"));

    // Bridge 1 is stopped before its watcher starts, so no read ever succeeds. Only the presence
    // of a problem is checked, not its wording.
    cluster->bridge(1).stop();
    auto b = watch(1);
    ASSERT_TRUE(waitUntil([&] { return b->polls() >= 1; }));
    EXPECT_FALSE(b->view().answering);
    EXPECT_FALSE(b->view().problem.isEmpty());
}

TEST_F(LampPanelTest, UnknownKeyShowsTheBridgesError) {
    // With an unknown key, the bridge's error description becomes the problem exactly. The list
    // stays empty because there was never a good read.
    auto a = watch(0, "NotAKnownUser");
    ASSERT_TRUE(waitUntil([&] { return a->polls() >= 1; }));
    EXPECT_FALSE(a->view().answering);
    EXPECT_EQ(a->view().problem, "unauthorized user");
    EXPECT_TRUE(a->view().lamps.isEmpty());
}

}  // namespace
