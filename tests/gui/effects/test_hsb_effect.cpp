// A light's random colour effect driven from its page against a simulated
// bridge: what each change sends, how far apart the changes arrive, and how
// fast Stop ends the effect.
#include <QCheckBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <chrono>

#include "effects/tbulbeffecthsb.h"
#include "support/arrivals.h"
#include "support/lumorafixture.h"

using namespace lumoratest;
using Clock = std::chrono::steady_clock;

namespace {
int member(const sim::JournalEntry& e, const char* key) {
    const auto body = parseJson(e.body);
    return body && body->contains(key) ? (*body)[key].get<int>() : -1;
}
}  // namespace

class HSBEffect : public LumoraFixture {
protected:
    void SetUp() override {
        LumoraFixture::SetUp();
        startBridges({"small"});
        startLumora();
    }
    TBulbEffectHSB* open(int light) {
        TBulbEffectHSB* e = bulb(light)->FHSBEffect;
        select(e->EffectHSBTreeviewItem);
        EXPECT_EQ(window->currentObjectPage(), e->EffectHSBTabcontrol.data());
        return e;
    }
    // Fixed transition time and speed.
    static void fixed(TBulbEffectHSB* e, int speedMs) {
        QTest::mouseClick(e->cbHSBL_randomtransspeed, Qt::LeftButton);
        e->eHSBL_Speed->setValue(speedMs);
    }
    std::vector<sim::JournalEntry> puts(int light) {
        return requests(sim(), "PUT", "/lights/" + std::to_string(light) + "/state");
    }
};

TEST_F(HSBEffect, PageModesAndWhatEachChangeSends) {
    TBulbEffectHSB* e = open(2);
    const int hueBefore = bulb(2)->FState_hue;
    EXPECT_EQ(window->Tabs->tabText(window->Tabs->currentIndex()),
              "Random Hue, Saturation and Brightness");
    EXPECT_EQ(e->TTbMaxHUE->maximum(), 360);
    EXPECT_EQ(e->TTbMaxHUE->value(), 360);
    EXPECT_EQ(e->TTbMaxSAT->value(), 254);
    EXPECT_EQ(e->eHSBL_maxTransspeed->value(), 10000);
    // Random mode: the range boxes take input, the fixed ones do not; a click swaps them.
    EXPECT_TRUE(e->eHSBL_minTransspeed->isEnabled());
    EXPECT_FALSE(e->eHSBL_Speed->isEnabled());
    QTest::mouseClick(e->cbHSBL_randomtransspeed, Qt::LeftButton);
    EXPECT_FALSE(e->eHSBL_minTransspeed->isEnabled());
    EXPECT_FALSE(e->eHSBL_maxTransspeed->isEnabled());
    EXPECT_TRUE(e->eHSBL_Speed->isEnabled());
    EXPECT_TRUE(e->eHSBL_Transitiontime->isEnabled());

    // Both hue bars at 120 degrees, fixed fade of 0.4 s every 500 ms.
    releaseSlider(e->TTbMinHUE, 120);
    releaseSlider(e->TTbMaxHUE, 120);
    e->eHSBL_Speed->setValue(500);
    sim().clearJournal();
    QTest::mouseClick(e->bHSBL_Start, Qt::LeftButton);
    EXPECT_EQ(e->bHSBL_Start->text(), "&Stop");
    EXPECT_FALSE(e->TTbMinHUE->isEnabled());
    EXPECT_FALSE(e->TTbMaxBRI->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return puts(2).size() >= 4; }, 10000));
    QTest::mouseClick(e->bHSBL_Start, Qt::LeftButton);
    EXPECT_FALSE(e->bHSBL_Start->isEnabled());  // until the thread has ended
    ASSERT_TRUE(waitUntil([&] { return e->bHSBL_Start->text() == "&Start"; }, 2000));
    EXPECT_TRUE(e->bHSBL_Start->isEnabled());
    EXPECT_TRUE(e->TTbMinHUE->isEnabled());

    const auto sent = puts(2);
    for (const auto& p : sent) {
        EXPECT_EQ(member(p, "hue"), 21840) << p.body;
        EXPECT_EQ(member(p, "transitiontime"), 4) << p.body;
        EXPECT_GE(member(p, "sat"), 0) << p.body;
        EXPECT_LT(member(p, "sat"), 254) << p.body;
        EXPECT_LT(member(p, "bri"), 254) << p.body;
        EXPECT_TRUE(p.body.rfind(R"({"bri":)", 0) == 0) << p.body;
    }
    // One change per pause plus the 100 ms spacing step: about 600 ms apart.
    const double error = medianGapErrorMs(sent, std::vector<int>(sent.size(), 600));
    EXPECT_GE(error, -15);
    EXPECT_LE(error, 60);
    const std::int64_t spanMs = (sent.back().arrival_us - sent.front().arrival_us) / 1000;
    const auto gaps = static_cast<std::int64_t>(sent.size() - 1);
    EXPECT_GE(spanMs, gaps * 600 - 150) << sent.size();
    EXPECT_LE(spanMs, gaps * 600 + 400) << sent.size();
    // The effect does not read its replies into the light's model.
    EXPECT_EQ(bulb(2)->FState_hue, hueBefore);
}

