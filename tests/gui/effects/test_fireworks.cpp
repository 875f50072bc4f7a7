// The fireworks page against a simulated bridge: the choices it checks, the
// symbols it stores, the selections it plays, and that the chosen group is lit
// again however the show ends. Shows run ten times faster than in use.
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <map>

#include "bridge_api/restbudget.h"
#include "effects/fireworkrunner.h"
#include "effects/tbridgeeffectfirework.h"
#include "support/lumorafixture.h"

using namespace lumoratest;

namespace {
constexpr int kShowLimitMs = 60000;

std::string turnOnBody() {
    return R"({"on":true,"bri":254})";
}

QString q8(const std::string& s) {
    return QString::fromStdString(s);
}
}  // namespace

class Fireworks : public LumoraFixture {
protected:
    void SetUp() override {
        LumoraFixture::SetUp();
        FireworkRunner::setTimeScale(0.1);
    }
    void TearDown() override {
        LumoraFixture::TearDown();
        FireworkRunner::setTimeScale(1.0);
    }

    TBridgeEffectFirework* open() {
        TBridgeEffectFirework* f = bridge()->Effects.Firework;
        select(f->EffectFireworkTreeviewItem);
        EXPECT_EQ(window->currentObjectPage(), f->EffectFireworkTabcontrol.data());
        return f;
    }
    static void choose(QComboBox* box, const QString& text) {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
    }
    static void check(QListWidget* list, const QStringList& names) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(names.contains(list->item(i)->text()) ? Qt::Checked
                                                                               : Qt::Unchecked);
    }
    // Flare "TV strip" (light 5), all lights off first, "Living room" (group 1) on at the end.
    TBridgeEffectFirework* prepare(const QStringList& stageOne, const QString& stageTwo) {
        TBridgeEffectFirework* f = open();
        auto& c = f->FireworkControls;
        choose(c.cbbFlare, "TV strip");
        choose(c.cbbTurnOffGroup, "Group 0");
        check(c.lstStage1, stageOne);
        choose(c.cbbStage2Group, stageTwo);
        choose(c.cbbTurnOnGroup, "Living room");
        return f;
    }
    void fire(TBridgeEffectFirework* f) {
        sim().clearJournal();
        logStart = static_cast<int>(LogBook::instance().lines().size());
        QTest::mouseClick(f->FireworkControls.btnFire, Qt::LeftButton);
        EXPECT_FALSE(f->FireworkControls.btnFire->isEnabled());
        EXPECT_TRUE(f->FireworkControls.btnStop->isEnabled());
    }
    // The show has ended and every request it started has been answered.
    bool over(TBridgeEffectFirework* f) {
        return f->FireworkControls.btnFire->isEnabled() && ThreadRegistry::count() == 0;
    }
    std::vector<sim::JournalEntry> puts() {
        std::vector<sim::JournalEntry> out;
        for (const auto& e : sim().journal())
            if (e.method == "PUT") out.push_back(e);
        return out;
    }
    std::vector<sim::SymbolRecord> plays() {
        std::vector<sim::SymbolRecord> out;
        for (const auto& r : sim().symbols())
            if (r.group >= 0) out.push_back(r);
        return out;
    }
    std::vector<sim::SymbolRecord> stored() {
        std::vector<sim::SymbolRecord> out;
        for (const auto& r : sim().symbols())
            if (r.light >= 0) out.push_back(r);
        return out;
    }
    bool logged(const QString& line) { return logTexts(logStart).contains(line); }

    int logStart = 0;
};

TEST_F(Fireworks, EachMissingChoiceHasItsMessageAndNothingIsSent) {
    startBridges({"small"});
    startLumora();
    TBridgeEffectFirework* f = open();
    auto& c = f->FireworkControls;
    EXPECT_EQ(c.cbbFlare->count(), 16);
    EXPECT_EQ(c.lstStage1->count(), 6);  // group 0 and the bridge's five
    EXPECT_EQ(c.cbbTurnOnGroup->currentIndex(), -1);
    sim().clearJournal();

    QTest::mouseClick(c.btnFire, Qt::LeftButton);
    EXPECT_EQ(scripted->texts(),
              (QStringList{"Select a \"flare\".", "Select a group to turn off.",
                           "Select a group for stage 1.", "Select a group for stage 2.",
                           "Select a group to turn on."}));
    EXPECT_TRUE(c.btnFire->isEnabled());

    // A line that is only selected is no stage-one group: the show uses the checked ones.
    choose(c.cbbFlare, "TV strip");
    choose(c.cbbTurnOffGroup, "Group 0");
    choose(c.cbbStage2Group, "Kitchen");
    choose(c.cbbTurnOnGroup, "Kitchen");
    c.lstStage1->setCurrentRow(2);
    scripted->shown.clear();
    QTest::mouseClick(c.btnFire, Qt::LeftButton);
    EXPECT_EQ(scripted->texts(), QStringList{"Select a group for stage 1."});
    EXPECT_TRUE(c.btnFire->isEnabled());
    EXPECT_TRUE(puts().empty());
}

