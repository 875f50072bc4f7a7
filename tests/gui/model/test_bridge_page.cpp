// The bridge's own page against a simulated bridge: saving the configuration,
// the whitelist and its delete, and the searches for new lights and sensors.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "bridge_api/deferredcommand.h"
#include "model/appcontext.h"
#include "model/tsensor.h"
#include "support/lumorafixture.h"

using namespace lumoratest;

namespace {
// A whitelist key that is present in the "small" preset and is not the program's own key
// sim::kLumoraKey.
const std::string kOtherKey = "hV7nQ2xLk9fPZr4mWc8sTb1yEa6gUd3oJi5NqRt0";
}

class BridgePage : public LumoraFixture {
protected:
    // Loads the "small" bridge and selects its node, which builds the bridge page. logStart marks
    // the current end of the log, so that logged() ignores the lines written during loading.
    void open(const std::function<void(sim::BridgeOptions&)>& adjust = {}) {
        startBridges({"small"}, adjust);
        startLumora();
        b = bridge();
        select(b->bMainTreeItem);
        ASSERT_TRUE(b->TBridgeOpsSaveButton);
        logStart = static_cast<int>(LogBook::instance().lines().size());
    }
    bool logged(const QString& line) const { return logTexts(logStart).contains(line); }
    bool waitForLog(const QString& line) const {
        return waitUntil([&] { return logged(line); });
    }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Selects the row whose UserRole data holds the key. If no row matches, the selection stays as
    // it was.
    void selectWhitelistKey(const std::string& key) {
        for (int i = 0; i < b->lbWhitelist->count(); ++i)
            if (b->lbWhitelist->item(i)->data(Qt::UserRole).toString() == q(key))
                b->lbWhitelist->setCurrentRow(i);
    }
    // Counts the bridge's GET /lights/new or /sensors/new requests, which are the search polls.
    std::size_t polls(const std::string& kind) {
        return requests(sim(), "GET", "/" + kind + "/new").size();
    }

    TBridge* b = nullptr;
    int logStart = 0;
};

// Twelve rows, 32 pixels apart, starting at y = 8. Row 12 (portalservices) is at 32 × 11 + 8 =
// 360, and the save button follows at 392.
TEST_F(BridgePage, ShowsTheConfigurationInTwelveRows) {
    open();
    EXPECT_EQ(b->TBridgeOpsnameEdit->text(), "Lumora Sim A");
    EXPECT_EQ(b->TBridgeOpsipaddressEdit->text(), q(sim().address()));
    EXPECT_EQ(b->TBridgeOpsnameEdit->y(), 8);
    EXPECT_EQ(b->TBridgeOpsportalservicesCheckbox->y(), 32 * 11 + 8);
    EXPECT_EQ(b->TBridgeOpsSaveButton->geometry().topLeft(), QPoint(0, 392));
    EXPECT_TRUE(b->TBridgeOpsdhcpCheckbox->isChecked());
    keepScreenshot(window.get(), "bridge-page");
}

