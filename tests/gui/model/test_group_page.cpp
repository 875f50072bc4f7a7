// A group's page, row, commands and replies against a simulated bridge; every
// request is checked in the simulator's journal.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "bridge_api/httpclient.h"
#include "model/tgroup.h"
#include "support/lumorafixture.h"

using namespace lumoratest;

// Runs against one simulated bridge loaded with the "small" set and a started app; tests find
// groups by number and check each request in the simulator's journal.
class GroupPage : public LumoraFixture {
protected:
    void SetUp() override {
        LumoraFixture::SetUp();
        startBridges({"small"});
        startLumora();
    }
    // Linear search over the bridge's groups; returns nullptr when no group has the number, and
    // the helpers below dereference the result without checking.
    TGroup* group(int number) const {
        for (TGroup* g : bridge()->Groups)
            if (g->FGroupNum == number) return g;
        return nullptr;
    }
    // Opens the group's page and waits for the reload its selection causes.
    TGroup* open(int number) {
        TGroup* g = group(number);
        const std::string path = "/groups/" + std::to_string(number);
        // Counting the GETs before selecting keeps an earlier reload of the same group from
        // satisfying the wait.
        const std::size_t before = requests(sim(), "GET", path).size();
        select(g->grGroupTreeItem);
        EXPECT_TRUE(waitUntil([&] { return requests(sim(), "GET", path).size() > before; }));
        settle();  // its reply applied
        // Clearing the journal here means each test sees only the requests its own later actions
        // cause.
        sim().clearJournal();
        return g;
    }
    // Only the PUTs to this group's action resource, in arrival order.
    std::vector<sim::JournalEntry> actionPuts(int number) {
        return requests(sim(), "PUT", "/groups/" + std::to_string(number) + "/action");
    }
    void sendToSim(const std::string& method, const std::string& resource,
                   const std::string& body) {
        // Goes straight to the simulator over HTTP, not through the app, to change bridge state
        // behind the app's back; a failed request stops the test.
        HttpClient http;
        http.setReadTimeout(2000);
        const auto r = http.request(
            method, "http://" + sim().address() + "/api/" + sim::kLumoraKey + resource, body);
        ASSERT_TRUE(r.ok);
    }
    // Names of the checked rows in the page's light list, in list order.
    QStringList checkedLights(TGroup* g) {
        QStringList names;
        for (int i = 0; i < g->TlbBulbs->count(); ++i)
            if (g->TlbBulbs->item(i)->checkState() == Qt::Checked)
                names << g->TlbBulbs->item(i)->text();
        return names;
    }
    // Any row whose text is not in names is unchecked, so an empty list clears every box.
    void setChecked(TGroup* g, const QStringList& names) {
        for (int i = 0; i < g->TlbBulbs->count(); ++i)
            g->TlbBulbs->item(i)->setCheckState(
                names.contains(g->TlbBulbs->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
    }
};

TEST_F(GroupPage, GroupZeroHasNoDeleteButtonAndItsRowSitsAtTheTop) {
    // The groups list page holds one row per group, and opening it lays out the rows checked
    // below.
    select(bridge()->bGroupsTreeItem);
    ASSERT_TRUE(group(0)->TSetNameEdit);
    // Rows are 32 pixels apart with group 0 at the top: group 1's row sits at y 32, and group 5's
    // at 5 times 32, which is 160.
    EXPECT_EQ(group(0)->TSetNameEdit->geometry().topLeft(), QPoint(8, 0));
    EXPECT_EQ(group(1)->TOnButton->geometry().topLeft(), QPoint(256, 32));
    EXPECT_EQ(group(5)->TOffButton->geometry().topLeft(), QPoint(384, 160));
    EXPECT_EQ(group(1)->TSetNameEdit->text(), "Living room");

    // Group 0 covers every light, so all of them are listed and checked, and its delete button
    // stays hidden and disabled.
    TGroup* all = open(0);
    EXPECT_EQ(window->currentObjectPage(), all->GroupTabControl.data());
    EXPECT_TRUE(all->TbDeleteGroup->isHidden());
    EXPECT_FALSE(all->TbDeleteGroup->isEnabled());
    EXPECT_EQ(all->TlbBulbs->count(), bridge()->Bulbs.size());
    EXPECT_EQ(checkedLights(all).size(), bridge()->Bulbs.size());  // every light is a member
    TGroup* kitchen = open(2);
    EXPECT_FALSE(kitchen->TbDeleteGroup->isHidden());
    EXPECT_TRUE(kitchen->TTbCTR->isEnabled());
    // Group sliders do not track either, so a value is reported only when the slider is released.
    EXPECT_FALSE(kitchen->TTbBRI->hasTracking());
    EXPECT_EQ(checkedLights(kitchen), (QStringList{"Kitchen", "Kitchen spot"}));
    // Opening pages must send no command; only reads may appear in the journal.
    for (const auto& e : sim().journal()) EXPECT_EQ(e.method, "GET") << "opening sends nothing";
}

TEST_F(GroupPage, SaveSendsTheCheckedLightsAsTexts) {
    TGroup* kitchen = open(2);
    // Log lines before this index belong to earlier steps; logTexts(logStart) reads only the lines
    // added after it.
    const int logStart = static_cast<int>(LogBook::instance().lines().size());
    setChecked(kitchen, {"Living ceiling", "Kitchen"});
    QTest::mouseClick(kitchen->TbPutBulbs, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !requests(sim(), "PUT", "/groups/2").empty(); }));
    // Lights are sent as JSON strings of their numbers; here Living ceiling is "1" and Kitchen is
    // "3".
    EXPECT_EQ(requests(sim(), "PUT", "/groups/2")[0].body, R"({"lights":["1","3"]})");
    ASSERT_TRUE(waitUntil([&] {
        return logTexts(logStart).contains(R"(Kitchen(2) now has the following lights: ["1","3"])");
    }));

