// What a bridge does over time and across resources: pairing, searches,
// schedules firing, group actions, scenes, updates, fixtures.
#include "sim/bridgesim.h"
#include "simclient.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

using namespace simtest;
using namespace std::chrono_literals;

namespace {

// Builds options whose whitelist holds only the shared test key.
sim::BridgeOptions opts()
{
    sim::BridgeOptions o;
    o.whitelist = {kKey};
    return o;
}

// Polls until pred holds or the time is up; true when it held.
template <class Pred> bool eventually(Pred pred, std::chrono::milliseconds limit = 5000ms)
{
    // The condition is tried every 20 ms until the limit. One final try after the deadline still
    // counts as success.
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (pred())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return pred();
}

TEST(Behaviour, PairingNeedsTheLinkButton)
{
    sim::BridgeOptions o = opts();
    o.oldWhitelistDelete = true; // an older bridge, whose whitelist the key can be deleted from
    sim::BridgeSim bridge(o);
    ASSERT_TRUE(bridge.start());
    const std::string body = R"({"devicetype":"Windows Lumora"})";
    // Before the link button is pressed, pairing is refused with error type 101.
    EXPECT_EQ(call(bridge.port(), "POST", "/api/", body).json()[0]["error"]["type"], 101);
    bridge.pressLinkButton();
    Json r = call(bridge.port(), "POST", "/api/", body).json();
    ASSERT_TRUE(r[0].contains("success")) << r.dump();
    std::string user = r[0]["success"]["username"];
    // A new username is 40 characters long.
    EXPECT_EQ(user.size(), 40u);
    Json all = call(bridge.port(), "GET", "/api/" + user).json();
    ASSERT_TRUE(all.contains("lights"));
    EXPECT_EQ(all["config"]["whitelist"][user]["name"], "Windows Lumora");
    EXPECT_TRUE(all["config"]["linkbutton"]);
    // a second pairing gets another key
    Json again = call(bridge.port(), "POST", "/api", body).json();
    EXPECT_NE(again[0]["success"]["username"], user);
    // a deleted key is refused afterwards
    call(bridge.port(), "DELETE", api("/config/whitelist/" + user));
    // Error type 1 is returned for a key no longer on the whitelist.
    EXPECT_EQ(call(bridge.port(), "GET", "/api/" + user + "/lights").json()[0]["error"]["type"], 1);
}

TEST(Behaviour, LinkButtonFlagPairsAtOnce)
{
    sim::BridgeOptions o = opts();
    // This option makes pairing succeed at once, with no call to pressLinkButton.
    o.linkButtonPressed = true;
    sim::BridgeSim bridge(o);
    ASSERT_TRUE(bridge.start());
    Json r = call(bridge.port(), "POST", "/api", R"({"devicetype":"a#b","generateclientkey":true})").json();
    EXPECT_EQ(r[0]["success"]["username"].get<std::string>().size(), 40u);
    // Asking for a client key adds a 32-character `clientkey` next to the username.
    EXPECT_EQ(r[0]["success"]["clientkey"].get<std::string>().size(), 32u);
}

TEST(Behaviour, LightSearchReportsActiveThenNewLights)
{
    sim::BridgeOptions o = opts();
    // The search lasts 400 ms and adds two lights.
    o.searchDuration = 400ms;
    o.newLightsPerSearch = 2;
    sim::BridgeSim bridge(o);
    ASSERT_TRUE(bridge.start());
    call(bridge.port(), "POST", api("/lights"), "{}");
    // While the search runs, the reply holds only `lastscan` set to "active".
    EXPECT_EQ(call(bridge.port(), "GET", api("/lights/new")).body, R"({"lastscan":"active"})");
    Json result;
    ASSERT_TRUE(eventually([&] {
        result = call(bridge.port(), "GET", api("/lights/new")).json();
        return result["lastscan"] != "active";
    }));
    // The new ids follow on from the fixture's 16 lights, giving 17 and 18.
    EXPECT_TRUE(result.contains("17"));
    EXPECT_TRUE(result.contains("18"));
    // After the search, `lastscan` becomes a 19-character time text in place of "active".
    EXPECT_EQ(result["lastscan"].get<std::string>().size(), 19u);
    Json light = call(bridge.port(), "GET", api("/lights/17")).json();
    EXPECT_EQ(light["name"], result["17"]["name"]);
    Json g0 = call(bridge.port(), "GET", api("/groups/0")).json();
    // Group 0 covers every light, so it now holds all 18.
    EXPECT_EQ(g0["lights"].size(), 18u);

    call(bridge.port(), "POST", api("/sensors"), "{}");
    EXPECT_EQ(call(bridge.port(), "GET", api("/sensors/new")).body, R"({"lastscan":"active"})");
    // A sensor search adds sensor 7, a ZLLSwitch.
    ASSERT_TRUE(eventually([&] { return call(bridge.port(), "GET", api("/sensors/new")).json().contains("7"); }));
    EXPECT_EQ(call(bridge.port(), "GET", api("/sensors/7")).json()["type"], "ZLLSwitch");
}

TEST(Behaviour, GroupActionReachesMemberLightsThatAreOn)
{
    sim::BridgeSim bridge(opts());
    ASSERT_TRUE(bridge.start());
    // group 1 holds lights 1, 2 (on) and 12 (off)
    int bri12 = bridge.lightState("12")["bri"];
    call(bridge.port(), "PUT", api("/groups/1/action"), R"({"bri":50,"ct":300})");
    EXPECT_EQ(bridge.lightState("1")["bri"], 50);
    EXPECT_EQ(bridge.lightState("2")["ct"], 300);
    EXPECT_EQ(bridge.lightState("2")["colormode"], "ct");
    EXPECT_EQ(bridge.lightState("12")["bri"], bri12);
    EXPECT_FALSE(bridge.lightState("12")["on"]);
    // Including "on":true reaches every member, so light 12 is switched on and takes the new
    // brightness.
    call(bridge.port(), "PUT", api("/groups/1/action"), R"({"on":true,"bri":20})");
    EXPECT_TRUE(bridge.lightState("12")["on"]);
    EXPECT_EQ(bridge.lightState("12")["bri"], 20);
    EXPECT_TRUE(call(bridge.port(), "GET", api("/groups/1")).json()["state"]["all_on"]);
    EXPECT_EQ(bridge.lightState("3")["on"], false); // not a member
    // group 0 switches every light
    call(bridge.port(), "PUT", api("/groups/0/action"), R"({"on":false})");
    Json lights = call(bridge.port(), "GET", api("/lights")).json();
    for (auto &[id, l] : lights.items())
        EXPECT_FALSE(l["state"]["on"]) << id;
}

TEST(Behaviour, SceneRecallSetsItsLights)
{
    sim::BridgeSim bridge(opts());
    ASSERT_TRUE(bridge.start());
    Json scenes = call(bridge.port(), "GET", api("/scenes")).json();
    std::string relax;
    // The scene is found by its name, since its id is not fixed.
    for (auto &[id, s] : scenes.items())
        if (s["name"] == "Relax")
            relax = id;
    ASSERT_FALSE(relax.empty());
    Json scene = call(bridge.port(), "GET", api("/scenes/" + relax)).json();
    ASSERT_TRUE(scene.contains("lightstates"));
    // Recalling through group 0 returns a single success entry echoing the scene id.
    EXPECT_EQ(call(bridge.port(), "PUT", api("/groups/0/action"), R"({"scene":")" + relax + R"("})").body,
              R"([{"success":{"/groups/0/action/scene":")" + relax + R"("}}])");
    for (auto &[lid, ls] : scene["lightstates"].items()) {
        EXPECT_TRUE(bridge.lightState(lid)["on"]) << lid;
        EXPECT_EQ(bridge.lightState(lid)["bri"], ls["bri"]) << lid;
    }
}

TEST(Behaviour, AStoredSceneKeepsTheStatesGivenAndRecallsThem)
{
    sim::BridgeSim bridge(opts());
    ASSERT_TRUE(bridge.start());
    const Json before2 = bridge.lightState("2");
    // Only lights 1 and 13 get explicit states. Light 2 takes whatever state it has when the scene
    // is stored.
    Json r = call(bridge.port(), "POST", api("/scenes"),
                  R"({"name":"Mine","lights":["1","13","2"],"recycle":false,)"
                  R"("lightstates":{"1":{"on":true,"bri":40,"xy":[0.2,0.3]},"13":{"on":false,"bri":9,"ct":400}}})")
                 .json();
    ASSERT_TRUE(r[0].contains("success")) << r.dump();
    const std::string id = r[0]["success"]["id"];
    const Json scene = call(bridge.port(), "GET", api("/scenes/" + id)).json();
    EXPECT_EQ(scene["lights"], Json::array({"1", "13", "2"}));
    EXPECT_EQ(scene["recycle"], false);
    EXPECT_EQ(scene["lightstates"]["1"], Json({{"on", true}, {"bri", 40}, {"xy", {0.2, 0.3}}}));
    EXPECT_EQ(scene["lightstates"]["13"], Json({{"on", false}, {"bri", 9}, {"ct", 400}}));
    EXPECT_EQ(scene["lightstates"]["2"]["bri"], before2["bri"]); // no state given: the present one

    // Both lights are changed first, so the recall visibly restores the stored states.
    call(bridge.port(), "PUT", api("/lights/1/state"), R"({"on":false})");
    call(bridge.port(), "PUT", api("/lights/13/state"), R"({"on":true,"ct":200})");
    call(bridge.port(), "PUT", api("/groups/0/action"), R"({"scene":")" + id + R"("})");
    EXPECT_TRUE(bridge.lightState("1")["on"]);
    EXPECT_EQ(bridge.lightState("1")["bri"], 40);
    EXPECT_EQ(bridge.lightState("1")["xy"], Json::array({0.2, 0.3}));
    EXPECT_FALSE(bridge.lightState("13")["on"]);
    EXPECT_EQ(bridge.lightState("13")["ct"], 400);

    // a state the light cannot take is refused, and nothing is stored
    const std::size_t scenes = call(bridge.port(), "GET", api("/scenes")).json().size();
    // A brightness of 300 is outside what the light accepts, so the bridge refuses with error type
    // 7.
    EXPECT_EQ(call(bridge.port(), "POST", api("/scenes"),
                   R"({"name":"Bad","lights":["1"],"lightstates":{"1":{"bri":300}}})")
                  .json()[0]["error"]["type"],
              7);
    EXPECT_EQ(call(bridge.port(), "GET", api("/scenes")).json().size(), scenes);
}

TEST(Behaviour, SchedulesFireTheirCommands)
{
    sim::BridgeSim bridge(opts());
    ASSERT_TRUE(bridge.start());
    ASSERT_FALSE(bridge.lightState("3")["on"]);
    // A relative timer set to fire one second after it is posted.
    const std::string timer = R"({"name":"Soon","command":{"address":"/api/)" + kKey
                              + R"(/lights/3/state","method":"PUT","body":{"on":true,"bri":200}},"localtime":"PT00:00:01"})";
    const auto posted = std::chrono::steady_clock::now();
    Json r = call(bridge.port(), "POST", api("/schedules"), timer).json();
    ASSERT_TRUE(r[0].contains("success")) << r.dump();
    std::string id = r[0]["success"]["id"];
    Json s = call(bridge.port(), "GET", api("/schedules/" + id)).json();
    ASSERT_TRUE(s.is_object()) << s.dump();
    EXPECT_EQ(s["localtime"], "PT00:00:01");
    // A timer that gives no autodelete defaults to true, and its start time is recorded.
    EXPECT_TRUE(s["autodelete"]);
    EXPECT_TRUE(s.contains("starttime"));

    // an absolute moment two seconds ahead, kept after it ran
    auto at = sim::formatLocal(std::chrono::system_clock::now() + 2s, bridge.zone());
    const std::string alarm = R"({"name":"At","autodelete":false,"command":{"address":"/api/)" + kKey
                              + R"(/lights/12/state","method":"PUT","body":{"on":true,"bri":33}},"localtime":")" + at + R"("})";
    Json r2 = call(bridge.port(), "POST", api("/schedules"), alarm).json();
    ASSERT_TRUE(r2[0].contains("success")) << r2.dump();
    std::string id2 = r2[0]["success"]["id"];

    ASSERT_TRUE(eventually([&] { return bridge.lightState("3")["bri"] == 200; }, 4000ms));
    // a one-second timer runs a whole second, whenever in the second it was started
    EXPECT_GE(std::chrono::steady_clock::now() - posted, 1000ms);
    EXPECT_TRUE(bridge.lightState("3")["on"]);
    // The timer deleted itself after firing, so reading it fails with error type 3.
    EXPECT_EQ(call(bridge.port(), "GET", api("/schedules/" + id)).json()[0]["error"]["type"], 3);
    ASSERT_TRUE(eventually([&] { return bridge.lightState("12")["bri"] == 33; }, 5000ms));
    // The absolute schedule with autodelete false stays after running, now disabled.
    EXPECT_EQ(call(bridge.port(), "GET", api("/schedules/" + id2)).json()["status"], "disabled");
}