// The cases run in order on one bridge, each edit building on the state the previous case left.
TEST_F(BridgePage, SaveSendsTheChangedMembersOnly) {
    open();
    struct Case {
        std::function<void()> edit;
        std::string body;  // empty: nothing is sent
        QStringList log;
    } cases[] = {
        {[] {}, "", {}},
        {[&] { b->TBridgeOpsgatewayEdit->setText("10.1.1.254"); },
         R"({"gateway":"10.1.1.254"})",
         {"Lumora Sim A's default gateway set to 10.1.1.254"}},
        {[&] {
             b->TBridgeOpsdhcpCheckbox->setChecked(false);
             b->TBridgeOpsnameEdit->setText("Attic");
         },
         R"({"name":"Attic","dhcp":false})",
         {"Attic's name set to Attic", "Attic's use DHCP server set to off"}},
        // the name is taken, the bad netmask refused; the bridge answers the refusal
        // first, so it is logged under the name held until then
        {[&] {
             b->TBridgeOpsnameEdit->setText("Cellar");
             b->TBridgeOpsnetmaskEdit->setText("255.0.0");
         },
         R"({"name":"Cellar","netmask":"255.0.0"})",
         {"Cellar's name set to Cellar",
          "Error configuring Attic: invalid value, \"255.0.0\"}, for parameter, netmask"}},
    };
    // Counts the PUTs the cases have made so far, so each case can wait for exactly one new
    // request.
    std::size_t sent = 0;
    for (const Case& c : cases) {
        c.edit();
        click(b->TBridgeOpsSaveButton);
        if (c.body.empty()) {
            // With nothing changed, the button is never disabled, because no request was started.
            EXPECT_TRUE(b->TBridgeOpsSaveButton->isEnabled()) << "nothing to send";
            continue;
        }
        // The button stays disabled while the request is in flight.
        EXPECT_FALSE(b->TBridgeOpsSaveButton->isEnabled()) << c.body;
        ASSERT_TRUE(waitUntil([&] { return requests(sim(), "PUT", "/config").size() > sent; }));
        ++sent;
        EXPECT_EQ(requests(sim(), "PUT", "/config").back().body, c.body);
        // The button comes back once the reply has been handled. Only then are the log lines
        // checked.
        ASSERT_TRUE(waitUntil([&] { return b->TBridgeOpsSaveButton->isEnabled(); }));
        for (const QString& line : c.log) EXPECT_TRUE(logged(line)) << line.toStdString();
    }
    // Three PUTs in total: the case without changes sent nothing.
    EXPECT_EQ(requests(sim(), "PUT", "/config").size(), sent) << "no change sent nothing";
    EXPECT_EQ(b->F_Name, "Cellar");
    // The refused netmask leaves the loaded value in place.
    EXPECT_EQ(b->F_netmask, "255.0.0.0");
    EXPECT_FALSE(b->F_dhcp);
    EXPECT_EQ(q(sim().datastoreJson()["config"]["name"]), "Cellar");
    EXPECT_EQ(b->bMainTreeItem->text(0), "Lumora Sim A") << "the tree keeps the loaded name";
}

// The bridge's reply carries a non-boolean value for dhcp. The earlier entry of the reply is still
// applied and logged, the whole reply appears in the log, and the save button becomes usable
// again.
TEST_F(BridgePage, AnUnreadableConfigurationReplyIsLoggedAndSaveComesBack) {
    open();
    sim::Fault f;
    f.kind = sim::FaultKind::Reply;
    f.path = "/config$";
    f.replyBody = R"([{"success":{"/config/name":"Attic"}},{"success":{"/config/dhcp":"x"}}])";
    // count 1: only the next matching request gets this reply.
    f.count = 1;
    sim().setFault(f);
    b->TBridgeOpsnameEdit->setText("Attic");
    click(b->TBridgeOpsSaveButton);
    ASSERT_TRUE(waitForLog(QStringLiteral("Exception in ") + q(f.replyBody)));
    EXPECT_TRUE(logged("Attic's name set to Attic"));
    EXPECT_TRUE(b->TBridgeOpsSaveButton->isEnabled());
}

// The bridge refuses the delete as unauthorized. The portal line is both logged and shown to the
// user, and the list and the delete button stay as they were.
TEST_F(BridgePage, WhitelistDeleteOnACurrentBridgePointsToTheAccountPortal) {
    open();
    ASSERT_EQ(b->lbWhitelist->count(), 3);
    selectWhitelistKey(kOtherKey);
    EXPECT_EQ(b->lbWhitelist->currentItem()->text(), q(kOtherKey) + " :: Hue 2#Pixel 7");
    click(b->bDeleteWhitelistItem);
    ASSERT_TRUE(waitForLog("Remove failed: unauthorized user"));
    EXPECT_EQ(requests(sim(), "DELETE", "/config/whitelist/" + kOtherKey).size(), 1u);
    EXPECT_TRUE(logged(kWhitelistPortalLine));
    EXPECT_TRUE(scripted->texts().contains(kWhitelistPortalLine)) << "the user is told";
    EXPECT_EQ(b->lbWhitelist->count(), 3);
    EXPECT_TRUE(b->bDeleteWhitelistItem->isEnabled());
}

