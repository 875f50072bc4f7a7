#pragma once
// When the player's current stream began to play, on the monotonic clock: now less the
// position it has played to (the GUI tests and benchmarks time beats against it).
#include <chrono>

#include "music/audioengine.h"
#include "music/musicplayer.h"

inline std::chrono::steady_clock::time_point playBegan(MusicPlayer& player) {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = double(player.engine().channelGetPosition(player.bassStream)) /
                           AudioEngine::kBytesPerFrame / 44100.0;
    return now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(seconds));
}
