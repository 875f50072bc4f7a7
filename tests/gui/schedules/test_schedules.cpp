// Schedules read from a simulated bridge, and created, updated and deleted from
// their pages as a user would; every request is checked in the simulator's
// journal. The program and the bridge run two hours east of UTC.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <ctime>

#include "model/tgroup.h"
#include "schedules/tschedule.h"
#include "support/lumorafixture.h"

using namespace lumoratest;
using sim::Json;

namespace {

// A POSIX TZ string: "+02" in angle brackets is the zone's name, and the offset -2 means two hours
// ahead of UTC, because POSIX reverses the sign. So 07:30 UTC reads as 09:30 local in these tests.
const char* kZone = "<+02>-2";

// Every command address and every expected address below is built from this user name, so a
// scheduled request points at the user that the simulated bridge serves.
std::string key() {
    return sim::kLumoraKey;
}

// Builds a schedule's command as the bridge stores it. It is always a PUT to
// "/api/<user>/<target>", so target is the path after the user, such as "groups/1/action".
Json command(const std::string& target, Json body) {
    return Json{{"address", "/api/" + key() + "/" + target}, {"method", "PUT"}, {"body", body}};
}

// Builds one schedule entry. member chooses the key that holds the pattern, "localtime" or "time",
// and that key decides whether the program reads the pattern as local time or as UTC.
Json schedule(const std::string& name, Json cmd, const std::string& member,
              const std::string& pattern) {
    Json s{{"name", name}, {"description", ""}, {"command", cmd}, {"status", "enabled"}};
    s[member] = pattern;
    return s;
}

// A user selecting what a field holds and typing over it.
void typeOver(QWidget* field, const QString& text) {
    // Ctrl+A selects the whole text first, so the typed characters replace what the field held
    // instead of being added to it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

// Gives milliseconds since the epoch for a UTC date and time: the day count from
// schedtime::daysFromCivil times 86400, plus the seconds of the day, times 1000. For 19:00:00 the
// seconds of the day are 68400. Tests compare the result with destructAtMs, which is expected in
// UTC.
std::int64_t epochMs(int y, int mo, int d, int h, int mi, int s) {
    return (schedtime::daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s) * 1000;
}

}  // namespace

// A fixture that runs each test in kZone and starts one simulated bridge from a JSON datastore.
// Its helpers open schedule pages, reach the create form, and click a button while collecting the
// requests that the simulator journal received.
class Schedules : public LumoraFixture {
protected:
    // The base SetUp runs first. The old TZ is kept so that TearDown can put it back, even when TZ
    // was not set at all.
    void SetUp() override {
        LumoraFixture::SetUp();
        const char* old = std::getenv("TZ");
        m_oldTz = old ? std::optional<std::string>(old) : std::nullopt;
        // tzset must follow setenv, because the C library reads TZ only then; without it,
        // local-time conversions in this process would keep the previous zone.
        setenv("TZ", kZone, 1);
        tzset();
    }
    // TZ is restored after the base TearDown, so the fixture's shutdown still runs in the test's
    // zone. An empty optional means TZ was absent, so it is removed instead of set.
    void TearDown() override {
        LumoraFixture::TearDown();
        if (m_oldTz)
            setenv("TZ", m_oldTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // A bridge with three lights, two groups and these schedules, in `zone`.
    void start(const Json& schedules, const std::string& zone = kZone) {
        // The datastore holds three colour lights, group 1 over lights 1 and 2, group 2 over light
        // 3, the given schedules, and one Daylight sensor. The sensor is what the
        // "sensors/1/state" schedule addresses.
        Json ds;
        for (int i = 1; i <= 3; ++i)
            ds["lights"][std::to_string(i)] = {
                {"state",
                 {{"on", true}, {"bri", 100}, {"hue", 0}, {"sat", 0}, {"reachable", true}}},
                {"type", "Extended color light"},
                {"name", "Lamp " + std::to_string(i)},
                {"modelid", "LCT001"}};
        ds["groups"]["1"] = {{"name", "Living"},
                             {"lights", {"1", "2"}},
                             {"type", "Room"},
                             {"action", {{"on", true}}}};
        ds["groups"]["2"] = {
            {"name", "Kitchen"}, {"lights", {"3"}}, {"type", "Room"}, {"action", {{"on", true}}}};
        ds["schedules"] = schedules;
        ds["sensors"]["1"] = {
            {"name", "Daylight"}, {"type", "Daylight"}, {"state", {{"daylight", false}}}};
        // The datastore goes to the simulator as one JSON text. The zone option sets the bridge's
        // own time zone, which the fall-back test sets to a different zone.
        const std::string text = ds.dump();
        startBridges({text}, [&zone](sim::BridgeOptions& o) { o.timezone = zone; });
        startLumora();  // the log starts afresh with the window
        ASSERT_NE(bridge(), nullptr);
        // Messages that the scripted dialog recorded during start-up are dropped, so shown() and
        // texts() see only the test's own messages.
        scripted->shown.clear();  // what start-up showed (no audio device here) is not ours
    }

    // Finds a schedule by its bridge number with a linear walk of the loaded list. Returns nullptr
    // when no loaded schedule has that number.
    TSchedule* sched(qint64 id) const {
        for (TSchedule* s : bridge()->Schedules)
            if (s->Fschedulenum == id) return s;
        return nullptr;
    }
    // Opens the edit page of schedule `id`.
    TSchedule* open(qint64 id) {
        // The EXPECT records a failure but lets the function go on and return nullptr, so each
        // caller asserts on the result before using it.
        TSchedule* s = sched(id);
        EXPECT_NE(s, nullptr) << id;
        if (!s) return nullptr;
        // Selecting the tree item acts as a user's click. The check that follows holds only if the
        // window then shows this schedule's own edit page.
        select(s->schSchedTreeItem);
        EXPECT_EQ(window->currentObjectPage(), s->ScheduleTabControl.data());
        return s;
    }
    // Opens the bridge's schedules page with its create form.
    ScheduleControls& createForm() {
        // The create form belongs to the bridge, not to any schedule, so every call returns the
        // same ScheduleControls, and it keeps its values between creates.
        select(bridge()->bSchedulesTreeItem);
        EXPECT_NE(bridge()->CreateScheduleControls.bCreateSchedule, nullptr);
        return bridge()->CreateScheduleControls;
    }
    // Picks an entry by its visible text. The ASSERT in this void function returns only from pick,
    // so a missing entry fails the test while the caller carries on.
    static void pick(QComboBox* box, const QString& text) {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
    }
    // Clicks the button and waits for the request it sends.
    std::vector<sim::JournalEntry> send(QPushButton* b, const std::string& method,
                                        const std::string& suffix, std::size_t expect = 1) {
        // Counting the matching requests first keeps earlier requests with the same method and
        // path from being taken for the one this click sends.
        const std::size_t before = requests(sim(), method, suffix).size();
        b->click();
        // waitUntil gets no timeout here, so its default applies. expect lets a caller wait for
        // more than one request from one click.
        EXPECT_TRUE(waitUntil([&] {
            return requests(sim(), method, suffix).size() >= before + expect;
        })) << method
            << " " << suffix;
        auto all = requests(sim(), method, suffix);
        // Returns only the entries after the earlier count; the cast turns the size_t count into
        // an iterator offset.
        return std::vector<sim::JournalEntry>(all.begin() + static_cast<long>(before), all.end());
    }
    // A message counts only when it matches a whole shown text exactly.
    bool shown(const QString& text) const { return scripted->texts().contains(text); }
    // logStart stays 0 in this file, and start() begins the log afresh, so log() holds every line
    // since the window opened.
    QStringList log() const { return logTexts(logStart); }

    int logStart = 0;
    std::optional<std::string> m_oldTz;
};

// ---- reading ----

TEST_F(Schedules, ReadsEveryKindInLocalTime) {
    // Eight schedules cover each way a pattern is read: weekly local, weekly UTC, weekly UTC
    // across midnight, recurring without limit, recurring five times, a timer with a random part,
    // and one-time moments given in local time and in UTC.
    Json s;
    s["1"] = schedule("Weekdays", command("groups/1/action", {{"on", true}}), "localtime",
                      "W124/T07:30:00");
    s["2"] = schedule("Utc weekdays", command("lights/1/state", {{"on", true}}), "time",
                      "W124/T07:30:00");
    s["3"] =
        schedule("Utc late", command("lights/1/state", {{"on", true}}), "time", "W124/T23:30:00");
    s["4"] =
        schedule("Hourly", command("lights/2/state", {{"on", true}}), "localtime", "R/PT01:00:00");
    s["5"] =
        schedule("Five", command("lights/2/state", {{"on", true}}), "localtime", "R05/PT00:30:00");
    s["6"] = schedule("Timer", command("lights/3/state", {{"on", true}}), "localtime",
                      "PT00:10:00A00:05:00");
    s["7"] = schedule("Random", command("lights/3/state", {{"on", true}}), "localtime",
                      "2036-06-13T19:00:00A00:30:00");
    s["8"] = schedule("Utc moment", command("lights/3/state", {{"on", true}}), "time",
                      "2036-06-13T19:00:00");
    start(s);
    // tab is the editor's tab index (0 regular, 1 alarm, 2 timer, 3 recurring), and h, m and sec
    // are what that tab's spin boxes must hold.
    struct Case {
        int id;
        const char* kind;
        int tab;
        int wdays;
        int h, m, sec;  // the tab's time
        int random;     // minutes
    } cases[] = {
        {1, "alarm", 1, 124, 7, 30, 0, 0},   {2, "alarm", 1, 124, 9, 30, 0, 0},
        {3, "alarm", 1, 62, 1, 30, 0, 0},    {4, "recurring", 3, 0, 1, 0, 0, 0},
        {5, "recurring", 3, 0, 0, 30, 0, 0}, {6, "timer", 2, 0, 0, 10, 0, 5},
        {7, "regular", 0, 0, 19, 0, 0, 30},  {8, "regular", 0, 0, 21, 0, 0, 0},
    };
    // Case 2 shows the zone shift: W124/T07:30:00 read as UTC shows 09:30. Case 3 crosses
    // midnight: 23:30 UTC is 01:30 on the next day, so every day bit moves one day later, and 124
    // becomes 62, which is 124 shifted right by one.
    for (const Case& c : cases) {
        TSchedule* t = open(c.id);
        ASSERT_NE(t, nullptr);
        SCOPED_TRACE(t->FName.toStdString());
        EXPECT_EQ(t->FTimeType, c.kind);
        EXPECT_EQ(t->FWDays, c.wdays);
        auto& e = t->EditScheduleControls;
        EXPECT_EQ(e.TCSchedDT->currentIndex(), c.tab);
        // The rows are indexed by tab number, so the case's tab picks the three spin boxes to
        // check without any branching.
        QSpinBox* boxes[4][3] = {{e.EregularH, e.EregularM, e.EregularS},
                                 {e.EAlarmH, e.EAlarmM, e.EAlarmS},
                                 {e.ETimerH, e.ETimerM, e.ETimerS},
                                 {e.eRecurringH, e.eRecurringM, e.eRecurringS}};
        EXPECT_EQ(boxes[c.tab][0]->value(), c.h);
        EXPECT_EQ(boxes[c.tab][1]->value(), c.m);
        EXPECT_EQ(boxes[c.tab][2]->value(), c.sec);
        EXPECT_EQ(e.ERandomM->value(), c.random);
        const QList<QCheckBox*> days = e.days();
        // Each day box must match its own bit of the weekday mask; kDayBits gives the bit for box
        // i.
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(days[i]->isChecked(), (c.wdays & ScheduleControls::kDayBits[i]) != 0);
        EXPECT_EQ(e.bDeleteSchedule->text(), "Delete schedule");
        EXPECT_EQ(e.bEditSchedule->text(), "Update schedule");
        EXPECT_EQ(e.BTimerAllNone->text(), "ALL | NONE");
    }
    // "R05" reads as 5 recurrences and a bare "R" as 0. The create test below shows that 0 goes
    // back out as "R/", which repeats without limit.
    EXPECT_EQ(sched(5)->EditScheduleControls.eRecurringRecurrences->value(), 5);
    EXPECT_EQ(sched(4)->EditScheduleControls.eRecurringRecurrences->value(), 0);
    EXPECT_EQ(sched(6)->FPT, "00:10:00");
    EXPECT_EQ(sched(7)->EditScheduleControls.CERegularDate->date(), QDate(2036, 6, 13));
    // A moment given as "time" counts down to that UTC moment, random part included for the other.
    EXPECT_EQ(sched(8)->destructAtMs, epochMs(2036, 6, 13, 19, 0, 0));
    // Schedule 7 is 19:00 local, which is 17:00 UTC, and its 30 random minutes move the expected
    // moment to 17:30 UTC. Schedule 8 is already in UTC, so it stays at 19:00.
    EXPECT_EQ(sched(7)->destructAtMs, epochMs(2036, 6, 13, 17, 30, 0));
    // Weekly, timer and recurring schedules have no countdown.
    for (int id : {1, 2, 4, 6}) EXPECT_EQ(sched(id)->FDestruct, -1) << id;
    // Every pattern here is well formed, so no schedule may log a load failure.
    EXPECT_TRUE(log().filter("Loading schedule failed").isEmpty());
}

TEST_F(Schedules, TargetsAndTheAddressesItCannotShow) {
    // Schedule 2 targets a sensor, an address that neither the light picker nor the group picker
    // can show. Schedule 4 lacks the slash between its day mask and its time, so it fails to load.
    Json s;
    s["1"] = schedule("All lights", command("groups/0/action", {{"on", false}}), "localtime",
                      "W127/T22:00:00");
    s["2"] =
        schedule("Motion", command("sensors/1/state", {{"flag", true}}), "localtime", "PT00:01:00");
    s["3"] =
        schedule("Lamp two", command("lights/2/state", {{"bri", 50}}), "localtime", "PT00:02:00");
    s["4"] =
        schedule("Broken", command("lights/2/state", {{"on", true}}), "localtime", "W124T07:30:00");
    start(s);
    // Light and group targets are kept in the short "kind.number" form; any other address keeps
    // the full path as read.
    EXPECT_EQ(sched(1)->FAddress, "group.0");
    EXPECT_EQ(sched(3)->FAddress, "light.2");
    EXPECT_EQ(sched(2)->FAddress, q("/api/" + key() + "/sensors/1/state"));
    const QStringList lines = log();
    // The four lines of the incompatibility message must appear in this order from here on;
    // mid(at, 4) compares them as one block.
    const int at =
        static_cast<int>(lines.indexOf("Schedule Motion is not compatible with Lumora."));
    ASSERT_GE(at, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(at, 4),
              (QStringList{"Schedule Motion is not compatible with Lumora.",
                           "Please report the following error:",
                           q("\"Invalid address: /api/" + key() + "/sensors/1/state\""),
                           "This way we may make this type of schedule available"}));
    // Exactly one load failure is logged, from schedule 4; the sensor schedule is reported by the
    // other message instead.
    EXPECT_EQ(lines.filter("Loading schedule failed with error: ").size(), 1);
    // A schedule whose pattern does not parse is still listed, with an empty time type.
    EXPECT_EQ(sched(4)->FTimeType, "");

    // The pickers list every light and group; the address picks the entry.
    TSchedule* all = open(1);
    // The group picker stores each group object as item data. The current entry is cast back to
    // check that it is group 0, which "groups/0/action" addresses.
    auto* group = qobject_cast<TGroup*>(
        all->EditScheduleControls.cbschedGroup->currentData().value<QObject*>());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->FGroupNum, 0);
    EXPECT_EQ(all->EditScheduleControls.cbschedBulb->currentIndex(), -1);
    EXPECT_EQ(all->EditScheduleControls.cbschedBulb->count(), 3);
    // The group picker lists exactly the bridge's Groups list, and the light picker lists the
    // three lights.
    EXPECT_EQ(all->EditScheduleControls.cbschedGroup->count(), bridge()->Groups.size());
    TSchedule* motion = open(2);
    // For a sensor address neither picker has a matching entry, so both stay at -1, with nothing
    // selected.
    EXPECT_EQ(motion->EditScheduleControls.cbschedBulb->currentIndex(), -1);
    EXPECT_EQ(motion->EditScheduleControls.cbschedGroup->currentIndex(), -1);
    TSchedule* two = open(3);
    EXPECT_EQ(two->EditScheduleControls.cbschedBulb->currentText(), "Lamp 2");
    EXPECT_EQ(two->EditScheduleControls.cbschedGroup->currentIndex(), -1);
    // a body without "on": the switch shows on, with "on" left out
    EXPECT_TRUE(two->EditScheduleControls.ONOFFSwitch->isChecked());
    EXPECT_FALSE(two->EditScheduleControls.cbIncON->isChecked());
    EXPECT_TRUE(two->EditScheduleControls.cbIncBRI->isChecked());
    EXPECT_FALSE(two->EditScheduleControls.cbIncHUE->isChecked());
    EXPECT_EQ(two->EditScheduleControls.tbschedBRI->value(), 50);
    EXPECT_EQ(two->EditScheduleControls.eTransitiontime->value(), 0);
    // choosing a group clears the light, and back
    pick(two->EditScheduleControls.cbschedGroup, "Kitchen");
    EXPECT_EQ(two->EditScheduleControls.cbschedBulb->currentIndex(), -1);
    pick(two->EditScheduleControls.cbschedBulb, "Lamp 3");
    EXPECT_EQ(two->EditScheduleControls.cbschedGroup->currentIndex(), -1);
}

TEST_F(Schedules, CountdownFromTheLocalMomentIn64Bits) {
    // All three moments are local. One is long past and kept by the bridge; two fall at the start
    // of 2040, beyond the range of a 32-bit count of milliseconds.
    Json s;
    s["1"] = schedule("Long ago", command("lights/1/state", {{"on", true}}), "localtime",
                      "2016-01-01T00:00:00");
    s["1"]["autodelete"] = false;  // the bridge keeps it after it ran
    s["2"] = schedule("Far ahead", command("lights/1/state", {{"on", true}}), "localtime",
                      "2040-01-01T00:00:00");
    s["3"] = schedule("Soon", command("lights/1/state", {{"on", true}}), "localtime",
                      "2040-01-01T00:00:00");
    start(s);
    ASSERT_EQ(bridge()->Schedules.size(), 3);
    // passed: hidden at once, not after as long again
    EXPECT_TRUE(sched(1)->F_Destroyed);
    EXPECT_TRUE(sched(1)->schSchedTreeItem->isHidden());
    // more than 24.8 days ahead: the whole distance in 64 bits, armed in steps
    TSchedule* far = sched(2);
    EXPECT_FALSE(far->F_Destroyed);
    // INT32_MAX milliseconds is about 24.8 days, so the countdown to a 2040 moment fits only in 64
    // bits.
    EXPECT_GT(far->FDestruct, qint64(INT32_MAX));
    // Local midnight on 2040-01-01 in a zone two hours east of UTC is 22:00 UTC on 2039-12-31.
    EXPECT_EQ(far->destructAtMs, epochMs(2039, 12, 31, 22, 0, 0));
    EXPECT_TRUE(far->EditScheduleControls.tmrDestruct->isActive());
    // The first step is kMaxCountdownStepMs rather than the whole distance, which a timer's int
    // interval could not hold.
    EXPECT_EQ(far->EditScheduleControls.tmrDestruct->interval(), TSchedule::kMaxCountdownStepMs);
    // an update that moves the moment a few seconds ahead re-arms the countdown
    TSchedule* soon = open(3);
    auto& e = soon->EditScheduleControls;
    // The moment is three seconds from now in local time. The date and the three time boxes are
    // all taken from this one QDateTime, so they agree even near midnight.
    const QDateTime at = QDateTime::currentDateTime().addSecs(3);
    e.CERegularDate->setDate(at.date());
    e.EregularH->setValue(at.time().hour());
    e.EregularM->setValue(at.time().minute());
    e.EregularS->setValue(at.time().second());
    const auto puts = send(e.bEditSchedule, "PUT", "/schedules/3");
    ASSERT_EQ(puts.size(), 1u);
    // The PUT carries the moment as a local ISO time. It is built from the same QDateTime, so the
    // seconds match exactly.
    EXPECT_NE(puts[0].body.find("\"localtime\":\"" +
                                at.toString("yyyy-MM-ddTHH:mm:ss").toStdString() + "\""),
              std::string::npos)
        << puts[0].body;
    ASSERT_TRUE(waitUntil([&] { return shown("Schedule updated!"); }));
    // After the update the countdown is worked out again from the new moment: about 3 s, with 100
    // ms of slack, instead of the distance to 2040.
    EXPECT_LE(soon->FDestruct, 3100);
    EXPECT_FALSE(soon->F_Destroyed);
    // When the countdown runs out, the page is marked destroyed, its tree item is hidden, and its
    // update button is disabled.
    ASSERT_TRUE(waitUntil([&] { return soon->F_Destroyed; }, 6000));
    EXPECT_TRUE(soon->schSchedTreeItem->isHidden());
    EXPECT_FALSE(e.bEditSchedule->isEnabled());
    // secsTo(at) at least -2 means the page went no more than 2 s after the moment.
    EXPECT_GE(QDateTime::currentDateTime().secsTo(at), -2);
}

// ---- creating ----

TEST_F(Schedules, CreatePageValidatesAndBuildsEveryPattern) {
    // The schedule list starts empty, and the first schedule the simulator creates is expected to
    // get id 1.
    start(Json::object());
    ScheduleControls& c = createForm();
    QPushButton* create = bridge()->CreateScheduleControls.bCreateSchedule;
    EXPECT_EQ(create->text(), "Create schedule");
    // A fresh form starts enabled, on the Regular tab, with today's date, transition time 4,
    // saturation 128 and no light chosen.
    EXPECT_TRUE(c.cbxStatus->isChecked());
    EXPECT_EQ(c.TCSchedDT->currentIndex(), 0);
    EXPECT_EQ(c.TCSchedDT->tabText(4), "Options");
    EXPECT_EQ(c.CERegularDate->date(), QDate::currentDate());
    EXPECT_EQ(c.eTransitiontime->value(), 4);
    EXPECT_EQ(c.tbschedSAT->value(), 128);
    EXPECT_EQ(c.cbschedBulb->currentIndex(), -1);
    EXPECT_EQ(c.cbschedBulb->count(), 3);

    // only the first failing check is shown on the create page
    create->click();
    // The first click had no name and the second had a name but no target. Each click shows only
    // its first failing check, so the two messages appear in that order.
    c.eschedName->setText("Morning");
    create->click();
    EXPECT_EQ(scripted->texts(), (QStringList{"Please specify a valid name",
                                              "Please specify atleast one bulb or group"}));
    // A refused create leaves the button enabled, and settle() gives any request the time to show
    // up, so the empty journal means nothing was sent.
    EXPECT_TRUE(create->isEnabled());
    settle();
    EXPECT_TRUE(requests(sim(), "POST", "/schedules").empty());

    pick(c.cbschedBulb, "Lamp 2");
    c.eschedName->setText("Kitchen \"timer\"");
    c.eschedDescription->setText("ten minutes");
    // Hue 120 on the slider goes out as 21840, which is 120 times 182. Saturation and brightness
    // go out at their default of 128.
    c.tbschedHUE->setValue(120);
    c.TCSchedDT->setCurrentIndex(2);
    c.ETimerM->setValue(10);
    auto posts = send(create, "POST", "/schedules");
    ASSERT_EQ(posts.size(), 1u);
    // The quotes in the name are escaped in the body. The keys keep the order status, name,
    // description, command, pattern, and the timer tab makes the pattern "PT00:10:00".
    EXPECT_EQ(
        posts[0].body,
        "{\"status\":\"enabled\",\"name\":\"Kitchen \\\"timer\\\"\",\"description\":\"ten "
        "minutes\","
        "\"command\":{\"address\":\"/api/" +
            key() +
            "/lights/2/state\",\"method\":\"PUT\","
            "\"body\":{\"on\":true,\"hue\":21840,\"sat\":128,\"bri\":128,\"transitiontime\":4}},"
            "\"localtime\":\"PT00:10:00\"}");
    ASSERT_TRUE(waitUntil([&] { return shown("Schedule created, id: 1"); }));
    // Once the bridge confirms, the new schedule is fetched once by its id, and that read fills
    // the tree entry checked below.
    ASSERT_EQ(requests(sim(), "GET", "/schedules/1").size(), 1u);  // read back
    TSchedule* made = sched(1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->FName, "Kitchen \"timer\"");
    EXPECT_EQ(made->schSchedTreeItem->text(0), "Kitchen \"timer\"");
    EXPECT_EQ(made->schSchedTreeItem->parent(), bridge()->bSchedulesTreeItem);
    EXPECT_TRUE(log().contains("New schedule created, id: 1"));
    EXPECT_TRUE(create->isEnabled());
    // the create form keeps its values; the new page has its light selected
    EXPECT_EQ(c.cbschedBulb->currentText(), "Lamp 2");
    TSchedule* page = open(1);
    EXPECT_EQ(page->EditScheduleControls.cbschedBulb->currentText(), "Lamp 2");
    EXPECT_EQ(page->EditScheduleControls.ETimerM->value(), 10);
    EXPECT_EQ(page->EditScheduleControls.TCSchedDT->currentIndex(), 2);
    select(bridge()->bSchedulesTreeItem);

    // Each case changes the form from where the one before left it, so order matters: the
    // recurring cases keep 30 minutes, and the last two keep the hue-only body.
    struct Case {
        const char* name;
        std::function<void(ScheduleControls&)> set;
        std::string pattern;
        std::string stateBody;
        std::string target;
    } cases[] = {
        {"alarm",
         [](ScheduleControls& f) {
             f.TCSchedDT->setCurrentIndex(1);
             f.BTimerAllNone->click();  // all
             f.CBAlarmSat->setChecked(false);
             f.CBAlarmSun->setChecked(false);
             f.EAlarmH->setValue(7);
             f.EAlarmM->setValue(30);
             f.EAlarmS->setValue(0);
             // The random part adds "A00:30:00" to the alarm pattern. The next case sets it back
             // to 0, so the recurring patterns carry none.
             f.ERandomM->setValue(30);
         },
         "W124/T07:30:00A00:30:00",
         "{\"on\":true,\"hue\":21840,\"sat\":128,\"bri\":128,\"transitiontime\":4}",
         "lights/2/state"},
        {"recurring for ever",
         [](ScheduleControls& f) {
             f.ERandomM->setValue(0);
             f.TCSchedDT->setCurrentIndex(3);
             f.eRecurringM->setValue(30);
         },
         "R/PT00:30:00", "{\"on\":true,\"hue\":21840,\"sat\":128,\"bri\":128,\"transitiontime\":4}",
         "lights/2/state"},
        {"recurring five times, switched off",
         [](ScheduleControls& f) {
             f.eRecurringRecurrences->setValue(5);
             // With the switch off, hue, saturation and brightness leave the body, leaving only
             // "on":false and the transition time.
             f.ONOFFSwitch->setChecked(false);
         },
         "R05/PT00:30:00", "{\"on\":false,\"transitiontime\":4}", "lights/2/state"},
        {"only the hue, for a group",
         [](ScheduleControls& f) {
             f.ONOFFSwitch->setChecked(true);
             f.cbIncON->setChecked(false);
             f.cbIncSAT->setChecked(false);
             f.cbIncBRI->setChecked(false);
             f.eTransitiontime->setValue(10);
             // A group's address ends in "action", where a light's ends in "state".
             pick(f.cbschedGroup, "Kitchen");
         },
         "R05/PT00:30:00", "{\"hue\":21840,\"transitiontime\":10}", "groups/2/action"},
        {"a light wins over a group",
         [](ScheduleControls& f) {
             // Blocking the light picker's signals stops it from clearing the group, so both stay
             // chosen, and the sent address shows that the light is the target.
             const QSignalBlocker block(f.cbschedBulb);
             f.cbschedBulb->setCurrentIndex(f.cbschedBulb->findText("Lamp 3"));
         },
         "R05/PT00:30:00", "{\"hue\":21840,\"transitiontime\":10}", "lights/3/state"},
    };
    // id follows the numbers the simulator gives out. The timer above was 1, so id goes up before
    // each wait.
    int id = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.set(c);
        // Names are cut to 30 characters; the next test shows the bridge refusing a name of 40.
        c.eschedName->setText(QString::fromUtf8(k.name).left(30));
        posts = send(create, "POST", "/schedules");
        ASSERT_EQ(posts.size(), 1u);
        const Json body = Json::parse(posts[0].body);
        EXPECT_EQ(body["localtime"], k.pattern);
        EXPECT_EQ(body["command"]["body"].dump(), k.stateBody);
        EXPECT_EQ(body["command"]["address"], "/api/" + key() + "/" + k.target);
        ++id;
        ASSERT_TRUE(waitUntil([&] { return shown(QString("Schedule created, id: %1").arg(id)); }));
        // The button is disabled while a create is under way, and waiting for it keeps the next
        // case from clicking too early.
        EXPECT_TRUE(waitUntil([&] { return create->isEnabled(); }));
    }
    // Six schedules: the timer plus the five cases.
    EXPECT_EQ(bridge()->Schedules.size(), 6);

