/*
 * Keeps the simulated bridge's state as one JSON document and answers REST-style calls against it.
 * handle() splits the path, parses the body, checks the username against the whitelist and passes
 * control to route(). route() dispatches on collection, id and sub-resource to the handlers, which
 * return arrays of success and error objects. Some state lives beside the JSON: scene light
 * states, client keys, the link-button deadline, the light and sensor searches, and the update
 * timers. Timed changes (search ends, update completion, update-check reset, due schedules) happen
 * in tick(), except searches bounded by poll count, which searchResult() ends.
 */
#include "datastore_p.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sim {

namespace {

using ds::arr;
using ds::missing;
using ds::notAvailable;

// Empty pieces are dropped, so doubled or trailing slashes vanish: "/api//u/lights/" gives api, u,
// lights. The loop runs up to i == size so that the last piece is kept when there is no trailing
// slash.
std::vector<std::string> split(const std::string &path)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        if (j > i)
            out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

} // namespace

// The fixture option is read three ways: a built-in name, inline JSON when it starts with '{', or
// otherwise a file path. A file that cannot be opened throws.
Datastore::Datastore(const BridgeOptions &options) : m_opt(options)
{
    const std::string &f = options.fixture;
    if (f == "small" || f == "large" || f == "empty") {
        buildFixture(f);
    } else if (!f.empty() && f.front() == '{') {
        loadDatastore(f);
    } else {
        std::ifstream in(f);
        if (!in)
            throw std::runtime_error("cannot read datastore file " + f);
        std::stringstream ss;
        ss << in.rdbuf();
        loadDatastore(ss.str());
    }
    // A non-empty timezone option overrides the one from the fixture. An empty zone becomes UTC in
    // setZone, and an unknown one makes construction throw.
    if (!options.timezone.empty())
        m_ds["config"]["timezone"] = options.timezone;
    if (!setZone(m_ds["config"].value("timezone", "")))
        throw std::runtime_error("unknown time zone " + m_ds["config"].value("timezone", ""));
    applyIdentity();
    for (const auto &k : options.whitelist)
        addWhitelist(k, "Windows Lumora");
    for (const auto &[user, key] : options.clientKeys)
        m_clientKeys[user] = key;
    // time_point::max() marks the button as held for good. Both pressLinkButton and a
    // "linkbutton": false config write leave that value in place.
    if (options.linkButtonPressed)
        m_linkUntil = SteadyClock::time_point::max();
    // updatestate 2 is the only state from which putSwupdate accepts 3 to start an install.
    if (options.updateAvailable) {
        Json &sw = m_ds["config"]["swupdate"];
        sw["updatestate"] = 2;
        sw["devicetypes"]["bridge"] = true;
        sw["text"] = "Bridge software 1.18.0: faster scene recall and bug fixes.";
    }
    // Group 0 lives in this member rather than in the groups collection. route() accepts id "0"
    // even though groups lacks it.
    m_group0 = Json::object();
    m_group0["name"] = "Group 0";
    m_group0["lights"] = Json::array();
    m_group0["sensors"] = Json::array();
    m_group0["type"] = "LightGroup";
    m_group0["state"] = {{"all_on", false}, {"any_on", false}};
    m_group0["recycle"] = false;
    m_group0["action"] = {{"on", false},  {"bri", 254},   {"hue", 8418},       {"sat", 140},
                          {"effect", "none"}, {"xy", {0.4573, 0.41}}, {"ct", 366}, {"alert", "none"},
                          {"colormode", "ct"}};
    for (auto &[id, s] : m_ds["schedules"].items()) {
        (void)s;
        armSchedule(id, false);
    }
    refreshGroupStates();
}

Datastore::~Datastore() = default;

bool Datastore::setZone(const std::string &name)
{
    // An empty name loads UTC. On an unknown name, m_zone keeps its previous value and false is
    // returned.
    auto z = schedtime::Zone::load(name.empty() ? "UTC" : name);
    if (!z)
        return false;
    m_zone = *z;
    return true;
}

