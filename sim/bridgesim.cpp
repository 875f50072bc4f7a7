#include "bridgesim.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <regex>
#include <thread>

#include <httplib.h>

namespace sim {

namespace {

std::mutex g_consoleMutex;

const char *kNginx429 = "<html>\r\n<head><title>429 Too Many Requests</title></head>\r\n<body>\r\n"
                        "<center><h1>429 Too Many Requests</h1></center>\r\n<hr><center>nginx</center>\r\n"
                        "</body>\r\n</html>\r\n";
const char *kNginx503 = "<html>\r\n<head><title>503 Service Temporarily Unavailable</title></head>\r\n<body>\r\n"
                        "<center><h1>503 Service Temporarily Unavailable</h1></center>\r\n<hr><center>nginx</center>\r\n"
                        "</body>\r\n</html>\r\n";

// The accepted socket of one request: local port = ours, peer port = the
// client's (-1: every connection of ours).
void shutdownConnection(std::uint16_t localPort, int peerPort)
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    while (dirent *e = readdir(dir)) {
        int fd = std::atoi(e->d_name);
        if (fd <= 2 || fd == dirfd(dir))
            continue;
        sockaddr_in local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &ll) != 0 || local.sin_family != AF_INET)
            continue;
        if (ntohs(local.sin_port) != localPort)
            continue;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &pl) != 0
            || (peerPort >= 0 && ntohs(peer.sin_port) != peerPort))
            continue;
        ::shutdown(fd, SHUT_RDWR);
    }
    closedir(dir);
}

constexpr std::size_t kJournalLimit = 200000;

struct ActiveFault {
    int id;
    Fault f;
    std::regex re;
};

} // namespace