TEST(Behaviour, ScheduleUpdateAndDelete)
{
    sim::BridgeSim bridge(opts());
    ASSERT_TRUE(bridge.start());
    // A PUT with two fields returns one success entry per field, in the order given.
    EXPECT_EQ(call(bridge.port(), "PUT", api("/schedules/1"), R"({"name":"Wake up","status":"disabled"})").body,
              R"([{"success":{"/schedules/1/name":"Wake up"}},{"success":{"/schedules/1/status":"disabled"}}])");
    EXPECT_EQ(call(bridge.port(), "PUT", api("/schedules/1"), R"({"localtime":"W127/T06:30:00"})").body,
              R"([{"success":{"/schedules/1/localtime":"W127/T06:30:00"}}])");
    Json s = call(bridge.port(), "GET", api("/schedules/1")).json();
    EXPECT_EQ(s["localtime"], "W127/T06:30:00");
    EXPECT_EQ(s["status"], "disabled");
    EXPECT_EQ(call(bridge.port(), "DELETE", api("/schedules/1")).body, R"([{"success":"/schedules/1 deleted."}])");
    EXPECT_FALSE(call(bridge.port(), "GET", api("/schedules")).json().contains("1"));
}

TEST(Behaviour, EveryPatternKindIsAccepted)
{
    sim::BridgeSim bridge(opts());
    ASSERT_TRUE(bridge.start());
    auto future = sim::formatLocal(std::chrono::system_clock::now() + 48h, bridge.zone());
    // The list covers absolute, randomized absolute, weekly, randomized weekly, timer, randomized
    // timer, recurring timer, and weekly range patterns.
    const std::string patterns[] = {future, future + "A00:10:00", "W124/T06:00:00", "W127/T12:30:00A00:00:30",
                                    "PT00:01:00", "PT00:10:00A00:05:00", "R/PT01:00:00", "R05/PT00:30:00",
                                    "W127/T12:30:00/T12:40:00"};
    for (const auto &p : patterns) {
        std::string body = R"({"status":"enabled","name":"p","description":"","command":{"address":"/api/)" + kKey
                           + R"(/lights/1/state","method":"PUT","body":{"on":true}},"localtime":")" + p + R"("})";
        Json r = call(bridge.port(), "POST", api("/schedules"), body).json();
        ASSERT_TRUE(r[0].contains("success")) << p << " " << r.dump();
        Json s = call(bridge.port(), "GET", api("/schedules/") + r[0]["success"]["id"].get<std::string>()).json();
        EXPECT_EQ(s["localtime"], p);
        // Each stored schedule must also report a `time` string alongside the echoed `localtime`.
        EXPECT_TRUE(s["time"].is_string());
    }
}

