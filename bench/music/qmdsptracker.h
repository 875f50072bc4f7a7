#pragma once

#include <QString>
#include <vector>

// qm-dsp's whole-track tracker alone (TempoTrackV2 on its complex spectral-difference
// onset function), as the beat map used it before: the reference the benchmark
// compares the beat map with. Beat times in seconds; empty when the file cannot be read.
std::vector<double> qmDspBeats(const QString& path);
