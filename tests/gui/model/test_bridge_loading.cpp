// Loading a bridge: the model, the tree, the pages and the failure rules,
// against simulated bridges.
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/loadingform.h"
#include "bridge_api/httpclient.h"
#include "model/categorypage.h"
#include "model/tgroup.h"
#include "model/tscene.h"
#include "model/tsensor.h"
#include "schedules/tschedule.h"
#include "support/lumorafixture.h"
#include "ui/pagehost.h"

using namespace lumoratest;
using Json = nlohmann::json;

namespace {
// Collects the column-0 texts of the item's direct children in order, so a whole tree level can be
// compared as one list. Grandchildren are not included.
QStringList childTexts(QTreeWidgetItem* item) {
    QStringList t;
    for (int i = 0; i < item->childCount(); ++i) t << item->child(i)->text(0);
    return t;
}

// Builds one light entry as a datastore holds it: on, brightness 100, reachable, with the given
// name and model id. The tests change fields of the result to make bad entries.
Json light(const std::string& name, const std::string& model = "LCT001") {
    return {{"state", {{"on", true}, {"bri", 100}, {"reachable", true}}},
            {"type", "Extended color light"},
            {"name", name},
            {"modelid", model},
            {"swversion", "1"}};
}

// A datastore of the given parts on top of the simulator's own configuration.
std::string datastore(const Json& parts) {
    // All six keys start out as empty objects, so any part the caller leaves out loads as an empty
    // list rather than being absent. The config holds only a name.
    Json ds = {{"lights", Json::object()},    {"groups", Json::object()},
               {"schedules", Json::object()}, {"scenes", Json::object()},
               {"sensors", Json::object()},   {"config", {{"name", "Custom"}}}};
    // A given part replaces its whole key rather than merging into it. For example, {"lights":
    // {...}} swaps out the empty lights object and leaves the other five keys as they were.
    for (auto& [k, v] : parts.items()) ds[k] = v;
    // The serialized text is passed to startBridges where a preset name such as "small" would
    // otherwise go.
    return ds.dump();
}
}  // namespace

// serveDatastore fakes only the whole-datastore read. Narrower requests, such as GET /groups/0 or
// /lights/new, are still answered from the simulator's own state, which is the "small" preset.
class BridgeLoading : public LumoraFixture {
protected:
    // The bridge answers the datastore request with `text`, whatever the
    // simulator itself holds: content no valid bridge would send.
    void serveDatastore(const std::string& text) {
        startBridges({"small"});
        sim::Fault f;
        f.kind = sim::FaultKind::Reply;
        f.method = "GET";
        // The pattern is anchored at both ends, so only "/api/<key>" itself matches. Subpaths such
        // as "/api/<key>/lights" keep the simulator's real answers.
        f.path = std::string("^/api/") + sim::kLumoraKey + "$";
        f.replyBody = text;
        sim().setFault(f);
    }
};

