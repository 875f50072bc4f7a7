#pragma once
// The bridge's state and its REST behaviour, free of any transport: the HTTP
// layer hands every /api request to handle(). Not thread-safe by itself; the
// owner serialises calls.
#include "options.h"
#include "simutil.h"
#include "streamframe.h"
#include "schedules/timepattern.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// One accepted point-symbol request, as stored or played.
struct SymbolRecord {
    std::string resource; // "/lights/3/pointsymbol" or "/groups/0/transmitsymbol"
    Json body;
    std::chrono::steady_clock::time_point arrival;
    // pointsymbol: the light and the symbols written to its slots.
    int light = -1;
    std::map<int, std::string> slots;
    // transmitsymbol: the group, the selection's head and its (slot, light)
    // entries, and the duration in ms. An entry that is not two decimal and
    // two hexadecimal digits is read as (-1, -1).
    int group = -1;
    std::string selection;
    std::string head;
    std::vector<std::pair<int, int>> entries;
    int duration = -1;
};

// Reads a symbol selection's entries after its six-character head.
std::vector<std::pair<int, int>> selectionEntries(const std::string &selection);

class Datastore {
public:
    using SteadyClock = std::chrono::steady_clock;
    using LogFn = std::function<void(const std::string &)>;

    explicit Datastore(const BridgeOptions &options); // throws std::runtime_error on a bad datastore
    ~Datastore();

    // path is the request path, starting with "/api"; the reply is JSON text.
    std::string handle(const std::string &method, const std::string &path, const std::string &body);
    // Ends searches, link windows and updates that are due, fires due schedules.
    void tick();

    void pressLinkButton();
    void setLog(LogFn fn) { m_log = std::move(fn); }

    Json full();
    Json light(const std::string &id) const;
    Json group(const std::string &id);
    std::vector<SymbolRecord> symbols() const { return {m_symbols.begin(), m_symbols.end()}; }
    void clearSymbols() { m_symbols.clear(); }
    std::string name() const;
    std::string mac() const;
    std::string bridgeId() const; // upper case, as in config
    std::string serial() const;   // MAC without colons, lower case
    // The bridge's time zone: "localtime" values and config "localtime" are in it.
    const schedtime::Zone &zone() const { return m_zone; }

    // The entertainment stream: at most one group streams, owned by one user.
    struct StreamInfo {
        bool active = false;
        std::string group;
        std::string owner;
        std::uint64_t generation = 0; // changes at every start and end
        std::uint64_t frames = 0;     // messages applied since it started
    };
    StreamInfo stream() const { return m_stream; }
    // The 16-byte key for a DTLS session of `identity`: only the owner of the active
    // stream, with a client key, gets one; empty otherwise.
    std::string streamKey(const std::string &identity) const;
    // Applies a message of the stream `generation` to the group's lights; false when
    // that stream has ended.
    bool applyStreamFrame(std::uint64_t generation, const StreamFrame &frame);
    // Ends the active stream, as a bridge does when another app takes over.
    void endStream(const std::string &why);
    // Called (under the caller's lock) whenever a stream starts or ends.
    void setStreamEvent(std::function<void()> fn) { m_streamEvent = std::move(fn); }
    std::string clientKey(const std::string &user) const;
    // A line for the console log, prefixed with the bridge's name.
    void note(const std::string &text) { logLine(text); }

    static constexpr int kMaxLights = 50;
    static constexpr int kMaxGroups = 64;
    static constexpr int kMaxSchedules = 100;
    static constexpr int kMaxScenes = 200;
    static constexpr int kMaxSensors = 250;

private:
    struct Ctx; // one request: method, resource path, raw body, parsed body

    Json dispatch(Ctx &c);
    Json route(Ctx &c, const std::vector<std::string> &seg);
    Json fullDatastore();
    Json shortConfig();
    Json fullConfig();
    Json pair(Ctx &c);
    Json putConfig(Ctx &c);
    Json putSwupdate(Ctx &c, const Json &sw, Json &errors, Json &ok);
    Json deleteWhitelist(Ctx &c, const std::string &key);

