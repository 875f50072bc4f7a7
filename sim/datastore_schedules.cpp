/*
 * Creates, changes, arms and fires schedules held in the datastore's "schedules" object.
 * postSchedule and putSchedule check each body member through scheduleAttr, which keeps "time" and
 * "localtime" in step. They then store the schedule and call armSchedule, which computes its next
 * due instant into m_timing. fireSchedule is invoked for a due entry, updates or removes the
 * schedule and its timing, and then runs the stored command through runCommand, which replays it
 * as a request via handle.
 */
#include "datastore_p.h"

#include <random>

namespace sim {

using schedtime::Kind;
using ds::arr;
using ds::invalidValue;
using ds::notAvailableParam;

namespace {

// Draws uniformly from 0 to seconds inclusive, sharing one generator seeded once; a zero or
// negative span yields 0.
int randomUpTo(int seconds)
{
    static std::mt19937 gen{std::random_device{}()};
    return seconds > 0 ? std::uniform_int_distribution<int>(0, seconds)(gen) : 0;
}

// A command a schedule can run: {"address":"/api/<user>/...","method":...,"body":{...}}
bool validCommand(const Json &cmd)
{
    if (!cmd.is_object() || !cmd.contains("address") || !cmd.contains("method") || !cmd.contains("body"))
        return false;
    if (!cmd["address"].is_string() || !cmd["method"].is_string() || !cmd["body"].is_object())
        return false;
    const std::string addr = cmd["address"].get<std::string>();
    const std::string m = cmd["method"].get<std::string>();
    // Only addresses under "/api/" of up to 64 characters pass, and the body must compact to at
    // most 90 characters.
    if (addr.rfind("/api/", 0) != 0 || addr.size() > 64)
        return false;
    if (m != "PUT" && m != "POST" && m != "DELETE")
        return false;
    return compact(cmd["body"]).size() <= 90;
}

std::int64_t nowSeconds()
{
    return epochSeconds(SysClock::now());
}

// A timer started at `from` runs its whole duration: counting from the whole
// second would fire a one-second timer up to a second early.
std::optional<SysClock::time_point> dueAfter(SysClock::time_point from, std::optional<std::int64_t> due)
{
    if (!due)
        return std::nullopt;
    auto whole = fromEpochSeconds(*due);
    if (!whole)
        return std::nullopt;
    // The added fraction is from's offset past its whole second; e.g. from at 100.7 s and a due of
    // 101 gives 101.7 s.
    return *whole + (from - SysClock::time_point(std::chrono::seconds(epochSeconds(from))));
}

// A converted pattern that the grammar can still write (years 1 to 9999).
std::optional<std::string> written(const schedtime::Pattern &p)
{
    // Writing and then parsing again rejects a converted pattern whose date has left the range the
    // parser accepts.
    std::string text = schedtime::writePattern(p);
    if (!schedtime::parsePattern(text))
        return std::nullopt;
    return text;
}

} // namespace

// Checks one body member and either stores it in sched with a success entry in ok, or appends an
// error and returns false; an unknown key gives error 6 instead of error 7.
bool Datastore::scheduleAttr(Ctx &c, const std::string &base, Json &sched, const std::string &k, const Json &v,
                             bool creating, Json &errors, Json &ok)
{
    const std::string addr = base + "/" + k;
    auto bad = [&] {
        errors.push_back(invalidValue(c.raw, addr, k));
        return false;
    };
    if (k == "name") {
        if (!textWithin(v, 32, true))
            return bad();
    } else if (k == "description") {
        if (!textWithin(v, 64, true))
            return bad();
    } else if (k == "command") {
        if (!validCommand(v))
            return bad();
    } else if (k == "time" || k == "localtime") {
        if (!v.is_string())
            return bad();
        auto p = schedtime::parsePattern(v.get<std::string>());
        if (!p)
            return bad();
        bool local = k == "localtime";
        // a status that is no text is refused on its own; here the one held counts
        const auto given = c.body.find("status");
        const std::string status = given != c.body.end() && given->is_string()
                                       ? given->get<std::string>()
                                       : sched.value("status", "enabled");
        const std::int64_t now = nowSeconds();
        // A one-shot (Regular) time that is already due is refused only when the schedule would
        // stay enabled, so a disabled schedule may keep a past time.
        if (p->kind == Kind::Regular && status == "enabled" && *schedtime::nextDue(*p, frame(local), now, now) <= now)
            return bad();
        // both members are kept, each in its own frame
        auto other = written(local ? schedtime::toUtc(*p, m_zone, now) : schedtime::toLocal(*p, m_zone, now));
        if (!other)
            return bad();
        sched["localtime"] = local ? v.get<std::string>() : *other;
        sched["time"] = local ? *other : v.get<std::string>();
        ok.push_back(apiSuccess(addr, v));
        return true;
    } else if (k == "status") {
        if (!v.is_string() || (v != "enabled" && v != "disabled"))
            return bad();
    } else if (k == "autodelete" || k == "recycle") {
        if (!v.is_boolean())
            return bad();
    } else {
        errors.push_back(notAvailableParam(addr, k));
        return false;
    }
    (void)creating;
    sched[k] = v;
    ok.push_back(apiSuccess(addr, v));
    return true;
}

// Defaults are filled in first so that members the body omits still appear; a "localtime" slot is
// added only when the body uses it, and armSchedule later chooses the frame by whether that member
// is non-empty.
Json Datastore::postSchedule(Ctx &c)
{
    const Json &b = c.body;
    bool hasTime = b.contains("time"), hasLocal = b.contains("localtime");
    if (hasTime && hasLocal)
        return arr(apiError(703, "/schedules", "Schedule cannot set time and local time"));
    if (!b.contains("command") || (!hasTime && !hasLocal))
        return arr(apiError(5, "/schedules", "invalid/missing parameters in body"));
    // A full list is refused before any member is checked.
    if (m_ds["schedules"].size() >= std::size_t(kMaxSchedules))
        return arr(apiError(701, "/schedules", "Schedule list is full"));
    Json sched;
    sched["name"] = "schedule";
    sched["description"] = "";
    sched["command"] = Json::object();
    if (hasLocal)
        sched["localtime"] = "";
    sched["time"] = "";
    sched["created"] = formatUtc(SysClock::now());
    sched["status"] = "enabled";
    Json errors = Json::array(), ok = Json::array();
    // Every member is tried even after a failure, so the reply lists each bad member; any error
    // discards the whole schedule.
    for (auto &[k, v] : b.items())
        scheduleAttr(c, "/schedules", sched, k, v, true, errors, ok);
    if (!errors.empty())
        return errors;
    auto p = schedtime::parsePattern(sched["time"].get<std::string>());
    // One-shot patterns default to autodelete true, while repeating ones never keep the member,
    // even when the body sent it.
    if (!p->repeats() && !sched.contains("autodelete"))
        sched["autodelete"] = true;
    if (p->repeats())
        sched.erase("autodelete");
    // Timer and Recurring patterns count from starttime, which armSchedule reads back when
    // re-arming without restart.
    if (p->kind == Kind::Timer || p->kind == Kind::Recurring)
        sched["starttime"] = formatUtc(SysClock::now());
    // a bridge makes names unique
    std::string name = sched["name"].get<std::string>();
    for (auto &[sid, s] : m_ds["schedules"].items()) {
        (void)sid;
        if (s.value("name", "") == name) {
            // Only one clash is checked: an existing "Wake" makes the new one "Wake 1", and
            // cutting to 30 characters keeps the result within the 32 allowed for names.
            sched["name"] = name.substr(0, 30) + " 1";
            break;
        }
    }
    std::string id = nextId(m_ds["schedules"], kMaxSchedules);
    m_ds["schedules"][id] = sched;
    armSchedule(id, true);
    logLine("schedule " + id + " \"" + sched["name"].get<std::string>() + "\" created for "
            + sched.value("localtime", sched["time"].get<std::string>()));
    Json r;
    r["success"] = {{"id", id}};
    return arr(r);
}

// Works on a copy of the stored schedule and writes it back only if at least one member succeeded;
// the reply lists errors first, then successes.
Json Datastore::putSchedule(Ctx &c, const std::string &id)
{
    const std::string base = "/schedules/" + id;
    const Json &b = c.body;
    if (b.contains("time") && b.contains("localtime"))
        return arr(apiError(703, base, "Schedule cannot set time and local time"));
    Json sched = m_ds["schedules"][id];
    std::string wasStatus = sched.value("status", "enabled");
    Json errors = Json::array(), ok = Json::array();
    for (auto &[k, v] : b.items()) {
        // Re-enabling a disabled one-shot schedule whose stored time has passed gets error 705,
        // unless the same body brings a new time, which scheduleAttr checks itself.
        if (k == "status" && v == "enabled" && wasStatus != "enabled" && !b.contains("time") && !b.contains("localtime")) {
            bool local = sched.contains("localtime") && sched["localtime"].is_string()
                         && !sched["localtime"].get<std::string>().empty();
            auto p = schedtime::parsePattern(local ? sched["localtime"].get<std::string>() : sched.value("time", ""));
            const std::int64_t now = nowSeconds();
            if (p && p->kind == Kind::Regular && *schedtime::nextDue(*p, frame(local), now, now) <= now) {
                errors.push_back(apiError(705, base + "/status", "Cannot enable schedule, time is in the past"));
                continue;
            }
        }
        scheduleAttr(c, base, sched, k, v, false, errors, ok);
    }
    if (errors.empty() && ok.empty())
        return arr(apiError(5, base, "invalid/missing parameters in body"));
    if (!ok.empty()) {
        auto p = schedtime::parsePattern(sched.value("time", ""));
        // restart means the timing starts over: on a new time, or on a status change from not
        // enabled to enabled; other edits keep the running countdown and recurrence count.
        bool restart = b.contains("time") || b.contains("localtime")
                       || (b.contains("status") && sched["status"] == "enabled" && wasStatus != "enabled");
        if (p && (p->kind == Kind::Timer || p->kind == Kind::Recurring) && restart)
            sched["starttime"] = formatUtc(SysClock::now());
        if (p && p->repeats())
            sched.erase("autodelete");
        else if (p && !sched.contains("autodelete"))
            sched["autodelete"] = true;
        m_ds["schedules"][id] = sched;
        armSchedule(id, restart);
        logLine("schedule " + id + " \"" + sched.value("name", "") + "\" changed " + compact(b));
    }
    for (auto &e : ok)
        errors.push_back(e);
    return errors;
}

// Rebuilds the m_timing entry from the stored schedule; a pattern that does not parse drops the
// entry, and a schedule that is not enabled gets an entry with no due time.
void Datastore::armSchedule(const std::string &id, bool restart)
{
    const Json &s = m_ds["schedules"][id];
    bool local = s.contains("localtime") && s["localtime"].is_string() && !s["localtime"].get<std::string>().empty();
    auto p = schedtime::parsePattern(local ? s["localtime"].get<std::string>() : s.value("time", ""));
    if (!p) {
        m_timing.erase(id);
        return;
    }
    Timing t;
    auto old = m_timing.find(id);
    t.pattern = *p;
    t.local = local;
    t.remaining = p->kind == Kind::Recurring ? p->recurrences : 0;
    // Without restart, the remaining recurrences survive a re-arm as long as the pattern kind did
    // not change.
    if (!restart && old != m_timing.end() && old->second.pattern.kind == p->kind)
        t.remaining = old->second.remaining;
    if (s.value("status", "enabled") == "enabled") {
        const auto instant = SysClock::now();
        const std::int64_t now = epochSeconds(instant);
        std::int64_t start = now;
        // Without restart, a stored starttime is the origin, so a countdown resumes where it was.
        if (!restart && s.contains("starttime") && s["starttime"].is_string()) {
            if (auto tm = parseDateTime(s["starttime"].get<std::string>()))
                start = epochSeconds(toInstant(*tm, false));
        }
        auto due = schedtime::nextDue(*p, frame(local), now, start);
        if (due && p->randomSeconds() > 0)
            *due += randomUpTo(p->randomSeconds());
        // an overdue timer found at start-up runs from now instead of firing at once
        if (due && *due < now && !restart && p->kind != Kind::Regular)
            due = schedtime::nextDue(*p, frame(local), now, now);
        const bool relative = p->kind == Kind::Timer || p->kind == Kind::Recurring;
        // A relative pattern started at this instant keeps the sub-second part through dueAfter;
        // otherwise the due second is taken whole.
        t.due = relative && start == now ? dueAfter(instant, due) : due ? fromEpochSeconds(*due) : std::nullopt;
    }
    m_timing[id] = t;
}

// Invalid commands are dropped, and m_firing counts runs in progress, so a command is refused
// while more than two are already under way.
void Datastore::runCommand(const Json &cmd)
{
    if (!validCommand(cmd) || m_firing > 2)
        return;
    ++m_firing;
    const std::string addr = cmd["address"].get<std::string>();
    // the bridge runs the command as its owner, whoever that was
    std::size_t slash = addr.find('/', 5);
    // The user part is replaced by "_", e.g. "/api/abc/lights/1/state" becomes
    // "/api/_/lights/1/state"; an address with no slash after the user becomes "/api/_".
    std::string path = slash == std::string::npos ? "/api/_" : "/api/_" + addr.substr(slash);
    Json &wl = m_ds["config"]["whitelist"];
    // A temporary whitelist entry "_" lets handle accept that user; unless it was already there,
    // it is removed afterwards, also when handle throws.
    bool had = wl.contains("_");
    if (!had)
        wl["_"] = Json::object();
    try {
        handle(cmd["method"].get<std::string>(), path, compact(cmd["body"]));
    } catch (...) {
        if (!had)
            wl.erase("_");
        --m_firing;
        throw;
    }
    if (!had)
        wl.erase("_");
    --m_firing;
}

void Datastore::fireSchedule(const std::string &id)
{
    // A schedule deleted since it was armed just loses its timing entry.
    if (!m_ds["schedules"].contains(id)) {
        m_timing.erase(id);
        return;
    }
    Json &s = m_ds["schedules"][id];
    Timing &t = m_timing[id];
    logLine("schedule " + id + " \"" + s.value("name", "") + "\" fired");
    // The command is copied because the schedule may be erased below, before the command runs.
    Json command = s["command"];
    bool remove = false;
    switch (t.pattern.kind) {
    case Kind::Regular:
    case Kind::Timer:
        // One-shot kinds are removed when autodelete is absent or true; otherwise they are
        // disabled and left without a due time.
        if (s.value("autodelete", true)) {
            remove = true;
        } else {
            s["status"] = "disabled";
            t.due.reset();
        }
        break;
    case Kind::Recurring:
        // A recurrence count of zero repeats without end; otherwise each firing uses one, and the
        // last one disables the schedule.
        if (t.pattern.recurrences > 0 && --t.remaining <= 0) {
            s["status"] = "disabled";
            t.due.reset();
        } else {
            const auto instant = SysClock::now();
            s["starttime"] = formatUtc(instant);
            const std::int64_t now = epochSeconds(instant);
            t.due = dueAfter(instant, schedtime::nextDue(t.pattern, frame(t.local), now, now));
        }
        break;
    case Kind::Alarm:
    case Kind::Interval: {
        // Searching from the next second keeps an alarm from finding the second it has just fired
        // in.
        const std::int64_t after = nowSeconds() + 1;
        auto due = schedtime::nextDue(t.pattern, frame(t.local), after, after);
        t.due = due ? fromEpochSeconds(*due) : std::nullopt;
        break;
    }
    }
    if (t.due && t.pattern.randomSeconds() > 0)
        *t.due += std::chrono::seconds(randomUpTo(t.pattern.randomSeconds()));
    if (remove) {
        m_ds["schedules"].erase(id);
        m_timing.erase(id);
    }
    runCommand(command);
}

} // namespace sim
