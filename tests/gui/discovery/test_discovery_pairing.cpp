// Discovery, the start-up merge, pairing and the registry, against simulated
// bridges and their SSDP and mDNS responders on loopback.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <memory>
#include <thread>

#include "app/mainform.h"
#include "bridge_api/shutdown.h"
#include "discovery/bridgeregistry.h"
#include "discovery/inifile.h"
#include "discovery/pairingfile.h"
#include "model/tbridge.h"
#include "sim/simcluster.h"
#include "support/scripteddialogs.h"
#include "support/testhttpserver.h"
#include "ui/appoptions.h"
#include "ui/dialogs.h"
#include "ui/logbook.h"

namespace {
// The key the simulated bridges accept when startCluster whitelists it. Tests count GET /api/<this
// key> in a bridge's journal to tell whether the program checked that bridge with it or with an
// issued user name.
const char* kFixedKey = "Tq9PlumbRay357746";

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Starts a server only to learn a free loopback port, and returns the number once the server has
// gone out of scope. The tests use such ports for a discovery service or a bridge address where
// nothing answers.
int deadTcpPort() {
    TestHttpServer s;
    return s.port();
}

// Returns item texts in row order, so comparisons check the order as well as the content: sorted
// after the service, or order of arrival after SSDP and mDNS.
QStringList entries(const QListWidget* list) {
    QStringList e;
    for (int i = 0; i < list->count(); ++i) e << list->item(i)->text();
    return e;
}

// Log texts without their time stamps.
QStringList logTexts() {
    QStringList t;
    // Each stored line carries a 16-character time stamp prefix, which mid(16) drops, so tests can
    // compare whole messages with contains() or equality.
    for (const QString& line : LogBook::instance().lines()) t << line.mid(16);
    return t;
}

// Counts journal entries whose method and path both match exactly. A count of 0 proves a request
// never reached the simulated bridge, for example no /description.xml fetch.
int countPath(sim::BridgeSim& b, const std::string& method, const std::string& path) {
    int n = 0;
    for (const auto& e : b.journal())
        if (e.method == method && e.path == path) ++n;
    return n;
}
}  // namespace

// Each test gets a fresh temporary data directory and scripted dialogs that record messages
// instead of showing them. By default the discovery URL points at a dead port and the SSDP and
// mDNS targets point at loopback port 9, so nothing is found unless a test changes these fields
// before startLumora.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset both here and in TearDown, so no test begins with the shutdown state another test
        // left.
        Shutdown::reset();
        ASSERT_TRUE(dir.isValid());
        auto d = std::make_unique<ScriptedDialogs>();
        // The raw pointer is taken before the move; after std::move the unique_ptr is empty. The
        // fixture keeps using it to read shown and texts().
        scripted = d.get();
        installDialogs(std::move(d));
    }
    void TearDown() override { Shutdown::reset(); }

    // Bridges that know the fixed key, with SSDP and mDNS responders.
    void startCluster(int n, bool whitelistFixedKey = true) {
        sim::BridgeOptions base;
        // With whitelistFixedKey false the bridges know no key in advance, so only a name issued
        // at pairing works. The pairing tests rely on this.
        if (whitelistFixedKey) base.whitelist = {kFixedKey};
        cluster = std::make_unique<sim::SimCluster>(sim::SimCluster::numbered(n, base));
        ASSERT_TRUE(cluster->start());
        ASSERT_TRUE(cluster->startSsdp());
        ASSERT_TRUE(cluster->startMdns());
        // Points the program's SSDP search and mDNS query straight at the cluster's own responders
        // on loopback.
        ssdpTarget = QStringLiteral("127.0.0.1:%1").arg(cluster->ssdp()->port());
        mdnsTarget = QStringLiteral("127.0.0.1:%1").arg(cluster->mdns()->port());
    }
    QString serviceUrl() const {
        // Bridge 0's simulator serves /api/nupnp. The tests expect that reply to list every bridge
        // of the cluster.
        return q("http://" + cluster->bridge(0).address() + "/api/nupnp");
    }

    std::unique_ptr<TMainForm> startLumora() {
        // Reads discoveryUrl, the targets and extraArgs at call time, so a test changes them
        // before each start-up. A parse error is only an EXPECT, so a window is still built and
        // returned.
        const auto o =
            AppOptions::parse(QStringList{"lumora", "--data-dir", dir.path(), "--discovery-url",
                                          discoveryUrl, "--ssdp-target", ssdpTarget,
                                          "--mdns-target", mdnsTarget, "--audio-output", "null"} +
                                  extraArgs,
                              {}, dir.path());
        EXPECT_TRUE(o.error.isEmpty()) << o.error.toStdString();
        return std::make_unique<TMainForm>(o);
    }

    // Writes a registry with only last addresses and no user names. Start-up therefore checks
    // these bridges with the fixed key. Loading a fresh directory must return an empty error
    // string.
    void writeRegistry(const QList<QPair<std::string, QString>>& serialAndIp) {
        BridgeRegistry r;
        ASSERT_TRUE(r.load(dir.path()).isEmpty());
        for (const auto& [serial, ip] : serialAndIp) r.setLastIp(q(serial), ip);
        ASSERT_TRUE(r.save().isEmpty());
    }

    QTemporaryDir dir;
    ScriptedDialogs* scripted = nullptr;
    std::unique_ptr<sim::SimCluster> cluster;
    // Evaluated for each fixture instance, so every test gets its own port where no service
    // answers.
    QString discoveryUrl = QStringLiteral("http://127.0.0.1:%1/api/nupnp").arg(deadTcpPort());
    // Port 9 is only a default. The SSDP and mDNS responders answer only after startCluster
    // replaces both targets.
    QString ssdpTarget = QStringLiteral("127.0.0.1:9");
    QString mdnsTarget = QStringLiteral("127.0.0.1:9");
    QStringList extraArgs;
};

