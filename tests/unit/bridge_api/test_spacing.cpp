#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bridge_api/deferredcommand.h"
#include "bridge_api/requestspacer.h"
#include "bridge_api/shutdown.h"
#include "bridge_api/threadregistry.h"
#include "bridge_api/worker.h"
#include "support/qtwait.h"
#include "support/testhttpserver.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Owner = RequestSpacer::Owner;

namespace {
long ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// What a light's deferred command does when its timer fires: ask for the
// spacing's remainder, then hand the request to the bridge's DoWorker.
Clock::time_point issueLightCommand(RequestSpacer& bridge, TestHttpServer& server,
                                    int spacing = 100) {
    const auto issued = Clock::now();
    const int requested = bridge.requestedDelay(spacing);
    startSpacedWorker(bridge, Owner::Light,
                      QString::fromStdString(server.url("/api/key/lights/1/state")), "PUT",
                      R"({"bri":120})", requested, nullptr, nullptr);
    return issued;
}
}  // namespace

class SpacingTest : public ::testing::Test {
protected:
    void SetUp() override { Shutdown::reset(); }
    void TearDown() override {
        ASSERT_TRUE(waitUntil([] { return ThreadRegistry::count() == 0; }));
    }
    TestHttpServer server;
};

TEST_F(SpacingTest, TwoLightCommandsTenMillisecondsApart) {
    RequestSpacer bridge;
    const auto first = issueLightCommand(bridge, server);
    std::this_thread::sleep_for(10ms);
    const auto second = issueLightCommand(bridge, server);
    ASSERT_TRUE(waitUntil([&] { return server.hits().size() == 2; }));
    const auto hits = server.hits();
    // Leaves at once: far from the 180 ms the second waits, with room for a thread
    // start on a loaded machine under ThreadSanitizer.
    EXPECT_LT(ms(hits[0].arrival - first), 90);
    // 200 - d after its issue, d being the ~10 ms since the first planned start.
    const long secondLeft = ms(hits[1].arrival - second);
    EXPECT_GE(secondLeft, 180);
    EXPECT_LE(secondLeft, 300);
}

TEST_F(SpacingTest, ARequestedDelayIsDroppedWhenTheBridgeIsIdleAndAddedWhenBusy) {
    RequestSpacer idle;
    auto issued = Clock::now();
    startSpacedWorker(idle, Owner::Bridge, QString::fromStdString(server.url("/a")), "GET", "", 700,
                      nullptr, nullptr);
    ASSERT_TRUE(waitUntil([&] { return server.hits().size() == 1; }));
    EXPECT_LT(ms(server.hits()[0].arrival - issued), 200);  // not the 700 asked for

    RequestSpacer busy;
    startSpacedWorker(busy, Owner::Bridge, QString::fromStdString(server.url("/b")), "GET", "", 0,
                      nullptr, nullptr);
    issued = Clock::now();
    startSpacedWorker(busy, Owner::Bridge, QString::fromStdString(server.url("/c")), "GET", "", 700,
                      nullptr, nullptr);
    ASSERT_TRUE(waitUntil([&] { return server.hits().size() == 3; }));
    const long left = ms(server.hits()[2].arrival - issued);
    EXPECT_GE(left, 795);
    EXPECT_LE(left, 950);
}

TEST(RequestSpacer, OwnersDelayAndStampAsTheirRulesSay) {
    RequestSpacer s;
    EXPECT_GT(s.distanceMs(), 999LL * 24 * 3600 * 1000);  // a new bridge: 1000 days back
    EXPECT_EQ(s.requestedDelay(100), 0);

    EXPECT_EQ(s.planStart(Owner::Bridge, 700), 0);  // idle bridge: own delay dropped
    EXPECT_LE(s.distanceMs(), 5);
    EXPECT_EQ(s.planStart(Owner::Light, 30), 130);  // busy: own delay + 100
    EXPECT_GE(s.distanceMs(), 120);                 // stamp now lies 130 ms ahead
    {
        // The stamp lies ahead, so the distance shrinks while we read: the
        // delay lies between the readings taken before and after it.
        const auto before = s.distanceMs();
        const int delay = s.requestedDelay(1000);
        const auto after = s.distanceMs();
        EXPECT_GE(delay, 1000 - before);
        EXPECT_LE(delay, 1000 - after);
        EXPECT_LE(before, 130);
    }

    EXPECT_EQ(s.planStart(Owner::Group, 400), 400);  // groups: own delay, stamp now + delay
    EXPECT_GE(s.distanceMs(), 390);
    EXPECT_EQ(s.planStart(Owner::Schedule, 250), 250);  // schedules: stamp now
    EXPECT_LE(s.distanceMs(), 5);
    {
        // The stamp lies behind now, so the distance grows while we read.
        const auto before = s.distanceMs();
        const int delay = s.requestedDelay(100);
        const auto after = s.distanceMs();
        EXPECT_GE(delay, 100 - after);
        EXPECT_LE(delay, 100 - before);
        EXPECT_GT(delay, 0);
    }
    EXPECT_EQ(s.planStart(Owner::EffectHSB, 60), 60);
    EXPECT_EQ(s.planStart(Owner::LightTrack, 0), 0);
}

TEST(RequestSpacer, ConcurrentPlansNeverLoseAStamp) {
    // Effect threads and the GUI thread plan on one bridge at once: only the
    // very first of a burst may leave without delay.
    RequestSpacer s;
    std::atomic<int> undelayed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                if (s.planStart(Owner::Bridge, 0) == 0) ++undelayed;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(undelayed.load(), 1);
}

TEST(RequestSpacer, OnlyOneOfManyEffectsClaimsAQuietBridge) {
    // Random colour effects on one bridge check for 150 ms of quiet and stamp
    // in one step: of a crowd asking at once, one sends and the others wait.
    RequestSpacer s;
    std::atomic<int> claimed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                if (s.claimIfQuiet(150)) ++claimed;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(claimed.load(), 1);
    EXPECT_LT(s.distanceMs(), 150);

    // A stamp far enough in the past or in the future leaves the bridge quiet.
    RequestSpacer later;
    later.stampIn(400);
    EXPECT_TRUE(later.claimIfQuiet(150));
    EXPECT_FALSE(later.claimIfQuiet(150));
}

TEST(DeferredCommand, ABurstFiresOnceOneIntervalAfterTheLastChange) {
    int fired = 0;
    Clock::time_point firedAt;
    DeferredCommand cmd(100, [&] {
        ++fired;
        firedAt = Clock::now();
    });
    Clock::time_point last;
    for (int i = 0; i < 20; ++i) {  // a slider dragged for about 400 ms
        cmd.restart();
        last = Clock::now();
        waitUntil([] { return false; }, 20);
    }
    ASSERT_TRUE(waitUntil([&] { return fired > 0; }, 1000));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(fired, 1);
    EXPECT_GE(ms(firedAt - last), 95);
    EXPECT_LE(ms(firedAt - last), 300);  // about one interval; generous for a loaded machine
    EXPECT_FALSE(cmd.isActive());

    // A reload that is already waiting is not pushed back.
    DeferredCommand reload(1000, [] {});
    reload.startIfStopped();
    waitUntil([] { return false; }, 100);
    const int left = reload.timer()->remainingTime();
    reload.startIfStopped();
    EXPECT_LE(reload.timer()->remainingTime(), left);
    reload.restart();  // a user change does push it back
    EXPECT_GT(reload.timer()->remainingTime(), left);
}
