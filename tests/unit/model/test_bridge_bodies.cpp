// What the bridge page, the new-group controls and the manual input window send,
// and how they read what the bridge answers.
#include <gtest/gtest.h>

#include "model/bridgeconfig.h"
#include "model/manualbodies.h"
#include "model/newobjects.h"

namespace {
// The configuration as last read from the bridge; each test edits or answers a fresh copy, so no
// case sees another's changes.
BridgeConfig held() {
    BridgeConfig c;
    c.name = "Hue";
    c.ipaddress = "10.0.0.2";
    c.netmask = "255.255.255.0";
    c.gateway = "10.0.0.1";
    c.proxyaddress = "none";
    c.proxyport = 0;
    c.dhcp = true;
    c.portalservices = true;
    return c;
}
}  // namespace

// Only members that differ are written, in the function's fixed order rather than the order of
// edits: the last case sets portalservices first yet it comes last. No difference gives an empty
// string, not "{}"; names compare with letter case, and quotes and backslashes are escaped.
TEST(ConfigChange, SendsOnlyWhatDiffersInTheBridgesOrder) {
    struct Case {
        std::function<void(BridgeConfig&)> change;
        QString body;
    } cases[] = {
        {[](BridgeConfig&) {}, ""},
        {[](BridgeConfig& c) { c.gateway = "10.0.0.254"; }, R"({"gateway":"10.0.0.254"})"},
        {[](BridgeConfig& c) {
             c.dhcp = false;
             c.name = "Attic";
         },
         R"({"name":"Attic","dhcp":false})"},
        {[](BridgeConfig& c) { c.name = "hue"; }, R"({"name":"hue"})"},  // letter case counts
        {[](BridgeConfig& c) { c.name = "Say \"hi\"\\"; }, R"({"name":"Say \"hi\"\\"})"},
        {[](BridgeConfig& c) {
             c.portalservices = false;
             c.proxyport = 8080;
             c.ipaddress = "10.0.0.3";
             c.proxyaddress = "proxy";
             c.netmask = "255.0.0.0";
         },
         R"({"proxyport":8080,"proxyaddress":"proxy","ipaddress":"10.0.0.3","netmask":"255.0.0.0","portalservices":false})"},
    };
    for (const Case& c : cases) {
        BridgeConfig shown = held();
        c.change(shown);
        EXPECT_EQ(configChangeBody(shown, held()), c.body);
    }
}

// Each success path is matched with letter case ignored, applied to the config and logged with a
// label, booleans as on or off; unknown paths such as /config/other give no line, and an error
// logs its description. The name is applied before its line is written, so every line says Attic,
// not Hue.
TEST(ConfigReply, AppliesSuccessesAndLogsEachLine) {
    BridgeConfig c = held();
    bool readable = false;
    const QStringList log = applyConfigReply(
        R"([{"success":{"/config/name":"Attic"}},{"error":{"type":7,"address":"/config/netmask","description":"invalid value, x, for parameter, netmask"}},)"
        R"({"success":{"/CONFIG/dhcp":false,"/config/proxyport":3128,"/config/other":1}},)"
        R"({"success":{"/config/ipaddress":"10.0.0.9","/config/gateway":"10.0.0.8","/config/netmask":"255.0.0.0"}},)"
        R"({"success":{"/config/proxyaddress":"p","/config/portalservices":false}}])",
        c, readable);
    EXPECT_TRUE(readable);
    EXPECT_EQ(
        log, (QStringList{
                 "Attic's name set to Attic",
                 "Error configuring Attic: invalid value, x, for parameter, netmask",
                 "Attic's use DHCP server set to off", "Attic's proxyport set to 3128",
                 "Attic's ip address set to 10.0.0.9", "Attic's default gateway set to 10.0.0.8",
                 "Attic's network masker set to 255.0.0.0", "Attic's proxy server address set to p",
                 "Attic's use portal services set to off"}));
    EXPECT_EQ(c.name, "Attic");
    EXPECT_FALSE(c.dhcp);
    EXPECT_EQ(c.proxyport, 3128);
    EXPECT_EQ(c.ipaddress, "10.0.0.9");
    EXPECT_FALSE(c.portalservices);
}

