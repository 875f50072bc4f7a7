// Light-state snapshots, copying between lights and the filling of the pickers,
// against a simulated bridge; every request is checked in the simulator's journal.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "bridge_api/httpclient.h"
#include "model/appcontext.h"
#include "model/bulbstatefile.h"
#include "model/tgroup.h"
#include "schedules/tschedule.h"
#include "support/lumorafixture.h"

using namespace lumoratest;
using sim::Json;

namespace {
// The note shown before a restore, matched word for word against the dialog text.
const char* kRestoreNote =
    "Please note: All lights will be turned on, because settings won't apply on lights that are "
    "off. The lights that where saved \"Off\" will go off automatically.";

// Returns an empty array if the file cannot be opened, so comparisons fail instead of crashing.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Overwrites the file. A failed open aborts only this helper, but it still counts as a test
// failure.
void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Builds one light's section. For example, section("2", "State_on=1\n") gives "[2]\nState_on=1\n".
std::string section(const char* number, const char* values) {
    return std::string("[") + number + "]\n" + values;
}
}  // namespace

// Fixture for snapshots and copying. Each test chooses which lights of the "small" bridge exist,
// then works through the bulbs page and checks the simulator's journal.
class Snapshots : public LumoraFixture {
protected:
    // Sends any method straight to the simulator, without going through Lumora. A failed request
    // aborts the helper and fails the test.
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
        // With keep empty the loop never runs. Otherwise every light from 1 to 16 that is not kept
        // is deleted; for example, keep {1, 2, 5} deletes thirteen lights.
        for (int n = 1; n <= 16 && !keep.empty(); ++n)
            if (std::find(keep.begin(), keep.end(), n) == keep.end())
                send("DELETE", "/lights/" + std::to_string(n), "");
        // Lumora starts only after the deletions, so it sees only the kept lights.
        startLumora();
        select(bridge()->bBulbsTreeItem);
        // Clearing the journal leaves only the requests made by the test itself.
        sim().clearJournal();
    }
    // Every PUT whose path contains "/lights/", in journal order, across all lights.
    std::vector<sim::JournalEntry> statePuts() {
        std::vector<sim::JournalEntry> out;
        for (const auto& e : sim().journal())
            if (e.method == "PUT" && e.path.find("/lights/") != std::string::npos) out.push_back(e);
        return out;
    }
    // Queues the path as the file dialog's answer, then clicks the load button.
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
    // The saved values come from one fresh read of the light list, not from the models.
    ASSERT_EQ(requests(sim(), "GET", "/lights").size(), 1u);
    const Json l1 = sim().lightState("1");
    const Json l5 = sim().lightState("5");
    const std::string expected =
        "[Snapshot]\nBridge=" + sim().serial() + "\nBridgeName=" + sim().name() + "\n" +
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
                         .c_str()) +
        "[End]\nLights=3\n";
    // The file is written with CRLF line ends, which are turned into LF here before comparing.
    EXPECT_EQ(readAll(dir.filePath("home.bulbstate")).replace("\r\n", "\n").toStdString(),
              expected);

    // A light list that cannot be had writes nothing.
    sim::Fault f;
    f.kind = sim::FaultKind::Error;
    // The regex ends in $, so only the light list itself fails, not single lights.
    f.path = "/lights$";
    sim().setFault(f);
    scripted->queueFiles({dir.filePath("failed.bulbstate")});
    QTest::mouseClick(bridge()->bSaveBulbState, Qt::LeftButton);
    // The error message is shown and no file is created.
    EXPECT_EQ(scripted->shown.back().text, "Error getting light information from the bridge!");
    EXPECT_FALSE(QFile::exists(dir.filePath("failed.bulbstate")));
    // Cancelling the dialog does nothing at all.
    sim().clearJournal();
    // No file is queued for this click.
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
    // A second click during the pause is ignored.
    QTimer::singleShot(300, bridge()->bLoadBulbState, [this, path] {
        scripted->queueFiles({path});
        bridge()->bLoadBulbState->click();
    });
    const int logStart = static_cast<int>(LogBook::instance().lines().size());
    restore(path);
    // The note is shown before anything is sent.
    EXPECT_EQ(scripted->shown.back().text, kRestoreNote);
    EXPECT_TRUE(logTexts(logStart).contains(
        path +
        " has no check line (it was written before snapshots had one), so a cut in it "
        "cannot be told."));
    // Three light PUTs are expected, one per light in the file.
    ASSERT_TRUE(waitUntil([&] { return statePuts().size() == 3; }, 4000));
    const auto all = sim().journal();
    // The journal opens with the group 0 action that switches every light on; the light PUTs
    // follow it.
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0].method, "PUT");
    EXPECT_NE(all[0].path.find("/groups/0/action"), std::string::npos);
    EXPECT_EQ(all[0].body, R"({"on":true})");
    const auto puts = statePuts();
    EXPECT_NE(puts[0].path.find("/lights/1/state"), std::string::npos);
    // For an hs light the body is ordered on, hue, sat, bri.
    EXPECT_EQ(puts[0].body, R"({"on":true,"hue":1000,"sat":100,"bri":200})");
    EXPECT_NE(puts[1].path.find("/lights/2/state"), std::string::npos);
    // Light 2 was saved off. It gets on:false together with its colour, so it goes off after the
    // group switched it on.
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
    // The open page's brightness slider shows the restored value.
    EXPECT_EQ(bulb(2)->TTbBRI->value(), 50);
    ASSERT_TRUE(waitUntil([&] { return !sim().lightState("2")["on"].get<bool>(); }));
    EXPECT_EQ(sim().lightState("14")["bri"], 77);
    EXPECT_EQ(sim().lightState("1")["hue"], 1000);
    // After settling, no extra PUT has appeared, so the slider moves caused by the restore sent
    // nothing.
    settle();
    EXPECT_EQ(statePuts().size(), 3u) << "sliders moved by the restore send nothing";
    // Only one group action was sent, so the second click at 300 ms started no second restore.
    EXPECT_EQ(requests(sim(), "PUT", "/groups/0/action").size(), 1u);
}

