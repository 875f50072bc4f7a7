// The entertainment stream's side of the datastore: client keys, the stream
// activation rules of entertainment groups, and messages applied to the lights.
#include "datastore_p.h"

#include <algorithm>
#include <cmath>

namespace sim {

using namespace ds;

namespace {

// Expands a gamma-encoded sRGB channel in 0..1 to linear light, as the sRGB standard defines.
double linear(double srgb)
{
    return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
}

double fourDecimals(double v)
{
    return std::round(v * 10000.0) / 10000.0;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A light's state for one streamed colour: on, bri and xy as the bridge reports them.
void applyColour(Json &state, const StreamLight &l, bool xy)
{
    // Each streamed channel is 16-bit and is scaled to 0..1; in xy mode the values are x, y and
    // brightness, otherwise red, green and blue, converted through linear sRGB to CIE XYZ and then
    // to chromaticity.
    double x = 0, y = 0, level = 0;
    if (xy) {
        x = l.value[0] / 65535.0;
        y = l.value[1] / 65535.0;
        level = l.value[2] / 65535.0;
    } else {
        const double r = l.value[0] / 65535.0, g = l.value[1] / 65535.0, b = l.value[2] / 65535.0;
        // RGB brightness is the strongest channel, so full red alone (65535, 0, 0) gives level 1.
        level = std::max({r, g, b});
        const double lr = linear(r), lg = linear(g), lb = linear(b);
        const double X = 0.4124 * lr + 0.3576 * lg + 0.1805 * lb;
        const double Y = 0.2126 * lr + 0.7152 * lg + 0.0722 * lb;
        const double Z = 0.0193 * lr + 0.1192 * lg + 0.9505 * lb;
        const double sum = X + Y + Z;
        if (sum > 0) {
            x = X / sum;
            y = Y / sum;
        }
    }
    // Black is a light without light.
    if (level <= 0) {
        state["on"] = false;
        return;
    }
    state["on"] = true;
    // Maps level 0..1 onto bri 1..254; e.g. level 0.5 gives 1 + lround(126.5) = 128.
    state["bri"] = 1 + int(std::lround(253.0 * std::clamp(level, 0.0, 1.0)));
    // A zero chromaticity leaves the stored xy as it was.
    if (x > 0 || y > 0)
        state["xy"] = Json::array({fourDecimals(x), fourDecimals(y)});
    // colormode is changed only on lights that already report one.
    if (state.contains("colormode"))
        state["colormode"] = "xy";
}

} // namespace

std::string Datastore::clientKey(const std::string &user) const
{
    const auto it = m_clientKeys.find(user);
    return it == m_clientKeys.end() ? std::string() : it->second;
}

// Returns the 16-byte key for the active stream's owner, decoded from the 32 hex digits of its
// client key; any other identity, a key of another length or a non-hex digit yields an empty
// string.
std::string Datastore::streamKey(const std::string &identity) const
{
    if (!m_stream.active || identity != m_stream.owner)
        return {};
    const std::string hex = clientKey(identity);
    if (hex.size() != 32)
        return {};
    std::string key;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        key.push_back(char(hi * 16 + lo));
    }
    return key;
}

void Datastore::putGroupStream(Ctx &c, const std::string &id, Json &errors, Json &ok)
{
    const std::string base = "/groups/" + id + "/stream";
    const Json &v = c.body["stream"];
    if (!v.is_object() || !v.contains("active") || !v["active"].is_boolean()) {
        errors.push_back(invalidValue(c.raw, base, "stream"));
        return;
    }
    for (auto &[k, value] : v.items()) {
        (void)value;
        // Members other than "active" are reported as not modifiable, yet "active" is still
        // applied.
        if (k != "active")
            errors.push_back(apiError(8, base + "/" + k, "parameter, " + k + ", is not modifiable"));
    }
    Json &g = m_ds["groups"][id];
    if (v["active"].get<bool>()) {
        // One stream per bridge: another group's, or another app's, blocks it.
        if (m_stream.active && (m_stream.group != id || m_stream.owner != c.user)) {
            errors.push_back(apiError(307, base + "/active", "Cannot claim stream ownership"));
            return;
        }
        m_stream.active = true;
        m_stream.group = id;
        m_stream.owner = c.user;
        m_stream.frames = 0;
        // The generation tags the session, so frames carried for an earlier session are refused by
        // applyStreamFrame.
        ++m_stream.generation;
        m_streamHeard = SteadyClock::now();
        g["stream"]["active"] = true;
        g["stream"]["owner"] = c.user;
        ok.push_back(apiSuccess(base + "/active", true));
        logLine("group " + id + " streams for " + c.user);
        if (m_streamEvent)
            m_streamEvent();
        return;
    }
    // Deactivating a group that does not stream still succeeds.
    if (m_stream.active && m_stream.group == id)
        endStream("stopped by its app");
    ok.push_back(apiSuccess(base + "/active", false));
}

void Datastore::endStream(const std::string &why)
{
    if (!m_stream.active)
        return;
    Json &groups = m_ds["groups"];
    // The group may be gone by now, so its stream member is reset only when present.
    if (groups.contains(m_stream.group) && groups[m_stream.group].contains("stream")) {
        groups[m_stream.group]["stream"]["active"] = false;
        groups[m_stream.group]["stream"]["owner"] = nullptr;
    }
    logLine("stream of group " + m_stream.group + " ended after " + std::to_string(m_stream.frames)
            + " messages: " + why);
    m_stream.active = false;
    ++m_stream.generation;
    if (m_streamEvent)
        m_streamEvent();
}

bool Datastore::applyStreamFrame(std::uint64_t generation, const StreamFrame &frame)
{
    // Returns false for frames of a stale session; each accepted frame also refreshes the timeout
    // clock that tickStream checks.
    if (!m_stream.active || generation != m_stream.generation)
        return false;
    m_streamHeard = SteadyClock::now();
    ++m_stream.frames;
    const std::vector<std::string> members = groupLights(m_stream.group);
    Json &lights = m_ds["lights"];
    for (const StreamLight &l : frame.lights) {
        const std::string id = std::to_string(l.id);
        // Lights outside the streaming group keep what they show.
        if (std::find(members.begin(), members.end(), id) == members.end())
            continue;
        applyColour(lights[id]["state"], l, frame.xy);
    }
    return true;
}

void Datastore::tickStream(SteadyClock::time_point now)
{
    // Ends the stream once the time since the last frame or claim exceeds streamTimeout.
    if (m_stream.active && now - m_streamHeard > m_opt.streamTimeout)
        endStream("nothing arrived for " + std::to_string(m_opt.streamTimeout.count()) + " ms");
}

} // namespace sim
