/*
 * Replays a file's beat handling offline. It times the whole-track map build, then decodes the
 * file in engine-tick steps through a LiveBeatTracker and a BeatSchedule. The schedule switches to
 * the map once played time reaches mapReadyAt, and its BPM is sampled every bpmPeriod seconds.
 */
#include "music/beatreplay.h"

#include <chrono>

#include "music/audiodecoder.h"
#include "music/beattracking.h"

BeatReplay replayBeats(const QString& path, double mapReadyAt, double bpmPeriod) {
    BeatReplay r;
    const auto t0 = std::chrono::steady_clock::now();
    BeatMapResult map = computeBeatMap(path);
    r.mapSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A failed map build returns with no replay; a failed open returns with the map filled but
    // nothing fired.
    if (map.error != AudioError::Ok) {
        r.error = map.error;
        return r;
    }
    r.map = map.beats;
    r.mapReadyAt = mapReadyAt < 0 ? r.mapSeconds : mapReadyAt;

    AudioDecoder dec;
    r.error = dec.open(path);
    if (r.error != AudioError::Ok) return r;
    LiveBeatTracker live;
    BeatSchedule schedule;
    schedule.reset(0);
    // the engine's tick: every 2 ms of played audio
    constexpr int64_t kStep = AudioDecoder::kRate / 500;
    std::vector<float> block;
    std::vector<double> found;
    int64_t played = 0;
    double lastBpm = 0;
    for (;;) {
        block.clear();
        const int64_t got = dec.read(block, kStep);
        if (got <= 0) break;
        found.clear();
        live.process(block.data(), size_t(got), found);
        for (double b : found) schedule.addLive(b);
        played += got;
        const double at = double(played) / AudioDecoder::kRate;
        if (!schedule.mapReady() && at >= r.mapReadyAt) schedule.setMap(r.map);
        for (double b : schedule.due(at)) r.fired.push_back(b);
        // lastBpm starts at 0, so the first report comes once bpmPeriod seconds have played; a BPM
        // of 0 or less is not recorded.
        if (at - lastBpm >= bpmPeriod) {
            lastBpm = at;
            const float bpm = schedule.bpmAt(at);
            if (bpm > 0) r.bpm.emplace_back(at, bpm);
        }
    }
    r.length = double(played) / AudioDecoder::kRate;
    return r;
}
