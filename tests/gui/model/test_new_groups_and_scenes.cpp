// New groups and scenes from the groups page's checked lights, read back and
// attached everywhere; a scene's page with its stored states and its recall.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "bridge_api/httpclient.h"
#include "model/newobjects.h"
#include "model/tgroup.h"
#include "model/tscene.h"
#include "support/lumorafixture.h"

using namespace lumoratest;

// Fixture for the groups page. It opens the schedules and groups pages of one "small" bridge,
// keeps the bridge in b, and marks where the log stood so later lines can be told apart.
class NewGroupsAndScenes : public LumoraFixture {
protected:
    void SetUp() override {
        LumoraFixture::SetUp();
        startBridges({"small"});
        startLumora();
        b = bridge();
        // The schedules page is visited as well, because a later check reads the create-schedule
        // group box that belongs to it.
        select(b->bSchedulesTreeItem);
        select(b->bGroupsTreeItem);
        ASSERT_TRUE(b->TNewGroupButton);
        // The log size at this point; logged() looks only at lines added after it.
        logStart = static_cast<int>(LogBook::instance().lines().size());
    }
    // Checks the list rows whose light number is in numbers and unchecks every other row. A row
    // without a Tbulb in its data is unchecked too.
    void check(const QList<int>& numbers) {
        for (int i = 0; i < b->TlbNewGroup->count(); ++i) {
            auto* l =
                qobject_cast<Tbulb*>(b->TlbNewGroup->item(i)->data(Qt::UserRole).value<QObject*>());
            b->TlbNewGroup->item(i)->setCheckState(
                l && numbers.contains(l->FBulbNum) ? Qt::Checked : Qt::Unchecked);
        }
    }
    // True only while all four new-group and scene controls are enabled, which is their state
    // while no create request is in flight.
    bool controlsEnabled() const {
        return b->TNewGroupButton->isEnabled() && b->bStoreScene->isEnabled() &&
               b->TNewGroupEdit->isEnabled() && b->TlbNewGroup->isEnabled();
    }
    bool logged(const QString& line) const { return logTexts(logStart).contains(line); }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // The first scene with this name, or null if there is none.
    TScene* scene(const QString& name) const {
        for (TScene* s : b->Scenes)
            if (s->Fname == name) return s;
        return nullptr;
    }
    // Writes straight to the simulator, without going through Lumora, with a 2 s read timeout. A
    // failed request aborts only this helper, but it is still recorded as a test failure.
    void put(const std::string& resource, const std::string& body) {
        HttpClient http;
        http.setReadTimeout(2000);
        ASSERT_TRUE(
            http.put("http://" + sim().address() + "/api/" + sim::kLumoraKey + resource, body).ok);
    }

    TBridge* b = nullptr;
    int logStart = 0;
};

TEST_F(NewGroupsAndScenes, CreateSendsTheCheckedLightsAndTheGroupAppearsEverywhere) {
    // Nothing checked: both buttons say why they cannot act.
    EXPECT_FALSE(b->TNewGroupButton->isEnabled());
    EXPECT_FALSE(b->bStoreScene->isEnabled());
    EXPECT_EQ(b->TNewGroupButton->toolTip(), "Check the lights in the list first.");
    click(b->TNewGroupButton);

    const qsizetype groups = b->Groups.size();
    check({1, 3});
    ASSERT_TRUE(controlsEnabled());
    b->TNewGroupEdit->setText("Den \"east\"");
    click(b->TNewGroupButton);
    // While the request is in flight, the name, the list and the button are disabled.
    EXPECT_FALSE(b->TNewGroupButton->isEnabled());
    EXPECT_FALSE(b->TNewGroupEdit->isEnabled());
    EXPECT_FALSE(b->TlbNewGroup->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return b->Groups.size() == groups + 1; }, 10000));

    const auto posts = requests(sim(), "POST", "/groups");
    ASSERT_EQ(posts.size(), 1u) << "the click with nothing checked sent nothing";
    EXPECT_EQ(posts[0].body, R"({"name":"Den \"east\"", "lights":["1","3"]})");
    TGroup* den = b->Groups.last();
    EXPECT_TRUE(logged(QStringLiteral("New group created, id: %1").arg(den->FGroupNum)));
    const auto reads = requests(sim(), "GET", "/groups/" + std::to_string(den->FGroupNum));
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_GE(reads[0].arrival - posts[0].arrival, std::chrono::milliseconds(1000))
        << "the bridge is given a second first";
    EXPECT_EQ(den->FName, "Den \"east\"");
    EXPECT_EQ(den->GroupBulbs, (QList<int>{1, 3}));
    // The new group is added as the last child of the groups tree item.
    EXPECT_EQ(b->bGroupsTreeItem->child(b->bGroupsTreeItem->childCount() - 1)->text(0), den->FName);
    ASSERT_TRUE(den->TSetNameEdit) << "a row on the groups page";
    // The new group also becomes a choice in the create-schedule group box, found by its object
    // pointer.
    EXPECT_GE(b->CreateScheduleControls.cbschedGroup->findData(QVariant::fromValue<QObject*>(den)),
              0);
    ASSERT_TRUE(waitUntil([&] { return controlsEnabled(); }));
    EXPECT_EQ(b->TlbNewGroup->item(0)->checkState(), Qt::Checked) << "the checks stay";
}

