/*
 * Parses and writes the bridge's schedule time patterns, moves them between a zone's local time
 * and UTC, and finds when one is next due. A Cursor reads the text left to right in fixed-width
 * digit fields. parsePattern picks the kind from the first character (P, R, W, or else a date) and
 * then reads an optional random part. writePattern prints the same fields back in the same widths.
 * convert sends a regular pattern's whole date-time through the Zone, but moves a weekly pattern's
 * time of day by one offset and rotates its week-day mask when the day changes.
 */
#include "schedules/timepattern.h"

#include <cstdio>

namespace schedtime {

namespace {

// Reads a pattern text from position i. A reader that fails on its first check leaves i where it
// was. A reader that fails later keeps what it already consumed. When error is null, failures
// return false without a message.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    std::string* error;

    bool fail(const char* why) {
        // Positions are reported 1-based, so a failure at index 0 reads "at position 1".
        if (error) *error = std::string(why) + " at position " + std::to_string(i + 1);
        return false;
    }
    bool lit(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool expect(char c) { return lit(c) || fail((std::string("expected '") + c + "'").c_str()); }
    bool num(int n, int& out) {
        // A field needs exactly n digits. For example, "5:00:00" fails because "5:" is not two
        // digits.
        if (i + static_cast<std::size_t>(n) > s.size()) return fail("expected digits");
        int v = 0;
        for (int k = 0; k < n; ++k) {
            const char c = s[i + static_cast<std::size_t>(k)];
            if (c < '0' || c > '9') return fail("expected a digit");
            // At most four digits are read, so v stays at or below 9999.
            v = v * 10 + (c - '0');
        }
        i += static_cast<std::size_t>(n);
        out = v;
        return true;
    }
    // A time of day takes hours up to 23; a duration (timer, recurring timer, random
    // part) any two-digit hours.
    bool hms(int& h, int& m, int& sec, int maxHour = 23) {
        const std::size_t at = i;
        if (!num(2, h) || !expect(':') || !num(2, m) || !expect(':') || !num(2, sec)) return false;
        if (h > maxHour || m > 59 || sec > 59) {
            // Rewinding points the message at the time's first digit. For example,
            // "W001/T24:00:00" fails with i reset to 6 and reports position 7.
            i = at;
            return fail("time out of range");
        }
        return true;
    }
    bool done() const { return i == s.size(); }
};

}  // namespace

// Uses no zone, so the result is in whatever frame the pattern is written in. For example,
// 1970-01-02T01:00:00 gives 1 * 86400 + 3600 = 90000.
std::int64_t Pattern::wallClock() const {
    return daysFromCivil(year, month, day) * 86400 + seconds();
}

std::optional<Pattern> parsePattern(std::string_view text, std::string* error) {
    Cursor c{text, 0, error};
    Pattern p;
    bool ok = true;
    if (c.lit('P')) {
        p.kind = Kind::Timer;
        ok = c.expect('T') && c.hms(p.hour, p.minute, p.second, kMaxDurationHours);
        // A zero duration such as "PT00:00:00" is refused after it has been read.
        if (ok && p.seconds() == 0) ok = c.fail("empty duration");
    } else if (c.lit('R')) {
        p.kind = Kind::Recurring;
        // "R/" leaves recurrences at 0. A written count, even "R00/", sets countWritten so that
        // writePattern gives the count back.
        if (!c.lit('/')) {
            p.countWritten = true;
            ok = c.num(2, p.recurrences) && c.expect('/');
        }
        ok = ok && c.expect('P') && c.expect('T') &&
             c.hms(p.hour, p.minute, p.second, kMaxDurationHours);
        if (ok && p.seconds() == 0) ok = c.fail("empty duration");
    } else if (c.lit('W')) {
        p.kind = Kind::Alarm;
        // Three digits of the WeekDay bits. For example, Monday to Friday is 64+32+16+8+4, written
        // "W124".
        ok = c.num(3, p.mask);
        if (ok && (p.mask < 1 || p.mask > 127)) ok = c.fail("week-day mask out of range");
        ok = ok && c.expect('/') && c.expect('T') && c.hms(p.hour, p.minute, p.second);
        // A second "/T" after an alarm's time turns it into an interval with an end time.
        if (ok && c.lit('/')) {
            p.kind = Kind::Interval;
            ok = c.expect('T') && c.hms(p.endHour, p.endMinute, p.endSecond);
        }
    } else {
        p.kind = Kind::Regular;
        ok = c.num(4, p.year) && c.expect('-') && c.num(2, p.month) && c.expect('-') &&
             c.num(2, p.day) && c.expect('T') && c.hms(p.hour, p.minute, p.second);
        // num accepts "0000", so year 0 is refused here. validDate allows February 29 only in leap
        // years.
        if (ok && (p.year < 1 || !validDate(p.year, p.month, p.day))) ok = c.fail("no such date");
    }
    // Text left after the main part must be exactly one "Ahh:mm:ss" reaching the end of the text.
    if (ok && !c.done()) {
        if (p.kind == Kind::Interval) {
            ok = c.fail("a time interval takes no random part");
        } else {
            p.hasRandom = true;
            ok = c.expect('A') &&
                 c.hms(p.randomHour, p.randomMinute, p.randomSecond, kMaxDurationHours);
            if (ok && !c.done()) ok = c.fail("unexpected text");
        }
    }
    if (!ok) return std::nullopt;
    return p;
}

// Writes each field zero-padded to the width parsePattern reads, so parsing the output yields the
// same fields.
std::string writePattern(const Pattern& p) {
    char buf[64];
    switch (p.kind) {
        case Kind::Regular:
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day,
                          p.hour, p.minute, p.second);
            break;
        case Kind::Alarm:
            std::snprintf(buf, sizeof buf, "W%03d/T%02d:%02d:%02d", p.mask, p.hour, p.minute,
                          p.second);
            break;
        case Kind::Interval:
            std::snprintf(buf, sizeof buf, "W%03d/T%02d:%02d:%02d/T%02d:%02d:%02d", p.mask, p.hour,
                          p.minute, p.second, p.endHour, p.endMinute, p.endSecond);
            break;
        case Kind::Timer:
            std::snprintf(buf, sizeof buf, "PT%02d:%02d:%02d", p.hour, p.minute, p.second);
            break;
        case Kind::Recurring:
            // For example, recurrences 3 gives "R03/PT...". A count of 0 becomes "R00/" only when
            // the parsed text had one, and "R/" otherwise.
            if (p.recurrences > 0 || p.countWritten)
                std::snprintf(buf, sizeof buf, "R%02d/PT%02d:%02d:%02d", p.recurrences, p.hour,
                              p.minute, p.second);
            else
                std::snprintf(buf, sizeof buf, "R/PT%02d:%02d:%02d", p.hour, p.minute, p.second);
            break;
    }
    std::string out = buf;
    // The random part goes after the main part, in the order parsePattern reads it.
    if (p.hasRandom) {
        std::snprintf(buf, sizeof buf, "A%02d:%02d:%02d", p.randomHour, p.randomMinute,
                      p.randomSecond);
        out += buf;
    }
    return out;
}

