#pragma once
// Schedule time patterns as a bridge reads them: absolute date-times, weekly
// alarms, timers, recurring timers and weekly intervals, each with an optional
// random suffix "Ahh:mm:ss".
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct TimePattern {
    enum class Kind { Absolute, Weekly, Timer, Recurring, Interval };
    Kind kind = Kind::Absolute;
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    int endHour = 0, endMinute = 0, endSecond = 0; // Interval only
    int mask = 0;                                  // Weekly / Interval
    int recurrences = 0;                           // Recurring: 0 = for ever
    int randomSeconds = -1;                        // -1: no random part

    bool recurring() const { return kind == Kind::Weekly || kind == Kind::Recurring || kind == Kind::Interval; }
    int durationSeconds() const { return hour * 3600 + minute * 60 + second; }
};

std::optional<TimePattern> parseTimePattern(std::string_view text);
std::string formatTimePattern(const TimePattern &p);

// The same pattern written in the other reference frame: local to UTC when
// toUtc is true, else UTC to local. Timers are unchanged.
TimePattern convertPattern(const TimePattern &p, bool toUtc);

// The next moment the pattern is due after `now`. `start` is when a timer
// was (re)started. Random parts are not included.
std::optional<std::chrono::system_clock::time_point>
nextDue(const TimePattern &p, bool local, std::chrono::system_clock::time_point now,
        std::chrono::system_clock::time_point start);

} // namespace sim
