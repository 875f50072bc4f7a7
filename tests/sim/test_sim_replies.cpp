// Requests and the exact replies a bridge gives to them.
#include "sim/bridgesim.h"
#include "simclient.h"

#include <gtest/gtest.h>

using namespace simtest;

namespace {

// One request and the exact reply body expected for it, compared as strings.
struct Case {
    const char *method;
    std::string path;
    std::string body;
    std::string reply;
};

// Small fixture: lights 3, 9, 12 are off; 13 is a colour-temperature light,
// 14 a dimmable one; light 1 starts at bri 77.
const Case kCases[] = {
    {"GET", "/api", "", R"([{"error":{"type":4,"address":"/","description":"method, GET, not available for resource, /"}}])"},
    {"GET", "/api/nobody", "", R"([{"error":{"type":1,"address":"/","description":"unauthorized user"}}])"},
    {"GET", "/api/nobody/lights", "", R"([{"error":{"type":1,"address":"/lights","description":"unauthorized user"}}])"},
    {"PUT", "/api/nobody/lights/1/state", R"({"on":true})", R"([{"error":{"type":1,"address":"/lights/1/state","description":"unauthorized user"}}])"},
    {"POST", "/api", R"({"devicetype":"app#dev"})", R"([{"error":{"type":101,"address":"","description":"link button not pressed"}}])"},
    {"POST", "/api", R"({"name":"x"})", R"([{"error":{"type":5,"address":"","description":"invalid/missing parameters in body"}}])"},
    {"PUT", api("/lights/1/state"), R"({"on":true,"bri":128,"transitiontime":4})",
     R"([{"success":{"/lights/1/state/on":true}},{"success":{"/lights/1/state/bri":128}},{"success":{"/lights/1/state/transitiontime":4}}])"},
    {"PUT", api("/lights/1/state"), R"({"bri":255})", R"([{"success":{"/lights/1/state/bri":254}}])"},
    {"PUT", api("/lights/1/state"), R"({"bri_inc":10})", R"([{"success":{"/lights/1/state/bri":87}}])"},
    {"PUT", api("/lights/1/state"), R"({"bri":300})", R"([{"error":{"type":7,"address":"/lights/1/state/bri","description":"invalid value, 300}, for parameter, bri"}}])"},
    {"PUT", api("/lights/1/state"), R"({"on":1,"bri":5})",
     R"([{"error":{"type":7,"address":"/lights/1/state/on","description":"invalid value, 1,, for parameter, on"}},{"success":{"/lights/1/state/bri":5}}])"},
    {"PUT", api("/lights/1/state"), R"({"sat":-1 })", R"([{"error":{"type":7,"address":"/lights/1/state/sat","description":"invalid value, -1 }, for parameter, sat"}}])"},
    {"PUT", api("/lights/1/state"), R"({"effect":"rainbow"})", R"([{"error":{"type":7,"address":"/lights/1/state/effect","description":"invalid value, \"rainbow\"}, for parameter, effect"}}])"},
    {"PUT", api("/lights/1/state"), R"({"xy":[0.31234,0.3]})", R"([{"success":{"/lights/1/state/xy":[0.3123,0.3]}}])"},
    {"PUT", api("/lights/2/state"), R"({"zfhue":1})", R"([{"error":{"type":6,"address":"/lights/2/state/zfhue","description":"parameter, zfhue, not available"}}])"},
    {"PUT", api("/lights/14/state"), R"({"hue":100})", R"([{"error":{"type":6,"address":"/lights/14/state/hue","description":"parameter, hue, not available"}}])"},
    {"PUT", api("/lights/13/state"), R"({"ct":100})", R"([{"success":{"/lights/13/state/ct":153}}])"},
    {"PUT", api("/lights/3/state"), R"({"bri":100,"hue":5,"alert":"select"})",
     R"([{"error":{"type":201,"address":"/lights/3/state/bri","description":"parameter, bri, is not modifiable. Device is set to off."}},{"error":{"type":201,"address":"/lights/3/state/hue","description":"parameter, hue, is not modifiable. Device is set to off."}},{"success":{"/lights/3/state/alert":"select"}}])"},
    {"PUT", api("/lights/3/state"), R"({"on":true,"hue":5})", R"([{"success":{"/lights/3/state/on":true}},{"success":{"/lights/3/state/hue":5}}])"},
    {"PUT", api("/lights/1/state"), "{on:true", R"([{"error":{"type":2,"address":"/lights/1/state","description":"body contains invalid json"}}])"},
    {"GET", api("/lights/99"), "", R"([{"error":{"type":3,"address":"/lights/99","description":"resource, /lights/99, not available"}}])"},
    {"PUT", api("/lights/99/state"), R"({"on":true})", R"([{"error":{"type":3,"address":"/lights/99/state","description":"resource, /lights/99/state, not available"}}])"},
    {"GET", api("/lightsXX"), "", R"([{"error":{"type":4,"address":"/lightsXX","description":"method, GET, not available for resource, /lightsXX"}}])"},
    {"DELETE", api("/config"), "", R"([{"error":{"type":4,"address":"/config","description":"method, DELETE, not available for resource, /config"}}])"},
    {"PUT", api("/lights/1"), R"({"name":"Desk"})", R"([{"success":{"/lights/1/name":"Desk"}}])"},
    // Names count characters, not bytes: 20 characters with umlauts (26 bytes), and 32 of them.
    {"PUT", api("/lights/1"), R"({"name":"Küche Öfen Übergänge"})", R"([{"success":{"/lights/1/name":"Küche Öfen Übergänge"}}])"},
    {"PUT", api("/lights/1"), R"({"name":"ääääääääääääääääääääääääääääääää"})", R"([{"success":{"/lights/1/name":"ääääääääääääääääääääääääääääääää"}}])"},
    {"PUT", api("/groups/1"), R"({"name":"Küche Öfen Übergänge"})", R"([{"success":{"/groups/1/name":"Küche Öfen Übergänge"}}])"},
    // A rename puts its errors first, as every other PUT does.
    {"PUT", api("/lights/1"), R"({"name":"Desk","bogus":1})", R"([{"error":{"type":6,"address":"/lights/1/bogus","description":"parameter, bogus, not available"}},{"success":{"/lights/1/name":"Desk"}}])"},
    {"PUT", api("/lights/1/pointsymbol"), R"({"1":"0A000044FFA0A040400FF0000000000000000000","2":"none"})",
     R"([{"success":{"/lights/1/pointsymbol/1":"0A000044FFA0A040400FF0000000000000000000"}},{"success":{"/lights/1/pointsymbol/2":"none"}}])"},
    {"PUT", api("/lights/1/pointsymbol"), R"({"9":"00"})", R"([{"error":{"type":6,"address":"/lights/1/pointsymbol/9","description":"parameter, 9, not available"}}])"},
    {"PUT", api("/groups/0/transmitsymbol"), R"({"symbolselection":"01010C01010102","duration":2000})",
     R"([{"success":{"/groups/0/transmitsymbol/symbolselection":"01010C01010102"}},{"success":{"/groups/0/transmitsymbol/duration":2000}}])"},
    {"PUT", api("/groups/1"), R"({"name":"B","lights":["1"]})", R"([{"success":{"/groups/1/lights":["1"]}},{"success":{"/groups/1/name":"B"}}])"},
    {"PUT", api("/groups/0"), R"({"name":"B"})", R"([{"error":{"type":305,"address":"/groups/0","description":"It is not allowed to update or delete group of this type"}}])"},
    {"PUT", api("/groups/1/action"), R"({"on":true})", R"([{"success":{"/groups/1/action/on":true}}])"},
    {"POST", api("/groups"), R"({"name":"New group", "lights":["1","3"]})", R"([{"success":{"id":"6"}}])"},
    {"POST", api("/groups"), R"({"name":"x","lights":["99"]})", R"([{"error":{"type":7,"address":"/groups/lights","description":"invalid value, 99, for parameter, lights"}}])"},
    {"POST", api("/groups"), R"({"name":"x"})", R"([{"error":{"type":5,"address":"/groups/lights","description":"invalid/missing parameters in body"}}])"},
    {"DELETE", api("/groups/2"), "", R"([{"success":"/groups/2 deleted."}])"},
    {"GET", api("/groups/9"), "", R"([{"error":{"type":3,"address":"/groups/9","description":"resource, /groups/9, not available"}}])"},
    {"POST", api("/lights"), "{}", R"([{"success":{"/lights":"Searching for new devices"}}])"},
    {"POST", api("/sensors"), "{}", R"([{"success":{"/sensors":"Searching for new devices"}}])"},
    {"GET", api("/lights/new"), "", R"({"lastscan":"none"})"},
    {"PUT", api("/config"), R"({"name":"My bridge","dhcp":false})", R"([{"success":{"/config/name":"My bridge"}},{"success":{"/config/dhcp":false}}])"},
    {"PUT", api("/config/"), R"({"swupdate":{"checkforupdate":true}})", R"([{"success":{"/config/swupdate/checkforupdate":true}}])"},
    {"PUT", api("/config"), R"({"swupdate":{"updatestate":3}})", R"([{"error":{"type":111,"address":"/config/swupdate/updatestate","description":"Invalid updatestate"}}])"},
    {"PUT", api("/config"), R"({"proxyport":70000})", R"([{"error":{"type":7,"address":"/config/proxyport","description":"invalid value, 70000}, for parameter, proxyport"}}])"},
    {"PUT", api("/config"), R"({"mac":"x"})", R"([{"error":{"type":8,"address":"/config/mac","description":"parameter, mac, is not modifiable"}}])"},
    // since interface 1.31 only the vendor's account portal removes applications
    {"DELETE", api("/config/whitelist/83b7780291a6ceffbe0bd049104df"), "", R"([{"error":{"type":1,"address":"/config/whitelist","description":"unauthorized user"}}])"},
    {"DELETE", api("/config/whitelist/nokey"), "", R"([{"error":{"type":1,"address":"/config/whitelist","description":"unauthorized user"}}])"},
    {"POST", api("/schedules"), R"({"name":"a","command":{"address":"/api/k/lights/1/state","method":"PUT","body":{"on":true}},"localtime":"W200/T07:00:00"})",
     R"([{"error":{"type":7,"address":"/schedules/localtime","description":"invalid value, \"W200/T07:00:00\"}, for parameter, localtime"}}])"},
    {"POST", api("/schedules"), R"({"command":{"address":"/api/k/lights/1/state","method":"PUT","body":{"on":true}},"time":"PT00:01:00","localtime":"PT00:01:00"})",
     R"([{"error":{"type":703,"address":"/schedules","description":"Schedule cannot set time and local time"}}])"},
    {"POST", api("/schedules"), R"({"command":{"address":"/api/k/lights/1/state","method":"PUT","body":{"on":true}},"localtime":"2001-01-01T10:00:00"})",
     R"([{"error":{"type":7,"address":"/schedules/localtime","description":"invalid value, \"2001-01-01T10:00:00\"}, for parameter, localtime"}}])"},
    {"POST", api("/schedules"), R"({"command":{"address":"/api/k/lights/1/state","method":"PUT","body":{"on":true}},"localtime":"PT00:01:00"})",
     R"([{"success":{"id":"11"}}])"},
    // a status that is no text is refused as such, also after the time it decides about
    {"POST", api("/schedules"), R"({"command":{"address":"/api/k/lights/1/state","method":"PUT","body":{"on":true}},"localtime":"PT00:01:00","status":5})",
     R"([{"error":{"type":7,"address":"/schedules/status","description":"invalid value, 5}, for parameter, status"}}])"},
    {"PUT", api("/schedules/1"), R"({"localtime":"PT00:01:00","status":true})",
     R"([{"error":{"type":7,"address":"/schedules/1/status","description":"invalid value, true}, for parameter, status"}},{"success":{"/schedules/1/localtime":"PT00:01:00"}}])"},
};