TEST_F(DiscoveryTest, ServiceRepliesFillTheListOnceAndSorted) {
    TestHttpServer service;
    discoveryUrl = q(service.url("/api/nupnp"));
    auto w = startLumora();
    struct Case {
        int status;
        std::string body;
        QStringList expected;
        // Checked only when true; for failing replies the test makes no claim about the sorted
        // flag.
        bool sorted;
    } cases[] = {
        {200,
         R"([{"internalipaddress":"127.0.0.9"},{"id":"x","internalipaddress":"127.0.0.10","port":443},)"
         R"({"internalipaddress":"127.0.0.9"},{"internalipaddress":"127.0.0.1/evil"},{"internalipaddress":42},{}])",
         {"127.0.0.10", "127.0.0.9"},
         true},
        {200, "[]", {}, true},
        {200, R"({"internalipaddress":"127.0.0.1"})", {}, false},
        {200, "<html>not json</html>", {}, false},
        {500, R"([{"internalipaddress":"127.0.0.1"}])", {}, false},
        {429, "<html>Too many requests</html>", {}, false},
    };
    for (const auto& c : cases) {
        // The handler is replaced on each pass, so each PrepBridgeConnect call sees only its own
        // case's status and body.
        service.setHandler([&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "application/json");
        });
        // A stale row is added before every call, so an exact match proves the list was rebuilt
        // rather than appended to.
        w->lbBridges->addItem("stale entry");
        w->PrepBridgeConnect();
        EXPECT_EQ(entries(w->lbBridges), c.expected) << c.body;
        // Whatever the reply, the HTTP client is left with a 1000 ms read time-out.
        EXPECT_EQ(w->http.readTimeout(), 1000);
        if (c.sorted) {
            EXPECT_TRUE(w->bridgeListSorted()) << c.body;
        }
    }
    // Nothing of this reached the user.
    EXPECT_TRUE(scripted->shown.isEmpty()) << scripted->texts().join('|').toStdString();
}

TEST_F(DiscoveryTest, AnUnreachableServiceLeavesSsdpAndMdnsResultsInArrivalOrder) {
    startCluster(2);
    // A reply from a device that is not a bridge. The list below holds exactly the two bridge
    // addresses, so it must have been skipped.
    cluster->ssdp()->addForeignReply(sim::SsdpResponder::mediaServerReply(8200));
    // The two counters at zero show that start-up with an empty registry sends neither an SSDP
    // search nor an mDNS query.
    auto w = startLumora();  // empty registry: no search at start-up
    EXPECT_EQ(cluster->ssdp()->searchesSeen(), 0u);
    EXPECT_EQ(cluster->mdns()->queriesSeen(), 0u);
    EXPECT_TRUE(entries(w->lbBridges).isEmpty());

    w->FindUDPBridges();
    EXPECT_EQ(cluster->ssdp()->searchesSeen(), 1u);
    EXPECT_EQ(cluster->mdns()->queriesSeen(), 1u);
    EXPECT_FALSE(w->bridgeListSorted());
    EXPECT_EQ(entries(w->lbBridges),
              (QStringList{q(cluster->bridge(0).address()), q(cluster->bridge(1).address())}));

    // mDNS alone finds them too.
    w->lbBridges->clear();
    // With SSDP gone, the mDNS counter rising to 2 and two entries appearing show that mDNS alone
    // lists both bridges.
    cluster->ssdp()->stop();
    w->FindUDPBridges();
    EXPECT_EQ(cluster->mdns()->queriesSeen(), 2u);
    EXPECT_EQ(entries(w->lbBridges).size(), 2);
}