    sim().clearJournal();
    // With nothing checked the request is still sent, carrying an empty list.
    setChecked(kitchen, {});
    QTest::mouseClick(kitchen->TbPutBulbs, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !requests(sim(), "PUT", "/groups/2").empty(); }));
    EXPECT_EQ(requests(sim(), "PUT", "/groups/2")[0].body, R"({"lights":[]})");
}

TEST_F(GroupPage, OnIsSentForAGroupAlreadyOnAndHueForAGroupThatIsOff) {
    TGroup* living = open(1);
    ASSERT_TRUE(living->FState_on);
    // The group's ON is sent even though the model already reads on.
    QTest::mouseClick(living->bGroupControlON, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !actionPuts(1).empty(); }));
    EXPECT_EQ(actionPuts(1)[0].body, R"({"on":true})");

    TGroup* kitchen = open(2);
    ASSERT_FALSE(kitchen->FState_on);
    // Hue 120 on the slider is sent as 120 times 182, which is 21840, even though the group is
    // off.
    releaseSlider(kitchen->TTbHUE, 120);
    ASSERT_TRUE(waitUntil([&] { return !actionPuts(2).empty(); }));
    EXPECT_EQ(actionPuts(2)[0].body, R"({"hue":21840})");
    ASSERT_TRUE(waitUntil([&] { return kitchen->FState_hue == 21840; }));
    // The reply names only the hue; the colour mode becomes hs because of it.
    EXPECT_EQ(kitchen->FState_colormode, "hs");
}

