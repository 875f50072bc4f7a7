/*
 * Holds the simulated bridge's private state: one datastore guarded by dsMutex, a bounded request
 * journal, a list of injected faults, the rate-limit windows, and the stream server with its
 * message log. Each group of state has its own mutex, so a helper that works on one group takes
 * only that group's lock. record() and complete() bracket a request in the journal. matchFaults()
 * picks the faults for a request, and pause() or hang() then block on faultCv. control() reads and
 * resets these same structures. The stream hooks reach into the datastore and into the stream log
 * one lock after the other, never with both held.
 */
#pragma once
// The simulated bridge's insides, shared by its source files.
#include "bridgesim.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <regex>
#include <thread>

#include <httplib.h>

namespace sim {

// Caps both the request journal and the stream message log. At the cap, each new entry drops the
// oldest one.
inline constexpr std::size_t kJournalLimit = 200000;

// A fault as stored: its id from nextFaultId, its settings, and its path pattern compiled once so
// that matching does not recompile it per request.
struct ActiveFault {
    int id;
    Fault f;
    std::regex re;
};

struct BridgeSim::Impl {
    BridgeOptions opt;
    // Guards ds. Every use of the datastore in this header and in control() takes it first.
    mutable std::mutex dsMutex;
    Datastore ds;
    // Copied from ds in the constructor, so they can be read later without taking dsMutex.
    std::string name, mac, serial, bridgeId;

