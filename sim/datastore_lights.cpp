/*
 * Checks and applies light and group writes, records point and transmit symbols, and deletes
 * lights and groups. capsOf turns a light's type and ct capability into a Caps set. supported
 * filters keys by that set, and normalize checks each value's type and range, clamping where the
 * bridge clamps. applyState then writes the accepted values together, so an absolute key beats its
 * _inc and colormode follows the colour family that changed. refreshGroupStates recomputes
 * all_on/any_on from member lights and runs before a group is returned and after groups change.
 */
#include "datastore_p.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace sim {

using ds::arr;
using ds::invalidValue;
using ds::notAvailableParam;

namespace {

// What a light accepts. ctMin/ctMax default to 153..500 when the light reports no ct range.
struct Caps {
    bool bri = false, hs = false, xy = false, ct = false, effect = false;
    int ctMin = 153, ctMax = 500;
};

// The type string picks the feature set. An unknown type keeps every flag false, so only on, alert
// and transitiontime pass supported(); for example, "Color light" gets bri, hs, xy and effect but
// no ct.
Caps capsOf(const Json &light)
{
    Caps c;
    const std::string type = light.value("type", "");
    if (type == "Extended color light")
        c = {true, true, true, true, true};
    else if (type == "Color light")
        c = {true, true, true, false, true};
    else if (type == "Color temperature light")
        c = {true, false, false, true, false};
    else if (type == "Dimmable light")
        c.bri = true;
    // The ct range is read whenever control.ct exists, even for a type without ct, and each bound
    // falls back to its default on its own.
    if (light.contains("capabilities")) {
        const Json &cap = light["capabilities"];
        if (cap.contains("control") && cap["control"].contains("ct")) {
            c.ctMin = cap["control"]["ct"].value("min", 153);
            c.ctMax = cap["control"]["ct"].value("max", 500);
        }
    }
    return c;
}

// Group actions validate against every feature; each member light is filtered by its own Caps
// later.
const Caps kAllCaps{true, true, true, true, true};

// Keys not named here, including unknown ones, are unsupported.
bool supported(const std::string &k, const Caps &c)
{
    if (k == "on" || k == "alert" || k == "transitiontime")
        return true;
    if (k == "bri" || k == "bri_inc")
        return c.bri;
    if (k == "hue" || k == "sat" || k == "hue_inc" || k == "sat_inc")
        return c.hs;
    if (k == "xy" || k == "xy_inc")
        return c.xy;
    if (k == "ct" || k == "ct_inc")
        return c.ct;
    if (k == "effect")
        return c.effect;
    return false;
}

// The keys an off light refuses unless the same body turns it on (error 201 in putLightState).
bool colourish(const std::string &k)
{
    return k != "on" && k != "alert" && k != "transitiontime";
}

// Only JSON integers pass; 10.0 fails. Unsigned values are capped at 2^40 before conversion so a
// huge one cannot wrap negative and pass a lower bound, e.g. 2^63 becomes 2^40 and fails 0..255.
bool intIn(const Json &v, long long lo, long long hi)
{
    if (!v.is_number_integer())
        return false;
    long long x = v.is_number_unsigned() ? (long long)std::min<unsigned long long>(v.get<unsigned long long>(), 1ULL << 40)
                                         : v.get<long long>();
    return x >= lo && x <= hi;
}

// Four decimals: 0.31274 becomes 0.3127.
double round4(double x) { return std::round(x * 10000.0) / 10000.0; }

// The accepted form of a state value, or a null Json when the bridge rejects it.
Json normalize(const std::string &k, const Json &v, const Caps &c)
{
    if (k == "on")
        return v.is_boolean() ? v : Json();
    // 0..255 is accepted, but the stored value is clamped: 0 becomes 1 and 255 becomes 254.
    if (k == "bri")
        return intIn(v, 0, 255) ? Json(std::clamp<long long>(v.get<long long>(), 1, 254)) : Json();
    // sat accepts 255 and stores it as 254.
    if (k == "sat")
        return intIn(v, 0, 255) ? Json(std::min<long long>(v.get<long long>(), 254)) : Json();
    if (k == "hue" || k == "transitiontime")
        return intIn(v, 0, 65535) ? v : Json();
    // Any 16-bit ct is accepted, then clamped to the light's range: 100 becomes 153 with the
    // default range.
    if (k == "ct")
        return intIn(v, 0, 65535) ? Json(std::clamp<long long>(v.get<long long>(), c.ctMin, c.ctMax)) : Json();
    if (k == "bri_inc" || k == "sat_inc")
        return intIn(v, -254, 254) ? v : Json();
    if (k == "hue_inc" || k == "ct_inc")
        return intIn(v, -65534, 65534) ? v : Json();
    // Absolute xy must lie in [0,1] and xy_inc deltas in [-0.5,0.5], per component; both are
    // rounded to four decimals.
    if (k == "xy" || k == "xy_inc") {
        double lo = k == "xy" ? 0.0 : -0.5, hi = k == "xy" ? 1.0 : 0.5;
        if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
            return Json();
        double x = v[0].get<double>(), y = v[1].get<double>();
        if (x < lo || x > hi || y < lo || y > hi)
            return Json();
        return Json::array({round4(x), round4(y)});
    }
    if (k == "alert")
        return v.is_string() && (v == "none" || v == "select" || v == "lselect") ? v : Json();
    if (k == "effect")
        return v.is_string() && (v == "none" || v == "colorloop") ? v : Json();
    // Unknown keys yield null, which callers report as invalid.
    return Json();
}

// Applies accepted values to a state object; returns the value to echo per key.
Json applyState(Json &st, const std::vector<std::pair<std::string, Json>> &vals, const Caps &c)
{
    Json echo = Json::object();
    // All keys in the batch, so an _inc can see whether its absolute key is also present.
    std::set<std::string> plain;
    for (const auto &[k, v] : vals)
        plain.insert(k);
    bool xy = false, ct = false, hs = false;
    for (const auto &[k, v] : vals) {
        if (k == "transitiontime") {
            echo[k] = v;
            continue;
        }
        // Key longer than four characters and ending in "_inc"; the base is the absolute key it
        // adjusts.
        if (k.size() > 4 && k.compare(k.size() - 4, 4, "_inc") == 0) {
            std::string base = k.substr(0, k.size() - 4);
            if (plain.count(base))
                continue; // the absolute value wins
            // Increments start from the stored value or a default. bri 200 + bri_inc 100 gives
            // 254. hue wraps around 65536: 65000 + 1000 gives 464, and 100 - 200 gives 65436.
            if (base == "bri")
                st["bri"] = std::clamp<long long>(st.value("bri", 254) + v.get<long long>(), 1, 254);
            else if (base == "sat")
                st["sat"] = std::clamp<long long>(st.value("sat", 0) + v.get<long long>(), 0, 254);
            else if (base == "hue")
                st["hue"] = ((st.value("hue", 0) + v.get<long long>()) % 65536 + 65536) % 65536;
            else if (base == "ct")
                st["ct"] = std::clamp<long long>(st.value("ct", 366) + v.get<long long>(), c.ctMin, c.ctMax);
            else if (base == "xy") {
                // With no stored xy, the increment starts from 0.3127,0.329; each sum is clamped
                // to 0..1, then rounded.
                Json cur = st.value("xy", Json::array({0.3127, 0.329}));
                st["xy"] = Json::array({round4(std::clamp(cur[0].get<double>() + v[0].get<double>(), 0.0, 1.0)),
                                        round4(std::clamp(cur[1].get<double>() + v[1].get<double>(), 0.0, 1.0))});
            }
            // These flags record which colour family changed, for colormode below.
            xy |= base == "xy";
            ct |= base == "ct";
            hs |= base == "hue" || base == "sat";
            // The echo reports the resulting absolute value under the base key, so a reply to
            // bri_inc shows "bri".
            echo[base] = st[base];
            continue;
        }
        st[k] = v;
        echo[k] = v;
        xy |= k == "xy";
        ct |= k == "ct";
        hs |= k == "hue" || k == "sat";
    }
    // colormode is set only on states that already carry one. xy wins over ct, which wins over hs,
    // whatever the body order; a body with ct and xy gives "xy".
    if (st.contains("colormode")) {
        if (xy)
            st["colormode"] = "xy";
        else if (ct)
            st["colormode"] = "ct";
        else if (hs)
            st["colormode"] = "hs";
    }
    // transitiontime appears in the echo but is never stored in the state.
    return echo;
}

// Keys accepted by light and group state writes; sceneStates refuses the _inc keys and alert among
// them.
const std::set<std::string> kStateKeys = {"on",      "bri",     "hue",     "sat",   "xy",
                                          "ct",      "alert",   "effect",  "transitiontime",
                                          "bri_inc", "sat_inc", "hue_inc", "ct_inc", "xy_inc"};

} // namespace

