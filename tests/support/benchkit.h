#pragma once
// What the GUI benchmarks share: Lumora's main window on simulated bridges that
// a fresh data folder's registry names, nothing beyond loopback, and the
// busiest stretch of the simulator's journal.
#include <QApplication>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "discovery/bridgeregistry.h"
#include "sim/simcluster.h"
#include "ui/appoptions.h"

namespace benchkit {

// Offscreen unless the caller's environment names a platform.
inline void offscreenUnlessSet() {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Writes the registry of `dataDir` so that every bridge of the cluster is checked at start-up.
inline void registerBridges(sim::SimCluster& cluster, const QString& dataDir) {
    BridgeRegistry registry;
    registry.load(dataDir);
    for (std::size_t i = 0; i < cluster.size(); ++i)
        registry.setLastIp(QString::fromStdString(cluster.bridge(i).serial()),
                           QString::fromStdString(cluster.bridge(i).address()));
    registry.save();
}

// Lumora's options for a run on `dataDir` whose discovery reaches nothing.
inline AppOptions options(const QString& dataDir, const QStringList& extra = {}) {
    return AppOptions::parse(QStringList{"lumora", "--data-dir", dataDir, "--discovery-url",
                                         "http://127.0.0.1:9/api/nupnp", "--ssdp-target",
                                         "127.0.0.1:9", "--mdns-target", "127.0.0.1:9"} +
                                 extra,
                             {}, dataDir);
}

// The most arrivals within any window of `windowUs` (arrivals sorted).
inline int busiestWindow(const std::vector<std::int64_t>& arrivals, std::int64_t windowUs) {
    int best = 0;
    std::size_t first = 0;
    for (std::size_t last = 0; last < arrivals.size(); ++last) {
        while (arrivals[last] - arrivals[first] >= windowUs) ++first;
        best = std::max(best, static_cast<int>(last - first + 1));
    }
    return best;
}

}  // namespace benchkit