// The registry names bridge 0 at its address, so start-up connects it first. Only then is the
// button's effect measured.
TEST_F(DiscoveryTest, TheButtonRebuildsTheListFromServiceAndSearchesOnly) {
    startCluster(2);
    discoveryUrl = serviceUrl();
    writeRegistry({{cluster->bridge(0).serial(), q(cluster->bridge(0).address())}});
    auto w = startLumora();
    ASSERT_TRUE(logTexts().contains(
        QStringLiteral("Connected to bridge on IP: %1.").arg(q(cluster->bridge(0).address()))));
    // The registry's bytes before the click are compared afterwards, which proves the button
    // writes nothing to it.
    QFile reg(dir.filePath("bridges.20"));
    ASSERT_TRUE(reg.open(QIODevice::ReadOnly));
    const QByteArray before = reg.readAll();
    reg.close();
    // Cleared so that the counts below see only requests caused by the click.
    cluster->bridge(0).clearJournal();

    w->lbBridges->addItem("127.0.0.99");
    w->bBridgesArround->click();
    EXPECT_TRUE(w->bridgeListSorted());
    QStringList expected{q(cluster->bridge(0).address()), q(cluster->bridge(1).address())};
    expected.sort();
    EXPECT_EQ(entries(w->lbBridges), expected);
    // No registry check and no authorisation: only the service was asked.
    EXPECT_EQ(countPath(cluster->bridge(0), "GET", "/description.xml"), 0);
    EXPECT_EQ(countPath(cluster->bridge(0), "GET", "/api/" + std::string(kFixedKey)), 0);
    ASSERT_TRUE(reg.open(QIODevice::ReadOnly));
    EXPECT_EQ(reg.readAll(), before);

    // Selecting a row copies its address into the address field.
    w->lbBridges->setCurrentRow(1);
    EXPECT_EQ(w->eIP->text(), expected[1]);
}

TEST_F(DiscoveryTest, StartUpFindsAKnownBridgeAtItsLastAddress) {
    startCluster(1);
    const auto& b = cluster->bridge(0);
    writeRegistry({{b.serial(), q(b.address())}});
    auto w = startLumora();
    const QStringList log = logTexts();
    EXPECT_TRUE(log.contains(QStringLiteral("Bridge with serial number %1 found on ip address %2.")
                                 .arg(q(b.serial()), q(b.address()))));
    EXPECT_TRUE(log.contains(QStringLiteral("Connected to bridge on IP: %1.").arg(q(b.address()))));
    EXPECT_EQ(entries(w->lbBridges), QStringList{q(b.address())});
    // The bridge answered at its last address, so no SSDP search was needed.
    EXPECT_EQ(cluster->ssdp()->searchesSeen(), 0u);
    // The old registry has no user name: the fixed key was used.
    EXPECT_EQ(countPath(cluster->bridge(0), "GET", "/api/" + std::string(kFixedKey)), 1);
}

TEST_F(DiscoveryTest, StartUpFollowsBridgesThatMovedWithOneSearch) {
    startCluster(3);
    // Two separate ports where nothing answers stand in for the addresses that bridges 1 and 2 had
    // before they moved.
    const QString deadA = QStringLiteral("127.0.0.1:%1").arg(deadTcpPort());
    const QString deadB = QStringLiteral("127.0.0.1:%1").arg(deadTcpPort());
    // Bridge 0 answers where it was; bridges 1 and 2 moved; the service is down.
    writeRegistry({{cluster->bridge(0).serial(), q(cluster->bridge(0).address())},
                   {cluster->bridge(1).serial(), deadA},
                   {cluster->bridge(2).serial(), deadB}});
    auto w = startLumora();
    const QStringList log = logTexts();
    // Both bridges are missing at start-up, yet only one search is sent for them together.
    EXPECT_EQ(cluster->ssdp()->searchesSeen(), 1u);  // one search for both missing bridges
    for (int i : {1, 2}) {
        const auto& b = cluster->bridge(i);
        const QString dead = i == 1 ? deadA : deadB;
        EXPECT_TRUE(log.contains(
            QStringLiteral("Bridge with serial number %1 is not found on ip address %2")
                .arg(q(b.serial()), dead)));
        EXPECT_TRUE(log.contains(QStringLiteral("Bridge with serial number %1 is found on IP: %2")
                                     .arg(q(b.serial()), q(b.address()))));
        EXPECT_TRUE(
            log.contains(QStringLiteral("Connected to bridge on IP: %1.").arg(q(b.address()))));
    }
    BridgeRegistry r;
    r.load(dir.path());
    // Serials keep the order they were written in, while the moved bridges get their new
    // addresses.
    EXPECT_EQ(r.serials(),
              (QStringList{q(cluster->bridge(0).serial()), q(cluster->bridge(1).serial()),
                           q(cluster->bridge(2).serial())}));
    EXPECT_EQ(r.lastIp(q(cluster->bridge(1).serial())), q(cluster->bridge(1).address()));
    EXPECT_EQ(r.lastIp(q(cluster->bridge(2).serial())), q(cluster->bridge(2).address()));
    // Masking with ReadGroup | ReadOther must give 0, meaning only the owner may read the
    // registry.
    EXPECT_EQ(
        QFile::permissions(dir.filePath("bridges.20")) & (QFile::ReadGroup | QFile::ReadOther), 0);
    // Every listed bridge was checked once, in list order, after the merge was
    // done (Home comes between the two), and loaded after Home.
    EXPECT_EQ(w->TTree->topLevelItemCount(), 4);
    const QStringList listed = entries(w->lbBridges);
    ASSERT_EQ(listed.size(), 3);
    // A default time_point is the clock's epoch, so the first comparisons against these values
    // always pass.
    std::chrono::steady_clock::time_point lastMergeRequest{}, previousCheck{};
    // lastMergeRequest becomes the latest /description.xml arrival on any bridge, that is, the end
    // of the registry merge.
    for (int i = 0; i < 3; ++i)
        for (const auto& e : cluster->bridge(i).journal())
            if (e.path == "/description.xml")
                lastMergeRequest = std::max(lastMergeRequest, e.arrival);
    for (const QString& address : listed) {
        int index = -1;
        // Maps each listed address back to its bridge index. Failing to find one means an address
        // that belongs to no bridge.
        for (int i = 0; i < 3; ++i)
            if (q(cluster->bridge(i).address()) == address) index = i;
        ASSERT_GE(index, 0) << address.toStdString();
        std::vector<sim::JournalEntry> checks;
        for (const auto& e : cluster->bridge(index).journal())
            if (e.method == "GET" && e.path == "/api/" + std::string(kFixedKey))
                checks.push_back(e);
        ASSERT_EQ(checks.size(), 1u) << address.toStdString();
        // Each bridge's single key check must come after the merge and strictly after the previous
        // listed bridge's check. This shows the checks ran in list order.
        EXPECT_GT(checks[0].arrival, lastMergeRequest) << address.toStdString();
        EXPECT_GT(checks[0].arrival, previousCheck)
            << "out of list order: " << address.toStdString();
        previousCheck = checks[0].arrival;
    }
    EXPECT_EQ(w->TTree->topLevelItem(0)->text(0), QStringLiteral("Home"));
}