    // Options tab: nothing is sent
    scripted->shown.clear();
    // Tab 4 holds options only and gives no pattern, so a create from it is refused before any
    // request is made.
    c.TCSchedDT->setCurrentIndex(4);
    create->click();
    ASSERT_TRUE(waitUntil([&] { return !scripted->shown.isEmpty(); }));
    EXPECT_EQ(scripted->texts(),
              QStringList{"Please select \"Regular\", \"Alarm\", \"Timer\", \"Recurring\"."});
    EXPECT_TRUE(create->isEnabled());
    // The count is still the six POSTs from before.
    EXPECT_EQ(requests(sim(), "POST", "/schedules").size(), 6u);
}

TEST_F(Schedules, CreateCoalescesClicksAndReportsBridgeErrors) {
    start(Json::object());
    ScheduleControls& c = createForm();
    QPushButton* create = bridge()->CreateScheduleControls.bCreateSchedule;
    pick(c.cbschedGroup, "Living");
    c.TCSchedDT->setCurrentIndex(2);
    c.ETimerS->setValue(30);
    c.eschedName->setText("Twice");
    create->click();
    // The first click disables the button. Enabling it by hand lets the second click reach the
    // handler, and still only one POST may result.
    create->setEnabled(true);  // as if clicked again within 100 ms
    create->click();
    ASSERT_TRUE(waitUntil([&] { return shown("Schedule created, id: 1"); }));
    // settle() gives a second request the time to appear before the POSTs are counted.
    settle();
    EXPECT_EQ(requests(sim(), "POST", "/schedules").size(), 1u);

    // a name longer than the bridge takes
    scripted->shown.clear();
    // The bridge refuses a 40-character name. Its error is shown, and the same text is logged.
    c.eschedName->setText(QString(40, 'x'));
    auto posts = send(create, "POST", "/schedules");
    ASSERT_TRUE(waitUntil([&] { return !scripted->shown.isEmpty(); }));
    const QString text = scripted->texts().first();
    EXPECT_TRUE(text.startsWith("Error creating schedule (invalid value, ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(", for parameter, name).")) << text.toStdString();
    EXPECT_TRUE(log().contains(text));
    EXPECT_TRUE(create->isEnabled());
    EXPECT_EQ(bridge()->Schedules.size(), 1);

    // created, but the read-back fails: logged, no entry, the button works again
    sim::Fault f;
    // The fault, applied once, makes the first GET of schedule 2 fail, so the read-back after this
    // create fails.
    f.kind = sim::FaultKind::Drop;
    f.method = "GET";
    f.path = "/schedules/2$";
    f.count = 1;
    sim().setFault(f);
    scripted->shown.clear();
    c.eschedName->setText("Unread");
    send(create, "POST", "/schedules");
    ASSERT_TRUE(waitUntil([&] { return shown("Schedule created, id: 2"); }));
    EXPECT_EQ(requests(sim(), "GET", "/schedules/2").size(), 1u);
    EXPECT_EQ(log().filter("Could not read schedule 2 back: ").size(), 1);
    // The bridge holds schedule 2, but without its read-back it is not listed, so the list stays
    // at one.
    EXPECT_EQ(bridge()->Schedules.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return create->isEnabled(); }));
}