// Loads the unfaulted "small" preset and checks four things: the tree, the model objects matched
// against the datastore, the configuration fields and log lines, and the category pages, which are
// built only when first selected.
TEST_F(BridgeLoading, ABridgeLoadsItsTreeModelAndPages) {
    startBridges({"small"});
    startLumora();
    ASSERT_EQ(window->bridges().size(), 1);
    TBridge* b = bridge();

    // Home, then the bridge with its six categories, all expanded.
    ASSERT_EQ(window->TTree->topLevelItemCount(), 2);
    // Index 1, because top-level item 0 is Home.
    QTreeWidgetItem* item = window->TTree->topLevelItem(1);
    EXPECT_EQ(item->text(0), "Lumora Sim A");
    EXPECT_EQ(childTexts(item), (QStringList{"Lights", "Groups", "Schedules", "Scenes",
                                             "Sensors/Devices", "Effects"}));
    EXPECT_TRUE(item->isExpanded());
    EXPECT_TRUE(b->bBulbsTreeItem->isExpanded());
    // GetBridge(1) returns the same bridge that the tree shows at top-level position 1.
    EXPECT_EQ(window->GetBridge(1), b);

    // Every object of the datastore, lights in the datastore's order.
    const Json ds = sim().datastoreJson();
    // The plain Json above keeps its object keys sorted as strings, so it cannot show the order
    // the bridge sent. getOrdered keeps that order, and the loaded lights are compared against it.
    const OrderedJson lightList = getOrdered(sim(), "/lights");
    ASSERT_EQ(b->Bulbs.size(), static_cast<qsizetype>(lightList.size()));
    int i = 0;
    for (const auto& [id, l] : lightList.items()) {
        // Light ids arrive as JSON keys, which are strings. stoi turns them into the numeric
        // FBulbNum the model stores.
        EXPECT_EQ(b->Bulbs[i]->FBulbNum, std::stoi(id));
        EXPECT_EQ(b->Bulbs[i]->Fname, q(l["name"]));
        EXPECT_EQ(b->bBulbsTreeItem->child(i)->text(0), q(l["name"]));
        // Each light's node has exactly one child, the "Random HSB" entry.
        EXPECT_EQ(childTexts(b->bBulbsTreeItem->child(i)), QStringList{"Random HSB"});
        ++i;
    }
    // The extra group is group 0, which the loader adds on top of the groups the datastore lists.
    // It always comes first.
    EXPECT_EQ(b->Groups.size(), static_cast<qsizetype>(ds["groups"].size()) + 1);
    EXPECT_EQ(b->Groups[0]->FGroupNum, 0);
    EXPECT_EQ(b->Schedules.size(), static_cast<qsizetype>(ds["schedules"].size()));
    EXPECT_EQ(b->Scenes.size(), static_cast<qsizetype>(ds["scenes"].size()));
    EXPECT_EQ(b->Sensors.size(), static_cast<qsizetype>(ds["sensors"].size()));
    EXPECT_EQ(childTexts(b->bEffectsTreeItem), (QStringList{"Track of light", "Fireworks"}));

    // The configuration; the address stays the one the bridge was reached at.
    EXPECT_EQ(b->BridgeIP, q(sim().address()));
    EXPECT_EQ(q(ds["config"]["ipaddress"]), "127.0.0.1");
    EXPECT_EQ(b->F_Name, "Lumora Sim A");
    EXPECT_EQ(b->F_mac, q(sim().mac()));
    EXPECT_EQ(b->F_netmask, "255.0.0.0");
    EXPECT_TRUE(b->F_dhcp);
    EXPECT_TRUE(b->F_portalservices);
    // One whitelist line per whitelist entry, in the form "key :: name".
    EXPECT_EQ(b->whitelistLines.size(), static_cast<qsizetype>(ds["config"]["whitelist"].size()));
    EXPECT_TRUE(b->whitelistLines.contains("Tq9PlumbRay357746 :: Windows Lumora"));

    // One creation line per sensor, then the connection line.
    const QStringList log = logTexts();
    int sensorLines = 0;
    // Sensor creation lines are the ones beginning "Name: ". Their count must equal the number of
    // loaded sensors: one line per sensor, no more.
    for (const QString& l : log) sensorLines += l.startsWith("Name: ") ? 1 : 0;
    EXPECT_EQ(sensorLines, b->Sensors.size());
    EXPECT_TRUE(log.contains("Connected to bridge on IP: " + q(sim().address()) + "."));

    // Category pages are titled with the bridge's name and built when first shown.
    EXPECT_EQ(b->BridgeBulbsTabControl->builtPage(), nullptr);
    select(b->bBulbsTreeItem);
    QWidget* lights = window->currentObjectPage();
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(lights, b->BridgeBulbsTabControl->builtPage());
    EXPECT_EQ(window->Tabs->tabText(window->Tabs->currentIndex()), "Lumora Sim A [Lights]");
    EXPECT_EQ(b->bSaveBulbState->text(), "Save current state to file");
    ASSERT_TRUE(b->Bulbs[2]->TSetNameEdit);
    // Rows of the lights page sit at y = 40 + 32 × index, at x = 8. For Bulbs[2] that is 40 + 64 =
    // 104.
    EXPECT_EQ(b->Bulbs[2]->TSetNameEdit->geometry().topLeft(), QPoint(8, 40 + 32 * 2));

    select(b->bMainTreeItem);
    // Selecting the bridge node itself shows the bridge's own tab control, with the search buttons
    // on it.
    EXPECT_EQ(window->currentObjectPage(), b->BridgeTabControl.data());
    EXPECT_EQ(b->bSearch4Bulbs->text(), "Search for lights");
    EXPECT_TRUE(b->bSearch4Sensors->isEnabled());
    // Home has no object page; the tab widget goes back to HOMETab instead.
    select(window->homeItem());
    EXPECT_EQ(window->currentObjectPage(), nullptr);
    EXPECT_EQ(window->Tabs->currentWidget(), window->HOMETab);
}

