// The lamp panel as a person sees it: rendered offscreen against simulated
// bridges, every lamp in its colour, grey when off or unreachable.
#include "sim/simcluster.h"
#include "simclient.h"
#include "support/qtwait.h"

#include "bridgewatcher.h"
#include "lampcolour.h"
#include "lamppanelview.h"

#include <gtest/gtest.h>

#include <memory>

using namespace simtest;

namespace {

// Passes when each channel is within `tolerance` of the wanted colour, 3 by default.
bool near(QRgb got, const QColor& want, int tolerance = 3) {
    return std::abs(qRed(got) - want.red()) <= tolerance &&
           std::abs(qGreen(got) - want.green()) <= tolerance &&
           std::abs(qBlue(got) - want.blue()) <= tolerance;
}

// Any neutral shade passes, light or dark, as long as the three channels are within 2 of each
// other.
bool grey(QRgb c) {
    return std::abs(qRed(c) - qGreen(c)) <= 2 && std::abs(qGreen(c) - qBlue(c)) <= 2;
}

// A point of the lamp's disc clear of its gloss and rim.
QPoint body(const LampPanelView& view, int bridge, int index) {
    const int r = view.lampRadius();
    // The point is offset 0.3 r to the right and down, which is about 0.42 r from the centre and
    // so well inside the disc.
    return view.lampCentre(bridge, index) + QPoint(r * 3 / 10, r * 3 / 10);
}

TEST(LampPanelView, PaintsEveryLampInItsColourAndFollowsChanges) {
    sim::BridgeOptions o;
    o.whitelist = {kKey};
    sim::SimCluster cluster(sim::SimCluster::numbered(2, o));
    ASSERT_TRUE(cluster.start());
    // The second bridge is stopped before its watcher exists, so it is never seen answering.
    cluster.bridge(1).stop();  // the second bridge never answers

    LampPanelView view;
    std::vector<std::unique_ptr<BridgeWatcher>> watchers;
    for (std::size_t i = 0; i < 2; ++i) {
        watchers.push_back(std::make_unique<BridgeWatcher>(
            QString::fromStdString(cluster.bridge(i).address()), QString::fromStdString(kKey)));
        watchers.back()->setTimeout(500);
        view.addBridge(watchers.back().get());
        watchers.back()->start(100);
    }
    // The width comes from the size hint. The height is set again once the lamps are known.
    view.resize(view.sizeHint().width(), 400);
    ASSERT_TRUE(
        waitUntil([&] { return watchers[0]->view().answering && watchers[1]->polls() > 0; }));
    // Tall enough for all sixteen lamps of the first bridge.
    EXPECT_GE(view.minimumHeight(), view.lampCentre(0, 15).y() + view.lampRadius());
    view.resize(view.width(), view.minimumHeight());

    QImage shot = view.grab().toImage();
    const BridgeView& a = watchers[0]->view();
    ASSERT_EQ(a.lamps.size(), 16);
    int lit = 0;
    for (int i = 0; i < a.lamps.size(); ++i) {
        const LampState& l = a.lamps.at(i);
        // Lamps are in number order, so index i is the i-th lamp of the first bridge's view.
        const QRgb got = shot.pixel(body(view, 0, i));
        if (l.on && l.reachable) {
            ++lit;
            EXPECT_TRUE(near(got, lampColour(l)))
                << l.name.toStdString() << " " << QColor(got).name().toStdString() << " vs "
                << lampColour(l).name().toStdString();
        } else {
            EXPECT_TRUE(grey(got)) << l.name.toStdString();
        }
    }
    // The fixture must have at least five lit, reachable lamps, or the colour comparison would
    // prove little.
    EXPECT_GE(lit, 5);
    EXPECT_FALSE(watchers[1]->view().answering);

    call(cluster.bridge(0).port(), "PUT", api("/lights/3/state"),
         R"({"on":true,"bri":254,"hue":43690,"sat":254})");
    // Index 2 is light 3. The test grabs again until a later poll and repaint show it blue.
    ASSERT_TRUE(waitUntil(
        [&] { return near(view.grab().toImage().pixel(body(view, 0, 2)), QColor(0, 0, 255)); }));
    call(cluster.bridge(0).port(), "PUT", api("/lights/3/state"), R"({"on":false})");
    ASSERT_TRUE(waitUntil([&] { return grey(view.grab().toImage().pixel(body(view, 0, 2))); }));
}

}  // namespace
