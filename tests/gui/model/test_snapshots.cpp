// Light-state snapshots, copying between lights and the filling of the pickers,
// against a simulated bridge; every request is checked in the simulator's journal.
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "bridge_api/httpclient.h"
#include "model/tgroup.h"
#include "support/lumorafixture.h"

using namespace lumoratest;
using sim::Json;

namespace {
const char* kRestoreNote =
    "Please note: All lights will be turned on, because settings won't apply on lights that are "
    "off. The lights that where saved \"Off\" will go off automatically.";

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

std::string section(const char* number, const char* values) {
    return std::string("[") + number + "]\n" + values;
}
}  // namespace

class Snapshots : public LumoraFixture {
protected:
    void send(const std::string& method, const std::string& resource, const std::string& body) {
        HttpClient http;
        http.setReadTimeout(2000);
        const auto r = http.request(
            method, "http://" + sim().address() + "/api/" + sim::kLumoraKey + resource, body);
        ASSERT_TRUE(r.ok);
    }
    // A bridge holding only the given lights of the small fixture (all when none are given).
    void startWithLights(const std::vector<int>& keep) {
        startBridges({"small"});
        for (int n = 1; n <= 16 && !keep.empty(); ++n)
            if (std::find(keep.begin(), keep.end(), n) == keep.end())
                send("DELETE", "/lights/" + std::to_string(n), "");
        startLumora();
        select(bridge()->bBulbsTreeItem);
        sim().clearJournal();
    }
    std::vector<sim::JournalEntry> statePuts() {
        std::vector<sim::JournalEntry> out;
        for (const auto& e : sim().journal())
            if (e.method == "PUT" && e.path.find("/lights/") != std::string::npos) out.push_back(e);
        return out;
    }
    void restore(const QString& path) {
        scripted->queueFiles({path});
        QTest::mouseClick(bridge()->bLoadBulbState, Qt::LeftButton);
    }
};

TEST_F(Snapshots, SavingWritesEveryLightInListOrderWithTheBridgesCurrentValues) {
    startWithLights({1, 2, 5});
    send("PUT", "/lights/2/state", R"({"bri":33,"xy":[0.4,0.4]})");  // newer than the models
    ASSERT_NE(bulb(2)->FState_bri, 33);
    scripted->queueFiles({dir.filePath("home")});
    QTest::mouseClick(bridge()->bSaveBulbState, Qt::LeftButton);
    ASSERT_EQ(requests(sim(), "GET", "/lights").size(), 1u);
    const Json l1 = sim().lightState("1");
    const Json l5 = sim().lightState("5");
    const std::string expected =
        section("1", ("State_on=1\nState_bri=" + std::to_string(l1["bri"].get<int>()) +
                      "\nState_hue=" + std::to_string(l1["hue"].get<int>()) +
                      "\nState_sat=" + std::to_string(l1["sat"].get<int>()) +
                      "\nState_xy_x=0.4573\nState_xy_y=0.41\nState_ct=366\nState_alert=none\n"
                      "State_effect=none\nState_colormode=hs\nState_reachable=1\n")
                         .c_str()) +
        section("2", "State_on=1\nState_bri=33\n") +
        "State_hue=" + std::to_string(sim().lightState("2")["hue"].get<int>()) + "\n" +
        "State_sat=" + std::to_string(sim().lightState("2")["sat"].get<int>()) + "\n" +
        "State_xy_x=0.4\nState_xy_y=0.4\nState_ct=366\nState_alert=none\nState_effect=none\n"
        "State_colormode=xy\nState_reachable=1\n" +
        section("5", ("State_on=1\nState_bri=" + std::to_string(l5["bri"].get<int>()) +
                      "\nState_hue=" + std::to_string(l5["hue"].get<int>()) +
                      "\nState_sat=" + std::to_string(l5["sat"].get<int>()) +
                      "\nState_xy_x=0.4573\nState_xy_y=0.41\nState_ct=0\nState_alert=none\n"
                      "State_effect=none\nState_colormode=hs\nState_reachable=1\n")
                         .c_str());
    EXPECT_EQ(readAll(dir.filePath("home.bulbstate")).replace("\r\n", "\n").toStdString(),
              expected);

    // A light list that cannot be had writes nothing.
    sim::Fault f;
    f.kind = sim::FaultKind::Error;
    f.path = "/lights$";
    sim().setFault(f);
    scripted->queueFiles({dir.filePath("failed.bulbstate")});
    QTest::mouseClick(bridge()->bSaveBulbState, Qt::LeftButton);
    EXPECT_EQ(scripted->shown.back().text, "Error getting light information from the bridge!");
    EXPECT_FALSE(QFile::exists(dir.filePath("failed.bulbstate")));
    // Cancelling the dialog does nothing at all.
    sim().clearJournal();
    QTest::mouseClick(bridge()->bSaveBulbState, Qt::LeftButton);
    EXPECT_TRUE(sim().journal().empty());
}

