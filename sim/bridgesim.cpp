#include "bridgesim_p.h"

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

// Keeps lines from the pool threads, the tick thread and other callers from interleaving on
// stdout.
std::mutex g_consoleMutex;

// serve() uses this page for status 429 and the 503 page for any other status an HttpStatus fault
// sets.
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
    // Walks this process's descriptors under /proc and shuts down each IPv4 socket bound to
    // localPort whose peer port matches; shutdown ends the exchange without closing a descriptor
    // httplib still owns.
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    while (dirent *e = readdir(dir)) {
        int fd = std::atoi(e->d_name);
        // Entries such as "." and ".." parse to 0, so they are skipped along with the standard
        // streams and the directory's own descriptor.
        if (fd <= 2 || fd == dirfd(dir))
            continue;
        sockaddr_in local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        // Descriptors that are not IPv4 sockets fail here or report another family.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &ll) != 0 || local.sin_family != AF_INET)
            continue;
        if (ntohs(local.sin_port) != localPort)
            continue;
        // A listening socket has no peer, so getpeername fails and the listener is never shut down
        // here.
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &pl) != 0
            || (peerPort >= 0 && ntohs(peer.sin_port) != peerPort))
            continue;
        ::shutdown(fd, SHUT_RDWR);
    }
    closedir(dir);
}

} // namespace