// One light, five listed groups, three schedules and no sensors. This datastore exercises numeric
// ordering, the implicit group 0 and an empty sensor list.
TEST_F(BridgeLoading, LoadingRulesForOddDatastores) {
    // Group 0 is read on its own even when no group is listed; groups and
    // schedules load in ascending number, also beyond four digits; an empty
    // sensor list loads nothing and leaves the search available.
    const Json sched = {
        {"name", "S"},
        {"localtime", "PT00:01:00"},
        {"command",
         {{"address", "/api/x/lights/1/state"}, {"method", "PUT"}, {"body", {{"on", true}}}}}};
    // The ids are inserted out of order, and the Json object sorts them as strings ("1", "10",
    // "10000", "2"). Ascending numeric order must therefore come from the loader, not from the
    // JSON.
    Json groups = Json::object();
    for (const char* id : {"2", "10000", "10", "1"})
        groups[id] = {
            {"name", std::string("G") + id}, {"lights", {"1"}}, {"action", {{"on", true}}}};
    Json schedules = Json::object();
    // As strings these sort "10000", "20000", "9". The expected numeric order is 9, 10000, 20000.
    for (const char* id : {"20000", "9", "10000"}) {
        // Each schedule copies the shared template and gets a name of its own, such as "S9".
        Json s = sched;
        s["name"] = std::string("S") + id;
        schedules[id] = s;
    }
    startBridges({datastore(
        {{"lights", {{"1", light("One")}}}, {"groups", groups}, {"schedules", schedules}})});
    startLumora();
    TBridge* b = bridge();
    ASSERT_NE(b, nullptr);
    QList<int> groupNumbers;
    for (TGroup* g : b->Groups) groupNumbers << g->FGroupNum;
    // Group 0 leads the list even though the datastore never names it.
    EXPECT_EQ(groupNumbers, (QList<int>{0, 1, 2, 10, 10000}));
    EXPECT_EQ(childTexts(b->bGroupsTreeItem),
              (QStringList{"Group 0", "G1", "G2", "G10", "G10000"}));
    QList<qint64> scheduleNumbers;
    for (TSchedule* s : b->Schedules) scheduleNumbers << s->Fschedulenum;
    EXPECT_EQ(scheduleNumbers, (QList<qint64>{9, 10000, 20000}));
    EXPECT_TRUE(b->Sensors.isEmpty());
    // An empty sensor list still leaves the sensor search enabled.
    EXPECT_TRUE(b->search4SensorsEnabled);
    // Group 0 is fetched with a request of its own, exactly once.
    EXPECT_EQ(requests(sim(), "GET", "/groups/0").size(), 1u);
}

