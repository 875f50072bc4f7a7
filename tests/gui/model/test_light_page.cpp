// A light's page driven as a user would, against a simulated bridge; every
// request is checked in the simulator's journal.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <chrono>

#include "bridge_api/httpclient.h"
#include "support/lumorafixture.h"

using namespace lumoratest;
using Clock = std::chrono::steady_clock;

namespace {
// Steady-clock time in microseconds; tests subtract it from a journal entry's arrival_us to
// measure how long a request took to reach the simulator.
std::int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}
}  // namespace

class LightPage : public LumoraFixture {
protected:
    // The app is not started here, so a test can change the simulator's state first, as the hue
    // test does with putState before startLumora.
    void SetUp() override {
        LumoraFixture::SetUp();
        startBridges({"small"});
    }
    // Opens the light's page and waits for the reload its selection causes.
    Tbulb* open(int number) {
        Tbulb* l = bulb(number);
        // Counting the GETs before selecting keeps an earlier reload of the same light from
        // satisfying the wait.
        const std::size_t before =
            requests(sim(), "GET", "/lights/" + std::to_string(number)).size();
        select(l->blBulbTreeItem);
        EXPECT_TRUE(waitUntil([&] {
            return requests(sim(), "GET", "/lights/" + std::to_string(number)).size() > before;
        }));
        settle();  // its reply applied
        // Clearing the journal here means each test sees only the requests its own later actions
        // cause.
        sim().clearJournal();
        return l;
    }
    // Sends a PUT straight to the simulator's state resource for the light, not through the app; a
    // failed request stops the test.
    void putState(int number, const std::string& body) {
        HttpClient http;
        http.setReadTimeout(2000);
        const auto r = http.put("http://" + sim().address() + "/api/" + sim::kLumoraKey +
                                    "/lights/" + std::to_string(number) + "/state",
                                body);
        ASSERT_TRUE(r.ok);
    }
    std::vector<sim::JournalEntry> statePuts(int number) {
        return requests(sim(), "PUT", "/lights/" + std::to_string(number) + "/state");
    }
};

// Each light opens its own page and tab with the same slider ranges; only whether the colour
// temperature slider is enabled differs from light to light.
TEST_F(LightPage, ControlsTheirRangesAndTheFixedColourTemperatureModels) {
    startLumora();
    struct Case {
        int light;
        bool ctEnabled;
    } cases[] = {{5, false} /* LST001 */,
                 {11, false} /* LLC012 */,
                 {1, true} /* LCT001 */,
                 {6, true} /* LST002 */,
                 {16, true} /* a model named nowhere */};
    for (const Case& c : cases) {
        Tbulb* l = open(c.light);
        ASSERT_EQ(window->currentObjectPage(), l->BulbTabControl.data());
        EXPECT_EQ(window->Tabs->tabText(window->Tabs->currentIndex()), l->Fname);
        EXPECT_EQ(l->TTbCTR->isEnabled(), c.ctEnabled) << c.light;
        EXPECT_EQ(l->TTbHUE->minimum(), 0);
        EXPECT_EQ(l->TTbHUE->maximum(), 360);
        EXPECT_EQ(l->TTbSAT->maximum(), 254);
        EXPECT_EQ(l->TTbBRI->minimum(), -1);
        EXPECT_EQ(l->TTbCTR->minimum(), 153);
        EXPECT_EQ(l->TTbCTR->maximum(), 500);
        EXPECT_FALSE(l->TTbHUE->hasTracking());
        EXPECT_EQ(l->bBulbAlertBreathe30->text(), "Breathe 30 seconds (heartbeat)");
        // The copy-from list has one entry per light on the bridge.
        EXPECT_EQ(l->TcbCopyFrom->count(), bridge()->Bulbs.size());
    }
    // The unreachable picture shows exactly for a light the bridge cannot reach.
    EXPECT_FALSE(bulb(16)->FState_reachable);
    // Light 16 is unreachable and shows the picture; light 1 is reachable and hides it.
    EXPECT_FALSE(bulb(16)->iUnReachable->isHidden());
    EXPECT_TRUE(bulb(1)->iUnReachable->isHidden());
    // Building and opening pages sent nothing but the reloads.
    for (const auto& e : sim().journal()) EXPECT_EQ(e.method, "GET") << e.path;
}