void Datastore::loadDatastore(const std::string &text)
{
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw std::runtime_error("datastore is not a JSON object");
    // Starts from the empty fixture, so absent members keep their defaults. The listed collections
    // are replaced whole, while config is merged key by key over the defaults.
    buildFixture("empty");
    for (const char *k : {"lights", "groups", "schedules", "scenes", "rules", "sensors", "resourcelinks"}) {
        if (j.contains(k)) {
            if (!j[k].is_object())
                throw std::runtime_error(std::string("datastore member \"") + k + "\" is not an object");
            m_ds[k] = j[k];
        }
    }
    if (j.contains("config")) {
        if (!j["config"].is_object())
            throw std::runtime_error("datastore member \"config\" is not an object");
        for (auto &[k, v] : j["config"].items())
            m_ds["config"][k] = v;
    }
    // Light states are moved out of each scene into m_sceneStates. Collection reads therefore omit
    // them, and the single-scene GET adds them back.
    for (auto &[id, scene] : m_ds["scenes"].items()) {
        if (scene.is_object() && scene.contains("lightstates")) {
            m_sceneStates[id] = scene["lightstates"];
            scene.erase("lightstates");
        }
    }
    for (auto &[id, l] : m_ds["lights"].items()) {
        if (!l.is_object() || !l.contains("state") || !l["state"].is_object())
            throw std::runtime_error("light " + id + " has no state object");
    }
    m_ds.erase("group0");
}

void Datastore::applyIdentity()
{
    Json &cfg = m_ds["config"];
    std::string hex;
    // Only colons are stripped, and only the count is checked. "aa:bb:cc:dd:ee:ff" gives
    // "aabbccddeeff", and the id becomes "aabbcc" + "fffe" + "ddeeff", uppercased to
    // "AABBCCFFFEDDEEFF".
    for (char c : m_opt.mac)
        if (c != ':')
            hex += char(std::tolower(static_cast<unsigned char>(c)));
    if (hex.size() != 12)
        throw std::runtime_error("MAC address must have 12 hex digits: " + m_opt.mac);
    std::string id = hex.substr(0, 6) + "fffe" + hex.substr(6);
    for (auto &c : id)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    cfg["name"] = m_opt.name;
    cfg["bridgeid"] = id;
    cfg["mac"] = m_opt.mac;
}