// With oldWhitelistDelete the bridge accepts the delete. The entry disappears from the bridge,
// from the list and from whitelistKeys.
TEST_F(BridgePage, WhitelistDeleteOnAnOlderBridgeRemovesTheLine) {
    open([](sim::BridgeOptions& o) { o.oldWhitelistDelete = true; });
    selectWhitelistKey(kOtherKey);
    click(b->bDeleteWhitelistItem);
    ASSERT_TRUE(waitForLog(
        QStringLiteral("Remove succeeded: /config/whitelist/%1 deleted..").arg(q(kOtherKey))));
    EXPECT_FALSE(sim().datastoreJson()["config"]["whitelist"].contains(kOtherKey));
    ASSERT_EQ(b->lbWhitelist->count(), 2);
    EXPECT_FALSE(b->whitelistKeys.contains(q(kOtherKey)));
}

// The program's own key is marked in bold with a suffix. Deleting it takes a yes answer; without
// one, no request is made.
TEST_F(BridgePage, ThisProgramsOwnKeyIsMarkedAndDeletedOnlyAfterAYes) {
    open([](sim::BridgeOptions& o) { o.oldWhitelistDelete = true; });
    selectWhitelistKey(sim::kLumoraKey);
    const QListWidgetItem* own = b->lbWhitelist->currentItem();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->text(), q(sim::kLumoraKey) + " :: Windows Lumora   (this program)");
    EXPECT_TRUE(own->font().bold());

    // "No": nothing goes; the other line's delete afterwards is the only request.
    const qsizetype shown = scripted->shown.size();
    click(b->bDeleteWhitelistItem);
    ASSERT_EQ(scripted->shown.size(), shown + 1);
    EXPECT_EQ(scripted->shown.last().kind, "yesNo");
    selectWhitelistKey(kOtherKey);
    click(b->bDeleteWhitelistItem);
    ASSERT_TRUE(waitForLog(
        QStringLiteral("Remove succeeded: /config/whitelist/%1 deleted..").arg(q(kOtherKey))));
    std::vector<std::string> deleted;
    // Reads the whole journal, so a DELETE sent for the program's own key would show up here.
    for (const auto& e : sim().journal())
        if (e.method == "DELETE") deleted.push_back(e.path);
    EXPECT_EQ(deleted, std::vector<std::string>{"/api/" + std::string(sim::kLumoraKey) +
                                                "/config/whitelist/" + kOtherKey});

    // Nothing selected: the user is told so.
    b->lbWhitelist->clearSelection();
    click(b->bDeleteWhitelistItem);
    EXPECT_EQ(scripted->shown.last().kind, "information");

    // This time a yes is queued, so the delete of the program's own key reaches the bridge.
    scripted->queueYesNo(true);
    selectWhitelistKey(sim::kLumoraKey);
    click(b->bDeleteWhitelistItem);
    ASSERT_TRUE(waitUntil([&] {
        return !requests(sim(), "DELETE", "/config/whitelist/" + std::string(sim::kLumoraKey))
                    .empty();
    }));
}

