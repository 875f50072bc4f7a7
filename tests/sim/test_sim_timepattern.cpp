// Schedule time patterns: which texts a bridge accepts, and when they are due.
#include "sim/timepattern.h"

#include <gtest/gtest.h>

using sim::TimePattern;

namespace {

TEST(TimePattern, AcceptsEveryKindAndWritesItBack)
{
    const std::pair<const char *, TimePattern::Kind> good[] = {
        {"2015-06-30T14:24:40", TimePattern::Kind::Absolute},
        {"2019-11-01T12:30:00A00:10:00", TimePattern::Kind::Absolute},
        {"W124/T06:00:00", TimePattern::Kind::Weekly},
        {"W127/T12:30:00A00:00:30", TimePattern::Kind::Weekly},
        {"PT00:01:00", TimePattern::Kind::Timer},
        {"PT00:10:00A00:05:00", TimePattern::Kind::Timer},
        {"R/PT01:00:00", TimePattern::Kind::Recurring},
        {"R05/PT00:30:00", TimePattern::Kind::Recurring},
        {"R05/PT00:30:00A00:01:00", TimePattern::Kind::Recurring},
        {"W127/T12:30:00/T12:40:00", TimePattern::Kind::Interval},
    };
    for (const auto &[text, kind] : good) {
        auto p = sim::parseTimePattern(text);
        ASSERT_TRUE(p) << text;
        EXPECT_EQ(p->kind, kind) << text;
        EXPECT_EQ(sim::formatTimePattern(*p), text);
    }
    auto r = sim::parseTimePattern("R05/PT00:30:00");
    EXPECT_EQ(r->recurrences, 5);
    EXPECT_EQ(r->durationSeconds(), 1800);
    EXPECT_EQ(sim::parseTimePattern("W124/T06:00:00")->mask, 124);
    EXPECT_EQ(sim::parseTimePattern("PT00:10:00A00:05:00")->randomSeconds, 300);
}

TEST(TimePattern, RejectsMalformedText)
{
    for (const char *bad : {"", "PT", "PT00:00:00", "PT24:00:00", "PT00:60:00", "PT0:10:00", "W000/T06:00:00",
                            "W128/T06:00:00", "W124T06:00:00", "W124/T06:00", "R5/PT00:30:00", "R/PT00:30",
                            "2015-02-30T10:00:00", "2015-13-01T10:00:00", "2015-06-30 14:24:40", "2015-06-30T14:24:40A",
                            "PT00:10:00A00:70:00", "W127/T12:30:00/T12:40:00A00:01:00", "PT00:10:00 ", "X"})
        EXPECT_FALSE(sim::parseTimePattern(bad)) << bad;
}

TEST(TimePattern, DueMoments)
{
    using namespace std::chrono;
    auto now = system_clock::now();
    auto timer = *sim::parseTimePattern("PT00:01:30");
    EXPECT_EQ(*sim::nextDue(timer, true, now, now), now + 90s);
    // a weekly alarm on every day is due within a day and at its hour
    auto weekly = *sim::parseTimePattern("W127/T06:00:00");
    auto due = *sim::nextDue(weekly, false, now, now);
    EXPECT_GT(due, now);
    EXPECT_LE(due, now + 24h);
    std::time_t t = system_clock::to_time_t(due);
    std::tm tm{};
    gmtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_hour, 6);
    EXPECT_EQ(tm.tm_min, 0);
    // Monday only: 64
    auto monday = *sim::parseTimePattern("W064/T06:00:00");
    t = system_clock::to_time_t(*sim::nextDue(monday, false, now, now));
    gmtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_wday, 1);
}

TEST(TimePattern, UtcConversionKeepsTheMoment)
{
    auto local = *sim::parseTimePattern("2030-06-30T14:24:40");
    auto utc = sim::convertPattern(local, true);
    auto a = *sim::nextDue(local, true, {}, {});
    auto b = *sim::nextDue(utc, false, {}, {});
    EXPECT_EQ(a, b);
    auto back = sim::convertPattern(utc, false);
    EXPECT_EQ(sim::formatTimePattern(back), "2030-06-30T14:24:40");
    auto timer = *sim::parseTimePattern("PT00:10:00");
    EXPECT_EQ(sim::formatTimePattern(sim::convertPattern(timer, true)), "PT00:10:00");
}

} // namespace
