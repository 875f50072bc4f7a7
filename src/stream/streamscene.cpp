/*
 * Keeps each light's current envelope and a short, time-ordered queue of planned ones under one
 * mutex. flash() inserts into the queue, and render() moves each envelope whose time has come into
 * place before it computes the light's level. render() is const but changes the mutable lights, so
 * it takes the lock as well.
 */
#include "stream/streamscene.h"

#include <algorithm>
#include <cmath>

StreamScene::Rgb StreamScene::fromHsv(double hueDegrees, double saturation, double value) {
    // Wraps any hue, negative ones too, into 0..360 and then into sixths: -30 becomes 330, h 5.5,
    // sector 5.
    const double h = std::fmod(std::fmod(hueDegrees, 360.0) + 360.0, 360.0) / 60.0;
    const double s = std::clamp(saturation, 0.0, 1.0), v = std::clamp(value, 0.0, 1.0);
    const double c = v * s;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    const double m = v - c;
    Rgb out;
    switch (int(h)) {
        case 0: out = {c, x, 0}; break;
        case 1: out = {x, c, 0}; break;
        case 2: out = {0, c, x}; break;
        case 3: out = {0, x, c}; break;
        case 4: out = {x, 0, c}; break;
        default: out = {c, 0, x}; break;
    }
    return {out.r + m, out.g + m, out.b + m};
}

void StreamScene::setLights(const std::vector<std::pair<int, Rgb>>& lights) {
    std::lock_guard lock(m_mutex);
    m_lights.clear();
    for (const auto& [id, colour] : lights) {
        Light l;
        l.id = id;
        // A new light's envelope has peak and floor 1, so it shows the colour steadily until its
        // first beat; setLights drops all planned beats.
        l.now.colour = colour;
        m_lights.push_back(l);
    }
}

std::vector<int> StreamScene::lightIds() const {
    std::lock_guard lock(m_mutex);
    std::vector<int> ids;
    for (const Light& l : m_lights) ids.push_back(l.id);
    return ids;
}

bool StreamScene::empty() const {
    std::lock_guard lock(m_mutex);
    return m_lights.empty();
}

void StreamScene::flash(int lightId, Rgb colour, double peak, double floor, int decayMs,
                        Clock::time_point at) {
    Envelope e;
    e.colour = colour;
    e.peak = std::clamp(peak, 0.0, 1.0);
    e.floor = std::clamp(floor, 0.0, e.peak);
    e.decayMs = std::max(1, decayMs);
    e.at = at;
    std::lock_guard lock(m_mutex);
    for (Light& l : m_lights) {
        if (l.id != lightId) continue;
        // beats come in order; a few planned ones at most (the beat map's lead)
        if (l.planned.size() >= 8) l.planned.erase(l.planned.begin());
        const auto pos = std::upper_bound(
            l.planned.begin(), l.planned.end(), e,
            [](const Envelope& a, const Envelope& b) { return a.at < b.at; });
        l.planned.insert(pos, e);
    }
}

double StreamScene::level(const Envelope& e, Clock::time_point t) {
    // Before `at` the level is peak; after, floor + (peak - floor) * e^(-3 ms / decayMs), so peak
    // 1, floor 0.2 and decay 200 ms give about 0.24 at 200 ms.
    const double ms = std::chrono::duration<double, std::milli>(t - e.at).count();
    if (ms <= 0) return e.peak;
    return e.floor + (e.peak - e.floor) * std::exp(-3.0 * ms / e.decayMs);
}

std::vector<StreamColour> StreamScene::render(Clock::time_point t) const {
    std::lock_guard lock(m_mutex);
    std::vector<StreamColour> out;
    out.reserve(m_lights.size());
    // Clamps to 0..1 and scales to 0..65535 with rounding.
    auto part = [](double v) {
        return std::uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
    };
    for (Light& l : m_lights) {
        // If several planned beats have passed, only the latest of them stays in effect.
        while (!l.planned.empty() && l.planned.front().at <= t) {
            l.now = l.planned.front();
            l.planned.erase(l.planned.begin());
        }
        const double v = level(l.now, t);
        out.push_back(
            {l.id, part(l.now.colour.r * v), part(l.now.colour.g * v), part(l.now.colour.b * v)});
    }
    return out;
}