TEST_F(DiscoveryTest, AnEmptyRegistryFetchesNoDescriptionAndSearchesNothing) {
    startCluster(2);
    discoveryUrl = serviceUrl();
    auto w = startLumora();
    // An empty registry gives no serials to look for, so no description is fetched and no search
    // is made. The service's list is used as it stands.
    for (int i : {0, 1}) EXPECT_EQ(countPath(cluster->bridge(i), "GET", "/description.xml"), 0);
    EXPECT_EQ(cluster->ssdp()->searchesSeen(), 0u);
    EXPECT_EQ(entries(w->lbBridges).size(), 2);
    // Listed by the service, checked with the fixed key.
    EXPECT_TRUE(logTexts().contains(
        QStringLiteral("Connected to bridge on IP: %1.").arg(q(cluster->bridge(1).address()))));
}

TEST_F(DiscoveryTest, PairingRefusesBadAddressesAndBridgeErrors) {
    startCluster(1, false);
    auto w = startLumora();
    for (const char* address :
         {"", "   ", "127.0.0.1/evil", "http://127.0.0.1", "a b", "127.0.0.1:99999"}) {
        scripted->shown.clear();
        w->eIP->setText(address);
        w->btnConnect->click();
        EXPECT_EQ(scripted->texts(),
                  QStringList{"Please enter a valid IP address or select a bridge from the list."})
            << address;
        // After each rejection the button is enabled again, and no request reaches the bridge.
        EXPECT_TRUE(w->btnConnect->isEnabled());
    }
    EXPECT_EQ(countPath(cluster->bridge(0), "POST", "/api"), 0);

    // The link button was not pressed.
    scripted->shown.clear();
    w->eIP->setText(q(cluster->bridge(0).address()));
    w->btnConnect->click();
    // The bridge refuses because its link button was not pressed. The prompt comes first, then the
    // bridge's error.
    EXPECT_EQ(scripted->texts(),
              (QStringList{"Press the link button on the HUE bridge, then click OK.",
                           "Error: link button not pressed."}));
    // A failed pairing creates neither the pairing file nor the registry.
    EXPECT_FALSE(QFile::exists(dir.filePath("bridges.ini")));
    EXPECT_FALSE(QFile::exists(dir.filePath("bridges.20")));
    EXPECT_TRUE(w->btnConnect->isEnabled());
    std::vector<sim::JournalEntry> posts;
    for (const auto& e : cluster->bridge(0).journal())
        if (e.method == "POST") posts.push_back(e);
    // Exactly one POST. Its body asks for a client key along with the user name.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].path, "/api/");
    // the stream's key is asked for with the user name
    EXPECT_EQ(posts[0].body, R"({"devicetype":"Windows Lumora","generateclientkey":true})");

    // Return in the address field presses Connect.
    scripted->shown.clear();
    w->eIP->setText(QStringLiteral("a b"));
    // The same validation message appears as for a click, showing that Return triggers Connect.
    QTest::keyClick(w->eIP, Qt::Key_Return);
    EXPECT_EQ(scripted->texts(),
              QStringList{"Please enter a valid IP address or select a bridge from the list."});

    // A bridge that accepts and never answers: the client's text, one full stop.
    {
        // The server exists only inside this block. Its 2500 ms delay is longer than the 2000 ms
        // read time-out checked at the end, so the client gives up first.
        TestHttpServer silent;
        silent.setHandler([](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            res.set_content("[]", "application/json");
        });
        scripted->shown.clear();
        w->eIP->setText(QStringLiteral("127.0.0.1:%1").arg(silent.port()));
        w->btnConnect->click();
        // QList::value(1) yields an empty string when fewer than two messages exist, so a missing
        // message fails the check instead of indexing out of range.
        EXPECT_EQ(scripted->texts().value(1),
                  QStringLiteral("Error connecting to your bridge: Read timed out."));
        // The error shown to the user is also the last line written to the log.
        EXPECT_EQ(logTexts().last(), scripted->texts().value(1));
    }

    // Nothing answers.
    scripted->shown.clear();
    w->eIP->setText(QStringLiteral("127.0.0.1:%1").arg(deadTcpPort()));
    w->btnConnect->click();
    ASSERT_EQ(scripted->texts().size(), 2);
    EXPECT_TRUE(scripted->texts()[1].startsWith("Error connecting to your bridge: "))
        << scripted->texts()[1].toStdString();
    EXPECT_EQ(logTexts().last(), scripted->texts()[1]);
    EXPECT_EQ(w->http.readTimeout(), 2000);
}

