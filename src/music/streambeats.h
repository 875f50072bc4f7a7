#pragma once

#include <array>
#include <random>
#include <vector>

#include "stream/streamscene.h"

// What a beat does to the lights of a stream: every light at once, in one hue
// sector that differs from the last four beats' (each light a hue of its own within
// it), as bright as the music is loud, fading to a quarter of that by the next beat.
class StreamBeats {
public:
    explicit StreamBeats(std::mt19937& random) : m_random(random) {}

    struct Flash {
        int lightId = 0;
        StreamScene::Rgb colour;
        double peak = 0;
        double floor = 0;
        int decayMs = 0;
    };
    // Levels as the level bars show them (0..32768); the beat period in ms.
    std::vector<Flash> beat(const std::vector<int>& lightIds, int leftBar, int rightBar,
                            int beatPeriodMs);

private:
    int draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_random); }

    std::mt19937& m_random;
    std::array<int, 4> m_ring{-1, -1, -1, -1};
    int m_ringIdx = 0;
};