TEST_F(Snapshots, SnapshotsAreWrittenWithADecimalPointUnderEveryLocale) {
    startWithLights({2});
    // The current default locale is kept so it can be put back after each save.
    const QLocale before;
    for (const QLocale& locale :
         {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        const QString path = dir.filePath(locale.name() + ".bulbstate");
        scripted->queueFiles({path});
        QTest::mouseClick(bridge()->bSaveBulbState, Qt::LeftButton);
        // The locale is reset right after the click. Only the save runs under the test locale, and
        // the restore below runs under the original one.
        QLocale::setDefault(before);
        const QByteArray text = readAll(path);
        // Under both locales, the coordinates must be written with a decimal point and CRLF line
        // ends.
        EXPECT_TRUE(text.contains("State_xy_x=0.4573\r\nState_xy_y=0.41\r\n"))
            << text.toStdString();

        sim().clearJournal();
        restore(path);
        ASSERT_TRUE(waitUntil([&] { return statePuts().size() == 1; }, 4000));
        EXPECT_NE(statePuts()[0].body.find(R"("xy":[0.4573,0.41])"), std::string::npos)
            << statePuts()[0].body;
        // Settling lets this restore finish before the next locale's save starts.
        settle();
    }
}

TEST_F(Snapshots, AFileCutShortIsRefusedWithTheFileErrorAndNothingIsSent) {
    startWithLights({1, 2});
    const QString path = dir.filePath("evening.bulbstate");
    scripted->queueFiles({path});
    QTest::mouseClick(bridge()->bSaveBulbState, Qt::LeftButton);
    QByteArray text = readAll(path);
    // Finds light 2's brightness line by searching from its section header.
    const qsizetype bri = text.indexOf("State_bri=", text.indexOf("[2]"));
    ASSERT_GT(bri, 0);
    // bri + 11 keeps the 10 characters of "State_bri=" plus one digit, cutting the file in the
    // middle of a value.
    writeFile(path, text.left(bri + 11));  // "State_bri=2" of a longer value
    sim().clearJournal();
    restore(path);
    EXPECT_EQ(scripted->shown.back().text,
              "The file " + path +
                  " cannot be read: it does not end with its check line (\"Lights=\" and the "
                  "number of lights it holds), so it is not whole.");
    settle();
    // A refused file sends nothing, not even the switch-on.
    EXPECT_TRUE(sim().journal().empty());
}

TEST_F(Snapshots, RestoreSendsExactlyTheLightsOfTheFileAndOnlyWhatEachLightTakes) {
    // All sixteen lights are kept.
    startWithLights({});
    // A snapshot of lights 3 and 13 (a colour-temperature light) of this bridge.
    BulbStateFile file;
    file.setBridge(q(sim().serial()), q(sim().name()));
    for (const char* n : {"3", "13"}) {
        const OrderedJson light = getOrdered(sim(), std::string("/lights/") + n);
        // writeLight takes the light's JSON as read from the bridge.
        file.writeLight(std::stoi(n), &light);
    }
    const QString path = dir.filePath("two.bulbstate");
    // save returns an empty string when it succeeds.
    ASSERT_TRUE(file.save(path).isEmpty());
    // Light 13 is in the file and light 2 is not; both are turned off first.
    send("PUT", "/lights/13/state", R"({"on":false})");
    send("PUT", "/lights/2/state", R"({"on":false})");
    sim().clearJournal();
    const int logStart = static_cast<int>(LogBook::instance().lines().size());
    restore(path);
    // Four PUTs: a switch-on for each of the file's two lights, then each light's state.
    ASSERT_TRUE(waitUntil([&] { return statePuts().size() == 4; }, 5000));
    settle();
    const auto puts = statePuts();
    ASSERT_EQ(puts.size(), 4u);
    // No group action is sent, because the file does not hold every light.
    EXPECT_TRUE(requests(sim(), "PUT", "/groups/0/action").empty()) << "no other light comes on";
    const Json three = sim().lightState("3");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/lights/3/state", R"({"on":true})"},
        {"/lights/13/state", R"({"on":true})"},
        {"/lights/3/state", "{\"on\":" + three["on"].dump() +
                                ",\"hue\":" + std::to_string(three["hue"].get<int>()) +
                                ",\"sat\":" + std::to_string(three["sat"].get<int>()) +
                                ",\"bri\":" + std::to_string(three["bri"].get<int>()) + "}"},
        {"/lights/13/state", "{\"on\":true,\"ct\":366,\"bri\":" +
                                 std::to_string(sim().lightState("13")["bri"].get<int>()) + "}"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NE(puts[i].path.find(expected[i].first), std::string::npos) << i;
        EXPECT_EQ(puts[i].body, expected[i].second) << i;
        // No reply holds an error, so each light was sent only members it accepts.
        EXPECT_EQ(puts[i].reply.find("error"), std::string::npos) << puts[i].reply;
    }
    EXPECT_FALSE(sim().lightState("2")["on"].get<bool>()) << "a light not in the file stays off";
    const QStringList log = logTexts(logStart);
    EXPECT_FALSE(log.join('\n').contains("not available")) << log.join('\n').toStdString();
    // Builds the log's list of lights not in the file, as name(number), in the bridge's order.
    QStringList others;
    for (Tbulb* l : bridge()->Bulbs)
        if (l->FBulbNum != 3 && l->FBulbNum != 13)
            others << QStringLiteral("%1(%2)").arg(l->Fname).arg(l->FBulbNum);
    EXPECT_TRUE(log.contains(path + " does not hold these lights of bridge \"" + q(sim().name()) +
                             "\" (" + q(sim().serial()) +
                             "); they are left as they are: " + others.join(", ") + "."))
        << log.join('\n').toStdString();
}

TEST_F(Snapshots, ASnapshotOfAnotherBridgeIsRestoredOnlyWhenTheUserSaysSo) {
    startWithLights({1});
    BulbStateFile file;
    // A serial and name that differ from the simulator's, so the restore asks before going on.
    file.setBridge("0017880000ff", "Holiday home");
    const OrderedJson light = getOrdered(sim(), "/lights/1");
    file.writeLight(1, &light);
    const QString path = dir.filePath("other.bulbstate");
    ASSERT_TRUE(file.save(path).isEmpty());
    const QString question =
        "This snapshot was taken of bridge \"Holiday home\" (0017880000ff), "
        "not of bridge \"" +
        q(sim().name()) + "\" (" + q(sim().serial()) +
        "). Its light numbers may name other lights here.\r\n\r\nRestore "
        "it on \"" +
        q(sim().name()) + "\" (" + q(sim().serial()) + ") anyway?";
    // First the answer is no, then yes.
    for (const bool yes : {false, true}) {
        sim().clearJournal();
        scripted->queueYesNo(yes);
        restore(path);
        // The question is found among all dialogs shown, by its yesNo kind.
        const auto asked =
            std::find_if(scripted->shown.begin(), scripted->shown.end(),
                         [](const ScriptedDialogs::Shown& d) { return d.kind == "yesNo"; });
        ASSERT_NE(asked, scripted->shown.end());
        EXPECT_EQ(asked->text, question);
        // The shown list is cleared so the next round only finds its own question.
        scripted->shown.clear();
        settle();
        // Saying no sends nothing. Saying yes restores the one light with a single PUT.
        EXPECT_EQ(statePuts().size(), yes ? 1u : 0u) << yes;
    }
}

TEST_F(Snapshots, SavingKeepsTheWindowPaintedAndARestoreShowsItsProgress) {
    startWithLights({1, 2, 3, 4});
    sim::Fault slow;
    slow.kind = sim::FaultKind::Latency;
    // Delays only the light list's GET, by 600 ms.
    slow.path = "/lights$";
    slow.method = "GET";
    slow.latencyMs = 600;
    sim().setFault(slow);
    // A timer of the window fires while the bridge has not answered yet.
    bool servedMeanwhile = false;
    QTimer tick;
    // Every 20 ms the timer looks for a light list GET that has not been answered yet. That can
    // only happen if the event loop keeps running while the save waits.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        for (const auto& e : requests(sim(), "GET", "/lights"))
            if (e.status == 0) servedMeanwhile = true;
    });
    tick.start(20);
    const QString path = dir.filePath("slow.bulbstate");
    scripted->queueFiles({path});
    QTest::mouseClick(bridge()->bSaveBulbState, Qt::LeftButton);
    tick.stop();
    EXPECT_TRUE(servedMeanwhile);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(bridge()->bSaveBulbState->isEnabled());

    // The restore counts its lights as their replies come.
    sim().clearFaults();
    QProgressBar* bar = bridge()->pbBulbState;
    QList<int> seen;
    // Values are recorded only while the bar is visible, leaving out any reset made as it is
    // hidden.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) {
        if (bar->isVisible()) seen << v;
    });
    const int logStart = static_cast<int>(LogBook::instance().lines().size());
    restore(path);
    // Right after the click the bar is shown, scaled to the four lights, and the load button is
    // disabled.
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), 4);
    EXPECT_FALSE(bridge()->bLoadBulbState->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return bar->isHidden(); }, 5000));
    // One step per light reply, counting from 1 to 4.
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4}));
    EXPECT_TRUE(bridge()->bLoadBulbState->isEnabled());
    EXPECT_TRUE(logTexts(logStart).contains("Restored 4 lights of bridge \"" + q(sim().name()) +
                                            "\" (" + q(sim().serial()) + ")."));
}

