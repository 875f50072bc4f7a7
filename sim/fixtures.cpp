/*
 * Builds the simulated bridge's datastore JSON from scratch for a named fixture kind. buildFixture
 * resets m_ds and fills the config section, whose time zone must be accepted by setZone; the
 * "empty" kind stops there. The "large" kind fills lights, groups, schedules and scenes up to the
 * kMax limits with generated members, and any other kind builds a fixed small home. Lights come
 * first, because groups copy their action from a member light's state and scenes choose ct or xy
 * by what each light's state holds. Schedules use the zone set earlier. Light fields and scene ids
 * are derived only from indices, names, the model table, the serial and the MAC, so a rebuild
 * gives the same JSON apart from times taken from the clock.
 */
#include "datastore_p.h"

#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {

// One row per model id. A ctMax of 0 means the model has no ct range, and lumen becomes the
// light's maxlumen.
struct Model {
    const char *id;
    const char *type;
    const char *product;
    const char *maker;
    char gamut; // 'A', 'B', 'C' or 0
    int ctMin, ctMax;
    const char *archetype;
    int lumen;
    const char *swversion;
};

// Row order matters: model() falls back to the first row, and the large fixture assigns rows to
// lights in this order.
const Model kModels[] = {
    {"LCT001", "Extended color light", "Hue color lamp", "Philips", 'B', 153, 500, "sultanbulb", 600, "5.105.0.21169"},
    {"LCT007", "Extended color light", "Hue color lamp", "Philips", 'B', 153, 500, "sultanbulb", 800, "5.105.0.21169"},
    {"LCT002", "Extended color light", "Hue color downlight", "Philips", 'B', 153, 500, "recessedceiling", 630, "5.105.0.21169"},
    {"LCT003", "Extended color light", "Hue color spot", "Philips", 'B', 153, 500, "spotbulb", 250, "5.105.0.21169"},
    {"LST001", "Color light", "Hue lightstrip", "Philips", 'A', 0, 0, "huelightstrip", 120, "5.105.0.21169"},
    {"LST002", "Extended color light", "Hue lightstrip plus", "Signify Netherlands B.V.", 'C', 153, 500, "huelightstrip", 1600, "1.50.2_r30933"},
    {"LLC006", "Color light", "Hue Iris", "Philips", 'A', 0, 0, "hueiris", 120, "5.105.0.21169"},
    {"LLC010", "Color light", "Hue Iris", "Philips", 'A', 0, 0, "hueiris", 120, "5.105.0.21169"},
    {"LLC007", "Color light", "Hue Bloom", "Philips", 'A', 0, 0, "huebloom", 120, "5.105.0.21169"},
    {"LLC011", "Color light", "Hue bloom", "Philips", 'A', 0, 0, "huebloom", 120, "5.105.0.21169"},
    {"LLC012", "Color light", "Hue bloom", "Philips", 'A', 0, 0, "huebloom", 120, "5.105.0.21169"},
    {"LCT015", "Extended color light", "Hue color lamp", "Signify Netherlands B.V.", 'C', 153, 500, "sultanbulb", 806, "1.46.13_r26312"},
    {"LTW011", "Color temperature light", "Hue ambiance lamp", "Philips", 0, 153, 454, "classicbulb", 450, "1.46.13_r26312"},
    {"LWB010", "Dimmable light", "Hue white lamp", "Philips", 0, 0, 0, "classicbulb", 806, "1.46.13_r26312"},
    {"LLC020", "Extended color light", "Hue go", "Philips", 'C', 153, 500, "huego", 300, "5.105.0.21169"},
    {"XYZ001", "Dimmable light", "Garden spot", "Acme Lighting", 0, 0, 0, "spotbulb", 200, "0.9.1"},
    {"LCT010", "Extended color light", "Hue color lamp", "Philips", 'C', 153, 500, "sultanbulb", 800, "1.46.13_r26312"},
    {"LCT014", "Extended color light", "Hue color lamp", "Philips", 'C', 153, 500, "sultanbulb", 800, "1.46.13_r26312"},
    {"LCT016", "Extended color light", "Hue color lamp", "Philips", 'C', 153, 500, "sultanbulb", 800, "1.46.13_r26312"},
    {"LCT011", "Extended color light", "Hue BR30", "Philips", 'C', 153, 500, "floodbulb", 630, "1.46.13_r26312"},
    {"LTW013", "Color temperature light", "Hue ambiance spot", "Philips", 0, 153, 454, "spotbulb", 250, "1.46.13_r26312"},
    {"LCT024", "Extended color light", "Hue play", "Signify Netherlands B.V.", 'C', 153, 500, "hueplay", 540, "1.50.2_r30933"},
    {"LCF002", "Extended color light", "Hue Calla out", "Philips", 'C', 153, 500, "huecalla", 320, "1.46.13_r26312"},
    {"LLC013", "Color light", "Storylight", "Philips", 'A', 0, 0, "huebloom", 120, "5.105.0.21169"},
    {"LWB004", "Dimmable light", "Hue A19 Lux", "Philips", 0, 0, 0, "classicbulb", 750, "5.105.0.21169"},
    {"LWB006", "Dimmable light", "Hue white lamp", "Philips", 0, 0, 0, "classicbulb", 800, "5.105.0.21169"},
};