// A bridge name that looks like a placeholder is logged as it stands.
TEST(ConfigReply, NamesWithPercentSignsReachTheLogUnchanged) {
    for (const QString name : {"Hub %2", "Hub %1", "100% %L1"}) {
        BridgeConfig c = held();
        c.name = name;
        bool readable = false;
        const QStringList log = applyConfigReply(
            R"([{"success":{"/config/proxyport":3128}},{"success":{"/config/gateway":"g %1"}}])", c,
            readable);
        // Both the name and the value "g %1" appear literally, so neither is substituted into the
        // other.
        EXPECT_EQ(log, (QStringList{name + "'s proxyport set to 3128",
                                    name + "'s default gateway set to g %1"}));
    }
}

// readable starts true so each case proves it is cleared. Empty text, an object or an array of
// non-objects gives no lines; a dhcp of "no" stops after the name line and a proxyport of 70000 is
// refused, so dhcp and proxyport keep their held values.
TEST(ConfigReply, AnUnreadableReplyKeepsWhatCameBefore) {
    struct Case {
        QString reply;
        int lines;
    } cases[] = {{"", 0},
                 {"{}", 0},
                 {"[1]", 0},
                 {R"([{"success":{"/config/name":"A"}},{"success":{"/config/dhcp":"no"}}])", 1},
                 {R"([{"success":{"/config/proxyport":70000}}])", 0}};
    for (const Case& k : cases) {
        BridgeConfig c = held();
        bool readable = true;
        EXPECT_EQ(applyConfigReply(k.reply, c, readable).size(), k.lines) << k.reply.toStdString();
        EXPECT_FALSE(readable) << k.reply.toStdString();
        EXPECT_TRUE(c.dhcp);
        EXPECT_EQ(c.proxyport, 0);
    }
}

// A success string follows "Remove succeeded: " with a full stop added, giving ".." here; an error
// logs its description, and type 1 at a whitelist address also adds the portal line and sets
// portalOnly. A blank success logs nothing, and text that is not JSON or an empty array logs
// "Exception in" with the reply.
TEST(WhitelistDelete, ReadsTheFirstElementOnly) {
    struct Case {
        QString reply;
        QStringList log;
        bool removed;
        bool portal;
    } cases[] = {
        {R"([{"success":"/config/whitelist/abc deleted."},{"error":{"type":3,"address":"/x","description":"d"}}])",
         {"Remove succeeded: /config/whitelist/abc deleted.."},
         true,
         false},
        {R"([{"error":{"type":3,"address":"/config/whitelist/abc","description":"resource, /config/whitelist/abc, not available"}}])",
         {"Remove failed: resource, /config/whitelist/abc, not available"},
         false,
         false},
        {R"([{"error":{"type":1,"address":"/config/whitelist","description":"unauthorized user"}}])",
         {"Remove failed: unauthorized user", kWhitelistPortalLine},
         false,
         true},
        // our own key gone: every request is refused at "/", not only this one
        {R"([{"error":{"type":1,"address":"/","description":"unauthorized user"}}])",
         {"Remove failed: unauthorized user"},
         false,
         false},
        {R"([{"success":"  "}])", {}, false, false},
        {"not json", {"Exception in not json"}, false, false},
        {"[]", {"Exception in []"}, false, false},
    };
    for (const Case& c : cases) {
        const WhitelistDeleteResult r = readWhitelistDelete(c.reply);
        EXPECT_EQ(r.log, c.log) << c.reply.toStdString();
        EXPECT_EQ(r.removed, c.removed) << c.reply.toStdString();
        EXPECT_EQ(r.portalOnly, c.portal) << c.reply.toStdString();
    }
}

TEST(Search, StartAndPollReplies) {
    struct Start {
        QString reply;
        bool found;
        bool started;
    } starts[] = {
        {R"([{"success":{"/lights":"Searching for new devices"}}])", true, true},
        {R"([{"success":{"/lights":"Busy"}}])", true, false},
        {R"([{"success":{"/sensors":"Searching for new devices"}}])", false, false},
        {R"([{"error":{"type":901,"address":"/lights","description":"Internal error, 404"}}])",
         false, false},
        {"", false, false},
    };
    for (const Start& s : starts) {
        // found means the first success answers the given path; started needs its text to be
        // "Searching for new devices", so "Busy" is found but not started.
        const SearchStart r = readSearchStart(s.reply, "/lights");
        EXPECT_EQ(r.found, s.found) << s.reply.toStdString();
        EXPECT_EQ(r.started, s.started) << s.reply.toStdString();
    }
    struct Poll {
        QString reply;
        SearchPoll::Kind kind;
        QString error;
    } polls[] = {
        {R"({"lastscan":"active"})", SearchPoll::Active, ""},
        {R"({"7":{"name":"Hue Lamp 7"},"lastscan":"2012-10-29T12:00:00"})", SearchPoll::Ended, ""},
        {R"({"lastscan":"none"})", SearchPoll::Ended, ""},
        {R"([{"error":{"type":999,"address":"~/lumora","description":"Internal Worker Error"}}])",
         SearchPoll::Failed, "Internal Worker Error"},
        {"<html>", SearchPoll::Failed, "the reply is not readable"},
        {"[]", SearchPoll::Failed, "the reply is not readable"},
        {"7", SearchPoll::Failed, "the reply is not readable"},
    };
    // lastscan "active" means still searching, and any other lastscan, a time or "none", ends the
    // search; an error array fails with its description, and any other reply fails with a fixed
    // text.
    for (const Poll& p : polls) {
        const SearchPoll r = readSearchPoll(p.reply);
        EXPECT_EQ(r.kind, p.kind) << p.reply.toStdString();
        EXPECT_EQ(r.error, p.error) << p.reply.toStdString();
    }
}

