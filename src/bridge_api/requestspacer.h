#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

class RestBudget;

// The planned start of the latest request to one bridge ("lastthreadcreate"),
// and the rules that keep requests to a bridge about 100 ms apart. Written by the
// GUI thread and by effect threads, so the stamp is one atomic value on the
// monotonic clock.
class RequestSpacer {
public:
    using Clock = std::chrono::steady_clock;

    // Who starts the request: each owner gives the worker its delay and stamps
    // the bridge in its own way.
    enum class Owner { Bridge, Light, Group, EffectHSB, LightTrack, Schedule };

    static constexpr int kBridgeSpacingMs = 100;

    // A new bridge's stamp lies 1000 days back, so its first request is never delayed.
    RequestSpacer();

    // |now - stamp| in whole milliseconds; a stamp in the future counts like one in the past.
    std::int64_t distanceMs() const;
    // Delay a deferred command asks for: spacing - d when d < spacing, else 0.
    int requestedDelay(int spacingMs) const;
    // The start delay for a request of `owner` asking for `idelay` ms, stamping the
    // bridge as that owner does. The bridge rule reads and writes the stamp as one step.
    int planStart(Owner owner, int idelay);

    // stamp := now + ms
    void stampIn(int ms);
    // When the stamp lies at least `quietMs` from now: stamp := now, true. Check
    // and stamp are one step, so of two threads asking at once only one gets it.
    bool claimIfQuiet(int quietMs);
    Clock::time_point stamp() const;

    // The bridge's traffic budget, which every spaced request then passes; none:
    // requests leave as planned.
    void setBudget(RestBudget* budget) { m_budget = budget; }
    RestBudget* budget() const { return m_budget; }

private:
    int planBridgeStart(int idelay);
    std::atomic<Clock::rep> m_stamp;
    RestBudget* m_budget = nullptr;  // set once, before any request
};