// The faked datastore mixes bad entries with good ones. Each bad entry must be skipped, or read
// only up to its fault, while every other object still loads.
TEST_F(BridgeLoading, HostileDatastoreContentIsSkippedAndTheRestLoads) {
    Json lights = Json::object();
    lights["1"] = light("Good");
    // A key that is not a number: the entry is skipped and logged.
    lights["abc"] = light("Not a number");
    // A value that is not an object: skipped and logged.
    lights["2"] = 42;                                // not a light object
    // The name is 1 << 20 = 1,048,576 characters long. The light still loads, with its name cut to
    // 1024 characters.
    lights["3"] = light(std::string(1 << 20, 'x'));  // a megabyte of name
    lights["4"] = light("Null state");
    // With "on" null, reading the state stops there. The light loads with on false and brightness
    // 0, although the entry says 100.
    lights["4"]["state"]["on"] = nullptr;  // a value that cannot be taken
    // The lower-case model id still gets the same tree icon as "LCT001".
    lights["5"] = light("lower case model", "lct001");
    // A number beyond int range is logged as "not an integer" and skipped.
    lights["99999999999999999999"] = light("Too large");
    lights["7"] = light("Seven");
    // "007" fails the integer check as text, so light 7 keeps the name "Seven" from key "7".
    lights["007"] = light("Seven again");  // no second name for light 7
    // Of these four sensors only "1" and "3" load. "x" is logged and skipped, "2" is dropped for
    // not being an object, and "3"'s array name is kept as its JSON text.
    Json sensors = {
        {"1", {{"name", "Tap"}, {"modelid", "ZGPSWITCH"}, {"manufacturername", "Philips"}}},
        {"x", {{"name", "Bad id"}}},
        {"2", "not an object"},
        {"3", {{"name", Json::array({1, 2})}}}};
    // Group "1" has no lights and string values for its state. 2000000000 still fits in an int, so
    // "Far out" loads, and its row is placed at that number.
    Json groups = {{"1", {{"name", "No lights"}, {"action", {{"on", "yes"}, {"bri", "12"}}}}},
                   {"2000000000", {{"name", "Far out"}, {"lights", {"1"}}}}};
    // "s2" is not an object, yet it still yields a scene, with an empty name.
    Json scenes = {{"s1", {{"name", "Relax"}, {"id", "s1"}}}, {"s2", 17}};
    // serveDatastore is used because the simulator's own datastore could not hold entries like
    // these.
    serveDatastore(datastore(
        {{"lights", lights}, {"sensors", sensors}, {"groups", groups}, {"scenes", scenes}}));
    startLumora();
    TBridge* b = bridge();
    ASSERT_NE(b, nullptr);
    QList<int> numbers;
    for (Tbulb* l : b->Bulbs) numbers << l->FBulbNum;
    // Dropped: "abc", "2" (the value 42), the over-large id, and "007". Light 3 is kept, with its
    // name shortened.
    EXPECT_EQ(numbers, (QList<int>{1, 3, 4, 5, 7}));
    EXPECT_EQ(bulb(7)->Fname, "Seven");
    EXPECT_EQ(bulb(3)->Fname.size(), 1024);
    EXPECT_FALSE(bulb(4)->FState_on);
    EXPECT_EQ(bulb(4)->FState_bri, 0);  // reading stopped at the bad value
    // Equal cache keys mean the very same pixmap as an "LCT001" light that is on.
    EXPECT_EQ(bulb(5)->blBulbTreeItem->icon(0).cacheKey(),
              window->ImagePack16[1].cacheKey());  // the same icon as "LCT001", on

    const QStringList log = logTexts();
    EXPECT_TRUE(log.contains("Skipped non-integer type at abc not an integer"));
    EXPECT_TRUE(log.contains("Skipped non-integer type at 2 not a light object"));
    EXPECT_TRUE(log.contains("Skipped non-integer type at 99999999999999999999 not an integer"));
    EXPECT_TRUE(log.contains("Skipped non-integer type at 007 not an integer"));
    // Exactly one such line, however many entries were skipped.
    EXPECT_EQ(log.count("Light contains invalid JSON."), 1);
    EXPECT_TRUE(log.contains("Skipped non-integer type at x not an integer"));

    ASSERT_EQ(b->Sensors.size(), 2);
    EXPECT_TRUE(b->Sensors[0]->isTap());
    EXPECT_EQ(b->Sensors[1]->Fname, "[1,2]");
    // Group 0 plus the two listed groups.
    ASSERT_EQ(b->Groups.size(), 3);
    // The string "12" is still read as brightness 12.
    EXPECT_FALSE(b->Groups[1]->FState_on);  // "yes" is no boolean: its fallback
    EXPECT_EQ(b->Groups[1]->FState_bri, 12);
    // a row sits at its group's number, a huge one included, below the others
    select(b->bGroupsTreeItem);
    ASSERT_NE(b->Groups[2]->TSetNameEdit, nullptr);
    EXPECT_GT(b->Groups[2]->TSetNameEdit->y(), b->Groups[1]->TSetNameEdit->y());
    // The scripted dialog recorded this warning for the group that lists no lights.
    EXPECT_TRUE(scripted->texts().contains(
        "Group \"No lights\" has no lights. Please power cycle it's bridge."));
    ASSERT_EQ(b->Scenes.size(), 2);
    EXPECT_EQ(b->Scenes[0]->Fname, "Relax");
    EXPECT_EQ(b->Scenes[1]->Fname, "");
}