TEST_F(DiscoveryTest, APairedBridgeLoadsAtOnceAndAtEveryLaterStartUp) {
    startCluster(1, false);  // the bridge does not know the fixed user name
    auto& b = cluster->bridge(0);
    b.pressLinkButton();
    QString issued, clientKey;
    {
        auto w = startLumora();
        w->eIP->setText(q(b.address()));
        w->btnConnect->click();
        ASSERT_EQ(scripted->texts().size(), 2);
        const QString done = scripted->texts()[1];
        ASSERT_TRUE(done.startsWith("Connected to bridge succeeded: ")) << done.toStdString();
        // The prefix "Connected to bridge succeeded: " is 31 characters long, and chopped(1)
        // removes the closing full stop. What remains is the issued name, expected to be 40
        // characters.
        issued = done.mid(31).chopped(1);
        EXPECT_EQ(issued.size(), 40);
        EXPECT_TRUE(logTexts().contains(
            QStringLiteral("Connected to bridge on IP: %1.").arg(q(b.address()))));

        IniFile ini;
        ini.load(dir.filePath("bridges.ini"));
        // With one record, count is "0". With two records the next test reads "1", so count holds
        // the last record's index, not the number of records.
        EXPECT_EQ(ini.value("settings", "count"), "0");
        EXPECT_EQ(ini.value("0", "ip"), q(b.address()));
        EXPECT_EQ(ini.value("0", "hash"), issued);
        // the stream's key issued with the name is kept with it
        clientKey = ini.value("0", "clientkey");
        EXPECT_TRUE(BridgeRegistry::isClientKey(clientKey)) << clientKey.toStdString();
        ASSERT_EQ(w->bridges().size(), 1);
        EXPECT_EQ(w->bridges().first()->ClientKey, clientKey);
    }
    // Three restarts: the first converts the pairing file; all use the issued name.
    for (int restart = 1; restart <= 3; ++restart) {
        // Journal and log are cleared for each restart, so every count below describes a single
        // start-up.
        b.clearJournal();
        LogBook::instance().clear();
        auto w = startLumora();
        // The first restart converts the pairing file into the registry and deletes it. Later
        // restarts must not bring it back.
        EXPECT_FALSE(QFile::exists(dir.filePath("bridges.ini"))) << restart;
        BridgeRegistry r;
        r.load(dir.path());
        EXPECT_EQ(r.serials(), QStringList{q(b.serial())});
        EXPECT_EQ(r.userName(q(b.serial())), issued);
        EXPECT_EQ(r.clientKey(q(b.serial())), clientKey);
        ASSERT_EQ(w->bridges().size(), 1) << restart;
        EXPECT_EQ(w->bridges().first()->ClientKey, clientKey) << restart;
        EXPECT_EQ(r.lastIp(q(b.serial())), q(b.address()));
        EXPECT_TRUE(logTexts().contains(
            QStringLiteral("Connected to bridge on IP: %1.").arg(q(b.address()))))
            << restart;
        EXPECT_FALSE(logTexts().join('\n').contains("Not authorized")) << restart;
        // Every restart checks with the issued name exactly once and never with the fixed key.
        EXPECT_EQ(countPath(b, "GET", "/api/" + issued.toStdString()), 1) << restart;
        EXPECT_EQ(countPath(b, "GET", "/api/" + std::string(kFixedKey)), 0) << restart;
    }
}