TEST_F(GroupPage, SwitchingIsSpacedASecondFromTheBridgesLastRequest) {
    TGroup* living = open(1);
    // A light command just before: the group's OFF waits until a second has passed since it.
    QTest::mouseClick(living->bGroupControlOff, Qt::LeftButton);
    QTest::qWait(380);
    // A light read sent straight through the bridge object 380 ms after the click reaches the
    // simulator before the group's OFF, and the OFF's arrival is measured from it.
    bridge()->DoWorker(bridge()->apiUrl("/lights/1"), "GET", "", nullptr, 0);
    ASSERT_TRUE(waitUntil([&] { return !actionPuts(1).empty(); }, 3000));
    const auto before = requests(sim(), "GET", "/lights/1");
    ASSERT_EQ(before.size(), 1u);
    const auto off = actionPuts(1)[0];
    EXPECT_EQ(off.body, R"({"on":false})");
    // The window allows timer slack below a full second and up to 1.4 s above it.
    EXPECT_GE(off.arrival_us - before[0].arrival_us, 950'000);
    EXPECT_LT(off.arrival_us - before[0].arrival_us, 1'400'000);
}

TEST_F(GroupPage, ThePageSaysItWaitsForTheBridgeWhileACommandIsASecondOld) {
    TGroup* living = open(1);
    sim::Fault slow;
    slow.kind = sim::FaultKind::Latency;
    slow.path = "/groups/1/action$";
    slow.method = "PUT";
    // A one-shot 2 s delay on the group's action PUT keeps the request open long enough for the
    // note to appear.
    slow.latencyMs = 2000;
    slow.count = 1;
    sim().setFault(slow);
    QElapsedTimer sinceClicked;
    sinceClicked.start();
    QTest::mouseClick(living->bGroupControlOff, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return waitingNoteShownOn(living->GroupTabControl); }, 4000));
    // The note must not appear before the request is a second old.
    EXPECT_GE(sinceClicked.elapsed(), 1000);
    // The reply comes: the note goes.
    ASSERT_TRUE(waitUntil([&] { return waitingNote()->isHidden(); }, 5000));
    ASSERT_EQ(actionPuts(1).size(), 1u);
    // A nonzero status means the delayed request was answered, not dropped.
    EXPECT_NE(actionPuts(1)[0].status, 0);
}

TEST_F(GroupPage, RepliesReachTheMemberLightsAndAMissingMemberIsSkipped) {
    TGroup* living = open(1);       // lights 1, 2 and 12
    // 99 matches no light; the reply must still reach lights 1, 2 and 12 without stopping at it.
    living->GroupBulbs.append(99);  // a number with no light on the bridge
    const int logStart = static_cast<int>(LogBook::instance().lines().size());
    ASSERT_NE(living->TTbBRI->value(), 120);
    releaseSlider(living->TTbBRI, 120);
    // On failure the message prints the new log lines, the group's on state and the bridge's
    // reply, to show where the brightness was lost.
    ASSERT_TRUE(waitUntil([&] { return bulb(12)->FState_bri == 120; }))
        << logTexts(logStart).join("|").toStdString() << " on " << living->FState_on
        << (actionPuts(1).empty() ? "" : actionPuts(1)[0].reply);
    EXPECT_EQ(actionPuts(1)[0].body, R"({"bri":120})");
    EXPECT_EQ(bulb(1)->FState_bri, 120);
    EXPECT_EQ(bulb(2)->FState_bri, 120);
    // Light 3 is not a member, so it keeps its brightness.
    EXPECT_NE(bulb(3)->FState_bri, 120);
    EXPECT_TRUE(logTexts(logStart).contains("Living room(1) brightness set to 120"));

    releaseSlider(living->TTbHUE, 100);
    // Hue 100 on the slider arrives as 100 times 182, which is 18200.
    ASSERT_TRUE(waitUntil([&] { return bulb(12)->FState_hue == 18200; }));
    for (int n : {1, 2, 12}) EXPECT_EQ(bulb(n)->FState_colormode, "hs") << n;
    releaseSlider(living->TTbCTR, 250);
    ASSERT_TRUE(waitUntil([&] { return bulb(12)->FState_ct == 250; }));
    for (int n : {1, 2, 12}) EXPECT_EQ(bulb(n)->FState_colormode, "ct") << n;
    // Each colour change sets the colour mode of the members as well as of the group.
    EXPECT_EQ(living->FState_colormode, "ct");

    // The group's OFF reaches the members' models, so a member's own ON is sent.
    QTest::mouseClick(living->bGroupControlOff, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !living->FState_on; }, 3000));
    for (int n : {1, 2, 12}) EXPECT_FALSE(bulb(n)->FState_on) << n;
    // While the group is off, its brightness slider shows -1.
    EXPECT_EQ(living->TTbBRI->value(), -1);
    EXPECT_TRUE(logTexts(logStart).contains("Living room(1) turned off"));
    // lightState reads the simulator's own record of light 1, not the app's model.
    EXPECT_FALSE(sim().lightState("1")["on"].get<bool>());
    sim().clearJournal();
    select(bridge()->bBulbsTreeItem);
    // Because the member's model now reads off, its own ON click is not treated as already on, and
    // a PUT is sent.
    QTest::mouseClick(bulb(1)->TOnButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !requests(sim(), "PUT", "/lights/1/state").empty(); }));
    EXPECT_EQ(requests(sim(), "PUT", "/lights/1/state")[0].body, R"({"on":true})");
}

