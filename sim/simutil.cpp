/*
 * Helpers shared by the simulated bridges. They build REST replies in success or error shape and
 * format instants as date-time text in UTC or in a zone. They convert epoch seconds to and from
 * the clock with range checks and strictly parse the YYYY-MM-DDThh:mm:ss form. They also pull a
 * key's raw value text out of a JSON body, dump compact JSON, make random strings, check IPv4 text
 * and limit UTF-8 lengths. Both random helpers share one generator behind one mutex.
 */
#include "simutil.h"

#include <cstdio>
#include <mutex>
#include <random>

namespace sim {

// Yields {"error":{"type":T,"address":A,"description":D}}.
Json apiError(int type, const std::string &address, const std::string &description)
{
    Json e;
    e["type"] = type;
    e["address"] = address;
    e["description"] = description;
    Json r;
    r["error"] = std::move(e);
    return r;
}

// Yields {"success":{address:value}}; apiSuccessText instead puts plain text under "success".
Json apiSuccess(const std::string &address, Json value)
{
    Json s;
    s[address] = std::move(value);
    Json r;
    r["success"] = std::move(s);
    return r;
}

Json apiSuccessText(const std::string &text)
{
    Json r;
    r["success"] = text;
    return r;
}

static std::string formatTm(const std::tm &tm)
{
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string formatUtc(SysClock::time_point t)
{
    std::time_t tt = SysClock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    return formatTm(tm);
}

std::string formatLocal(SysClock::time_point t, const schedtime::Zone &zone)
{
    const std::int64_t local = zone.toLocal(epochSeconds(t));
    // Divides with rounding toward minus infinity. For local = -1 that gives days = -1 and r =
    // 86399, which is 1969-12-31T23:59:59. For -86400 it gives days = -1 and r = 0.
    const std::int64_t days = local / 86400 - (local % 86400 < 0 ? 1 : 0);
    const std::int64_t r = local - days * 86400;
    int y, m, d;
    schedtime::civilFromDays(days, y, m, d);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, int(r / 3600), int(r / 60 % 60),
                  int(r % 60));
    return buf;
}

std::int64_t epochSeconds(SysClock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::optional<SysClock::time_point> fromEpochSeconds(std::int64_t s)
{
    // the clock counts nanoseconds in 64 bits: about 292 years either side of 1970
    constexpr std::int64_t limit = 9000000000LL;
    // Rejects values beyond plus or minus 9e9 seconds, so the cast to the clock's duration cannot
    // overflow.
    if (s > limit || s < -limit)
        return std::nullopt;
    return SysClock::time_point(std::chrono::duration_cast<SysClock::duration>(std::chrono::seconds(s)));
}

// Takes exactly n decimal digits from pos, with no sign. It fails when the text is too short.
static bool digits(std::string_view s, std::size_t pos, std::size_t n, int &out)
{
    if (pos + n > s.size())
        return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

std::optional<std::tm> parseDateTime(std::string_view s)
{
    // Only the exact 19-character form with its fixed separators is accepted; no zone suffix and
    // no fractions.
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    int y, mo, d, h, mi, se;
    if (!digits(s, 0, 4, y) || !digits(s, 5, 2, mo) || !digits(s, 8, 2, d) || !digits(s, 11, 2, h)
        || !digits(s, 14, 2, mi) || !digits(s, 17, 2, se))
        return std::nullopt;
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years before 1970 are refused. A day is checked against its month with leap years counted:
    // 2023-02-29 fails and 2024-02-29 passes.
    if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || se > 59 || y < 1970)
        return std::nullopt;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int maxd = mdays[mo - 1] + ((mo == 2 && leap) ? 1 : 0);
    if (d > maxd)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    tm.tm_isdst = -1;
    return tm;
}

SysClock::time_point toInstant(const std::tm &tmIn, bool local)
{
    std::tm tm = tmIn;
    tm.tm_isdst = -1;
    // Local time goes through mktime, which uses the process's time zone, not any schedtime zone;
    // otherwise the fields are read as UTC.
    std::time_t tt = local ? std::mktime(&tm) : timegm(&tm);
    return SysClock::from_time_t(tt);
}

static std::size_t skipWs(const std::string &s, std::size_t i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
        ++i;
    return i;
}

static std::size_t skipString(const std::string &s, std::size_t i)
{
    // i points at the opening quote
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\')
            ++i;
        else if (s[i] == '"')
            return i + 1;
    }
    return s.size();
}

// Finds the first quoted key equal to key that is followed by a colon, at any depth. It returns
// the value's text as written plus the delimiter after it. For {"a":1,"b":[2,3]} key "a" gives
// "1," and key "b" gives "[2,3]}". A string equal to the key in value position is skipped because
// no colon follows it. The result is empty when the key is absent.
std::string rawValueText(const std::string &body, const std::string &key)
{
    const std::string quoted = "\"" + key + "\"";
    std::size_t i = 0;
    while (i < body.size()) {
        if (body[i] != '"') {
            ++i;
            continue;
        }
        std::size_t end = skipString(body, i);
        // The match is on the raw bytes between the quotes, so an escaped spelling of the same key
        // does not match.
        bool isKey = body.compare(i, end - i, quoted) == 0;
        std::size_t j = skipWs(body, end);
        if (!isKey || j >= body.size() || body[j] != ':') {
            i = end;
            continue;
        }
        std::size_t v = skipWs(body, j + 1);
        std::size_t k = v;
        // Strings and bracketed values are skipped whole, so commas inside them do not end the
        // value.
        if (k < body.size() && body[k] == '"') {
            k = skipString(body, k);
        } else if (k < body.size() && (body[k] == '[' || body[k] == '{')) {
            int depth = 0;
            while (k < body.size()) {
                char c = body[k];
                if (c == '"') {
                    k = skipString(body, k);
                    continue;
                }
                if (c == '[' || c == '{')
                    ++depth;
                else if (c == ']' || c == '}') {
                    if (--depth == 0) {
                        ++k;
                        break;
                    }
                }
                ++k;
            }
        }
        // up to and including the next delimiter
        while (k < body.size() && body[k] != ',' && body[k] != '}' && body[k] != ']')
            ++k;
        if (k < body.size())
            ++k;
        return body.substr(v, k - v);
    }
    return std::string();
}

std::string compact(const Json &j)
{
    // Dumps without indentation, replacing invalid UTF-8 instead of throwing.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

static std::mt19937_64 &rng()
{
    static std::mt19937_64 gen{std::random_device{}()};
    return gen;
}
static std::mutex g_rngMutex;

std::string randomAlnum(std::size_t n)
{
    static const char set[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One mutex serves both random helpers, because they draw from the same generator.
    std::lock_guard<std::mutex> lock(g_rngMutex);
    // The set has 62 characters, so indexes run from 0 to 61.
    std::uniform_int_distribution<int> d(0, 61);
    std::string s(n, 'x');
    for (auto &c : s)
        c = set[d(rng())];
    return s;
}

std::string randomHex(std::size_t n, bool upper)
{
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::lock_guard<std::mutex> lock(g_rngMutex);
    std::uniform_int_distribution<int> d(0, 15);
    std::string s(n, '0');
    for (auto &c : s)
        c = set[d(rng())];
    return s;
}

bool isIpv4(const std::string &s)
{
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        std::size_t start = i;
        int v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3)
            v = v * 10 + (s[i++] - '0');
        if (i == start || v > 255)
            return false;
        ++parts;
        if (parts < 4) {
            if (i >= s.size() || s[i] != '.')
                return false;
            ++i;
        }
    }
    return i == s.size();
}

std::size_t utf8Length(const std::string &s)
{
    std::size_t n = 0;
    // Counts every byte that is not a continuation byte (10xxxxxx), so a two-byte "é" counts once.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// Fails for anything that is not a string. Empty text passes only with allowEmpty, and max is
// counted in characters, not bytes.
bool textWithin(const Json &v, std::size_t max, bool allowEmpty)
{
    if (!v.is_string())
        return false;
    const std::string &t = v.get_ref<const std::string &>();
    return (allowEmpty || !t.empty()) && utf8Length(t) <= max;
}

} // namespace sim