TEST_F(Schedules, AOneTimeScheduleCreatedAheadFiresAndItsPageHides) {
    start(Json::object());
    ScheduleControls& c = createForm();
    QPushButton* create = bridge()->CreateScheduleControls.bCreateSchedule;
    pick(c.cbschedBulb, "Lamp 3");
    c.eschedName->setText("Soon");
    c.tbschedBRI->setValue(33);
    // Four seconds ahead leaves time for the create and its read-back to finish before the bridge
    // fires it.
    const QDateTime at = QDateTime::currentDateTime().addSecs(4);
    c.CERegularDate->setDate(at.date());
    c.EregularH->setValue(at.time().hour());
    c.EregularM->setValue(at.time().minute());
    c.EregularS->setValue(at.time().second());
    const auto posts = send(create, "POST", "/schedules");
    ASSERT_EQ(posts.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return shown("Schedule created, id: 1"); }));
    TSchedule* s = open(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->FTimeType, "regular");
    EXPECT_FALSE(s->F_Destroyed);
    // The countdown runs from the set moment, not from the creation, so it is positive and below
    // about 4 s.
    EXPECT_GT(s->FDestruct, 0);
    EXPECT_LE(s->FDestruct, 4100);
    // the bridge fires it and drops it; the page goes at the same moment
    ASSERT_TRUE(waitUntil([&] { return sim().lightState("3")["bri"] == 33; }, 8000));
    ASSERT_TRUE(waitUntil([&] { return s->F_Destroyed; }, 3000));
    EXPECT_TRUE(s->schSchedTreeItem->isHidden());
    // The hidden page must not stay the one on show.
    EXPECT_NE(window->currentObjectPage(), s->ScheduleTabControl.data());
    EXPECT_FALSE(s->EditScheduleControls.bEditSchedule->isEnabled());
    // This fails if the light changed more than a second before the set moment.
    EXPECT_GE(QDateTime::currentMSecsSinceEpoch(), at.toMSecsSinceEpoch() - 1000);
}