TEST_F(LightPage, AWhiteLightWithoutColourKeysReadsZeroes) {
    startLumora();
    const int logStart = static_cast<int>(LogBook::instance().lines().size());
    Tbulb* porch = open(14);  // LWB010: brightness only
    EXPECT_EQ(porch->FState_hue, 0);
    EXPECT_EQ(porch->FState_sat, 0);
    EXPECT_EQ(porch->FState_ct, 0);
    EXPECT_EQ(porch->FState_xy_x, 0.0);
    // Missing colour keys read as zero and an empty colour mode; the CT slider sits at its minimum
    // of 153, and nothing is logged as an error.
    EXPECT_EQ(porch->FState_colormode, "");
    EXPECT_EQ(porch->TTbHUE->value(), 0);
    EXPECT_EQ(porch->TTbSAT->value(), 0);
    EXPECT_EQ(porch->TTbCTR->value(), 153);
    EXPECT_TRUE(logTexts(logStart).isEmpty());
}

TEST_F(LightPage, HueRunsZeroTo360AndIsSentTimes182) {
    // Set on the simulator before the app starts, so the app's first read already sees 65535.
    putState(1, R"({"hue":65535})");
    startLumora();
    Tbulb* l = open(1);
    EXPECT_EQ(l->FState_hue, 65535);
    // 65535 from the bridge shows at the slider's top, 360.
    EXPECT_EQ(l->TTbHUE->value(), 360);
    releaseSlider(l->TTbHUE, 0);
    const std::int64_t released = nowUs();
    // Two releases, to 0 and then to 360, fall within 100 ms; only the last value is sent, and
    // only once.
    releaseSlider(l->TTbHUE, 360);
    ASSERT_TRUE(waitUntil([&] { return statePuts(1).size() == 1; }));
    settle();
    const auto puts = statePuts(1);
    ASSERT_EQ(puts.size(), 1u);  // the two releases within 100 ms made one request
    // 360 times 182 is 65520, so the top value is not sent back as 65535.
    EXPECT_EQ(puts[0].body, R"({"hue":65520})");
    // Measured from the second release, the request arrives after a delay of roughly 100 ms and
    // within 400 ms.
    EXPECT_GE(puts[0].arrival_us - released, 90'000);
    EXPECT_LT(puts[0].arrival_us - released, 400'000);
    // The reply names the hue alone; the colour mode becomes "hs" by it.
    ASSERT_TRUE(waitUntil([&] { return l->FState_hue == 65520; }));
    EXPECT_EQ(l->FState_colormode, "hs");
    // The reply carries no colormode, so the app sets hs by itself.
    EXPECT_EQ(puts[0].reply.find("colormode"), std::string::npos);
}

TEST_F(LightPage, SwitchingSendsOnlyWhatChangesAndCoalescesClicks) {
    startLumora();
    Tbulb* l = open(1);
    ASSERT_TRUE(l->FState_on);
    QTest::mouseClick(l->bBulbControlON, Qt::LeftButton);
    settle();
    // The light is already on, so its ON button sends nothing.
    EXPECT_TRUE(statePuts(1).empty());  // already on: nothing

    std::int64_t last = 0;
    // Three OFF clicks 20 ms apart; last keeps the time of the final click.
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(l->bBulbControlOff, Qt::LeftButton);
        last = nowUs();
        QTest::qWait(20);
    }
    ASSERT_TRUE(waitUntil([&] { return !statePuts(1).empty(); }));
    settle();
    const auto puts = statePuts(1);
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body, R"({"on":false})");
    // Measured from the last click, the arrival time shows that each click restarts the delay.
    EXPECT_GE(puts[0].arrival_us - last, 90'000);
    EXPECT_LT(puts[0].arrival_us - last, 400'000);
    ASSERT_TRUE(waitUntil([&] { return !l->FState_on; }));
    EXPECT_EQ(l->TTbBRI->value(), -1);
    // The tree icon switches between ImagePack16 entry 0 when off and entry 1 when on.
    EXPECT_EQ(l->blBulbTreeItem->icon(0).cacheKey(), window->ImagePack16[0].cacheKey());
    EXPECT_TRUE(logTexts().contains("Living ceiling(1) turned off"));

    // The row's ON switches it back.
    sim().clearJournal();
    select(bridge()->bBulbsTreeItem);
    // The ON button on the row of the lights list page.
    QTest::mouseClick(l->TOnButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return l->FState_on; }));
    ASSERT_EQ(statePuts(1).size(), 1u);
    EXPECT_EQ(statePuts(1)[0].body, R"({"on":true})");
    EXPECT_EQ(l->blBulbTreeItem->icon(0).cacheKey(), window->ImagePack16[1].cacheKey());
}