TEST_F(Snapshots, CopyFromRereadsTheSourceAndSendsItsColourByMode) {
    startWithLights({});
    send("PUT", "/lights/13/state", R"({"ct":300,"bri":90})");  // newer than the model
    Tbulb* target = bulb(1);
    select(target->blBulbTreeItem);
    settle();
    // Source 13 is a colour-temperature light and source 7 an hs light. Source 2 is an xy light,
    // for which nothing is sent. Source 1 is the target itself.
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
    // Light 7's expected body is built from its current values on the bridge.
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
        // The source is chosen by the object stored as the item's data.
        target->TcbCopyFrom->setCurrentIndex(
            target->TcbCopyFrom->findData(QVariant::fromValue<QObject*>(bulb(c.source))));
        QTest::mouseClick(target->TbCopyFrom, Qt::LeftButton);
        settle();
        const auto journal = sim().journal();
        // Each copy starts with a fresh read of the source.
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
        // The target is read again after the copy. When the source is the target, both reads are
        // GETs of light 1, which makes 2.
        EXPECT_EQ(requests(sim(), "GET", "/lights/1").size(), c.source == 1 ? 2u : 1u)
            << "the target is re-read after the copy";
    }
    EXPECT_EQ(bulb(13)->FState_ct, 300);  // the source's model took the re-read
}