TEST_F(Snapshots, RestoreSendsEachLightsBodyAHundredMillisecondsApartAndOffStaysOff) {
    startWithLights({1, 2, 14});
    bulb(2)->objectPage();  // a page whose sliders follow the restore
    const QString path = dir.filePath("evening.bulbstate");
    writeFile(path,
              "[1]\nState_on=1\nState_bri=200\nState_hue=1000\nState_sat=100\nState_xy_x=0\n"
              "State_xy_y=0\nState_ct=300\nState_alert=none\nState_effect=none\n"
              "State_colormode=hs\nState_reachable=1\n"
              "[2]\nState_on=0\nState_bri=50\nState_hue=5\nState_sat=6\nState_xy_x=0,3\n"
              "State_xy_y=0.4\nState_ct=200\nState_alert=none\nState_effect=none\n"
              "State_colormode=xy\nState_reachable=1\n"
              "[14]\nState_on=1\nState_bri=77\nState_colormode=\n");
    restore(path);
    EXPECT_EQ(scripted->shown.back().text, kRestoreNote);
    ASSERT_TRUE(waitUntil([&] { return statePuts().size() == 3; }, 4000));
    const auto all = sim().journal();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0].method, "PUT");
    EXPECT_NE(all[0].path.find("/groups/0/action"), std::string::npos);
    EXPECT_EQ(all[0].body, R"({"on":true})");
    const auto puts = statePuts();
    EXPECT_NE(puts[0].path.find("/lights/1/state"), std::string::npos);
    EXPECT_EQ(puts[0].body, R"({"on":true,"hue":1000,"sat":100,"bri":200})");
    EXPECT_NE(puts[1].path.find("/lights/2/state"), std::string::npos);
    EXPECT_EQ(puts[1].body, R"({"on":false,"xy":[0.3,0.4],"bri":50})");
    EXPECT_NE(puts[2].path.find("/lights/14/state"), std::string::npos);
    EXPECT_EQ(puts[2].body, R"({"on":true,"bri":77})");
    // The pause for the lights to come on, then 100 ms from one light to the next.
    EXPECT_GE(puts[0].arrival_us - all[0].arrival_us, 950'000);
    EXPECT_LT(puts[0].arrival_us - all[0].arrival_us, 1'300'000);
    for (int i = 1; i < 3; ++i) {
        EXPECT_GE(puts[i].arrival_us - puts[i - 1].arrival_us, 60'000) << i;
        EXPECT_LE(puts[i].arrival_us - puts[i - 1].arrival_us, 170'000) << i;
    }
    // The models took the file's values at once; light 2 ends off after having been on.
    EXPECT_FALSE(bulb(2)->FState_on);
    EXPECT_EQ(bulb(2)->FState_colormode, "xy");
    EXPECT_DOUBLE_EQ(bulb(2)->FState_xy_x, 0.3);
    EXPECT_EQ(bulb(2)->TTbBRI->value(), 50);
    ASSERT_TRUE(waitUntil([&] { return !sim().lightState("2")["on"].get<bool>(); }));
    EXPECT_EQ(sim().lightState("14")["bri"], 77);
    EXPECT_EQ(sim().lightState("1")["hue"], 1000);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(statePuts().size(), 3u) << "sliders moved by the restore send nothing";
}

TEST_F(Snapshots, ADecimalCommaFileIsReadUnderADecimalPoint) {
    startWithLights({2});
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    scripted->queueFiles({dir.filePath("comma.bulbstate")});
    QTest::mouseClick(bridge()->bSaveBulbState, Qt::LeftButton);
    QLocale::setDefault(QLocale::c());
    const QByteArray text = readAll(dir.filePath("comma.bulbstate"));
    EXPECT_TRUE(text.contains("State_xy_x=0,4573\r\nState_xy_y=0,41\r\n")) << text.toStdString();

    sim().clearJournal();
    restore(dir.filePath("comma.bulbstate"));
    ASSERT_TRUE(waitUntil([&] { return statePuts().size() == 1; }, 4000));
    EXPECT_NE(statePuts()[0].body.find(R"("xy":[0.4573,0.41])"), std::string::npos)
        << statePuts()[0].body;
}

TEST_F(Snapshots, CopyFromRereadsTheSourceAndSendsItsColourByMode) {
    startWithLights({});
    send("PUT", "/lights/13/state", R"({"ct":300,"bri":90})");  // newer than the model
    Tbulb* target = bulb(1);
    select(target->blBulbTreeItem);
    waitUntil([] { return false; }, 300);
    struct Case {
        int source;
        std::string body;  // empty: nothing is sent
    } cases[] = {
        {13, R"({"on":true,"ct":300,"bri":90,"sat":0})"},
        {7, ""},  // filled below from the bridge
        {2, ""},
        {1, ""},
    };
    const Json seven = sim().lightState("7");
    cases[1].body = "{\"on\":true,\"hue\":" + std::to_string(seven["hue"].get<int>()) +
                    ",\"sat\":" + std::to_string(seven["sat"].get<int>()) +
                    ",\"bri\":" + std::to_string(seven["bri"].get<int>()) + "}";
    for (Case& c : cases) {
        if (c.source == 1) {  // itself: its own values go back
            const Json own = sim().lightState("1");
            c.body = "{\"on\":true,\"hue\":" + std::to_string(own["hue"].get<int>()) +
                     ",\"sat\":" + std::to_string(own["sat"].get<int>()) +
                     ",\"bri\":" + std::to_string(own["bri"].get<int>()) + "}";
        }
        sim().clearJournal();
        target->TcbCopyFrom->setCurrentIndex(
            target->TcbCopyFrom->findData(QVariant::fromValue<QObject*>(bulb(c.source))));
        QTest::mouseClick(target->TbCopyFrom, Qt::LeftButton);
        waitUntil([] { return false; }, 400);
        const auto journal = sim().journal();
        ASSERT_FALSE(journal.empty()) << c.source;
        EXPECT_EQ(journal[0].method, "GET") << c.source;
        EXPECT_NE(journal[0].path.find("/lights/" + std::to_string(c.source)), std::string::npos);
        const auto puts = requests(sim(), "PUT", "/lights/1/state");
        if (c.body.empty()) {
            EXPECT_TRUE(puts.empty()) << c.source;
            EXPECT_EQ(journal.size(), 1u) << "an xy light is re-read, nothing more";
            continue;
        }
        ASSERT_EQ(puts.size(), 1u) << c.source;
        EXPECT_EQ(puts[0].body, c.body) << c.source;
        EXPECT_EQ(requests(sim(), "GET", "/lights/1").size(), c.source == 1 ? 2u : 1u)
            << "the target is re-read after the copy";
    }
    EXPECT_EQ(bulb(13)->FState_ct, 300);  // the source's model took the re-read
}

TEST_F(Snapshots, CopyFromWaitsForASlowRereadAndIgnoresClicksMeanwhile) {
    startWithLights({});
    Tbulb* target = bulb(1);
    select(target->blBulbTreeItem);
    waitUntil([] { return false; }, 300);
    sim::Fault slow;
    slow.kind = sim::FaultKind::Latency;
    slow.path = "/lights/13$";
    slow.method = "GET";
    slow.latencyMs = 400;
    sim().setFault(slow);
    send("PUT", "/lights/13/state", R"({"ct":250,"bri":60})");
    sim().clearJournal();
    target->TcbCopyFrom->setCurrentIndex(
        target->TcbCopyFrom->findData(QVariant::fromValue<QObject*>(bulb(13))));
    // A second click while the first waits for the re-read.
    QTimer::singleShot(100, target->TbCopyFrom, [target] { target->TbCopyFrom->click(); });
    QTest::mouseClick(target->TbCopyFrom, Qt::LeftButton);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(requests(sim(), "GET", "/lights/13").size(), 1u);
    const auto puts = requests(sim(), "PUT", "/lights/1/state");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body, R"({"on":true,"ct":250,"bri":60,"sat":0})");

    // A re-read that takes longer than a second: the source's model is sent as it is.
    sim().clearJournal();
    sim().clearFaults();
    slow.latencyMs = 1500;
    sim().setFault(slow);
    send("PUT", "/lights/13/state", R"({"ct":400})");
    QTest::mouseClick(target->TbCopyFrom, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !requests(sim(), "PUT", "/lights/1/state").empty(); }));
    EXPECT_EQ(requests(sim(), "PUT", "/lights/1/state")[0].body,
              R"({"on":true,"ct":250,"bri":60,"sat":0})");
    const auto get = requests(sim(), "GET", "/lights/13");
    ASSERT_EQ(get.size(), 1u);
    EXPECT_GE(requests(sim(), "PUT", "/lights/1/state")[0].arrival_us - get[0].arrival_us, 950'000);
    ASSERT_TRUE(waitUntil([&] { return bulb(13)->FState_ct == 400; }, 3000));
}