    httplib::Server server;
    std::thread listenThread, tickThread;
    std::atomic<std::uint16_t> port{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> started{false};

    mutable std::mutex journalMutex;
    mutable std::condition_variable journalCv;
    std::deque<JournalEntry> journal;
    // Sequence number of the entry at the same index in journal. Numbers only grow, so this deque
    // is sorted ascending.
    std::deque<std::uint64_t> journalSeq;
    // Starts at 1 so that record() can return 0 to mean the request was not journaled.
    std::uint64_t nextSeq = 1;

    std::mutex faultMutex;
    std::condition_variable faultCv;
    // Guarded by faultMutex. faultCv is waited on by pause() and hang() and is notified when
    // faults are cleared.
    std::vector<ActiveFault> faults;
    int nextFaultId = 1;

    std::mutex tickMutex;
    std::condition_variable tickCv;

    std::mutex providerMutex;
    std::function<std::string()> provider;

    std::unique_ptr<StreamServer> stream;
    mutable std::mutex streamMutex;
    mutable std::condition_variable streamCv;
    std::deque<StreamRecord> streamLog;

    std::mutex rateMutex;
    std::deque<std::chrono::steady_clock::time_point> lightWrites, groupWrites;

    // opt is declared before ds, so it is already initialized when ds(opt) reads it.
    explicit Impl(BridgeOptions o) : opt(std::move(o)), ds(opt)
    {
        name = ds.name();
        mac = ds.mac();
        serial = ds.serial();
        bridgeId = ds.bridgeId();
        if (opt.consoleLog)
            ds.setLog([](const std::string &l) { consoleLine(l); });
        // The datastore reports stream changes through this callback. It wakes the stream server
        // when one exists.
        ds.setStreamEvent([this] {
            if (stream)
                stream->wake();
        });
    }

    StreamHooks streamHooks()
    {
        StreamHooks h;
        // Reads the generation and the key under a single lock, so both describe the same stream
        // session.
        h.psk = [this](const std::string &identity, std::uint64_t &generation) {
            std::lock_guard<std::mutex> lock(dsMutex);
            generation = ds.stream().generation;
            return ds.streamKey(identity);
        };
        // A later handshake or frame counts only if the stream is still active and its generation
        // still equals the one psk() reported.
        h.current = [this](std::uint64_t generation) {
            std::lock_guard<std::mutex> lock(dsMutex);
            return ds.stream().active && ds.stream().generation == generation;
        };
        h.message = [this](std::uint64_t generation, const StreamFrame *frame, const std::string &error,
                           std::chrono::steady_clock::time_point arrival) {
            StreamRecord r;
            r.arrival = arrival;
            r.arrival_us = std::chrono::duration_cast<std::chrono::microseconds>(arrival.time_since_epoch()).count();
            r.error = error;
            if (frame) {
                r.sequence = frame->sequence;
                r.xy = frame->xy;
                r.lights = frame->lights;
                // dsMutex is held only inside this block and released before streamMutex is taken
                // below, so the two are never held together.
                std::lock_guard<std::mutex> lock(dsMutex);
                r.applied = ds.applyStreamFrame(generation, *frame);
            }
            std::lock_guard<std::mutex> lock(streamMutex);
            // Bounded by the same cap as the request journal.
            if (streamLog.size() >= kJournalLimit)
                streamLog.pop_front();
            streamLog.push_back(std::move(r));
            streamCv.notify_all();
        };
        h.log = [this](const std::string &line) {
            std::lock_guard<std::mutex> lock(dsMutex);
            ds.note(line);
        };
        return h;
    }

    // More than the bridge's budget of writes in the last second (with 150 ms for
    // the jitter of a loaded client and network): 10 light commands, 1 group command.
    bool overBudget(const httplib::Request &req)
    {
        // Only writes under /api/ are counted. GET, OPTIONS and the control routes are never
        // limited, and with rateLimit off nothing is.
        if (!opt.rateLimit || req.method == "GET" || req.method == "OPTIONS" || req.path.rfind("/api/", 0) != 0)
            return false;
        // The search starts at index 5, just past "/api/", so user is the slash that ends the
        // username. For "/api/key/groups/1/action" it is 8. "/api/key", with no further slash, is
        // not limited.
        const std::size_t user = req.path.find('/', 5);
        if (user == std::string::npos)
            return false;
        // Group writes share one window. Every other write, whether lights, config or scenes,
        // counts against the light window.
        const bool group = req.path.compare(user, 8, "/groups/") == 0 || req.path.compare(user, 7, "/groups") == 0;
        auto &window = group ? groupWrites : lightWrites;
        const std::size_t limit = group ? 1 : 10;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(rateMutex);
        // Drops timestamps that are 850 ms old or older, so the window holds only the most recent
        // writes.
        while (!window.empty() && now - window.front() >= std::chrono::milliseconds(850))
            window.pop_front();
        // A refused write is not added to the window, so refusals do not extend the block. With 10
        // light writes in the window, the 11th returns true and the window stays at 10.
        if (window.size() >= limit)
            return true;
        window.push_back(now);
        return false;
    }

    std::uint64_t record(const httplib::Request &req, std::chrono::steady_clock::time_point arrival)
    {
        if (!opt.journal)
            return 0;
        JournalEntry e;
        e.method = req.method;
        e.path = req.path;
        e.body = req.body;
        e.arrival = arrival;
        // Microseconds since steady_clock's epoch, useful only for comparing entries with each
        // other.
        e.arrival_us = std::chrono::duration_cast<std::chrono::microseconds>(arrival.time_since_epoch()).count();
        std::lock_guard<std::mutex> lock(journalMutex);
        if (journal.size() >= kJournalLimit) { // a long demo run must not grow without bound
            journal.pop_front();
            journalSeq.pop_front();
        }
        journal.push_back(std::move(e));
        journalSeq.push_back(nextSeq);
        journalCv.notify_all();
        return nextSeq++;
    }

    void complete(std::uint64_t seq, int status, const std::string &reply)
    {
        if (!seq)
            return;
        std::lock_guard<std::mutex> lock(journalMutex);
        // Walks back from the newest entry. Because sequence numbers ascend, meeting a smaller one
        // means the entry was already evicted by the cap, and nothing is updated.
        for (std::size_t i = journalSeq.size(); i-- > 0;) {
            if (journalSeq[i] == seq) {
                journal[i].status = status;
                journal[i].reply = reply;
                break;
            }
            if (journalSeq[i] < seq)
                break;
        }
    }

    // Collects the faults for one request; counted faults are used up here.
    // A hang fault is never used up: it holds until cleared.
    std::vector<std::pair<int, Fault>> matchFaults(const std::string &method, const std::string &path)
    {
        std::vector<std::pair<int, Fault>> out;
        std::lock_guard<std::mutex> lock(faultMutex);
        for (auto it = faults.begin(); it != faults.end();) {
            const Fault &f = it->f;
            // An empty method or path matches anything. regex_search matches anywhere in the path,
            // so an exact match needs anchors in the pattern.
            bool hit = (f.method.empty() || f.method == method) && (f.path.empty() || std::regex_search(path, it->re));
            if (hit) {
                // The fault is copied out, so the caller works on a snapshot after faultMutex is
                // released.
                out.emplace_back(it->id, f);
                // Positive counts are spent one request at a time. For example, count 2 applies to
                // two requests and is erased on the second. Counts of -1 or 0 never reach zero
                // here.
                if (f.kind != FaultKind::Hang && it->f.count > 0 && --it->f.count == 0) {
                    it = faults.erase(it);
                    continue;
                }
            }
            ++it;
        }
        return out;
    }

    // Sleeps unless the bridge stops first; false when it stopped.
    bool pause(std::chrono::milliseconds ms)
    {
        std::unique_lock<std::mutex> lock(faultMutex);
        // Only stopping ends the sleep early. Clearing faults notifies faultCv, but the predicate
        // stays false, so the wait resumes.
        return !faultCv.wait_for(lock, ms, [&] { return stopping.load(); });
    }

    // Waits while a hang fault for this request is still set.
    bool hang(int faultId)
    {
        std::unique_lock<std::mutex> lock(faultMutex);
        // Re-evaluated on every notify. It releases once no fault with this id remains, as after
        // DELETE /sim/fault, or once the bridge is stopping.
        faultCv.wait(lock, [&] {
            if (stopping)
                return true;
            for (const auto &f : faults)
                if (f.id == faultId)
                    return false;
            return true;
        });
        return !stopping;
    }

    std::string description() const
    {
        // Built on each call so that URLBase carries the current port. The serial also forms the
        // tail of the UDN.
        std::string p = std::to_string(port.load());
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
               "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n"
               "<specVersion>\n<major>1</major>\n<minor>0</minor>\n</specVersion>\n"
               "<URLBase>http://127.0.0.1:" + p + "/</URLBase>\n"
               "<device>\n"
               "<deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>\n"
               "<friendlyName>Philips hue (127.0.0.1)</friendlyName>\n"
               "<manufacturer>Signify</manufacturer>\n"
               "<manufacturerURL>http://www.philips-hue.com</manufacturerURL>\n"
               "<modelDescription>Philips hue Personal Wireless Lighting</modelDescription>\n"
               "<modelName>Philips hue bridge 2015</modelName>\n"
               "<modelNumber>BSB002</modelNumber>\n"
               "<modelURL>http://www.philips-hue.com</modelURL>\n"
               "<serialNumber>" + serial + "</serialNumber>\n"
               "<UDN>uuid:2f402f80-da50-11e1-9b23-" + serial + "</UDN>\n"
               "<presentationURL>index.html</presentationURL>\n"
               "<iconList>\n<icon>\n<mimetype>image/png</mimetype>\n<height>48</height>\n<width>48</width>\n"
               "<depth>24</depth>\n<url>hue_logo_0.png</url>\n</icon>\n</iconList>\n"
               "</device>\n</root>\n";
    }

    Json discoveryEntry() const
    {
        // The id is lowercased, so "AABBCCFFFEDDEEFF" is reported as "aabbccfffeddeeff". The
        // address carries the live port.
        std::string lower = bridgeId;
        for (auto &c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        Json e;
        e["id"] = lower;
        e["internalipaddress"] = "127.0.0.1:" + std::to_string(port.load());
        e["port"] = port.load();
        return e;
    }

    void serve(const httplib::Request &req, httplib::Response &res);
    void control(const httplib::Request &req, httplib::Response &res);
};

} // namespace sim