// For each id in the body's "lights": when "lightstates" gives that id, its keys are validated and
// the first bad key refuses the whole scene; otherwise the light's present state is captured.
Json Datastore::sceneStates(Ctx &c, Json &error)
{
    const Json &b = c.body;
    const Json *given = b.contains("lightstates") ? &b["lightstates"] : nullptr;
    // A non-object "lightstates" refuses the scene before any light is read.
    if (given && !given->is_object()) {
        error = invalidValue(c.raw, "/scenes/lightstates", "lightstates");
        return Json();
    }
    Json states = Json::object();
    for (const auto &l : b["lights"]) {
        const std::string lid = l.get<std::string>();
        const Json &light = m_ds["lights"][lid];
        Json ls = Json::object();
        // Lights listed in "lights" but absent from "lightstates" fall back to their present
        // state.
        if (given && given->contains(lid)) {
            const Json &want = (*given)[lid];
            const std::string base = "/scenes/lightstates/" + lid;
            if (!want.is_object()) {
                error = invalidValue(c.raw, base, lid);
                return Json();
            }
            const Caps caps = capsOf(light);
            for (auto &[k, v] : want.items()) {
                // Increments and alert are refused here, even though light state writes accept
                // them.
                if (!kStateKeys.count(k) || k.find("_inc") != std::string::npos || k == "alert") {
                    error = notAvailableParam(base + "/" + k, k);
                    return Json();
                }
                Json n = normalize(k, v, caps);
                if (n.is_null()) {
                    error = invalidValue(c.raw, base + "/" + k, k);
                    return Json();
                }
                // A valid value the light cannot show is dropped silently, e.g. ct for a "Color
                // light".
                if (supported(k, caps))
                    ls[k] = n;
            }
        } else {
            // Only on, bri, xy and ct are captured, and only those the state holds.
            const Json &st = light["state"];
            for (const char *k : {"on", "bri", "xy", "ct"})
                if (st.contains(k))
                    ls[k] = st[k];
        }
        // A light can end up with an empty state object.
        states[lid] = ls;
    }
    return states;
}