TEST_F(LightPage, BrightnessSwitchesOffAtMinusOneAndOnWithALevel) {
    startLumora();
    Tbulb* l = open(1);
    const int level = l->FState_bri;
    ASSERT_TRUE(l->FState_on);
    releaseSlider(l->TTbBRI, 100);
    // Both releases fall within one delay and the final value equals the held level, so no request
    // results.
    releaseSlider(l->TTbBRI, level);  // back to the level held: nothing to send
    settle();
    EXPECT_TRUE(statePuts(1).empty());

    // -1 means off, so the body carries only on:false.
    releaseSlider(l->TTbBRI, -1);
    ASSERT_TRUE(waitUntil([&] { return !l->FState_on; }));
    ASSERT_EQ(statePuts(1).size(), 1u);
    EXPECT_EQ(statePuts(1)[0].body, R"({"on":false})");

    // Off, the level it had is sent with "on": the light comes on at it.
    sim().clearJournal();
    releaseSlider(l->TTbBRI, level);
    ASSERT_TRUE(waitUntil([&] { return !statePuts(1).empty(); }));
    EXPECT_EQ(statePuts(1)[0].body,
              QStringLiteral(R"({"on":true,"bri":%1})").arg(level).toStdString());
    EXPECT_TRUE(l->FState_on);  // before any reply
    ASSERT_TRUE(waitUntil([&] { return sim().lightState("1")["on"].get<bool>(); }));

    sim().clearJournal();
    releaseSlider(l->TTbBRI, -1);
    ASSERT_TRUE(waitUntil([&] { return !l->FState_on; }));
    sim().clearJournal();
    // Switched off by -1, the light gets the new level 100 sent together with on.
    releaseSlider(l->TTbBRI, 100);
    ASSERT_TRUE(waitUntil([&] { return !statePuts(1).empty(); }));
    EXPECT_EQ(statePuts(1)[0].body, R"({"on":true,"bri":100})");
    ASSERT_TRUE(waitUntil([&] { return l->FState_bri == 100; }));
    // The simulator itself now holds brightness 100.
    EXPECT_EQ(sim().lightState("1")["bri"], 100);
}

TEST_F(LightPage, ColourIsNotSentWhileTheLightIsOff) {
    startLumora();
    Tbulb* l = open(3);  // Kitchen, off
    ASSERT_FALSE(l->FState_on);
    releaseSlider(l->TTbHUE, 120);
    releaseSlider(l->TTbSAT, 10);
    releaseSlider(l->TTbCTR, 300);
    settle();
    // Hue, saturation and CT released while the light is off send nothing.
    EXPECT_TRUE(statePuts(3).empty());
}