TEST_F(GroupPage, AnXyReplyIsLoggedWithTwoDecimalsAndErrorsByDescription) {
    TGroup* living = open(1);
    sim::Fault f;
    f.kind = sim::FaultKind::Reply;
    f.path = "/groups/1/action$";
    // Three entries: an xy success, an error object with a description, and an error given as a
    // bare string instead of an object.
    f.replyBody =
        R"([{"success":{"/groups/1/action/xy":[0.12345,0.6789]}},)"
        R"({"error":{"type":7,"address":"/groups/1/action/alert","description":"invalid value, x, for parameter, alert"}},)"
        R"({"error":"not an object"}])";
    sim().setFault(f);
    const int logStart = static_cast<int>(LogBook::instance().lines().size());
    QTest::mouseClick(living->bGroupAlertBreathe, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logTexts(logStart).size() >= 3; }));
    // xy is logged to two decimals, 0.12345 as 0.12 and 0.6789 as 0.68; the error is logged by its
    // description and the malformed entry as Groupcrash.
    EXPECT_EQ(logTexts(logStart),
              (QStringList{"Living room(1) XY set to X = 0.12 Y = 0.68",
                           "Living room(1) error: invalid value, x, for parameter, alert",
                           "Groupcrash"}));
    // The model keeps the full value; only the log line is rounded.
    EXPECT_DOUBLE_EQ(living->FState_xy_x, 0.12345);
    // The Breathe button's own request is an alert select, whatever the faked reply says.
    EXPECT_EQ(actionPuts(1)[0].body, R"({"alert":"select"})");
}

TEST_F(GroupPage, AReloadSetsEveryCheckFromTheMembership) {
    TGroup* kitchen = open(2);
    ASSERT_EQ(checkedLights(kitchen), (QStringList{"Kitchen", "Kitchen spot"}));
    // Changes the membership on the simulator directly, so the app learns of it only through a
    // reload.
    sendToSim("PUT", "/groups/2", R"({"lights":["4","5"]})");
    // Leaving the page and opening it again triggers that reload.
    select(bridge()->bGroupsTreeItem);
    open(2);
    ASSERT_TRUE(waitUntil([&] { return kitchen->GroupBulbs == QList<int>{4, 5}; }));
    // The checks follow the new members 4 and 5, and Kitchen, light 3, is now unchecked.
    EXPECT_EQ(checkedLights(kitchen), (QStringList{"Kitchen spot", "TV strip"}));

    // "Save" now sends the membership the bridge holds, not the light that left.
    QTest::mouseClick(kitchen->TbPutBulbs, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !requests(sim(), "PUT", "/groups/2").empty(); }));
    EXPECT_EQ(requests(sim(), "PUT", "/groups/2")[0].body, R"({"lights":["4","5"]})");
}

