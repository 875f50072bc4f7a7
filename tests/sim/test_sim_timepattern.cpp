// Schedule time patterns in the simulator: which texts a bridge accepts, when
// they are due, and "time" and "localtime" in the bridge's own zone.
#include "schedules/timepattern.h"
#include "sim/bridgesim.h"
#include "simclient.h"

#include <gtest/gtest.h>

using schedtime::Kind;
using sim::Json;

namespace {

// Reads the wall clock as whole epoch seconds, so due moments and the zone offset are taken at the
// real present.
std::int64_t nowSeconds()
{
    return sim::epochSeconds(std::chrono::system_clock::now());
}

// Each accepted text must parse to the expected kind and write back unchanged, including a timer
// over 24 hours (PT30:00:00) and a random part of 48 hours.
TEST(TimePattern, AcceptsEveryKindAndWritesItBack)
{
    const std::pair<const char *, Kind> good[] = {
        {"2015-06-30T14:24:40", Kind::Regular},
        {"2019-11-01T12:30:00A00:10:00", Kind::Regular},
        {"W124/T06:00:00", Kind::Alarm},
        {"W127/T12:30:00A00:00:30", Kind::Alarm},
        {"PT00:01:00", Kind::Timer},
        {"PT00:10:00A00:05:00", Kind::Timer},
        {"R/PT01:00:00", Kind::Recurring},
        {"R05/PT00:30:00", Kind::Recurring},
        {"R05/PT00:30:00A00:01:00", Kind::Recurring},
        {"W127/T12:30:00/T12:40:00", Kind::Interval},
        {"PT30:00:00", Kind::Timer},
        {"PT00:10:00A48:00:00", Kind::Timer},
    };
    for (const auto &[text, kind] : good) {
        auto p = schedtime::parsePattern(text);
        ASSERT_TRUE(p) << text;
        EXPECT_EQ(p->kind, kind) << text;
        // Byte-for-byte equality means parse and write must agree on padding, e.g. the mask in
        // "W064" keeps its three digits.
        EXPECT_EQ(schedtime::writePattern(*p), text);
    }
    // R05 gives 5 recurrences and PT00:30:00 gives 30 × 60 = 1800 seconds.
    auto r = schedtime::parsePattern("R05/PT00:30:00");
    EXPECT_EQ(r->recurrences, 5);
    EXPECT_EQ(r->seconds(), 1800);
    EXPECT_EQ(schedtime::parsePattern("W124/T06:00:00")->mask, 124);
    // The random part A00:05:00 is 5 × 60 = 300 seconds.
    EXPECT_EQ(schedtime::parsePattern("PT00:10:00A00:05:00")->randomSeconds(), 300);
}

TEST(TimePattern, RejectsMalformedText)
{
    // Every text here must fail to parse: among them an empty mask W000, a mask above 127, a
    // one-digit count R5, February 30, a trailing space, and a random part on an interval.
    for (const char *bad : {"", "PT", "PT00:00:00", "PT100:00:00", "PT00:60:00", "PT0:10:00", "W000/T06:00:00",
                            "W128/T06:00:00", "W124T06:00:00", "W124/T06:00", "R5/PT00:30:00", "R/PT00:30",
                            "2015-02-30T10:00:00", "2015-13-01T10:00:00", "2015-06-30 14:24:40", "2015-06-30T14:24:40A",
                            "PT00:10:00A00:70:00", "W127/T12:30:00/T12:40:00A00:01:00", "PT00:10:00 ", "X"})
        EXPECT_FALSE(schedtime::parsePattern(bad)) << bad;
}

TEST(TimePattern, DueMoments)
{
    const schedtime::Zone utc;
    const std::int64_t now = nowSeconds();
    auto timer = *schedtime::parsePattern("PT00:01:30");
    // PT00:01:30 is 60 + 30 = 90 seconds after the moment passed in.
    EXPECT_EQ(*schedtime::nextDue(timer, utc, now, now), now + 90);
    // a weekly alarm on every day is due within a day and at its hour
    auto weekly = *schedtime::parsePattern("W127/T06:00:00");
    auto due = *schedtime::nextDue(weekly, utc, now, now);
    EXPECT_GT(due, now);
    EXPECT_LE(due, now + 86400);
    // Epoch days begin at midnight UTC, so a remainder of 6 × 3600 = 21600 means 06:00 UTC.
    EXPECT_EQ(due % 86400, 6 * 3600);
    // Monday only: 64
    auto monday = *schedtime::parsePattern("W064/T06:00:00");
    EXPECT_EQ(schedtime::weekdayFromDays(*schedtime::nextDue(monday, utc, now, now) / 86400), 1);
}

TEST(TimePattern, UtcConversionKeepsTheMoment)
{
    const schedtime::Zone ams = *schedtime::Zone::load("Europe/Amsterdam");
    const schedtime::Zone utc;
    auto local = *schedtime::parsePattern("2030-06-30T14:24:40");
    auto inUtc = schedtime::toUtc(local, ams, nowSeconds());
    // The Amsterdam-local pattern and its UTC conversion must fall due at the same instant; a
    // relative timer comes through the conversion unchanged.
    EXPECT_EQ(schedtime::nextDue(local, ams, 0, 0), schedtime::nextDue(inUtc, utc, 0, 0));
    EXPECT_EQ(schedtime::writePattern(schedtime::toLocal(inUtc, ams, 0)), "2030-06-30T14:24:40");
    auto timer = *schedtime::parsePattern("PT00:10:00");
    EXPECT_EQ(schedtime::writePattern(schedtime::toUtc(timer, ams, 0)), "PT00:10:00");
}

// The simulated bridge keeps both members, each in its own frame, in its own zone.
class SimZone : public ::testing::Test {
protected:
    // Posts a schedule whose `member` ("time" or "localtime") holds `pattern`, spliced into the
    // JSON unescaped; on an error reply that reply is returned, otherwise the stored schedule read
    // back.
    Json create(sim::BridgeSim &b, const std::string &member, const std::string &pattern)
    {
        const std::string body = R"({"name":"z","command":{"address":"/api/)" + std::string(sim::kLumoraKey)
                                 + R"(/lights/1/state","method":"PUT","body":{"on":true}},")" + member + R"(":")"
                                 + pattern + R"("})";
        Json r = simtest::call(b.port(), "POST", simtest::api("/schedules"), body).json();
        if (!r.is_array() || !r[0].contains("success"))
            return r;
        return simtest::call(b.port(), "GET", simtest::api("/schedules/" + r[0]["success"]["id"].get<std::string>()))
            .json();
    }
    // An empty `zone` leaves the bridge on its fixture's zone, as the first SimZone test relies
    // on.
    static sim::BridgeOptions options(const std::string &zone)
    {
        sim::BridgeOptions o;
        o.whitelist = {sim::kLumoraKey};
        o.journal = false;
        o.timezone = zone;
        return o;
    }
};