TEST_F(Snapshots, CopyToSendsThisLightsColourToTheChosenLight) {
    startWithLights({});
    Tbulb* source = bulb(7);
    select(source->blBulbTreeItem);
    waitUntil([] { return false; }, 300);
    sim().clearJournal();
    // Nothing chosen in the box: neither button does anything.
    ASSERT_EQ(source->TcbCopyFrom->currentIndex(), -1);
    QTest::mouseClick(source->TbCopyTo, Qt::LeftButton);
    QTest::mouseClick(source->TbCopyFrom, Qt::LeftButton);
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(sim().journal().empty());
    source->TcbCopyFrom->setCurrentIndex(
        source->TcbCopyFrom->findData(QVariant::fromValue<QObject*>(bulb(3))));
    QTest::mouseClick(source->TbCopyTo, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !requests(sim(), "GET", "/lights/3").empty(); }));
    const auto puts = requests(sim(), "PUT", "/lights/3/state");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body, QStringLiteral(R"({"on":%1,"hue":%2,"sat":%3,"bri":%4})")
                                .arg(source->FState_on ? "true" : "false")
                                .arg(source->FState_hue)
                                .arg(source->FState_sat)
                                .arg(source->FState_bri)
                                .toStdString());
    EXPECT_TRUE(requests(sim(), "GET", "/lights/7").empty()) << "the source is not re-read";
    ASSERT_TRUE(waitUntil([&] { return bulb(3)->FState_hue == source->FState_hue; }));
}

