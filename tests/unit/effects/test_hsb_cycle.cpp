// The random colour effect's draws: equal bounds, bounds in either order, the
// page's defaults, and the fixed transition time and speed.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "effects/hsbcycle.h"
#include "effecttestsupport.h"

namespace {
// Hue bounds are given in degrees and stored times 182, so 120 becomes 21840 and 360 becomes
// 65520; every other field keeps its HSBSettings default.
HSBSettings degrees(int minHue, int maxHue) {
    HSBSettings s;
    s.FMinHue = minHue * 182;
    s.FMaxHue = maxHue * 182;
    return s;
}
}  // namespace

// Under lowest() and highest(), reversed bounds 300 and 60 are put in order: the low end is 60 ×
// 182 = 10920 and the high end stops one below 300 × 182 = 54600, just as 0 to 360 stops at 65519.
TEST(HSBCycle, EdgesOfTheRanges) {
    const struct {
        const char* what;
        HSBSettings settings;
        int lowHue, highHue;
    } cases[] = {
        {"equal bounds", degrees(120, 120), 21840, 21840},
        {"reversed bounds", degrees(300, 60), 10920, 54599},
        {"the whole circle", degrees(0, 360), 0, 65519},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drawHSBCycle(c.settings, effecttest::lowest()).hue, c.lowHue) << c.what;
        EXPECT_EQ(drawHSBCycle(c.settings, effecttest::highest()).hue, c.highHue) << c.what;
    }
    HSBSettings equal;
    equal.FMinSat = equal.FMaxSat = 100;
    equal.FMinBri = equal.FMaxBri = 254;
    equal.FMinTTS = equal.FMaxTTS = 2500;
    // With every minimum equal to its maximum nothing is drawn; this generator fails the test if
    // drawHSBCycle calls it at all.
    const RandomRange never = [](qint64, qint64) -> qint64 {
        ADD_FAILURE() << "equal bounds draw nothing";
        return 0;
    };
    equal.FMinHue = equal.FMaxHue = 0;
    const HSBCycle c = drawHSBCycle(equal, never);
    // The body's keys come as bri, sat, hue, transitiontime, and transitiontime is the speed
    // divided by 100, so 2500 gives 25 while speed keeps 2500.
    EXPECT_EQ(hsbBody(c), R"({"bri":254,"sat":100,"hue":0,"transitiontime":25})");
    EXPECT_EQ(c.speed, 2500);
}

TEST(HSBCycle, DefaultsStayInsideTheirRanges) {
    // The fixed seed makes the 5000 draws the same on every run.
    QRandomGenerator generator(61);
    const RandomRange random = [&generator](qint64 lo, qint64 hi) {
        return generator.bounded(lo, hi);
    };
    const HSBSettings defaults;
    int minT = 1000, maxT = 0, minSpeed = 100000, maxSpeed = 0;
    for (int i = 0; i < 5000; ++i) {
        const HSBCycle c = drawHSBCycle(defaults, random);
        ASSERT_GE(c.hue, 0);
        ASSERT_LT(c.hue, 65520);
        ASSERT_GE(c.sat, 0);
        ASSERT_LT(c.sat, 254);
        ASSERT_GE(c.bri, 0);
        ASSERT_LT(c.bri, 254);
        // Speeds of 500 to 9999 therefore give transition times of 5 to 99, as checked after the
        // loop.
        ASSERT_EQ(c.transitiontime, c.speed / 100);
        minT = std::min(minT, c.transitiontime);
        maxT = std::max(maxT, c.transitiontime);
        minSpeed = std::min(minSpeed, c.speed);
        maxSpeed = std::max(maxSpeed, c.speed);
    }
    EXPECT_GE(minT, 5);
    EXPECT_LE(maxT, 99);
    EXPECT_GE(minSpeed, 500);
    EXPECT_LE(maxSpeed, 9999);
    // Pauses spread over the range rather than sitting in one spot.
    EXPECT_LT(minSpeed, 1500);
    EXPECT_GT(maxSpeed, 9000);
}

TEST(HSBCycle, FixedModeKeepsTransitionAndSpeed) {
    HSBSettings fixed;
    // With random transition and speed off, FTransT and FSpeed come through under either draw, and
    // transitiontime is not speed / 100 here: 1000 would give 10, not 4.
    fixed.Frandomtransspeed = false;
    fixed.FTransT = 4;
    fixed.FSpeed = 1000;
    for (const RandomRange& r : {effecttest::lowest(), effecttest::highest()}) {
        const HSBCycle c = drawHSBCycle(fixed, r);
        EXPECT_EQ(c.transitiontime, 4);
        EXPECT_EQ(c.speed, 1000);
    }
}