TEST_F(LightPage, AReplyWithASuccessAndAnErrorIsHandledInOrder) {
    startLumora();
    Tbulb* l = open(1);
    sim::Fault f;
    f.kind = sim::FaultKind::Reply;
    f.path = "/lights/1/state$";
    // The third success has its path in upper case and is still applied as off, so paths are
    // matched regardless of case.
    f.replyBody =
        R"([{"success":{"/lights/1/state/bri":120}},)"
        R"({"error":{"type":7,"address":"/lights/1/state/hue","description":"invalid value, 99999, for parameter, hue"}},)"
        R"({"success":{"/LIGHTS/1/STATE/ON":false}}])";
    sim().setFault(f);
    const int logStart = static_cast<int>(LogBook::instance().lines().size());
    releaseSlider(l->TTbSAT, 10);
    ASSERT_TRUE(waitUntil([&] { return logTexts(logStart).size() >= 3; }));
    EXPECT_EQ(logTexts(logStart),
              (QStringList{"Living ceiling(1) brightness set to 120",
                           "Living ceiling(1) error: invalid value, 99999, for parameter, hue",
                           "Living ceiling(1) turned off"}));
    // The brightness is applied, but the slider shows -1 because the last entry switched the light
    // off.
    EXPECT_EQ(l->FState_bri, 120);
    EXPECT_EQ(l->TTbBRI->value(), -1);  // off
    EXPECT_EQ(l->blBulbTreeItem->icon(0).cacheKey(), window->ImagePack16[0].cacheKey());

    // A reply that is no array changes nothing and is reported whole.
    sim().clearFaults();
    // f keeps its path and kind from before; only the body changes.
    f.replyBody = R"({"not":"a reply"})";
    sim().setFault(f);
    // Forced on so that the saturation release is sent at all.
    l->FState_on = true;
    releaseSlider(l->TTbSAT, 20);
    ASSERT_TRUE(
        waitUntil([&] { return logTexts().contains(R"(Exception in {"not":"a reply"})"); }));
}

TEST_F(LightPage, RenamingChangesTheTreeAndTabOnlySuccessAndARefusalIsShown) {
    startLumora();
    Tbulb* l = open(2);
    select(bridge()->bBulbsTreeItem);
    const QString tooLong(300, QChar(u'x'));  // longer than a bridge takes
    l->TSetNameEdit->setText(tooLong);
    QTest::mouseClick(l->TSetNameButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !requests(sim(), "PUT", "/lights/2").empty(); }));
    settle();
    // After a refusal the name is unchanged in both the model and the tree.
    EXPECT_EQ(l->Fname, "Living floor");
    EXPECT_EQ(l->blBulbTreeItem->text(0), "Living floor");
    // The edit shows the name the bridge holds, and the bridge's reason is on screen.
    EXPECT_EQ(l->TSetNameEdit->text(), "Living floor");
    const QString refusal = "The bridge did not rename light \"Living floor\": invalid value, \"" +
                            tooLong + "\"}, for parameter, name";  // the raw body text
    // scripted->shown records the messages shown to the user, and the last one must be the
    // refusal.
    ASSERT_FALSE(scripted->shown.isEmpty());
    EXPECT_EQ(scripted->shown.back().text, refusal);
    EXPECT_TRUE(logTexts().contains(refusal));

    sim().clearJournal();
    l->TSetNameEdit->setText(QStringLiteral("Sofa \"reading\" lamp äö"));
    QTest::mouseClick(l->TSetNameButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return l->Fname != "Living floor"; }));
    ASSERT_EQ(requests(sim(), "PUT", "/lights/2").size(), 1u);
    EXPECT_EQ(requests(sim(), "PUT", "/lights/2")[0].body,
              R"({"name":"Sofa \"reading\" lamp äö"})");
    EXPECT_EQ(l->Fname, QStringLiteral("Sofa \"reading\" lamp äö"));
    EXPECT_EQ(l->blBulbTreeItem->text(0), l->Fname);
    EXPECT_TRUE(
        logTexts().contains(QStringLiteral("lights/2/.name set to Sofa \"reading\" lamp äö.")));
    // Reselecting the light shows its new name on the tab.
    select(l->blBulbTreeItem);
    EXPECT_EQ(window->Tabs->tabText(window->Tabs->currentIndex()), l->Fname);
}

