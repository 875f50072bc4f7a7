#pragma once

#include <atomic>
#include <vector>

// The beats of a whole track from its onset envelope (OnsetEnvelope, 100 frames a
// second). Three steps:
//  1. tempo evidence every second from the envelope's periodicity over the 8 s around
//     it, at the beat's period, twice it and four times it (the bar), weighed by a
//     broad tempo prior; the tempo octave comes out of that evidence, not out of a
//     fixed rule;
//  2. a tempo path through those seconds that changes smoothly (and follows a tempo
//     change within a few seconds);
//  3. the beats: dynamic programming over beat positions that balances onset strength
//     against the path's spacing (a beat between two strong onsets costs the whole
//     chain, so the beats stay on the strongest regular pulse of that tempo); then
//     stretches that sit on a swung off-beat eighth move onto the beat.
namespace beatmap {

struct Result {
    std::vector<double> beats;  // seconds
    std::vector<double> tempo;  // BPM of each second of the path
    bool cancelled = false;
};

// `strength` is the onset envelope, `rms` the loudness per frame (beats fall only where
// there is sound). Stops early, with `cancelled` set, when `cancel` becomes true.
Result track(const std::vector<float>& strength, const std::vector<float>& rms, double fps,
             const std::atomic<bool>* cancel = nullptr);

}  // namespace beatmap