// ---- updating ----

TEST_F(Schedules, UpdateKeepsWhatTheEditorDoesNotShow) {
    // Schedule 1 has a scene body with no control in the editor, schedule 2 a weekly UTC time that
    // crosses midnight, and schedule 3 a weekly interval with an end time.
    Json s;
    s["1"] =
        schedule("Scene", command("groups/1/action", {{"scene", "abc123"}, {"transitiontime", 8}}),
                 "localtime", "W127/T20:00:00");
    s["2"] = schedule("Utc late", command("lights/1/state", {{"on", true}, {"ct", 300}}), "time",
                      "W124/T23:30:00");
    s["3"] = schedule("Evening", command("groups/2/action", {{"on", true}}), "localtime",
                      "W127/T19:00:00/T22:00:00");
    start(s);
    TSchedule* scene = open(1);
    auto& e = scene->EditScheduleControls;
    EXPECT_EQ(e.eTransitiontime->value(), 8);
    // the editor must be valid: the update validates both checks
    e.eschedName->setText("  ");
    e.bEditSchedule->click();
    EXPECT_EQ(scripted->texts(), QStringList{"Please specify a valid name"});
    EXPECT_TRUE(e.bEditSchedule->isEnabled());
    e.eschedName->setText("Scene");
    auto puts = send(e.bEditSchedule, "PUT", "/schedules/1");
    ASSERT_EQ(puts.size(), 1u);
    Json body = Json::parse(puts[0].body);
    // The scene key, which no control shows, goes back unchanged, with the transition time of 8
    // that was read.
    EXPECT_EQ(body["command"]["body"].dump(), "{\"scene\":\"abc123\",\"transitiontime\":8}");
    EXPECT_EQ(body["localtime"], "W127/T20:00:00");
    EXPECT_EQ(body["status"], "enabled");
    ASSERT_TRUE(waitUntil([&] { return shown("Schedule updated!"); }));
    EXPECT_TRUE(log().contains("Schedule configured OK."));
    EXPECT_TRUE(e.bEditSchedule->isEnabled());

    // a weekly time read from "time" goes back whole, with its days, as "localtime"
    TSchedule* late = open(2);
    EXPECT_EQ(late->EditScheduleControls.EAlarmH->value(), 1);
    puts = send(late->EditScheduleControls.bEditSchedule, "PUT", "/schedules/2");
    ASSERT_EQ(puts.size(), 1u);
    body = Json::parse(puts[0].body);
    // 23:30 UTC, read as local 01:30 with the day mask shifted to 62, goes back as a "localtime"
    // pattern.
    EXPECT_EQ(body["localtime"], "W062/T01:30:00");
    // ct, which no control shows, is kept, and transitiontime 0 is added, the value shown when the
    // body had none.
    EXPECT_EQ(body["command"]["body"].dump(), "{\"on\":true,\"ct\":300,\"transitiontime\":0}");
    ASSERT_TRUE(waitUntil([&] { return requests(sim(), "PUT", "/schedules/2")[0].status == 200; }));
    // the bridge holds the same moment as before
    const OrderedJson held = getOrdered(sim(), "/schedules/2");
    EXPECT_EQ(held.value("time", ""), "W124/T23:30:00");

    // a weekly interval shows as an alarm and keeps its end
    TSchedule* evening = open(3);
    EXPECT_EQ(evening->FTimeType, "alarm");
    EXPECT_EQ(evening->EditScheduleControls.EAlarmH->value(), 19);
    evening->EditScheduleControls.EAlarmH->setValue(18);
    puts = send(evening->EditScheduleControls.bEditSchedule, "PUT", "/schedules/3");
    ASSERT_EQ(puts.size(), 1u);
    // Only the start moves; the end "/T22:00:00", which the alarm tab cannot show, is kept.
    EXPECT_EQ(Json::parse(puts[0].body)["localtime"], "W127/T18:00:00/T22:00:00");
}