// Each parameter is one row of kCases.
class Replies : public ::testing::TestWithParam<Case> {};

TEST_P(Replies, MatchBridge)
{
    const Case &c = GetParam();
    // Every row gets a fresh bridge built from the default fixture, so rows do not see each
    // other's changes. For example, the bri_inc 10 row expects 87 because light 1 starts at 77,
    // not at the 254 an earlier row set.
    sim::BridgeOptions o;
    o.whitelist = {kKey};
    sim::BridgeSim bridge(o);
    ASSERT_TRUE(bridge.start());
    Reply r = call(bridge.port(), c.method, c.path, c.body);
    ASSERT_TRUE(r.ok);
    // Error replies also come with HTTP 200; only the body carries the error.
    EXPECT_EQ(r.status, 200);
    // The comparison is on exact strings, so key order and number formatting count. For example,
    // xy 0.31234 must come back as 0.3123.
    EXPECT_EQ(r.body, c.reply) << c.method << " " << c.path << " " << c.body;
}

// ValuesIn runs every row of kCases. With no name generator, the instances are named by their
// index in the table.
INSTANTIATE_TEST_SUITE_P(Table, Replies, ::testing::ValuesIn(kCases));

TEST(Replies, AnOlderBridgeDeletesWhitelistEntries)
{
    sim::BridgeOptions o;
    o.whitelist = {kKey};
    // oldWhitelistDelete selects the older handling of whitelist deletes. The default bridge
    // answers both of these deletes with "unauthorized user", as the table rows show.
    o.oldWhitelistDelete = true;
    sim::BridgeSim bridge(o);
    ASSERT_TRUE(bridge.start());
    EXPECT_EQ(call(bridge.port(), "DELETE", api("/config/whitelist/83b7780291a6ceffbe0bd049104df")).body,
              R"([{"success":"/config/whitelist/83b7780291a6ceffbe0bd049104df deleted."}])");
    // Deleting a key that does not exist yields a type 3 not-available error at the full address.
    EXPECT_EQ(call(bridge.port(), "DELETE", api("/config/whitelist/nokey")).body,
              R"([{"error":{"type":3,"address":"/config/whitelist/nokey","description":"resource, /config/whitelist/nokey, not available"}}])");
    const Json cfg = call(bridge.port(), "GET", api("/config")).json();
    // The deleted key is gone from the whitelist, while kKey, the key used for these requests,
    // stays.
    EXPECT_FALSE(cfg["whitelist"].contains("83b7780291a6ceffbe0bd049104df"));
    EXPECT_TRUE(cfg["whitelist"].contains(kKey));
}

