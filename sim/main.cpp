// lumora-bridge-sim: simulated Hue bridges on 127.0.0.1 for the demo and for
// manual testing. Prints one "bridge ..." line per bridge, then one line per
// state change, and runs until SIGINT or SIGTERM.
#include "schedules/timezone.h"
#include "simcluster.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

const char *kHelp = R"(Usage: lumora-bridge-sim [options]

Simulated Hue bridges (REST interface version 1) on 127.0.0.1 only.

Bridges
  --port N              HTTP port of the first bridge; 0 (default) picks free
                        ports; with --bridges the others use N+1, N+2, ...
  --bridges N           number of bridges (default 1), named "Lumora Sim A", "B", ...
                        with distinct MAC addresses
  --name NAME           name of a single bridge (with --bridges 1)
  --mac MAC             MAC of a single bridge, lower case with colons
  --fixture KIND        small (default: a home with 16 lights), large (a bridge at
                        capacity: 50 lights, 64 groups, 100 schedules, 200 scenes,
                        60 sensors) or empty
  --datastore FILE      load the datastore from FILE (JSON shaped like GET /api/<user>)
  --timezone ZONE       the bridges' time zone, e.g. Europe/Amsterdam (default) or
                        a POSIX TZ text such as "<+02>-2"
  --whitelist KEY       accept KEY as a user name (repeatable), e.g. Tq9PlumbRay357746
  --link-button pressed keep the link button pressed for the whole run
  --old-whitelist-delete  answer as a bridge before interface 1.31, which deletes
                        whitelist entries (later ones refuse: "unauthorized user")
  --latency MS          delay every reply by MS milliseconds
  --search-seconds S    how long a light or sensor search stays active (default 40)
  --update-available    report a firmware update (swupdate.updatestate 2)
  --update-seconds S    how long installing that update takes (default 10)
  --client-key USER=KEY the client key (32 hexadecimal digits) of user USER, for the
                        entertainment stream (repeatable); pairing issues one too
  --rate-limit          answer 429 beyond 10 light commands or 1 group command a second
  --stream-drop PCT     lose PCT percent of the stream's datagrams (0-100)
  --stream-timeout S    end a stream that is silent this long (default 10)
  --no-journal          do not keep the request journal
  --quiet               no state-change lines on the console

Discovery
  --ssdp-port N         answer SSDP M-SEARCH datagrams on 127.0.0.1:N (0: free port)
  --ssdp-delay MS       wait MS before answering a search
  --mdns-port N         answer mDNS queries for _hue._tcp.local on 127.0.0.1:N (0: free port)
  --https-port N        HTTPS discovery service (/ and /api/nupnp) on 127.0.0.1:N
                        with a self-signed certificate (0: free port)
  --cert-dir DIR        where the certificate and key are written (default /tmp)
  Every bridge also answers GET /api/nupnp with the list of all simulated bridges.

Entertainment stream
  Each bridge takes a DTLS 1.2 stream (PSK, the user name as identity) on UDP
  127.0.0.1 at its HTTP port's number, for the entertainment group the user made
  active; the messages change the lights and are journaled.

Control routes on every bridge (outside /api/)
  GET /sim/journal, DELETE /sim/journal, POST /sim/linkbutton, GET /sim/datastore,
  GET /sim/symbols (every point symbol stored and selection played),
  POST /sim/fault {"kind":"latency|error|status|drop|truncate|malformed|hang",
                   "path":REGEX,"method":M,"latency_ms":N,"status":503,"type":N,
                   "description":TEXT,"count":N},
  DELETE /sim/fault, GET /sim/stream, DELETE /sim/stream (ends it),
  PUT /sim/stream/drop {"share":0..1}

Output
  First one line per bridge: "bridge NAME at 127.0.0.1:PORT serial SERIAL",
  then "ssdp at ...", "mdns at ...", "https discovery at ..." lines, then one
  line per state change. SIGINT or SIGTERM stops the simulator.
)";

// Accepts only plain decimal digits, at most 9 of them, so stol cannot overflow a long. "-1" fails
// the character test and "070" reads as 70. out is written before the range check, so it holds the
// parsed value even when the function returns false.
bool number(const std::string &s, long lo, long hi, long &out)
{
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9)
        return false;
    out = std::stol(s);
    return out >= lo && out <= hi;
}