// Does nothing without a log function or with nothing changed. Strings are written bare and other
// values as compact JSON, e.g. light 3 "Desk" on=true bri=200.
void Datastore::logLight(const std::string &id, const Json &changed)
{
    if (!m_log || changed.empty())
        return;
    std::string line = "light " + id + " \"" + m_ds["lights"][id].value("name", "") + "\"";
    for (auto &[k, v] : changed.items())
        line += " " + k + "=" + (v.is_string() ? v.get<std::string>() : compact(v));
    logLine(line);
}

// Only "name" can change; every other key gets its own not-available error, and names are checked
// with textWithin(…, 32).
Json Datastore::putLight(Ctx &c, const std::string &id)
{
    // Errors first, then successes, as in every other PUT.
    Json errors = Json::array(), ok = Json::array();
    for (auto &[k, v] : c.body.items()) {
        std::string addr = "/lights/" + id + "/" + k;
        if (k != "name") {
            errors.push_back(notAvailableParam(addr, k));
        } else if (!textWithin(v, 32)) {
            errors.push_back(invalidValue(c.raw, addr, k));
        } else {
            m_ds["lights"][id]["name"] = v;
            ok.push_back(apiSuccess(addr, v));
            logLine("light " + id + " renamed \"" + v.get<std::string>() + "\"");
        }
    }
    // Reached only by an empty body, which gets a single error 5.
    if (errors.empty() && ok.empty())
        return arr(apiError(5, "/lights/" + id, "invalid/missing parameters in body"));
    // Successes follow all errors in the reply.
    for (auto &e : ok)
        errors.push_back(std::move(e));
    return errors;
}

