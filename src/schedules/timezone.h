#pragma once
// Time zones without Qt, for schedule times: the rules of a TZif file (as in
// /usr/share/zoneinfo) with its POSIX footer, a POSIX TZ text, or a fixed offset.
// Instants are whole seconds since 1970-01-01T00:00:00 UTC in 64 bits, so every
// year from 1 to 9999 can be expressed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace schedtime {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(std::int64_t days, int& year, int& month, int& day);
// 0 Sunday .. 6 Saturday
int weekdayFromDays(std::int64_t days);
bool validDate(int year, int month, int day);

// A POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3" or "<+0530>-5:30".
struct PosixRule {
    int stdOffset = 0;  // seconds east of UTC
    int dstOffset = 0;
    bool hasDst = false;
    struct When {
        char form = 'M';  // 'M' month.week.day, 'J' Julian 1-365 (no leap day), 'N' 0-365
        int month = 0, week = 0, wday = 0, day = 0;
        int time = 7200;  // seconds after local midnight (may be negative or past a day)
    } start, end;

    // The UTC instant of a transition in `year`; `offsetBefore` is the offset in force before it.
    std::int64_t transition(const When& w, int year, int offsetBefore) const;
    int offsetAt(std::int64_t utc) const;
};
std::optional<PosixRule> parsePosixRule(std::string_view text);

class Zone {
public:
    Zone();  // UTC
    static Zone fixed(int offsetSeconds, std::string name = std::string());
    static std::optional<Zone> fromPosix(std::string_view text);
    // The bytes of a TZif file (versions 1 to 4); nullopt when they are not one.
    static std::optional<Zone> fromTzif(std::string_view bytes, std::string name = std::string());
    // A zone of the system's database by its name ("Europe/Amsterdam"), or a POSIX
    // text, or "UTC"; the reason in `error` when neither works.
    static std::optional<Zone> load(const std::string& name, std::string* error = nullptr);
    // The machine's zone: TZ when set, else /etc/localtime, else the C library's
    // offset in force now.
    static Zone system();

    const std::string& name() const { return m_name; }
    // Seconds east of UTC in force at the instant.
    int offsetAt(std::int64_t utc) const;
    // The instant of a wall-clock time (seconds since 1970 read as local time). A time
    // skipped by a forward change moves forward by the change; a repeated time
    // means its first occurrence.
    std::int64_t toUtc(std::int64_t local) const;
    std::int64_t toLocal(std::int64_t utc) const { return utc + offsetAt(utc); }

    // Largest TZif file read and most transitions kept.
    static constexpr std::size_t kMaxFileBytes = 1 << 20;
    static constexpr std::size_t kMaxTransitions = 4096;

private:
    std::string m_name;
    std::vector<std::int64_t> m_times;  // transitions, ascending
    std::vector<int> m_offsets;         // offset from each transition on
    int m_initial = 0;                  // before the first transition
    std::optional<PosixRule> m_rule;    // after the last transition
};

}  // namespace schedtime