TEST_F(Schedules, UpdateOutcomeCountsEveryError) {
    Json s;
    s["1"] = schedule("Wake up", command("lights/1/state", {{"on", true}}), "localtime",
                      "W124/T07:00:00");
    start(s);
    TSchedule* t = open(1);
    auto& e = t->EditScheduleControls;
    sim::Fault f;
    f.kind = sim::FaultKind::Reply;
    f.method = "PUT";
    f.path = "/schedules/1$";
    f.count = 1;
    // The reply mixes an error for localtime with a success for the name, so the update counts as
    // failed, yet the accepted name is applied.
    f.replyBody =
        R"([{"error":{"type":7,"address":"/schedules/1/localtime","description":"invalid value, x, for parameter, localtime"}},)"
        R"({"success":{"/schedules/1/name":"Wake"}}])";
    sim().setFault(f);
    send(e.bEditSchedule, "PUT", "/schedules/1");
    ASSERT_TRUE(waitUntil([&] { return log().contains("Error configuring schedule."); }));
    // The log line gives the schedule's name from before the update and the bridge's error
    // description.
    EXPECT_TRUE(
        log().contains("Error configuring Wake up's invalid value, x, for parameter, localtime"));
    EXPECT_FALSE(shown("Schedule updated!"));
    EXPECT_FALSE(log().contains("Schedule configured OK."));
    EXPECT_TRUE(e.bEditSchedule->isEnabled());
    EXPECT_EQ(t->schSchedTreeItem->text(0), "Wake");  // the accepted name shows

    // a plain success renames the item; the page title keeps the name
    e.eschedName->setText("Rise");
    send(e.bEditSchedule, "PUT", "/schedules/1");
    ASSERT_TRUE(waitUntil([&] { return shown("Schedule updated!"); }));
    EXPECT_EQ(t->schSchedTreeItem->text(0), "Rise");
    EXPECT_EQ(t->FName, "Wake up");

    // both checks run on the edit page
    scripted->shown.clear();
    e.eschedName->clear();
    // With both the name and the light cleared, one click on the edit page shows both messages at
    // once.
    e.cbschedBulb->setCurrentIndex(-1);
    e.bEditSchedule->click();
    EXPECT_EQ(scripted->texts(), (QStringList{"Please specify a valid name",
                                              "Please specify atleast one bulb or group"}));
}