TEST(Behaviour, FirmwareUpdateCompletes)
{
    sim::BridgeOptions o = opts();
    o.updateAvailable = true;
    o.updateDuration = 300ms;
    sim::BridgeSim bridge(o);
    ASSERT_TRUE(bridge.start());
    Json cfg = call(bridge.port(), "GET", api("/config/")).json();
    // With an update available, `updatestate` reads 2 and the release text is not empty.
    EXPECT_EQ(cfg["swupdate"]["updatestate"], 2);
    EXPECT_FALSE(cfg["swupdate"]["text"].get<std::string>().empty());
    // Writing 3 starts the install. After `updateDuration`, notify turns true, the state returns
    // to 0, and `swversion` changes.
    EXPECT_EQ(call(bridge.port(), "PUT", api("/config/"), R"({"swupdate":{"updatestate":3}})").body,
              R"([{"success":{"/config/swupdate/updatestate":3}}])");
    EXPECT_EQ(call(bridge.port(), "GET", api("/config/")).json()["swupdate"]["updatestate"], 3);
    ASSERT_TRUE(eventually([&] { return call(bridge.port(), "GET", api("/config/")).json()["swupdate"]["notify"] == true; }));
    cfg = call(bridge.port(), "GET", api("/config/")).json();
    EXPECT_EQ(cfg["swupdate"]["updatestate"], 0);
    EXPECT_NE(cfg["swversion"], "1709131301");
    // The client clears the notification by writing false.
    EXPECT_EQ(call(bridge.port(), "PUT", api("/config/"), R"({"swupdate":{"notify":false}})").body,
              R"([{"success":{"/config/swupdate/notify":false}}])");
}

