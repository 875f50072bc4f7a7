// The fireworks show at its real pace on a simulated bridge, with three
// stage-one groups (as its page advises) of the "small" fixture:
//  1. the whole show's duration, from the turn-off to the turn-on reaching the bridge
//  2. the peak requests per second the bridge receives, against its budget of
//     about 10 a second for lights and 1 a second for groups
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>

#include "app/mainform.h"
#include "bridge_api/threadregistry.h"
#include "effects/fireworkplan.h"
#include "effects/tbridgeeffectfirework.h"
#include "model/tbridge.h"
#include "sim/simcluster.h"
#include "support/benchkit.h"
#include "support/qtwait.h"
#include "support/scripteddialogs.h"
#include "ui/appoptions.h"
#include "ui/dialogs.h"

namespace {

// Selects the entry with the given text and returns whether it was found. When it isn't, findText
// gives -1, which clears the selection.
bool choose(QComboBox* box, const QString& text) {
    const int i = box->findText(text);
    box->setCurrentIndex(i);
    return i >= 0;
}

}  // namespace

// Loads one simulated bridge into the main window, sets up the fireworks page, fires the show and
// waits for it to finish. The figures then come from the PUTs in the simulator's journal.
int main(int argc, char** argv) {
    benchkit::offscreenUnlessSet();
    QApplication app(argc, argv);
    HttpClient::globalInit();
    sim::BridgeOptions base;
    base.whitelist = {sim::kLumoraKey};
    sim::SimCluster cluster(sim::SimCluster::numbered(1, base));
    if (!cluster.start()) {
        std::printf("the simulated bridge did not start\n");
        return 1;
    }
    sim::BridgeSim& sim = cluster.bridge(0);
    QTemporaryDir dir;
    benchkit::registerBridges(cluster, dir.path());
    installDialogs(std::make_unique<ScriptedDialogs>());
    const AppOptions options = benchkit::options(dir.path(), {"--audio-output", "null"});
    TMainForm window(options);
    window.show();
    // value(0) gives null when no bridge was loaded, which the check below catches.
    TBridge* bridge = window.bridges().value(0);
    if (!bridge) {
        std::printf("fireworks: no bridge loaded\n");
        return 1;
    }
    TBridgeEffectFirework* page = bridge->Effects.Firework;
    window.TTree->setCurrentItem(page->EffectFireworkTreeviewItem);
    auto& c = page->FireworkControls;
    const QStringList stageOne = {"Kitchen", "Bedroom", "Upstairs"};
    // Checks exactly the three named groups in stage one and unchecks every other entry.
    for (int i = 0; i < c.lstStage1->count(); ++i)
        c.lstStage1->item(i)->setCheckState(
            stageOne.contains(c.lstStage1->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
    // Stops at the first entry that isn't offered, and the bench ends with status 1.
    if (!choose(c.cbbFlare, "TV strip") || !choose(c.cbbTurnOffGroup, "Group 0") ||
        !choose(c.cbbStage2Group, "Upstairs") || !choose(c.cbbTurnOnGroup, "Group 0")) {
        std::printf("fireworks: the fixture's lights and groups are not offered\n");
        return 1;
    }

    // The journal is cleared just before the click, so it holds only the show's requests.
    sim.clearJournal();
    c.btnFire->click();
    const bool ended =
        waitUntil([&] { return c.btnFire->isEnabled() && ThreadRegistry::count() == 0; }, 300000);
    const auto journal = sim.journal();
    if (!ended || journal.empty()) {
        std::printf("fireworks: the show did not end within 5 minutes\n");
        return 1;
    }

    std::vector<std::int64_t> all, lights, groups;
    std::int64_t turnOnUs = 0;
    for (const auto& e : journal) {
        // Only PUTs are counted; a path containing "/lights/" counts as a light request and any
        // other PUT as a group request.
        if (e.method != "PUT") continue;
        all.push_back(e.arrival_us);
        (e.path.find("/lights/") != std::string::npos ? lights : groups).push_back(e.arrival_us);
        // Keeps the arrival of the last PUT whose body equals the turn-on body. If none matches it
        // stays 0 and the printed duration comes out negative.
        if (e.body == firework::turnOnBody().toStdString()) turnOnUs = e.arrival_us;
    }
    // The start is the first PUT in journal order, taken to be the turn-off.
    const std::int64_t startUs = all.front();
    const int second = 1'000'000;
    // The busiest one-second window is taken from the arrival times in microseconds.
    const int peakLights = benchkit::busiestWindow(lights, second);
    const int peakGroups = benchkit::busiestWindow(groups, second);
    std::printf(
        "fireworks show, 3 stage-one groups (9 lights), stage two on 5 lights: %.1f s from the "
        "turn-off to the turn-on at the bridge, %zu requests (%zu to lights, %zu to groups)\n",
        static_cast<double>(turnOnUs - startUs) / 1e6, all.size(), lights.size(), groups.size());
    std::printf(
        "peak requests in any one second at the bridge: %d in all, %d to lights (budget about "
        "10/s), %d to groups (budget 1/s: %s)\n",
        benchkit::busiestWindow(all, second), peakLights, peakGroups,
        peakGroups <= 1 ? "kept" : "exceeded");
    return 0;
}