// ---- deleting ----

TEST_F(Schedules, DeleteHidesOnlyWhatTheBridgeDeleted) {
    Json s;
    s["1"] =
        schedule("Keep", command("lights/1/state", {{"on", true}}), "localtime", "W124/T07:00:00");
    s["2"] =
        schedule("Go", command("lights/1/state", {{"on", true}}), "localtime", "W124/T08:00:00");
    start(s);
    TSchedule* keep = open(1);
    sim::Fault f;
    f.kind = sim::FaultKind::Reply;
    f.method = "DELETE";
    f.path = "/schedules/1$";
    f.count = 1;
    // The fault answers the first DELETE of schedule 1 with an error entry, so the page must read
    // the reply to learn that nothing was deleted.
    f.replyBody =
        R"([{"error":{"type":901,"address":"/schedules/1","description":"Internal error, 404"}}])";
    sim().setFault(f);
    send(keep->EditScheduleControls.bDeleteSchedule, "DELETE", "/schedules/1");
    ASSERT_TRUE(waitUntil([&] { return shown("Error deleting schedule (Internal error, 404)."); }));
    EXPECT_FALSE(keep->F_Destroyed);
    EXPECT_FALSE(keep->schSchedTreeItem->isHidden());
    // After the error both buttons work again, so the user can try again.
    EXPECT_TRUE(keep->EditScheduleControls.bDeleteSchedule->isEnabled());
    EXPECT_TRUE(keep->EditScheduleControls.bEditSchedule->isEnabled());
    EXPECT_TRUE(log().contains("Error deleting schedule (Internal error, 404)."));

    TSchedule* go = open(2);
    send(go->EditScheduleControls.bDeleteSchedule, "DELETE", "/schedules/2");
    ASSERT_TRUE(waitUntil([&] { return go->F_Destroyed; }));
    EXPECT_TRUE(go->schSchedTreeItem->isHidden());
    // Deleting the schedule on show moves the tree to its first top-level item and the tabs to the
    // first page.
    EXPECT_EQ(window->TTree->currentItem(), window->TTree->topLevelItem(0));
    EXPECT_EQ(window->Tabs->currentIndex(), 0);
    // a line to read, not the bridge's reply
    EXPECT_TRUE(log().contains("Schedule Go(2) deleted."));
    EXPECT_TRUE(log().filter("success").isEmpty());
    // The bridge's own list confirms that schedule 2 went and schedule 1 stayed.
    EXPECT_FALSE(getOrdered(sim(), "/schedules").contains("2"));
    EXPECT_TRUE(getOrdered(sim(), "/schedules").contains("1"));
}