std::string Datastore::name() const { return m_ds["config"]["name"].get<std::string>(); }
std::string Datastore::mac() const { return m_ds["config"]["mac"].get<std::string>(); }
std::string Datastore::bridgeId() const { return m_ds["config"]["bridgeid"].get<std::string>(); }
// The serial is the same 12 lowercase characters, e.g. "aabbccddeeff".
std::string Datastore::serial() const
{
    std::string s;
    for (char c : m_opt.mac)
        if (c != ':')
            s += char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void Datastore::addWhitelist(const std::string &key, const std::string &devicetype)
{
    Json &wl = m_ds["config"]["whitelist"];
    // A key already present keeps its original dates and name.
    if (wl.contains(key))
        return;
    std::string now = formatUtc(SysClock::now());
    wl[key] = {{"last use date", now}, {"create date", now}, {"name", devicetype}};
}

void Datastore::logLine(const std::string &text)
{
    if (m_log)
        m_log("[" + name() + "] " + text);
}

// Returns the lowest free numeric id: with "1", "2" and "4" taken it gives "3". It returns an
// empty string once 1..max are all taken, which finishSearch treats as full.
std::string Datastore::nextId(const Json &collection, int max) const
{
    for (int i = 1; i <= max; ++i)
        if (!collection.contains(std::to_string(i)))
            return std::to_string(i);
    return std::string();
}

std::string Datastore::handle(const std::string &method, const std::string &path, const std::string &body)
{
    std::vector<std::string> seg = split(path);
    if (seg.empty() || seg[0] != "api")
        return compact(notAvailable(method, path));
    // rest skips "api" and the username. "/api/key/lights/1/state" gives user "key", rest lights,
    // 1, state, and resource "/lights/1/state". For bare "/api", both resource and user are empty.
    std::vector<std::string> rest(seg.begin() + std::min<std::size_t>(2, seg.size()), seg.end());
    std::string resource;
    for (const auto &s : rest)
        resource += "/" + s;
    if (resource.empty())
        resource = "/";
    Ctx c{method, seg.size() == 1 ? std::string() : resource, body, Json(), seg.size() > 1 ? seg[1] : std::string()};

    if (method == "PUT" || method == "POST") {
        c.body = Json::parse(body, nullptr, false);
        // A POST to lights or sensors with an empty or whitespace-only body starts an unfiltered
        // search instead of failing the JSON check below.
        bool searchStart = method == "POST" && rest.size() == 1 && (rest[0] == "lights" || rest[0] == "sensors");
        if (searchStart && body.find_first_not_of(" \t\r\n") == std::string::npos)
            c.body = Json::object();
        if (c.body.is_discarded() || !c.body.is_object())
            return compact(arr(apiError(2, c.resource, "body contains invalid json")));
    }

    // Bare /api takes no whitelist check, because POST there is how a username is created.
    if (seg.size() == 1) {
        if (method == "POST")
            return compact(pair(c));
        return compact(notAvailable(method, "/"));
    }
    const std::string &user = seg[1];
    Json &wl = m_ds["config"]["whitelist"];
    if (!wl.contains(user)) {
        // Unknown users may still read the short config, either at /api/<anything>/config or at
        // /api/config, where "config" lands in the username slot.
        if (method == "GET" && ((rest.size() == 1 && rest[0] == "config") || (user == "config" && rest.empty())))
            return compact(shortConfig());
        return compact(arr(apiError(1, resource, "unauthorized user")));
    }
    // Every authorized call stamps the key's last use date before routing.
    wl[user]["last use date"] = formatUtc(SysClock::now());
    return compact(route(c, rest));
}

Json Datastore::route(Ctx &c, const std::vector<std::string> &seg)
{
    const std::string &m = c.method;
    if (seg.empty())
        return m == "GET" ? fullDatastore() : notAvailable(m, "/");
    const std::string &top = seg[0];
    const std::size_t n = seg.size();

    if (top == "lights" || top == "sensors") {
        bool lights = top == "lights";
        if (n == 1) {
            if (m == "GET")
                return m_ds[top];
            if (m == "POST")
                return startSearch(c, lights);
            return notAvailable(m, c.resource);
        }
        // "new" is matched before the id lookup, so /lights/new and /sensors/new always mean
        // search results.
        if (seg[1] == "new" && n == 2)
            return m == "GET" ? searchResult(lights) : notAvailable(m, c.resource);
        const std::string &id = seg[1];
        if (!m_ds[top].contains(id))
            return missing(c.resource);
        if (n == 2) {
            if (m == "GET")
                return m_ds[top][id];
            if (m == "PUT")
                return lights ? putLight(c, id) : putSensor(c, id);
            if (m == "DELETE") {
                if (lights)
                    return deleteLight(id);
                m_ds[top].erase(id);
                return arr(apiSuccessText("/sensors/" + id + " deleted"));
            }
            return notAvailable(m, c.resource);
        }
        if (n == 3 && lights && seg[2] == "state")
            return m == "PUT" ? putLightState(c, id) : notAvailable(m, c.resource);
        if (n == 3 && lights && seg[2] == "pointsymbol")
            return m == "PUT" ? putPointSymbol(c, id) : notAvailable(m, c.resource);
        return notAvailable(m, c.resource);
    }
    if (top == "groups") {
        if (n == 1) {
            if (m == "GET") {
                // Group states are recomputed before every read of the groups collection.
                refreshGroupStates();
                return m_ds["groups"];
            }
            return m == "POST" ? postGroup(c) : notAvailable(m, c.resource);
        }
        const std::string &id = seg[1];
        if (id != "0" && !m_ds["groups"].contains(id))
            return missing(c.resource);
        if (n == 2) {
            if (m == "GET")
                return groupObject(id);
            if (m == "PUT")
                return putGroup(c, id);
            if (m == "DELETE")
                return deleteGroup(id);
            return notAvailable(m, c.resource);
        }
        if (n == 3 && seg[2] == "action")
            return m == "PUT" ? putGroupAction(c, id) : notAvailable(m, c.resource);
        if (n == 3 && seg[2] == "transmitsymbol")
            return m == "PUT" ? putTransmitSymbol(c, id) : notAvailable(m, c.resource);
        return notAvailable(m, c.resource);
    }
    if (top == "schedules" || top == "scenes") {
        bool sched = top == "schedules";
        if (n == 1) {
            if (m == "GET")
                return m_ds[top];
            if (m == "POST")
                return sched ? postSchedule(c) : postScene(c);
            return notAvailable(m, c.resource);
        }
        const std::string &id = seg[1];
        if (!m_ds[top].contains(id))
            return missing(c.resource);
        // Schedules and scenes have no sub-resources below their id.
        if (n > 2)
            return notAvailable(m, c.resource);
        if (m == "GET") {
            Json o = m_ds[top][id];
            if (!sched) {
                auto it = m_sceneStates.find(id);
                // A scene with no stored states reports an empty lightstates object.
                o["lightstates"] = it != m_sceneStates.end() ? it->second : Json::object();
            }
            return o;
        }
        if (m == "PUT")
            return sched ? putSchedule(c, id) : putScene(c, id);
        if (m == "DELETE") {
            if (sched) {
                m_ds[top].erase(id);
                // The timing entry is dropped too, so tick() can no longer fire a deleted
                // schedule.
                m_timing.erase(id);
                return arr(apiSuccessText("/schedules/" + id + " deleted."));
            }
            return deleteScene(id);
        }
        return notAvailable(m, c.resource);
    }
    if (top == "config") {
        if (n == 1) {
            if (m == "GET")
                return fullConfig();
            if (m == "PUT")
                return putConfig(c);
            return notAvailable(m, c.resource);
        }
        if (n == 3 && seg[1] == "whitelist")
            return m == "DELETE" ? deleteWhitelist(c, seg[2]) : notAvailable(m, c.resource);
        return notAvailable(m, c.resource);
    }
    // Rules and resource links are read-only here.
    if (top == "rules" || top == "resourcelinks") {
        if (n == 1)
            return m == "GET" ? m_ds[top] : notAvailable(m, c.resource);
        if (!m_ds[top].contains(seg[1]))
            return missing(c.resource);
        return m == "GET" && n == 2 ? m_ds[top][seg[1]] : notAvailable(m, c.resource);
    }
    return notAvailable(m, c.resource);
}

Json Datastore::fullConfig()
{
    // UTC and localtime come from the system clock at read time. linkbutton is true only while the
    // deadline lies in the future.
    Json cfg = m_ds["config"];
    auto now = SysClock::now();
    cfg["UTC"] = formatUtc(now);
    cfg["localtime"] = formatLocal(now, m_zone);
    cfg["linkbutton"] = m_linkUntil.has_value() && *m_linkUntil > SteadyClock::now();
    return cfg;
}

Json Datastore::shortConfig()
{
    const Json &cfg = m_ds["config"];
    Json s;
    // Keys missing from the stored config are simply left out of the short form.
    for (const char *k : {"name", "datastoreversion", "swversion", "apiversion", "mac", "bridgeid", "factorynew",
                          "replacesbridgeid", "modelid", "starterkitid"})
        if (cfg.contains(k))
            s[k] = cfg[k];
    return s;
}

Json Datastore::fullDatastore()
{
    refreshGroupStates();
    Json d;
    d["lights"] = m_ds["lights"];
    d["groups"] = m_ds["groups"];
    d["config"] = fullConfig();
    d["schedules"] = m_ds["schedules"];
    d["scenes"] = m_ds["scenes"];
    d["rules"] = m_ds["rules"];
    d["sensors"] = m_ds["sensors"];
    d["resourcelinks"] = m_ds["resourcelinks"];
    return d;
}

Json Datastore::full() { return fullDatastore(); }

Json Datastore::light(const std::string &id) const
{
    const Json &l = m_ds["lights"];
    return l.contains(id) ? l[id] : Json();
}

Json Datastore::group(const std::string &id)
{
    if (id != "0" && !m_ds["groups"].contains(id))
        return Json();
    return groupObject(id);
}

Json Datastore::pair(Ctx &c)
{
    const Json &b = c.body;
    // Checks run in a fixed order: devicetype type, then length of 1 to 40 bytes, then the link
    // window. A bad devicetype is therefore reported even when the button is not pressed.
    if (!b.contains("devicetype") || !b["devicetype"].is_string())
        return arr(apiError(5, "", "invalid/missing parameters in body"));
    std::string dt = b["devicetype"].get<std::string>();
    if (dt.empty() || dt.size() > 40)
        return arr(apiError(7, "", "invalid value, " + rawValueText(c.raw, "devicetype") +", for parameter, devicetype"));
    if (!m_linkUntil || *m_linkUntil <= SteadyClock::now())
        return arr(apiError(101, "", "link button not pressed"));
    // The 40-character key becomes both the username and the whitelist entry. A client key is made
    // only when generateclientkey is exactly true, and it is kept in m_clientKeys under that
    // username.
    std::string key = randomAlnum(40);
    addWhitelist(key, dt);
    Json ok;
    ok["username"] = key;
    if (b.contains("generateclientkey") && b["generateclientkey"] == true) {
        ok["clientkey"] = randomHex(32, true);
        m_clientKeys[key] = ok["clientkey"].get<std::string>();
    }
    logLine("paired \"" + dt + "\" as " + key);
    Json r;
    r["success"] = ok;
    return arr(r);
}

void Datastore::pressLinkButton()
{
    // A permanent press stays permanent. Otherwise the window runs from now, so a second press
    // extends it.
    if (m_linkUntil != SteadyClock::time_point::max())
        m_linkUntil = SteadyClock::now() + m_opt.linkWindow;
    logLine("link button pressed");
}

Json Datastore::deleteWhitelist(Ctx &c, const std::string &key)
{
    // Since 1.31 only the vendor's account portal removes applications.
    if (!m_opt.oldWhitelistDelete)
        return arr(apiError(1, "/config/whitelist", "unauthorized user"));
    Json &wl = m_ds["config"]["whitelist"];
    if (!wl.contains(key))
        return missing(c.resource);
    wl.erase(key);
    m_clientKeys.erase(key);
    // Removing the key that owns the active stream ends that stream.
    if (m_stream.active && m_stream.owner == key)
        endStream("its app was removed");
    logLine("whitelist entry " + key + " deleted");
    return arr(apiSuccessText("/config/whitelist/" + key + " deleted."));
}

Json Datastore::startSearch(Ctx &c, bool lights)
{
    const char *col = lights ? "/lights" : "/sensors";
    // Only "deviceid" is accepted. The first bad key returns a single error and no search starts.
    for (auto &[k, v] : c.body.items()) {
        if (k != "deviceid")
            return arr(apiError(6, std::string(col) + "/" + k, "parameter, " + k + ", not available"));
        bool ok = v.is_array() && v.size() <= 10;
        for (const auto &e : v)
            ok = ok && e.is_string();
        if (!ok)
            return arr(apiError(7, std::string(col) + "/deviceid",
                                "invalid value, " + rawValueText(c.raw, "deviceid") +", for parameter, deviceid"));
    }
    Search &s = lights ? m_lightSearch : m_sensorSearch;
    // Restarting while a search is active keeps the current found set but resets the poll count
    // and the deadline.
    if (!s.active)
        s.found = Json::object();
    s.active = true;
    s.ever = true;
    s.polls = 0;
    // When searchActivePolls is set, the end time is max, so tick() never ends the search and
    // searchResult() counts polls instead.
    s.end = m_opt.searchActivePolls > 0 ? SteadyClock::time_point::max()
                                        : SteadyClock::now() + m_opt.searchDuration;
    logLine(std::string("search for new ") + (lights ? "lights" : "sensors") + " started");
    return arr(apiSuccess(col, "Searching for new devices"));
}

Json Datastore::searchResult(bool lights)
{
    Search &s = lights ? m_lightSearch : m_sensorSearch;
    if (!s.ever)
        return Json{{"lastscan", "none"}};
    // With searchActivePolls 2, the first two GETs answer "active". The third raises polls to 3,
    // finishes the search and returns the found devices with lastscan.
    if (s.active && m_opt.searchActivePolls > 0 && ++s.polls > m_opt.searchActivePolls)
        finishSearch(lights);
    if (s.active)
        return Json{{"lastscan", "active"}};
    Json r = s.found;
    r["lastscan"] = s.lastscan;
    return r;
}

void Datastore::finishSearch(bool lights)
{
    Search &s = lights ? m_lightSearch : m_sensorSearch;
    s.active = false;
    s.lastscan = formatLocal(SysClock::now(), m_zone);
    // Up to want devices are added at the lowest free ids, stopping early when the collection is
    // full.
    int want = lights ? m_opt.newLightsPerSearch : m_opt.newSensorsPerSearch;
    Json &col = m_ds[lights ? "lights" : "sensors"];
    for (int i = 0; i < want; ++i) {
        std::string id = nextId(col, lights ? kMaxLights : kMaxSensors);
        if (id.empty())
            break;
        Json obj;
        if (lights) {
            static const char *models[] = {"LCT015", "LWB010", "LTW011", "LST002"};
            static const char *names[] = {"Hue color lamp ", "Hue white lamp ", "Hue ambiance lamp ",
                                          "Hue lightstrip plus "};
            // m_nextNewLight persists across searches, so successive new lights cycle through the
            // four models.
            int k = m_nextNewLight++ % 4;
            obj = makeLight(std::stoi(id), models[k], names[k] + id);
        } else {
            obj = {{"state", {{"buttonevent", nullptr}, {"lastupdated", "none"}}},
                   {"config", {{"on", true}, {"battery", 100}, {"reachable", true}}},
                   {"name", "Hue dimmer switch " + id},
                   {"type", "ZLLSwitch"},
                   {"modelid", "RWL021"},
                   {"manufacturername", "Philips"},
                   {"swversion", "5.45.1.17846"},
                   {"uniqueid", "00:17:88:01:10:3e:" + randomHex(2, false) + ":" + randomHex(2, false) + "-02-fc00"}};
        }
        std::string nm = obj["name"].get<std::string>();
        col[id] = obj;
        s.found[id] = {{"name", nm}};
        logLine(std::string("found new ") + (lights ? "light " : "sensor ") + id + " \"" + nm + "\"");
    }
}

Json Datastore::putConfig(Ctx &c)
{
    // Each key is handled on its own, so one bad value does not block the others. Errors come
    // first in the result, then successes. {"name":"abc","dhcp":true} gives error 7 for the
    // 3-character name, then success for dhcp.
    Json errors = Json::array(), ok = Json::array();
    Json &cfg = m_ds["config"];
    auto bad = [&](const std::string &k) {
        errors.push_back(apiError(7, "/config/" + k, "invalid value, " + rawValueText(c.raw, k) + ", for parameter, " + k));
    };
    for (auto &[k, v] : c.body.items()) {
        const std::string addr = "/config/" + k;
        if (k == "name") {
            // Length is measured in bytes and must fall between 4 and 16.
            if (!v.is_string() || v.get<std::string>().size() < 4 || v.get<std::string>().size() > 16) {
                bad(k);
                continue;
            }
        } else if (k == "proxyport") {
            if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 65535) {
                bad(k);
                continue;
            }
        } else if (k == "proxyaddress") {
            if (!v.is_string() || v.get<std::string>().size() > 40) {
                bad(k);
                continue;
            }
        } else if (k == "ipaddress" || k == "netmask" || k == "gateway") {
            if (!v.is_string() || !isIpv4(v.get<std::string>())) {
                bad(k);
                continue;
            }
        } else if (k == "dhcp" || k == "portalservices" || k == "touchlink") {
            if (!v.is_boolean()) {
                bad(k);
                continue;
            }
        } else if (k == "linkbutton") {
            if (!v.is_boolean()) {
                bad(k);
                continue;
            }
            // The button state is not written into config: true opens the window and false closes
            // it unless it is permanent. fullConfig derives linkbutton from the deadline.
            if (v.get<bool>())
                pressLinkButton();
            else if (m_linkUntil != SteadyClock::time_point::max())
                m_linkUntil.reset();
            ok.push_back(apiSuccess(addr, v));
            continue;
        } else if (k == "zigbeechannel") {
            if (!v.is_number_integer() || (v != 11 && v != 15 && v != 20 && v != 25)) {
                bad(k);
                continue;
            }
        } else if (k == "timezone") {
            // setZone runs during validation, so the active zone changes here. The name itself is
            // stored after the chain.
            if (!v.is_string() || v.get<std::string>().empty() || !setZone(v.get<std::string>())) {
                bad(k);
                continue;
            }
        } else if (k == "UTC") {
            if (!v.is_string() || !parseDateTime(v.get<std::string>())) {
                bad(k);
                continue;
            }
            ok.push_back(apiSuccess(addr, v)); // the clock stays the machine's
            continue;
        } else if (k == "swupdate") {
            if (!v.is_object()) {
                bad(k);
                continue;
            }
            putSwupdate(c, v, errors, ok);
            continue;
        } else if (cfg.contains(k)) {
            errors.push_back(apiError(8, addr, "parameter, " + k + ", is not modifiable"));
            continue;
        } else {
            errors.push_back(apiError(6, addr, "parameter, " + k + ", not available"));
            continue;
        }
        // touchlink is acknowledged but never stored.
        if (k != "touchlink")
            cfg[k] = v;
        ok.push_back(apiSuccess(addr, v));
        logLine("config " + k + " set to " + compact(v));
    }
    // A body with no keys at all yields a single error 5.
    if (errors.empty() && ok.empty())
        return arr(apiError(5, "/config", "invalid/missing parameters in body"));
    for (auto &e : ok)
        errors.push_back(e);
    return errors;
}

