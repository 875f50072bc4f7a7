// The schedule time-pattern reader on any text: what it accepts it writes back
// to the same text, and converting it between frames and finding its next
// moment stays in range. Input: a "time" or "localtime" value of a bridge.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "schedules/timepattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto p = schedtime::parsePattern(text);
    if (!p) return 0;
    const std::string written = schedtime::writePattern(*p);
    if (written != text) __builtin_trap();  // one grammar: read then write gives the text back
    if (schedtime::parsePattern(written) != p) __builtin_trap();
    static const schedtime::Zone zones[] = {
        schedtime::Zone(), schedtime::Zone::fixed(19800), schedtime::Zone::fixed(-12600),
        *schedtime::Zone::fromPosix("CET-1CEST,M3.5.0,M10.5.0/3")};
    const std::int64_t now = 1797130800;  // 2026-12-13T03:00:00Z
    for (const auto& z : zones) {
        const schedtime::Pattern u = schedtime::toUtc(*p, z, now);
        const schedtime::Pattern back = schedtime::toLocal(u, z, now);
        if (p->kind != schedtime::Kind::Regular && back != *p) __builtin_trap();
        // a time of day stays within a day; a duration keeps its two-digit hours
        const bool duration =
            p->kind == schedtime::Kind::Timer || p->kind == schedtime::Kind::Recurring;
        const int maxHour = duration ? schedtime::kMaxDurationHours : 23;
        if (u.mask < 0 || u.mask > 127 || u.hour < 0 || u.hour > maxHour) __builtin_trap();
        if (auto due = schedtime::nextDue(*p, z, now, now);
            due && p->kind != schedtime::Kind::Regular && *due <= now)
            __builtin_trap();
    }
    return 0;
}