// ---- what the editor refuses ----

// A value typed into a field stays as typed; one outside the field's range, or a
// date that does not exist, is refused with a message naming the field.
TEST_F(Schedules, AnImpossibleDateOrTimeIsRefusedNamingItsField) {
    start(Json::object());
    ScheduleControls& c = createForm();
    QPushButton* create = bridge()->CreateScheduleControls.bCreateSchedule;
    pick(c.cbschedBulb, "Lamp 1");
    c.eschedName->setText("Typed");
    // The typed dates are next year's digits followed by month and day, such as the year then
    // "0231" for 31 February.
    const QString year = QString::number(QDate::currentDate().year() + 1);
    c.CERegularDate->setDate(QDate(year.toInt(), 6, 1));
    c.ETimerM->setValue(10);
    c.eRecurringM->setValue(30);
    // typed is entered to fail and valid is typed back afterwards, so each later case fails on its
    // own field only.
    struct Case {
        int tab;  // where the field is
        QWidget* field;
        QString typed, valid;
        QString message;
    } cases[] = {
        {0, c.CERegularDate, year + "0231", year + "0601",
         "Invalid date in \"Date\": " + year + "-02-31."},
        {0, c.CERegularDate, year + "1301", year + "0601",
         "Invalid date in \"Date\": " + year + "-13-01."},
        {0, c.EregularH, "99", "12", "Invalid hour in \"Time (HH:MM:SS)\": 99 (0 to 23)."},
        {0, c.EregularM, "75", "0", "Invalid minute in \"Time (HH:MM:SS)\": 75 (0 to 59)."},
        {0, c.EregularS, "99", "0", "Invalid second in \"Time (HH:MM:SS)\": 99 (0 to 59)."},
        {1, c.EAlarmH, "24", "7", "Invalid hour in \"Time (HH:MM:SS)\": 24 (0 to 23)."},
        {2, c.ETimerM, "60", "10", "Invalid minute in \"Countdown (HH:MM:SS)\": 60 (0 to 59)."},
        {3, c.eRecurringS, "61", "0",
         "Invalid second in \"Repeat the event every (HH:MM:SS)\": 61 (0 to 59)."},
        {4, c.ERandomM, "99", "0",
         "Invalid minute in \"Add random time between 0 and (HH:MM:SS)\": 99 (0 to 59)."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message.toStdString());
        c.TCSchedDT->setCurrentIndex(k.tab);
        // The tab is shown first, so the field is on screen to take the keys.
        typeOver(k.field, k.typed);
        // Tab 4 gives no pattern, so the random minute is checked with the timer tab current.
        if (k.tab == 4) c.TCSchedDT->setCurrentIndex(2);  // the random part goes with a timer
        scripted->shown.clear();
        create->click();
        ASSERT_TRUE(waitUntil([&] { return !scripted->shown.isEmpty(); }));
        EXPECT_EQ(scripted->texts(), QStringList{k.message});
        EXPECT_TRUE(create->isEnabled());
        // the message is instead of the request: nothing went out
        EXPECT_TRUE(requests(sim(), "POST", "/schedules").empty());
        // Each case puts its field back to a valid value before the next one runs.
        c.TCSchedDT->setCurrentIndex(k.tab);
        typeOver(k.field, k.valid);
    }
    // what the form offers, the bridge takes: a timer of 30 hours
    c.TCSchedDT->setCurrentIndex(2);
    typeOver(c.ETimerH, "30");
    scripted->shown.clear();
    const auto posts = send(create, "POST", "/schedules");
    ASSERT_EQ(posts.size(), 1u);
    // 30 hours plus the 10 minutes set earlier give "PT30:10:00", so the timer's hour field takes
    // values above 23.
    EXPECT_EQ(Json::parse(posts[0].body)["localtime"], "PT30:10:00");
    ASSERT_TRUE(waitUntil([&] { return shown("Schedule created, id: 1"); }))
        << scripted->texts().join("|").toStdString();
    ASSERT_NE(sched(1), nullptr);
    EXPECT_EQ(open(1)->EditScheduleControls.ETimerH->value(), 30);
}