Json Datastore::putSwupdate(Ctx &c, const Json &sw, Json &errors, Json &ok)
{
    Json &cur = m_ds["config"]["swupdate"];
    // Results are appended to the caller's errors and ok arrays. The return value is always a null
    // Json.
    for (auto &[key, v] : sw.items()) {
        const std::string &k = key; // clang before 16 cannot capture a structured binding
        const std::string addr = "/config/swupdate/" + k;
        auto bad = [&] {
            errors.push_back(apiError(7, addr, "invalid value, " + rawValueText(c.raw, k) + ", for parameter, " + k));
        };
        if (k == "updatestate") {
            if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 3) {
                bad();
                continue;
            }
            // Only a request for 3 while the state is 2 starts an install, so asking for 3 at
            // state 0 yields error 111. tick() returns the state to 0 once updateDuration has
            // passed.
            if (v != 3 || cur["updatestate"] != 2) {
                errors.push_back(apiError(111, addr, "Invalid updatestate"));
                continue;
            }
            cur["updatestate"] = 3;
            m_updateDone = SteadyClock::now() + m_opt.updateDuration;
            logLine("firmware update installing");
        } else if (k == "checkforupdate") {
            if (!v.is_boolean()) {
                bad();
                continue;
            }
            int st = cur["updatestate"].get<int>();
            if (st != 0 && st != 1) {
                errors.push_back(apiError(111, addr, "checkforupdate can only be set in updatestate 0 and 1"));
                continue;
            }
            cur["checkforupdate"] = v;
            // tick() sets checkforupdate back to false two seconds later.
            if (v.get<bool>())
                m_checkDone = SteadyClock::now() + std::chrono::seconds(2);
        } else if (k == "notify") {
            if (!v.is_boolean()) {
                bad();
                continue;
            }
            cur["notify"] = v;
        } else if (k == "url" || k == "text") {
            if (!v.is_string()) {
                bad();
                continue;
            }
            cur[k] = v;
        } else {
            errors.push_back(apiError(6, addr, "parameter, " + k + ", not available"));
            continue;
        }
        ok.push_back(apiSuccess(addr, v));
    }
    return Json();
}