TEST_F(Fireworks, AShowStoresItsSymbolsPlaysItsSelectionsAndEndsWithTheTurnOn) {
    startBridges({"small"});
    startLumora();
    TBridgeEffectFirework* f = prepare({"Kitchen", "Upstairs"}, "Upstairs");
    fire(f);
    ASSERT_TRUE(waitUntil([&] { return over(f); }, kShowLimitMs));
    EXPECT_FALSE(f->FireworkControls.btnStop->isEnabled());

    // The seven warnings, then the stages in order.
    const QStringList log = logTexts(logStart);
    ASSERT_GE(log.size(), 7);
    EXPECT_EQ(log.mid(0, 7), firework::warningLines());
    QStringList stages;
    for (const QString& line : log)
        if (!line.startsWith("- ") && !line.startsWith("Starting")) stages << line;
    EXPECT_EQ(
        stages,
        (QStringList{"Turning off group: 0.", "Sending flashy configuration to stage one lights.",
                     "Sending flashy configuration to stage two lights.", "We're taking off!",
                     "Stage one.", "Stage two.", "Stage two part two.", "Stage two part three.",
                     "Turning on group: 1."}));

    // Dark first, lit last (the turn-on may wait for the group command budget's next second).
    ASSERT_TRUE(waitUntil([&] { return puts().back().body == turnOnBody(); }, 3000));
    const auto sent = puts();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front().path.substr(sent.front().path.find("/groups")), "/groups/0/action");
    EXPECT_EQ(sent.front().body, R"({"on":false})");
    EXPECT_EQ(sent.back().path.substr(sent.back().path.find("/groups")), "/groups/1/action");
    EXPECT_EQ(sent.back().body, turnOnBody());
    EXPECT_EQ(sim().lightState("1")["on"], true);
    EXPECT_EQ(sim().lightState("1")["bri"], 254);

    // Stage one's lights (Kitchen 3, 4; Upstairs 10, 11, 13, 14, 16) get slots 1 to 3;
    // stage two's get slot 3 with X = 4, 8, B, F in the group's order, then a digit 4 to 9.
    std::map<int, int> configured;  // light: times it got slots 1 to 3
    std::map<int, std::string> stageTwo;
    for (const auto& r : stored()) {
        if (r.slots.size() == 3) {
            ++configured[r.light];
            EXPECT_EQ(r.slots.at(2), "0F00F0FFFF000033330000333300003333000044");
        } else {
            ASSERT_EQ(r.slots.size(), 1u);
            EXPECT_TRUE(stageTwo.emplace(r.light, r.slots.at(3)).second) << r.light;
        }
    }
    EXPECT_EQ(configured,
              (std::map<int, int>{{3, 1}, {4, 1}, {10, 1}, {11, 1}, {13, 1}, {14, 1}, {16, 1}}));
    const std::map<int, std::string> x = {{10, "04"}, {11, "08"}, {13, "0B"}, {14, "0F"}};
    ASSERT_EQ(stageTwo.size(), 5u);
    for (const auto& [light, symbol] : stageTwo) {
        EXPECT_EQ(symbol.substr(2), "000044FFA05040400FF0000000000000000000");
        if (light == 16)
            EXPECT_TRUE(QRegularExpression("^0[4-9]$").match(q8(symbol.substr(0, 2))).hasMatch());
        else
            EXPECT_EQ(symbol.substr(0, 2), x.at(light));
        EXPECT_EQ(q8(sim().light(std::to_string(light))["pointsymbol"]["3"]), q8(symbol));
    }

    // 4 x 2 stage-one plays (2000 ms on Kitchen, 3000 ms on Upstairs, the second group), each
    // with one slot for the whole group; 5 of stage two, 4 x 2 and 2 x 2 after, 49 to 250 ms.
    const auto played = plays();
    EXPECT_EQ(played.size(), 8u + 5u + 8u + 4u);
    const std::map<int, std::vector<int>> members = {{2, {3, 4}}, {5, {10, 11, 13, 14, 16}}};
    int stageOne = 0;
    for (const auto& r : played) {
        SCOPED_TRACE(r.selection);
        EXPECT_EQ(r.head, "010113");
        ASSERT_TRUE(members.count(r.group));
        const std::vector<int>& lights = members.at(r.group);
        for (const auto& [slot, light] : r.entries) {
            EXPECT_GE(slot, 1);
            EXPECT_LE(slot, 3);
            EXPECT_NE(std::find(lights.begin(), lights.end(), light), lights.end());
        }
        if (r.duration >= 2000) {
            ++stageOne;
            EXPECT_EQ(r.duration, r.group == 2 ? 2000 : 3000);
            ASSERT_EQ(r.entries.size(), lights.size());
            for (std::size_t e = 0; e < lights.size(); ++e) {
                EXPECT_EQ(r.entries[e].second, lights[e]);
                EXPECT_EQ(r.entries[e].first, r.entries[0].first);
            }
            // Light 10 reads "0a" after its slot.
            if (r.group == 5) {
                EXPECT_EQ(r.selection.substr(6, 4),
                          "0" + std::to_string(r.entries[0].first) + "0a");
            }
        } else {
            EXPECT_GE(r.duration, 49);
            EXPECT_LE(r.duration, 250);
        }
    }
    EXPECT_EQ(stageOne, 8);
}

