#pragma once
// Small helpers shared by the simulator: bridge-style reply elements, clock
// formatting and the raw-token lookup that error 7 texts are built from.
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "schedules/timezone.h"

namespace sim {

using Json = nlohmann::ordered_json;
using SysClock = std::chrono::system_clock;

Json apiError(int type, const std::string &address, const std::string &description);
Json apiSuccess(const std::string &address, Json value);
Json apiSuccessText(const std::string &text);

// "YYYY-MM-DDThh:mm:ss" in UTC or in the bridge's zone.
std::string formatUtc(SysClock::time_point t);
std::string formatLocal(SysClock::time_point t, const schedtime::Zone &zone);
// Whole seconds since 1970, and back; nullopt for instants the clock cannot hold.
std::int64_t epochSeconds(SysClock::time_point t);
std::optional<SysClock::time_point> fromEpochSeconds(std::int64_t s);
// Parses "YYYY-MM-DDThh:mm:ss" into a calendar time; nullopt on any deviation.
std::optional<std::tm> parseDateTime(std::string_view text);
// Calendar time to an instant, read either as local time or as UTC.
SysClock::time_point toInstant(const std::tm &tm, bool local);

// The text a bridge quotes in error 7: the value of `key` as written in the
// body, up to and including the delimiter that follows it ("300}", "1,").
std::string rawValueText(const std::string &body, const std::string &key);
std::string compact(const Json &j);

std::string randomAlnum(std::size_t n);
std::string randomHex(std::size_t n, bool upper);

bool isIpv4(const std::string &s);

// Characters (code points) in a UTF-8 text: name limits count characters, not bytes.
std::size_t utf8Length(const std::string &s);
// A string value within 1..max characters (min 0 allows empty).
bool textWithin(const Json &v, std::size_t max, bool allowEmpty = false);

} // namespace sim