void consoleLine(const std::string &line)
{
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct BridgeSim::Impl {
    BridgeOptions opt;
    mutable std::mutex dsMutex;
    Datastore ds;
    std::string name, mac, serial, bridgeId;

    httplib::Server server;
    std::thread listenThread, tickThread;
    std::atomic<std::uint16_t> port{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> started{false};

    mutable std::mutex journalMutex;
    mutable std::condition_variable journalCv;
    std::deque<JournalEntry> journal;
    std::deque<std::uint64_t> journalSeq;
    std::uint64_t nextSeq = 1;

    std::mutex faultMutex;
    std::condition_variable faultCv;
    std::vector<ActiveFault> faults;
    int nextFaultId = 1;

    std::mutex tickMutex;
    std::condition_variable tickCv;

    std::mutex providerMutex;
    std::function<std::string()> provider;

    explicit Impl(BridgeOptions o) : opt(std::move(o)), ds(opt)
    {
        name = ds.name();
        mac = ds.mac();
        serial = ds.serial();
        bridgeId = ds.bridgeId();
        if (opt.consoleLog)
            ds.setLog([](const std::string &l) { consoleLine(l); });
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
            bool hit = (f.method.empty() || f.method == method) && (f.path.empty() || std::regex_search(path, it->re));
            if (hit) {
                out.emplace_back(it->id, f);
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
        return !faultCv.wait_for(lock, ms, [&] { return stopping.load(); });
    }

    // Waits while a hang fault for this request is still set.
    bool hang(int faultId)
    {
        std::unique_lock<std::mutex> lock(faultMutex);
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

static void bridgeHeaders(httplib::Response &res)
{
    res.set_header("Cache-Control", "no-store, no-cache, must-revalidate, post-check=0, pre-check=0");
    res.set_header("Pragma", "no-cache");
    res.set_header("Expires", "Mon, 1 Aug 2011 09:00:00 GMT");
    res.set_header("Access-Control-Max-Age", "3600");
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Allow-Credentials", "true");
    res.set_header("Access-Control-Allow-Methods", "POST, GET, OPTIONS, PUT, DELETE, HEAD");
    res.set_header("Access-Control-Allow-Headers", "Content-Type");
}

void BridgeSim::Impl::serve(const httplib::Request &req, httplib::Response &res)
{
    const auto arrival = std::chrono::steady_clock::now();
    if (req.path.rfind("/sim/", 0) == 0) {
        control(req, res);
        return;
    }
    const std::uint64_t seq = record(req, arrival);
    std::vector<std::pair<int, Fault>> hits = matchFaults(req.method, req.path);

    std::chrono::milliseconds delay = opt.latency;
    const Fault *action = nullptr;
    int hangId = 0;
    for (const auto &[id, f] : hits) {
        if (f.kind == FaultKind::Latency) {
            delay += std::chrono::milliseconds(f.latencyMs);
        } else if (!action) {
            action = &f;
            if (f.kind == FaultKind::Hang)
                hangId = id;
        }
    }
    auto drop = [&] {
        shutdownConnection(port.load(), req.remote_port);
        complete(seq, -1, "");
        res.status = 500;
    };
    if (hangId && !hang(hangId)) {
        drop();
        return;
    }
    if (delay.count() > 0 && !pause(delay)) {
        drop();
        return;
    }
    if (action && action->kind == FaultKind::Drop) {
        drop();
        return;
    }
    bridgeHeaders(res);
    res.status = 200; // httplib fills it in only after the handler
    if (action && action->kind == FaultKind::HttpStatus) {
        res.status = action->httpStatus;
        std::string body = action->httpStatus == 429 ? kNginx429 : kNginx503;
        res.set_content(body, "text/html");
        complete(seq, res.status, body);
        return;
    }

    std::string body;
    std::string type = "application/json";
    if (req.method == "OPTIONS") {
        body.clear();
    } else if (action && action->kind == FaultKind::Error) {
        std::string resource = req.path;
        std::size_t p = resource.find('/', 5); // past "/api/<user>"
        resource = p == std::string::npos ? "/" : resource.substr(p);
        Json a = Json::array();
        a.push_back(apiError(action->errorType, resource, action->errorDescription));
        body = compact(a);
    } else if (action && action->kind == FaultKind::Reply) {
        body = action->replyBody;
    } else if (req.path == "/description.xml") {
        body = description();
        type = "text/xml";
    } else if (req.path == "/api/nupnp" && req.method == "GET") {
        std::function<std::string()> p;
        {
            std::lock_guard<std::mutex> lock(providerMutex);
            p = provider;
        }
        body = p ? p() : "[" + compact(discoveryEntry()) + "]";
    } else if (req.path == "/api" || req.path.rfind("/api/", 0) == 0) {
        std::lock_guard<std::mutex> lock(dsMutex);
        try {
            body = ds.handle(req.method, req.path, req.body);
        } catch (const std::exception &e) {
            // a datastore loaded from a file can hold values of unexpected types
            Json a = Json::array();
            a.push_back(apiError(901, req.path, std::string("Internal error, ") + e.what()));
            body = compact(a);
            consoleLine("[" + name + "] internal error on " + req.method + " " + req.path + ": " + e.what());
        }
    } else {
        res.status = 404;
        body = "<html><body><h1>404 Not Found</h1></body></html>";
        type = "text/html";
    }
    if (action && action->kind == FaultKind::Truncate)
        body = body.substr(0, body.size() / 2);
    else if (action && action->kind == FaultKind::Malformed)
        body = body.substr(0, body.size() / 2) + "}{\"" + body.substr(body.size() / 2);
    res.set_content(body, type.c_str());
    complete(seq, res.status, body);
}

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
    auto reply = [&](int status, const Json &j) {
        res.status = status;
        res.set_content(compact(j), "application/json");
    };
    const std::string &p = req.path;
    const std::string &m = req.method;
    if (p == "/sim/journal" && m == "GET") {
        std::vector<JournalEntry> copy;
        {
            std::lock_guard<std::mutex> lock(journalMutex);
            copy.assign(journal.begin(), journal.end());
        }
        reply(200, journalJson(copy));
    } else if (p == "/sim/journal" && m == "DELETE") {
        std::lock_guard<std::mutex> lock(journalMutex);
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
        faultCv.notify_all();
        reply(200, Json{{"faults", "cleared"}});
    } else if (p == "/sim/fault" && m == "POST") {
        Json b = Json::parse(req.body, nullptr, false);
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
        try {
            f.path = b.value("path", "");
            f.method = b.value("method", "");
            f.latencyMs = b.value("latency_ms", 0);
            f.httpStatus = b.value("status", 503);
            f.errorType = b.value("type", 901);
            f.errorDescription = b.value("description", "Internal error, 404");
            f.replyBody = b.value("body", "");
            f.count = b.value("count", -1);
            std::regex re(f.path);
            std::lock_guard<std::mutex> lock(faultMutex);
            faults.push_back({nextFaultId, f, std::move(re)});
            reply(200, Json{{"id", nextFaultId++}});
        } catch (const std::exception &e) {
            reply(400, Json{{"error", std::string("bad fault: ") + e.what()}});
        }
    } else {
        reply(404, Json{{"error", "unknown control route " + m + " " + p}});
    }
}

BridgeSim::BridgeSim(BridgeOptions options) : d(std::make_unique<Impl>(std::move(options))) {}

BridgeSim::~BridgeSim() { stop(); }

bool BridgeSim::start(std::uint16_t port)
{
    if (d->started)
        return true;
    auto &s = d->server;
    s.set_tcp_nodelay(true);
    // One request per connection and "Connection: close", as a bridge does. A
    // client gets 2 s to send its request; stop() cuts idle connections itself.
    s.set_keep_alive_max_count(1);
    s.set_keep_alive_timeout(2);
    s.set_read_timeout(2, 0);
    s.set_write_timeout(2, 0);
    s.set_payload_max_length(64 * 1024);
    s.new_task_queue = [] { return new httplib::ThreadPool(16); };
    auto h = [this](const httplib::Request &req, httplib::Response &res) { d->serve(req, res); };
    s.Get(".*", h);
    s.Put(".*", h);
    s.Post(".*", h);
    s.Delete(".*", h);
    s.Options(".*", h);
    s.Patch(".*", h);
    int bound = 0;
    if (port == 0)
        bound = s.bind_to_any_port("127.0.0.1");
    else if (s.bind_to_port("127.0.0.1", port))
        bound = port;
    if (bound <= 0)
        return false;
    d->port = std::uint16_t(bound);
    d->stopping = false;
    d->listenThread = std::thread([this] { d->server.listen_after_bind(); });
    d->tickThread = std::thread([this] {
        std::unique_lock<std::mutex> lock(d->tickMutex);
        while (!d->stopping) {
            d->tickCv.wait_for(lock, std::chrono::milliseconds(20), [this] { return d->stopping.load(); });
            std::lock_guard<std::mutex> dsLock(d->dsMutex);
            try {
                d->ds.tick();
            } catch (const std::exception &e) {
                consoleLine("[" + d->name + "] internal error in a timed event: " + std::string(e.what()));
            }
        }
    });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!s.is_running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d->started = true;
    return s.is_running();
}

void BridgeSim::stop()
{
    if (!d->started)
        return;
    {
        std::lock_guard<std::mutex> lock(d->faultMutex);
        d->stopping = true;
    }
    d->faultCv.notify_all();
    {
        std::lock_guard<std::mutex> lock(d->tickMutex);
    }
    d->tickCv.notify_all();
    d->server.stop();
    shutdownConnection(d->port, -1);
    if (d->listenThread.joinable())
        d->listenThread.join();
    if (d->tickThread.joinable())
        d->tickThread.join();
    d->started = false;
}

bool BridgeSim::running() const { return d->started && d->server.is_running(); }
std::uint16_t BridgeSim::port() const { return d->port; }
std::string BridgeSim::address() const { return "127.0.0.1:" + std::to_string(d->port.load()); }
std::string BridgeSim::name() const { return d->name; }
std::string BridgeSim::mac() const { return d->mac; }
std::string BridgeSim::serial() const { return d->serial; }
std::string BridgeSim::bridgeId() const { return d->bridgeId; }
std::string BridgeSim::descriptionXml() const { return d->description(); }
Json BridgeSim::discoveryEntry() const { return d->discoveryEntry(); }

std::vector<JournalEntry> BridgeSim::journal() const
{
    std::lock_guard<std::mutex> lock(d->journalMutex);
    return {d->journal.begin(), d->journal.end()};
}

void BridgeSim::clearJournal()
{
    {
        std::lock_guard<std::mutex> lock(d->journalMutex);
        d->journal.clear();
        d->journalSeq.clear();
    }
    std::lock_guard<std::mutex> lock(d->dsMutex);
    d->ds.clearSymbols();
}

bool BridgeSim::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(d->journalMutex);
    return d->journalCv.wait_for(lock, timeout, [&] { return d->journal.size() >= n; });
}

void BridgeSim::pressLinkButton()
{
    std::lock_guard<std::mutex> lock(d->dsMutex);
    d->ds.pressLinkButton();
}

Json BridgeSim::datastoreJson() const
{
    std::lock_guard<std::mutex> lock(d->dsMutex);
    return d->ds.full();
}

schedtime::Zone BridgeSim::zone() const
{
    std::lock_guard<std::mutex> lock(d->dsMutex);
    return d->ds.zone();
}

Json BridgeSim::light(const std::string &id) const
{
    std::lock_guard<std::mutex> lock(d->dsMutex);
    return d->ds.light(id);
}

Json BridgeSim::lightState(const std::string &id) const
{
    Json l = light(id);
    return l.is_object() && l.contains("state") ? l["state"] : Json();
}

Json BridgeSim::group(const std::string &id) const
{
    std::lock_guard<std::mutex> lock(d->dsMutex);
    return d->ds.group(id);
}

std::vector<SymbolRecord> BridgeSim::symbols() const
{
    std::lock_guard<std::mutex> lock(d->dsMutex);
    return d->ds.symbols();
}

int BridgeSim::setFault(const Fault &fault)
{
    std::regex re;
    try {
        re = std::regex(fault.path);
    } catch (const std::regex_error &e) {
        throw std::invalid_argument("bad fault path regex \"" + fault.path + "\": " + e.what());
    }
    std::lock_guard<std::mutex> lock(d->faultMutex);
    d->faults.push_back({d->nextFaultId, fault, std::move(re)});
    return d->nextFaultId++;
}

void BridgeSim::clearFault(int id)
{
    {
        std::lock_guard<std::mutex> lock(d->faultMutex);
        std::erase_if(d->faults, [&](const ActiveFault &f) { return f.id == id; });
    }
    d->faultCv.notify_all();
}

void BridgeSim::clearFaults()
{
    {
        std::lock_guard<std::mutex> lock(d->faultMutex);
        d->faults.clear();
    }
    d->faultCv.notify_all();
}

void BridgeSim::setDiscoveryProvider(std::function<std::string()> provider)
{
    std::lock_guard<std::mutex> lock(d->providerMutex);
    d->provider = std::move(provider);
}

void BridgeSim::setLogSink(std::function<void(const std::string &)> sink)
{
    std::lock_guard<std::mutex> lock(d->dsMutex);
    d->ds.setLog(std::move(sink));
}

} // namespace sim