TEST_F(GroupPage, ASuccessfulDeleteRemovesTheGroupEverywhere) {
    select(bridge()->bGroupsTreeItem);
    // A QPointer reads null once its object is destroyed, so the test can check that the group,
    // its page and its row edit are gone without touching freed memory.
    QPointer<TGroup> bedroom = open(3);
    QPointer<QWidget> page = bedroom->GroupTabControl.data();
    QPointer<QLineEdit> rowEdit = bedroom->TSetNameEdit.data();
    // The create-schedule form offers the group; so does any other picker.
    select(bridge()->bSchedulesTreeItem);
    QComboBox* scheduleGroups = bridge()->CreateScheduleControls.cbschedGroup;
    ASSERT_TRUE(scheduleGroups);
    ASSERT_GE(scheduleGroups->findData(QVariant::fromValue<QObject*>(bedroom.data())), 0);
    const int scheduleGroupCount = scheduleGroups->count();
    // A combo box made here, with the same parent as the group's page, stands in for any other
    // picker that lists groups by object pointer.
    auto* picker = new QComboBox(bedroom->GroupTabControl->parentWidget());
    picker->addItem("Bedroom", QVariant::fromValue<QObject*>(bedroom.data()));
    picker->addItem("Kitchen", QVariant::fromValue<QObject*>(group(2)));
    // A reload still under way when the group goes.
    sim::Fault slow;
    slow.kind = sim::FaultKind::Latency;
    slow.path = "/groups/3$";
    slow.method = "GET";
    // The group reload is held for 900 ms so that it is still pending when the delete starts.
    slow.latencyMs = 900;
    sim().setFault(slow);
    select(bridge()->bGroupsTreeItem);
    select(bedroom->grGroupTreeItem);
    const int logStart = static_cast<int>(LogBook::instance().lines().size());
    QTest::mouseClick(bedroom->TbDeleteGroup, Qt::LeftButton);
    // The button is disabled at once, before any reply, so a second click cannot send a second
    // DELETE.
    EXPECT_FALSE(bedroom->TbDeleteGroup->isEnabled());
    // A command armed before the delete reply arrives is never sent.
    QTest::qWait(250);
    // This hue change, made 250 ms after the click, arms its delay timer; the empty actionPuts(3)
    // at the end shows that the timer never sends a request.
    releaseSlider(bedroom->TTbHUE, 200);
    ASSERT_TRUE(bedroom->THUEDelayed->isActive());
    ASSERT_TRUE(waitUntil([&] { return bedroom.isNull(); }, 3000));
    ASSERT_EQ(requests(sim(), "DELETE", "/groups/3").size(), 1u);
    EXPECT_TRUE(sim().group("3").is_null());
    EXPECT_TRUE(logTexts(logStart).contains("Group deleted."));
    // Five of the six groups remain, both in the model and in the tree.
    EXPECT_EQ(bridge()->Groups.size(), 5);
    for (TGroup* g : bridge()->Groups) EXPECT_NE(g->FGroupNum, 3);
    EXPECT_EQ(bridge()->bGroupsTreeItem->childCount(), 5);
    // Only the Kitchen entry is left in the hand-made picker, and exactly one entry is removed
    // from the schedule form's list.
    EXPECT_EQ(picker->count(), 1);
    EXPECT_EQ(scheduleGroups->count(), scheduleGroupCount - 1);
    for (int i = 0; i < scheduleGroups->count(); ++i)
        EXPECT_NE(scheduleGroups->itemText(i), "Bedroom");
    EXPECT_EQ(picker->itemText(0), "Kitchen");
    // Deleting the open group brings the window back to the home tab.
    EXPECT_EQ(window->Tabs->currentWidget(), window->HOMETab);
    EXPECT_TRUE(page.isNull());
    EXPECT_TRUE(rowEdit.isNull());
    // The late reload reply finds nothing to act on.
    settle();
    const auto reloads = requests(sim(), "GET", "/groups/3");
    ASSERT_EQ(reloads.size(), 1u);
    // The delayed reload was answered and its reply handled without an error log, although its
    // group no longer exists.
    EXPECT_NE(reloads[0].status, 0) << "answered, and its answer handled";
    EXPECT_FALSE(logTexts(logStart).contains("Error reloading group."));
    EXPECT_TRUE(actionPuts(3).empty());
    // Deleting a child QWidget removes it from its parent, so the parent will not delete it a
    // second time.
    delete picker;
}

TEST_F(GroupPage, AFailedDeleteKeepsTheGroupAndFreesTheButton) {
    TGroup* evening = open(4);
    sim::Fault f;
    f.kind = sim::FaultKind::Error;
    f.path = "/groups/4$";
    f.method = "DELETE";
    // A one-shot error reply of type 901 to the DELETE.
    f.errorType = 901;
    f.errorDescription = "Internal error, 404";
    f.count = 1;
    sim().setFault(f);
    const int logStart = static_cast<int>(LogBook::instance().lines().size());
    QTest::mouseClick(evening->TbDeleteGroup, Qt::LeftButton);
    // The button coming back enabled shows that the failed reply was handled.
    ASSERT_TRUE(waitUntil([&] { return evening->TbDeleteGroup->isEnabled(); }, 3000));
    EXPECT_TRUE(logTexts(logStart).contains("Evening(4) error: Internal error, 404"));
    EXPECT_FALSE(logTexts(logStart).contains("Group deleted."));
    EXPECT_TRUE(bridge()->Groups.contains(evening));
    // The group keeps its tree row and its page, and the page stays current.
    EXPECT_EQ(evening->grGroupTreeItem->parent(), bridge()->bGroupsTreeItem);
    EXPECT_EQ(window->currentObjectPage(), evening->GroupTabControl.data());

    // No connection at all: the same.
    sim::Fault drop;
    // Drop closes the connection without any reply; the log then shows the worker's connection
    // error for the group.
    drop.kind = sim::FaultKind::Drop;
    drop.path = "/groups/4$";
    drop.method = "DELETE";
    sim().setFault(drop);
    QTest::mouseClick(evening->TbDeleteGroup, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            return logTexts(logStart).contains(
                "Evening(4) error: Internal Worker Error (something went wrong connecting to your "
                "bridge).");
        },
        5000));
    EXPECT_TRUE(bridge()->Groups.contains(evening));
    // The simulator still holds group 4.
    EXPECT_FALSE(sim().group("4").is_null());
}

