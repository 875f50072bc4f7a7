/*
 * Parses, prints, converts and schedules time patterns. It handles absolute date-times, weekly
 * times on a day mask, weekly intervals with an end time, one-shot timers and recurring timers,
 * each with an optional random window "Ahh:mm:ss". parseTimePattern walks the text with Cursor and
 * fills a TimePattern, and formatTimePattern writes the same fields back out. convertPattern moves
 * a pattern between local time and UTC, and nextDue finds the instant it next fires. Day masks run
 * from Monday 64 down to Sunday 1.
 */
#include "timepattern.h"

#include "simutil.h"

#include <cstdio>
#include <ctime>

namespace sim {

namespace {

// lit and num advance only on a match; hms checks the ranges only after reading all three fields.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    bool lit(char c)
    {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool num(int n, int &out)
    {
        // Exactly n digits are needed, so num(2) on "7:" fails and single-digit fields are
        // refused.
        if (i + n > s.size())
            return false;
        int v = 0;
        for (int k = 0; k < n; ++k) {
            char c = s[i + k];
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + (c - '0');
        }
        i += n;
        out = v;
        return true;
    }
    bool hms(int &h, int &m, int &sec)
    {
        // Hours 0..23, minutes and seconds 0..59; a seconds value of 60 is refused.
        return num(2, h) && lit(':') && num(2, m) && lit(':') && num(2, sec) && h <= 23 && m <= 59
               && sec <= 59;
    }
    bool done() const { return i == s.size(); }
};

bool randomSuffix(Cursor &c, TimePattern &p)
{
    if (c.done())
        return true;
    int h, m, s;
    // The suffix must be "A" and a full time running to the end of the text; "A00:30:00" gives
    // 1800.
    if (!c.lit('A') || !c.hms(h, m, s) || !c.done())
        return false;
    p.randomSeconds = h * 3600 + m * 60 + s;
    return true;
}

} // namespace

std::optional<TimePattern> parseTimePattern(std::string_view text)
{
    Cursor c{text};
    TimePattern p;
    if (c.lit('P')) {
        p.kind = TimePattern::Kind::Timer;
        // A zero duration such as "PT00:00:00" is refused.
        if (!c.lit('T') || !c.hms(p.hour, p.minute, p.second) || p.durationSeconds() == 0)
            return std::nullopt;
    } else if (c.lit('R')) {
        p.kind = TimePattern::Kind::Recurring;
        // The count is optional: "R/PT..." has none and "R05/PT..." gives 5; a given count must be
        // two digits.
        if (!c.lit('/')) {
            if (!c.num(2, p.recurrences) || !c.lit('/'))
                return std::nullopt;
        }
        if (!c.lit('P') || !c.lit('T') || !c.hms(p.hour, p.minute, p.second) || p.durationSeconds() == 0)
            return std::nullopt;
    } else if (c.lit('W')) {
        p.kind = TimePattern::Kind::Weekly;
        // The mask is three digits, 1..127; W124 is Monday to Friday (64+32+16+8+4).
        if (!c.num(3, p.mask) || p.mask < 1 || p.mask > 127 || !c.lit('/') || !c.lit('T')
            || !c.hms(p.hour, p.minute, p.second))
            return std::nullopt;
        if (c.lit('/')) {
            p.kind = TimePattern::Kind::Interval;
            if (!c.lit('T') || !c.hms(p.endHour, p.endMinute, p.endSecond))
                return std::nullopt;
        }
    } else {
        if (text.size() < 19)
            return std::nullopt;
        auto tm = parseDateTime(text.substr(0, 19));
        if (!tm)
            return std::nullopt;
        p.kind = TimePattern::Kind::Absolute;
        p.year = tm->tm_year + 1900;
        p.month = tm->tm_mon + 1;
        p.day = tm->tm_mday;
        p.hour = tm->tm_hour;
        p.minute = tm->tm_min;
        p.second = tm->tm_sec;
        // The date-time takes the first 19 characters; the random suffix is parsed from there.
        c.i = 19;
    }
    if (!randomSuffix(c, p))
        return std::nullopt;
    // a random part belongs to a moment, not to an interval
    if (p.kind == TimePattern::Kind::Interval && p.randomSeconds >= 0)
        return std::nullopt;
    return p;
}

std::string formatTimePattern(const TimePattern &p)
{
    char buf[96];
    switch (p.kind) {
    case TimePattern::Kind::Absolute:
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                      p.minute, p.second);
        break;
    case TimePattern::Kind::Weekly:
        std::snprintf(buf, sizeof buf, "W%03d/T%02d:%02d:%02d", p.mask, p.hour, p.minute, p.second);
        break;
    case TimePattern::Kind::Interval:
        std::snprintf(buf, sizeof buf, "W%03d/T%02d:%02d:%02d/T%02d:%02d:%02d", p.mask, p.hour, p.minute,
                      p.second, p.endHour, p.endMinute, p.endSecond);
        break;
    case TimePattern::Kind::Timer:
        std::snprintf(buf, sizeof buf, "PT%02d:%02d:%02d", p.hour, p.minute, p.second);
        break;
    case TimePattern::Kind::Recurring:
        if (p.recurrences > 0)
            std::snprintf(buf, sizeof buf, "R%02d/PT%02d:%02d:%02d", p.recurrences, p.hour, p.minute,
                          p.second);
        else
            std::snprintf(buf, sizeof buf, "R/PT%02d:%02d:%02d", p.hour, p.minute, p.second);
        break;
    }
    std::string out = buf;
    if (p.randomSeconds >= 0) {
        // Example: randomSeconds 5400 prints "A01:30:00".
        std::snprintf(buf, sizeof buf, "A%02d:%02d:%02d", p.randomSeconds / 3600, p.randomSeconds / 60 % 60,
                      p.randomSeconds % 60);
        out += buf;
    }
    return out;
}

