#pragma once
// Schedule time patterns as a bridge writes and reads them, shared by the
// program and the simulator: one grammar.
//
//   regular    YYYY-MM-DDThh:mm:ss
//   alarm      Wbbb/Thh:mm:ss            (bbb: Mon 64 .. Sun 1)
//   interval   Wbbb/Thh:mm:ss/Thh:mm:ss
//   timer      PThh:mm:ss
//   recurring  R/PThh:mm:ss or Rnn/PThh:mm:ss
// each but the interval with an optional random part "Ahh:mm:ss". Hours of a
// time of day run to 23; those of a duration (PT, A) to 99.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "schedules/timezone.h"

namespace schedtime {

enum class Kind { Regular, Alarm, Interval, Timer, Recurring };

enum WeekDay : int {
    Monday = 64,
    Tuesday = 32,
    Wednesday = 16,
    Thursday = 8,
    Friday = 4,
    Saturday = 2,
    Sunday = 1
};

struct Pattern {
    Kind kind = Kind::Regular;
    int year = 0, month = 0, day = 0;               // regular
    int hour = 0, minute = 0, second = 0;           // moment, or duration of a timer
    int endHour = 0, endMinute = 0, endSecond = 0;  // interval
    int mask = 0;                                   // alarm and interval
    int recurrences = 0;                            // recurring: 0 for ever
    bool countWritten = false;                      // "R00/..." rather than "R/..."
    bool hasRandom = false;
    int randomHour = 0, randomMinute = 0, randomSecond = 0;

    bool repeats() const {
        return kind == Kind::Alarm || kind == Kind::Interval || kind == Kind::Recurring;
    }
    int seconds() const { return hour * 3600 + minute * 60 + second; }
    int randomSeconds() const {
        return hasRandom ? randomHour * 3600 + randomMinute * 60 + randomSecond : 0;
    }
    // Seconds since 1970 of a regular pattern's date-time, read in its own frame.
    std::int64_t wallClock() const;
    bool operator==(const Pattern&) const = default;
};

// Hours of a duration (timer, recurring timer, random part): two digits.
constexpr int kMaxDurationHours = 99;

// The text's pattern, or nullopt with the reason in `error`.
std::optional<Pattern> parsePattern(std::string_view text, std::string* error = nullptr);
std::string writePattern(const Pattern& p);

// Mask of the days one later (days > 0) or earlier: Sunday wraps to Monday.
int shiftMask(int mask, int days);
// 64 for a Monday .. 1 for a Sunday, from the days since 1970.
int maskOfDay(std::int64_t days);

// The pattern moved between frames: "localtime" (the zone's wall clock) and
// "time" (UTC). Whole times move, and the week-day mask shifts when the day
// changes; the offset is the one in force at `nowUtc` for weekly patterns and at
// the moment itself for a regular one. Timers and recurring timers stay as they are.
Pattern toUtc(const Pattern& local, const Zone& zone, std::int64_t nowUtc);
Pattern toLocal(const Pattern& utc, const Zone& zone, std::int64_t nowUtc);

// The first moment after `nowUtc` at which the pattern is due (without its
// random part), read in `zone` (UTC for a "time" pattern); timers count from
// `startUtc`. Nullopt when it is never due (an alarm with no day).
std::optional<std::int64_t> nextDue(const Pattern& p, const Zone& zone, std::int64_t nowUtc,
                                    std::int64_t startUtc);

}  // namespace schedtime