TEST_F(LightPage, SelectingRereadsTheLightOnceAndShowsWhatTheBridgeHolds) {
    startLumora();
    Tbulb* l = bulb(2);
    // Set on the simulator directly, so the app sees these values only through a reload.
    putState(2, R"({"on":true,"bri":33,"sat":44,"hue":18200,"ct":250})");
    sim().clearJournal();
    select(l->blBulbTreeItem);
    select(bridge()->bBulbsTreeItem);
    select(l->blBulbTreeItem);  // again while the first reload still waits
    ASSERT_TRUE(waitUntil([&] { return l->FState_bri == 33; }));
    settle();
    // Two selections made while the first reload waits produce a single GET.
    EXPECT_EQ(requests(sim(), "GET", "/lights/2").size(), 1u);
    EXPECT_EQ(l->TTbBRI->value(), 33);
    EXPECT_EQ(l->TTbSAT->value(), 44);
    // The hue 18200 divided by 182 shows as 100 on the slider.
    EXPECT_EQ(l->TTbHUE->value(), 100);
    EXPECT_EQ(l->TTbCTR->value(), 250);
    for (const auto& e : sim().journal())
        EXPECT_EQ(e.method, "GET") << "sliders set by a reload send nothing";

    // A reload the bridge refuses leaves the model as it was.
    sim::Fault f;
    f.kind = sim::FaultKind::Error;
    f.path = "/lights/2$";
    // The reload gets an error reply of type 3.
    f.errorType = 3;
    f.errorDescription = "resource, /lights/2, not available";
    sim().setFault(f);
    select(bridge()->bBulbsTreeItem);
    select(l->blBulbTreeItem);
    ASSERT_TRUE(waitUntil(
        [&] { return logTexts().contains("Could not read lightsettings from bridge, aborted!"); }));
    EXPECT_TRUE(logTexts().contains("Living floor(2) error: resource, /lights/2, not available"));
    // The brightness stays at 33, as it was before the refused reload.
    EXPECT_EQ(l->FState_bri, 33);
}

TEST_F(LightPage, AlertAndEffectButtonsSendAtOnce) {
    startLumora();
    Tbulb* l = open(1);
    struct Case {
        QPushButton* button;
        const char* body;
    } cases[] = {{l->bBulbAlertBreathe, R"({"alert":"select"})"},
                 {l->bBulbAlertBreathe30, R"({"alert":"lselect"})"},
                 {l->bBulbAlertNone, R"({"alert":"none"})"},
                 {l->bBulbEffectColorloop, R"({"effect":"colorloop"})"},
                 {l->bBulbEffectNone, R"({"effect":"none"})"}};
    for (const Case& c : cases) {
        sim().clearJournal();
        QTest::qWait(150);  // let the bridge's spacing lapse
        const std::int64_t clicked = nowUs();
        QTest::mouseClick(c.button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !statePuts(1).empty(); }));
        EXPECT_EQ(statePuts(1)[0].body, c.body);
        // These buttons send within 80 ms, without the delay that sliders and switches use.
        EXPECT_LT(statePuts(1)[0].arrival_us - clicked, 80'000) << c.body;
    }
    // The last click was effect none, and the model follows the reply.
    ASSERT_TRUE(waitUntil([&] { return l->FState_effect == "none"; }));
}