void consoleLine(const std::string &line)
{
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Applied to every reply that gets past the hang, delay and drop checks, including 429 and 503
// pages and OPTIONS preflights.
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

// Steps run in a fixed order: /sim/ paths bypass journal and faults; then the request is recorded,
// a hang and the summed latency are served, a Drop ends it, a busy or HttpStatus reply answers
// with HTML, and otherwise the body comes from a fault or the route before Truncate or Malformed
// alter it.
void BridgeSim::Impl::serve(const httplib::Request &req, httplib::Response &res)
{
    // Taken before any injected wait, so the journal shows when the request came in.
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
    // Latency faults all add up; of the other kinds only the first in the order matchFaults
    // returns acts, and only that one's hang is waited on.
    for (const auto &[id, f] : hits) {
        if (f.kind == FaultKind::Latency) {
            delay += std::chrono::milliseconds(f.latencyMs);
        } else if (!action) {
            action = &f;
            if (f.kind == FaultKind::Hang)
                hangId = id;
        }
    }
    // The client's socket is shut down, the journal entry completes with status -1 and an empty
    // reply, and the 500 is only for httplib, since the connection is already cut.
    auto drop = [&] {
        shutdownConnection(port.load(), req.remote_port);
        complete(seq, -1, "");
        res.status = 500;
    };
    // When hang() or pause() returns false the request is dropped instead of answered.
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
    // The budget is checked only when no action fault matched, so an injected fault is never
    // hidden behind a 429.
    const bool busy = !action && overBudget(req);
    if (busy || (action && action->kind == FaultKind::HttpStatus)) {
        res.status = busy ? 429 : action->httpStatus;
        std::string body = res.status == 429 ? kNginx429 : kNginx503;
        res.set_content(body, "text/html");
        complete(seq, res.status, body);
        return;
    }

    std::string body;
    std::string type = "application/json";
    // OPTIONS gets an empty body with status 200 even when an Error or Reply fault matched, since
    // this branch comes first.
    if (req.method == "OPTIONS") {
        body.clear();
    } else if (action && action->kind == FaultKind::Error) {
        std::string resource = req.path;
        // Index 5 is just past "/api/", so the next slash ends the user name: "/api/abc/lights/3"
        // gives "/lights/3", while "/api" or "/api/abc" gives "/".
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
        // Copied under its lock and called outside it, so a slow provider does not hold
        // providerMutex while setDiscoveryProvider waits.
        std::function<std::string()> p;
        {
            std::lock_guard<std::mutex> lock(providerMutex);
            p = provider;
        }
        body = p ? p() : "[" + compact(discoveryEntry()) + "]";
    } else if (req.path == "/api" || req.path.rfind("/api/", 0) == 0) {
        // The datastore is shared by all pool threads, the tick thread and the accessors, so every
        // use goes through dsMutex.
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
    // These also apply to XML and 404 pages. For Malformed, "{}" (size 2, half 1) becomes "{" +
    // "}{\"" + "}".
    if (action && action->kind == FaultKind::Truncate)
        body = body.substr(0, body.size() / 2);
    else if (action && action->kind == FaultKind::Malformed)
        body = body.substr(0, body.size() / 2) + "}{\"" + body.substr(body.size() / 2);
    res.set_content(body, type.c_str());
    complete(seq, res.status, body);
}

BridgeSim::BridgeSim(BridgeOptions options) : d(std::make_unique<Impl>(std::move(options))) {}

// stop() joins the threads that capture this before Impl is destroyed.
BridgeSim::~BridgeSim() { stop(); }

bool BridgeSim::start(std::uint16_t port)
{
    // A second start() reports success without rebinding, whatever port it is given.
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
    // Sixteen worker threads, so at most that many hung or delayed requests are in handlers at
    // once; later ones queue.
    s.new_task_queue = [] { return new httplib::ThreadPool(16); };
    auto h = [this](const httplib::Request &req, httplib::Response &res) { d->serve(req, res); };
    s.Get(".*", h);
    s.Put(".*", h);
    s.Post(".*", h);
    s.Delete(".*", h);
    s.Options(".*", h);
    s.Patch(".*", h);
    // bind_to_any_port returns a port or -1 and bind_to_port a bool, so both become a port number
    // that is positive only on success.
    int bound = 0;
    if (port == 0)
        bound = s.bind_to_any_port("127.0.0.1");
    else if (s.bind_to_port("127.0.0.1", port))
        bound = port;
    if (bound <= 0)
        return false;
    d->port = std::uint16_t(bound);
    // Cleared here so a start after stop() runs the tick loop again.
    d->stopping = false;
    // The stream listens on the same number over UDP; a bridge without it still serves HTTP.
    d->stream = std::make_unique<StreamServer>(d->streamHooks());
    d->stream->setDropShare(d->opt.streamDrop);
    if (std::string why; !d->stream->start(d->port, &why)) {
        consoleLine("[" + d->name + "] no entertainment stream: " + why);
        d->stream.reset();
    }
    // listen_after_bind blocks until server.stop(), hence its own thread.
    d->listenThread = std::thread([this] { d->server.listen_after_bind(); });
    d->tickThread = std::thread([this] {
        std::unique_lock<std::mutex> lock(d->tickMutex);
        while (!d->stopping) {
            // The wait ends after 20 ms or at once when stopping is set; one more tick still runs
            // after a stop wake-up before the loop exits.
            d->tickCv.wait_for(lock, std::chrono::milliseconds(20), [this] { return d->stopping.load(); });
            std::lock_guard<std::mutex> dsLock(d->dsMutex);
            try {
                d->ds.tick();
            } catch (const std::exception &e) {
                consoleLine("[" + d->name + "] internal error in a timed event: " + std::string(e.what()));
            }
        }
    });
    // Waits up to 5 s for the listener; started is set either way so stop() still joins the
    // threads, and the return value tells whether it is serving.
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
        // Set under faultMutex so any waiter on faultCv that checks the flag under that mutex
        // either sees it or receives the notify below.
        std::lock_guard<std::mutex> lock(d->faultMutex);
        d->stopping = true;
    }
    d->faultCv.notify_all();
    {
        // The tick thread holds tickMutex except while waiting, so taking it here means the notify
        // below cannot fall between its flag check and its wait.
        std::lock_guard<std::mutex> lock(d->tickMutex);
    }
    d->tickCv.notify_all();
    d->server.stop();
    // Cuts connections still open on the port, such as an idle client or one held in a handler, so
    // listening and the pool can finish before the joins.
    shutdownConnection(d->port, -1);
    if (d->listenThread.joinable())
        d->listenThread.join();
    if (d->tickThread.joinable())
        d->tickThread.join();
    if (d->stream)
        d->stream->stop();
    // Cleared so the destructor's stop() after an explicit stop() does nothing.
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

// Returns a copy taken under the lock, so callers can read it while requests keep arriving.
std::vector<JournalEntry> BridgeSim::journal() const
{
    std::lock_guard<std::mutex> lock(d->journalMutex);
    return {d->journal.begin(), d->journal.end()};
}

// The journal lock is released before dsMutex is taken, so the two are never held together here.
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

// /sim/ requests are never recorded, so they do not count; returns false if fewer than n arrive in
// time.
bool BridgeSim::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(d->journalMutex);
    return d->journalCv.wait_for(lock, timeout, [&] { return d->journal.size() >= n; });
}

std::vector<StreamRecord> BridgeSim::streamJournal() const
{
    std::lock_guard<std::mutex> lock(d->streamMutex);
    return {d->streamLog.begin(), d->streamLog.end()};
}

void BridgeSim::clearStreamJournal()
{
    std::lock_guard<std::mutex> lock(d->streamMutex);
    d->streamLog.clear();
}

bool BridgeSim::waitForStreamMessages(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(d->streamMutex);
    return d->streamCv.wait_for(lock, timeout, [&] { return d->streamLog.size() >= n; });
}

Datastore::StreamInfo BridgeSim::streamInfo() const
{
    std::lock_guard<std::mutex> lock(d->dsMutex);
    return d->ds.stream();
}

// Zeroed counters when the stream server was never started or failed to start.
StreamServer::Counters BridgeSim::streamCounters() const
{
    return d->stream ? d->stream->counters() : StreamServer::Counters();
}

void BridgeSim::endStream()
{
    std::lock_guard<std::mutex> lock(d->dsMutex);
    d->ds.endStream("another app took the stream over");
}

// Without a stream server the share is not kept; start() applies opt.streamDrop instead.
void BridgeSim::setStreamDrop(double share)
{
    if (d->stream)
        d->stream->setDropShare(share);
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
    // Goes through light() for the locked copy, giving null when the light or its state is
    // missing.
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
    // Compiled before faultMutex is taken, so a bad pattern throws without touching the fault
    // list.
    std::regex re;
    try {
        re = std::regex(fault.path);
    } catch (const std::regex_error &e) {
        throw std::invalid_argument("bad fault path regex \"" + fault.path + "\": " + e.what());
    }
    std::lock_guard<std::mutex> lock(d->faultMutex);
    d->faults.push_back({d->nextFaultId, fault, std::move(re)});
    // Ids come from a counter that only increases, so a cleared fault's id is never reused.
    return d->nextFaultId++;
}

void BridgeSim::clearFault(int id)
{
    {
        std::lock_guard<std::mutex> lock(d->faultMutex);
        // The notify lets any request waiting on faultCv re-check the fault list.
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
    // Set under dsMutex, the lock every datastore use here takes.
    std::lock_guard<std::mutex> lock(d->dsMutex);
    d->ds.setLog(std::move(sink));
}

} // namespace sim