TEST(Behaviour, SymbolsAreRecorded)
{
    sim::BridgeSim bridge(opts());
    ASSERT_TRUE(bridge.start());
    // Only slot 1 of light 2 is written. Unwritten slots read back as "none".
    call(bridge.port(), "PUT", api("/lights/2/pointsymbol"), R"({"1":"1F000044FFA0A040400FF0000000000000000000"})");
    call(bridge.port(), "PUT", api("/groups/0/transmitsymbol"), R"({"symbolselection":"01010F0101","duration":2000})");
    auto rec = bridge.symbols();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[0].resource, "/lights/2/pointsymbol");
    EXPECT_EQ(rec[1].body["duration"], 2000);
    EXPECT_EQ(bridge.light("2")["pointsymbol"]["1"], "1F000044FFA0A040400FF0000000000000000000");
    EXPECT_EQ(bridge.light("2")["pointsymbol"]["8"], "none");
    // Read back as a test checks them: the slots written, the selection's entries.
    EXPECT_EQ(rec[0].light, 2);
    EXPECT_EQ(rec[0].slots, (std::map<int, std::string>{{1, "1F000044FFA0A040400FF0000000000000000000"}}));
    EXPECT_EQ(rec[1].group, 0);
    // The recording splits the selection into a head and a list of entries, and keeps the duration
    // and arrival time.
    EXPECT_EQ(rec[1].head, "01010F");
    EXPECT_EQ(rec[1].entries, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(rec[1].duration, 2000);
    EXPECT_LE(rec[0].arrival, rec[1].arrival);

    // This selection contains characters that are not hex. It is still recorded, with the entry
    // list this test expects.
    call(bridge.port(), "PUT", api("/groups/0/transmitsymbol"),
         R"({"symbolselection":"0101130210020aZZ01","duration":49})");
    rec = bridge.symbols();
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[2].entries, (std::vector<std::pair<int, int>>{{2, 16}, {2, 10}, {-1, -1}}));
    EXPECT_EQ(call(bridge.port(), "GET", "/sim/symbols").json().size(), 3u);
    // Clearing the journal also empties the symbol records.
    bridge.clearJournal();
    EXPECT_TRUE(bridge.symbols().empty());
}