TEST_F(SimZone, ConvertsTimeAndLocaltimeBothWaysForEveryKind)
{
    sim::BridgeSim b(options("")); // the fixture's Europe/Amsterdam
    ASSERT_TRUE(b.start());
    EXPECT_EQ(simtest::call(b.port(), "GET", simtest::api("/config")).json()["timezone"], "Europe/Amsterdam");
    // In June Amsterdam is two hours ahead, so 14:24:40 local is 12:24:40 UTC; in January it is
    // one hour, so 2035-01-01T00:30 local falls in 2034 in UTC; timers and recurrences carry no
    // moment and stay as written.
    struct Case {
        const char *member, *in, *localtime, *time;
    } cases[] = {
        {"localtime", "2035-06-30T14:24:40", "2035-06-30T14:24:40", "2035-06-30T12:24:40"},
        {"time", "2035-06-30T12:24:40", "2035-06-30T14:24:40", "2035-06-30T12:24:40"},
        {"localtime", "2035-01-01T00:30:00A00:10:00", "2035-01-01T00:30:00A00:10:00", "2034-12-31T23:30:00A00:10:00"},
        {"localtime", "PT00:10:00", "PT00:10:00", "PT00:10:00"},
        {"time", "R05/PT00:30:00", "R05/PT00:30:00", "R05/PT00:30:00"},
        {"localtime", "3000-07-01T12:00:00", "3000-07-01T12:00:00", "3000-07-01T10:00:00"},
    };
    for (const Case &c : cases) {
        Json s = create(b, c.member, c.in);
        EXPECT_EQ(s["localtime"], c.localtime) << c.in << " " << s.dump();
        EXPECT_EQ(s["time"], c.time) << c.in;
    }
    // weekly patterns move by the offset in force today, the mask with the day
    const schedtime::Zone ams = b.zone();
    // 3600 or 7200 seconds depending on whether summer time holds today; weekly patterns use this
    // offset.
    const int offset = ams.offsetAt(nowSeconds());
    Json s = create(b, "localtime", "W064/T00:15:00");
    auto expected = schedtime::toUtc(*schedtime::parsePattern("W064/T00:15:00"), ams, nowSeconds());
    EXPECT_EQ(s["time"], schedtime::writePattern(expected));
    EXPECT_EQ(expected.mask, 1) << offset; // Monday just after midnight is Sunday in UTC
    Json t = create(b, "time", "W124/T23:30:00");
    // W124/T23:30 UTC plus one hour is 00:30 the next day, so the mask moves one day to W062; with
    // two hours it becomes 01:30.
    EXPECT_EQ(t["localtime"], offset == 3600 ? "W062/T00:30:00" : "W062/T01:30:00");
}