// Each key is checked in order: known and supported, then value, then the off rule. Accepted keys
// are applied in one applyState call so _inc and colormode see the whole body. For an off light,
// {"bri":100} gives 201, while {"on":true,"bri":100} succeeds for both.
Json Datastore::putLightState(Ctx &c, const std::string &id)
{
    const std::string base = "/lights/" + id + "/state";
    if (c.body.empty())
        return arr(apiError(5, base, "invalid/missing parameters in body"));
    Json &light = m_ds["lights"][id];
    Json &st = light["state"];
    Caps caps = capsOf(light);
    // Read from the raw body, so only a boolean true counts as turning on.
    bool turningOn = c.body.contains("on") && c.body["on"].is_boolean() && c.body["on"].get<bool>();
    bool isOn = st.value("on", false);
    Json errors = Json::array();
    std::vector<std::pair<std::string, Json>> accepted;
    for (auto &[k, v] : c.body.items()) {
        std::string addr = base + "/" + k;
        if (!kStateKeys.count(k) || !supported(k, caps)) {
            errors.push_back(notAvailableParam(addr, k));
            continue;
        }
        Json n = normalize(k, v, caps);
        if (n.is_null()) {
            errors.push_back(invalidValue(c.raw, addr, k));
            continue;
        }
        if (colourish(k) && !isOn && !turningOn) {
            errors.push_back(apiError(201, addr, "parameter, " + k + ", is not modifiable. Device is set to off."));
            continue;
        }
        accepted.emplace_back(k, n);
    }
    // Successes, keyed as echoed (bri for bri_inc), come after every error.
    Json echo = applyState(st, accepted, caps);
    for (auto &[k, v] : echo.items())
        errors.push_back(apiSuccess(base + "/" + k, v));
    // transitiontime is kept out of the log line.
    Json changed = echo;
    changed.erase("transitiontime");
    logLight(id, changed);
    return errors;
}

// Keys must be "1".."8". Values must be "none" or 1 to 40 hex digits. Errors and successes stay in
// body order.
Json Datastore::putPointSymbol(Ctx &c, const std::string &id)
{
    const std::string base = "/lights/" + id + "/pointsymbol";
    Json out = Json::array();
    Json &light = m_ds["lights"][id];
    for (auto &[k, v] : c.body.items()) {
        std::string addr = base + "/" + k;
        if (k.size() != 1 || k[0] < '1' || k[0] > '8') {
            out.push_back(notAvailableParam(addr, k));
            continue;
        }
        bool ok = v.is_string();
        if (ok) {
            const std::string s = v.get<std::string>();
            ok = s == "none" || (!s.empty() && s.size() <= 40 && s.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos);
        }
        if (!ok) {
            out.push_back(invalidValue(c.raw, addr, k));
            continue;
        }
        // The first accepted write creates all eight slots as "none".
        if (!light.contains("pointsymbol")) {
            Json slots = Json::object();
            for (char s = '1'; s <= '8'; ++s)
                slots[std::string(1, s)] = "none";
            light["pointsymbol"] = slots;
        }
        light["pointsymbol"][k] = v;
        out.push_back(apiSuccess(addr, v));
    }
    // Only an empty body gives error 5; a body whose keys were all refused is still recorded and
    // logged.
    if (out.empty())
        return arr(apiError(5, base, "invalid/missing parameters in body"));
    SymbolRecord record;
    record.resource = base;
    record.body = c.body;
    // atoi turns a non-numeric id into 0.
    record.light = std::atoi(id.c_str());
    // Slots take every string value under a key "1".."8", including values refused above.
    for (auto &[k, v] : c.body.items())
        if (k.size() == 1 && k[0] >= '1' && k[0] <= '8' && v.is_string())
            record.slots[k[0] - '0'] = v.get<std::string>();
    recordSymbol(std::move(record));
    logLine("light " + id + " pointsymbol " + compact(c.body));
    return out;
}