// The bridge reports the search active for 40 polls. The groups, schedules, lights and light-1
// pages are built beforehand, so the new light must also be added to pages that already exist.
TEST_F(BridgePage, ALightSearchPollsUntilTheBridgeEndsItThenLoadsTheNewLightEverywhere) {
    open([](sim::BridgeOptions& o) { o.searchActivePolls = 40; });
    b->tSearch4bulbs2->timer()->setInterval(5);  // the bridge's answers, not the clock, count
    select(b->bGroupsTreeItem);
    select(b->bSchedulesTreeItem);
    select(b->bBulbsTreeItem);
    bulb(1)->objectPage();
    select(b->bMainTreeItem);
    const int lights = static_cast<int>(b->Bulbs.size());
    QSignalSpy bar(b->pbSearch4Bulbs, &QProgressBar::valueChanged);

    click(b->bSearch4Bulbs);
    EXPECT_FALSE(b->bSearch4Bulbs->isEnabled());
    EXPECT_FALSE(b->bSearch4Sensors->isEnabled()) << "one search at a time";
    EXPECT_FALSE(b->bSearch4Sensors->toolTip().isEmpty());
    // Clicking the disabled sensor button does nothing: no POST /sensors follows.
    click(b->bSearch4Sensors);
    ASSERT_TRUE(waitUntil([&] { return b->Bulbs.size() == lights + 1; }, 15000));

    QList<int> seen;
    for (const QList<QVariant>& v : bar) seen << v[0].toInt();
    QList<int> expected;
    for (int i = 1; i <= 40; ++i) expected << i;
    // The bar rises by one per active poll (1 to 40) and then jumps to 120 at the end.
    expected << 120;
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(polls("lights"), 41u + 1u) << "40 active, the last one, the loader's read";
    EXPECT_EQ(requests(sim(), "POST", "/lights").size(), 1u);
    EXPECT_EQ(requests(sim(), "POST", "/lights")[0].body, "{}");
    EXPECT_TRUE(requests(sim(), "POST", "/sensors").empty());
    EXPECT_TRUE(logged("Ready searching."));
    EXPECT_TRUE(b->bSearch4Bulbs->isEnabled());
    EXPECT_TRUE(b->bSearch4Sensors->isEnabled());

    Tbulb* fresh = b->Bulbs.last();
    EXPECT_TRUE(logged(QStringLiteral("Found new bulb with id: %1.").arg(fresh->FBulbNum)));
    EXPECT_EQ(b->bBulbsTreeItem->child(lights)->text(0), fresh->Fname);
    ASSERT_TRUE(fresh->TSetNameEdit) << "a row on the lights page";
    // Light 1's copy-from combo box now lists the new light as item data.
    EXPECT_GE(bulb(1)->TcbCopyFrom->findData(QVariant::fromValue<QObject*>(fresh)), 0);
    // The new-group list gains the light at index lights, that is, appended after the earlier
    // rows.
    EXPECT_EQ(b->TlbNewGroup->item(lights)->data(Qt::UserRole).value<QObject*>(), fresh);
    EXPECT_GE(b->CreateScheduleControls.cbschedBulb->findData(QVariant::fromValue<QObject*>(fresh)),
              0);
    QListWidget* music = window->context().musicLightList();
    ASSERT_TRUE(music);
    bool inMusic = false;
    for (int i = 0; i < music->count(); ++i)
        inMusic |= music->item(i)->data(Qt::UserRole).value<QObject*>() == fresh;
    EXPECT_TRUE(inMusic);
}

// A two-poll sensor search adds one sensor and one tree child. It ends with the bar at 120 and the
// light search enabled again.
TEST_F(BridgePage, ASensorSearchAddsTheSensorToTheTree) {
    open([](sim::BridgeOptions& o) { o.searchActivePolls = 2; });
    b->tSearch4Sensors2->timer()->setInterval(5);
    const qsizetype sensors = b->Sensors.size();
    click(b->bSearch4Sensors);
    ASSERT_TRUE(waitUntil([&] { return b->Sensors.size() == sensors + 1; }, 10000));
    EXPECT_EQ(b->bSensorsTreeItem->childCount(), sensors + 1);
    EXPECT_EQ(b->pbSearch4Sensors->value(), 120);
    EXPECT_TRUE(b->bSearch4Bulbs->isEnabled());
    EXPECT_EQ(requests(sim(), "POST", "/sensors")[0].body, "{}");
}

