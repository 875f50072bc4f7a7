// Discovery figures against simulated bridges on loopback:
//  1. "Are there any bridges around?" with the service and three bridges answering:
//     time until the list is complete
//  2. start-up with five registry bridges of which two moved: the whole start-up sequence
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/mainform.h"
#include "bridge_api/httpclient.h"
#include "discovery/bridgeregistry.h"
#include "sim/simcluster.h"
#include "support/scripteddialogs.h"
#include "ui/appoptions.h"
#include "ui/dialogs.h"
#include "ui/logbook.h"

using Clock = std::chrono::steady_clock;

namespace {
// Milliseconds from t to now on the steady clock.
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Sorts a copy and returns the element at size / 2, the upper middle for an even count. It needs
// at least one value; both callers pass five.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Builds n numbered simulated bridges that share one whitelisted key, and starts their HTTP
// servers, SSDP responder and mDNS responder.
std::unique_ptr<sim::SimCluster> cluster(int n) {
    sim::BridgeOptions base;
    base.whitelist = {"Tq9PlumbRay357746"};
    auto c = std::make_unique<sim::SimCluster>(sim::SimCluster::numbered(n, base));
    c->start();
    c->startSsdp();
    c->startMdns();
    return c;
}

// The discovery service URL is bridge 0's /api/nupnp, and the SSDP and mDNS targets are the
// cluster's own responders on loopback, so all three search paths reach the simulated bridges.
AppOptions options(const QString& dir, sim::SimCluster& c) {
    return AppOptions::parse(
        {"lumora", "--data-dir", dir, "--discovery-url",
         QString::fromStdString("http://" + c.bridge(0).address() + "/api/nupnp"), "--ssdp-target",
         QStringLiteral("127.0.0.1:%1").arg(c.ssdp()->port()), "--mdns-target",
         QStringLiteral("127.0.0.1:%1").arg(c.mdns()->port())},
        {}, dir);
}
}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    HttpClient::globalInit();
    installDialogs(std::make_unique<ScriptedDialogs>());

    {
        auto c = cluster(3);
        QTemporaryDir dir;
        // One window serves all five searches; the list is cleared before each one.
        TMainForm w(options(dir.path(), *c));
        std::vector<double> complete, total;
        for (int i = 0; i < 5; ++i) {
            w.lbBridges->clear();
            double done = -1;
            const auto t = Clock::now();
            // The list is complete when all three are in it; the click returns when the searches
            // end.
            QObject::connect(w.lbBridges->model(), &QAbstractItemModel::rowsInserted, &w, [&] {
                // done is set only once, at the insertion that brings the list to three rows. If
                // three is never reached it stays -1, and that -1 goes into the median.
                if (done < 0 && w.lbBridges->count() == 3) done = msSince(t);
            });
            w.bBridgesArround->click();
            // total covers the whole click, including the waits after the last reply.
            total.push_back(msSince(t));
            complete.push_back(done);
            // Removes every connection from the model to the window, so the next round doesn't add
            // a second lambda that points at this round's t and done.
            QObject::disconnect(w.lbBridges->model(), nullptr, &w, nullptr);
        }
        std::printf(
            "\"Are there any bridges around?\", service + 3 bridges (SSDP and mDNS on loopback): "
            "list complete "
            "after median %.1f ms (service reply); the click returns after median %.0f ms, the "
            "SSDP wait "
            "of 1000 ms after the last reply, with the mDNS window beside it, dominating\n",
            median(complete), median(total));
    }
    {
        // Five bridges. Each run gets a fresh data directory whose registry lists all five with
        // their last addresses.
        auto c = cluster(5);
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            QTemporaryDir dir;
            BridgeRegistry r;
            r.load(dir.path());
            for (int b = 0; b < 5; ++b) {
                // Bridges 3 and 4 moved: their last addresses are dead ports.
                const QString last = b < 3 ? QString::fromStdString(c->bridge(b).address())
                                           : QStringLiteral("127.0.0.1:%1").arg(9 + b);
                r.setLastIp(QString::fromStdString(c->bridge(b).serial()), last);
            }
            r.save();
            const auto o = options(dir.path(), *c);
            const auto t = Clock::now();
            // The TMainForm constructor runs the start-up sequence, so timing its construction
            // gives the start-up time.
            auto w = std::make_unique<TMainForm>(o);
            runs.push_back(msSince(t));
            int connected = 0;
            // Counts LogBook lines carrying the connect message; a count other than 5 is printed
            // but the run's time is still kept.
            for (const QString& line : LogBook::instance().lines())
                if (line.contains("Connected to bridge on IP: ")) ++connected;
            if (connected != 5)
                std::printf("start-up: only %d of 5 bridges connected\n", connected);
        }
        std::printf(
            "start-up sequence with 5 registry bridges, 2 moved: median %.0f ms, min %.0f, max "
            "%.0f over %zu "
            "runs (plus the loading window's 750 ms first tick before it)\n",
            median(runs), *std::min_element(runs.begin(), runs.end()),
            *std::max_element(runs.begin(), runs.end()), runs.size());
    }
    return 0;
}
