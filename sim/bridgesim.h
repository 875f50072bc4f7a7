#pragma once
// One simulated Hue bridge: a real HTTP server on 127.0.0.1 with its own
// datastore, a journal of every request and injectable faults.
#include "datastore.h"
#include "options.h"
#include "streamserver.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

struct JournalEntry {
    std::string method;
    std::string path; // as requested, e.g. "/api/<key>/lights/3/state"
    std::string body;
    std::chrono::steady_clock::time_point arrival; // taken before any injected latency
    std::int64_t arrival_us = 0;                   // the same, in steady-clock microseconds
    int status = 0;    // HTTP status sent; 0 while unanswered, -1 when the connection was dropped
    std::string reply; // body sent (after truncation or corruption)
};

// One datagram of the entertainment stream, as it arrived.
struct StreamRecord {
    std::chrono::steady_clock::time_point arrival;
    std::int64_t arrival_us = 0;
    int sequence = 0;
    bool xy = false;
    std::vector<StreamLight> lights;
    std::string error;    // why it could not be read; empty for a message
    bool applied = false; // it belonged to the running stream and reached the lights
};

enum class FaultKind {
    Latency,   // add latencyMs before replying
    Error,     // HTTP 200 with a bridge error element
    HttpStatus,// httpStatus (503, 429) with an HTML body
    Drop,      // close the connection without a reply
    Truncate,  // valid HTTP, JSON cut in half
    Malformed, // valid HTTP, JSON that does not parse
    Hang,      // accept, never reply until the fault is cleared or the bridge stops
    Reply,     // HTTP 200 with replyBody, exactly as given
};

struct Fault {
    FaultKind kind = FaultKind::Latency;
    std::string path;   // ECMAScript regex searched in the request path; empty: every path
    std::string method; // empty: every method
    int latencyMs = 0;
    int httpStatus = 503;
    int errorType = 901;
    std::string errorDescription = "Internal error, 404";
    std::string replyBody; // Reply only
    int count = -1; // requests it applies to; -1: until cleared (a hang holds until cleared)
};

class BridgeSim {
public:
    explicit BridgeSim(BridgeOptions options = {}); // throws std::runtime_error on a bad datastore
    ~BridgeSim();
    BridgeSim(const BridgeSim &) = delete;
    BridgeSim &operator=(const BridgeSim &) = delete;

    // Binds 127.0.0.1:port (0: ephemeral) and returns once serving; false if the port is taken.
    bool start(std::uint16_t port = 0);
    void stop();
    bool running() const;

    std::uint16_t port() const;
    std::string address() const; // "127.0.0.1:PORT"
    std::string name() const;
    std::string mac() const;
    std::string serial() const;   // MAC without colons, lower case
    std::string bridgeId() const; // upper case, as in config
    std::string descriptionXml() const;

    std::vector<JournalEntry> journal() const;
    // Clears the journal and the record of point symbols.
    void clearJournal();
    // True once at least n requests have arrived since the last clear.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

    // The entertainment stream: UDP 127.0.0.1 on the HTTP port's number.
    std::vector<StreamRecord> streamJournal() const;
    void clearStreamJournal();
    // True once at least n messages arrived since the last clear.
    bool waitForStreamMessages(std::size_t n, std::chrono::milliseconds timeout) const;
    Datastore::StreamInfo streamInfo() const;
    StreamServer::Counters streamCounters() const;
    // Ends the running stream as a bridge does when another app takes it over; the
    // streaming app is told at once (close notify).
    void endStream();
    // Share of the stream's datagrams lost from now on, 0..1.
    void setStreamDrop(double share);

    void pressLinkButton();
    Json datastoreJson() const;             // as GET /api/<key> answers
    Json light(const std::string &id) const; // null when missing
    Json lightState(const std::string &id) const;
    Json group(const std::string &id) const;
    // Every accepted pointsymbol and transmitsymbol request, in arrival order
    // (also served at GET /sim/symbols).
    std::vector<SymbolRecord> symbols() const;
    schedtime::Zone zone() const; // the bridge's time zone

    int setFault(const Fault &fault); // throws std::invalid_argument on a bad regex
    void clearFault(int id);
    void clearFaults();

    // Body served at GET /api/nupnp; defaults to this bridge alone.
    void setDiscoveryProvider(std::function<std::string()> provider);
    Json discoveryEntry() const; // {"id":...,"internalipaddress":"127.0.0.1:PORT","port":PORT}
    // Where state-change lines go; defaults to stdout when consoleLog is on.
    void setLogSink(std::function<void(const std::string &)> sink);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Prints one line to stdout and flushes, serialised across threads.
void consoleLine(const std::string &line);

} // namespace sim