TEST(Behaviour, ARestartedBridgeKeepsItsStateOnItsPort)
{
    sim::BridgeSim bridge(opts());
    ASSERT_TRUE(bridge.start());
    const std::uint16_t port = bridge.port();
    call(port, "PUT", api("/lights/3/state"), R"({"on":true,"bri":77})");
    bridge.stop();
    // With the bridge stopped, the request gets no reply within 300 ms, so `ok` is false.
    EXPECT_FALSE(call(port, "GET", api("/lights/3"), "", 300ms).ok);
    // Restarting on the same port keeps the light state written before the stop.
    ASSERT_TRUE(bridge.start(port));
    EXPECT_EQ(call(port, "GET", api("/lights/3")).json()["state"]["bri"], 77);
}

TEST(Behaviour, FixturesHaveTheirSize)
{
    sim::BridgeOptions o = opts();
    sim::BridgeSim small(o);
    // The datastore can be read without starting the bridge.
    Json s = small.datastoreJson();
    EXPECT_GE(s["lights"].size(), 12u);
    EXPECT_EQ(s["groups"].size(), 5u);
    std::set<std::string> models;
    for (auto &[id, l] : s["lights"].items())
        models.insert(l["modelid"]);
    for (const char *m : {"LCT001", "LCT007", "LCT002", "LCT003", "LST001", "LST002", "LLC006", "LLC010", "LLC007",
                          "LLC011", "LLC012", "XYZ001"})
        EXPECT_TRUE(models.count(m)) << m;
    bool tap = false;
    for (auto &[id, sn] : s["sensors"].items())
        tap = tap || (sn["type"] == "ZGPSwitch" && sn["modelid"] == "ZGPSWITCH" && sn["manufacturername"] == "Philips");
    EXPECT_TRUE(tap);
    // The "large" fixture has fixed counts for each resource.
    o.fixture = "large";
    sim::BridgeSim large(o);
    Json l = large.datastoreJson();
    EXPECT_EQ(l["lights"].size(), 50u);
    EXPECT_EQ(l["groups"].size(), 64u);
    EXPECT_EQ(l["schedules"].size(), 100u);
    EXPECT_EQ(l["scenes"].size(), 200u);
    EXPECT_EQ(l["sensors"].size(), 60u);
}

