#pragma once

// Audio the tests and benchmarks make themselves: a WAV writer, an encoder to the
// other formats through FFmpeg's libraries, and tracks with known beat times.
#include <QString>
#include <string>
#include <vector>

namespace testaudio {

constexpr int kRate = 44100;

struct Track {
    std::vector<float> stereo;  // interleaved, 44100 Hz
    std::vector<double> beats;  // seconds
    double seconds() const { return double(stereo.size()) / 2 / kRate; }
};

// Kick drum on every beat over a noise floor and a bass note, at a fixed tempo.
Track clickTrack(double bpm, double seconds, double firstBeat = 0.25, unsigned seed = 1);
// Drums, bass, pads and noise; `bpm2` from `changeAt` on (0: no change). With
// `halfTime` the snare falls on beat 3 only.
Track drumTrack(double bpm, double seconds, double bpm2 = 0, double changeAt = 0,
                bool halfTime = false, unsigned seed = 1);
// A swing groove: on each beat a bass note and a light ride, two thirds into each beat
// a loud swung hit (so the off-beat, not the beat, is the strongest onset).
Track swingTrack(double bpm, double seconds, unsigned seed = 1);
// A steady tone of the given amplitude (0..1), for level checks.
Track toneTrack(double seconds, float amplitude, double hz = 440);

bool writeWav(const QString& path, const std::vector<float>& stereo);
// Encodes by the file's extension (mp3, m4a, mp4, ogg, flac, wma) with FFmpeg's
// libraries, in stereo or (`channels` 1) mixed down to mono; returns an empty text on
// success, else why not.
std::string encode(const QString& path, const std::vector<float>& stereo, int channels = 2);

// MIREX beat F-measure at +-`tolerance` seconds.
double fMeasure(const std::vector<double>& truth, const std::vector<double>& found,
                double tolerance = 0.07);

}  // namespace testaudio