TEST_F(GroupPage, RenamingTheGroupRenamesItsTreeItemAndTab) {
    TGroup* kitchen = open(2);
    // The rename row is on the groups list page, so that page is opened before editing.
    select(bridge()->bGroupsTreeItem);
    // A name the bridge refuses: the edit shows the name it holds, and why.
    kitchen->TSetNameEdit->setText(QString(300, QChar(u'k')));
    QTest::mouseClick(kitchen->TSetNameButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !scripted->shown.isEmpty(); }, 5000));
    // The message quotes the bridge's raw description, including the stray quote and brace.
    EXPECT_EQ(scripted->shown.back().text,
              "The bridge did not rename group \"Kitchen\": invalid value, \"" +
                  QString(300, QChar(u'k')) + "\"}, for parameter, name");
    // The edit reverts to the name the bridge holds, and the tree keeps that name.
    EXPECT_EQ(kitchen->TSetNameEdit->text(), "Kitchen");
    EXPECT_EQ(kitchen->grGroupTreeItem->text(0), "Kitchen");

    kitchen->TSetNameEdit->setText("Cook \"zone\"");
    QTest::mouseClick(kitchen->TSetNameButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return kitchen->FName == "Cook \"zone\""; }));
    // Quotes in the name are escaped in the JSON body.
    EXPECT_EQ(requests(sim(), "PUT", "/groups/2").back().body, R"({"name":"Cook \"zone\""})");
    EXPECT_EQ(kitchen->grGroupTreeItem->text(0), kitchen->FName);
    // The log line takes the form path, then "set to", then the new name.
    EXPECT_TRUE(logTexts().contains("groups/2/.name set to Cook \"zone\"."));
}

// A name is logged as it stands, even one that reads like a placeholder.
TEST_F(GroupPage, ANameWithPercentSignsIsLoggedAsItStands) {
    TGroup* living = open(1);
    select(bridge()->bGroupsTreeItem);  // the rename row
    living->TSetNameEdit->setText("Zone %1 %2");
    QTest::mouseClick(living->TSetNameButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return living->FName == "Zone %1 %2"; }));
    // An arg-style format would replace the %1 and %2 in this name; the log must show them
    // unchanged.
    EXPECT_TRUE(logTexts().contains("groups/1/.name set to Zone %1 %2."));

    sim::Fault f;
    f.kind = sim::FaultKind::Reply;
    f.path = "/groups/1/action$";
    // Five successes, covering on, bri, hue, sat and ct, each of which must be logged under the
    // renamed group's name.
    f.replyBody =
        R"([{"success":{"/groups/1/action/on":true}},{"success":{"/groups/1/action/bri":120}},)"
        R"({"success":{"/groups/1/action/hue":910}},{"success":{"/groups/1/action/sat":30}},)"
        R"({"success":{"/groups/1/action/ct":250}}])";
    sim().setFault(f);
    const int logStart = static_cast<int>(LogBook::instance().lines().size());
    QTest::mouseClick(living->bGroupAlertBreathe, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return logTexts(logStart).size() >= 5; }));
    EXPECT_EQ(logTexts(logStart),
              (QStringList{"Zone %1 %2(1) turned on", "Zone %1 %2(1) brightness set to 120",
                           "Zone %1 %2(1) hue set to 910", "Zone %1 %2(1) saturation set to 30",
                           "Zone %1 %2(1) color temperature set to 250"}));
}