TEST_F(HSBEffect, StopDuringALongPauseIsImmediate) {
    TBulbEffectHSB* e = open(1);
    fixed(e, 60000);
    sim().clearJournal();
    QTest::mouseClick(e->bHSBL_Start, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return puts(1).size() == 1; }, 5000));
    const auto stopped = Clock::now();
    QTest::mouseClick(e->bHSBL_Start, Qt::LeftButton);
    EXPECT_FALSE(e->bHSBL_Start->isEnabled());
    ASSERT_TRUE(waitUntil(
        [&] { return e->bHSBL_Start->text() == "&Start" && e->bHSBL_Start->isEnabled(); }, 1500));
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(1));
    settle();                       // the effect's thread has ended and no request of it waits
    EXPECT_EQ(puts(1).size(), 1u);  // nothing after Stop
}

TEST_F(HSBEffect, TwoEffectsOnOneBridgeInterleave) {
    TBulbEffectHSB* a = open(1);
    fixed(a, 500);
    TBulbEffectHSB* b = open(2);
    fixed(b, 500);
    sim().clearJournal();
    QTest::mouseClick(a->bHSBL_Start, Qt::LeftButton);
    QTest::mouseClick(b->bHSBL_Start, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return puts(1).size() >= 4 && puts(2).size() >= 4; }, 10000));
    QTest::mouseClick(a->bHSBL_Start, Qt::LeftButton);
    QTest::mouseClick(b->bHSBL_Start, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return a->bHSBL_Start->text() == "&Start" && b->bHSBL_Start->text() == "&Start"; },
        2000));

    std::vector<sim::JournalEntry> all = puts(1);
    const auto second = puts(2);
    all.insert(all.end(), second.begin(), second.end());
    std::sort(all.begin(), all.end(),
              [](const auto& x, const auto& y) { return x.arrival_us < y.arrival_us; });
    // Each waits for 150 ms of quiet on the bridge, so they take turns and never
    // send together. One request may arrive late on a loaded machine and close
    // one gap; without the rule every other gap would be a few milliseconds.
    std::vector<std::int64_t> gapsUs;
    int changes = 0;
    for (std::size_t i = 1; i < all.size(); ++i) {
        gapsUs.push_back(all[i].arrival_us - all[i - 1].arrival_us);
        changes += all[i].path != all[i - 1].path;
    }
    EXPECT_GE(changes, 4);
    std::sort(gapsUs.begin(), gapsUs.end());
    EXPECT_GE(gapsUs[gapsUs.size() / 2], 140'000);
    EXPECT_GE(gapsUs.size() > 1 ? gapsUs[1] : gapsUs[0], 100'000);  // all but one
    EXPECT_GE(gapsUs[0], 40'000);
}
