/*
 * Decides what each beat does to the lights and how often the fallback timer fires. BeatProc draws
 * a light from a bag, a colour block not among the last four, and a brightness from the bar
 * levels. The BPM report and the level-history peak analysis each yield a beat interval.
 * trackStarted and BeatProc stamp m_lastBeat, which fallbackTick uses to tell when a beat is
 * overdue.
 */
#include "music/beatlighting.h"

#include <algorithm>
#include <cmath>

#include "music/musiclight.h"

int BeatLighting::draw(int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(m_random);
}

void BeatLighting::resetColorBlocks() {
    m_ring = {-1, -1, -1, -1};
    m_ringIdx = 0;
}

void BeatLighting::trackStarted(int64_t nowMs) {
    m_bag.clear();
    m_lastBeat = nowMs;
}

// A BPM becomes its period in ms, clamped to 150..750 (a period under 150 jumps to 180), less 100.
// For example, 120 BPM gives 500 → 400, and 60 BPM gives 1000 → 750 → 650.
int BeatLighting::intervalForBpm(float bpm) {
    if (bpm == 0) return -1;
    int period = int(1000.0 / (double(bpm) / 60.0));
    if (period < 150) period = 180;
    if (period > 750) period = 750;
    return period - 100;
}

void BeatLighting::testBPMProc(float bpm) {
    const int interval = intervalForBpm(bpm);
    if (interval >= 0) m_beatInterval.store(interval);
}

// The timer takes the reported interval only when one exists and differs from the current one. A
// beat is due once more than two intervals have passed since the last beat, so with no report (0)
// any elapsed time counts.
BeatLighting::FallbackTick BeatLighting::fallbackTick(int currentInterval, int64_t nowMs) const {
    const int bi = m_beatInterval.load();
    FallbackTick t{currentInterval, false};
    if (bi != 0 && bi != currentInterval) t.interval = bi;
    t.beat = nowMs - m_lastBeat > 2 * int64_t(bi);
    return t;
}

// Level 16384 gives 50 % and b = 127; offset 20 leaves 107, which lies in 50..150 and becomes 207.
// A zero offset forces 50, which then becomes 150.
int BeatLighting::BeatBrightness(int level, int offset) {
    if (level == 0) return 0;
    const long percent = std::lround(double(level) / 32768.0 * 100.0);
    long b = std::lround(double(percent) / 100.0 * 254.0);
    if (offset != 0) {
        if (b - offset > 50) b = std::min<long>(b - offset, 254);
    } else {
        b = 50;
    }
    if (b >= 50 && b <= 150) b += 100;
    return int(b);
}

void BeatLighting::forgetLight(MusicLight* light) {
    m_bag.erase(std::remove_if(m_bag.begin(), m_bag.end(),
                               [light](const auto& e) { return e.second == light; }),
                m_bag.end());
}

std::optional<BeatLighting::Request> BeatLighting::BeatProc(const std::vector<MusicLight*>& checked,
                                                            int leftBar, int rightBar,
                                                            int64_t nowMs) {
    m_lastBeat = nowMs;
    // Every checked light is taken once, in random order, before any repeats; the bag refills only
    // when empty.
    if (m_bag.empty()) {  // FillBeatLights
        for (MusicLight* l : checked) m_bag.emplace_back(QString::number(l->musicLightNumber()), l);
    }
    if (m_bag.empty()) return std::nullopt;  // TakeBeatLight found none
    const int pick = draw(0, int(m_bag.size()) - 1);
    MusicLight* light = m_bag[size_t(pick)].second;
    m_bag.erase(m_bag.begin() + pick);

    int b = draw(0, 4);
    while (std::find(m_ring.begin(), m_ring.end(), b) != m_ring.end()) b = draw(0, 5);
    m_ring[size_t(m_ringIdx)] = b;
    m_ringIdx = (m_ringIdx + 1) % 4;
    const int offset = draw(-40, 39);
    const int level = int(std::lround((leftBar + rightBar) / 2.0));
    Request r;
    r.light = light;
    r.block = b;
    r.bri = BeatBrightness(level, offset);
    // Block 2, for example, draws a hue within 120..179 before the scaling by 182.
    r.hue = draw(b * 60, b * 60 + 59) * 182;
    r.body = QStringLiteral("{\"hue\":%1,\"sat\":254,\"bri\":%2,\"transitiontime\":%3}")
                 .arg(r.hue)
                 .arg(r.bri)
                 .arg(1);
    return r;
}

std::optional<int> BeatLighting::recordLevel(int left, int right, int64_t nowMs,
                                             bool infoTimerRunning, int currentInterval) {
    (void)right;  // the analysis uses the left channel only
    std::optional<int> interval;
    // The index advances before the write, so the analysis runs once every kHistory calls, as the
    // index wraps to 0, and only while the info timer runs.
    if (++m_levelIdx >= kHistory) {
        m_levelIdx = 0;
        if (infoTimerRunning) interval = EstimateBeatInterval(nowMs, currentInterval);
    }
    m_history[size_t(m_levelIdx)] = {left, nowMs};
    return interval;
}

std::optional<int> BeatLighting::EstimateBeatInterval(int64_t nowMs, int currentInterval) const {
    int first = -1, firstLevel = 0;
    for (int i = 0; i <= 500; ++i) {
        if (m_history[size_t(i)].level > firstLevel) {
            firstLevel = m_history[size_t(i)].level;
            first = i;
        }
    }
    const int64_t t1 = first >= 0 ? m_history[size_t(first)].time : nowMs;
    int second = -1, secondLevel = 0;
    for (int i = 499; i >= 0 && i != first; --i) {
        if (m_history[size_t(i)].level > secondLevel) {
            secondLevel = m_history[size_t(i)].level;
            second = i;
        }
    }
    const int64_t t2 = second >= 0 ? m_history[size_t(second)].time : nowMs;
    // A gap strictly between 200 and 900 ms is used as it is. A shorter gap is scaled by ten: 50
    // ms gives 500, and 10 ms gives 100, which is raised to 150. Any other gap, such as 100 ms or
    // 950 ms, gives nothing.
    const int64_t d = std::llabs(t2 - t1);
    if (d > 200 && d < 900) return int(d);
    const int64_t v = 10 * d;
    if (v < 150) return 150;
    if (v < 900) return int(v);
    (void)currentInterval;
    return std::nullopt;
}