TEST(NewGroup, BodyAndCreateReply) {
    // Light numbers are written as strings, the name is escaped, and a blank follows the comma
    // after the name.
    EXPECT_EQ(newGroupBody("Den", {1, 3}), R"({"name":"Den", "lights":["1","3"]})");
    EXPECT_EQ(newGroupBody("A\"b", {12}), R"({"name":"A\"b", "lights":["12"]})");
    bool readable = false;
    // Each element gives one id in order: a success loses the "/groups/" prefix, an id without it
    // stays as it is, and an error keeps its description with ok false. A reply that is not an
    // array gives no ids and clears readable.
    const QList<CreatedId> ids = readCreateReply(
        R"([{"success":{"id":"/groups/7"}},{"error":{"type":301,"address":"/groups","description":"group could not be created. Group table is full."}},{"success":{"id":"8"}}])",
        "/groups/", readable);
    ASSERT_TRUE(readable);
    ASSERT_EQ(ids.size(), 3);
    EXPECT_TRUE(ids[0].ok);
    EXPECT_EQ(ids[0].text, "7");
    EXPECT_FALSE(ids[1].ok);
    EXPECT_EQ(ids[1].text, "group could not be created. Group table is full.");
    EXPECT_EQ(ids[2].text, "8");
    EXPECT_TRUE(readCreateReply("{}", "/groups/", readable).isEmpty());
    EXPECT_FALSE(readable);
}

TEST(Scene, StoredBodyCarriesEachLightsStateByColourMode) {
    LightState xy;
    xy.FState_on = true;
    xy.FState_bri = 200;
    xy.FState_colormode = "xy";
    xy.FState_xy_x = 0.4573;
    xy.FState_xy_y = 0.41;
    LightState ct;
    ct.FState_bri = 10;
    ct.FState_colormode = "ct";
    ct.FState_ct = 366;
    LightState hs;
    hs.FState_on = true;
    hs.FState_bri = 1;
    hs.FState_colormode = "hs";
    hs.FState_hue = 8000;
    hs.FState_sat = 120;
    LightState dim;
    dim.FState_on = true;
    dim.FState_bri = 77;
    // Lights keep the given order and recycle is false; each state carries on and bri, then xy,
    // ct, or hue and sat by colour mode, and one without a mode carries only on and bri. The ct
    // state never sets FState_on and is written with on false.
    EXPECT_EQ(storeSceneBody("Evening", {{1, xy}, {13, ct}, {2, hs}, {14, dim}}),
              R"({"name":"Evening","lights":["1","13","2","14"],"recycle":false,"lightstates":{)"
              R"("1":{"on":true,"bri":200,"xy":[0.4573,0.41]},"13":{"on":false,"bri":10,"ct":366},)"
              R"("2":{"on":true,"bri":1,"hue":8000,"sat":120},"14":{"on":true,"bri":77}}})");
}