TEST_F(Snapshots, CopyFromWaitsForASlowRereadAndIgnoresClicksMeanwhile) {
    startWithLights({});
    Tbulb* target = bulb(1);
    select(target->blBulbTreeItem);
    settle();
    sim::Fault slow;
    slow.kind = sim::FaultKind::Latency;
    // Delays only light 13's GET, by 400 ms.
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
    settle();
    // The second click sent no read of its own.
    EXPECT_EQ(requests(sim(), "GET", "/lights/13").size(), 1u);
    const auto puts = requests(sim(), "PUT", "/lights/1/state");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body, R"({"on":true,"ct":250,"bri":60,"sat":0})");

    // A re-read that takes longer than a second: the source's model is sent as it is.
    sim().clearJournal();
    sim().clearFaults();
    // 1500 ms is longer than the one-second wait, so the copy goes ahead with the model it has.
    slow.latencyMs = 1500;
    sim().setFault(slow);
    // The bridge now has ct 400, but the body below still carries 250, the model's value.
    send("PUT", "/lights/13/state", R"({"ct":400})");
    QTest::mouseClick(target->TbCopyFrom, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !requests(sim(), "PUT", "/lights/1/state").empty(); }));
    EXPECT_EQ(requests(sim(), "PUT", "/lights/1/state")[0].body,
              R"({"on":true,"ct":250,"bri":60,"sat":0})");
    const auto get = requests(sim(), "GET", "/lights/13");
    ASSERT_EQ(get.size(), 1u);
    // The second counts from the click; the bridge's traffic budget may hold the re-read
    // up to a tenth of a second behind the light command before it.
    EXPECT_GE(requests(sim(), "PUT", "/lights/1/state")[0].arrival_us - get[0].arrival_us, 850'000);
    // Once the slow reply arrives, the source's model takes 400.
    ASSERT_TRUE(waitUntil([&] { return bulb(13)->FState_ct == 400; }, 3000));
}

