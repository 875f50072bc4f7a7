#pragma once
// Lumora's main window started against simulated bridges on loopback, for the
// GUI tests of the bridge model: the bridges are in the registry, discovery
// points nowhere, and the scripted dialogs answer.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

#include "app/mainform.h"
#include "bridge_api/deferredcommand.h"
#include "bridge_api/httpclient.h"
#include "bridge_api/restbudget.h"
#include "bridge_api/shutdown.h"
#include "bridge_api/threadregistry.h"
#include "discovery/bridgeregistry.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "sim/simcluster.h"
#include "support/qtwait.h"
#include "support/scripteddialogs.h"
#include "ui/appoptions.h"
#include "ui/dialogs.h"
#include "ui/logbook.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace lumoratest {

inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Log texts without their time stamps, from `from` on.
inline QStringList logTexts(int from = 0) {
    QStringList t;
    const QStringList lines = LogBook::instance().lines();
    for (int i = from; i < lines.size(); ++i) t << lines[i].mid(16);
    return t;
}

// The journal entries whose path ends with `suffix` (after "/api/<key>").
inline std::vector<sim::JournalEntry> requests(sim::BridgeSim& b, const std::string& method,
                                               const std::string& suffix) {
    std::vector<sim::JournalEntry> out;
    for (const auto& e : b.journal()) {
        if (e.method != method) continue;
        const std::size_t keyEnd = e.path.find('/', 5);
        const std::string rest =
            keyEnd == std::string::npos ? std::string() : e.path.substr(keyEnd);
        if (rest == suffix) out.push_back(e);
    }
    return out;
}

// GET of a resource of bridge `b`, parsed keeping the bridge's member order.
inline OrderedJson getOrdered(sim::BridgeSim& b, const std::string& resource) {
    HttpClient http;
    http.setReadTimeout(5000);
    const HttpResponse r = http.get("http://" + b.address() + "/api/" + sim::kLumoraKey + resource);
    auto doc = r.ok ? parseJson(r.body) : std::nullopt;
    return doc ? *doc : OrderedJson();
}

// A user dragging a slider and letting go at `value` (sliders report on release).
inline void releaseSlider(QAbstractSlider* s, int value) {
    s->setSliderDown(true);
    s->setSliderPosition(value);
    s->setSliderDown(false);
}

// A picture of `w` for a person to look at, when LUMORA_SCREENSHOTS names a folder;
// taken once the events queued so far ran (scroll bars show after one), as a user sees it.
inline void keepScreenshot(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("LUMORA_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->grab().save(QDir(folder).filePath(name + ".png"))) << name.toStdString();
}

// True once nothing the program started can still send: no deferred command
// under `root` is armed and no request worker runs (a worker waiting out its
// start delay runs). A request that was to come has then reached the bridge.
inline bool nothingLeftToSend(const QObject* root) {
    if (ThreadRegistry::count() != 0) return false;
    const auto budgets = root->findChildren<RestBudget*>();
    if (std::any_of(budgets.begin(), budgets.end(),
                    [](const RestBudget* b) { return b->status().queued > 0; }))
        return false;
    const auto commands = root->findChildren<DeferredCommand*>();
    return std::none_of(commands.begin(), commands.end(),
                        [](const DeferredCommand* c) { return c->isActive(); });
}

class LumoraFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Shutdown::reset();
        ASSERT_TRUE(dir.isValid());
        auto d = std::make_unique<ScriptedDialogs>();
        scripted = d.get();
        installDialogs(std::move(d));
    }
    void TearDown() override {
        // Requests still in flight end first; their completions then find their
        // owners gone and only free the workers, so nothing outlives the test.
        Shutdown::request();
        ThreadRegistry::waitForAll(std::chrono::seconds(5));
        window.reset();
        QCoreApplication::sendPostedEvents();
        Shutdown::reset();
    }

    // Bridges that know the fixed key; `fixtures` gives each bridge's datastore.
    void startBridges(const std::vector<std::string>& fixtures,
                      const std::function<void(sim::BridgeOptions&)>& adjust = {}) {
        std::vector<sim::BridgeOptions> bridges =
            sim::SimCluster::numbered(static_cast<int>(fixtures.size()));
        for (std::size_t i = 0; i < bridges.size(); ++i) {
            bridges[i].fixture = fixtures[i];
            bridges[i].whitelist = {sim::kLumoraKey};
            if (adjust) adjust(bridges[i]);
        }
        cluster = std::make_unique<sim::SimCluster>(bridges);
        ASSERT_TRUE(cluster->start());
        BridgeRegistry r;
        ASSERT_TRUE(r.load(dir.path()).isEmpty());
        for (std::size_t i = 0; i < cluster->size(); ++i)
            r.setLastIp(q(cluster->bridge(i).serial()), q(cluster->bridge(i).address()));
        ASSERT_TRUE(r.save().isEmpty());
    }

    void startLumora(const QStringList& extra = {}) {
        // the silent audio output unless the test asks for the device: tests count dialogs
        // (after `extra`, whose first may be the positional -noupdate)
        const QStringList audio = extra.contains(QStringLiteral("--audio-output"))
                                      ? QStringList()
                                      : QStringList{"--audio-output", "null"};
        const auto o =
            AppOptions::parse(QStringList{"lumora"} + extra + audio +
                                  QStringList{"--data-dir", dir.path(), "--discovery-url",
                                              "http://127.0.0.1:9/api/nupnp", "--ssdp-target",
                                              "127.0.0.1:9", "--mdns-target", "127.0.0.1:9"},
                              {}, dir.path());
        ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
        options = o;
        window = std::make_unique<TMainForm>(options);
        window->show();
    }

    TBridge* bridge(int i = 0) const { return window->bridges().value(i); }
    Tbulb* bulb(int number, int bridgeIndex = 0) const {
        for (Tbulb* b : bridge(bridgeIndex)->Bulbs)
            if (b->FBulbNum == number) return b;
        return nullptr;
    }
    void select(QTreeWidgetItem* item) { window->TTree->setCurrentItem(item); }
    // Waits until nothing is left to send (see nothingLeftToSend), so that what
    // the bridge's journal holds then is all the program sent.
    void settle() {
        ASSERT_TRUE(waitUntil([this] { return nothingLeftToSend(window.get()); }, 15000))
            << "requests or deferred commands still pending";
    }
    // The note a page shows once one of its requests waits over a second for the bridge.
    QLabel* waitingNote() const {
        return window->findChild<QLabel*>(QStringLiteral("lWaitingForBridge"));
    }
    bool waitingNoteShownOn(const QWidget* page) const {
        const QLabel* n = waitingNote();
        return n && n->isVisible() &&
               n->text().startsWith(QStringLiteral("Waiting for the bridge: no reply for ")) &&
               (page->isAncestorOf(n) || n->parentWidget()->isAncestorOf(page));
    }
    sim::BridgeSim& sim(int i = 0) { return cluster->bridge(static_cast<std::size_t>(i)); }

    QTemporaryDir dir;
    ScriptedDialogs* scripted = nullptr;
    std::unique_ptr<sim::SimCluster> cluster;
    AppOptions options;
    std::unique_ptr<TMainForm> window;
};

}  // namespace lumoratest