// Exact-match linear search. An unknown id falls back to the first row, so makeLight still
// produces a colour light but keeps the unknown modelid string.
const Model &model(const std::string &id)
{
    for (const auto &m : kModels)
        if (id == m.id)
            return m;
    return kModels[0];
}

// Returns three xy corner pairs. Any value other than 'A' or 'B' returns the third set, which
// makeLight only asks for with 'C', because it skips gamut 0.
Json gamut(char g)
{
    if (g == 'A')
        return Json::array({Json::array({0.704, 0.296}), Json::array({0.2151, 0.7106}), Json::array({0.138, 0.08})});
    if (g == 'B')
        return Json::array({Json::array({0.675, 0.322}), Json::array({0.409, 0.518}), Json::array({0.167, 0.04})});
    return Json::array({Json::array({0.6915, 0.3083}), Json::array({0.17, 0.7}), Json::array({0.1532, 0.0475})});
}

// Prints only the low byte as two lowercase hex digits, e.g. 300 gives "2c" and 5 gives "05".
std::string hex2(int v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%02x", v & 0xff);
    return b;
}

// Moves now forward by daysAhead times 24 hours and takes the first ten characters of
// formatLocal's output in zone as the date. It then appends the time, so at(30, 19, 30, z) gives
// that date followed by T19:30:00.
std::string at(int daysAhead, int hour, int minute, const schedtime::Zone &zone)
{
    auto t = SysClock::now() + std::chrono::hours(24 * daysAhead);
    std::string d = formatLocal(t, zone).substr(0, 10);
    char b[96];
    std::snprintf(b, sizeof b, "%sT%02d:%02d:00", d.c_str(), hour, minute);
    return b;
}

// A schedule command object with address /api/<key>/<target>, method PUT and the given body.
Json command(const std::string &key, const std::string &target, Json body)
{
    return {{"address", "/api/" + key + "/" + target}, {"method", "PUT"}, {"body", std::move(body)}};
}

// Used as the first whitelist key, in every fixture schedule's command address and as the owner of
// every scene.
const char *kOwnerKey = "hV7nQ2xLk9fPZr4mWc8sTb1yEa6gUd3oJi5NqRt0";

} // namespace

