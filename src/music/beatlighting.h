#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

class MusicLight;

// The beat-driven lighting's state and rules: the bag of beat lights, the ring of
// the last colour blocks, brightness from the level, the beat interval from the BPM
// reports and the level history with its peak analysis. Runs on the GUI thread;
// the beat interval alone may be written from elsewhere.
class BeatLighting {
public:
    static constexpr int kHistory = 1000;

    struct Request {
        MusicLight* light = nullptr;
        QString body;
        int hue = 0;
        int bri = 0;
        int block = 0;
    };

    explicit BeatLighting(std::mt19937& random) : m_random(random) {}

    // Audio start-up: the colour-block ring to its empty state.
    void resetColorBlocks();
    // A track starts: empty bag, last beat now.
    void trackStarted(int64_t nowMs);

    // The BPM report: sets the beat interval (0 is ignored).
    void testBPMProc(float bpm);
    static int intervalForBpm(float bpm);  // -1: ignored
    int beatInterval() const { return m_beatInterval.load(); }

    // One tick of the fallback timer: the interval it should run at (from the last
    // report), and whether a beat is due.
    struct FallbackTick {
        int interval;
        bool beat;
    };
    FallbackTick fallbackTick(int currentInterval, int64_t nowMs) const;

    // A beat: the light it changes and the body to send; nothing with no light.
    // `checked` are the checked lights in list order.
    std::optional<Request> BeatProc(const std::vector<MusicLight*>& checked, int leftBar,
                                    int rightBar, int64_t nowMs);
    static int BeatBrightness(int level, int offset);

    // The level history step; returns a new fallback interval when the peak
    // analysis ran and chose one.
    std::optional<int> recordLevel(int left, int right, int64_t nowMs, bool infoTimerRunning,
                                   int currentInterval);
    std::optional<int> EstimateBeatInterval(int64_t nowMs, int currentInterval) const;

    // For tests and the light list: what is in the bag, the ring, the history.
    const std::vector<std::pair<QString, MusicLight*>>& bag() const { return m_bag; }
    const std::array<int, 4>& lastColorBlocks() const { return m_ring; }
    void setHistory(int index, int level, int64_t timeMs) {
        m_history[size_t(index)] = {level, timeMs};
    }
    int levelIndex() const { return m_levelIdx; }
    int64_t lastBeatMs() const { return m_lastBeat; }
    void forgetLight(MusicLight* light);

private:
    int draw(int lo, int hi);  // uniform in [lo, hi]

    std::mt19937& m_random;
    int64_t m_lastBeat = 0;
    std::atomic<int> m_beatInterval{0};
    std::vector<std::pair<QString, MusicLight*>> m_bag;
    std::array<int, 4> m_ring{-1, -1, -1, -1};
    int m_ringIdx = 0;
    struct Entry {
        int level = 0;
        int64_t time = 0;
    };
    std::array<Entry, kHistory> m_history{};
    int m_levelIdx = 0;
};