TEST(Behaviour, DatastoreFileLoadsAndBadOnesAreRefused)
{
    const std::string path = ::testing::TempDir() + "/sim_ds.json";
    {
        std::ofstream f(path);
        f << R"({"lights":{"7":{"state":{"on":true,"bri":10,"alert":"none","reachable":true},"type":"Dimmable light","name":"Only","modelid":"LWB006"}},
                 "config":{"timezone":"UTC"}})";
    }
    sim::BridgeOptions o = opts();
    o.fixture = path;
    sim::BridgeSim bridge(o);
    ASSERT_TRUE(bridge.start());
    Json lights = call(bridge.port(), "GET", api("/lights")).json();
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights["7"]["name"], "Only");
    EXPECT_EQ(call(bridge.port(), "PUT", api("/lights/7/state"), R"({"bri":99})").body,
              R"([{"success":{"/lights/7/state/bri":99}}])");
    // The fixture may also be inline JSON. Lights given as a list, or a path that does not exist,
    // make the constructor throw runtime_error.
    o.fixture = "{\"lights\":[1,2]}";
    EXPECT_THROW(sim::BridgeSim bad(o), std::runtime_error);
    o.fixture = "/nonexistent/ds.json";
    EXPECT_THROW(sim::BridgeSim bad(o), std::runtime_error);
    // The temporary file is removed only if every earlier ASSERT passed.
    std::remove(path.c_str());
}

} // namespace
