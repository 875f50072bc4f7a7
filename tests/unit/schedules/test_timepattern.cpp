// The schedule time-pattern codec and its time zones, as tables of cases.
#include <gtest/gtest.h>

#include <cstdlib>

#include "schedules/timepattern.h"

using namespace schedtime;

namespace {

// Builds a second count from daysFromCivil's day number plus the clock time, with no zone applied.
// The tests use it both for UTC instants and for local wall times, so at(2026, 3, 29, 2, 30, 0)
// means either, depending on the call it is passed to.
std::int64_t at(int y, int mo, int d, int h, int mi, int s) {
    return daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// Loads a zone by name and records a failed load as a test failure with the loader's message. It
// then returns a default Zone, so the remaining checks still run instead of dereferencing an empty
// result.
Zone zone(const std::string& name) {
    std::string error;
    auto z = Zone::load(name, &error);
    EXPECT_TRUE(z) << name << ": " << error;
    return z ? *z : Zone();
}

TEST(TimePatternCodec, ReadsEveryKindAndWritesItBack) {
    // Each row is one accepted text. Only the fields its Kind uses are filled and the rest stay
    // zero, so a value parsed into an unused field also fails the comparison.
    struct Case {
        const char* text;
        Kind kind;
        int a, b, c;      // hour, minute, second (duration for timers)
        int mask;         // alarm, interval
        int recurrences;  // recurring
        int ymd;          // regular: YYYYMMDD
        int random;       // random seconds, -1 none
    } cases[] = {
        {"PT00:10:00", Kind::Timer, 0, 10, 0, 0, 0, 0, -1},
        {"PT00:10:00A00:05:00", Kind::Timer, 0, 10, 0, 0, 0, 0, 300},
        {"PT23:59:59", Kind::Timer, 23, 59, 59, 0, 0, 0, -1},
        // durations take any two-digit hours: a timer of a day and more, as the editor offers
        {"PT24:00:00", Kind::Timer, 24, 0, 0, 0, 0, 0, -1},
        {"PT99:59:59A99:00:00", Kind::Timer, 99, 59, 59, 0, 0, 0, 99 * 3600},
        {"R/PT48:00:00", Kind::Recurring, 48, 0, 0, 0, 0, 0, -1},
        {"W124/T07:30:00A30:00:00", Kind::Alarm, 7, 30, 0, 124, 0, 0, 30 * 3600},
        {"W124/T07:30:00", Kind::Alarm, 7, 30, 0, 124, 0, 0, -1},
        {"W127/T12:30:00A00:00:30", Kind::Alarm, 12, 30, 0, 127, 0, 0, 30},
        {"W001/T00:00:00", Kind::Alarm, 0, 0, 0, 1, 0, 0, -1},
        {"W127/T12:30:00/T12:40:00", Kind::Interval, 12, 30, 0, 127, 0, 0, -1},
        {"R/PT01:00:00", Kind::Recurring, 1, 0, 0, 0, 0, 0, -1},
        {"R05/PT00:30:00", Kind::Recurring, 0, 30, 0, 0, 5, 0, -1},
        {"R05/PT00:30:00A00:01:00", Kind::Recurring, 0, 30, 0, 0, 5, 0, 60},
        {"R99/PT00:00:01", Kind::Recurring, 0, 0, 1, 0, 99, 0, -1},
        {"R00/PT00:30:00A00:01:00", Kind::Recurring, 0, 30, 0, 0, 0, 0, 60},
        {"2016-06-13T19:00:00", Kind::Regular, 19, 0, 0, 0, 0, 20160613, -1},
        {"2016-06-13T19:00:00A00:30:00", Kind::Regular, 19, 0, 0, 0, 0, 20160613, 1800},
        {"2024-02-29T00:00:00", Kind::Regular, 0, 0, 0, 0, 0, 20240229, -1},
        {"2262-04-12T00:00:00", Kind::Regular, 0, 0, 0, 0, 0, 22620412, -1},
        {"9999-12-31T23:59:59", Kind::Regular, 23, 59, 59, 0, 0, 99991231, -1},
        {"0001-01-01T00:00:00", Kind::Regular, 0, 0, 0, 0, 0, 10101, -1},
    };
    for (const Case& c : cases) {
        std::string error;
        auto p = parsePattern(c.text, &error);
        ASSERT_TRUE(p) << c.text << ": " << error;
        EXPECT_EQ(p->kind, c.kind) << c.text;
        EXPECT_EQ(p->hour, c.a) << c.text;
        EXPECT_EQ(p->minute, c.b) << c.text;
        EXPECT_EQ(p->second, c.c) << c.text;
        EXPECT_EQ(p->mask, c.mask) << c.text;
        EXPECT_EQ(p->recurrences, c.recurrences) << c.text;
        // The date is packed like the ymd column: 0001-01-01 gives 1*10000 + 1*100 + 1 = 10101,
        // and kinds without a date give 0.
        EXPECT_EQ(p->year * 10000 + p->month * 100 + p->day, c.ymd) << c.text;
        EXPECT_EQ(p->hasRandom, c.random >= 0) << c.text;
        // A missing random part is -1 in the table, and randomSeconds() must then give 0, which
        // std::max(-1, 0) yields. 'A00:05:00' must give 300 and 'A30:00:00' must give 108000.
        EXPECT_EQ(p->randomSeconds(), std::max(c.random, 0)) << c.text;
        // writer to reader and back
        EXPECT_EQ(writePattern(*p), c.text);
        // Reading the written text must give an equal Pattern, so the writer may not drop or alter
        // any field the reader sets.
        EXPECT_EQ(parsePattern(writePattern(*p)), p) << c.text;
    }
}

TEST(TimePatternCodec, WritesWhatTheEditorBuilds) {
    Pattern timer;
    timer.kind = Kind::Timer;
    timer.minute = 10;
    // Fields left unset write as zeros: setting only minute = 10 gives PT00:10:00.
    EXPECT_EQ(writePattern(timer), "PT00:10:00");
    Pattern alarm;
    alarm.kind = Kind::Alarm;
    // Monday through Friday combine to 124, the same mask the table reads from W124; randomMinute
    // = 30 writes as A00:30:00.
    alarm.mask = Monday | Tuesday | Wednesday | Thursday | Friday;
    alarm.hour = 7;
    alarm.minute = 30;
    alarm.hasRandom = true;
    alarm.randomMinute = 30;
    EXPECT_EQ(writePattern(alarm), "W124/T07:30:00A00:30:00");
    Pattern rec;
    rec.kind = Kind::Recurring;
    rec.minute = 30;
    // A Pattern built without setting recurrences writes 'R/', and setting it to 5 writes the
    // two-digit 'R05' that the reader requires.
    EXPECT_EQ(writePattern(rec), "R/PT00:30:00");
    rec.recurrences = 5;
    EXPECT_EQ(writePattern(rec), "R05/PT00:30:00");
}

TEST(TimePatternCodec, RefusesMalformedPatterns) {
    // Each text breaks one rule of the grammar. Examples are a zero-length timer or repeat,
    // duration hours above 99, clock hour 24, single-digit fields, lowercase, spaces, a second
    // random part, an empty weekday mask or one above 127, a random part on an interval,
    // impossible dates such as 2015-02-30 or 2023-02-29, and years outside 0001 to 9999.
    for (const char* bad : {"",
                            "P",
                            "PT",
                            "PT00:00:00",
                            "PT100:00:00",
                            "PT00:60:00",
                            "PT0:10:00",
                            "PT00:10:00 ",
                            " PT00:10:00",
                            "pt00:10:00",
                            "PT00:10:00A",
                            "PT00:10:00A00:70:00",
                            "PT00:10:00A00:05",
                            "PT00:10:00B00:05:00",
                            "PT00:10:00A00:05:00A00:01:00",
                            "W000/T06:00:00",
                            "W128/T06:00:00",
                            "W12/T06:00:00",
                            "W124T06:00:00",
                            "W124/T06:00",
                            "W124/06:00:00",
                            "W124/T25:00:00",
                            "W124/T24:00:00",
                            "W127/T12:30:00/T24:00:00",
                            "2015-06-30T24:00:00",
                            "PT00:10:00A100:00:00",
                            "W127/T12:30:00/T12:40:00A00:01:00",
                            "W127/T12:30:00/T12:40",
                            "R5/PT00:30:00",
                            "R/PT00:30",
                            "R/PT00:00:00",
                            "R05PT00:30:00",
                            "R/T00:30:00",
                            "2015-02-30T10:00:00",
                            "2015-13-01T10:00:00",
                            "2015-00-01T10:00:00",
                            "2023-02-29T10:00:00",
                            "0000-01-01T00:00:00",
                            "2015-06-30 14:24:40",
                            "2015-06-30T14:24",
                            "15-06-30T14:24:40",
                            "2015-06-30T14:24:40A",
                            "2015-06-30T14:24:40Z",
                            "10000-01-01T00:00:00",
                            "X",
                            "2015-06-30T14:24:60",
                            "W-12/T06:00:00"}) {
        std::string error;
        // A refusal must also explain itself: an empty result with no error text fails.
        EXPECT_FALSE(parsePattern(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(TimePatternCodec, ZonesFromTheDatabaseAndFromPosixRules) {
    // The same Central European rules come once from the zone database and once as a POSIX rule
    // string, so their offsets are checked on the same instants.
    const Zone ams = zone("Europe/Amsterdam");
    const Zone rule = zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const Zone kolkata = zone("Asia/Kolkata");
    const Zone sydney = zone("AEST-10AEDT,M10.1.0,M4.1.0/3");
    // Each row pairs an instant with the offset in seconds expected there. The rows at 00:59:59
    // and 01:00:00 UTC on 29 March and 25 October 2026 straddle a switch, so a transition off by
    // one second fails one of them. Sydney's January 39600 and July 36000 check a southern summer.
    struct Case {
        const Zone* z;
        std::int64_t utc;
        int offset;
    } cases[] = {
        {&ams, at(2035, 6, 30, 12, 0, 0), 7200},    {&ams, at(2035, 1, 10, 12, 0, 0), 3600},
        {&ams, at(2026, 3, 29, 0, 59, 59), 3600},   {&ams, at(2026, 3, 29, 1, 0, 0), 7200},
        {&ams, at(2026, 10, 25, 0, 59, 59), 7200},  {&ams, at(2026, 10, 25, 1, 0, 0), 3600},
        {&ams, at(2500, 7, 1, 0, 0, 0), 7200},      {&rule, at(2035, 6, 30, 12, 0, 0), 7200},
        {&rule, at(2026, 3, 29, 1, 0, 0), 7200},    {&rule, at(2026, 10, 25, 1, 0, 0), 3600},
        {&kolkata, at(2030, 1, 1, 0, 0, 0), 19800}, {&sydney, at(2030, 1, 1, 0, 0, 0), 39600},
        {&sydney, at(2030, 7, 1, 0, 0, 0), 36000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.z->offsetAt(c.utc), c.offset) << c.z->name() << " " << c.utc;
    // a time skipped in spring moves forward; a repeated one means its first occurrence
    EXPECT_EQ(ams.toUtc(at(2026, 3, 29, 2, 30, 0)), at(2026, 3, 29, 1, 30, 0));
    // On 25 October, 02:30 local happens twice: at 00:30 UTC in summer time and at 01:30 UTC in
    // winter time. The earlier one is expected.
    EXPECT_EQ(ams.toUtc(at(2026, 10, 25, 2, 30, 0)), at(2026, 10, 25, 0, 30, 0));
    EXPECT_EQ(ams.toUtc(at(2026, 12, 13, 4, 0, 0)), at(2026, 12, 13, 3, 0, 0));
    // names that could leave the database are not read as files
    for (const char* bad :
         {"../../etc/passwd", "/etc/localtime", "Nowhere/City", "Europe/Amsterdam/x"})
        EXPECT_FALSE(Zone::load(bad)) << bad;
    // Data that only starts like a zone file must be refused, not partly read.
    EXPECT_FALSE(Zone::fromTzif("TZif2 not really"));
    // the machine's zone follows TZ
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Asia/Kolkata", 1);
    EXPECT_EQ(Zone::system().offsetAt(at(2030, 1, 1, 0, 0, 0)), 19800);
    // A POSIX rule writes the offset with the sign reversed, so '-2' means two hours ahead of UTC,
    // or 7200 seconds.
    setenv("TZ", "<+02>-2", 1);
    EXPECT_EQ(Zone::system().offsetAt(at(2030, 1, 1, 0, 0, 0)), 7200);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // There is no thirteenth month, so the whole rule is refused.
    EXPECT_FALSE(parsePosixRule("CET-1CEST,M13.5.0,M10.5.0"));
}

// A local time is read back with the offsets around it: a rule whose summer or
// standard time lasts only hours or a few days cannot be converted both ways, so
// it is refused (only a damaged zone file holds one).
TEST(TimePatternCodec, RulesThatChangeTwiceWithinDaysAreRefused) {
    // In each string, summer or standard time lasts two days or less. Both the bare rule parser
    // and the zone builder must refuse it.
    for (const char* bad : {"AAA0BBB,J100/0,J100/12",      // summer time starts and ends one day
                            "AAA0BBB,M3.5.0/0,M3.5.0/23",  // the same, by weekday
                            "AAA0BBB,J100/0,J102/0",       // two days of summer time
                            "AAA0BBB,J2/0,J1/0",           // one day of standard time
                            "AAA-1BBB,N59/0,J60/0"}) {     // one day, or none in common years
        EXPECT_FALSE(parsePosixRule(bad)) << bad;
        EXPECT_FALSE(Zone::fromPosix(bad)) << bad;
    }
    // real rules, and summer time all year round, stay
    for (const char* good : {"CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3",
                             "EST5EDT,0/0,J365/25", "AAA0BBB,J100/0,J105/0", "EST5EDT"}) {
        const auto z = Zone::fromPosix(good);
        ASSERT_TRUE(z) << good;
        // every local time of a year that is not skipped reads back as itself
        for (std::int64_t local = at(2027, 1, 1, 0, 30, 0); local < at(2028, 1, 1, 0, 0, 0);
             local += 3 * 3600 + 17 * 60) {
            const std::int64_t utc = z->toUtc(local);
            // A time that reads back as itself needs no further check. Any other time fell in a
            // spring gap and must have moved forward by at most an hour.
            if (z->toLocal(utc) == local) continue;
            EXPECT_GT(z->toLocal(utc), local) << good << " " << local;  // only a skipped time moves
            EXPECT_LE(z->toLocal(utc) - local, 3600) << good << " " << local;
        }
    }
}

TEST(TimePatternCodec, ConvertsWholeTimesBetweenLocalAndUtc) {
    const Zone east2 = zone("<+02>-2");
    const Zone ams = zone("Europe/Amsterdam");
    const Zone kolkata = zone("Asia/Kolkata");
    const Zone stjohns = zone("America/St_Johns");
    // Every conversion below takes this December instant as its reference. The Amsterdam moments
    // still shift by their own season's offset: two hours on 30 June 2035 and one hour on 1
    // January.
    const std::int64_t winter = at(2026, 12, 13, 3, 0, 0);
    // Crossing midnight moves the weekday mask too. In 'alarm past midnight', 23:30 plus two hours
    // is 01:30 the next day, so W124 becomes W062. In St John's winter, minus three and a half
    // hours, Monday 01:00 (W064) becomes Sunday 21:30 (W001).
    struct Case {
        const char* name;
        const Zone* z;
        bool toLocalFrame;  // "time" to "localtime"
        const char* in;
        const char* out;
    } cases[] = {
        {"alarm hour", &east2, true, "W124/T07:30:00", "W124/T09:30:00"},
        {"alarm past midnight", &east2, true, "W124/T23:30:00", "W062/T01:30:00"},
        {"alarm back over midnight", &east2, false, "W064/T00:15:00", "W001/T22:15:00"},
        {"half-hour zone", &kolkata, true, "W127/T20:00:00A00:10:00", "W127/T01:30:00A00:10:00"},
        {"half-hour zone, one day", &kolkata, true, "W001/T20:00:00", "W064/T01:30:00"},
        {"negative half hour", &stjohns, true, "W064/T01:00:00", "W001/T21:30:00"},
        {"interval", &east2, false, "W127/T01:00:00/T03:00:00", "W127/T23:00:00/T01:00:00"},
        {"summer moment", &ams, false, "2035-06-30T14:24:40", "2035-06-30T12:24:40"},
        {"winter moment over midnight", &ams, false, "2035-01-01T00:30:00", "2034-12-31T23:30:00"},
        {"moment to local", &ams, true, "2016-06-13T19:00:00A00:30:00",
         "2016-06-13T21:00:00A00:30:00"},
        {"far moment", &ams, false, "3000-07-01T12:00:00", "3000-07-01T10:00:00"},
        {"timer stays", &ams, false, "PT00:10:00", "PT00:10:00"},
        {"recurring stays", &ams, true, "R05/PT00:30:00", "R05/PT00:30:00"},
    };
    for (const Case& c : cases) {
        auto p = parsePattern(c.in);
        ASSERT_TRUE(p) << c.name;
        // Each row converts one way and then back, and the inverse must restore the exact input
        // text, weekday mask included.
        const Pattern q = c.toLocalFrame ? toLocal(*p, *c.z, winter) : toUtc(*p, *c.z, winter);
        EXPECT_EQ(writePattern(q), c.out) << c.name;
        // and back again
        const Pattern back = c.toLocalFrame ? toUtc(q, *c.z, winter) : toLocal(q, *c.z, winter);
        EXPECT_EQ(writePattern(back), c.in) << c.name;
    }
    // a moment beyond year 9999 cannot be written as a pattern
    auto last = parsePattern("9999-12-31T23:30:00");
    // 9999-12-31 23:30 plus two hours lands in year 10000, so whatever is written for it must fail
    // to parse.
    EXPECT_FALSE(parsePattern(writePattern(toLocal(*last, east2, winter))));
}

TEST(TimePatternCodec, NextDueMoments) {
    // A default Zone serves as UTC here: the rows using it expect due times equal to the wall
    // times they name.
    const Zone utc;
    const Zone east2 = zone("<+02>-2");
    const std::int64_t sunday = at(2026, 12, 13, 3, 0, 0);  // a Sunday
    // From Sunday 03:00 UTC, W001 at 06:00 is due the same day, and W001 at 02:00 has passed, so
    // it comes a week later. With east2, 06:30 local is 04:30 UTC today, while 04:30 local is
    // 02:30 UTC, already past, so it moves to Monday.
    struct Case {
        const char* pattern;
        const Zone* z;
        std::int64_t expected;
    } cases[] = {
        {"W064/T06:00:00", &utc, at(2026, 12, 14, 6, 0, 0)},
        {"W001/T06:00:00", &utc, at(2026, 12, 13, 6, 0, 0)},
        {"W001/T02:00:00", &utc, at(2026, 12, 20, 2, 0, 0)},
        {"W127/T06:30:00", &east2, at(2026, 12, 13, 4, 30, 0)},
        {"W127/T04:30:00", &east2, at(2026, 12, 14, 2, 30, 0)},
        {"W127/T12:30:00/T12:40:00", &utc, at(2026, 12, 13, 12, 30, 0)},
        {"PT00:01:30", &utc, sunday + 90},
        {"R05/PT00:30:00", &utc, sunday + 1800},
        {"2030-01-01T00:00:00", &east2, at(2029, 12, 31, 22, 0, 0)},
        {"5000-01-01T00:00:00", &utc, at(5000, 1, 1, 0, 0, 0)},
    };
    // The timer and recurring rows come due one duration after the instant, at +90 and +1800
    // seconds. A dated moment in year 5000 is still returned unchanged.
    for (const Case& c : cases) {
        auto p = parsePattern(c.pattern);
        ASSERT_TRUE(p) << c.pattern;
        EXPECT_EQ(nextDue(*p, *c.z, sunday, sunday), c.expected) << c.pattern;
    }
    // Shifting rotates the seven weekday bits. Sunday forward one day gives Monday, Monday back
    // one day gives Sunday, and a whole week returns 124 unchanged.
    EXPECT_EQ(shiftMask(Sunday, 1), Monday);
    EXPECT_EQ(shiftMask(Monday, -1), Sunday);
    EXPECT_EQ(shiftMask(124, 7), 124);
    // 14 December 2026 is a Monday, so its day number maps to the Monday bit.
    EXPECT_EQ(maskOfDay(daysFromCivil(2026, 12, 14)), Monday);
}

}  // namespace
