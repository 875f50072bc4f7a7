/*
 * Turns one beat into a flash for each streamed light. It draws one of six 60-degree hue sectors
 * that none of the last four beats used, and gives each light its own random hue in that sector.
 * Its peak comes from the bars' mean level, jittered by -40..39.
 */
#include "music/streambeats.h"

#include <algorithm>
#include <cmath>

#include "music/beatlighting.h"

std::vector<StreamBeats::Flash> StreamBeats::beat(const std::vector<int>& lightIds, int leftBar,
                                                  int rightBar, int beatPeriodMs) {
    std::vector<Flash> out;
    if (lightIds.empty()) return out;
    int block = draw(0, 5);
    while (std::find(m_ring.begin(), m_ring.end(), block) != m_ring.end()) block = draw(0, 5);
    m_ring[size_t(m_ringIdx)] = block;
    m_ringIdx = (m_ringIdx + 1) % 4;
    const int level = int(std::lround((leftBar + rightBar) / 2.0));
    for (int id : lightIds) {
        Flash f;
        f.lightId = id;
        f.colour = StreamScene::fromHsv(draw(block * 60, block * 60 + 59), 1.0, 1.0);
        f.peak = BeatLighting::BeatBrightness(level, draw(-40, 39)) / 254.0;
        f.floor = f.peak / 4;
        f.decayMs = std::max(100, beatPeriodMs);
        out.push_back(f);
    }
    return out;
}