TEST(Scene, ReadsLightsAndStoredStates) {
    bool readable = false;
    QString error;
    // The list drops the repeated "2" and the number 7, which is not text, and the state for
    // unlisted light 20 comes after the listed ones, giving 1, 2, 12, 20. bri "x" is not a number,
    // so hasBri is false, and a state without on has hasOn false.
    const QList<SceneLight> lights = readScene(
        R"({"name":"Relax","lights":["1","2","2",7,"12"],"lightstates":{)"
        R"("1":{"on":true,"bri":144,"ct":447},"2":{"on":false,"xy":[0.5,0.4]},"12":{"bri":"x","hue":100,"sat":9},)"
        R"("20":{"on":true}}})",
        10, readable, &error);
    ASSERT_TRUE(readable);
    ASSERT_EQ(lights.size(), 4);
    EXPECT_EQ(lights[0].id, "1");
    EXPECT_EQ(lights[0].colour, "ct 447");
    EXPECT_TRUE(lights[0].state.FState_on);
    EXPECT_EQ(lights[0].state.FState_bri, 144);
    EXPECT_EQ(lights[1].colour, "xy 0.5, 0.4");
    EXPECT_FALSE(lights[1].hasBri);
    EXPECT_TRUE(lights[1].hasOn);
    EXPECT_EQ(lights[2].id, "12");
    EXPECT_EQ(lights[2].colour, "hue 100, sat 9");
    EXPECT_FALSE(lights[2].hasBri);
    EXPECT_FALSE(lights[2].hasOn);
    EXPECT_EQ(lights[3].id, "20");  // a state without its light in the list
    // The second argument caps the lights read: three listed, two returned.
    EXPECT_EQ(readScene(R"({"lights":["1","2","3"]})", 2, readable, &error).size(), 2);

    EXPECT_TRUE(
        readScene(
            R"([{"error":{"type":3,"address":"/scenes/x","description":"resource, /scenes/x, not available"}}])",
            10, readable, &error)
            .isEmpty());
    // An error array gives no lights, clears readable and hands back its description through the
    // error pointer.
    EXPECT_FALSE(readable);
    EXPECT_EQ(error, "resource, /scenes/x, not available");
}

// Control names match with letter case ignored, and each control sends only its own value, either
// XY box sending both coordinates. Alert 1 is select and 2 lselect, effect 0 none and 1 colorloop;
// an index of -1, or bUpdate, returns the third argument unchanged.
TEST(ManualInput, ChangeBodies) {
    ManualValues v;
    v.hue = 1000;
    v.sat = 200;
    v.bri = 255;
    v.ct = 370;
    v.x = 0.3127;
    v.y = 0.329;
    v.on = true;
    struct Case {
        QString control;
        int alert;
        int effect;
        QString body;
    } cases[] = {
        {"eHUE", -1, -1, R"({"hue":1000})"},
        {"ehue", -1, -1, R"({"hue":1000})"},
        {"eSAT", -1, -1, R"({"sat":200})"},
        {"eBri", -1, -1, R"({"bri":255})"},
        {"eCT", -1, -1, R"({"ct":370})"},
        {"sOnOff", -1, -1, R"({"on":true})"},
        {"eXY_X", -1, -1, R"({"xy":[0.3127,0.329]})"},
        {"eXY_Y", -1, -1, R"({"xy":[0.3127,0.329]})"},
        {"cbAlert", 2, -1, R"({"alert":"lselect"})"},
        {"cbAlert", 1, -1, R"({"alert":"select"})"},
        {"cbAlert", -1, -1, "pending"},
        {"cbEffect", -1, 1, R"({"effect":"colorloop"})"},
        {"cbEffect", -1, 0, R"({"effect":"none"})"},
        {"cbEffect", -1, -1, "pending"},
        {"bUpdate", 0, 0, "pending"},
    };
    for (const Case& c : cases) {
        v.alert = c.alert;
        v.effect = c.effect;
        EXPECT_EQ(manualChangeBody(c.control, v, "pending"), c.body) << c.control.toStdString();
    }
}

TEST(ManualInput, UpdateBodyMemberOrder) {
    ManualValues v;
    v.on = true;
    v.bri = 100.4;
    v.ct = 250;
    v.hue = 65535;
    v.sat = 254;
    v.x = 0.7;
    v.y = 0.2999;
    v.effect = 1;
    v.alert = 1;
    v.tab = ManualValues::ColorTemperature;
    // The body starts with on and bri, 100.4 written as 100, then effect and alert when their
    // index is not -1, then only the chosen tab's colour: ct, hue and sat, or xy.
    EXPECT_EQ(manualUpdateBody(v),
              R"({"on":true,"bri":100,"effect":"colorloop","alert":"select","ct":250})");
    v.tab = ManualValues::HueSat;
    v.alert = -1;
    v.effect = -1;
    v.on = false;
    EXPECT_EQ(manualUpdateBody(v), R"({"on":false,"bri":100,"hue":65535,"sat":254})");
    v.tab = ManualValues::XY;
    v.alert = 2;
    EXPECT_EQ(manualUpdateBody(v), R"({"on":false,"bri":100,"alert":"lselect","xy":[0.7,0.2999]})");
}