// After each of three poll failures the light search stops and logs its own reason. A sensor
// search run afterwards shows that the light search sends no further polls.
TEST_F(BridgePage, AFailingPollStopsTheSearch) {
    open([](sim::BridgeOptions& o) { o.searchActivePolls = 1000; });
    b->tSearch4bulbs2->timer()->setInterval(5);
    b->tSearch4Sensors2->timer()->setInterval(5);
    struct Case {
        sim::FaultKind kind;
        QString log;
    } cases[] = {
        {sim::FaultKind::Error, "Searching for new lights failed: Internal error, 404"},
        {sim::FaultKind::Drop,
         "Searching for new lights failed: Internal Worker Error (something went wrong "
         "connecting to your bridge)."},
        {sim::FaultKind::Malformed, "Searching for new lights failed: the reply is not readable"},
    };
    for (const Case& c : cases) {
        // Clearing the journal lets each case count only its own polls.
        sim().clearJournal();
        click(b->bSearch4Bulbs);
        // The fault is set only after three polls, so it strikes a search that is already running.
        ASSERT_TRUE(waitUntil([&] { return polls("lights") >= 3; }));
        sim::Fault f;
        f.kind = c.kind;
        f.path = "/lights/new$";
        f.count = 1;
        sim().setFault(f);
        ASSERT_TRUE(waitForLog(c.log));
        EXPECT_TRUE(b->bSearch4Bulbs->isEnabled());
        EXPECT_FALSE(logged("Ready searching."));
        // The poll count at the stop. It must not grow while the sensor search runs.
        const std::size_t stopped = polls("lights");
        // A sensor search runs to its end meanwhile: the light search polls no more.
        sim().clearFaults();
        // Moving logStart forward keeps the next line checks from matching lines written earlier.
        logStart = static_cast<int>(LogBook::instance().lines().size());
        click(b->bSearch4Sensors);
        ASSERT_TRUE(waitUntil([&] { return polls("sensors") >= 3; }));
        sim::Fault stop;
        stop.kind = sim::FaultKind::Error;
        stop.path = "/sensors/new$";
        stop.count = 1;
        sim().setFault(stop);
        ASSERT_TRUE(waitForLog("Searching for new sensors failed: Internal error, 404"));
        EXPECT_EQ(polls("lights"), stopped);
        logStart = static_cast<int>(LogBook::instance().lines().size());
    }
}

// The bridge never ends the search. The program stops after maxSearchPolls polls, logs that it
// did, shows the count on the bar and re-enables both buttons.
TEST_F(BridgePage, ASearchTheBridgeNeverEndsStopsAtTheCap) {
    open([](sim::BridgeOptions& o) { o.searchActivePolls = 100000; });
    EXPECT_EQ(b->maxSearchPolls, 180);
    b->maxSearchPolls = 6;  // 180 polls take 18 s at the bridge's spacing
    b->tSearch4bulbs2->timer()->setInterval(1);
    click(b->bSearch4Bulbs);
    ASSERT_TRUE(
        waitForLog("Stopped waiting for the search for new lights after 6 polls: the bridge still "
                   "reports it active."));
    EXPECT_EQ(polls("lights"), 6u);
    EXPECT_EQ(b->pbSearch4Bulbs->value(), 6);
    EXPECT_TRUE(b->bSearch4Bulbs->isEnabled());
    EXPECT_TRUE(b->bSearch4Sensors->isEnabled());
}

// The bridge answers the start request with "Busy" instead of starting a search. The reply is
// logged, no polling begins, and the button is usable again.
TEST_F(BridgePage, ASearchTheBridgeDoesNotStartIsLoggedAndCanBeTriedAgain) {
    open();
    sim::Fault f;
    f.kind = sim::FaultKind::Reply;
    f.path = "/lights$";
    f.method = "POST";
    f.replyBody = R"([{"success":{"/lights":"Busy"}}])";
    f.count = 1;
    sim().setFault(f);
    click(b->bSearch4Bulbs);
    ASSERT_TRUE(waitForLog(QStringLiteral("No luck searching for lights %1.").arg(b->F_mac)));
    EXPECT_TRUE(logged(q(f.replyBody)));
    EXPECT_TRUE(b->bSearch4Bulbs->isEnabled());
    EXPECT_EQ(polls("lights"), 0u);
}