static long utcOffsetSeconds()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is the offset in force now, so every weekly conversion uses today's offset
    // whatever the day.
    return local.tm_gmtoff;
}

// Mon 64 ... Sun 1: moving every day one forward shifts right, Sunday wraps to Monday.
static int rotateMask(int mask, int days)
{
    // Example: Sunday (1) moved one day forward becomes Monday (64); moved back, Monday becomes
    // Sunday.
    for (; days > 0; --days)
        mask = (mask >> 1) | ((mask & 1) ? 64 : 0);
    for (; days < 0; ++days)
        mask = ((mask << 1) & 127) | ((mask & 64) ? 1 : 0);
    return mask;
}

// The absolute date-time of a pattern as calendar fields.
static std::tm calendarOf(const TimePattern &p)
{
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    return tm;
}

TimePattern convertPattern(const TimePattern &p, bool toUtc)
{
    TimePattern q = p;
    if (p.kind == TimePattern::Kind::Timer || p.kind == TimePattern::Kind::Recurring)
        return q;
    if (p.kind == TimePattern::Kind::Absolute) {
        std::tm tm = calendarOf(p);
        // The fields are read in the source zone (local when converting to UTC), then broken down
        // in the target zone.
        std::time_t t = SysClock::to_time_t(toInstant(tm, !toUtc));
        std::tm out{};
        if (toUtc)
            gmtime_r(&t, &out);
        else
            localtime_r(&t, &out);
        q.year = out.tm_year + 1900;
        q.month = out.tm_mon + 1;
        q.day = out.tm_mday;
        q.hour = out.tm_hour;
        q.minute = out.tm_min;
        q.second = out.tm_sec;
        return q;
    }
    // Example: offset +3600 and converting to UTC, W064/T00:30:00 moves to 23:30 one day earlier,
    // so Monday (64) becomes Sunday (1).
    long shift = toUtc ? -utcOffsetSeconds() : utcOffsetSeconds();
    auto move = [&](int &h, int &m, int &s) {
        long t = h * 3600L + m * 60L + s + shift;
        int days = 0;
        while (t < 0) {
            t += 86400;
            --days;
        }
        while (t >= 86400) {
            t -= 86400;
            ++days;
        }
        h = int(t / 3600);
        m = int(t / 60 % 60);
        s = int(t % 60);
        return days;
    };
    int days = move(q.hour, q.minute, q.second);
    // The end time shifts by the same amount, but only the start's day change rotates the mask.
    if (p.kind == TimePattern::Kind::Interval)
        move(q.endHour, q.endMinute, q.endSecond);
    q.mask = rotateMask(p.mask, days);
    return q;
}

std::optional<SysClock::time_point> nextDue(const TimePattern &p, bool local, SysClock::time_point now,
                                           SysClock::time_point start)
{
    using namespace std::chrono;
    switch (p.kind) {
    case TimePattern::Kind::Timer:
    case TimePattern::Kind::Recurring:
        // Timers count from the given start, not from now.
        return start + seconds(p.durationSeconds());
    case TimePattern::Kind::Absolute: {
        std::tm tm = calendarOf(p);
        return toInstant(tm, local);
    }
    case TimePattern::Kind::Weekly:
    case TimePattern::Kind::Interval: {
        std::time_t t = SysClock::to_time_t(now);
        // Eight probes, days 0 to 7: the last one reaches today's weekday again when today's time
        // has already passed.
        for (int d = 0; d <= 7; ++d) {
            std::time_t probe = t + d * 86400L;
            std::tm tm{};
            if (local)
                localtime_r(&probe, &tm);
            else
                gmtime_r(&probe, &tm);
            // tm_wday 0 (Sunday) maps to bit 1, 1 (Monday) to 64 and 6 (Saturday) to 2.
            int bit = tm.tm_wday == 0 ? 1 : 1 << (7 - tm.tm_wday);
            if (!(p.mask & bit))
                continue;
            tm.tm_hour = p.hour;
            tm.tm_min = p.minute;
            tm.tm_sec = p.second;
            auto due = toInstant(tm, local);
            // Strictly later: a time equal to now counts as passed, and the search moves on.
            if (due > now)
                return due;
        }
        return std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace sim