Json Datastore::postScene(Ctx &c)
{
    const Json &b = c.body;
    if (!b.contains("lights") || !b["lights"].is_array() || !b.contains("name") || !b["name"].is_string())
        return arr(apiError(5, "/scenes", "invalid/missing parameters in body"));
    // The name limit counts with utf8Length rather than bytes.
    if (utf8Length(b["name"].get<std::string>()) > 32)
        return arr(apiError(7, "/scenes/name", "invalid value, " + rawValueText(c.raw, "name") +", for parameter, name"));
    for (const auto &l : b["lights"])
        if (!l.is_string() || !m_ds["lights"].contains(l.get<std::string>()))
            return arr(apiError(7, "/scenes/lights", "invalid value, " + rawValueText(c.raw, "lights") +", for parameter, lights"));
    // Emptiness is checked only after every listed id has been validated.
    if (b["lights"].empty())
        return arr(apiError(404, "/scenes", "Scene could not be created, group is empty"));
    if (m_ds["scenes"].size() >= std::size_t(kMaxScenes))
        return arr(apiError(402, "/scenes", "Scene could not be created. Scene buffer in bridge full"));
    Json error;
    // sceneStates signals failure with a null result and fills error.
    Json states = sceneStates(c, error);
    if (states.is_null())
        return arr(error);
    // Scene ids are 15 random characters rather than the lowest free number used for lights and
    // sensors.
    std::string id = randomAlnum(15);
    Json s;
    s["name"] = b["name"];
    s["type"] = "LightScene";
    s["lights"] = b["lights"];
    // The owner is the username from the request path.
    s["owner"] = c.user;
    s["recycle"] = b.value("recycle", false);
    s["locked"] = false;
    s["appdata"] = b.contains("appdata") ? b["appdata"] : Json::object();
    s["picture"] = "";
    s["lastupdated"] = formatUtc(SysClock::now());
    s["version"] = 2;
    m_ds["scenes"][id] = s;
    m_sceneStates[id] = states;
    Json r;
    r["success"] = {{"id", id}};
    return arr(r);
}