TEST_F(SimZone, ZoneIsSettableAndMomentsBeyondTheGrammarAreRefused)
{
    // A POSIX TZ string with its sign inverted: "<+02>-2" is a fixed UTC+2, so 14:24:40 local is
    // 12:24:40 UTC.
    sim::BridgeSim b(options("<+02>-2"));
    ASSERT_TRUE(b.start());
    Json s = create(b, "localtime", "2035-06-30T14:24:40");
    EXPECT_EQ(s["time"], "2035-06-30T12:24:40");
    // the config's local clock is in the bridge's zone
    Json cfg = simtest::call(b.port(), "GET", simtest::api("/config")).json();
    auto utc = *sim::parseDateTime(cfg["UTC"].get<std::string>());
    auto local = *sim::parseDateTime(cfg["localtime"].get<std::string>());
    // Both texts are read as plain dates and turned into instants the same way, so their
    // difference is the zone offset, 7200 seconds.
    auto diff = sim::epochSeconds(sim::toInstant(local, false)) - sim::epochSeconds(sim::toInstant(utc, false));
    EXPECT_NEAR(static_cast<double>(diff), 7200.0, 2.0);
    // 2262 and later: stored and read back as valid patterns
    Json far = create(b, "localtime", "2263-01-01T00:00:00");
    // Two hours back from New Year 2263 lands in 2262, and the stored text must still parse.
    EXPECT_EQ(far["time"], "2262-12-31T22:00:00");
    ASSERT_TRUE(far["time"].is_string());
    EXPECT_TRUE(schedtime::parsePattern(far["time"].get<std::string>()));
    // a "time" whose local form would pass year 9999 is refused like any invalid value
    Json r = create(b, "time", "9999-12-31T23:00:00");
    ASSERT_TRUE(r.is_array()) << r.dump();
    EXPECT_EQ(r[0]["error"]["type"], 7);
    // changing the zone in the configuration
    Json put = simtest::call(b.port(), "PUT", simtest::api("/config"), R"({"timezone":"Asia/Kolkata"})").json();
    EXPECT_TRUE(put[0].contains("success")) << put.dump();
    // Kolkata is UTC+5:30, so 14:24:40 local becomes 08:54:40 UTC; an unknown zone name gets error
    // type 7.
    EXPECT_EQ(create(b, "localtime", "2035-06-30T14:24:40")["time"], "2035-06-30T08:54:40");
    Json bad = simtest::call(b.port(), "PUT", simtest::api("/config"), R"({"timezone":"Nowhere/City"})").json();
    EXPECT_EQ(bad[0]["error"]["type"], 7);
}

} // namespace
