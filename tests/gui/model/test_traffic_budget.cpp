// The traffic budget as a user meets it: a busy bridge is told on its page and in
// the log, and the change the user made still reaches the light after the pause.
#include <QLabel>
#include <QSlider>
#include <QTest>

#include "support/lumorafixture.h"

using namespace lumoratest;

namespace {

class TrafficBudget : public LumoraFixture {};

TEST_F(TrafficBudget, ABusyBridgeIsShownOnItsPageAndTheChangeStillArrives) {
    startBridges({"small"}, [](sim::BridgeOptions& o) { o.rateLimit = true; });
    startLumora();
    select(bridge()->bMainTreeItem);
    ASSERT_NE(bridge()->lblTraffic, nullptr);
    EXPECT_TRUE(bridge()->lblTraffic->text().startsWith(QStringLiteral("Requests: ")))
        << bridge()->lblTraffic->text().toStdString();

    sim::Fault busy;
    busy.kind = sim::FaultKind::HttpStatus;
    busy.httpStatus = 429;
    busy.path = "/lights/1/state";
    busy.count = 1;
    sim().setFault(busy);
    Tbulb* light = bulb(1);
    select(light->blBulbTreeItem);
    ASSERT_TRUE(waitUntil([&] { return light->TTbBRI != nullptr; }));
    settle();  // the page's re-read of the light is in: it would take the slider back
    ASSERT_NE(light->FState_bri, 150);  // a change, so a request
    const int before = int(logTexts().size());
    releaseSlider(light->TTbBRI, 150);
    // the page of the bridge says it is busy while its requests wait
    ASSERT_TRUE(waitUntil([&] { return bridge()->budget().status().backoffMs > 0; }));
    EXPECT_TRUE(bridge()->lblTraffic->text().contains(QLatin1String("bridge busy (HTTP 429)")))
        << bridge()->lblTraffic->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return sim().lightState("1")["bri"] == 150; }, 4000));
    ASSERT_TRUE(waitUntil([&] { return bridge()->budget().status().backoffMs == 0; }, 2000));
    EXPECT_FALSE(bridge()->lblTraffic->text().contains(QLatin1String("busy")));
    int lines = 0;
    for (const QString& t : logTexts(before)) lines += t.contains(QLatin1String("is busy (HTTP 429)"));
    EXPECT_EQ(lines, 1);
    const auto tries = requests(sim(), "PUT", "/lights/1/state");
    ASSERT_EQ(tries.size(), 2u);
    EXPECT_EQ(tries[0].status, 429);
    EXPECT_EQ(tries[1].status, 200);
}

}  // namespace