TEST_F(Snapshots, CopyToSendsThisLightsColourToTheChosenLight) {
    startWithLights({});
    Tbulb* source = bulb(7);
    select(source->blBulbTreeItem);
    settle();
    sim().clearJournal();
    // Nothing chosen in the box: neither button does anything.
    ASSERT_EQ(source->TcbCopyFrom->currentIndex(), -1);
    QTest::mouseClick(source->TbCopyTo, Qt::LeftButton);
    QTest::mouseClick(source->TbCopyFrom, Qt::LeftButton);
    settle();
    EXPECT_TRUE(sim().journal().empty());
    source->TcbCopyFrom->setCurrentIndex(
        source->TcbCopyFrom->findData(QVariant::fromValue<QObject*>(bulb(3))));
    // Copies from light 7 to light 3.
    QTest::mouseClick(source->TbCopyTo, Qt::LeftButton);
    // The copy ends by reading the target light 3 again.
    ASSERT_TRUE(waitUntil([&] { return !requests(sim(), "GET", "/lights/3").empty(); }));
    const auto puts = requests(sim(), "PUT", "/lights/3/state");
    ASSERT_EQ(puts.size(), 1u);
    // The body comes from the source's model, in hs form since light 7 is an hs light.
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
    // The simulator's search option is set to 1 for this test, which lets the search below turn up
    // a new light.
    startBridges({"small"}, [](sim::BridgeOptions& o) { o.searchActivePolls = 1; });
    startLumora();
    TBridge* b = bridge();
    select(b->bGroupsTreeItem);
    // Opening these pages creates their copy-from boxes, which the counts below read.
    bulb(1)->objectPage();
    bulb(16)->objectPage();
    auto counts = [&] {
        return std::vector<int>{b->TlbNewGroup->count(), bulb(1)->TcbCopyFrom->count(),
                                bulb(16)->TcbCopyFrom->count()};
    };
    const std::vector<int> once = counts();
    // Each picker holds all sixteen lights once.
    EXPECT_EQ(once, (std::vector<int>{16, 16, 16}));
    // Filling again adds nothing, because every light is already there.
    b->FillCbCopyFromOnBulbs();
    b->FillCbCopyFromOnBulbs();
    EXPECT_EQ(counts(), once);
    // Index 15 is the sixteenth entry, light 16.
    EXPECT_EQ(bulb(1)->TcbCopyFrom->itemText(15), bulb(16)->Fname);

    // A light found by a search is added everywhere, and only it.
    select(b->bMainTreeItem);
    QTest::mouseClick(b->bSearch4Bulbs, Qt::LeftButton);
    // Waits for the seventeenth light and for the search button to be enabled again.
    ASSERT_TRUE(waitUntil([&] { return b->Bulbs.size() == 17 && b->bSearch4Bulbs->isEnabled(); }));
    Tbulb* fresh = b->Bulbs.last();
    EXPECT_EQ(counts(), (std::vector<int>{17, 17, 17}));
    // The new light is appended at index 16 in each picker.
    EXPECT_EQ(b->TlbNewGroup->item(16)->text(), fresh->Fname);
    EXPECT_EQ(bulb(1)->TcbCopyFrom->itemData(16).value<QObject*>(), fresh);
    fresh->objectPage();
    // A page opened after the search lists all 17 lights, including the light itself at index 16.
    EXPECT_EQ(fresh->TcbCopyFrom->count(), 17);
    EXPECT_EQ(fresh->TcbCopyFrom->itemData(16).value<QObject*>(), fresh);
}

