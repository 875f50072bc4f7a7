#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "music/audioerror.h"

// Tracks beats live, on the samples as they are decoded (aubio). Beat times are
// stream times in seconds.
class LiveBeatTracker {
public:
    LiveBeatTracker();
    ~LiveBeatTracker();
    LiveBeatTracker(const LiveBeatTracker&) = delete;
    LiveBeatTracker& operator=(const LiveBeatTracker&) = delete;

    // Interleaved stereo float; appends the beats found to `beats`.
    void process(const float* stereo, size_t frames, std::vector<double>& beats);
    // Starts over at stream time `seconds` (after a seek).
    void restart(double seconds);

private:
    struct Aubio;
    std::unique_ptr<Aubio> m_a;
    std::vector<float> m_hop;
    double m_origin = 0;  // stream time of the tracker's sample 0
};

// The whole-track beat map: the onset envelope of the decoded file (OnsetEnvelope),
// then its tempo path and beats (beatmap::track). Returns the beat times in seconds;
// stops early, within moments, when `cancel` is set.
struct BeatMapResult {
    AudioError error = AudioError::Ok;
    std::vector<double> beats;
    double seconds = 0;  // length of the decoded track
    bool cancelled = false;
};
BeatMapResult computeBeatMap(const QString& path, const std::atomic<bool>* cancel = nullptr);

// Beats per minute from the beat times around `at` (seconds): the median spacing of
// the beats in [from, to], folded into 45..200. 0 when there are fewer than 3 beats.
float bpmFromBeats(const std::vector<double>& beats, double from, double to);

// When the BPM is reported: as soon as one is known after a start or seek (so the
// lights follow the tempo within the first seconds), then every `period` seconds of
// playing. Values are folded into [lo, hi].
class BpmReporter {
public:
    void configure(double period, float lo, float hi);
    void restart(double position);  // start or seek
    // The report due at played `position`, if any.
    std::optional<float> due(double position, const class BeatSchedule& schedule);

private:
    double m_period = 4;
    float m_lo = 45, m_hi = 200;
    double m_last = 0;
    bool m_reported = false;
};

// Which beats the player fires: live beats until the map is ready, then the map.
// Beats are taken in played order by `due`.
class BeatSchedule {
public:
    // A beat within this distance of one already fired is the same beat.
    static constexpr double kSameBeat = 0.12;
    // A beat more than this behind the played position is dropped, not fired late.
    static constexpr double kLate = 0.15;

    void reset(double position);  // start or seek: nothing before `position` is due
    void addLive(double t) { m_live.push_back(t); }
    void setMap(std::vector<double> beats) {
        m_map = std::move(beats);
        m_mapReady = true;
    }
    bool mapReady() const { return m_mapReady; }
    const std::vector<double>& map() const { return m_map; }
    const std::vector<double>& live() const { return m_live; }
    // Beats that became due as the played position reached `position` (+ `lead`
    // seconds for map beats, which are known in advance).
    std::vector<double> due(double position, double lead = 0);
    // The BPM to report at `position` (0: not known yet).
    float bpmAt(double position) const;

private:
    std::vector<double> m_live;
    std::vector<double> m_map;
    bool m_mapReady = false;
    double m_lastFired = -1e9;
    double m_from = 0;  // beats before this are not due
};