// A name is logged as it stands, even one that reads like a placeholder.
TEST_F(LightPage, ANameWithPercentSignsIsLoggedAsItStands) {
    startLumora();
    Tbulb* l = open(1);
    select(bridge()->bBulbsTreeItem);  // the rename row
    const QString name = QStringLiteral("Lamp %1 %2 %3");
    l->TSetNameEdit->setText(name);
    QTest::mouseClick(l->TSetNameButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return l->Fname == name; }));
    EXPECT_TRUE(logTexts().contains("lights/1/.name set to Lamp %1 %2 %3."));

    sim::Fault f;
    f.kind = sim::FaultKind::Reply;
    f.path = "/lights/1/state$";
    // Four successes, then an error whose description itself contains %1.
    f.replyBody =
        R"([{"success":{"/lights/1/state/bri":120}},{"success":{"/lights/1/state/hue":910}},)"
        R"({"success":{"/lights/1/state/sat":30}},{"success":{"/lights/1/state/ct":250}},)"
        R"({"error":{"type":7,"address":"/lights/1/state/alert","description":"invalid %1"}}])";
    sim().setFault(f);
    const int logStart = static_cast<int>(LogBook::instance().lines().size());
    releaseSlider(l->TTbSAT, 10);
    ASSERT_TRUE(waitUntil([&] { return logTexts(logStart).size() >= 5; }));
    // Log lines follow the order of the reply's entries.
    EXPECT_EQ(logTexts(logStart), (QStringList{"Lamp %1 %2 %3(1) brightness set to 120",
                                               "Lamp %1 %2 %3(1) hue set to 910",
                                               "Lamp %1 %2 %3(1) saturation set to 30",
                                               "Lamp %1 %2 %3(1) color temperature set to 250",
                                               "Lamp %1 %2 %3(1) error: invalid %1"}));
}

TEST_F(LightPage, TheUnreachableBeaconCoversNoControl) {
    startLumora();
    Tbulb* l = open(16);  // Garden spot: the bridge cannot reach it
    ASSERT_FALSE(l->iUnReachable->isHidden());
    // What a click anywhere on a button reaches is that button.
    QWidget* content = l->iUnReachable->parentWidget();
    for (QPushButton* b : content->findChildren<QPushButton*>()) {
        // Samples every 4 pixels along each button's middle row, starting one pixel in from the
        // left edge and stopping before the right edge.
        for (int x = 1; x < b->width() - 1; x += 4) {
            const QPoint at = b->mapTo(content, QPoint(x, b->height() / 2));
            // childAt returns the topmost child at the point, so if the beacon covered a button
            // the hit would be the beacon instead.
            QWidget* hit = content->childAt(at);
            EXPECT_TRUE(hit == b || b->isAncestorOf(hit))
                << b->text().toStdString() << " at " << x << " reaches "
                << (hit ? hit->objectName().toStdString() : "nothing");
        }
    }
    // A click on an unreachable light's button still sends its request.
    QTest::mouseClick(l->bBulbAlertBreathe30, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !statePuts(16).empty(); }));
    EXPECT_EQ(statePuts(16)[0].body, R"({"alert":"lselect"})");
}

TEST_F(LightPage, APageSaysItWaitsForTheBridgeOnceARequestIsASecondOld) {
    startLumora();
    Tbulb* l = open(1);
    sim::Fault hang;
    hang.kind = sim::FaultKind::Hang;
    hang.path = "/lights/1$";
    hang.method = "GET";
    // Hang keeps the reload unanswered until the fault is cleared through the returned id.
    const int id = sim().setFault(hang);
    select(bridge()->bBulbsTreeItem);
    QElapsedTimer sinceSelected;
    select(l->blBulbTreeItem);  // its reload does not come back
    // The timer starts right after the selection that sends the hanging reload.
    sinceSelected.start();
    ASSERT_TRUE(waitUntil([&] { return !requests(sim(), "GET", "/lights/1").empty(); }));
    ASSERT_TRUE(waitUntil([&] { return waitingNoteShownOn(l->BulbTabControl); }, 5000));
    EXPECT_GE(sinceSelected.elapsed(), 1000);
    // Another page does not show it; the light's page does once more.
    select(bridge()->bGroupsTreeItem);
    // On another page the note is hidden, even though the request is still waiting.
    EXPECT_TRUE(waitingNote()->isHidden());
    select(l->blBulbTreeItem);
    ASSERT_TRUE(waitUntil([&] { return waitingNote()->isVisible(); }, 2000));
    // The reply comes: the note goes.
    sim().clearFault(id);
    ASSERT_TRUE(waitUntil([&] { return waitingNote()->isHidden(); }, 5000));
}