// Returns 2, the exit status for every command-line error.
int usage(const std::string &msg)
{
    std::cerr << "lumora-bridge-sim: " << msg << "\nTry --help.\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // base is copied to every bridge by numbered, so the options after this apply to each
    // simulated bridge.
    sim::BridgeOptions base;
    // -1 means the responder or service is not started at all; 0 means it takes a free port.
    long port = 0, bridges = 1, ssdpPort = -1, mdnsPort = -1, httpsPort = -1, ssdpDelay = 0;
    std::string name, mac, certDir = "/tmp";
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string &out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        long n = 0;
        if (a == "--help" || a == "-h") {
            std::cout << kHelp;
            return 0;
        } else if (a == "--port") {
            if (!value(v) || !number(v, 0, 65535, port))
                return usage("--port needs a port number");
        } else if (a == "--bridges") {
            if (!value(v) || !number(v, 1, 64, bridges))
                return usage("--bridges needs a number from 1 to 64");
        } else if (a == "--name") {
            if (!value(name) || name.empty())
                return usage("--name needs a text");
        } else if (a == "--mac") {
            if (!value(mac))
                return usage("--mac needs an address");
        } else if (a == "--fixture") {
            if (!value(v) || (v != "small" && v != "large" && v != "empty"))
                return usage("--fixture is small, large or empty");
            // --fixture and --datastore both write base.fixture, so whichever comes last wins. The
            // --datastore text is passed on unchecked.
            base.fixture = v;
        } else if (a == "--datastore") {
            if (!value(v))
                return usage("--datastore needs a file");
            base.fixture = v;
        } else if (a == "--timezone") {
            // The zone is loaded only to check it; base.timezone keeps the text as given.
            if (!value(v) || !schedtime::Zone::load(v))
                return usage("--timezone needs a zone name such as Europe/Amsterdam");
            base.timezone = v;
        } else if (a == "--whitelist") {
            if (!value(v) || v.empty())
                return usage("--whitelist needs a key");
            base.whitelist.push_back(v);
        } else if (a == "--link-button") {
            // The option must be followed by the word pressed; anything else is a usage error.
            if (!value(v) || v != "pressed")
                return usage("--link-button takes the word pressed");
            base.linkButtonPressed = true;
        } else if (a == "--old-whitelist-delete") {
            base.oldWhitelistDelete = true;
        } else if (a == "--latency") {
            if (!value(v) || !number(v, 0, 600000, n))
                return usage("--latency needs milliseconds");
            base.latency = std::chrono::milliseconds(n);
        } else if (a == "--search-seconds") {
            if (!value(v) || !number(v, 0, 3600, n))
                return usage("--search-seconds needs seconds");
            base.searchDuration = std::chrono::seconds(n);
        } else if (a == "--update-available") {
            base.updateAvailable = true;
        } else if (a == "--update-seconds") {
            if (!value(v) || !number(v, 0, 3600, n))
                return usage("--update-seconds needs seconds");
            base.updateDuration = std::chrono::seconds(n);
        } else if (a == "--client-key") {
            // When no value follows, eq is npos and the key is empty, so the size test refuses it.
            // eq == 0 refuses an empty user. For USER=<32 hex digits>, clientKeys["USER"] gets
            // those digits.
            const std::size_t eq = value(v) ? v.find('=') : std::string::npos;
            const std::string key = eq == std::string::npos ? std::string() : v.substr(eq + 1);
            if (eq == 0 || key.size() != 32 || key.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return usage("--client-key needs USER=KEY with 32 hexadecimal digits");
            base.clientKeys[v.substr(0, eq)] = key;
        } else if (a == "--rate-limit") {
            base.rateLimit = true;
        } else if (a == "--stream-drop") {
            if (!value(v) || !number(v, 0, 100, n))
                return usage("--stream-drop needs a percentage from 0 to 100");
            // The percentage becomes a share: 25 gives 0.25.
            base.streamDrop = double(n) / 100.0;
        } else if (a == "--stream-timeout") {
            if (!value(v) || !number(v, 1, 3600, n))
                return usage("--stream-timeout needs seconds");
            base.streamTimeout = std::chrono::seconds(n);
        } else if (a == "--no-journal") {
            base.journal = false;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--ssdp-port") {
            if (!value(v) || !number(v, 0, 65535, ssdpPort))
                return usage("--ssdp-port needs a port number");
        } else if (a == "--ssdp-delay") {
            if (!value(v) || !number(v, 0, 60000, ssdpDelay))
                return usage("--ssdp-delay needs milliseconds");
        } else if (a == "--mdns-port") {
            if (!value(v) || !number(v, 0, 65535, mdnsPort))
                return usage("--mdns-port needs a port number");
        } else if (a == "--https-port") {
            if (!value(v) || !number(v, 0, 65535, httpsPort))
                return usage("--https-port needs a port number");
        } else if (a == "--cert-dir") {
            if (!value(certDir))
                return usage("--cert-dir needs a folder");
        } else {
            return usage("unknown option " + a);
        }
    }
    // With a fixed first port, the last bridge's port must still fit: --port 65530 --bridges 10
    // would need 65539 and is refused.
    if (port && port + bridges - 1 > 65535)
        return usage("--port leaves no room for that many bridges");

    // handled by sigwait below, in every thread
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGTERM);
    // Blocked before any thread is started, so threads created later inherit the mask and the
    // signals reach only the sigwait below.
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
    // With SIGPIPE ignored, writing to a closed socket returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<sim::BridgeOptions> list = sim::SimCluster::numbered(int(bridges), base);
    // --name and --mac apply only with a single bridge. With more bridges they are ignored and the
    // numbered names and MACs stay.
    if (bridges == 1 && !name.empty())
        list[0].name = name;
    if (bridges == 1 && !mac.empty())
        list[0].mac = mac;
    std::unique_ptr<sim::SimCluster> cluster;
    // A failure while building the bridges arrives as an exception and ends the run with status 1.
    try {
        cluster = std::make_unique<sim::SimCluster>(list);
    } catch (const std::exception &e) {
        std::cerr << "lumora-bridge-sim: " << e.what() << "\n";
        return 1;
    }
    // The cast is exact, because port was limited to 0..65535 when it was parsed.
    if (!cluster->start(std::uint16_t(port))) {
        std::cerr << "lumora-bridge-sim: cannot listen on 127.0.0.1"
                  << (port ? ":" + std::to_string(port) + " and up" : std::string()) << "\n";
        return 1;
    }
    // The bridge lines come first, before the discovery lines and the state-change lines.
    for (std::size_t i = 0; i < cluster->size(); ++i) {
        auto &b = cluster->bridge(i);
        sim::consoleLine("bridge " + b.name() + " at " + b.address() + " serial " + b.serial());
    }
    if (ssdpPort >= 0) {
        if (!cluster->startSsdp(std::uint16_t(ssdpPort))) {
            std::cerr << "lumora-bridge-sim: cannot bind SSDP port " << ssdpPort << "\n";
            return 1;
        }
        // The reply delay is set only after the responder has started.
        cluster->ssdp()->setReplyDelay(std::chrono::milliseconds(ssdpDelay));
        sim::consoleLine("ssdp at 127.0.0.1:" + std::to_string(cluster->ssdp()->port()));
    }
    if (mdnsPort >= 0) {
        if (!cluster->startMdns(std::uint16_t(mdnsPort))) {
            std::cerr << "lumora-bridge-sim: cannot bind mDNS port " << mdnsPort << "\n";
            return 1;
        }
        sim::consoleLine("mdns at 127.0.0.1:" + std::to_string(cluster->mdns()->port()));
    }
    if (httpsPort >= 0) {
        // The file names inside certDir are fixed; files already there are overwritten.
        std::string cert = certDir + "/lumora-sim-cert.pem", key = certDir + "/lumora-sim-key.pem";
        if (!cluster->startHttpsDiscovery(std::uint16_t(httpsPort), cert, key)) {
            std::cerr << "lumora-bridge-sim: cannot start HTTPS discovery on port " << httpsPort << "\n";
            return 1;
        }
        sim::consoleLine("https discovery at 127.0.0.1:" + std::to_string(cluster->httpsPort()) + " certificate "
                         + cert);
    }
    // Log sinks are attached only after all startup lines have been printed, so state-change lines
    // always follow them.
    if (!quiet)
        for (std::size_t i = 0; i < cluster->size(); ++i)
            cluster->bridge(i).setLogSink([](const std::string &l) { sim::consoleLine(l); });

    int sig = 0;
    // The main thread waits here until SIGINT or SIGTERM, while the servers run on their own
    // threads.
    sigwait(&sigs, &sig);
    sim::consoleLine(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
    cluster->stop();
    return 0;
}