TEST(Replies, FullTablesGiveTheirErrors)
{
    sim::BridgeOptions o;
    // The "large" fixture is used here. The same group and schedule creations succeed on the
    // default fixture (ids 6 and 11 in the table), but here they return the table-full errors 301
    // and 701.
    o.fixture = "large";
    o.whitelist = {kKey};
    sim::BridgeSim bridge(o);
    ASSERT_TRUE(bridge.start());
    EXPECT_EQ(call(bridge.port(), "POST", api("/groups"), R"({"lights":["1"]})").body,
              R"([{"error":{"type":301,"address":"/groups","description":"group could not be created. Group table is full."}}])");
    EXPECT_EQ(call(bridge.port(), "POST", api("/schedules"),
                   R"({"command":{"address":"/api/k/lights/1/state","method":"PUT","body":{"on":true}},"localtime":"PT00:01:00"})")
                  .body,
              R"([{"error":{"type":701,"address":"/schedules","description":"Schedule list is full"}}])");
}

TEST(Replies, DatastoreAndConfigShapes)
{
    sim::BridgeOptions o;
    o.whitelist = {kKey};
    sim::BridgeSim bridge(o);
    ASSERT_TRUE(bridge.start());
    // An empty suffix requests the whole datastore for the key.
    Json all = call(bridge.port(), "GET", api("")).json();
    ASSERT_TRUE(all.is_object());
    std::vector<std::string> keys;
    for (auto &[k, v] : all.items())
        keys.push_back(k);
    // The keys are compared as a vector, so the datastore's top-level keys must come in exactly
    // this order.
    EXPECT_EQ(keys, (std::vector<std::string>{"lights", "groups", "config", "schedules", "scenes", "rules", "sensors",
                                              "resourcelinks"}));
    // Group 0 is answered on its own route, yet it is not listed in the full datastore.
    EXPECT_FALSE(all["groups"].contains("0"));
    const Json &cfg = all["config"];
    for (const char *k : {"name", "mac", "dhcp", "ipaddress", "netmask", "gateway", "proxyaddress", "proxyport", "UTC",
                          "localtime", "swversion", "linkbutton", "portalservices", "whitelist", "swupdate"})
        EXPECT_TRUE(cfg.contains(k)) << k;
    EXPECT_EQ(cfg["mac"], "00:17:88:a1:b2:c3");
    // The bridge id is the mac with FFFE inserted in the middle, in upper case: 00:17:88:a1:b2:c3
    // becomes 001788 FFFE A1B2C3.
    EXPECT_EQ(cfg["bridgeid"], "001788FFFEA1B2C3");
    EXPECT_TRUE(cfg["whitelist"].contains(kKey));
    // trailing slash and the plain form answer alike
    Json a = call(bridge.port(), "GET", api("/config/")).json(), b = call(bridge.port(), "GET", api("/config")).json();
    EXPECT_EQ(a["mac"], b["mac"]);
    // an unknown user reading /config gets the short form, never the whitelist
    Json shortCfg = call(bridge.port(), "GET", "/api/nobody/config").json();
    // The short form still carries the bridge id, so an unknown user can identify the bridge.
    EXPECT_EQ(shortCfg["bridgeid"], "001788FFFEA1B2C3");
    EXPECT_FALSE(shortCfg.contains("whitelist"));
}

} // namespace