// Skips the six-character head and reads four-character entries: two decimal digits for the slot,
// two hex for the light. A trailing part shorter than four is ignored, and a selection under ten
// characters gives no entries. "ABCDEF01a3" gives (1, 163).
std::vector<std::pair<int, int>> selectionEntries(const std::string &selection)
{
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    auto hex = [&](char ch) { return digit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); };
    std::vector<std::pair<int, int>> out;
    for (std::size_t i = 6; i + 4 <= selection.size(); i += 4) {
        const std::string e = selection.substr(i, 4);
        if (digit(e[0]) && digit(e[1]) && hex(e[2]) && hex(e[3]))
            out.emplace_back(std::stoi(e.substr(0, 2)), std::stoi(e.substr(2), nullptr, 16));
        else
            out.emplace_back(-1, -1);
    }
    return out;
}

// The arrival time is stamped here, on the steady clock, for every stored record.
void Datastore::recordSymbol(SymbolRecord record)
{
    // A long demo run must not grow without bound.
    constexpr std::size_t kLimit = 100000;
    // Once 100000 records are held, the oldest is dropped before each push.
    if (m_symbols.size() >= kLimit)
        m_symbols.pop_front();
    record.arrival = SteadyClock::now();
    m_symbols.push_back(std::move(record));
}

// Removes the light and rebuilds every group's "lights" array without it; group 0 needs nothing,
// as its list is computed on demand.
Json Datastore::deleteLight(const std::string &id)
{
    m_ds["lights"].erase(id);
    for (auto &[gid, g] : m_ds["groups"].items()) {
        (void)gid;
        Json keep = Json::array();
        for (const auto &l : g["lights"])
            if (l != id)
                keep.push_back(l);
        g["lights"] = keep;
    }
    logLine("light " + id + " deleted");
    return arr(apiSuccessText("/lights/" + id + " deleted"));
}

// "0" means every light. For other groups, non-string ids and ids of lights that no longer exist
// are skipped.
std::vector<std::string> Datastore::groupLights(const std::string &id)
{
    std::vector<std::string> out;
    if (id == "0") {
        for (auto &[lid, l] : m_ds["lights"].items()) {
            (void)l;
            out.push_back(lid);
        }
        return out;
    }
    for (const auto &l : m_ds["groups"][id]["lights"])
        if (l.is_string() && m_ds["lights"].contains(l.get<std::string>()))
            out.push_back(l.get<std::string>());
    return out;
}

// all_on is false for an empty group. With one light on and one off, the result is all_on false
// and any_on true. Only groups that already have a "state" field are updated, plus group 0.
void Datastore::refreshGroupStates()
{
    auto state = [&](const std::vector<std::string> &ids) {
        bool all = !ids.empty(), any = false;
        for (const auto &l : ids) {
            bool on = m_ds["lights"][l]["state"].value("on", false);
            all = all && on;
            any = any || on;
        }
        return Json{{"all_on", all}, {"any_on", any}};
    };
    for (auto &[id, g] : m_ds["groups"].items())
        if (g.is_object() && g.contains("state"))
            g["state"] = state(groupLights(id));
    m_group0["state"] = state(groupLights("0"));
}

// State is refreshed first so the reply is current. Group 0 is built from m_group0 with "lights"
// filled from every present light.
Json Datastore::groupObject(const std::string &id)
{
    refreshGroupStates();
    if (id != "0")
        return m_ds["groups"][id];
    Json g = m_group0;
    Json ids = Json::array();
    for (const auto &l : groupLights("0"))
        ids.push_back(l);
    g["lights"] = ids;
    return g;
}