TEST_F(Snapshots, ARenamedLightOrGroupShowsItsNewNameInEveryPicker) {
    startBridges({"small"});
    startLumora();
    TBridge* b = bridge();
    // These pages are opened so every picker checked below exists.
    select(b->bGroupsTreeItem);
    select(b->bSchedulesTreeItem);
    bulb(1)->objectPage();
    ASSERT_FALSE(b->Schedules.isEmpty());
    TSchedule* schedule = b->Schedules.first();
    schedule->objectPage();
    select(b->bBulbsTreeItem);
    Tbulb* lamp = bulb(2);
    QObject* const asData = lamp;
    // Returns "(missing)" instead of a row text when the object is not in the box, which keeps
    // failure messages readable.
    auto comboText = [&](QComboBox* box, QObject* object) {
        const int i = box->findData(QVariant::fromValue(object));
        return i < 0 ? QStringLiteral("(missing)") : box->itemText(i);
    };
    auto listText = [&](QListWidget* list, QObject* object) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).value<QObject*>() == object)
                return list->item(i)->text();
        return QStringLiteral("(missing)");
    };

    lamp->TSetNameEdit->setText("Reading nook");
    QTest::mouseClick(lamp->TSetNameButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return lamp->Fname == "Reading nook"; }));
    EXPECT_EQ(listText(b->TlbNewGroup, asData), "Reading nook");
    EXPECT_EQ(comboText(b->CreateScheduleControls.cbschedBulb, asData), "Reading nook");
    EXPECT_EQ(comboText(schedule->EditScheduleControls.cbschedBulb, asData), "Reading nook");
    EXPECT_EQ(comboText(bulb(1)->TcbCopyFrom, asData), "Reading nook");
    // The music list names each light with its bridge's name in brackets.
    EXPECT_EQ(listText(window->context().musicLightList(), asData),
              "Reading nook [" + b->F_Name + "]");
    EXPECT_EQ(lamp->blBulbTreeItem->toolTip(0), "Reading nook");

    // QList::value returns null for an index out of range, so the assertion below catches a short
    // list.
    TGroup* kitchen = b->Groups.value(2);
    ASSERT_NE(kitchen, nullptr);
    select(b->bGroupsTreeItem);
    kitchen->TSetNameEdit->setText("Galley");
    QTest::mouseClick(kitchen->TSetNameButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return kitchen->FName == "Galley"; }));
    EXPECT_EQ(comboText(b->CreateScheduleControls.cbschedGroup, kitchen), "Galley");
    EXPECT_EQ(comboText(schedule->EditScheduleControls.cbschedGroup, kitchen), "Galley");
}
