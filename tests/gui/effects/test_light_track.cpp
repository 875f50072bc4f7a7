// The bridge's light track page against a simulated bridge: composing lines
// with "Add row", playing them (checked in the simulator's journal with its
// arrival times), stopping, and saving and loading track files.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <set>

#include "effects/tbridgeeffectlighttrack.h"
#include "support/arrivals.h"
#include "support/lumorafixture.h"

using namespace lumoratest;
using Clock = std::chrono::steady_clock;

namespace {
// A line that switches its lights on with a fixed colour, with its pauses.
QString trackLine(const QString& lights, int repeat, int repeatIn, int nextLineIn,
                  int nextBulbIn = 150) {
    return QStringLiteral("%1;%2;[];1000;bg;true;90;;;;;;;;none;none;%3;%4;%5")
        .arg(lights)
        .arg(nextBulbIn)
        .arg(repeat)
        .arg(repeatIn)
        .arg(nextLineIn);
}

// Light and group state changes, in order of arrival.
std::vector<sim::JournalEntry> stateChanges(sim::BridgeSim& b) {
    std::vector<sim::JournalEntry> out;
    for (const auto& e : b.journal())
        if (e.method == "PUT" && (e.path.find("/state") != std::string::npos ||
                                  e.path.find("/action") != std::string::npos))
            out.push_back(e);
    std::sort(out.begin(), out.end(),
              [](const auto& x, const auto& y) { return x.arrival_us < y.arrival_us; });
    return out;
}

std::string target(const sim::JournalEntry& e) {
    const std::size_t keyEnd = e.path.find('/', 5);
    return e.path.substr(keyEnd);
}
}  // namespace

class LightTrack : public LumoraFixture {
protected:
    void SetUp() override {
        LumoraFixture::SetUp();
        startBridges({"small"});
        startLumora();
        page = bridge()->Effects.Lighttrack;
        select(page->EffectLighttrackTreeviewItem);
        ASSERT_EQ(window->currentObjectPage(), page->EffectLighttrackTabcontrol.data());
        sim().clearJournal();
    }
    auto& c() { return page->EffectControls; }
    // Checks exactly the lines of `list` whose object is in `numbers`.
    static void checkOnly(QListWidget* list, const std::function<bool(QObject*)>& wanted) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(wanted(list->item(i)->data(Qt::UserRole).value<QObject*>())
                                             ? Qt::Checked
                                             : Qt::Unchecked);
    }
    void checkLights(const QList<int>& numbers) {
        checkOnly(c().lbBulbsorder, [&](QObject* o) {
            auto* b = qobject_cast<Tbulb*>(o);
            return b && numbers.contains(b->FBulbNum);
        });
    }
    void play(const QStringList& lines) {
        c().mLighttrack->setPlainText(lines.join('\n'));
        QTest::mouseClick(c().bLighttrack_Start, Qt::LeftButton);
        ASSERT_EQ(c().bLighttrack_Start->text(), "&Stop");
    }
    bool idle() {
        return c().bLighttrack_Start->text() == "&Start" && c().bLighttrack_Start->isEnabled();
    }

    TBridgeEffectLighttrack* page = nullptr;
};