TEST_F(DiscoveryTest, TwoPairingsBeforeARestartAreBothConverted) {
    startCluster(2, false);
    for (int i : {0, 1}) cluster->bridge(i).pressLinkButton();
    {
        auto w = startLumora();
        for (int i : {0, 1}) {
            w->eIP->setText(q(cluster->bridge(i).address()));
            w->btnConnect->click();
        }
        IniFile ini;
        ini.load(dir.filePath("bridges.ini"));
        EXPECT_EQ(ini.value("settings", "count"), "1");
        // Sections are listed in file order: settings, then records 0 and 1.
        EXPECT_EQ(ini.sections(), (QStringList{"settings", "0", "1"}));
        EXPECT_EQ(ini.value("1", "ip"), q(cluster->bridge(1).address()));
    }
    QFile::remove(dir.filePath("bridges.20"));  // as before issued names were kept at pairing
    LogBook::instance().clear();
    auto w = startLumora();
    EXPECT_FALSE(QFile::exists(dir.filePath("bridges.ini")));
    BridgeRegistry r;
    r.load(dir.path());
    EXPECT_EQ(r.serials(),
              (QStringList{q(cluster->bridge(0).serial()), q(cluster->bridge(1).serial())}));
    for (int i : {0, 1})
        EXPECT_TRUE(logTexts().contains(
            QStringLiteral("Connected to bridge on IP: %1.").arg(q(cluster->bridge(i).address()))));
}

