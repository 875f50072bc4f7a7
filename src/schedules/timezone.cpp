/*
 * Provides the calendar arithmetic and time-zone offsets for schedule times. It converts between
 * proleptic Gregorian dates and day counts, parses POSIX TZ rules, and builds Zones from TZif
 * bytes, a POSIX text, a fixed offset or the machine's settings. A Zone answers offsetAt from its
 * ascending transitions, using m_initial before the first and its POSIX rule, when it has one,
 * from the last on. toUtc inverts this by trying the offsets two days either side of a wall-clock
 * time. The parsers return nullopt rather than a partial zone on any bad byte, out-of-range count
 * or offset, unsorted transition, or rule whose changes lie too close together.
 */
#include "schedules/timezone.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

namespace schedtime {

// Counts years from March, so a leap day falls at the end of the counting year, and groups them
// into 400-year eras of 146097 days. Worked through for 1970-01-01: y = 1969, era 4, yoe 369, doy
// 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
std::int64_t daysFromCivil(int year, int month, int day) {
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    // Subtracting 399 first makes the division floor for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Months count from March as 0. January maps to 10, so (153 * 10 + 2) / 5 = 306 is its first
    // day.
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil on the same March-based year. mp 10 and 11 are January and
// February, which belong to the next calendar year, hence the +1 for the year.
void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int weekdayFromDays(std::int64_t days) {
    const std::int64_t w = (days + 4) % 7;  // 1970-01-01 was a Thursday
    // A negative remainder is brought into 0..6. For example, days -5 gives -1, then 6, which is
    // Saturday.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

static bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// February gets 29 days only in leap years, so 1900-02-29 is refused and 2000-02-29 is accepted.
bool validDate(int year, int month, int day) {
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    return day <= mdays[month - 1] + (month == 2 && leapYear(year) ? 1 : 0);
}

// ---- POSIX TZ rules ----

namespace {

// Reads POSIX TZ text. Unlike Cursor, numbers take one to maxDigits digits, and failures carry no
// message.
struct Reader {
    std::string_view s;
    std::size_t i = 0;
    bool done() const { return i >= s.size(); }
    char peek() const { return done() ? '\0' : s[i]; }
    bool lit(char c) {
        if (peek() != c) return false;
        ++i;
        return true;
    }
    // Stops at maxDigits. For example, "123" with maxDigits 2 reads 12 and leaves "3" unread.
    // False only when no digit was read.
    bool number(int& out, int maxDigits) {
        int v = 0, n = 0;
        while (!done() && s[i] >= '0' && s[i] <= '9' && n < maxDigits) {
            v = v * 10 + (s[i++] - '0');
            ++n;
        }
        out = v;
        return n > 0;
    }
    bool name() {
        if (lit('<')) {
            const std::size_t start = i;
            while (!done() && s[i] != '>') ++i;
            // A quoted name such as "<+0530>" may hold any text but not nothing. An unquoted name
            // needs at least three letters.
            if (done() || i - start < 1) return false;
            ++i;
            return true;
        }
        const std::size_t start = i;
        while (!done() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) ++i;
        return i - start >= 3;
    }
    // [+-]hh[:mm[:ss]] in seconds; hours up to maxHours
    bool hms(int& out, int maxHours) {
        // An explicit sign applies to the whole value. For example, "-5:30" gives -(5 * 3600 + 30
        // * 60) = -19800. Minutes and seconds are optional.
        int sign = 1;
        if (lit('-'))
            sign = -1;
        else
            lit('+');
        int h = 0, m = 0, sec = 0;
        if (!number(h, 3) || h > maxHours) return false;
        if (lit(':')) {
            if (!number(m, 2) || m > 59) return false;
            if (lit(':') && (!number(sec, 2) || sec > 59)) return false;
        }
        out = sign * (h * 3600 + m * 60 + sec);
        return true;
    }
    bool when(PosixRule::When& w) {
        if (lit('M')) {
            w.form = 'M';
            // Form M is month.week.weekday, where week 5 means the last such weekday of the month.
            if (!number(w.month, 2) || w.month < 1 || w.month > 12 || !lit('.')) return false;
            if (!number(w.week, 1) || w.week < 1 || w.week > 5 || !lit('.')) return false;
            if (!number(w.wday, 1) || w.wday > 6) return false;
        } else if (lit('J')) {
            w.form = 'J';
            // Form J counts 1 to 365 and never names February 29. A bare number counts 0 to 365,
            // including it.
            if (!number(w.day, 3) || w.day < 1 || w.day > 365) return false;
        } else {
            w.form = 'N';
            if (!number(w.day, 3) || w.day > 365) return false;
        }
        // A change without "/time" happens at 02:00 local time. A written time may be negative or
        // run up to 167 hours.
        w.time = 7200;
        if (lit('/') && !hms(w.time, 167)) return false;
        return true;
    }
};

// Summer and standard time each last at least this long, or not at all: a local
// time is read with the offsets two days either side, so a shorter span (summer
// time starting and ending on one day) could not be converted back. Only a damaged
// zone file holds such a rule. (A summer time that never ends, "0/0,J365/25",
// leaves standard time no span at all, and is fine.)
constexpr std::int64_t kShortestSpan = 4 * 86400;

bool convertible(const PosixRule& rule) {
    // 28 years hold every weekday and leap-year combination a rule can fall on
    for (int year = 2001; year <= 2028; ++year) {
        const std::int64_t s = rule.transition(rule.start, year, rule.stdOffset);
        const std::int64_t e = rule.transition(rule.end, year, rule.dstOffset);
        const std::int64_t nextS = rule.transition(rule.start, year + 1, rule.stdOffset);
        const std::int64_t nextE = rule.transition(rule.end, year + 1, rule.dstOffset);
        // each span from one change to the next, whichever comes first in the year
        const std::int64_t spans[2] = {s < e ? e - s : nextE - s, s < e ? nextS - e : s - e};
        // Only positive spans are checked, so a span of zero passes.
        for (const std::int64_t span : spans)
            if (span > 0 && span < kShortestSpan) return false;
    }
    return true;
}

}  // namespace

std::optional<PosixRule> parsePosixRule(std::string_view text) {
    Reader r{text};
    PosixRule rule;
    int west = 0;
    // A name and a standard offset are required; the offset's hours run to 24.
    if (!r.name() || !r.hms(west, 24)) return std::nullopt;
    // POSIX offsets count hours west of UTC. For example, "CET-1" reads west = -3600, so stdOffset
    // is +3600.
    rule.stdOffset = -west;
    // Without a summer name the rule is fixed, and hasDst stays false.
    if (r.done()) return rule;
    if (!r.name()) return std::nullopt;
    rule.hasDst = true;
    // The summer offset, unless written, is one hour more than standard.
    rule.dstOffset = rule.stdOffset + 3600;
    if (!r.done() && r.peek() != ',') {
        if (!r.hms(west, 24)) return std::nullopt;
        rule.dstOffset = -west;
    }
    if (r.done()) {
        // no rule given: the customary one of the United States
        rule.start = {'M', 3, 2, 0, 0, 7200};
        rule.end = {'M', 11, 1, 0, 0, 7200};
        return rule;
    }
    // Both change rules must follow, each after a comma, with nothing after them.
    if (!r.lit(',') || !r.when(rule.start) || !r.lit(',') || !r.when(rule.end) || !r.done())
        return std::nullopt;
    if (!convertible(rule)) return std::nullopt;
    return rule;
}

// The local time of change, w.time after the chosen day's midnight, becomes UTC by subtracting the
// offset in force before the change. For example, with time 7200 and offsetBefore 3600, the change
// is at 01:00 UTC.
std::int64_t PosixRule::transition(const When& w, int year, int offsetBefore) const {
    std::int64_t day = 0;
    const std::int64_t jan1 = daysFromCivil(year, 1, 1);
    if (w.form == 'M') {
        const std::int64_t first = daysFromCivil(year, w.month, 1);
        const std::int64_t next =
            w.month == 12 ? daysFromCivil(year + 1, 1, 1) : daysFromCivil(year, w.month + 1, 1);
        // Takes the month's first day with weekday wday, then adds week - 1 weeks. Week 5 can
        // overshoot into the next month, so the loop steps back. For M3.5.0 in 2024, March 1 is a
        // Friday, which gives March 3, and +28 gives March 31.
        day = first + (w.wday - weekdayFromDays(first) + 7) % 7 + (w.week - 1) * 7;
        while (day >= next) day -= 7;
    } else if (w.form == 'J') {
        // J never counts February 29, so in a leap year days from 60 on move one later. J60 is
        // always March 1.
        day = jan1 + w.day - 1 + (leapYear(year) && w.day >= 60 ? 1 : 0);
    } else {
        day = jan1 + w.day;
    }
    return day * 86400 + w.time - offsetBefore;
}

int PosixRule::offsetAt(std::int64_t utc) const {
    if (!hasDst) return stdOffset;
    int y, m, d;
    // The year is taken from standard local time, floored for instants before 1970.
    civilFromDays((utc + stdOffset) / 86400 - ((utc + stdOffset) % 86400 < 0 ? 1 : 0), y, m, d);
    const std::int64_t s = transition(start, y, stdOffset);
    const std::int64_t e = transition(end, y, dstOffset);
    // When the summer span crosses the new year, summer is everything outside [e, s).
    const bool inDst = s < e ? (utc >= s && utc < e) : !(utc >= e && utc < s);
    return inDst ? dstOffset : stdOffset;
}

// ---- zones ----

Zone::Zone() : m_name("UTC") {}

Zone Zone::fixed(int offsetSeconds, std::string name) {
    Zone z;
    // A zone with no transitions and no rule, so offsetAt always returns this offset.
    z.m_initial = offsetSeconds;
    z.m_name = std::move(name);
    return z;
}

std::optional<Zone> Zone::fromPosix(std::string_view text) {
    auto rule = parsePosixRule(text);
    if (!rule) return std::nullopt;
    Zone z;
    z.m_name = std::string(text);
    // offsetAt reads the rule here, since the zone has no transitions.
    z.m_initial = rule->stdOffset;
    z.m_rule = *rule;
    return z;
}

namespace {
std::int64_t bigEndian(std::string_view b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
    // Four-byte fields are sign-extended through int32, so negative TZif values stay negative.
    // Eight-byte fields keep their bit pattern in int64.
    if (bytes == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return static_cast<std::int64_t>(v);
}
}  // namespace

std::optional<Zone> Zone::fromTzif(std::string_view b, std::string name) {
    // Checks the size cap before any count is trusted.
    if (b.size() > kMaxFileBytes) return std::nullopt;
    struct Header {
        std::int64_t isut, isstd, leap, time, type, chars;
    };
    auto header = [&](std::size_t at, Header& h) {
        // A header is 44 bytes starting "TZif", with six big-endian counts at offsets 20 to 40.
        if (at + 44 > b.size() || b.compare(at, 4, "TZif") != 0) return false;
        h.isut = bigEndian(b, at + 20, 4);
        h.isstd = bigEndian(b, at + 24, 4);
        h.leap = bigEndian(b, at + 28, 4);
        h.time = bigEndian(b, at + 32, 4);
        h.type = bigEndian(b, at + 36, 4);
        h.chars = bigEndian(b, at + 40, 4);
        for (std::int64_t c : {h.isut, h.isstd, h.leap, h.time, h.type, h.chars})
            if (c < 0 || c > static_cast<std::int64_t>(kMaxFileBytes)) return false;
        // Between 1 and 256 types, since each transition names its type in one byte.
        return h.type >= 1 && h.type <= 256;
    };
    auto blockSize = [](const Header& h, int timeBytes) {
        // Each transition has a time and a one-byte type index. Each type is 6 bytes, each leap
        // record is a time plus 4 bytes, and each indicator is 1 byte.
        return h.time * timeBytes + h.time + h.type * 6 + h.chars + h.leap * (timeBytes + 4) +
               h.isstd + h.isut;
    };
    Header h{};
    if (!header(0, h)) return std::nullopt;
    // The version byte for version 1 is below '2', so such a file keeps its 32-bit block.
    const char version = b[4];
    std::size_t at = 44;
    int timeBytes = 4;
    // From version 2 on, the 32-bit block is skipped and the second header and its 64-bit block
    // are read instead.
    if (version >= '2') {
        at += static_cast<std::size_t>(blockSize(h, 4));
        if (!header(at, h)) return std::nullopt;
        at += 44;
        timeBytes = 8;
    }
    const std::size_t size = static_cast<std::size_t>(blockSize(h, timeBytes));
    // The whole data block must lie inside the bytes.
    if (at + size > b.size() || static_cast<std::size_t>(h.time) > kMaxTransitions)
        return std::nullopt;
    Zone z;
    z.m_name = std::move(name);
    // The block holds all the times first, then one index byte per time, then the 6-byte type
    // records.
    const std::size_t times = at, indexes = times + static_cast<std::size_t>(h.time) * timeBytes;
    const std::size_t types = indexes + static_cast<std::size_t>(h.time);
    auto typeOffset = [&](std::size_t t) {
        // A type record begins with its four-byte offset in seconds.
        return static_cast<int>(bigEndian(b, types + t * 6, 4));
    };
    for (std::int64_t t = 0; t < h.type; ++t) {
        const int off = typeOffset(static_cast<std::size_t>(t));
        // Every type is checked, including unused ones. Any offset outside -89999..93599 rejects
        // the file.
        if (off < -89999 || off > 93599) return std::nullopt;
    }
    // Type 0 gives the offset before the first transition.
    z.m_initial = typeOffset(0);
    for (std::int64_t k = 0; k < h.time; ++k) {
        const std::int64_t t =
            bigEndian(b, times + static_cast<std::size_t>(k) * timeBytes, timeBytes);
        const auto idx = static_cast<unsigned char>(b[indexes + static_cast<std::size_t>(k)]);
        // Times must rise strictly, as the binary search in offsetAt requires.
        if (idx >= h.type || (!z.m_times.empty() && t <= z.m_times.back())) return std::nullopt;
        z.m_times.push_back(t);
        z.m_offsets.push_back(typeOffset(idx));
    }
    if (timeBytes == 8) {
        // footer: "\n" POSIX-TZ "\n"
        std::size_t f = at + size;
        // The footer is optional. An opening newline without a closing one rejects the file.
        if (f < b.size() && b[f] == '\n') {
            const std::size_t end = b.find('\n', f + 1);
            if (end == std::string_view::npos) return std::nullopt;
            const std::string_view text = b.substr(f + 1, end - f - 1);
            // An empty footer leaves no rule, so the last transition's offset holds from then on.
            if (!text.empty()) {
                z.m_rule = parsePosixRule(text);
                if (!z.m_rule) return std::nullopt;
                // With no transitions, m_initial follows the rule's standard offset.
                if (z.m_times.empty()) z.m_initial = z.m_rule->stdOffset;
            }
        }
    }
    return z;
}

// Accepts only a relative path of at most 64 letters, digits and "/_-+" characters, with no "..",
// so the file is looked up below the zone directory.
static bool safeZoneName(const std::string& n) {
    if (n.empty() || n.size() > 64 || n.front() == '/' || n.find("..") != std::string::npos)
        return false;
    return std::all_of(n.begin(), n.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '/' || c == '_' || c == '-' || c == '+';
    });
}

std::optional<Zone> Zone::load(const std::string& nameIn, std::string* error) {
    std::string name = nameIn;
    // A leading ':' is dropped, as the TZ variable allows.
    if (!name.empty() && name.front() == ':') name.erase(0, 1);
    // UTC names are answered without reading any file.
    if (name.empty() || name == "UTC" || name == "Etc/UTC") {
        Zone z;
        z.m_name = name.empty() ? "UTC" : name;
        return z;
    }
    // A name that fails the check, such as a POSIX rule containing ',' or '.', goes straight to
    // fromPosix.
    if (safeZoneName(name)) {
        const char* dir = std::getenv("TZDIR");
        const std::string path =
            std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name;
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::string bytes;
            // Reads one byte beyond the cap, so that fromTzif sees an oversized file and refuses
            // it.
            bytes.resize(kMaxFileBytes + 1);
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            bytes.resize(static_cast<std::size_t>(in.gcount()));
            // An existing file that is not TZif is an error, and the name is not tried as a POSIX
            // text.
            if (auto z = fromTzif(bytes, name)) return z;
            if (error) *error = "not a time zone file: " + path;
            return std::nullopt;
        }
    }
    if (auto z = fromPosix(name)) return z;
    if (error) *error = "unknown time zone: " + name;
    return std::nullopt;
}

Zone Zone::system() {
    if (const char* tz = std::getenv("TZ")) {
        // A TZ that cannot be loaded gives UTC, and /etc/localtime is not read.
        if (auto z = load(tz)) return *z;
        return Zone();
    }
    std::ifstream in("/etc/localtime", std::ios::binary);
    if (in) {
        std::string bytes;
        bytes.resize(kMaxFileBytes + 1);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        if (auto z = fromTzif(bytes, "localtime")) return *z;
    }
    // No zone database (Windows): the C library's offset in force now.
    const std::time_t now = std::time(nullptr);
    std::tm local{}, utc{};
    if (const std::tm* l = std::localtime(&now)) local = *l;
    if (const std::tm* g = std::gmtime(&now)) utc = *g;
    // The difference between local and UTC broken-down times is the offset. For example, 14:00
    // local against 12:00 UTC on the same day gives +7200. This offset stays fixed afterwards.
    auto seconds = [](const std::tm& t) {
        return daysFromCivil(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday) * 86400 + t.tm_hour * 3600 +
               t.tm_min * 60 + t.tm_sec;
    };
    return fixed(static_cast<int>(seconds(local) - seconds(utc)), "localtime");
}

int Zone::offsetAt(std::int64_t utc) const {
    if (m_times.empty()) return m_rule ? m_rule->offsetAt(utc) : m_initial;
    if (utc < m_times.front()) return m_initial;
    // The transition before the first one later than utc is the one in force, so a transition
    // exactly at utc already counts.
    const auto it = std::upper_bound(m_times.begin(), m_times.end(), utc);
    const auto idx = static_cast<std::size_t>(std::distance(m_times.begin(), it)) - 1;
    // From the last transition on, the rule decides when there is one; otherwise the last offset
    // holds.
    if (idx + 1 == m_times.size() && m_rule) return m_rule->offsetAt(utc);
    return m_offsets[idx];
}

std::int64_t Zone::toUtc(std::int64_t local) const {
    const int before = offsetAt(local - 2 * 86400);
    const int after = offsetAt(local + 2 * 86400);
    // Each candidate assumes one of the offsets around the time. A candidate is accepted when that
    // offset really is in force at the candidate instant. The two-day spread relies on
    // kShortestSpan.
    const std::int64_t u1 = local - before, u2 = local - after;
    const bool ok1 = offsetAt(u1) == before, ok2 = offsetAt(u2) == after;
    // A repeated hour: both candidates fit, and the earlier one is the first occurrence. For
    // example, 02:30 on a fall-back night of a zone going from +7200 to +3600 at 01:00 UTC gives
    // 00:30 UTC.
    if (ok1 && ok2) return std::min(u1, u2);
    if (ok1) return u1;
    if (ok2) return u2;
    // In the spring gap, 02:30 local with offsets +3600 then +7200 fits neither candidate. It
    // returns 01:30 UTC, which reads 03:30 local.
    return u1;  // in a gap: the offset before the change, so the time moves forward
}

}  // namespace schedtime