TEST_F(Fireworks, AGroupOf25IsConfiguredWholeButPlaysOnly19EvenWhenTheBridgeRefuses) {
    startBridges({"large"});
    {
        std::string lights;
        for (int i = 1; i <= 25; ++i) lights += (i > 1 ? ",\"" : "\"") + std::to_string(i) + "\"";
        HttpClient http;
        http.setReadTimeout(5000);
        ASSERT_TRUE(http.put("http://" + sim().address() + "/api/" + sim::kLumoraKey + "/groups/1",
                             "{\"lights\":[" + lights + "]}")
                        .ok);
    }
    startLumora();
    TBridgeEffectFirework* f = open();
    auto& c = f->FireworkControls;
    choose(c.cbbFlare, "Hue color spot 30");
    choose(c.cbbTurnOffGroup, "Group 2");
    check(c.lstStage1, {"Group 1"});
    choose(c.cbbStage2Group, "Group 1");
    choose(c.cbbTurnOnGroup, "Group 3");
    sim::Fault refuse;
    refuse.kind = sim::FaultKind::Error;
    refuse.path = "transmitsymbol";
    refuse.count = 3;
    sim().setFault(refuse);
    fire(f);
    ASSERT_TRUE(waitUntil([&] { return over(f); }, kShowLimitMs));

    std::vector<int> configured;
    for (const auto& r : stored()) configured.push_back(r.light);
    std::vector<int> expected;
    for (int stage = 0; stage < 2; ++stage)
        for (int i = 1; i <= 25; ++i) expected.push_back(i);
    EXPECT_EQ(configured, expected);

    const auto transmits = requests(sim(), "PUT", "/groups/1/transmitsymbol");
    ASSERT_EQ(transmits.size(), 4u + 5u + 4u + 2u);
    int stageOne = 0;
    for (const auto& t : transmits) {
        const auto body = sim::Json::parse(t.body);
        const auto entries = sim::selectionEntries(body["symbolselection"]);
        if (body["duration"] == 2000) {  // stage one plays the whole group
            ++stageOne;
            EXPECT_EQ(entries.size(), 19u) << t.body;
        }
        for (const auto& entry : entries) EXPECT_LE(entry.second, 19) << t.body;
    }
    EXPECT_EQ(stageOne, 4);
    // The show counts what it made; the bridge's traffic budget may have folded flashes
    // of the flare that waited behind the configuration into one request.
    static const QRegularExpression refusedLine(QStringLiteral(
        R"(^The bridge did not take 3 of the show's (\d+) requests \(first: Internal error, 404\)\.$)"));
    int made = -1;
    for (const QString& t : logTexts())
        if (const auto m = refusedLine.match(t); m.hasMatch()) made = m.captured(1).toInt();
    EXPECT_GE(made, int(puts().size()) - 1);
    EXPECT_EQ(puts().back().body, turnOnBody());
    EXPECT_EQ(requests(sim(), "PUT", "/groups/3/action").size(), 1u);
}