TEST_F(NewGroupsAndScenes, ARefusedOrUnreadableGroupIsLoggedAndTheControlsComeBack) {
    const qsizetype groups = b->Groups.size();
    // Light 2 stays checked through every case, so each click sends a new create request.
    check({2});
    struct Case {
        std::string path;
        std::string method;
        // Each case arms a one-shot fault on the matching path and method. The reply case replaces
        // the bridge's answer with reply.
        std::string reply;  // empty: the bridge's error 901
        QString log;
    } cases[] = {
        {"/groups$", "POST",
         R"([{"error":{"type":301,"address":"/groups","description":"group could not be created. Group table is full."}}])",
         "group could not be created. Group table is full."},
        {"/groups/[0-9]+$", "GET", "", "Could not read back new group %1: Internal error, 404"},
        {"/groups/[0-9]+$", "GET", "[]",
         "Could not read back new group %1: the reply is not readable"},
        {"/groups$", "POST", R"([{"success":{"id":"/groups/x1"}}])",
         "Could not read back new group x1: the id is not a group number"},
    };
    for (const Case& c : cases) {
        sim::Fault f;
        // count = 1 limits the fault to the next matching request only, so the following case
        // starts clean.
        f.kind = c.reply.empty() ? sim::FaultKind::Error : sim::FaultKind::Reply;
        f.replyBody = c.reply;
        f.path = c.path;
        f.method = c.method;
        f.count = 1;
        sim().setFault(f);
        const std::size_t before = requests(sim(), "POST", "/groups").size();
        // The log mark is reset for each case, so a line from an earlier case cannot satisfy this
        // one.
        logStart = static_cast<int>(LogBook::instance().lines().size());
        click(b->TNewGroupButton);
        // Waits for the POST and for the controls to come back, the end of that round either way.
        ASSERT_TRUE(waitUntil(
            [&] { return requests(sim(), "POST", "/groups").size() > before && controlsEnabled(); },
            10000));
        // The id is the bridge's: the creation line before names it.
        QString id;
        for (const QString& l : logTexts(logStart))
            if (l.startsWith("New group created, id: ")) id = l.mid(23);
        // Only the two read-back cases carry %1. The "x1" case names the id literally because the
        // bridge sent it.
        const QString log = c.log.contains("%1") ? c.log.arg(id) : c.log;
        EXPECT_TRUE(logged(log)) << log.toStdString();
    }
    // No case attached a group, neither the refused one nor the ones whose read-back failed.
    EXPECT_EQ(b->Groups.size(), groups) << "nothing unread is attached";
}

TEST_F(NewGroupsAndScenes, StoreAsSceneSendsTheLightsStatesAndReadsTheSceneBack) {
    const qsizetype scenes = b->Scenes.size();
    check({1, 2, 13, 14});
    b->TNewGroupEdit->setText("Evening");
    // The screenshot is taken with four lights checked and the name typed, before the store.
    keepScreenshot(window.get(), "groups-page");
    click(b->bStoreScene);
    ASSERT_TRUE(waitUntil([&] { return b->Scenes.size() == scenes + 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return controlsEnabled(); }));

    const auto posts = requests(sim(), "POST", "/scenes");
    ASSERT_EQ(posts.size(), 1u);
    // each light's state as the bridge's fixture sets it, in its own colour mode:
    // hue and saturation, xy, colour temperature, and none for a dimmable light
    EXPECT_EQ(posts[0].body,
              R"({"name":"Evening","lights":["1","2","13","14"],"recycle":false,"lightstates":{)"
              R"("1":{"on":true,"bri":77,"hue":7919,"sat":113},)"
              R"("2":{"on":true,"bri":114,"xy":[0.4573,0.41]},)"
              R"("13":{"on":true,"bri":91,"ct":366},"14":{"on":true,"bri":128}}})");
    // The parsed body is kept so each light's state can be compared with what the bridge stored.
    const OrderedJson body = *parseJson(posts[0].body);
    TScene* evening = b->Scenes.last();
    EXPECT_EQ(evening->Fname, "Evening");
    EXPECT_EQ(b->bSceneTreeItem->child(b->bSceneTreeItem->childCount() - 1)->text(0), "Evening");
    EXPECT_TRUE(logged("New scene stored, id: " + evening->Fid));

    // The bridge keeps the states sent, and the page shows them.
    const OrderedJson stored = getOrdered(sim(), "/scenes/" + evening->Fid.toStdString());
    // The bridge's stored scene must match the sent lightstates member by member, for each light
    // id.
    for (const auto& [id, state] : body["lightstates"].items())
        EXPECT_EQ(stored["lightstates"][id], state) << id;
    select(evening->ScenTreeItem);
    // FLightsRead turns true once the scene's own states have been read for its page.
    ASSERT_TRUE(waitUntil([&] { return evening->FLightsRead; }));
    ASSERT_EQ(evening->lstSceneLights->topLevelItemCount(), 4);
    // Column 0 shows the name followed by the light number in parentheses.
    EXPECT_EQ(evening->lstSceneLights->topLevelItem(0)->text(0), bulb(1)->Fname + " (1)");
    EXPECT_EQ(evening->lstSceneLights->topLevelItem(2)->text(3),
              QStringLiteral("ct %1").arg(bulb(13)->FState_ct));
    // Column 3 holds the colour. A dimmable light has none, so it shows "-".
    EXPECT_EQ(evening->lstSceneLights->topLevelItem(3)->text(3), "-") << "a dimmable light";
}