// The lights part holds a bridge error entry instead of lights. Nothing may load as a light, and
// the error's description is shown to the user.
TEST_F(BridgeLoading, ARefusedLightListIsShownAndNoLightLoads) {
    Json lights = {{"1",
                    {{"error",
                      {{"type", 1},
                       {"address", "/lights"},
                       {"description", "resource, /lights, not available"}}}}}};
    serveDatastore(datastore({{"lights", lights}}));
    startLumora();
    ASSERT_NE(bridge(), nullptr);
    EXPECT_TRUE(bridge()->Bulbs.isEmpty());
    // The description text itself is what reaches the dialog.
    EXPECT_TRUE(scripted->texts().contains("resource, /lights, not available"));
}

// With "-noupdate" no dialog appears and no PUT /config/ is sent, even though the bridge reports
// an update.
TEST_F(BridgeLoading, NoUpdateQuestionWithTheNoUpdateArgument) {
    startBridges({"small"}, [](sim::BridgeOptions& o) { o.updateAvailable = true; });
    startLumora({"-noupdate"});
    ASSERT_NE(bridge(), nullptr);
    EXPECT_TRUE(scripted->shown.isEmpty());
    EXPECT_TRUE(requests(sim(), "PUT", "/config/").empty());

    // Without it the question comes; "No" sends nothing and loading goes on.
    window.reset();
    startLumora();
    // No answer was queued with queueYesNo, so the question gets the scripted default. No PUT
    // follows from it.
    ASSERT_EQ(scripted->shown.size(), 1);
    EXPECT_EQ(scripted->shown[0].kind, "yesNo");
    EXPECT_EQ(
        scripted->shown[0].text,
        "There is an update available for your bridge. \r\n\r\nBridge software 1.18.0: faster "
        "scene recall and bug fixes.\r\n\r\nUpdate now?");
    EXPECT_TRUE(requests(sim(), "PUT", "/config/").empty());
    // All 16 lights of the "small" preset still load after the question.
    EXPECT_EQ(bridge()->Bulbs.size(), 16);
}