Json Datastore::putScene(Ctx &c, const std::string &id)
{
    Json out = Json::array();
    // Only the name can change. Each key in the body gets its own error or success entry.
    for (auto &[k, v] : c.body.items()) {
        std::string addr = "/scenes/" + id + "/" + k;
        if (k != "name") {
            out.push_back(apiError(6, addr, "parameter, " + k + ", not available"));
        } else if (!textWithin(v, 32, true)) {
            out.push_back(apiError(7, addr, "invalid value, " + rawValueText(c.raw, k) + ", for parameter, " + k));
        } else {
            m_ds["scenes"][id]["name"] = v;
            out.push_back(apiSuccess(addr, v));
        }
    }
    return out;
}

Json Datastore::deleteScene(const std::string &id)
{
    // A scene without a "locked" member counts as unlocked.
    if (m_ds["scenes"][id].value("locked", false))
        return arr(apiError(403, "/scenes/" + id, "Scene couldn’t not be removed, because it’s locked."));
    m_ds["scenes"].erase(id);
    m_sceneStates.erase(id);
    return arr(apiSuccessText("/scenes/" + id + " deleted"));
}

Json Datastore::putSensor(Ctx &c, const std::string &id)
{
    Json out = Json::array();
    for (auto &[k, v] : c.body.items()) {
        std::string addr = "/sensors/" + id + "/" + k;
        if (k != "name") {
            out.push_back(apiError(6, addr, "parameter, " + k + ", not available"));
        } else if (!textWithin(v, 32)) {
            out.push_back(apiError(7, addr, "invalid value, " + rawValueText(c.raw, k) + ", for parameter, " + k));
        } else {
            m_ds["sensors"][id]["name"] = v;
            out.push_back(apiSuccess(addr, v));
        }
    }
    return out;
}