TEST_F(Fireworks, StopEndsTheShowAfterTheStepUnderWayAndStillTurnsTheGroupOn) {
    startBridges({"small"});
    startLumora();
    TBridgeEffectFirework* f = prepare({"Kitchen"}, "Kitchen");
    fire(f);
    ASSERT_TRUE(waitUntil([&] { return !plays().empty(); }, kShowLimitMs));
    // Counted at the click, not when the first play was seen: on a loaded machine the
    // show may have moved on a step while the test looked.
    const size_t playedAtStop = plays().size();
    QTest::mouseClick(f->FireworkControls.btnStop, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return over(f); }, 10000));

    EXPECT_TRUE(logged("Stopping fireworks."));
    EXPECT_TRUE(logged("Turning on group: 1."));
    EXPECT_FALSE(logged("Stage two."));
    EXPECT_LE(plays().size(), playedAtStop + 1) << "only the step under way";
    // The turn-on may wait for the group command budget's next second.
    ASSERT_TRUE(waitUntil([&] { return puts().back().body == turnOnBody(); }, 3000));
    EXPECT_EQ(sim().lightState("1")["on"], true);
    EXPECT_EQ(sim().lightState("5")["on"], false) << "the flare is put out";
    EXPECT_FALSE(f->FireworkControls.btnStop->isEnabled());
}

// Stop while the show's next requests wait behind others in the bridge's traffic budget:
// none of them reaches the bridge after the click, and the flare is still put out.
TEST_F(Fireworks, StopDropsWhatTheShowHasQueuedForTheBridge) {
    startBridges({"small"});
    startLumora();
    TBridgeEffectFirework* f = prepare({"Kitchen"}, "Kitchen");
    fire(f);
    ASSERT_TRUE(waitUntil([&] { return !plays().empty(); }, kShowLimitMs));
    // two seconds of other requests ahead of whatever the show sends next
    RestBudget& budget = bridge()->budget();
    const int crowd = 2 * RestBudget::kLightPerSecond;
    const QString crowdUrl = bridge()->apiUrl(QStringLiteral("/lights/1"));
    for (int i = 0; i < crowd; ++i)
        budget.submit(crowdUrl, QStringLiteral("GET"), QString(), 0, nullptr, nullptr);
    const auto crowdArrived = [&] { return int(requests(sim(), "GET", "/lights/1").size()); };
    // more waiting than is left of the crowd: the show has queued a request of its own
    ASSERT_TRUE(
        waitUntil([&] { return budget.status().queued > crowd - crowdArrived(); }, 3000));
    const size_t playedAtStop = plays().size();
    QTest::mouseClick(f->FireworkControls.btnStop, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return over(f) && budget.status().queued == 0; }, 15000));
    EXPECT_EQ(crowdArrived(), crowd);
    EXPECT_EQ(plays().size(), playedAtStop);
    ASSERT_TRUE(waitUntil([&] { return puts().back().body == turnOnBody(); }, 3000));
    EXPECT_EQ(sim().lightState("5")["on"], false) << "the flare is put out";
}

TEST_F(Fireworks, ABridgeLostMidShowGetsTheGroupBackOnOnceItAnswersAgain) {
    startBridges({"small"});
    startLumora();
    TBridgeEffectFirework* f = prepare({"Kitchen"}, "Kitchen");
    fire(f);
    ASSERT_TRUE(waitUntil([&] { return !plays().empty(); }, kShowLimitMs));
    const std::uint16_t port = sim().port();
    sim().stop();
    ASSERT_TRUE(waitUntil([&] { return f->FireworkControls.btnFire->isEnabled(); }, kShowLimitMs));
    ASSERT_TRUE(waitUntil(
        [&] {
            return logTexts(logStart)
                       .filter(QRegularExpression("^Could not turn on group 1 \\(.+\\); "
                                                  "trying again every second\\.$"))
                       .size() == 1;
        },
        10000));
    EXPECT_TRUE(requests(sim(), "PUT", "/groups/1/action").empty());

    ASSERT_TRUE(sim().start(port));
    ASSERT_TRUE(waitUntil([&] { return logged("Group 1 is on again."); }, 10000));
    const auto turnOn = requests(sim(), "PUT", "/groups/1/action");
    ASSERT_FALSE(turnOn.empty());
    EXPECT_EQ(turnOn.back().body, turnOnBody());
    EXPECT_EQ(sim().lightState("1")["on"], true);
    EXPECT_TRUE(scripted->texts().isEmpty());
}

TEST_F(Fireworks, ClosingTheProgramMidShowStillTurnsTheGroupOn) {
    startBridges({"small"});
    startLumora();
    TBridgeEffectFirework* f = prepare({"Kitchen"}, "Kitchen");
    fire(f);
    ASSERT_TRUE(waitUntil([&] { return !plays().empty(); }, kShowLimitMs));
    window->close();
    ThreadRegistry::waitForAll(std::chrono::seconds(5));
    window.reset();
    const auto turnOn = requests(sim(), "PUT", "/groups/1/action");
    ASSERT_EQ(turnOn.size(), 1u);
    EXPECT_EQ(turnOn[0].body, turnOnBody());
    EXPECT_EQ(sim().lightState("1")["on"], true);
}