// Every field comes from index, the model row and the serial, so the same inputs always give the
// same light.
Json Datastore::makeLight(int index, const std::string &modelid, const std::string &name) const
{
    const Model &m = model(modelid);
    std::string type = m.type;
    Json st;
    // Every third index starts off, e.g. lights 3, 6 and 9.
    bool on = index % 3 != 0;
    st["on"] = on;
    // bri stays within 40..254; index 2 gives 40 + 74 = 114.
    st["bri"] = 40 + (index * 37) % 215;
    bool colour = type == "Extended color light" || type == "Color light";
    if (colour) {
        // hue is index times 7919 mod 65536, e.g. index 3 gives 23757. sat stays within 100..254.
        st["hue"] = (index * 7919) % 65536;
        st["sat"] = 100 + (index * 13) % 155;
        st["effect"] = "none";
        st["xy"] = Json::array({0.4573, 0.41});
    }
    // ct is set for colour-temperature lights and extended colour lights, but not for plain colour
    // lights.
    if (type == "Extended color light" || type == "Color temperature light")
        st["ct"] = 366;
    st["alert"] = "none";
    // Colour-temperature lights report ct. Colour lights alternate, with hs on odd indices and xy
    // on even ones. Dimmable lights get no colormode.
    if (colour || type == "Color temperature light")
        st["colormode"] = type == "Color temperature light" ? "ct" : (index % 2 ? "hs" : "xy");
    st["mode"] = "homeautomation";
    // XYZ001 is the only model reported unreachable, and below it is also the only uncertified
    // one.
    st["reachable"] = modelid != "XYZ001";
    Json l;
    l["state"] = st;
    l["swupdate"] = {{"state", "noupdates"}, {"lastinstall", "2018-12-04T23:35:41"}};
    l["type"] = type;
    l["name"] = name;
    l["modelid"] = modelid;
    l["manufacturername"] = m.maker;
    l["productname"] = m.product;
    Json control;
    control["mindimlevel"] = 1000;
    control["maxlumen"] = m.lumen;
    // Gamut and ct capabilities appear only when the model row has them, so dimmable rows get
    // neither.
    if (m.gamut) {
        control["colorgamuttype"] = std::string(1, m.gamut);
        control["colorgamut"] = gamut(m.gamut);
    }
    if (m.ctMax)
        control["ct"] = {{"min", m.ctMin}, {"max", m.ctMax}};
    l["capabilities"] = {{"certified", modelid != "XYZ001"}, {"control", control},
                         {"streaming", {{"renderer", colour}, {"proxy", colour}}}};
    l["config"] = {{"archetype", m.archetype}, {"function", colour ? "mixed" : "functional"},
                   {"direction", "omnidirectional"}};
    // serial() needs at least eight characters with hex digits at positions 6 and 7, or
    // substr/stoi throw. Index 5 gives 00:17:88:01:<byte>:37:05:91-0b, since 55, 5 and 145 are
    // 0x37, 0x05 and 0x91.
    std::string mac = serial();
    l["uniqueid"] = "00:17:88:01:" + hex2(std::stoi(mac.substr(6, 2), nullptr, 16)) + ":" + hex2(index * 11)
                    + ":" + hex2(index) + ":" + hex2(index * 29) + "-0b";
    l["swversion"] = m.swversion;
    return l;
}