TEST_F(Snapshots, PickerFillingAddsOnlyWhatIsMissing) {
    startBridges({"small"},
                 [](sim::BridgeOptions& o) { o.searchDuration = std::chrono::milliseconds(200); });
    startLumora();
    TBridge* b = bridge();
    select(b->bGroupsTreeItem);
    bulb(1)->objectPage();
    bulb(16)->objectPage();
    auto counts = [&] {
        return std::vector<int>{b->TlbNewGroup->count(), bulb(1)->TcbCopyFrom->count(),
                                bulb(16)->TcbCopyFrom->count()};
    };
    const std::vector<int> once = counts();
    EXPECT_EQ(once, (std::vector<int>{16, 16, 16}));
    b->FillCbCopyFromOnBulbs();
    b->FillCbCopyFromOnBulbs();
    EXPECT_EQ(counts(), once);
    EXPECT_EQ(bulb(1)->TcbCopyFrom->itemText(15), bulb(16)->Fname);

    // A light found by a search is added everywhere, and only it.
    send("POST", "/lights", "{}");
    waitUntil([] { return false; }, 400);
    ASSERT_TRUE(b->LoadBulbs(true));
    ASSERT_EQ(b->Bulbs.size(), 17);
    Tbulb* fresh = b->Bulbs.last();
    b->FillCbCopyFromOnBulbs();
    EXPECT_EQ(counts(), (std::vector<int>{17, 17, 17}));
    EXPECT_EQ(b->TlbNewGroup->item(16)->text(), fresh->Fname);
    EXPECT_EQ(bulb(1)->TcbCopyFrom->itemData(16).value<QObject*>(), fresh);
    fresh->objectPage();
    EXPECT_EQ(fresh->TcbCopyFrom->count(), 17);
    EXPECT_EQ(fresh->TcbCopyFrom->itemData(16).value<QObject*>(), fresh);
}