// Checks run in a fixed order, and the first failure returns a single error.
Json Datastore::postGroup(Ctx &c)
{
    const Json &b = c.body;
    if (!b.contains("lights"))
        return arr(apiError(5, "/groups/lights", "invalid/missing parameters in body"));
    // Only name, lights, type and class are allowed.
    for (auto &[k, v] : b.items()) {
        (void)v;
        if (k != "name" && k != "lights" && k != "type" && k != "class")
            return arr(notAvailableParam("/groups/" + k, k));
    }
    std::string type = "LightGroup";
    if (b.contains("type")) {
        if (!b["type"].is_string()
            || (b["type"] != "LightGroup" && b["type"] != "Room" && b["type"] != "Zone" && b["type"] != "Entertainment"))
            return arr(invalidValue(c.raw, "/groups/type", "type"));
        type = b["type"].get<std::string>();
    }
    if (b.contains("name") && !textWithin(b["name"], 32, true))
        return arr(invalidValue(c.raw, "/groups/name", "name"));
    const Json &lights = b["lights"];
    if (!lights.is_array())
        return arr(invalidValue(c.raw, "/groups/lights", "lights"));
    // Every listed light must exist; error 7 quotes the bad value.
    for (const auto &l : lights)
        if (!l.is_string() || !m_ds["lights"].contains(l.get<std::string>()))
            return arr(apiError(7, "/groups/lights",
                                "invalid value, " + (l.is_string() ? l.get<std::string>() : compact(l))
                                    + ", for parameter, lights"));
    // Only LightGroup needs at least one light; Room, Zone and Entertainment may start empty.
    if (type == "LightGroup" && lights.empty())
        return arr(apiError(5, "/groups/lights", "invalid/missing parameters in body"));
    if (type == "Entertainment") {
        // An entertainment group needs its class, and lights that can render a stream.
        if (!b.contains("class"))
            return arr(apiError(5, "/groups/class", "invalid/missing parameters in body"));
        if (!b["class"].is_string())
            return arr(invalidValue(c.raw, "/groups/class", "class"));
        // Each light must report capabilities.streaming.renderer true.
        for (const auto &l : lights)
            if (!m_ds["lights"][l.get<std::string>()].value("/capabilities/streaming/renderer"_json_pointer, false))
                return arr(apiError(7, "/groups/lights",
                                    "invalid value, " + l.get<std::string>() + ", for parameter, lights"));
    }
    // A light may belong to at most one Room; error 306 otherwise.
    if (type == "Room") {
        for (auto &[gid, g] : m_ds["groups"].items()) {
            (void)gid;
            if (g.value("type", "") != "Room")
                continue;
            for (const auto &l : lights)
                for (const auto &m : g["lights"])
                    if (l == m)
                        return arr(apiError(306, "/groups/lights", "Light is already used in another room"));
        }
    }
    // An empty id means the table holds kMaxGroups groups.
    std::string id = nextId(m_ds["groups"], kMaxGroups);
    if (id.empty())
        return arr(apiError(301, "/groups", "group could not be created. Group table is full."));
    Json g;
    // The default name uses the new id, e.g. "Group 5".
    g["name"] = b.contains("name") ? b["name"] : Json("Group " + id);
    g["lights"] = lights;
    g["sensors"] = Json::array();
    g["type"] = type;
    g["state"] = {{"all_on", false}, {"any_on", false}};
    g["recycle"] = false;
    if (type == "Room" || type == "Zone" || type == "Entertainment")
        g["class"] = b.contains("class") && b["class"].is_string() ? b["class"] : Json("Other");
    if (type == "Entertainment")
        g["stream"] = {{"proxymode", "auto"}, {"proxynode", "/bridge"}, {"active", false}, {"owner", nullptr}};
    // This default action is used only for an empty group; otherwise the action copies the first
    // light's present state keys.
    Json action = {{"on", false}, {"bri", 254}, {"alert", "none"}};
    if (!lights.empty()) {
        const Json &st = m_ds["lights"][lights[0].get<std::string>()]["state"];
        action = Json::object();
        for (const char *k : {"on", "bri", "hue", "sat", "effect", "xy", "ct", "alert", "colormode"})
            if (st.contains(k))
                action[k] = st[k];
    }
    g["action"] = action;
    m_ds["groups"][id] = g;
    // Refreshed so all_on/any_on reflect the members at once.
    refreshGroupStates();
    logLine("group " + id + " \"" + g["name"].get<std::string>() + "\" created");
    Json r;
    r["success"] = {{"id", id}};
    return arr(r);
}