    Json startSearch(Ctx &c, bool lights);
    Json searchResult(bool lights);
    void finishSearch(bool lights);

    Json putLight(Ctx &c, const std::string &id);
    Json putLightState(Ctx &c, const std::string &id);
    Json putPointSymbol(Ctx &c, const std::string &id);
    Json deleteLight(const std::string &id);
    Json groupObject(const std::string &id);
    Json postGroup(Ctx &c);
    Json putGroup(Ctx &c, const std::string &id);
    Json putGroupAction(Ctx &c, const std::string &id);
    Json putTransmitSymbol(Ctx &c, const std::string &id);
    Json deleteGroup(const std::string &id);
    void putGroupStream(Ctx &c, const std::string &id, Json &errors, Json &ok);
    void tickStream(SteadyClock::time_point now);
    std::vector<std::string> groupLights(const std::string &id);
    void refreshGroupStates();
    void logLight(const std::string &id, const Json &changed);
    void logLine(const std::string &text);

    Json postScene(Ctx &c);
    // The states a new scene stores: the body's "lightstates" where it gives
    // them, else each light's present state; a null Json with `error` set when a
    // given state is refused.
    Json sceneStates(Ctx &c, Json &error);
    Json putScene(Ctx &c, const std::string &id);
    Json deleteScene(const std::string &id);
    Json putSensor(Ctx &c, const std::string &id);

    Json postSchedule(Ctx &c);
    Json putSchedule(Ctx &c, const std::string &id);
    bool scheduleAttr(Ctx &c, const std::string &base, Json &sched, const std::string &key, const Json &v,
                      bool creating, Json &errors, Json &ok);
    void armSchedule(const std::string &id, bool restart);
    void fireSchedule(const std::string &id);
    void runCommand(const Json &command);

    void buildFixture(const std::string &kind);
    void loadDatastore(const std::string &text);
    void applyIdentity();
    void addWhitelist(const std::string &key, const std::string &name);
    std::string nextId(const Json &collection, int max) const;
    Json makeLight(int index, const std::string &modelid, const std::string &name) const;

    // The bridge's zone from config "timezone"; false when the name is unknown.
    bool setZone(const std::string &name);
    // The frame a pattern is read in: the bridge's zone for "localtime", else UTC.
    const schedtime::Zone &frame(bool local) const { return local ? m_zone : m_utc; }

    BridgeOptions m_opt;
    schedtime::Zone m_zone, m_utc;
    Json m_ds; // lights, groups, config, schedules, scenes, rules, sensors, resourcelinks
    Json m_group0;
    std::map<std::string, Json> m_sceneStates;
    LogFn m_log;
    std::deque<SymbolRecord> m_symbols;
    void recordSymbol(SymbolRecord record);

    struct Search {
        bool active = false;
        bool ever = false;
        SteadyClock::time_point end;
        Json found = Json::object();
        std::string lastscan;
        int polls = 0;
    };
    Search m_lightSearch, m_sensorSearch;
    int m_nextNewLight = 0;

    std::optional<SteadyClock::time_point> m_linkUntil;
    std::optional<SteadyClock::time_point> m_updateDone;
    std::optional<SteadyClock::time_point> m_checkDone;

    struct Timing {
        schedtime::Pattern pattern;
        bool local = true;
        std::optional<SysClock::time_point> due;
        int remaining = 0; // for Rnn
    };
    std::map<std::string, Timing> m_timing;
    int m_firing = 0;

    std::map<std::string, std::string> m_clientKeys; // user -> 32 hexadecimal digits
    StreamInfo m_stream;
    SteadyClock::time_point m_streamHeard{}; // activation or the last message
    std::function<void()> m_streamEvent;
};

} // namespace sim