// Each step moves every day one later: 64 (Monday) to 32 (Tuesday), and so on, with Sunday's 1
// wrapping to 64. days is first brought into 0..6, so -1 becomes six steps. For example, 64
// shifted by -1 ends at 1, which is Sunday.
int shiftMask(int mask, int days) {
    days %= 7;
    if (days < 0) days += 7;
    for (; days > 0; --days) mask = (mask >> 1) | ((mask & 1) ? 64 : 0);
    return mask & 127;
}

int maskOfDay(std::int64_t days) {
    const int wday = weekdayFromDays(days);  // 0 Sunday
    // wday 1 (Monday) gives 1 << 6 = 64, and wday 6 (Saturday) gives 1 << 1 = 2.
    return wday == 0 ? Sunday : 1 << (7 - wday);
}

namespace {

// Rounds toward negative infinity. floorDiv(-1, 86400) is -1, where plain division gives 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// Moves a time of day by `shift` seconds; returns how many days it crossed.
int moveTime(int& h, int& m, int& s, std::int64_t shift) {
    // For example, 23:30:00 shifted by +3600 gives t = 88200, days 1 and 00:30:00. 01:00:00
    // shifted by -7200 gives t = -3600, days -1 and 23:00:00.
    const std::int64_t t = h * 3600 + m * 60 + s + shift;
    const std::int64_t days = floorDiv(t, 86400);
    const std::int64_t r = t - days * 86400;
    h = static_cast<int>(r / 3600);
    m = static_cast<int>(r / 60 % 60);
    s = static_cast<int>(r % 60);
    return static_cast<int>(days);
}

void setMoment(Pattern& p, std::int64_t wall) {
    // Flooring keeps an instant before 1970 on the earlier day, with r in 0..86399.
    const std::int64_t days = floorDiv(wall, 86400);
    civilFromDays(days, p.year, p.month, p.day);
    const std::int64_t r = wall - days * 86400;
    p.hour = static_cast<int>(r / 3600);
    p.minute = static_cast<int>(r / 60 % 60);
    p.second = static_cast<int>(r % 60);
}

Pattern convert(const Pattern& in, const Zone& zone, std::int64_t nowUtc, bool toUtcFrame) {
    Pattern q = in;
    // Timers and recurring timers are durations, which have no frame.
    if (in.kind == Kind::Timer || in.kind == Kind::Recurring) return q;
    if (in.kind == Kind::Regular) {
        const std::int64_t wall = in.wallClock();
        // Zone::toUtc settles gaps and repeated hours; see there.
        setMoment(q, toUtcFrame ? zone.toUtc(wall) : zone.toLocal(wall));
        return q;
    }
    // Weekly: the offset in force today.
    const std::int64_t shift = toUtcFrame ? -zone.offsetAt(nowUtc) : zone.offsetAt(nowUtc);
    const int days = moveTime(q.hour, q.minute, q.second, shift);
    // The end time moves by the same offset, but only the start time's day crossing shifts the
    // mask.
    if (in.kind == Kind::Interval) moveTime(q.endHour, q.endMinute, q.endSecond, shift);
    q.mask = shiftMask(in.mask, days);
    return q;
}

}  // namespace

