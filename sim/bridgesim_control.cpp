// The simulator's control routes outside /api/: journal, link button, faults and
// the entertainment stream, for tests and the demo.
#include "bridgesim_p.h"

namespace sim {

static Json journalJson(const std::vector<JournalEntry> &entries)
{
    Json a = Json::array();
    for (const auto &e : entries) {
        Json j;
        j["method"] = e.method;
        j["path"] = e.path;
        j["body"] = e.body;
        j["arrival_us"] = e.arrival_us;
        j["status"] = e.status;
        j["reply"] = e.reply;
        a.push_back(j);
    }
    return a;
}

void BridgeSim::Impl::control(const httplib::Request &req, httplib::Response &res)
{
    // Every branch answers through this lambda, so each control route replies with compact JSON
    // and an explicit status.
    auto reply = [&](int status, const Json &j) {
        res.status = status;
        res.set_content(compact(j), "application/json");
    };
    const std::string &p = req.path;
    const std::string &m = req.method;
    if (p == "/sim/journal" && m == "GET") {
        // The journal is copied while journalMutex is held and serialized after the lock is
        // released, so a long journal does not hold up request recording while its JSON is built.
        std::vector<JournalEntry> copy;
        {
            std::lock_guard<std::mutex> lock(journalMutex);
            copy.assign(journal.begin(), journal.end());
        }
        reply(200, journalJson(copy));
    } else if (p == "/sim/journal" && m == "DELETE") {
        std::lock_guard<std::mutex> lock(journalMutex);
        // journal and journalSeq are parallel deques, and complete() relies on index i meaning the
        // same request in both; clearing only one would break that pairing.
        journal.clear();
        journalSeq.clear();
        reply(200, Json{{"journal", "cleared"}});
    } else if (p == "/sim/symbols" && m == "GET") {
        Json a = Json::array();
        std::lock_guard<std::mutex> lock(dsMutex);
        for (const auto &r : ds.symbols())
            a.push_back({{"resource", r.resource}, {"body", r.body}});
        reply(200, a);
    } else if (p == "/sim/linkbutton" && m == "POST") {
        std::lock_guard<std::mutex> lock(dsMutex);
        ds.pressLinkButton();
        reply(200, Json{{"linkbutton", true}});
    } else if (p == "/sim/datastore" && m == "GET") {
        std::lock_guard<std::mutex> lock(dsMutex);
        reply(200, ds.full());
    } else if (p == "/sim/fault" && m == "DELETE") {
        {
            std::lock_guard<std::mutex> lock(faultMutex);
            faults.clear();
        }
        // The notify comes after the lock is released. It wakes any request blocked in hang(),
        // which then finds its fault id gone and carries on.
        faultCv.notify_all();
        reply(200, Json{{"faults", "cleared"}});
    } else if (p == "/sim/fault" && m == "POST") {
        Json b = Json::parse(req.body, nullptr, false);
        // Maps the body's "kind" string to a FaultKind. Note that the JSON name "status" selects
        // HttpStatus.
        static const std::pair<const char *, FaultKind> kinds[] = {
            {"latency", FaultKind::Latency},   {"error", FaultKind::Error},       {"status", FaultKind::HttpStatus},
            {"drop", FaultKind::Drop},         {"truncate", FaultKind::Truncate}, {"malformed", FaultKind::Malformed},
            {"hang", FaultKind::Hang},         {"reply", FaultKind::Reply}};
        if (b.is_discarded() || !b.is_object() || !b.contains("kind") || !b["kind"].is_string()) {
            reply(400, Json{{"error", "body must be an object with \"kind\""}});
            return;
        }
        Fault f;
        bool known = false;
        for (const auto &[n, k] : kinds)
            if (b["kind"] == n) {
                f.kind = k;
                known = true;
            }
        if (!known) {
            reply(400, Json{{"error", "kind must be latency, error, status, drop, truncate, malformed, hang or reply"}});
            return;
        }
        // value() throws when a key is present with the wrong type, and std::regex throws on an
        // invalid "path" pattern. Either way the catch answers 400 and no fault is added.
        try {
            f.path = b.value("path", "");
            f.method = b.value("method", "");
            f.latencyMs = b.value("latency_ms", 0);
            // Defaults are status 503, error type 901 and count -1. matchFaults only counts down
            // positive counts, so -1 or 0 keeps the fault until it is cleared.
            f.httpStatus = b.value("status", 503);
            f.errorType = b.value("type", 901);
            f.errorDescription = b.value("description", "Internal error, 404");
            f.replyBody = b.value("body", "");
            f.count = b.value("count", -1);
            // The pattern is compiled before faultMutex is taken, so a bad pattern fails without
            // touching the list.
            std::regex re(f.path);
            std::lock_guard<std::mutex> lock(faultMutex);
            faults.push_back({nextFaultId, f, std::move(re)});
            // The returned id is the one just stored. It is incremented under faultMutex, so
            // concurrent POSTs get distinct ids.
            reply(200, Json{{"id", nextFaultId++}});
        } catch (const std::exception &e) {
            reply(400, Json{{"error", std::string("bad fault: ") + e.what()}});
        }
    } else if (p == "/sim/stream" && m == "GET") {
        Datastore::StreamInfo info;
        {
            std::lock_guard<std::mutex> lock(dsMutex);
            info = ds.stream();
        }
        // With no stream server, every counter comes from a default-constructed Counters.
        const StreamServer::Counters c = stream ? stream->counters() : StreamServer::Counters();
        reply(200, Json{{"active", info.active}, {"group", info.group}, {"owner", info.owner},
                        {"messages", info.frames}, {"handshakes", c.handshakes}, {"refused", c.refused},
                        {"datagrams", c.datagrams}, {"dropped", c.dropped}});
    } else if (p == "/sim/stream" && m == "DELETE") {
        std::lock_guard<std::mutex> lock(dsMutex);
        ds.endStream("ended by the simulator's control route");
        reply(200, Json{{"stream", "ended"}});
    } else if (p == "/sim/stream/drop" && m == "PUT") {
        Json b = Json::parse(req.body, nullptr, false);
        if (b.is_discarded() || !b.is_object() || !b.contains("share") || !b["share"].is_number()
            || b["share"].get<double>() < 0 || b["share"].get<double>() > 1) {
            reply(400, Json{{"error", "body must be {\"share\":0..1}"}});
            return;
        }
        // The reply echoes the share whether or not a stream server exists to receive it.
        if (stream)
            stream->setDropShare(b["share"].get<double>());
        reply(200, Json{{"share", b["share"]}});
    } else {
        // Anything unmatched answers 404, including a known path used with another method.
        reply(404, Json{{"error", "unknown control route " + m + " " + p}});
    }
}


} // namespace sim