Json Datastore::putGroup(Ctx &c, const std::string &id)
{
    const std::string base = "/groups/" + id;
    std::string type = id == "0" ? "LightGroup" : m_ds["groups"][id].value("type", "LightGroup");
    // Group 0, Luminaire and LightSource groups are refused with 305.
    if (id == "0" || type == "Luminaire" || type == "LightSource")
        return arr(apiError(305, base, "It is not allowed to update or delete group of this type"));
    Json errors = Json::array(), ok = Json::array();
    Json &g = m_ds["groups"][id];
    // Unknown keys are reported first; "stream" counts as known only for Entertainment groups.
    for (auto &[k, v] : c.body.items())
        if (k != "name" && k != "lights" && k != "class" && !(k == "stream" && type == "Entertainment"))
            errors.push_back(notAvailableParam(base + "/" + k, k));
    // Stream results are written before lights, name and class.
    if (type == "Entertainment" && c.body.contains("stream"))
        putGroupStream(c, id, errors, ok);
    // a bridge answers lights before name, whatever the body order
    if (c.body.contains("lights")) {
        const Json &v = c.body["lights"];
        bool good = v.is_array();
        // A non-array value iterates nothing and stays invalid.
        for (const auto &l : good ? v : Json::array())
            good = good && l.is_string() && m_ds["lights"].contains(l.get<std::string>());
        if (!good) {
            errors.push_back(invalidValue(c.raw, base + "/lights", "lights"));
        } else {
            g["lights"] = v;
            ok.push_back(apiSuccess(base + "/lights", v));
        }
    }
    if (c.body.contains("name")) {
        const Json &v = c.body["name"];
        if (!textWithin(v, 32)) {
            errors.push_back(invalidValue(c.raw, base + "/name", "name"));
        } else {
            g["name"] = v;
            ok.push_back(apiSuccess(base + "/name", v));
        }
    }
    if (c.body.contains("class")) {
        const Json &v = c.body["class"];
        // class can change only on a Room or Zone.
        if (!v.is_string() || (type != "Room" && type != "Zone")) {
            errors.push_back(invalidValue(c.raw, base + "/class", "class"));
        } else {
            g["class"] = v;
            ok.push_back(apiSuccess(base + "/class", v));
        }
    }
    if (errors.empty() && ok.empty())
        return arr(apiError(5, base, "invalid/missing parameters in body"));
    for (auto &e : ok)
        errors.push_back(e);
    if (!ok.empty())
        logLine("group " + id + " \"" + g.value("name", "") + "\" changed " + compact(c.body));
    // Membership may have changed, so group states are recomputed.
    refreshGroupStates();
    return errors;
}

// Keys are validated against every feature and stored on the group's action. Each member light
// that is on, or every member when the body sets on:true, then gets the subset it supports. A
// scene recall follows, so its values overwrite the same keys.
Json Datastore::putGroupAction(Ctx &c, const std::string &id)
{
    const std::string base = "/groups/" + id + "/action";
    if (c.body.empty())
        return arr(apiError(5, base, "invalid/missing parameters in body"));
    Json errors = Json::array();
    std::vector<std::pair<std::string, Json>> accepted;
    std::string scene;
    for (auto &[k, v] : c.body.items()) {
        std::string addr = base + "/" + k;
        if (k == "scene") {
            if (!v.is_string() || !m_ds["scenes"].contains(v.get<std::string>()))
                errors.push_back(invalidValue(c.raw, addr, k));
            else
                scene = v.get<std::string>();
            continue;
        }
        if (!kStateKeys.count(k)) {
            errors.push_back(notAvailableParam(addr, k));
            continue;
        }
        Json n = normalize(k, v, kAllCaps);
        if (n.is_null())
            errors.push_back(invalidValue(c.raw, addr, k));
        else
            accepted.emplace_back(k, n);
    }
    // Group 0's action is kept in m_group0, not in m_ds.
    Json &action = id == "0" ? m_group0["action"] : m_ds["groups"][id]["action"];
    Json echo = applyState(action, accepted, kAllCaps);
    std::vector<std::string> members = groupLights(id);
    bool turningOn = c.body.contains("on") && c.body["on"] == true;
    int touched = 0;
    for (const auto &lid : members) {
        Json &light = m_ds["lights"][lid];
        Json &st = light["state"];
        Caps caps = capsOf(light);
        // Off lights are untouched unless the body turns them on.
        if (!st.value("on", false) && !turningOn)
            continue; // only lights that are on change
        std::vector<std::pair<std::string, Json>> mine;
        for (const auto &[k, v] : accepted)
            if (supported(k, caps))
                mine.emplace_back(k, k == "ct" ? normalize(k, c.body[k], caps) : v);
        if (!mine.empty()) {
            applyState(st, mine, caps);
            // Counts lights where at least one key applied.
            ++touched;
        }
    }
    if (!scene.empty()) {
        auto it = m_sceneStates.find(scene);
        if (it != m_sceneStates.end()) {
            for (auto &[lid, ls] : it->second.items()) {
                // Only scene lights that exist, and that belong to this group (any light for group
                // 0), are recalled.
                if (!m_ds["lights"].contains(lid) || (id != "0" && std::find(members.begin(), members.end(), lid) == members.end()))
                    continue;
                Json &light = m_ds["lights"][lid];
                Caps caps = capsOf(light);
                std::vector<std::pair<std::string, Json>> vals;
                for (auto &[k, v] : ls.items())
                    if (kStateKeys.count(k) && supported(k, caps) && !normalize(k, v, caps).is_null())
                        vals.emplace_back(k, normalize(k, v, caps));
                applyState(light["state"], vals, caps);
                ++touched;
            }
        }
        echo["scene"] = scene;
    }
    for (auto &[k, v] : echo.items())
        errors.push_back(apiSuccess(base + "/" + k, v));
    if (m_log && !echo.empty()) {
        std::string name = id == "0" ? "Group 0" : m_ds["groups"][id].value("name", "");
        std::string line = "group " + id + " \"" + name + "\"";
        for (auto &[k, v] : echo.items())
            if (k != "transitiontime")
                line += " " + k + "=" + (v.is_string() ? v.get<std::string>() : compact(v));
        // A light changed by both the keys and the scene is counted twice.
        logLine(line + " (" + std::to_string(touched) + " lights changed)");
    }
    return errors;
}

