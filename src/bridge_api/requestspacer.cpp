/*
 * Keeps one bridge's latest planned request start as raw monotonic-clock ticks in an atomic, so
 * the GUI and effect threads share it without a lock. planStart() picks a delay for each owner
 * kind and moves the stamp, while claimIfQuiet() and planBridgeStart() use compare-exchange loops
 * so that reading and writing the stamp act as one step.
 */
#include "bridge_api/requestspacer.h"

#include <cstdlib>

namespace {
using Clock = RequestSpacer::Clock;

Clock::rep ticks(Clock::time_point t) {
    return t.time_since_epoch().count();
}

std::int64_t distanceMs(Clock::rep a, Clock::rep b) {
    // The difference is taken on the raw counts, larger minus smaller, so a future stamp and a
    // past one at the same distance give the same result.
    const Clock::duration d(a > b ? a - b : b - a);
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}
}  // namespace

RequestSpacer::RequestSpacer() : m_stamp(ticks(Clock::now() - std::chrono::hours(24 * 1000))) {}

std::int64_t RequestSpacer::distanceMs() const {
    return ::distanceMs(ticks(Clock::now()), m_stamp.load());
}

int RequestSpacer::requestedDelay(int spacingMs) const {
    const std::int64_t d = distanceMs();
    return d < spacingMs ? static_cast<int>(spacingMs - d) : 0;
}

void RequestSpacer::stampIn(int ms) {
    m_stamp.store(ticks(Clock::now() + std::chrono::milliseconds(ms)));
}

bool RequestSpacer::claimIfQuiet(int quietMs) {
    Clock::rep old = m_stamp.load();
    for (;;) {
        const auto now = Clock::now();
        if (::distanceMs(ticks(now), old) < quietMs) return false;
        if (m_stamp.compare_exchange_weak(old, ticks(now))) return true;
    }
}

Clock::time_point RequestSpacer::stamp() const {
    return Clock::time_point(Clock::duration(m_stamp.load()));
}

int RequestSpacer::planBridgeStart(int idelay) {
    Clock::rep old = m_stamp.load();
    for (;;) {
        const auto now = Clock::now();
        // Within the spacing of the last planned start: queue behind it. Otherwise
        // leave at once; the request's own delay is dropped then.
        const int delay =
            ::distanceMs(ticks(now), old) < kBridgeSpacingMs ? idelay + kBridgeSpacingMs : 0;
        const Clock::rep planned = ticks(now + std::chrono::milliseconds(delay));
        // On failure compare_exchange_weak reloads old with the current stamp, so the loop works
        // out the delay again against the other thread's plan; for example, a stamp 40 ms ago with
        // idelay 30 gives a delay of 130.
        if (m_stamp.compare_exchange_weak(old, planned)) return delay;
    }
}

int RequestSpacer::planStart(Owner owner, int idelay) {
    switch (owner) {
        case Owner::Bridge:
        case Owner::Light:
            return planBridgeStart(idelay);
        case Owner::Group:
        case Owner::EffectHSB:
        case Owner::LightTrack:
            stampIn(idelay);
            return idelay;
        case Owner::Schedule:
            stampIn(0);
            return idelay;
    }
    return idelay;
}