// Sets the bridge's update notice directly, then makes the bridge answer the request to clear it
// with a late 500. Loading must not wait for that reply, and the refusal must end up in the log,
// not in a success message.
TEST_F(BridgeLoading, AnUpdateNoticeTheBridgeKeepsIsLoggedNotToldAsASuccess) {
    startBridges({"small"});
    // A separate client, not the program's own, sets the notice before start-up.
    HttpClient http;
    http.setReadTimeout(2000);
    ASSERT_TRUE(http.put("http://" + sim().address() + "/api/" + sim::kLumoraKey + "/config",
                         R"({"swupdate":{"notify":true}})")
                    .ok);
    // It answers the request to clear the notice, late, with HTTP 500.
    sim::Fault refuse;
    refuse.kind = sim::FaultKind::HttpStatus;
    refuse.httpStatus = 500;
    refuse.method = "PUT";
    refuse.path = "/config/?$";
    sim().setFault(refuse);
    // The copy keeps the same method and path, so the 500 and the 3000 ms delay both apply to the
    // same PUT.
    sim::Fault late = refuse;
    late.kind = sim::FaultKind::Latency;
    late.latencyMs = 3000;
    sim().setFault(late);
    startLumora();
    ASSERT_NE(bridge(), nullptr);
    EXPECT_EQ(bridge()->Bulbs.size(), 16);
    // The request is sent from a worker; loading may finish before the bridge has it.
    ASSERT_TRUE(waitUntil([&] { return requests(sim(), "PUT", "/config/").size() == 1u; }, 2500));
    const auto puts = requests(sim(), "PUT", "/config/");
    ASSERT_EQ(puts.size(), 1u);
    // A journal status of 0 means the bridge had not answered yet, because the 3000 ms delay was
    // still running.
    EXPECT_EQ(puts[0].status, 0) << "loading went on without waiting for the reply";
    const QString refused =
        "Bridge \"Lumora Sim A\" did not clear its update notice: Internal Worker Error "
        "(something went wrong connecting to your bridge).";
    // Waits up to 8 s, which covers the 3 s delay. The logged reason is the worker's connection
    // error text, not the 500 status.
    ASSERT_TRUE(waitUntil([&] { return logTexts().contains(refused); }, 8000));
    for (const QString& t : scripted->texts()) EXPECT_FALSE(t.contains("updated successfully"));
}

// Two bridges start, and the second answers the datastore read with 503. It must appear as a "(not
// loaded)" node that explains why, and its retry button must replace that node with the loaded
// bridge once the fault is gone.
TEST_F(BridgeLoading, ABridgeThatAnswersItsLoadingWithAnErrorIsShownAsNotLoaded) {
    startBridges({"small", "small"});
    sim::Fault busy;
    busy.kind = sim::FaultKind::HttpStatus;
    busy.httpStatus = 503;
    busy.method = "GET";
    busy.path = std::string("^/api/") + sim::kLumoraKey + "$";
    // setFault returns an id, which is used later to remove just this fault.
    const int id = sim(1).setFault(busy);
    startLumora();
    // Only the healthy bridge counts among the loaded bridges.
    ASSERT_EQ(window->bridges().size(), 1);
    const QString address = q(sim(1).address());
    const QString why =
        "The bridge on IP: " + address + " answered, but could not be loaded: HTTP status 503.";
    EXPECT_TRUE(logTexts().contains(why));
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < window->TTree->topLevelItemCount(); ++i)
        if (window->TTree->topLevelItem(i)->text(0) == address + " (not loaded)")
            node = window->TTree->topLevelItem(i);
    ASSERT_NE(node, nullptr);
    // The tooltip, the page label and the log line all carry the same text.
    EXPECT_EQ(node->toolTip(0), why);
    select(node);
    QWidget* page = window->currentObjectPage();
    ASSERT_NE(page, nullptr);
    auto* note = page->findChild<QLabel*>("lNotLoaded");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), why);
    // Once the bridge answers again, "Try again" loads it in the node's place.
    sim(1).clearFault(id);
    // The retry is clicked after the fault is cleared. The assertions that follow expect the load
    // to have finished by the time the click returns.
    QTest::mouseClick(page->findChild<QPushButton*>("bNotLoadedRetry"), Qt::LeftButton);
    ASSERT_EQ(window->bridges().size(), 2);
    // The retried bridge joins as the second bridge, at the address it had before.
    EXPECT_EQ(window->bridges()[1]->BridgeIP, address);
    for (int i = 0; i < window->TTree->topLevelItemCount(); ++i)
        EXPECT_NE(window->TTree->topLevelItem(i)->text(0), address + " (not loaded)");
}