TEST_F(DiscoveryTest, ConversionReadsRecordZeroWithoutSettingsAndKeepsWhatItCannotReach) {
    startCluster(2, false);
    auto& a = cluster->bridge(0);
    auto& b = cluster->bridge(1);
    a.pressLinkButton();
    b.pressLinkButton();
    // Pair by hand to get issued names, then write a pairing file without "settings".
    auto pair = [](sim::BridgeSim& s) {
        httplib::Client c("127.0.0.1", s.port());
        auto res = c.Post("/api", R"({"devicetype":"test"})", "application/json");
        return QString::fromStdString(
            nlohmann::json::parse(res->body)[0]["success"]["username"].get<std::string>());
    };
    const QString userA = pair(a), userB = pair(b);
    {
        QFile f(dir.filePath("bridges.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is written without a [settings] section, so it has no count.
        f.write(QStringLiteral("[0]\nip=%1\nhash=%2\n[1]\nip=%3\nhash=%4\n")
                    .arg(q(a.address()), userA, q(b.address()), userB)
                    .toUtf8());
    }
    auto w = startLumora();
    BridgeRegistry r;
    r.load(dir.path());
    // Only bridge a ends up in the registry: without settings, only record 0 is read. The pairing
    // file is still removed.
    EXPECT_EQ(r.serials(), QStringList{q(a.serial())});
    EXPECT_EQ(r.userName(q(a.serial())), userA);
    EXPECT_FALSE(QFile::exists(dir.filePath("bridges.ini")));
    w.reset();

    // A record whose bridge is away keeps its user name for the next start-up.
    PairingFile p;
    p.load(dir.path());
    // Index 0 shows the file had been removed by the conversion, so this is the first record of a
    // new file.
    ASSERT_EQ(p.addRecord(QStringLiteral("127.0.0.1:%1").arg(deadTcpPort()), "someone"), 0);
    w = startLumora();
    // The record's bridge does not answer, so the file stays for the next start-up.
    EXPECT_TRUE(QFile::exists(dir.filePath("bridges.ini")));
}

TEST_F(DiscoveryTest, ABridgeNamedOnTheCommandLineIsCheckedAndOfferedForPairing) {
    startCluster(1);
    extraArgs = {"--bridge", q(cluster->bridge(0).address())};
    auto w = startLumora();
    EXPECT_EQ(entries(w->lbBridges), QStringList{q(cluster->bridge(0).address())});
    EXPECT_EQ(w->eIP->text(), q(cluster->bridge(0).address()));
    EXPECT_TRUE(logTexts().contains(
        QStringLiteral("Connected to bridge on IP: %1.").arg(q(cluster->bridge(0).address()))));
}

TEST_F(DiscoveryTest, TheServiceIsReachedOverVerifiedHttpsOnly) {
    startCluster(2);
    const QString cert = dir.filePath("service-cert.pem");
    ASSERT_TRUE(cluster->startHttpsDiscovery(0, cert.toStdString(),
                                             dir.filePath("service-key.pem").toStdString()));
    discoveryUrl = QStringLiteral("https://127.0.0.1:%1/api/nupnp").arg(cluster->httpsPort());

    // A certificate nobody vouches for: refused, silently, as any unreachable service.
    auto w = startLumora();
    EXPECT_TRUE(entries(w->lbBridges).isEmpty());
    EXPECT_FALSE(w->bridgeListSorted());

    // The same service with its certificate trusted.
    extraArgs = {"--ca-file", cert};
    w = startLumora();
    EXPECT_EQ(entries(w->lbBridges).size(), 2);
    EXPECT_TRUE(w->bridgeListSorted());
}

TEST_F(DiscoveryTest, AReplyWithNothingUsableRecordsNothingAndFreesTheButton) {
    TestHttpServer odd;
    auto w = startLumora();
    // None of these replies contains a usable user name. The only message is the prompt, the
    // button becomes enabled again, and nothing is written.
    for (const char* body : {"[]", R"([{"success":{"username":""}}])", R"([{"success":{}},7])"}) {
        odd.setHandler([body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/json");
        });
        scripted->shown.clear();
        w->eIP->setText(QStringLiteral("127.0.0.1:%1").arg(odd.port()));
        w->btnConnect->click();
        EXPECT_TRUE(w->btnConnect->isEnabled()) << body;
        EXPECT_EQ(scripted->texts(),
                  QStringList{"Press the link button on the HUE bridge, then click OK."})
            << body;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("bridges.ini")));
}

namespace {
// Presses the link button, then pairs directly and returns the issued user name from the first
// success element.
QString pairByHand(sim::BridgeSim& s) {
    s.pressLinkButton();
    httplib::Client c("127.0.0.1", s.port());
    auto res = c.Post("/api", R"({"devicetype":"test"})", "application/json");
    return QString::fromStdString(
        nlohmann::json::parse(res->body)[0]["success"]["username"].get<std::string>());
}

// Delays the simulator's replies on the given path by ms. The callers' path strings use ^ and $
// anchors.
sim::Fault latency(const std::string& path, int ms) {
    sim::Fault f;
    f.kind = sim::FaultKind::Latency;
    f.path = path;
    f.latencyMs = ms;
    return f;
}
}  // namespace

// Each pairing record whose bridge answers (within the start-up's 500 ms) is
// carried over; the file keeps only the others, and goes once none is left.
TEST_F(DiscoveryTest, PairingRecordsAreCarriedOverOneByOne) {
    startCluster(2, false);
    auto& a = cluster->bridge(0);
    auto& b = cluster->bridge(1);
    const QString userA = pairByHand(a), userB = pairByHand(b);
    PairingFile p;
    ASSERT_EQ(p.load(dir.path()), QString());
    ASSERT_EQ(p.addRecord(q(a.address()), userA), 0);
    ASSERT_EQ(p.addRecord(q(b.address()), userB), 1);
    // Bridge b's /config answers only after 700 ms, so at start-up only a's record is converted.
    const int slow = b.setFault(latency("/config$", 700));  // inside 1000 ms, beyond 500 ms

    auto w = startLumora();
    BridgeRegistry r;
    ASSERT_EQ(r.load(dir.path()), QString());
    EXPECT_EQ(r.serials(), QStringList{q(a.serial())});
    PairingFile left;
    ASSERT_EQ(left.load(dir.path()), QString());
    // The remaining file holds b's record alone, now at index 0. With count being the last index,
    // that gives 0.
    EXPECT_EQ(left.count(), 0);
    EXPECT_EQ(left.records(), (QList<PairingRecord>{{q(b.address()), userB}}));
    const QString kept = QStringLiteral(
                             "Pairing record for %1 kept for the next start-up: the bridge did not "
                             "answer.")
                             .arg(q(b.address()));
    EXPECT_EQ(logTexts().count(kept), 1);
    EXPECT_EQ(w->http.readTimeout(), 1000);
    // After start-up the read time-out is back at 1000 ms and the connect time-out is 7500 ms.
    EXPECT_EQ(w->http.connectTimeout(), 7500);
    w.reset();

    // Without the delay, the next start-up converts b too, removes the file and no longer logs the
    // kept message.
    b.clearFault(slow);
    LogBook::instance().clear();
    w = startLumora();
    EXPECT_FALSE(QFile::exists(dir.filePath("bridges.ini")));
    ASSERT_EQ(r.load(dir.path()), QString());
    EXPECT_EQ(r.serials(), (QStringList{q(a.serial()), q(b.serial())}));
    EXPECT_EQ(r.userName(q(b.serial())), userB);
    EXPECT_EQ(logTexts().count(kept), 0);
}

// At start-up the check waits 500 ms for a bridge; later 1000 ms.
TEST_F(DiscoveryTest, StartUpAndLaterTimeOuts) {
    startCluster(1);
    auto& b = cluster->bridge(0);
    writeRegistry({{b.serial(), q(b.address())}});
    // Only the key check is delayed, by 700 ms: longer than start-up's 500 ms wait but within the
    // later 1000 ms.
    b.setFault(latency("^/api/" + std::string(kFixedKey) + "$", 700));
    auto w = startLumora();
    // Only Home is present, because the late answer at start-up loaded no bridge.
    EXPECT_EQ(w->TTree->topLevelItemCount(), 1) << "a 700 ms answer is too late at start-up";
    EXPECT_EQ(countPath(b, "GET", "/api/" + std::string(kFixedKey)), 1);
    EXPECT_EQ(w->http.readTimeout(), 1000);
    EXPECT_EQ(w->http.connectTimeout(), 7500);
    // Calling the bridge set-up directly, after start-up, uses the longer time-out, so the same
    // 700 ms answer now loads the bridge.
    w->InitializeBridge(q(b.address()), QString::fromLatin1(kFixedKey), -1);
    EXPECT_EQ(w->TTree->topLevelItemCount(), 2) << "later, 700 ms is within the time-out";
    EXPECT_TRUE(
        logTexts().contains(QStringLiteral("Connected to bridge on IP: %1.").arg(q(b.address()))));
}

TEST_F(DiscoveryTest, ABridgeThatRefusesTheKeyIsReportedAndNotLoaded) {
    startCluster(1, false);
    auto& b = cluster->bridge(0);
    writeRegistry({{b.serial(), q(b.address())}});
    auto w = startLumora();
    // The bridge does not know the fixed key. Start-up logs how to reconnect, and the tree and
    // bridge list stay without it.
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Not authorized to use bridge on IP: ") +
                                    q(b.address()) +
                                    QStringLiteral(" please reconnect using the Home tab.")));
    EXPECT_EQ(w->TTree->topLevelItemCount(), 1);
    EXPECT_TRUE(w->bridges().isEmpty());
}

