// Throughput of one simulated bridge with the journal on: sequential light
// state PUTs from one client, a new connection per request as the program's
// request workers make them, and once more with a client asking for keep-alive
// (the simulator closes each connection after its reply, as a bridge does).
#include "sim/bridgesim.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double perSecond = 0;
    double medianUs = 0;
    double p99Us = 0;
    int failures = 0;
};

Figures run(sim::BridgeSim &bridge, int n, bool keepAlive)
{
    std::vector<double> lat;
    lat.reserve(std::size_t(n));
    Figures f;
    httplib::Client shared("127.0.0.1", bridge.port());
    shared.set_keep_alive(true);
    auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        std::string path = "/api/" + std::string(sim::kLumoraKey) + "/lights/" + std::to_string(1 + i % 16) + "/state";
        std::string body = "{\"on\":true,\"bri\":" + std::to_string(1 + i % 254) + ",\"transitiontime\":0}";
        auto t0 = Clock::now();
        bool ok;
        if (keepAlive) {
            auto r = shared.Put(path.c_str(), body, "application/json");
            ok = r && r->status == 200;
        } else {
            httplib::Client cli("127.0.0.1", bridge.port());
            auto r = cli.Put(path.c_str(), body, "application/json");
            ok = r && r->status == 200;
        }
        lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        f.failures += ok ? 0 : 1;
    }
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(lat.begin(), lat.end());
    f.perSecond = n / secs;
    f.medianUs = lat[lat.size() / 2];
    f.p99Us = lat[lat.size() * 99 / 100];
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    int n = argc > 1 ? std::atoi(argv[1]) : 5000;
    if (n < 100)
        n = 100;
    sim::BridgeOptions o;
    o.whitelist = {sim::kLumoraKey};
    o.journal = true;
    sim::BridgeSim bridge(o);
    if (!bridge.start()) {
        std::fprintf(stderr, "bench_sim: cannot start the simulator\n");
        return 1;
    }
    run(bridge, 200, false); // warm-up
    bridge.clearJournal();
    Figures fresh = run(bridge, n, false);
    Figures kept = run(bridge, n, true);
    std::printf("bench_sim: %d sequential PUT lights/N/state, journal on (%zu entries)\n", n, bridge.journal().size());
    std::printf("  new connection per request: %8.0f requests/s  median %6.0f us  p99 %6.0f us  failures %d\n",
                fresh.perSecond, fresh.medianUs, fresh.p99Us, fresh.failures);
    // The simulator closes every connection after its reply, as a bridge does:
    // asking for keep-alive still makes one connection per request.
    std::printf("  keep-alive asked (closed):  %8.0f requests/s  median %6.0f us  p99 %6.0f us  failures %d\n",
                kept.perSecond, kept.medianUs, kept.p99Us, kept.failures);
    std::printf("  target 3000 requests/s: %s\n", fresh.perSecond >= 3000 ? "met" : "NOT met");
    return fresh.failures + kept.failures == 0 ? 0 : 1;
}