void Datastore::tick()
{
    auto now = SteadyClock::now();
    tickStream(now);
    if (m_lightSearch.active && now >= m_lightSearch.end)
        finishSearch(true);
    if (m_sensorSearch.active && now >= m_sensorSearch.end)
        finishSearch(false);
    if (m_updateDone && now >= *m_updateDone) {
        m_updateDone.reset();
        Json &cfg = m_ds["config"];
        Json &sw = cfg["swupdate"];
        sw["updatestate"] = 0;
        sw["notify"] = true;
        sw["text"] = "";
        sw["devicetypes"] = {{"bridge", false}, {"lights", Json::array()}, {"sensors", Json::array()}};
        cfg["swversion"] = "1711151408";
        cfg["apiversion"] = "1.22.0";
        logLine("firmware update installed");
    }
    if (m_checkDone && now >= *m_checkDone) {
        m_checkDone.reset();
        m_ds["config"]["swupdate"]["checkforupdate"] = false;
    }
    auto wall = SysClock::now();
    // Due ids are gathered first and fired afterwards, so fireSchedule runs outside the iteration
    // over m_timing.
    std::vector<std::string> due;
    for (auto &[id, t] : m_timing)
        if (t.due && *t.due <= wall)
            due.push_back(id);
    for (const auto &id : due)
        fireSchedule(id);
}

} // namespace sim