TEST_F(LightTrack, AddRowWritesTheLineThePageShows) {
    EXPECT_EQ(c().lbBulbsorder->count(), bridge()->Bulbs.size());
    EXPECT_EQ(c().lbGroupsorder->count(), bridge()->Groups.size());
    EXPECT_EQ(c().lbBulbsorder->item(0)->checkState(), Qt::Checked);
    checkLights({1});
    checkOnly(c().lbGroupsorder, [](QObject*) { return false; });
    QTest::mouseClick(c().bAddrow, Qt::LeftButton);
    EXPECT_EQ(page->trackLines(),
              QStringList{"[1];150;[];1000;bg;true;0;360;0;254;0;254;4;4;none;none;0;100;150"});

    // Include and Randomize decide which controls take input and what is written.
    const struct {
        QCheckBox* include;
        QCheckBox* randomize;
        QWidget* min;
        QWidget* max;
    } values[] = {{c().cbIncludeHUE, c().cbRandomizeHUE, c().tbMinHUE, c().tbMaxHUE},
                  {c().cbIncludeSAT, c().cbRandomizeSAT, c().tbMinSAT, c().tbMaxSAT},
                  {c().cbIncludeBri, c().cbRandomizeBRI, c().tbMinBRI, c().tbMaxBRI},
                  {c().cbIncludeTTM, c().cbRandomizeTTM, c().nbMinTTM, c().nbMaxTTM}};
    for (const auto& v : values) {
        QTest::mouseClick(v.randomize, Qt::LeftButton);
        EXPECT_TRUE(v.min->isEnabled());
        EXPECT_FALSE(v.max->isEnabled());
        QTest::mouseClick(v.include, Qt::LeftButton);
        EXPECT_FALSE(v.min->isEnabled());
        EXPECT_FALSE(v.max->isEnabled());
        EXPECT_FALSE(v.randomize->isEnabled());
        QTest::mouseClick(v.include, Qt::LeftButton);
        EXPECT_TRUE(v.min->isEnabled());
        EXPECT_FALSE(v.max->isEnabled());  // Randomize is still off
        EXPECT_TRUE(v.randomize->isEnabled());
    }
    releaseSlider(c().tbMinHUE, 120);
    releaseSlider(c().tbMinSAT, 20);
    QTest::mouseClick(c().cbIncludeBri, Qt::LeftButton);
    QTest::mouseClick(c().SwOnOff, Qt::LeftButton);
    EXPECT_EQ(c().SwOnOff->text(), "OFF");
    c().cbOrder->setCurrentIndex(1);
    c().lbxEffectsAndMore->item(1)->setCheckState(Qt::Checked);
    c().lbxEffectsAndMore->item(2)->setCheckState(Qt::Checked);
    c().nbRepeat->setValue(3);

    // Order: light 2 moved above light 1, and the first line cannot move further up.
    checkLights({1, 2});
    c().lbBulbsorder->setCurrentRow(1);
    QTest::mouseClick(c().bBulbup, Qt::LeftButton);
    QTest::mouseClick(c().bBulbup, Qt::LeftButton);
    EXPECT_EQ(c().lbBulbsorder->currentRow(), 0);
    EXPECT_EQ(c().lbBulbsorder->item(0)->checkState(), Qt::Checked);
    c().lbBulbsorder->setCurrentRow(c().lbBulbsorder->count() - 1);
    QTest::mouseClick(c().bBulbdown, Qt::LeftButton);
    EXPECT_EQ(c().lbBulbsorder->currentRow(), c().lbBulbsorder->count() - 1);
    QTest::mouseClick(c().bAddrow, Qt::LeftButton);
    EXPECT_EQ(page->trackLines().value(1),
              "[2,1];150;[];1000;gb;false;120;;20;;;;4;;lselect;colorloop;3;100;150");
}

TEST_F(LightTrack, AOneLineTrackPlaysOnceAndTheButtonReturns) {
    // Group 2 first, then lights 1 and 2 with 150 ms between them; the hue
    // written alone (Randomize off) is sent.
    play({"[1,2];150;[2];1000;gb;true;120;;;;;;;;none;none;0;100;150"});
    EXPECT_FALSE(c().mLighttrack->isEnabled());
    EXPECT_FALSE(c().bLoadLighttrack->isEnabled());
    EXPECT_FALSE(c().bSaveLighttrack->isEnabled());
    EXPECT_TRUE(c().bAddrow->isEnabled());
    // The last request leaves as the player ends: wait for it to arrive too.
    ASSERT_TRUE(waitUntil([&] { return idle() && stateChanges(sim()).size() >= 3; }, 5000));
    EXPECT_TRUE(c().mLighttrack->isEnabled());
    EXPECT_TRUE(c().bSaveLighttrack->isEnabled());

    const auto sent = stateChanges(sim());
    ASSERT_EQ(sent.size(), 3u);
    // The group and the first light leave together (no pause between the lists),
    // so either may arrive first.
    const std::set<std::string> first = {target(sent[0]), target(sent[1])};
    EXPECT_EQ(first, (std::set<std::string>{"/groups/2/action", "/lights/1/state"}));
    EXPECT_EQ(target(sent[2]), "/lights/2/state");
    for (const auto& e : sent)
        EXPECT_EQ(e.body,
                  R"({"on":true,"hue":21840,"transitiontime":4,"alert":"none","effect":"none"})");
    const std::int64_t lightGapMs =
        (sent[2].arrival_us - std::min(sent[0].arrival_us, sent[1].arrival_us)) / 1000;
    EXPECT_GE(lightGapMs, 150 - 90);  // one request may arrive late on a loaded machine
    EXPECT_LE(lightGapMs, 150 + 250);
}

TEST_F(LightTrack, RepeatsAndPausesArriveOnTime) {
    // Lights 1 and 2, 200 ms apart, three times with 250 ms after each play.
    play({trackLine("[1,2]", 3, 250, 150, 200)});
    ASSERT_TRUE(waitUntil([&] { return idle() && stateChanges(sim()).size() >= 6; }, 8000));
    const auto sent = stateChanges(sim());
    ASSERT_EQ(sent.size(), 6u);
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(target(sent[i]), i % 2 ? "/lights/2/state" : "/lights/1/state") << i;
    // 200 ms between the lights, 250 ms after each play: the typical gap is held
    // tight, the whole span loosely (a request may arrive late on a loaded machine).
    const double error = medianGapErrorMs(sent, {200, 250, 200, 250, 200});
    EXPECT_GE(error, -15);
    EXPECT_LE(error, 40);
    const std::int64_t spanMs = (sent.back().arrival_us - sent.front().arrival_us) / 1000;
    EXPECT_GE(spanMs, 1100 - 150);
    EXPECT_LE(spanMs, 1100 + 300);
}

