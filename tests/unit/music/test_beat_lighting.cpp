/*
 * Unit tests for BeatLighting, each seeding its own std::mt19937 so the random choices repeat on
 * every run. They cover which checked light a beat goes to, the colour block and JSON body of each
 * beat, brightness from level and offset, the beat interval from BPM reports, fallback beats
 * before and after a report, and the interval estimated from two peaks in the level history.
 * FakeLight stands in for a real light: it keeps every body sent to it, and its round trip is
 * zero.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>

#include "music/beatlighting.h"
#include "music/musiclight.h"

namespace {

// A MusicLight with a fixed number that stores each sent body in `bodies`; cancelling held states
// does nothing.
class FakeLight : public MusicLight {
public:
    explicit FakeLight(int n) : m_n(n) {}
    int musicLightNumber() const override { return m_n; }
    void sendMusicState(const QString& body, int) override { bodies.push_back(body); }
    void cancelHeldMusicStates() override {}
    int bridgeRoundTripMs() const override { return 0; }
    std::vector<QString> bodies;

private:
    int m_n;
};

// With three checked lights, every run of three calls must hit lights 1, 2 and 3 once each. Over
// 20 such cycles, at least three different orders must appear.
TEST(BeatLighting, EveryCheckedLightOncePerCycleInRandomOrder) {
    std::mt19937 rng(7);
    BeatLighting l(rng);
    FakeLight a(1), b(2), c(3);
    const std::vector<MusicLight*> checked{&a, &b, &c};
    std::set<std::vector<int>> orders;
    for (int cycle = 0; cycle < 20; ++cycle) {
        std::vector<int> order;
        for (int beat = 0; beat < 3; ++beat) {
            const auto r = l.BeatProc(checked, 1000, 1000, 0);
            ASSERT_TRUE(r);
            order.push_back(r->light->musicLightNumber());
        }
        EXPECT_EQ(std::set<int>(order.begin(), order.end()), (std::set<int>{1, 2, 3}));
        orders.insert(order);
    }
    EXPECT_GT(orders.size(), 2u);  // the order differs between cycles
    // the bag holds the light numbers as texts
    l.BeatProc(checked, 0, 0, 0);
    ASSERT_EQ(l.bag().size(), 2u);
    EXPECT_TRUE(l.bag()[0].first == QLatin1String("1") || l.bag()[0].first == QLatin1String("2") ||
                l.bag()[0].first == QLatin1String("3"));
    // no checked light: no request
    BeatLighting empty(rng);
    // A BeatProc with no checked light returns an empty result, so no body is built.
    EXPECT_FALSE(empty.BeatProc({}, 1000, 1000, 0));
}

// Over 300 beats, each block must differ from the four before it. The hue must be a multiple of
// 182 whose quotient falls in block*60..block*60+59; for example, block 2 allows hues 120*182 =
// 21840 up to 179*182 = 32578.
TEST(BeatLighting, NoColourBlockOfTheLastFourIsReusedAndTheBodyIsRight) {
    std::mt19937 rng(11);
    BeatLighting l(rng);
    l.resetColorBlocks();
    FakeLight a(4);
    std::vector<int> blocks;
    const QRegularExpression body(
        QStringLiteral("^\\{\"hue\":(\\d+),\"sat\":254,\"bri\":(\\d+),\"transitiontime\":1\\}$"));
    for (int i = 0; i < 300; ++i) {
        const auto r = l.BeatProc({&a}, 32768, 32768, i);
        ASSERT_TRUE(r);
        // While fewer than four blocks are stored, the window starts at 0 and checks all of them.
        for (size_t k = blocks.size() >= 4 ? blocks.size() - 4 : 0; k < blocks.size(); ++k)
            EXPECT_NE(r->block, blocks[k]);
        blocks.push_back(r->block);
        const auto m = body.match(r->body);
        ASSERT_TRUE(m.hasMatch()) << r->body.toStdString();
        const int hue = m.captured(1).toInt();
        EXPECT_EQ(hue % 182, 0);
        EXPECT_GE(hue / 182, r->block * 60);
        EXPECT_LE(hue / 182, r->block * 60 + 59);
        EXPECT_GE(m.captured(2).toInt(), 150);  // a loud beat is bright
    }
    // The last time passed to BeatProc was i = 299, and it is kept as the last beat time.
    EXPECT_EQ(l.lastBeatMs(), 299);
}

TEST(BeatLighting, BrightnessFromLevelAndOffset) {
    struct Case {
        int level, offset, bri;
    };
    // A level of 0 gives 0 at any offset, and at offset 0 every level from 1 to 32768 gives 150.
    // Offsets then move it, e.g. 16384 at +10 gives 217 and 3000 at +30 gives 23.
    const Case cases[] = {
        {0, -40, 0},     {0, 0, 0},        {32768, -40, 254}, {32768, 0, 150}, {1, 0, 150},
        {16384, 0, 150}, {16384, 10, 217}, {3000, -40, 163},  {3000, 30, 23},  {32768, 39, 215},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BeatLighting::BeatBrightness(c.level, c.offset), c.bri)
            << c.level << " " << c.offset;
}

TEST(BeatLighting, BpmReportsSetTheBeatInterval) {
    struct Case {
        float bpm;
        int interval;
    };
    // The table expects 60 and 45 BPM both to give 650 ms, 500 BPM to give 80 ms, and 0 BPM to
    // give -1.
    const Case cases[] = {{120, 400}, {60, 650}, {500, 80}, {45, 650}, {400, 50}, {0, -1}};
    for (const Case& c : cases) EXPECT_EQ(BeatLighting::intervalForBpm(c.bpm), c.interval) << c.bpm;
    std::mt19937 rng(1);
    BeatLighting l(rng);
    l.testBPMProc(120);
    EXPECT_EQ(l.beatInterval(), 400);
    l.testBPMProc(0);  // ignored
    EXPECT_EQ(l.beatInterval(), 400);
}

TEST(BeatLighting, FallbackBeatWhenNoneCameInTime) {
    std::mt19937 rng(1);
    BeatLighting l(rng);
    // From a track start at 1000, the first tick at 1001 beats and keeps the passed 500 ms
    // interval. Once 120 BPM has been reported, the interval becomes 400: ticks at 1500 and 1800
    // do not beat, while 1801 does.
    l.trackStarted(1000);
    // before any report every tick beats
    auto t = l.fallbackTick(500, 1001);
    EXPECT_TRUE(t.beat);
    EXPECT_EQ(t.interval, 500);
    l.testBPMProc(120);
    t = l.fallbackTick(500, 1500);
    EXPECT_FALSE(t.beat);
    EXPECT_EQ(t.interval, 400);
    EXPECT_FALSE(l.fallbackTick(400, 1800).beat);
    EXPECT_TRUE(l.fallbackTick(400, 1801).beat);
}

TEST(BeatLighting, LevelPeaksSetTheFallbackInterval) {
    struct Case {
        int firstIdx;
        int64_t firstTime;
        int secondIdx;
        int64_t secondTime;
        std::optional<int> interval;
    };
    const Case cases[] = {
        {100, 10000, 400, 10500, 500},           // inside the accepted range
        {100, 10000, 400, 10200, std::nullopt},  // 10 x 200 = 2000 ms is too long: kept
        {100, 10000, 400, 10050, 500},           // 10 x 50
        {100, 10000, 400, 10010, 150},           // 10 x 10 < 150
        {500, 10000, 20, 10300, 300},            // first peak at 500: the scan covers 499..0
        {300, 10000, 200, 10400, 150},           // second peak below the first: not seen, t2 = now
    };
    for (const Case& c : cases) {
        std::mt19937 rng(1);
        BeatLighting l(rng);
        // All slots get a low level of 10 at time 10000, so only the two planted peaks stand out.
        for (int i = 0; i < BeatLighting::kHistory; ++i) l.setHistory(i, 10, 10000);
        l.setHistory(c.firstIdx, 30000, c.firstTime);
        l.setHistory(c.secondIdx, 20000, c.secondTime);
        // the last case: nothing else above 0 after the first peak
        if (c.firstIdx == 300)
            for (int i = 301; i < 500; ++i) l.setHistory(i, 0, 10000);
        EXPECT_EQ(l.EstimateBeatInterval(10000, 500), c.interval)
            << c.firstIdx << " " << c.secondTime;
    }
}

// Ticks are 5 ms apart, and peaks at 150 and 210 in every 1000 ticks are 300 ms apart. Over 2500
// ticks the analysis must return 300 exactly twice.
TEST(BeatLighting, HistoryRunsTheAnalysisOncePer1000Ticks) {
    std::mt19937 rng(1);
    BeatLighting l(rng);
    int runs = 0;
    for (int i = 0; i < 2500; ++i) {
        // two peaks 60 ticks (300 ms at 5 ms ticks) apart in every 1000
        const int level = i % 1000 == 150 ? 30000 : i % 1000 == 210 ? 20000 : 100;
        // recordLevel gives an interval only on a tick where the analysis ran.
        if (const auto interval = l.recordLevel(level, level, int64_t(i) * 5, true, 500)) {
            EXPECT_EQ(*interval, 300);
            ++runs;
        }
    }
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(l.levelIndex(), 500);  // 2500 ticks: the index wrapped twice
    // with the info timer stopped the analysis does not run
    BeatLighting idle(rng);
    // With the fourth argument false, no tick of 1500 returns an interval.
    for (int i = 0; i < 1500; ++i) EXPECT_FALSE(idle.recordLevel(100, 100, i, false, 500));
}

}  // namespace
