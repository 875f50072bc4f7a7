// Bridge model figures, with two simulated bridges at capacity (the "large"
// fixture: 50 lights, 64 groups, 100 schedules, 200 scenes, 60 sensors each):
//  1. process start to main window shown with both bridges loaded (median)
//  2. opening an object page that was not shown before (95th percentile)
//  3. peak memory of the program
//  4. decoding the 100 schedules of a bridge and building their pages
#include <sys/resource.h>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/mainform.h"
#include "discovery/bridgeregistry.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "model/tgroup.h"
#include "model/tsensor.h"
#include "schedules/tschedule.h"
#include "sim/simcluster.h"
#include "support/scripteddialogs.h"
#include "ui/appoptions.h"
#include "ui/dialogs.h"

using Clock = std::chrono::steady_clock;

namespace {
// Returns the element at index floor(p × n), held to n − 1: with n = 20, p = 0.95 gives index 19,
// the maximum, and p = 0.5 gives index 10, the upper middle. An empty vector gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The data directory plus discovery targets at port 9 on loopback, so start-up loads only the
// bridges the registry names.
QStringList lumoraArgs(const QString& dataDir) {
    return {"--data-dir",    dataDir,       "--discovery-url", "http://127.0.0.1:9/api/nupnp",
            "--ssdp-target", "127.0.0.1:9", "--mdns-target",   "127.0.0.1:9"};
}

// Starts the executable 9 times, each run with a fresh log file, and times each one until its
// output contains "shown". A run counts as loading both bridges when its log has exactly two
// connect lines.
void startUp(const QString& dataDir) {
    std::vector<double> times;
    int loadedRuns = 0;
    const int runs = 9;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir logDir;
        const QString log = logDir.filePath("lumora.log");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", env.value("QT_QPA_PLATFORM", "offscreen"));
        p.setProcessEnvironment(env);
        const auto t = Clock::now();
        p.start(LUMORA_EXE,
                lumoraArgs(dataDir) + QStringList{"--log-file", log, "--exit-when-shown",
                                                  "--audio-output", "null"});
        bool shown = false;
        while (!shown && p.waitForReadyRead(20000)) shown = p.readAll().contains("shown");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        p.waitForFinished(20000);
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        // The log is read before the shown check, but only runs that showed the window are
        // counted.
        const int connected = static_cast<int>(f.readAll().count("Connected to bridge on IP"));
        if (!shown) {
            std::printf("start-up: the main window never showed (exit %d)\n", p.exitCode());
            // One run without the window ends the figure; the memory line is then not printed
            // either.
            return;
        }
        loadedRuns += connected == 2 ? 1 : 0;
        times.push_back(ms);
    }
    struct rusage usage {};
    // RUSAGE_CHILDREN gives the largest peak resident size among the finished child processes that
    // were waited for, in kB on Linux, hence the division by 1024 to get MB.
    getrusage(RUSAGE_CHILDREN, &usage);
    std::printf(
        "process start to main window shown, two bridges at capacity loaded (%d of %d runs "
        "loaded both): median %.0f ms, min %.0f, max %.0f (target < 1000 ms, the loading window's "
        "750 ms tick included)\n",
        loadedRuns, runs, percentile(times, 0.5), *std::min_element(times.begin(), times.end()),
        *std::max_element(times.begin(), times.end()));
    std::printf("peak memory of the program: %.1f MB (target < 150 MB)\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
}

// Part of the bridge load: decoding every schedule of one bridge (the tree item
// and countdown included), and building their edit pages.
void schedules(const QString& dataDir, const sim::Json& list) {
    // Each phase builds its own window from the same data directory with scripted dialogs.
    installDialogs(std::make_unique<ScriptedDialogs>());
    const AppOptions options =
        AppOptions::parse(QStringList{"lumora"} + lumoraArgs(dataDir), {}, dataDir);
    TMainForm window(options);
    window.show();
    QApplication::processEvents();
    TBridge* bridge = window.bridges().value(0);
    if (!bridge) {
        std::printf("schedules: no bridge loaded\n");
        return;
    }
    std::vector<OrderedJson> objects;
    std::vector<qint64> ids;
    // Each key of the schedules object is the schedule's number as a string. Each value is dumped
    // and parsed again into an OrderedJson, and one that fails to parse becomes an empty object.
    for (auto it = list.begin(); it != list.end(); ++it) {
        objects.push_back(parseJson(it.value().dump()).value_or(OrderedJson()));
        ids.push_back(std::stoll(it.key()));
    }
    std::vector<double> decode, attach;
    // Over 15 rounds, times building all schedules and then attaching them (number and SetBridge)
    // separately. Each round frees what it made before the next, so every round starts from the
    // same state.
    for (int round = 0; round < 15; ++round) {
        std::vector<TSchedule*> made;
        auto t = Clock::now();
        for (const OrderedJson& o : objects) made.push_back(new TSchedule(o, bridge));
        decode.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        t = Clock::now();
        for (std::size_t i = 0; i < made.size(); ++i) {
            made[i]->Fschedulenum = ids[i];
            made[i]->SetBridge(bridge);
        }
        attach.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        for (TSchedule* s : made) {
            // The tree item made by SetBridge is deleted on its own before the schedule.
            delete s->schSchedTreeItem;
            delete s;
        }
    }
    std::vector<double> pages;
    const auto all = Clock::now();
    // Edit pages are timed on the bridge's own loaded schedules, one objectPage call each.
    for (TSchedule* s : bridge->Schedules) {
        const auto t = Clock::now();
        s->objectPage();
        pages.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - all).count();
    std::printf(
        "schedules of one bridge (%zu): decoding median %.2f ms, attaching (tree item, "
        "countdown) median %.2f ms; building their %zu edit pages %.1f ms in all (median %.2f ms "
        "a page, max %.2f ms); the pages are built when first shown, so the load pays only the "
        "first two\n",
        objects.size(), percentile(decode, 0.5), percentile(attach, 0.5), pages.size(), total,
        percentile(pages, 0.5), percentile(pages, 1.0));
}

// Collects the tree items of every light, group, schedule and sensor, every child of the bridge's
// main item and the main item itself, for each bridge. It then selects each in turn and times the
// selection with the paint that follows.
void pageOpening(const QString& dataDir) {
    installDialogs(std::make_unique<ScriptedDialogs>());
    const AppOptions options =
        AppOptions::parse(QStringList{"lumora"} + lumoraArgs(dataDir), {}, dataDir);
    TMainForm window(options);
    window.show();
    QApplication::processEvents();
    std::vector<QTreeWidgetItem*> items;
    for (TBridge* b : window.bridges()) {
        for (Tbulb* l : b->Bulbs) items.push_back(l->blBulbTreeItem);
        for (TGroup* g : b->Groups) items.push_back(g->grGroupTreeItem);
        for (TSchedule* s : b->Schedules) items.push_back(s->schSchedTreeItem);
        for (TSensor* s : b->Sensors) items.push_back(s->SeSensorTreeItem);
        for (int i = 0; i < b->bMainTreeItem->childCount(); ++i)
            items.push_back(b->bMainTreeItem->child(i));
        items.push_back(b->bMainTreeItem);
    }
    std::vector<double> times;
    for (QTreeWidgetItem* item : items) {
        const auto t = Clock::now();
        window.TTree->setCurrentItem(item);
        QApplication::processEvents();  // the page paints
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    std::printf(
        "opening a page not shown before (%zu pages of two bridges): median %.2f ms, 95th "
        "percentile %.2f ms, max %.2f ms (target p95 < 50 ms)\n",
        times.size(), percentile(times, 0.5), percentile(times, 0.95), percentile(times, 1.0));
}
}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    HttpClient::globalInit();
    sim::BridgeOptions base;
    base.fixture = "large";
    base.whitelist = {sim::kLumoraKey};
    // Two simulated bridges on the large fixture, whose addresses are written to one registry that
    // all three phases share.
    sim::SimCluster cluster(sim::SimCluster::numbered(2, base));
    if (!cluster.start()) {
        std::printf("the simulated bridges did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    BridgeRegistry registry;
    registry.load(dir.path());
    for (std::size_t i = 0; i < cluster.size(); ++i)
        registry.setLastIp(QString::fromStdString(cluster.bridge(i).serial()),
                           QString::fromStdString(cluster.bridge(i).address()));
    registry.save();
    startUp(dir.path());
    // Bridge 0's own schedule list is what the schedules phase decodes.
    schedules(dir.path(), cluster.bridge(0).datastoreJson()["schedules"]);
    pageOpening(dir.path());
    return 0;
}