// The start-up with its loading window, as the program's entry runs it.
class FirmwareUpdate : public LumoraFixture {
protected:
    // Runs the start-up the way the program's entry does: loading window first, then the main
    // form. The main form's construction performs the loading, so the progress values are recorded
    // before bridge() is checked.
    void startWithLoadingWindow(int waitLimitS) {
        auto* loading = new TLoadingForm;  // frees itself when closed
        LoadingForm = loading;
        loading->show();
        // Discovery, SSDP and mDNS are pointed at port 9 on the local host, and audio goes to a
        // null output. Only the started simulator bridges are reached.
        options = AppOptions::parse({"lumora", "--data-dir", dir.path(), "--discovery-url",
                                     "http://127.0.0.1:9/api/nupnp", "--ssdp-target", "127.0.0.1:9",
                                     "--mdns-target", "127.0.0.1:9", "--audio-output", "null"},
                                    {}, dir.path());
        // The limit, in seconds, on waiting for a firmware update to finish.
        options.firmwareWaitLimitS = waitLimitS;
        // Records every value the loading bar takes, so the tests can check that the wait counted
        // seconds.
        QObject::connect(loading->ProgressBar1, &QProgressBar::valueChanged,
                         [this](int v) { progress << v; });
        window = std::make_unique<TMainForm>(options);
        window->show();
    }
    QList<int> progress;
};

// The update takes an hour, but the wait is limited to 3 s. Loading must end the wait, carry on,
// and report no success.
TEST_F(FirmwareUpdate, AnUpdateThatNeverCompletesEndsTheWaitAndLoadingGoesOn) {
    startBridges({"small"}, [](sim::BridgeOptions& o) {
        o.updateAvailable = true;
        o.updateDuration = std::chrono::hours(1);
    });
    scripted->queueYesNo(true);
    startWithLoadingWindow(3);
    ASSERT_NE(bridge(), nullptr);
    EXPECT_EQ(bridge()->Bulbs.size(), 16);
    // The update was asked for, the progress bar counted the seconds, and no success came.
    const auto puts = requests(sim(), "PUT", "/config/");
    ASSERT_EQ(puts.size(), 1u);
    // The update is started with updatestate 3.
    EXPECT_EQ(puts[0].body, R"({"swupdate":{"updatestate":3}})");
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0);
    EXPECT_GE(progress.last(), 3);
    // At least three config reads: the bridge was polled during the 3 s wait.
    EXPECT_GE(requests(sim(), "GET", "/config/").size(), 3u);
    EXPECT_EQ(scripted->shown.size(), 1);  // only the question
    // The start-up's own read time-out is back.
    EXPECT_EQ(window->http.readTimeout(), 1000);
}

// The update finishes after 1.5 s, well inside the 59 s limit. A success message follows, and then
// a second PUT that clears the notice.
TEST_F(FirmwareUpdate, ACompletedUpdateIsConfirmedAndItsNoticeCleared) {
    startBridges({"small"}, [](sim::BridgeOptions& o) {
        o.updateAvailable = true;
        o.updateDuration = std::chrono::milliseconds(1500);
    });
    scripted->queueYesNo(true);
    startWithLoadingWindow(59);
    ASSERT_NE(bridge(), nullptr);
    // Told once the bridge has cleared its notice.
    ASSERT_TRUE(waitUntil([&] {
        return scripted->texts().contains("Bridge \"Lumora Sim A\" is updated successfully!");
    }));
    ASSERT_TRUE(waitUntil([&] { return requests(sim(), "PUT", "/config/").size() == 2; }));
    EXPECT_EQ(requests(sim(), "PUT", "/config/")[1].body, R"({"swupdate":{"notify":false}})");
    // The wait ended after a few seconds, far below the limit of 59.
    EXPECT_LE(progress.last(), 4);
}

// A bridge created after start-up also waits for its update. Afterwards the read time-out must be
// the one set before (2000 ms), not the start-up's 1000 ms.
TEST_F(FirmwareUpdate, TheWaitOfABridgeConnectedLaterRestoresTheReadTimeOut) {
    startBridges({"small"}, [](sim::BridgeOptions& o) { o.updateAvailable = true; });
    startLumora();  // no loading window from here on
    // 2000 differs from the start-up value, so a restore to the wrong value would show.
    window->http.setReadTimeout(2000);
    scripted->queueYesNo(true);
    const std::string ds = sim().datastoreJson().dump();
    TBridge* later = TBridge::Create(window->context(), q(sim().address()), "Tq9PlumbRay357746", ds,
                                     window.get());
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(window->http.readTimeout(), 2000);
    delete later;
}