TEST_F(LightTrack, InfinityRestartsAfterItsLastPauseAndStopsAtOnce) {
    play({trackLine("[1]", 0, 100, 300), "infinity"});
    ASSERT_TRUE(waitUntil([&] { return stateChanges(sim()).size() >= 4; }, 5000));
    QTest::mouseClick(c().bLighttrack_Start, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return idle(); }, 2000));
    auto sent = stateChanges(sim());
    sent.resize(4);
    // Each pass: one light, then the line's 300 ms pause, then the next pass.
    const double error = medianGapErrorMs(sent, {300, 300, 300});
    EXPECT_GE(error, -15);
    EXPECT_LE(error, 40);
    const std::int64_t spanMs = (sent[3].arrival_us - sent[0].arrival_us) / 1000;
    EXPECT_GE(spanMs, 900 - 150);
    EXPECT_LE(spanMs, 900 + 300);

    // A long pause ends on Stop.
    sim().clearJournal();
    play({trackLine("[1]", 0, 100, 60000), "infinity"});
    ASSERT_TRUE(waitUntil([&] { return stateChanges(sim()).size() == 1; }, 5000));
    const auto stopped = Clock::now();
    QTest::mouseClick(c().bLighttrack_Start, Qt::LeftButton);
    EXPECT_FALSE(c().bLighttrack_Start->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return idle(); }, 1500));
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(1));
    EXPECT_EQ(stateChanges(sim()).size(), 1u);

    // "INFINITY" as the last line ends the track after one pass; so does an empty memo.
    sim().clearJournal();
    play({trackLine("[1]", 0, 100, 150), "INFINITY"});
    ASSERT_TRUE(waitUntil([&] { return idle() && !stateChanges(sim()).empty(); }, 3000));
    EXPECT_EQ(stateChanges(sim()).size(), 1u);
    play({});
    ASSERT_TRUE(waitUntil([&] { return idle(); }, 1000));
}

TEST_F(LightTrack, SaveAndLoadRoundTrip) {
    const QStringList lines = {trackLine("[1,2]", 0, 100, 150), "; a comment", "",
                               trackLine("[3]", 2, 300, 150), "infinity"};
    c().mLighttrack->setPlainText(lines.join('\n'));
    const QString path = dir.filePath("show");
    scripted->queueFiles({path});
    QTest::mouseClick(c().bSaveLighttrack, Qt::LeftButton);
    QFile file(path + ".huelighttrack");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), (lines.join("\r\n") + "\r\n").toUtf8());
    file.close();

    c().mLighttrack->setPlainText("something else");
    scripted->queueFiles({});  // cancelled: nothing changes
    QTest::mouseClick(c().bLoadLighttrack, Qt::LeftButton);
    EXPECT_EQ(c().mLighttrack->toPlainText(), "something else");
    scripted->queueFiles({path + ".huelighttrack"});
    QTest::mouseClick(c().bLoadLighttrack, Qt::LeftButton);
    EXPECT_EQ(page->trackLines(), lines);

    // A file that cannot be read whole is refused with its line; the memo stays.
    const QString broken = dir.filePath("broken.huelighttrack");
    QFile bad(broken);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray("[1];150\r\n[2]\0;150\r\n", 20));
    bad.close();
    const int shown = scripted->shown.size();
    scripted->queueFiles({broken});
    QTest::mouseClick(c().bLoadLighttrack, Qt::LeftButton);
    ASSERT_EQ(scripted->shown.size(), shown + 2);  // the dialog, then the message
    EXPECT_EQ(scripted->shown.last().text,
              "The file " + broken + " cannot be read: a NUL byte on line 2.");
    EXPECT_EQ(page->trackLines(), lines);
}

TEST_F(LightTrack, AddRowWhilePlayingReachesThePlayer) {
    checkLights({2});
    checkOnly(c().lbGroupsorder, [](QObject*) { return false; });
    play({trackLine("[1]", 0, 100, 400), "; then what is added"});
    QTest::mouseClick(c().bAddrow, Qt::LeftButton);  // while the track plays
    ASSERT_TRUE(waitUntil([&] { return idle() && stateChanges(sim()).size() >= 2; }, 5000));
    const auto sent = stateChanges(sim());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(target(sent[0]), "/lights/1/state");
    EXPECT_EQ(target(sent[1]), "/lights/2/state");
    EXPECT_GE((sent[1].arrival_us - sent[0].arrival_us) / 1000, 400 - 90);
}