void Datastore::buildFixture(const std::string &kind)
{
    // Reset first so that nothing from an earlier fixture survives. If the zone check below
    // throws, m_ds stays this empty object.
    m_ds = Json::object();
    Json cfg;
    cfg["name"] = m_opt.name;
    cfg["zigbeechannel"] = 15;
    cfg["bridgeid"] = "";
    cfg["mac"] = m_opt.mac;
    cfg["dhcp"] = true;
    cfg["ipaddress"] = "127.0.0.1";
    cfg["netmask"] = "255.0.0.0";
    cfg["gateway"] = "127.0.0.1";
    cfg["proxyaddress"] = "none";
    cfg["proxyport"] = 0;
    cfg["UTC"] = "";
    cfg["localtime"] = "";
    cfg["timezone"] = m_opt.timezone.empty() ? "Europe/Amsterdam" : m_opt.timezone;
    // The zone must be set before any schedule is built, because addSched converts local times
    // with m_zone.
    if (!setZone(cfg["timezone"].get<std::string>()))
        throw std::runtime_error("unknown time zone " + cfg["timezone"].get<std::string>());
    cfg["modelid"] = "BSB002";
    cfg["datastoreversion"] = "63";
    cfg["swversion"] = "1709131301";
    cfg["apiversion"] = "1.17.0";
    cfg["swupdate"] = {{"updatestate", 0},
                       {"checkforupdate", false},
                       {"devicetypes", {{"bridge", false}, {"lights", Json::array()}, {"sensors", Json::array()}}},
                       {"url", ""},
                       {"text", ""},
                       {"notify", false}};
    cfg["linkbutton"] = false;
    cfg["portalservices"] = true;
    cfg["portalconnection"] = "connected";
    cfg["portalstate"] = {{"signedon", true}, {"incoming", false}, {"outgoing", true}, {"communication", "disconnected"}};
    cfg["factorynew"] = false;
    cfg["replacesbridgeid"] = nullptr;
    cfg["backup"] = {{"status", "idle"}, {"errorcode", 0}};
    cfg["starterkitid"] = "";
    cfg["whitelist"] = Json::object();
    m_ds["lights"] = Json::object();
    m_ds["groups"] = Json::object();
    m_ds["config"] = cfg;
    m_ds["schedules"] = Json::object();
    m_ds["scenes"] = Json::object();
    m_ds["rules"] = Json::object();
    m_ds["sensors"] = Json::object();
    m_ds["resourcelinks"] = Json::object();
    // The empty fixture has config and empty collections only, with no whitelist entries.
    if (kind == "empty")
        return;

    // The first key owns every scene and appears in every schedule command.
    addWhitelist(kOwnerKey, "Hue 2#Pixel 7");
    addWhitelist("83b7780291a6ceffbe0bd049104df", "hue_ios_app#iPhone of Anna");
    const bool large = kind == "large";
    Json &lights = m_ds["lights"];
    if (!large) {
        // Sixteen lights with ids 1 to 16 in table order. The groups, schedules and scenes below
        // refer to these ids by number.
        const char *names[][2] = {
            {"LCT001", "Living ceiling"}, {"LCT007", "Living floor"},  {"LCT002", "Kitchen"},
            {"LCT003", "Kitchen spot"},   {"LST001", "TV strip"},      {"LST002", "Bedroom strip"},
            {"LLC006", "Desk Iris"},      {"LLC010", "Hall Iris"},     {"LLC007", "Bedroom bloom"},
            {"LLC011", "Nursery bloom"},  {"LLC012", "Study bloom"},   {"LCT015", "Dining"},
            {"LTW011", "Bathroom"},       {"LWB010", "Porch"},         {"LLC020", "Hue go"},
            {"XYZ001", "Garden spot"},
        };
        int i = 1;
        for (auto &n : names) {
            lights[std::to_string(i)] = makeLight(i, n[0], n[1]);
            ++i;
        }
    } else {
        // In the large fixture, light i uses row (i - 1) mod count and is named after the product
        // plus i.
        const int count = sizeof kModels / sizeof kModels[0];
        for (int i = 1; i <= kMaxLights; ++i) {
            const Model &m = kModels[(i - 1) % count];
            lights[std::to_string(i)] = makeLight(i, m.id, std::string(m.product) + " " + std::to_string(i));
        }
    }

    Json &groups = m_ds["groups"];
    // The first id must name a light built above. The action copies only the keys that light's
    // state holds, so a dimmable first light gives no hue, xy or ct. all_on and any_on start false
    // whatever the lights' states are.
    auto addGroup = [&](const std::string &id, const std::string &name, Json ids, const std::string &type,
                        const std::string &cls) {
        Json g;
        g["name"] = name;
        g["lights"] = ids;
        g["sensors"] = Json::array();
        g["type"] = type;
        g["state"] = {{"all_on", false}, {"any_on", false}};
        g["recycle"] = false;
        if (!cls.empty())
            g["class"] = cls;
        const Json &st = lights[ids[0].get<std::string>()]["state"];
        Json action = Json::object();
        for (const char *k : {"on", "bri", "hue", "sat", "effect", "xy", "ct", "alert", "colormode"})
            if (st.contains(k))
                action[k] = st[k];
        g["action"] = action;
        groups[id] = g;
    };
    if (!large) {
        addGroup("1", "Living room", {"1", "2", "12"}, "Room", "Living room");
        addGroup("2", "Kitchen", {"3", "4"}, "Room", "Kitchen");
        addGroup("3", "Bedroom", {"6", "9"}, "Room", "Bedroom");
        addGroup("4", "Evening", {"5", "7", "8", "15"}, "LightGroup", "");
        addGroup("5", "Upstairs", {"10", "11", "13", "14", "16"}, "Zone", "Other");
    } else {
        // Group g gets 1 + g mod 4 members with ids 1 + (g*3 + k*7) mod kMaxLights. For example, g
        // = 2 gives lights 7, 14 and 21 when kMaxLights exceeds 20.
        for (int g = 1; g <= kMaxGroups; ++g) {
            Json ids = Json::array();
            for (int k = 0; k < 1 + g % 4; ++k)
                ids.push_back(std::to_string(1 + (g * 3 + k * 7) % kMaxLights));
            addGroup(std::to_string(g), "Group " + std::to_string(g), ids, "LightGroup", "");
        }
    }

    Json &scheds = m_ds["schedules"];
    // Ids are the current count plus one, so they run 1, 2, 3 in call order. The pattern must
    // parse, since its result is dereferenced. A local pattern is kept as localtime, and its UTC
    // form as of now is written to time. Otherwise the pattern is stored as time only.
    auto addSched = [&](const std::string &name, const std::string &desc, Json cmd, const std::string &pattern,
                        bool local, const std::string &status, bool autodelete) {
        std::string id = std::to_string(scheds.size() + 1);
        auto p = schedtime::parsePattern(pattern);
        Json s;
        s["name"] = name;
        s["description"] = desc;
        s["command"] = cmd;
        if (local) {
            s["localtime"] = pattern;
            s["time"] = schedtime::writePattern(schedtime::toUtc(*p, m_zone, epochSeconds(SysClock::now())));
        } else {
            s["time"] = pattern;
        }
        s["created"] = "2024-03-02T18:12:09";
        s["status"] = status;
        // autodelete is written only for non-repeating patterns. Timers and recurring timers also
        // get starttime set to now.
        if (!p->repeats())
            s["autodelete"] = autodelete;
        if (p->kind == schedtime::Kind::Timer || p->kind == schedtime::Kind::Recurring)
            s["starttime"] = formatUtc(SysClock::now());
        scheds[id] = s;
    };
    const std::string k = kOwnerKey;
    Json on254 = {{"on", true}, {"bri", 254}, {"transitiontime", 600}};
    if (!large) {
        addSched("Wake up", "Weekdays", command(k, "groups/3/action", on254), "W124/T07:00:00", true, "enabled", false);
        addSched("Kitchen timer", "", command(k, "lights/3/state", {{"alert", "lselect"}}), "PT00:10:00", true, "disabled", false);
        addSched("Hourly blink", "", command(k, "groups/2/action", {{"alert", "select"}}), "R/PT01:00:00", true, "disabled", false);
        addSched("Night check", "five times", command(k, "lights/14/state", {{"on", false}}), "R05/PT00:30:00", true, "disabled", false);
        addSched("Holiday", "", command(k, "groups/1/action", {{"on", true}, {"hue", 8000}, {"sat", 200}, {"bri", 180}}),
                 at(30, 19, 30, m_zone), true, "enabled", false);
        addSched("Away light", "random", command(k, "lights/12/state", {{"on", true}, {"bri", 120}}),
                 at(7, 18, 0, m_zone) + "A00:30:00", true, "enabled", true);
        addSched("Weekend lazy", "", command(k, "groups/3/action", {{"on", true}, {"bri", 60}}),
                 "W003/T09:30:00A00:15:00", true, "enabled", false);
        addSched("Break", "", command(k, "lights/7/state", {{"on", true}, {"hue", 25500}, {"sat", 254}}),
                 "PT00:05:00A00:02:00", true, "disabled", true);
        addSched("Evening window", "", command(k, "groups/4/action", {{"on", true}, {"bri", 150}}),
                 "W127/T19:00:00/T22:00:00", true, "enabled", false);
        // local is false here, so this schedule has time but no localtime.
        addSched("Old alarm", "created with UTC time", command(k, "lights/1/state", {{"on", true}}),
                 "W127/T05:45:00", false, "enabled", false);
    } else {
        const char *patterns[] = {"W124/T07:00:00", "PT00:10:00", "R/PT01:00:00", "R05/PT00:30:00",
                                  "W003/T09:30:00A00:15:00", "PT00:05:00A00:02:00", "W127/T19:00:00/T22:00:00"};
        for (int i = 0; i < kMaxSchedules; ++i) {
            // Every eighth schedule (i mod 8 == 7) gets an absolute time 10 + i days ahead at
            // 08:15. The rest cycle through the patterns by i mod 7, e.g. i = 7 is 17 days ahead
            // and i = 8 uses PT00:10:00. Commands target light 1 + i mod kMaxLights and alternate
            // between on and off.
            std::string pat = i % 8 == 7 ? at(10 + i, 8, 15, m_zone) : patterns[i % 7];
            addSched("Schedule " + std::to_string(i + 1), "",
                     command(k, "lights/" + std::to_string(1 + i % kMaxLights) + "/state", {{"on", i % 2 == 0}}),
                     pat, true, "disabled", false);
        }
    }

    Json &scenes = m_ds["scenes"];
    // The 15-character id comes from a 32-bit FNV-1a hash of name plus MAC. Each step picks
    // character h mod 62, then advances h with a linear congruential step. The same name and MAC
    // always give the same id, so two scenes with equal names would share one id and the later
    // would replace the earlier.
    auto addScene = [&](const std::string &name, Json ids, const std::string &group, int bri, int ctOrHue) {
        std::string id;
        std::uint32_t h = 2166136261u;
        for (char ch : name + m_opt.mac)
            h = (h ^ std::uint8_t(ch)) * 16777619u;
        static const char set[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int i = 0; i < 15; ++i) {
            id += set[h % 62];
            h = h * 1103515245u + 12345u;
        }
        Json s;
        s["name"] = name;
        s["type"] = group.empty() ? "LightScene" : "GroupScene";
        if (!group.empty())
            s["group"] = group;
        s["lights"] = ids;
        s["owner"] = kOwnerKey;
        s["recycle"] = false;
        s["locked"] = false;
        // The data suffix numbers scenes by their count at the time of the call.
        s["appdata"] = {{"version", 1}, {"data", "Zs4Lk_r01_d" + std::to_string(scenes.size() + 1)}};
        s["picture"] = "";
        s["lastupdated"] = "2024-02-11T20:14:03";
        s["version"] = 2;
        scenes[id] = s;
        // Per-light states go into m_sceneStates under the scene id, not into the scene JSON.
        Json states = Json::object();
        for (const auto &l : ids) {
            const Json &light = lights[l.get<std::string>()];
            Json ls = {{"on", true}, {"bri", bri}};
            // A ctOrHue below 1000 is used as ct on lights that have ct. Otherwise, lights with
            // hue get xy with x = 0.5 - (ctOrHue mod 7) * 0.03; for example 3000 mod 7 = 4 gives x
            // = 0.38. Lights with neither keep only on and bri.
            if (light["state"].contains("ct") && ctOrHue < 1000)
                ls["ct"] = ctOrHue;
            else if (light["state"].contains("hue"))
                ls["xy"] = Json::array({0.5 - (ctOrHue % 7) * 0.03, 0.4});
            states[l.get<std::string>()] = ls;
        }
        m_sceneStates[id] = states;
    };
    if (!large) {
        addScene("Relax", {"1", "2", "12"}, "1", 144, 447);
        addScene("Concentrate", {"1", "2", "12"}, "1", 254, 233);
        addScene("Cooking", {"3", "4"}, "2", 254, 250);
        addScene("Nightlight", {"6", "9"}, "3", 1, 447);
        addScene("Sunset", {"5", "7", "8", "15"}, "", 200, 3000);
        addScene("Movie", {"1", "5", "12"}, "", 60, 5000);
    } else {
        // Scene i gets 1 + i mod 5 lights with ids 1 + (i*5 + j*3) mod kMaxLights. Odd i pass 300
        // (ct) and even i pass 2000 + i (xy). All are LightScenes without a group.
        for (int i = 0; i < kMaxScenes; ++i) {
            Json ids = Json::array();
            for (int j = 0; j < 1 + i % 5; ++j)
                ids.push_back(std::to_string(1 + (i * 5 + j * 3) % kMaxLights));
            addScene("Scene " + std::to_string(i + 1), ids, "", 50 + i % 200, i % 2 ? 300 : 2000 + i);
        }
    }

    Json &sensors = m_ds["sensors"];
    // Ids are the current count plus one, so the daylight sensor added first is always 1.
    auto addSensor = [&](Json s) { sensors[std::to_string(sensors.size() + 1)] = std::move(s); };
    auto daylight = [] {
        return Json{{"state", {{"daylight", false}, {"lastupdated", "2024-03-02T18:12:09"}}},
                    {"config", {{"on", true}, {"configured", true}, {"sunriseoffset", 30}, {"sunsetoffset", -30}}},
                    {"name", "Daylight"},
                    {"type", "Daylight"},
                    {"modelid", "PHDL00"},
                    {"manufacturername", "Philips"},
                    {"swversion", "1.0"}};
    };
    auto tap = [&](int n) {
        return Json{{"state", {{"buttonevent", 34}, {"lastupdated", "2024-03-01T21:40:17"}}},
                    {"config", {{"on", true}}},
                    {"name", n == 1 ? std::string("Hue tap switch") : "Hue tap switch " + std::to_string(n)},
                    {"type", "ZGPSwitch"},
                    {"modelid", "ZGPSWITCH"},
                    {"manufacturername", "Philips"},
                    {"uniqueid", "00:00:00:00:00:41:5c:" + hex2(n) + "-f2"}};
    };
    auto dimmer = [&](int n) {
        return Json{{"state", {{"buttonevent", 1002}, {"lastupdated", "2024-03-02T07:01:44"}}},
                    {"config", {{"on", true}, {"battery", 90 - n % 50}, {"reachable", true}}},
                    {"name", "Hue dimmer switch " + std::to_string(n)},
                    {"type", "ZLLSwitch"},
                    {"modelid", "RWL021"},
                    {"manufacturername", "Philips"},
                    {"swversion", "5.45.1.17846"},
                    {"uniqueid", "00:17:88:01:10:3e:" + hex2(n) + ":" + hex2(n * 3) + "-02-fc00"}};
    };
    auto motion = [&](int n) {
        return Json{{"state", {{"presence", false}, {"lastupdated", "2024-03-02T17:55:10"}}},
                    {"config", {{"on", true}, {"battery", 100}, {"reachable", true}, {"sensitivity", 2}}},
                    {"name", "Hallway sensor " + std::to_string(n)},
                    {"type", "ZLLPresence"},
                    {"modelid", "SML001"},
                    {"manufacturername", "Philips"},
                    {"swversion", "6.1.1.27575"},
                    {"uniqueid", "00:17:88:01:02:01:" + hex2(n) + ":" + hex2(n * 5) + "-02-0406"}};
    };
    auto temperature = [&](int n) {
        // The temperature rises by 13 per sensor, e.g. n = 1 gives 2023.
        return Json{{"state", {{"temperature", 2010 + n * 13}, {"lastupdated", "2024-03-02T18:00:00"}}},
                    {"config", {{"on", true}, {"battery", 100}, {"reachable", true}}},
                    {"name", "Hue temperature sensor " + std::to_string(n)},
                    {"type", "ZLLTemperature"},
                    {"modelid", "SML001"},
                    {"manufacturername", "Philips"},
                    {"swversion", "6.1.1.27575"},
                    {"uniqueid", "00:17:88:01:02:01:" + hex2(n) + ":" + hex2(n * 5) + "-02-0402"}};
    };
    auto generic = [&](int n) {
        return Json{{"state", {{"status", 0}, {"lastupdated", "none"}}},
                    {"config", {{"on", true}, {"reachable", true}}},
                    {"name", "Scene cycle " + std::to_string(n)},
                    {"type", "CLIPGenericStatus"},
                    {"modelid", "GENERIC"},
                    {"manufacturername", "Philips"},
                    {"swversion", "1.0"},
                    {"uniqueid", "Lumora-cycle-" + std::to_string(n)}};
    };
    addSensor(daylight());
    if (!large) {
        addSensor(tap(1));
        addSensor(dimmer(1));
        addSensor(motion(1));
        addSensor(temperature(1));
        addSensor(generic(1));
    } else {
        // Sensors 2 to 60 cycle through the types by i mod 5 (0 tap, 1 dimmer, 2 motion, 3
        // temperature, 4 generic), so i = 2 is a motion sensor. Together with the daylight sensor
        // that makes 60 sensors.
        for (int i = 2; i <= 60; ++i) {
            switch (i % 5) {
            case 0: addSensor(tap(i)); break;
            case 1: addSensor(dimmer(i)); break;
            case 2: addSensor(motion(i)); break;
            case 3: addSensor(temperature(i)); break;
            default: addSensor(generic(i)); break;
            }
        }
    }
}

} // namespace sim