// A serial that is no bridge id never becomes a registry section.
TEST_F(DiscoveryTest, ABridgeReportingNoBridgeIdIsIgnored) {
    startCluster(1);
    auto& b = cluster->bridge(0);
    // The first MAC contains characters that are not hex digits. The second is 70000 characters
    // long.
    for (const std::string& mac : {std::string("00:17:88:zz:b2:c3"), std::string(70000, 'a')}) {
        // Only the first 20 characters go into failure messages, which keeps the long case
        // readable.
        SCOPED_TRACE(mac.substr(0, 20));
        sim::Fault odd;
        odd.kind = sim::FaultKind::Reply;
        odd.path = "/config$";
        odd.replyBody = R"({"name":"Odd","mac":")" + mac + R"("})";
        // Replaces /config's reply with this MAC, so the serial the program derives from it is not
        // a bridge id.
        const int fault = b.setFault(odd);
        b.pressLinkButton();
        LogBook::instance().clear();
        scripted->shown.clear();
        auto w = startLumora();
        w->eIP->setText(q(b.address()));
        w->btnConnect->click();
        // Pairing itself still succeeds, but no registry is created.
        ASSERT_TRUE(scripted->texts().last().startsWith("Connected to bridge succeeded: "));
        EXPECT_FALSE(QFile::exists(dir.filePath("bridges.20")));
        const QString serial = q(mac).remove(u':');
        EXPECT_TRUE(logTexts().contains(
            QStringLiteral(
                "Ignoring the bridge at %1: its serial number \"%2\" is not a bridge id.")
                .arg(q(b.address()), serial.size() > 40 ? serial.left(40) + "..." : serial)));
        w.reset();
        // The next start-up drops its pairing record rather than keep it forever.
        w = startLumora();
        EXPECT_FALSE(QFile::exists(dir.filePath("bridges.ini")));
        BridgeRegistry r;
        ASSERT_EQ(r.load(dir.path()), QString());
        EXPECT_TRUE(r.serials().isEmpty());
        w.reset();
        // The registry file is removed and the fault cleared, so the next MAC starts from the same
        // state.
        QFile::remove(dir.filePath("bridges.20"));
        b.clearFault(fault);
    }
}

// A registry the reader cannot read whole is never written over, and the user
// is told once what is wrong and where.
TEST_F(DiscoveryTest, AnUnreadableRegistryIsKeptAndToldOnce) {
    startCluster(1, false);
    auto& b = cluster->bridge(0);
    const QString user = pairByHand(b);
    static const char text[] = "[aa]\nlastip=127.0.0.1:9\n\0[bb]\nlastip=127.0.0.1:9\n";
    // Constructing with an explicit length keeps the embedded NUL. The length sizeof text - 1
    // drops only the terminating NUL.
    const QByteArray registry(text, sizeof text - 1);
    {
        QFile f(dir.filePath("bridges.20"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(registry);
    }
    PairingFile p;
    ASSERT_EQ(p.load(dir.path()), QString());
    ASSERT_EQ(p.addRecord(q(b.address()), user), 0);
    auto w = startLumora();
    int told = 0;
    for (const QString& line : logTexts())
        if (line.contains("bridges.20") && line.contains("a NUL byte on line 3")) ++told;
    // Exactly one log line names both the file and the problem, so the user is told once.
    EXPECT_EQ(told, 1);
    QFile f(dir.filePath("bridges.20"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The registry bytes are unchanged, and the pairing record is not converted while the registry
    // cannot be read whole.
    EXPECT_EQ(f.readAll(), registry);
    EXPECT_TRUE(QFile::exists(dir.filePath("bridges.ini")))
        << "kept until the registry is readable";
}