// symbolselection must be a hex string of a six-character head plus whole four-character entries,
// and duration 0..65535. Each key is answered in body order.
Json Datastore::putTransmitSymbol(Ctx &c, const std::string &id)
{
    const std::string base = "/groups/" + id + "/transmitsymbol";
    Json out = Json::array();
    for (auto &[k, v] : c.body.items()) {
        std::string addr = base + "/" + k;
        if (k == "symbolselection") {
            bool ok = v.is_string();
            if (ok) {
                const std::string s = v.get<std::string>();
                ok = s.size() >= 6 && (s.size() - 6) % 4 == 0
                     && s.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
            }
            out.push_back(ok ? apiSuccess(addr, v) : invalidValue(c.raw, addr, k));
        } else if (k == "duration") {
            out.push_back(intIn(v, 0, 65535) ? apiSuccess(addr, v) : invalidValue(c.raw, addr, k));
        } else {
            out.push_back(notAvailableParam(addr, k));
        }
    }
    // Without both keys, one error 5 replaces the per-key results.
    if (!c.body.contains("symbolselection") || !c.body.contains("duration"))
        return arr(apiError(5, base, "invalid/missing parameters in body"));
    bool anyOk = false;
    for (const auto &e : out)
        anyOk = anyOk || e.contains("success");
    // A record is kept when at least one key succeeded; the selection is parsed whenever it is a
    // string.
    if (anyOk) {
        SymbolRecord record;
        record.resource = base;
        record.body = c.body;
        record.group = std::atoi(id.c_str());
        const Json &sel = c.body["symbolselection"];
        if (sel.is_string()) {
            record.selection = sel.get<std::string>();
            // The head is at most six characters.
            record.head = record.selection.substr(0, std::min<std::size_t>(6, record.selection.size()));
            record.entries = selectionEntries(record.selection);
        }
        // duration is stored whenever it is an integer.
        if (c.body["duration"].is_number_integer())
            record.duration = c.body["duration"].get<int>();
        recordSymbol(std::move(record));
        logLine("group " + id + " transmitsymbol " + compact(c.body));
    }
    return out;
}

Json Datastore::deleteGroup(const std::string &id)
{
    std::string type = id == "0" ? "LightGroup" : m_ds["groups"][id].value("type", "LightGroup");
    // The same 305 refusal as in putGroup.
    if (id == "0" || type == "Luminaire" || type == "LightSource")
        return arr(apiError(305, "/groups/" + id, "It is not allowed to update or delete group of this type"));
    // The stream is ended before its group is erased.
    if (m_stream.active && m_stream.group == id)
        endStream("its group was deleted");
    m_ds["groups"].erase(id);
    logLine("group " + id + " deleted");
    return arr(apiSuccessText("/groups/" + id + " deleted."));
}

} // namespace sim
