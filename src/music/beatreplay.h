#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "music/audioerror.h"

// What the player would do with a file, worked out as fast as the machine allows:
// the beats it fires (live beats until the beat map is ready, then the map) and its
// BPM reports, on the same beat tracking and schedule as the playing engine.
struct BeatReplay {
    AudioError error = AudioError::Ok;
    std::vector<double> fired;                  // seconds
    std::vector<double> map;                    // the whole-track beat map
    std::vector<std::pair<double, float>> bpm;  // (seconds, BPM)
    double mapReadyAt = 0;                      // played seconds when the map was ready
    double mapSeconds = 0;                      // wall time the map took to build
    double length = 0;                          // seconds of audio
};

// `mapReadyAt` < 0: the map is ready after as long as it really took to build here.
BeatReplay replayBeats(const QString& path, double mapReadyAt = -1, double bpmPeriod = 4.0);