TEST_F(Schedules, TheEditPageRefusesWhatNoBridgeReadsAndBoundsWhatItShows) {
    Json s;
    // in this zone the moment is 10000-01-01T01:00:00
    s["1"] =
        schedule("Far", command("lights/1/state", {{"on", true}}), "time", "9999-12-31T23:00:00");
    // These values lie beyond any control's range, and 99999999999 does not fit in 32 bits either.
    s["2"] = schedule("Huge",
                      command("lights/1/state", {{"on", true},
                                                 {"hue", 1e300},
                                                 {"sat", -1e300},
                                                 {"bri", 99999999999},
                                                 {"transitiontime", 1e300}}),
                      "localtime", "W127/T07:00:00");
    start(s);
    // Loading logs this message instead of failing, and the date box is left without a valid date.
    EXPECT_TRUE(
        log().contains("The time \"9999-12-31T23:00:00\" of schedule Far lies outside the "
                       "years 1 to 9999 in local time."))
        << log().join("|").toStdString();
    TSchedule* far = open(1);
    auto& e = far->EditScheduleControls;
    EXPECT_FALSE(e.CERegularDate->date().isValid());
    // With no valid date the update is refused and asks for one.
    e.bEditSchedule->click();
    ASSERT_TRUE(waitUntil([&] { return !scripted->shown.isEmpty(); }));
    EXPECT_EQ(scripted->texts(),
              QStringList{"The time \"9999-12-31T23:00:00\" lies outside the years 1 to 9999 in "
                          "local time: please enter a date in \"Date\"."});
    EXPECT_TRUE(e.bEditSchedule->isEnabled());
    // a date that does not exist is refused here too
    typeOver(e.CERegularDate, "20270229");
    scripted->shown.clear();
    e.bEditSchedule->click();
    ASSERT_TRUE(waitUntil([&] { return !scripted->shown.isEmpty(); }));
    // 2027 is not a leap year, so 29 February is refused.
    EXPECT_EQ(scripted->texts(), QStringList{"Invalid date in \"Date\": 2027-02-29."});
    EXPECT_TRUE(requests(sim(), "PUT", "/schedules/1").empty());
    // a date typed anew goes
    const QString year = QString::number(QDate::currentDate().year() + 1);
    typeOver(e.CERegularDate, year + "0601");
    const auto puts = send(e.bEditSchedule, "PUT", "/schedules/1");
    ASSERT_EQ(puts.size(), 1u);
    // The time of day, 01:00, read from the far moment is kept and joined to the new date.
    EXPECT_EQ(Json::parse(puts[0].body)["localtime"], (year + "-06-01T01:00:00").toStdString());

    // numbers far beyond any control's range are read within it
    TSchedule* huge = open(2);
    auto& h = huge->EditScheduleControls;
    // Brightness reads as its top value, 254, the other controls as 0, and hue stays included.
    EXPECT_EQ(h.tbschedHUE->value(), 0);
    EXPECT_EQ(h.tbschedSAT->value(), 0);
    EXPECT_EQ(h.tbschedBRI->value(), 254);
    EXPECT_EQ(h.eTransitiontime->value(), 0);
    EXPECT_TRUE(h.cbIncHUE->isChecked());

    // LUMORA_SCREENSHOTS=DIR keeps a picture of each tab of the editor to look at
    if (const QString shots = qEnvironmentVariable("LUMORA_SCREENSHOTS"); !shots.isEmpty()) {
        // Each tab is shown in turn, so each picture holds that tab's fields.
        for (int tab = 0; tab < h.TCSchedDT->count(); ++tab) {
            h.TCSchedDT->setCurrentIndex(tab);
            keepScreenshot(window.get(), "schedule-editor-" + h.TCSchedDT->tabText(tab).toLower());
        }
    }
}

// A one-time schedule in the repeated hour of a fall-back night keeps its moment
// through an update: the first and the second 01:30 alike, whether the bridge
// reports the UTC time alone or with the local time beside it.
TEST_F(Schedules, AnUpdateOnAFallBackNightKeepsEitherOfTheTwoEqualHours) {
    // This test needs a zone with daylight saving. TearDown still restores the TZ saved in SetUp.
    setenv("TZ", "America/New_York", 1);
    tzset();
    // From 1 November the loop steps forward to the first Sunday, the night New York clocks go
    // back, so the hour from 01:00 to 02:00 happens twice.
    QDate night(QDate::currentDate().year() + 1, 11, 1);  // the first Sunday of November
    while (night.dayOfWeek() != Qt::Sunday) night = night.addDays(1);
    const std::string day = night.toString("yyyy-MM-dd").toStdString();
    struct Case {
        int id;
        const char* utc;  // 01:30 EDT, 01:30 EST
        bool withLocal;   // the bridge also reports "localtime"
    } cases[] = {{1, "T05:30:00", false},
                 {2, "T06:30:00", false},
                 {3, "T05:30:00", true},
                 {4, "T06:30:00", true}};
    Json s;
    for (const Case& k : cases) {
        Json one = schedule("Night " + std::to_string(k.id),
                            command("lights/1/state", {{"on", true}}), "time", day + k.utc);
        // Cases 3 and 4 report the same local 01:30, so the local time alone cannot tell the two
        // hours apart, and the UTC time must decide.
        if (k.withLocal) one["localtime"] = day + "T01:30:00";
        s[std::to_string(k.id)] = one;
    }
    // Here the bridge runs in the same zone as the program.
    start(s, "America/New_York");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        TSchedule* t = open(k.id);
        auto& e = t->EditScheduleControls;
        // Both of the equal hours show as 01:30 in the editor.
        EXPECT_EQ(e.EregularH->value(), 1);
        EXPECT_EQ(e.EregularM->value(), 30);
        const auto puts = send(e.bEditSchedule, "PUT", "/schedules/" + std::to_string(k.id));
        ASSERT_EQ(puts.size(), 1u);
        ASSERT_TRUE(waitUntil([&] {
            return requests(sim(), "PUT", "/schedules/" + std::to_string(k.id))[0].status == 200;
        }));
        const OrderedJson held = getOrdered(sim(), "/schedules/" + std::to_string(k.id));
        // After the update the bridge must hold the UTC moment it started with, whether that was
        // the first 01:30 or the second.
        EXPECT_EQ(held.value("time", ""), day + k.utc) << puts[0].body;
    }
}

// The bridge's reply names the new schedule; only a number not yet listed is read back.
TEST_F(Schedules, ACreateReplyIsReadBackOnlyForANewNumber) {
    Json s;
    s["1"] =
        schedule("Kept", command("lights/1/state", {{"on", true}}), "localtime", "W124/T07:00:00");
    start(s);
    ScheduleControls& c = createForm();
    pick(c.cbschedBulb, "Lamp 1");
    c.eschedName->setText("Odd reply");
    c.TCSchedDT->setCurrentIndex(2);
    c.ETimerM->setValue(10);
    sim::Fault f;
    f.kind = sim::FaultKind::Reply;
    f.method = "POST";
    f.path = "/schedules$";
    f.count = 1;
    // Two success entries come back: one id that is not a number, and one naming schedule 1, which
    // is already listed.
    f.replyBody = R"([{"success":{"id":"../config"}},{"success":{"id":"1"}}])";
    sim().setFault(f);
    // Clearing the journal makes the GET check below cover this create only.
    sim().clearJournal();
    bridge()->CreateScheduleControls.bCreateSchedule->click();
    ASSERT_TRUE(waitUntil([&] { return shown("Schedule created, id: 1"); }));
    EXPECT_TRUE(log().contains("Could not read schedule ../config back: the id is not a number"));
    EXPECT_TRUE(log().contains("Could not read schedule 1 back: the id is already listed"));
    // Neither id is read back, so no GET reaches the bridge at all.
    for (const auto& e : sim().journal()) EXPECT_NE(e.method, "GET") << e.path;
    // Only the schedule from start() remains listed.
    EXPECT_EQ(bridge()->Schedules.size(), 1);
}
