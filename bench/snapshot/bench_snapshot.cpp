// Restoring a 50-light snapshot on a simulated bridge at capacity (the "large"
// fixture), measured in the simulator's journal:
//  1. time from the click to the arrival of the last light's request, against
//     its floor (1 s pause for the lights to come on + 49 x 100 ms);
//  2. the largest number of requests the bridge received in any 1-second
//     window (a bridge takes about 10 light commands a second).
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/mainform.h"
#include "bridge_api/httpclient.h"
#include "model/tbridge.h"
#include "sim/simcluster.h"
#include "support/benchkit.h"
#include "support/qtwait.h"
#include "support/scripteddialogs.h"
#include "ui/appoptions.h"
#include "ui/dialogs.h"

using Clock = std::chrono::steady_clock;

namespace {
// Microseconds on the steady clock measured from its own epoch, so only the difference between two
// such values means anything.
std::int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}
}  // namespace

int main(int argc, char** argv) {
    benchkit::offscreenUnlessSet();
    QApplication app(argc, argv);
    HttpClient::globalInit();
    sim::BridgeOptions base;
    base.fixture = "large";
    // The simulated bridge lists sim::kLumoraKey in its whitelist.
    base.whitelist = {sim::kLumoraKey};
    // numbered(1, base) gives a list of one bridge built from base, so the cluster holds exactly
    // one bridge, reached below as bridge(0).
    sim::SimCluster cluster(sim::SimCluster::numbered(1, base));
    if (!cluster.start()) {
        std::printf("the simulated bridge did not start\n");
        return 1;
    }
    sim::BridgeSim& bridgeSim = cluster.bridge(0);
    QTemporaryDir dir;
    // The bridge is registered in the temporary folder before the window is made from that same
    // folder, so the window can find it when it starts.
    benchkit::registerBridges(cluster, dir.path());

    auto owned = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs* dialogs = owned.get();
    // installDialogs takes ownership of the dialogs object; the raw pointer kept in dialogs is
    // used afterwards only to queue answers to file dialogs.
    installDialogs(std::move(owned));
    const AppOptions options = benchkit::options(dir.path());
    TMainForm window(options);
    window.show();
    QApplication::processEvents();
    if (window.bridges().isEmpty()) {
        std::printf("the bridge did not load\n");
        return 1;
    }
    TBridge* b = window.bridges().first();
    // The bridge's lights node is selected in the tree before any of its buttons are clicked.
    window.TTree->setCurrentItem(b->bBulbsTreeItem);
    // This count is both the number of light requests each run waits for and the n in the floor, 1
    // s + (n - 1) x 100 ms.
    const int lights = static_cast<int>(b->Bulbs.size());

    const QString path = dir.filePath("all.bulbstate");
    // The next file dialog is answered with path, so the save and each later load use the same
    // file with no user input.
    dialogs->queueFiles({path});
    b->bSaveBulbState->click();

    const int runs = 3;
    std::vector<double> lastMs;
    int busiest = 0;
    // The smallest gap starts at INT64_MAX and keeps that value if no run ever sees two light
    // requests, for example with a single light.
    std::int64_t closestUs = INT64_MAX;
    for (int run = 0; run < runs; ++run) {
        // A condition that never holds makes this a plain 300 ms wait, so late replies from the
        // previous run land before the journal is cleared.
        waitUntil([] { return false; }, 300);  // replies of the previous run
        bridgeSim.clearJournal();
        dialogs->queueFiles({path});
        const std::int64_t clicked = nowUs();
        b->bLoadBulbState->click();
        // The journal is scanned again on each call, and only PUT requests whose path contains
        // "/lights/" are kept.
        auto lightPuts = [&] {
            std::vector<std::int64_t> at;
            for (const auto& e : bridgeSim.journal())
                if (e.method == "PUT" && e.path.find("/lights/") != std::string::npos)
                    at.push_back(e.arrival_us);
            return at;
        };
        // The journal is polled for up to 20 s until it holds at least one request per light; on
        // timeout the program ends with status 1.
        if (!waitUntil([&] { return static_cast<int>(lightPuts().size()) >= lights; }, 20000)) {
            std::printf("run %d: only %zu of %d light requests arrived\n", run + 1,
                        lightPuts().size(), lights);
            return 1;
        }
        // Every journaled request is kept here, not only light PUTs, because the busiest-window
        // figure counts all traffic the bridge receives.
        std::vector<std::int64_t> all;
        for (const auto& e : bridgeSim.journal()) all.push_back(e.arrival_us);
        std::sort(all.begin(), all.end());
        std::vector<std::int64_t> at = lightPuts();
        std::sort(at.begin(), at.end());
        // The latest light request minus the click time, in ms. With 50 lights, a result of 6100
        // ms would be 200 ms over the 5900 ms floor.
        lastMs.push_back(static_cast<double>(at.back() - clicked) / 1000.0);
        // Each run's busiest 1,000,000 µs window is measured, and the largest across all runs is
        // kept.
        busiest = std::max(busiest, benchkit::busiestWindow(all, 1'000'000));
        // After sorting, neighbouring arrival times give the closest pair of light requests, and
        // the minimum is taken across all runs.
        for (std::size_t i = 1; i < at.size(); ++i)
            closestUs = std::min(closestUs, at[i] - at[i - 1]);
    }
    // After sorting, index size/2 is the median; with 3 runs that is index 1, and front and back
    // are the minimum and maximum.
    std::sort(lastMs.begin(), lastMs.end());
    // For 50 lights the floor is 1000 + 100 x 49 = 5900 ms.
    const double floorMs = 1000.0 + 100.0 * (lights - 1);
    std::printf(
        "restore of a %d-light snapshot: last request arrives %.0f ms after the click (median of "
        "%d, min %.0f, max %.0f; floor %.0f ms = 1 s + %d x 100 ms)\n",
        lights, lastMs[lastMs.size() / 2], runs, lastMs.front(), lastMs.back(), floorMs,
        lights - 1);
    std::printf(
        "restore: most requests the bridge received in any 1-second window: %d (budget about "
        "10); closest two light requests %.1f ms apart\n",
        busiest, static_cast<double>(closestUs) / 1000.0);
    return 0;
}