Pattern toUtc(const Pattern& local, const Zone& zone, std::int64_t nowUtc) {
    return convert(local, zone, nowUtc, true);
}

Pattern toLocal(const Pattern& utc, const Zone& zone, std::int64_t nowUtc) {
    return convert(utc, zone, nowUtc, false);
}

std::optional<std::int64_t> nextDue(const Pattern& p, const Zone& zone, std::int64_t nowUtc,
                                    std::int64_t startUtc) {
    switch (p.kind) {
        case Kind::Timer:
        case Kind::Recurring:
            // Timers count from startUtc, not from nowUtc.
            return startUtc + p.seconds();
        case Kind::Regular:
            return zone.toUtc(p.wallClock());
        case Kind::Alarm:
        case Kind::Interval: {
            if ((p.mask & 127) == 0) return std::nullopt;
            // Today's day number in the zone's local time.
            const std::int64_t today = floorDiv(zone.toLocal(nowUtc), 86400);
            // Days 0 through 8 cover a full week after today, so a mask with any day set finds a
            // time later than nowUtc.
            for (int d = 0; d <= 8; ++d) {
                const std::int64_t day = today + d;
                if (!(p.mask & maskOfDay(day))) continue;
                // A day number times 86400 plus the time of day is a local wall-clock time, which
                // Zone::toUtc turns into an instant.
                const std::int64_t due = zone.toUtc(day * 86400 + p.seconds());
                // A time already passed today is skipped. For example, an 08:00 alarm checked at
                // 09:00 moves on to the next set day.
                if (due > nowUtc) return due;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace schedtime