TEST_F(NewGroupsAndScenes, AScenesPageListsItsStatesAndRecallSetsTheLights) {
    TScene* relax = scene("Relax");
    ASSERT_TRUE(relax);
    // Scenes are keyed by the bridge's list, so the id must not be empty.
    EXPECT_FALSE(relax->Fid.isEmpty()) << "named by its key in the bridge's list";
    select(relax->ScenTreeItem);
    EXPECT_EQ(window->currentObjectPage(), relax->SceneTabControl.data());
    ASSERT_TRUE(waitUntil([&] { return relax->FLightsRead; }));
    const std::string path = "/scenes/" + relax->Fid.toStdString();
    // Selecting the page read the scene exactly once.
    EXPECT_EQ(requests(sim(), "GET", path).size(), 1u);
    ASSERT_EQ(relax->lstSceneLights->topLevelItemCount(), 3);
    // Column 1 is the on state and column 2 the brightness of the first stored light.
    EXPECT_EQ(relax->lstSceneLights->topLevelItem(0)->text(1), "on");
    EXPECT_EQ(relax->lstSceneLights->topLevelItem(0)->text(2), "144");
    EXPECT_EQ(relax->lSceneStatus->text(), "3 lights");
    keepScreenshot(window.get(), "scene-page");

    // Lights are changed directly on the simulator, so the recall has something to put back.
    put("/lights/1/state", R"({"on":false})");
    put("/lights/12/state", R"({"on":true,"bri":3})");
    click(relax->bRecall);
    ASSERT_TRUE(waitUntil([&] { return logged("Scene Relax recalled."); }));
    // A recall is one PUT of the scene id to group 0's action.
    const auto recalls = requests(sim(), "PUT", "/groups/0/action");
    ASSERT_EQ(recalls.size(), 1u);
    EXPECT_EQ(recalls[0].body, R"({"scene":")" + relax->Fid.toStdString() + R"("})");
    const OrderedJson stored = getOrdered(sim(), path)["lightstates"];
    // Each of the scene's three lights must be on with its stored brightness, both on the bridge
    // and in Lumora's models.
    for (const char* id : {"1", "2", "12"}) {
        EXPECT_EQ(sim().lightState(id)["on"], true) << id;
        EXPECT_EQ(sim().lightState(id)["bri"].get<int>(), stored[id]["bri"].get<int>()) << id;
        EXPECT_EQ(bulb(std::stoi(id))->FState_bri, stored[id]["bri"].get<int>()) << id;
        EXPECT_TRUE(bulb(std::stoi(id))->FState_on) << id;
    }
    // The recall button is enabled again after the recall finishes.
    EXPECT_TRUE(relax->bRecall->isEnabled());

    // A scene the bridge no longer has: the recall's error is logged.
    sim::Fault f;
    // A one-shot success-shaped reply that carries an error type, so the recall's error path is
    // taken.
    f.kind = sim::FaultKind::Reply;
    f.path = "/groups/0/action$";
    f.replyBody =
        R"([{"error":{"type":7,"address":"/groups/0/action/scene","description":"invalid value, x, for parameter, scene"}}])";
    f.count = 1;
    sim().setFault(f);
    click(relax->bRecall);
    ASSERT_TRUE(waitUntil([&] {
        return logged("Error recalling scene Relax: invalid value, x, for parameter, scene");
    }));
}
